// The SDI path's HDMI transmitter on the video I2C bus (8-bit address 0x98,
// 7-bit 0x4C): two register banks, its identifier, hot-plug and interrupt
// status, and a DDC master that reads the EDID of a sink the test plugs in.
//
// Registers 0x00-0x2F are common to both banks; register 0x0F bit 0 selects
// the bank of 0x30-0xFF.
//   0x00/0x01  identifier 0x54 0x49 (0x4954)          read only
//   0x06/0x07  interrupt status; 0x0C/0x0D the bits a clear takes; writing
//              0x0E with bit 0 set clears them
//   0x0E       bit 7 interrupt pending, bit 6 hot-plug (sink present)
//   0x10-0x17  DDC master: 0x11 target (0xA0), 0x12 offset, 0x13 count,
//              0x14 segment, 0x15 command (3 EDID read, 9 FIFO clear,
//              0x0A SCL pulses, 0x0F abort), 0x16 status (bit 7 done,
//              bits 5:3 error), 0x17 FIFO (each read takes one byte)
//   0xEE       further interrupt status, cleared by writing its bits
// Every other register is plain storage.
//
// Faults: `nak` (the chip refuses every message: absent or dead), `wrongId`
// (another chip answers at the address), and DDC faults: `DdcFault::Error`
// (the sink does not acknowledge: error bits) and `DdcFault::Timeout` (an
// EDID read never completes). Reading past the sink's EDID ends with the
// error bits as well.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/bus.h"

namespace sim {

class It66121Model : public RegisterTarget {
public:
    static constexpr uint8_t ADDR7 = 0x4C;
    static constexpr size_t EDID_BLOCK = 128;
    static constexpr size_t FIFO_SIZE = 32;

    enum class DdcFault { None, Error, Timeout };

    It66121Model();

    void onWrite(uint8_t reg, uint8_t value) override;
    uint8_t onRead(uint8_t reg) override;

    // A sink with this EDID (whole 128-byte blocks) is plugged in / pulled
    // out: the hot-plug bit follows and the hot-plug interrupt is raised.
    void plugSink(const std::vector<uint8_t>& edid);
    void unplugSink();
    bool sinkPresent() const;

    // (`nak` comes with RegisterTarget.)
    std::atomic<bool> wrongId{false};
    std::atomic<DdcFault> ddcFault{DdcFault::None};

    // Register as the chip holds it (bank 0 or 1).
    uint8_t reg(int bank, uint8_t r) const;
    // Sets a register directly (interrupt bits, for instance).
    void setReg(int bank, uint8_t r, uint8_t value);

    struct Write {
        uint8_t bank;   // bank in effect (0 for the common registers)
        uint8_t reg;
        uint8_t value;
    };
    std::vector<Write> writes() const;
    // Values written to one register of one bank, in order.
    std::vector<uint8_t> writesTo(int bank, uint8_t r) const;
    void clearLog();

    struct EdidRead {
        uint8_t segment, offset, count;
    };
    std::vector<EdidRead> edidReads() const;

private:
    uint8_t& at(uint8_t r);
    uint8_t currentBank() const;
    uint8_t readLocked(uint8_t r);
    void writeLocked(uint8_t r, uint8_t value);
    void ddcCommand(uint8_t cmd);

    mutable std::mutex mutex_;
    uint8_t regs_[2][256] = {};
    bool sink_ = false;
    std::vector<uint8_t> edid_;
    std::deque<uint8_t> fifo_;
    uint8_t ddcStatus_ = 0x80;
    std::vector<Write> log_;
    std::vector<EdidRead> edidReads_;
};

// The transmitter model attached to a bus, or null.
std::shared_ptr<It66121Model> it66121Model(I2cBus& bus);

}  // namespace sim
