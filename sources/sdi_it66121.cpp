#include "sdi_it66121.h"

#include <cstring>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "platform/pf.h"

namespace {
constexpr uint16_t kAddr7 = sdi_it66121::I2C_ADDR >> 1;
}

uint8_t sdi_it66121::HDMITX_ReadI2C_ByteN(uint8_t reg, uint8_t* buffer, int n) {
    if (!buffer || n <= 0) return 0;
    if (n > MAX_READ) {
        std::memset(buffer, 0, static_cast<size_t>(n));
        return 0;
    }
    i2c_msg msgs[2];
    msgs[0].addr = kAddr7;
    msgs[0].flags = 0;
    msgs[0].len = 1;
    msgs[0].buf = &reg;
    msgs[1].addr = kAddr7;
    msgs[1].flags = I2C_M_RD;
    msgs[1].len = static_cast<uint16_t>(n);
    msgs[1].buf = buffer;
    i2c_rdwr_ioctl_data data{msgs, 2};
    if (i2c_fd < 0 || pf::ioctl(i2c_fd, I2C_RDWR, &data) < 0) {
        // A chip that does not answer reads as 0, never as stale bytes.
        std::memset(buffer, 0, static_cast<size_t>(n));
        return 0;
    }
    return 1;
}

uint8_t sdi_it66121::HDMITX_ReadI2C_Byte(uint8_t reg) {
    uint8_t value = 0;
    HDMITX_ReadI2C_ByteN(reg, &value, 1);
    return value;
}

uint8_t sdi_it66121::HDMITX_WriteI2C_ByteN(uint8_t reg, const uint8_t* bytes, int n) {
    if (!bytes || n <= 0 || n > MAX_WRITE || i2c_fd < 0) return 0;
    uint8_t buf[MAX_WRITE + 1];
    buf[0] = reg;
    std::memcpy(buf + 1, bytes, static_cast<size_t>(n));
    i2c_msg msg;
    msg.addr = kAddr7;
    msg.flags = 0;
    msg.len = static_cast<uint16_t>(n + 1);
    msg.buf = buf;
    i2c_rdwr_ioctl_data data{&msg, 1};
    return pf::ioctl(i2c_fd, I2C_RDWR, &data) < 0 ? 0 : 1;
}

uint8_t sdi_it66121::HDMITX_WriteI2C_Byte(uint8_t reg, uint8_t value) {
    return HDMITX_WriteI2C_ByteN(reg, &value, 1);
}

uint8_t sdi_it66121::HDMITX_SetI2C_Byte(uint8_t reg, uint8_t mask, uint8_t value) {
    if (mask != 0xFF) {
        const uint8_t old = HDMITX_ReadI2C_Byte(reg);
        value = static_cast<uint8_t>((old & ~mask) | (value & mask));
    }
    return HDMITX_WriteI2C_Byte(reg, value);
}
