// Fixture of the input-source tests: a fresh board (SimTest), parameter model,
// settings store and FPGA pad window, a fresh source manager whose bus is open but whose
// thread is not started (tests drive its steps), and helpers for the
// simulated video bus.
#pragma once

#include <QObject>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config_engine.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "support/sim_fixture.h"
#include "ledout/fpga_manage.h"
#include "sim/soc.h"
#include "sim/video/it6602_model.h"
#include "sim/video/video_bus.h"
#include "sources/iTE6805_SYS.h"
#include "sources/it66121_sys.h"
#include "sources/varko_it6602.h"
#include "sources/varkosource.h"

class SourceTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        resetSource();
        g_debugSwitch = 0;   // keep the drivers' debug prints out of the test output
        ite6805_sys::print_enabled = false;
        g_check_edid = QStringLiteral("Never");
        g_check_source = 255;
        fpga = fpga_manage::pInstance();
        src = varkosource::pInstance();
        src->i2c_fd = Drv_I2C0::initialize();
        src->p_it6602->i2c_fd = src->i2c_fd;
        src->p_it66121->setI2cFd(src->i2c_fd);
        src->p_ite6805->i2c_fd = src->i2c_fd;
        src->poll_mask = 0xFF;
        QObject::connect(QevRamPara::pInstance(), &QevRamPara::sig_update_para,
                         [this](int code) { notifications.push_back(code); });
    }
    void TearDown() override {
        resetSource();
        SimTest::TearDown();
    }

    void resetSource() {
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        src = nullptr;
        fpga = nullptr;
        delete QevRamPara::p_qevrampara_config;
        QevRamPara::p_qevrampara_config = nullptr;
        delete ConfigEngine::p_config;
        ConfigEngine::p_config = nullptr;
        _itemMap.clear();
        notifications.clear();
    }

    sim::VideoBus& bus() { return *board().video; }
    sim::It6602Model& chip(int input) { return *bus().it6602[input]; }
    uint16_t pad(uint32_t offset) { return board().mem->reg16(offset); }

    // The receivers out of reset and the start-up state machine done.
    void releaseResets() {
        fpga->pad_rx_reset = 0x10;
        fpga->pad_ite6805_reset = 0x10;
        src->source_init_state = 5;
    }

    // Runs polling passes until pred() holds (at most `max`); true when it did.
    template <typename Pred>
    bool pollUntil(Pred pred, int max = 200) {
        for (int i = 0; i < max; ++i) {
            if (pred()) return true;
            src->sourcecheck(nullptr);
        }
        return pred();
    }

    RAM_TIMING_ENTRY sourceInfo(int input) {
        RAM_TIMING_ENTRY e;
        std::memcpy(&e, QevRamPara::pInstance()->ram_para + ramSourceInfo(unsigned(input)), sizeof e);
        return e;
    }
    unsigned char& reg(int r) { return QevRamPara::pInstance()->RAM_REG_BLOCK[r]; }

    // Lines of the trace that contain `text`.
    std::vector<std::string> traceWith(const std::string& text) {
        std::vector<std::string> out;
        for (auto& l : trace())
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }

    fpga_manage* fpga = nullptr;
    varkosource* src = nullptr;
    std::vector<int> notifications;
};
