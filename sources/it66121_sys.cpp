/*
 * Builds and owns the three layers of the transmitter, from register access through driver to mode
 * control, and offers the calls that start it, test its identity and choose its video mode. Mode
 * numbers index a table of video codes; choosing one stores it for the transmitter loop to apply.
 * The GS2971 reset is driven through fields of the FPGA manager.
 */
#include "it66121_sys.h"

#include "it66121_hdmitx_drv.h"
#include "it66121_hdmitx_sys.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"
#include "sdi_it66121.h"

namespace {
// CHANGE_INPUT mode -> video identification code.
constexpr uint8_t kModeVic[] = {1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 31, 32, 33, 34};
constexpr uint8_t kModeCount = sizeof kModeVic;
constexpr uint8_t kStartMode = 7;   // 1920x1080p 60 Hz
}  // namespace

it66121_sys::it66121_sys()
    : sdi(new sdi_it66121()) {
    hdmitx_drv = new it66121_hdmitx_drv(sdi);
    hdmitx_sys = new it66121_hdmitx_sys(hdmitx_drv);
}

// Users go before what they point to: hdmitx_sys holds hdmitx_drv, which holds sdi.
it66121_sys::~it66121_sys() {
    delete hdmitx_sys;
    delete hdmitx_drv;
    delete sdi;
}

void it66121_sys::setI2cFd(int fd) { sdi->i2c_fd = fd; }

void it66121_sys::delay1ms(unsigned ms) { pf::msleep(ms); }

void it66121_sys::sdi_it66121_init() {
    fpga_manage* fpga = fpga_manage::pInstance();
    fpga->pad_sdi_init = SDI_INIT_VALUE;
    fpga->pad_gs2971_reset = 1;
}

uint8_t it66121_sys::IT66121_Test() {
    hdmitx_drv->Switch_HDMITX_Bank(0);
    const uint8_t high = sdi->HDMITX_ReadI2C_Byte(it66121_reg::VENDOR_ID_HI);
    const uint8_t low = sdi->HDMITX_ReadI2C_Byte(it66121_reg::VENDOR_ID_LO);
    test_result = (high * 256 + low) == IT66121_VENDOR_ID ? 1 : 0;
    return test_result;
}

void it66121_sys::IT66121_init() {
    hdmitx_sys->InitHDMITX_Variable();
    hdmitx_drv->InitHDMITX();
    CHANGE_INPUT(kStartMode);
    GS2971_Reset();
}

// The remainder keeps the index inside the 18 entries: mode 7 gives VIC 16, and mode 18 wraps to
// VIC 1.
uint8_t it66121_sys::vicOfMode(uint8_t mode) { return kModeVic[mode % kModeCount]; }

void it66121_sys::CHANGE_INPUT(uint8_t mode) {
    hdmitx_sys->HDMITX_ChangeDisplayOption(static_cast<IT66121_tagHDMI_Video_Type>(vicOfMode(mode)),
                                           IT66121_OUT_RGB444);
}

void it66121_sys::GS2971_Reset() {
    fpga_manage* fpga = fpga_manage::pInstance();
    fpga->pad_gs2971_reset = 0;
    delay1ms(GS2971_RESET_MS);
    fpga->pad_gs2971_reset = 1;
}
