// Fixture of the FPGA tests: a fresh board (SimTest) with the simulated
// FPGA 0 and flash A, the parameter model, and a fresh FPGA manager with its
// devices open and its pads mapped.
#pragma once

#include <string>
#include <vector>

#include "core/global.h"
#include "core/qevrampara.h"
#include "ledout/fpga_manage.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/fpga/fpga_flash.h"
#include "sim/ledwall/led_wall.h"
#include "support/sim_fixture.h"

class FpgaTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        g_debugSwitch = 0;
        pc_cmd.clear();
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        delete QevRamPara::p_qevrampara_config;
        QevRamPara::p_qevrampara_config = nullptr;
        ram = QevRamPara::pInstance();
        f = fpga_manage::pInstance();
        f->pad_s5p210_a = fpga_pad::HIGH;   // out of reset, as the source manager leaves it
        board().wall->parseDescription("");  // no cards: the tests set the links themselves
        pf::trace::clear();
    }
    void TearDown() override {
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        SimTest::TearDown();
    }

    sim::FpgaChip& chip() { return *board().fpga; }
    sim::FpgaFlash& flash() { return *board().fpgaFlash; }

    // Trace lines of one device (prefix match), in order.
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : trace())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    fpga_manage* f = nullptr;
    QevRamPara* ram = nullptr;
};
