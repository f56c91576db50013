// Fixture of the FPGA manager tests: a fresh board with its LED wall, the
// parameter model, a source manager whose thread is not started (the test
// releases the FPGA as it would) and the FPGA manager, whose passes the
// test drives on virtual time, one tick a pass.
#pragma once

#include <QObject>

#include <algorithm>

#include "core/global.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "ledout/fpga_manage.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/ledwall/led_wall.h"
#include "sources/varkosource.h"
#include "support/sim_fixture.h"

class FpgaManagerTest : public SimTest {
public:
    void SetUp() override {
        SimTest::SetUp();
        fresh();
    }
    void TearDown() override {
        drop();
        SimTest::TearDown();
    }

    // A fresh board, manager and globals (several cases in one test).
    void fresh() {
        drop();
        sim::Board::install();
        g_debugSwitch = 0;
        g_force_bkcolor = 1;
        g_set_led_para = 0;
        g_set_led_setup = 0;
        g_fpga_c331_start = 1;
        pc_cmd.clear();
        pc_card_cmd.clear();
        ram = QevRamPara::pInstance();
        ram->setWord(RAM_LED_WIDTH, 1024);
        ram->setWord(RAM_LED_HEIGHT, 512);
        src = varkosource::pInstance();
        fpga = fpga_manage::pInstance();
        g_fpga_c331_start = 1;
    }
    void drop() {
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        delete QevRamPara::p_qevrampara_config;
        QevRamPara::p_qevrampara_config = nullptr;
        fpga = nullptr;
        src = nullptr;
        ram = nullptr;
    }

    sim::FpgaChip& chip() { return *board().fpga; }
    sim::LedWall& wall() { return *board().wall; }

    // What the source manager does once the FPGA's clock is set up.
    void release() {
        fpga->pad_s5p210_a = fpga_pad::HIGH;
        src->s5p210_state[0] = 2;
    }
    // Manager passes, one tick apart.
    void pass(int n = 1) {
        for (int i = 0; i < n; ++i) {
            fpga->fpga_manage_deal(nullptr);
            pf::usleep(10000);
        }
    }
    // Passes until pred holds; the number of passes it took, -1 if it never did.
    template <typename Pred>
    int passUntil(Pred pred, int max) {
        for (int i = 0; i < max; ++i) {
            if (pred()) return i;
            pass();
        }
        return pred() ? max : -1;
    }
    void bringUp() {
        release();
        ASSERT_GE(passUntil([&] { return fpga->get_fpga_status() == 1; }, 3000), 0);
    }

    QevRamPara* ram = nullptr;
    varkosource* src = nullptr;
    fpga_manage* fpga = nullptr;
};
