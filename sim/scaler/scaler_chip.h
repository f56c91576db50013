// The scaler chip on /dev/spidev32766.0: 256 banks of 128 byte registers
// reached with two-byte frames (bit 7 of the first byte writes, address 0 of
// every bank selects the bank). Blocks of the chip with behaviour of their
// own (the serial-flash controller, status the driver polls) are
// peripherals that see every register access.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/bus.h"

namespace sim {

class ScalerChip;

class ScalerPeripheral {
public:
    virtual ~ScalerPeripheral() = default;
    // After a register byte was written (the chip's register file already
    // holds the value).
    virtual void written(ScalerChip& chip, uint8_t bank, uint8_t addr, uint8_t value) = 0;
    // Before a register byte is read: return true and set `value` to serve it.
    virtual bool read(ScalerChip& chip, uint8_t bank, uint8_t addr, uint8_t& value) = 0;
};

// One register access as the chip saw it.
struct ScalerAccess {
    bool write;
    uint8_t bank;
    uint8_t addr;   // 0 = bank select
    uint8_t value;
};

class ScalerChip : public SpiDevice {
public:
    static constexpr uint8_t kIdBank = 0xB2;
    static constexpr uint8_t kIdAddr = 0x08;
    static constexpr uint8_t kId = 0x24;
    // Bounds of the traffic log: when it reaches kLogLimit entries the older
    // half is dropped, so a long run cannot grow it without end.
    static constexpr size_t kLogLimit = 1u << 20;

    ScalerChip();
    void transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t speedHz) override;

    // The register file, without going through the bus (and unlogged; a
    // peripheral's own state is not consulted).
    uint8_t reg(uint8_t bank, uint8_t addr) const;
    void setReg(uint8_t bank, uint8_t addr, uint8_t value);
    // A little-endian register of 1 to 4 bytes.
    uint32_t value(uint8_t bank, uint8_t addr, int width) const;
    void setValue(uint8_t bank, uint8_t addr, int width, uint32_t v);
    void addPeripheral(std::shared_ptr<ScalerPeripheral> p);

    // Every frame's access in order, and every SPI frame's raw bytes.
    std::vector<ScalerAccess> accesses() const;
    std::vector<std::vector<uint8_t>> frames() const;
    void clearLog();

    uint8_t bank() const { return bank_; }

    // ---- status the scaler code polls ----
    // Measured timing of input port 0..5 as the program reads it back
    // (horizontal total, vertical total, value C, frame period in
    // reference-clock cycles, active width); 0 for horizontal total, C and
    // period makes the port read as without signal.
    void setPortTiming(int port, uint32_t htotal, uint32_t vtotal, uint32_t c, uint32_t period,
                       uint32_t acthw);
    // Video arriving on input port 0..5 as a receiver sends it (totals, active
    // width, pixel clock in kHz), measured against the chip's 27 MHz
    // reference; a pixel clock of 0 is no signal.
    void setPortSignal(int port, uint32_t htotal, uint32_t vtotal, uint32_t pixelKHz, uint32_t acthw);
    // Lock status of V-by-One receiver 0 or 1.
    void setVboLock(int k, bool locked);
    // While the video runs, armed vertical-sync status bits read as set and
    // the field counters advance on every read; stopped, nothing changes and
    // every wait runs to its bound.
    std::atomic<bool> videoRunning{true};
    // Corrupt data: every read returns its byte inverted.
    std::atomic<bool> corruptReads{false};

private:
    uint8_t readByte(uint8_t bank, uint8_t addr);
    void writeByte(uint8_t bank, uint8_t addr, uint8_t value);
    void log(const ScalerAccess& a, const uint8_t* tx);

    // Recursive: peripherals read and set registers from inside an access.
    mutable std::recursive_mutex regMutex_;
    std::array<std::array<uint8_t, 128>, 256> regs_{};
    uint8_t bank_ = 0;
    std::vector<std::shared_ptr<ScalerPeripheral>> peripherals_;
    // One logged frame: the access and the two bytes sent.
    struct LogEntry {
        ScalerAccess access;
        uint8_t tx[2];
    };
    std::vector<LogEntry> log_;
    uint8_t field_[128] = {};
};

}  // namespace sim
