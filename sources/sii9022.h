// The SiI9022A HDMI transmitters of the monitor output: only a presence
// check, made by the FPGA manager's monitor-output step.
#pragma once

class SiI9022 {
public:
    static SiI9022* p_9022;   // not created at start-up: nothing reaches the check
    explicit SiI9022(int i2cFd) : i2c_fd(i2cFd) {}

    // Reads register 0x62 of transmitter `index` (0 or 1); sets its presence
    // bit in processor register 39 (bit 1 + index) when it answers and clears
    // it when not. Returns 1 when it answered, 0 otherwise.
    int check_9022(int index);

    static constexpr unsigned char ADDR = 0x76;      // 8-bit bus address
    static constexpr unsigned char REG_ID = 0x62;

private:
    int i2c_fd;
};
