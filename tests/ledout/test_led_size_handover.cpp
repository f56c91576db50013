// ctest-labels: threads
// The LED-size hand-over between the scaler manager's thread and the FPGA
// manager's thread, both running on the simulated board: black, status 5,
// release, the scaler's panel set-up, then FPGA 0 reset and up again, with
// neither thread waiting on the other.
#include <gtest/gtest.h>

#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "core/global.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "scaler/scaler_fixture.h"
#include "sim/fpga/fpga_chip.h"
#include "sources/varkosource.h"

namespace {
class LedSizeHandOverTest : public ScalerTest {
protected:
    void SetUp() override {
        ScalerTest::SetUp();
        g_debugSwitch = 0;
        g_force_bkcolor = 1;
        g_set_led_para = 0;
        g_set_led_setup = 0;
        pc_cmd.clear();
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        src = varkosource::pInstance();
        fpga = fpga_manage::pInstance();
    }
    void TearDown() override {
        if (fpga) fpga->stop_manager_thread();
        fpga_manage::thread_autostart = false;
        ScalerTest::TearDown();
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
    }
    static bool waitFor(const std::function<bool()>& pred) { return waitUntil(pred, std::chrono::seconds(60), WaitEvents::Skip); }
    static uint8_t setup() {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        return g_set_led_setup;
    }
    static uint8_t para() {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        return g_set_led_para;
    }

    varkosource* src = nullptr;
    fpga_manage* fpga = nullptr;
};

TEST_F(LedSizeHandOverTest, BothThreadsHandTheNewSizeOver) {
    // The FPGA manager's thread, then the scaler's, which opens the gate.
    fpga_manage::thread_autostart = true;
    ASSERT_EQ(fpga->start_manager_thread(), 0);
    fpga->pad_s5p210_a = fpga_pad::HIGH;
    src->s5p210_state[0] = 2;
    delete c331_manage::p_c331_manage;
    c331_manage::p_c331_manage = nullptr;
    m = c331_manage::pInstance();
    ASSERT_TRUE(waitFor([&] { return fpga->get_fpga_status() == 1; }));
    ASSERT_TRUE(waitFor([] { return g_force_bkcolor != 1; })) << "the scaler dropped its green background";
    const unsigned powerOns = board().fpga->powerOns();

    // A page sets a new LED size.
    m->para_mutex.lock();
    ram->setWord(RAM_LED_WIDTH, static_cast<uint16_t>(ram->word(RAM_LED_WIDTH) == 1280 ? 1024 : 1280));
    m->para_change_flag = 1;
    m->para_mutex.unlock();
    {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        g_set_led_setup = 0;
        g_set_led_para = 1;
    }
    // The steps as this thread happens to see them (their timing is tested
    // with driven passes): never backwards, and the release comes.
    std::vector<int> seen = {0};
    const bool released = waitFor([&] {
        const uint8_t s = setup(), p = para();
        if (s != seen.back() && s != 0) seen.push_back(s);
        return p != 1;
    });
    ASSERT_TRUE(released) << "no deadlock";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The scaler sets its panel up and hands back 2; FPGA 0 goes through a reset.
    ASSERT_TRUE(waitFor([&] { return board().fpga->powerOns() > powerOns; }));
    ASSERT_TRUE(waitFor([&] { return fpga->get_fpga_status() == 1; }));
    EXPECT_EQ(para(), 0);
    m->stop();
    fpga->stop_manager_thread();
}
}  // namespace
