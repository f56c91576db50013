// Register access of the SDI path's HDMI transmitter on the video I2C bus.
//
// Every transfer is one I2C_RDWR on the source manager's open /dev/i2c-0
// descriptor: a read writes the register number and reads up to 100 bytes,
// a write is one message [register, data...]. There is no lock: only the
// source thread uses the bus.
#pragma once

#include <cstdint>

class sdi_it66121 {
public:
    static constexpr uint8_t I2C_ADDR = 0x98;           // 8-bit address (7-bit 0x4C)
    static constexpr int MAX_READ = 100;
    static constexpr int MAX_WRITE = 64;

    // Descriptor of the opened /dev/i2c-0 (set by the source manager).
    int i2c_fd = -1;

    // The register's value; 0 when the chip does not answer.
    uint8_t HDMITX_ReadI2C_Byte(uint8_t reg);
    // 1 ok, 0 failure.
    uint8_t HDMITX_WriteI2C_Byte(uint8_t reg, uint8_t value);
    // Mask 0xFF writes value; any other mask reads the register and writes
    // (old AND NOT mask) OR (value AND mask). 1 ok, 0 failure.
    uint8_t HDMITX_SetI2C_Byte(uint8_t reg, uint8_t mask, uint8_t value);
    // n bytes from reg on (1 to MAX_READ); on a failed transfer the buffer is
    // zeroed; a request outside 1 to MAX_READ fails and leaves it alone.
    uint8_t HDMITX_ReadI2C_ByteN(uint8_t reg, uint8_t* buffer, int n);
    // n bytes to reg on (1 to MAX_WRITE) in one message.
    uint8_t HDMITX_WriteI2C_ByteN(uint8_t reg, const uint8_t* data, int n);
};
