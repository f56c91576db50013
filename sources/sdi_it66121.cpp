#include "sdi_it66121.h"

#include <cstring>

#include "drv_i2c.h"

uint8_t sdi_it66121::HDMITX_ReadI2C_ByteN(uint8_t reg, uint8_t* buffer, int n) {
    // A request longer than a transfer fails before the buffer is touched.
    if (!buffer || n <= 0 || n > MAX_READ) return 0;
    // A chip that does not answer reads as 0, never as stale bytes.
    std::memset(buffer, 0, static_cast<size_t>(n));
    if (i2c_fd < 0) return 0;
    return Drv_I2C0::i2c_read(i2c_fd, I2C_ADDR, reg, buffer, n) ? 1 : 0;
}

uint8_t sdi_it66121::HDMITX_ReadI2C_Byte(uint8_t reg) {
    uint8_t value = 0;
    HDMITX_ReadI2C_ByteN(reg, &value, 1);
    return value;
}

uint8_t sdi_it66121::HDMITX_WriteI2C_ByteN(uint8_t reg, const uint8_t* data, int n) {
    if (!data || n <= 0 || n > MAX_WRITE || i2c_fd < 0) return 0;
    return Drv_I2C0::i2c_write(i2c_fd, I2C_ADDR, reg, data, static_cast<unsigned>(n)) ? 1 : 0;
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
