/*
 * Moves register bytes between the receiver layers and the I2C bus. Each access ends in the
 * private read or write, which split a burst into pieces the bus driver accepts; the single-byte,
 * masked and burst forms for the HDMI and CEC addresses are built on these two. Those forms ignore
 * their device argument: the open multiplexer channel decides which chip answers, so a caller
 * opens it with select_device first and hands the result to restore_channel afterwards. The layer
 * helpers at the end forward through the system object's access object, which must exist by then.
 */
#include "iTE6805_I2C_RDWR.h"

#include <cstring>

#include "drv_i2c.h"
#include "iTE6805_DRV.h"

// A failure part way gives false but leaves the pieces already read in buf, so the contents count
// only when the result is true.
bool ite6805_i2c_rdwr::read(unsigned char addr, unsigned char reg, unsigned char* buf, unsigned count) {
    // Drv_I2C0 bounds a read; a longer burst is split.
    while (count) {
        unsigned n = count > unsigned(Drv_I2C0::MAX_READ) ? unsigned(Drv_I2C0::MAX_READ) : count;
        if (!Drv_I2C0::i2c_read(sys_->i2c_fd, addr, reg, buf, int(n))) return false;
        // The register number is eight bits wide and wraps: 0xF0 advanced by 0x20 continues at
        // 0x10.
        reg = static_cast<unsigned char>(reg + n);
        buf += n;
        count -= n;
    }
    return true;
}

// Pieces sent before a failure stay written in the chip; nothing is rolled back.
bool ite6805_i2c_rdwr::write(unsigned char addr, unsigned char reg, const unsigned char* buf, unsigned count) {
    while (count) {
        unsigned n = count > Drv_I2C0::MAX_WRITE ? Drv_I2C0::MAX_WRITE : count;
        if (!Drv_I2C0::i2c_write(sys_->i2c_fd, addr, reg, buf, n)) return false;
        reg = static_cast<unsigned char>(reg + n);
        buf += n;
        count -= n;
    }
    return true;
}

unsigned char ite6805_i2c_rdwr::rd(unsigned char addr, unsigned char reg) {
    unsigned char v = 0;
    return read(addr, reg, &v, 1) ? v : 0;
}

unsigned char ite6805_i2c_rdwr::wr(unsigned char addr, unsigned char reg, unsigned char value) {
    return write(addr, reg, &value, 1) ? 0 : 1;
}

void ite6805_i2c_rdwr::set(unsigned char addr, unsigned char reg, unsigned char mask, unsigned char value) {
    unsigned char old = 0;
    if (!read(addr, reg, &old, 1)) return;
    // With old 0xA5, mask 0x0F and value 0x3C this gives 0xA0 | 0x0C = 0xAC; value bits outside
    // the mask are dropped.
    unsigned char v = static_cast<unsigned char>((old & ~mask) | (value & mask));
    write(addr, reg, &v, 1);
}

unsigned char ite6805_i2c_rdwr::hdmirxrd(unsigned char reg, unsigned char) { return rd(ite6805::ADDR_HDMI, reg); }

unsigned char ite6805_i2c_rdwr::hdmirxwr(unsigned char reg, unsigned char value, unsigned char) {
    return wr(ite6805::ADDR_HDMI, reg, value);
}

void ite6805_i2c_rdwr::hdmirxset(unsigned char reg, unsigned char mask, unsigned char value, unsigned char) {
    set(ite6805::ADDR_HDMI, reg, mask, value);
}

unsigned char ite6805_i2c_rdwr::hdmirxbwr(unsigned char reg, unsigned char count, const unsigned char* buffer,
                                          unsigned char) {
    if (!count) return 0;
    return write(ite6805::ADDR_HDMI, reg, buffer, count) ? 0 : 1;
}

void ite6805_i2c_rdwr::hdimrx_write_init(const iTE6805_INI_REG* table, unsigned char device) {
    // Steps run in table order, one read and one write each, and only the end marker stops the
    // loop, so each table must carry it.
    for (; table->ucAddr != iTE6805_INI_REG_END; ++table)
        hdmirxset(table->ucAddr, table->andmask, table->ucValue, device);
}

unsigned char ite6805_i2c_rdwr::cecrd_6805(unsigned char reg, unsigned char) { return rd(ite6805::ADDR_CEC, reg); }

unsigned char ite6805_i2c_rdwr::cecwr_6805(unsigned char reg, unsigned char value, unsigned char) {
    return wr(ite6805::ADDR_CEC, reg, value);
}

void ite6805_i2c_rdwr::cecset_6805(unsigned char reg, unsigned char mask, unsigned char value, unsigned char) {
    set(ite6805::ADDR_CEC, reg, mask, value);
}

unsigned char ite6805_i2c_rdwr::cecbrd_it6805(unsigned char reg, unsigned char count, unsigned char* buffer,
                                              unsigned char) {
    if (!count) return 0;
    if (read(ite6805::ADDR_CEC, reg, buffer, count)) return 0;
    // A split burst can fail after filling part of the buffer, so all of it is cleared.
    std::memset(buffer, 0, count);
    return 1;
}

unsigned char ite6805_i2c_rdwr::cecbwr_it6805(unsigned char reg, unsigned char count, const unsigned char* buffer,
                                              unsigned char) {
    if (!count) return 0;
    return write(ite6805::ADDR_CEC, reg, buffer, count) ? 0 : 1;
}

int ite6805_i2c_rdwr::select_device(unsigned char device) {
    unsigned char mask = ite6805::MUX_CHANNEL[device & 1];
    unsigned char prev = 0;
    // A failed read gives -1, which never equals a mask, so the channel is then written anyway.
    int previous = read(ite6805::ADDR_RX_MUX, ite6805::MUX_REG_CHANNEL, &prev, 1) ? prev : -1;
    if (previous != mask) wr(ite6805::ADDR_RX_MUX, ite6805::MUX_REG_CHANNEL, mask);
    return previous;
}

void ite6805_i2c_rdwr::restore_channel(int previous) {
    // With no known earlier mask the channel stays as select_device left it.
    if (previous < 0) return;
    unsigned char prev = static_cast<unsigned char>(previous);
    unsigned char now = 0;
    // Skips the write when the mask is already open; a failed read falls through to the write.
    if (read(ite6805::ADDR_RX_MUX, ite6805::MUX_REG_CHANNEL, &now, 1) && now == prev) return;
    wr(ite6805::ADDR_RX_MUX, ite6805::MUX_REG_CHANNEL, prev);
}

// ---- layer helpers -----------------------------------------------------------------

unsigned char ite6805_layer::rd(unsigned char reg, unsigned char dev) { return sys_->p_i2c_rdwr->hdmirxrd(reg, dev); }

void ite6805_layer::wr(unsigned char reg, unsigned char value, unsigned char dev) {
    sys_->p_i2c_rdwr->hdmirxwr(reg, value, dev);
}

void ite6805_layer::set(unsigned char reg, unsigned char mask, unsigned char value, unsigned char dev) {
    sys_->p_i2c_rdwr->hdmirxset(reg, mask, value, dev);
}

void ite6805_layer::pulse(unsigned char reg, unsigned char mask, unsigned char dev, unsigned waitMs) {
    set(reg, mask, mask, dev);
    if (waitMs) ite6805_sys::delay1ms(waitMs);
    set(reg, mask, 0, dev);
}

void ite6805_layer::bank(unsigned char b, unsigned char dev) {
    // Only the low three bits select the bank; the register's other bits are kept.
    sys_->p_i2c_rdwr->hdmirxset(ite6805reg::BANK, 0x07, static_cast<unsigned char>(b & 0x07), dev);
}
