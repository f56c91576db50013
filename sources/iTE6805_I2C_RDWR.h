// Register access of the iTE6805 receivers: the HDMI register space (8-bit
// address 0x90) and the CEC block (0xC8), over the source manager's I2C bus
// (Drv_I2C0 with the descriptor held by ite6805_sys). Both devices share
// these addresses; the receiver multiplexer (0xEE, register 0 = channel mask)
// tells them apart: channel 0x20 reaches device 0, channel 0x10 device 1.
#pragma once

#include <cstdint>

#include "iTE6805_SYS.h"
#include "iTE6805_tables.h"

namespace ite6805 {
constexpr unsigned char ADDR_HDMI = 0x90;    // receiver register space
constexpr unsigned char ADDR_CEC = 0xC8;     // CEC block
constexpr unsigned char ADDR_RX_MUX = 0xEE;  // receiver multiplexer
constexpr unsigned char MUX_REG_CHANNEL = 0x00;
// Multiplexer channel of each device (input 4, input 5).
constexpr unsigned char MUX_CHANNEL[ITE6805_DEVICES] = {0x20, 0x10};
}  // namespace ite6805

class ite6805_i2c_rdwr {
public:
    explicit ite6805_i2c_rdwr(ite6805_sys* sys) : sys_(sys) {}

    // Receiver registers. A failed read yields 0 (no status bit, no event).
    unsigned char hdmirxrd(unsigned char reg, unsigned char device);
    // 0 written, 1 transfer failed.
    unsigned char hdmirxwr(unsigned char reg, unsigned char value, unsigned char device);
    // Read-modify-write: (old & ~mask) | (value & mask). Nothing is written
    // when the read fails, so unrelated bits are never clobbered.
    void hdmirxset(unsigned char reg, unsigned char mask, unsigned char value, unsigned char device);
    // count bytes to consecutive registers in one transfer; nothing for 0.
    unsigned char hdmirxbwr(unsigned char reg, unsigned char count, const unsigned char* buffer, unsigned char device);
    // hdmirxset for every step of the table up to the entry whose register is 0xFF.
    void hdimrx_write_init(const iTE6805_INI_REG* table, unsigned char device);

    // CEC block, the same operations.
    unsigned char cecrd_6805(unsigned char reg, unsigned char device);
    unsigned char cecwr_6805(unsigned char reg, unsigned char value, unsigned char device);
    void cecset_6805(unsigned char reg, unsigned char mask, unsigned char value, unsigned char device);
    // 0 ok, 1 failed (buffer zero-filled on failure).
    unsigned char cecbrd_it6805(unsigned char reg, unsigned char count, unsigned char* buffer, unsigned char device);
    unsigned char cecbwr_it6805(unsigned char reg, unsigned char count, const unsigned char* buffer, unsigned char device);

    // Receiver multiplexer: opens the device's channel and returns the mask
    // that was open before (-1 when it could not be read).
    int select_device(unsigned char device);
    // Puts a mask returned by select_device back.
    void restore_channel(int previous);

private:
    bool read(unsigned char addr, unsigned char reg, unsigned char* buf, unsigned count);
    bool write(unsigned char addr, unsigned char reg, const unsigned char* buf, unsigned count);
    unsigned char rd(unsigned char addr, unsigned char reg);
    unsigned char wr(unsigned char addr, unsigned char reg, unsigned char value);
    void set(unsigned char addr, unsigned char reg, unsigned char mask, unsigned char value);
    ite6805_sys* sys_;
};

// Common base of the layers: the owning system object and short forms of the
// register access every layer uses.
class ite6805_layer {
public:
    explicit ite6805_layer(ite6805_sys* sys) : sys_(sys) {}

protected:
    ite6805_sys* sys_;
    iTE6805_DATA_Type& data(unsigned char dev) { return sys_->iTE6805_DATA[dev]; }
    iTE6805_VTiming_Type& vt(unsigned char dev) { return sys_->iTE6805_VTiming[dev]; }
    unsigned char rd(unsigned char reg, unsigned char dev);
    void wr(unsigned char reg, unsigned char value, unsigned char dev);
    void set(unsigned char reg, unsigned char mask, unsigned char value, unsigned char dev);
    // set, then clear the masked bits (with an optional wait in between)
    void pulse(unsigned char reg, unsigned char mask, unsigned char dev, unsigned waitMs = 0);
    void bank(unsigned char b, unsigned char dev);
};
