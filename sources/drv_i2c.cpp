/*
 * Packs each register access into one I2C_RDWR ioctl after checking its length. initialize() has
 * to succeed first, because its descriptor is passed to each transfer.
 */
#include "drv_i2c.h"

#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "platform/pf.h"

Drv_I2C0* Drv_I2C0::p_drv_i2c0 = nullptr;

int Drv_I2C0::initialize() { return pf::open("/dev/i2c-0", O_RDWR); }

int Drv_I2C0::i2c_write(int fd, unsigned char addr, unsigned char reg, const unsigned char* data, unsigned int len) {
    // Null data is accepted when len is 0; the message then carries the register byte alone.
    if (len > MAX_WRITE || (len && !data)) return 0;
    unsigned char buf[MAX_WRITE + 1];
    buf[0] = reg;
    if (len) std::memcpy(buf + 1, data, len);
    i2c_msg msg{};
    // The kernel expects the 7-bit address: 0x98 becomes 0x4C.
    msg.addr = static_cast<uint16_t>(addr >> 1);
    msg.flags = 0;
    msg.len = static_cast<uint16_t>(len + 1);
    msg.buf = buf;
    i2c_rdwr_ioctl_data xfer{&msg, 1};
    return pf::ioctl(fd, I2C_RDWR, &xfer) < 0 ? 0 : 1;
}

int Drv_I2C0::i2c_read(int fd, unsigned char addr, unsigned char reg, unsigned char* buf, int len) {
    if (len <= 0 || len > MAX_READ || !buf) return 0;
    // Received bytes land here first, so a failed transfer cannot leave partial data in the
    // caller's buffer.
    unsigned char rx[MAX_READ];
    i2c_msg msgs[2]{};
    msgs[0].addr = static_cast<uint16_t>(addr >> 1);
    msgs[0].flags = 0;
    msgs[0].len = 1;
    msgs[0].buf = &reg;
    msgs[1].addr = static_cast<uint16_t>(addr >> 1);
    msgs[1].flags = I2C_M_RD;
    msgs[1].len = static_cast<uint16_t>(len);
    msgs[1].buf = rx;
    i2c_rdwr_ioctl_data xfer{msgs, 2};
    if (pf::ioctl(fd, I2C_RDWR, &xfer) < 0) return 0;
    std::memcpy(buf, rx, static_cast<size_t>(len));
    return 1;
}
