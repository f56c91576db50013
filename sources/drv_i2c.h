// Access to the video I2C bus /dev/i2c-0 through I2C_RDWR. Addresses are
// 8-bit (the 7-bit bus address shifted left by one). Stateless: every call
// takes the descriptor the source manager opened.
#pragma once

#include <cstdint>

class Drv_I2C0 {
public:
    // Largest register write (data bytes after the register byte) and read.
    static constexpr unsigned int MAX_WRITE = 255;
    static constexpr int MAX_READ = 256;

    static Drv_I2C0* p_drv_i2c0;   // never set; kept for the transmitter checks without caller

    // Opens "/dev/i2c-0" read-write; returns the descriptor (negative on failure).
    static int initialize();
    // One write message to addr >> 1: reg, then len data bytes (len <= MAX_WRITE).
    // 1 ok, 0 failed (NAK, bus error or a length out of range).
    static int i2c_write(int fd, unsigned char addr, unsigned char reg, const unsigned char* data, unsigned int len);
    // A write of reg and a read of len bytes in one transfer (1 <= len <= MAX_READ).
    // 1 ok, 0 failed; on failure buf is left untouched.
    static int i2c_read(int fd, unsigned char addr, unsigned char reg, unsigned char* buf, int len);
};
