// Bring-up of the SDI path: the HDMI transmitter behind the GS2971 SDI
// receiver. Created by the source manager, whose thread runs the steps:
// sdi_it66121_init, IT66121_Test until the chip answers (at most ten
// failures), IT66121_init, then the transmitter loop on every pass.
#pragma once

#include <cstdint>

class it66121_hdmitx_sys;
class it66121_hdmitx_drv;
class sdi_it66121;

class it66121_sys {
public:
    static constexpr uint8_t MAX_TEST_FAILURES = 10;
    static constexpr uint16_t SDI_INIT_VALUE = 0x10;
    static constexpr unsigned GS2971_RESET_MS = 50;

    it66121_sys();
    ~it66121_sys();
    it66121_sys(const it66121_sys&) = delete;
    it66121_sys& operator=(const it66121_sys&) = delete;

    uint8_t test_result = 0;       // 1 when the last chip test found the chip
    uint8_t test_fail_count = 0;   // failed chip tests (the source manager stops at 10)
    it66121_hdmitx_sys* hdmitx_sys;
    it66121_hdmitx_drv* hdmitx_drv;
    sdi_it66121* sdi;

    // Descriptor of the opened video I2C bus for the register access.
    void setI2cFd(int fd);

    // SDI path pad := 0x10, GS2971 reset line released.
    void sdi_it66121_init();
    // 1 when the chip answers with its identifier, else 0 (kept in test_result).
    uint8_t IT66121_Test();
    void IT66121_init();
    // Video mode by index 0..17 (taken modulo 18).
    void CHANGE_INPUT(uint8_t mode);
    // Reset pulse of the GS2971: held 50 ms.
    void GS2971_Reset();
    static void delay1ms(unsigned ms);

    // Video identification code of a CHANGE_INPUT mode.
    static uint8_t vicOfMode(uint8_t mode);
};
