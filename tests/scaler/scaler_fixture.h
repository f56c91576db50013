// A fresh scaler manager on a fresh simulated board: the chip opened, the
// system parameters loaded, the built-in mode parameters in place, a fresh
// parameter image, and six input timing records the test fills.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/qevrampara.h"
#include "ledout/fpga_manage.h"
#include "scaler/c331_manage.h"
#include "scaler/scaler_frames.h"
#include "sources/hdminfo.h"
#include "support/sim_fixture.h"

// A fresh scaler manager as the start-up leaves it: the chip opened, the
// system parameters loaded and the built-in mode parameters in place; `src`
// holds its six input timing records. Installed as the singleton.
inline c331_manage* freshScalerManager(HdmiInfo* src) {
    delete c331_manage::p_c331_manage;
    c331_manage* m = c331_manage::construct();
    c331_manage::p_c331_manage = m;
    m->spi_fd = m->c331drv->initialize();
    std::memset(src, 0, sizeof(HdmiInfo) * 6);
    m->hdminfo = src;
    m->load_system_param();
    m->define_param();
    m->load_param();
    return m;
}

// The operations the scaler's passes chose while `f` ran, from the
// manager's debug lines ("[diff] <operation>").
inline std::vector<std::string> passOperations(const std::function<void()>& f) {
    c331_manage::prnEn[c331_manage::PRN_THREAD] = 0x80;
    g_debugSwitch = 254;
    testing::internal::CaptureStdout();
    f();
    const std::string out = testing::internal::GetCapturedStdout();
    c331_manage::prnEn[c331_manage::PRN_THREAD] = 0;
    g_debugSwitch = 0;
    std::vector<std::string> ops;
    for (size_t at = out.find("[diff] "); at != std::string::npos; at = out.find("[diff] ", at + 1))
        ops.push_back(out.substr(at + 7, out.find('\n', at) - at - 7));
    return ops;
}

class ScalerTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        chip = board().scaler.get();
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        delete QevRamPara::p_qevrampara_config;
        QevRamPara::p_qevrampara_config = nullptr;
        ram = QevRamPara::pInstance();
        m = freshScalerManager(src);
        chip->clearLog();
    }
    void TearDown() override {
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = nullptr;
        SimTest::TearDown();
    }

    // Window w of the parameter image.
    void setWindow(unsigned w, uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint16_t source,
                   uint16_t flags = 0, uint16_t enable = 1) {
        const unsigned b = ramWin(w);
        ram->setWord(b + RAM_WIN_ENABLE, enable);
        ram->setWord(b + RAM_WIN_MIRROR, 0);
        ram->setWord(b + RAM_WIN_SOURCE, source);
        ram->setWord(b + RAM_WIN_X, x);
        ram->setWord(b + RAM_WIN_Y, y);
        ram->setWord(b + RAM_WIN_W, width);
        ram->setWord(b + RAM_WIN_H, height);
        ram->setWord(b + RAM_WIN_FLAGS, flags);
        ram->setWord(RAM_WIN_PRIORITY + 2 * w, static_cast<uint16_t>(w));
    }
    void disableWindows() {
        for (unsigned w = 0; w < RAM_WIN_COUNT; ++w) ram->setWord(ramWin(w) + RAM_WIN_ENABLE, 0);
    }
    void setCrop(unsigned entry, uint16_t key, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
        const unsigned b = ramCrop(entry);
        ram->setWord(b + RAM_CROP_KEY, key);
        ram->setWord(b + RAM_CROP_X, x);
        ram->setWord(b + RAM_CROP_Y, y);
        ram->setWord(b + RAM_CROP_W, w);
        ram->setWord(b + RAM_CROP_H, h);
    }
    // A stable progressive input on source s, and the chip's measurement of
    // its port at the given field rate.
    void liveInput(int s, int hact, int vact, double fps = 60.0, int lane = 1, int ip = 0, int vtotalMeasured = 0) {
        HdmiInfo& h = src[s];
        h = HdmiInfo{};
        h.Hact = hact;
        h.Hsync = 44;
        h.Hback = 148;
        h.Htotal = hact + 280;
        h.Vact = vact;
        h.Vsync = 5;
        h.Vback = 36;
        h.Vtotal = vact + 45;
        h.pfreq = static_cast<float>(h.Htotal * h.Vtotal * fps / 1e6);
        h.type = (s >= 4) ? 1 : 0;
        h.datamode = (s >= 4) ? 1 : 0;
        h.lane = lane;
        h.ip = ip;
        h.stable = 1;
        const int port = c331_manage::qevApi_inputCvtC331(s);
        const uint32_t vt = vtotalMeasured ? static_cast<uint32_t>(vtotalMeasured) : static_cast<uint32_t>(h.Vtotal);
        chip->setPortTiming(port, static_cast<uint32_t>(h.Htotal), vt, 1000,
                            static_cast<uint32_t>(27000000.0 / fps), static_cast<uint32_t>(hact));
    }
    // Values the chip holds.
    uint32_t reg(unsigned bank, unsigned addr, int width = 1) { return chip->value(bank, addr, width); }

    sim::ScalerChip* chip = nullptr;
    QevRamPara* ram = nullptr;
    c331_manage* m = nullptr;
    HdmiInfo src[6];
};
