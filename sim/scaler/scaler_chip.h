// The scaler chip on /dev/spidev32766.0: 256 banks of 128 byte registers
// reached with two-byte frames (bit 7 of the first byte writes, address 0 of
// every bank selects the bank). Blocks of the chip with behaviour of their
// own (the serial-flash controller, status the driver polls) are
// peripherals that see every register access.
#pragma once

#include <array>
#include <memory>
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
    ScalerChip();
    void transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t speedHz) override;

    uint8_t reg(uint8_t bank, uint8_t addr) const;
    void setReg(uint8_t bank, uint8_t addr, uint8_t value);
    void addPeripheral(std::shared_ptr<ScalerPeripheral> p);

    // Every frame's access in order, and every SPI frame's raw bytes.
    std::vector<ScalerAccess> accesses() const;
    std::vector<std::vector<uint8_t>> frames() const;
    void clearLog();

    uint8_t bank() const { return bank_; }
};

}  // namespace sim
