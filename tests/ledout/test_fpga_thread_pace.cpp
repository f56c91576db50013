// ctest-labels: threads
// The pace of the FPGA manager's own thread, in real time: idle it runs a
// pass a tick and no more, a posted operation starts at once instead of at
// the next tick, and while an operation runs its passes follow one another
// without waiting for a tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "fpga_manager_support.h"

namespace {

using Clock = std::chrono::steady_clock;

class FpgaThreadPaceTest : public FpgaManagerTest {
protected:
    void SetUp() override {
        FpgaManagerTest::SetUp();
        g_send_para.setWord(0);
        fpga_manage::thread_autostart = true;
        ASSERT_EQ(fpga->start_manager_thread(), 0);   // its start-up sleep on virtual time
        pf::clock::setVirtual(false);
        g_fpga_c331_start = 1;
    }
    void TearDown() override {
        fpga->stop_manager_thread();
        fpga_manage::thread_autostart = false;
        g_send_para.setWord(0);
        FpgaManagerTest::TearDown();
    }
    // Real milliseconds until `pred` holds (spinning), or -1 after two seconds.
    static double msUntil(const std::function<bool()>& pred) {
        const auto t0 = Clock::now();
        while (!pred()) {
            if (Clock::now() - t0 > std::chrono::seconds(2)) return -1;
            std::this_thread::yield();
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    // Passes of the thread over `ms` real milliseconds.
    uint32_t passesOver(int ms) {
        const uint32_t before = fpga->pass_count;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return fpga->pass_count - before;
    }
};

// Without any work (a hand-off waiting for an FPGA that is not up is none)
// the thread runs one pass per tick.
TEST_F(FpgaThreadPaceTest, IdleItWaitsForTheTick) {
    fpga->set_bri_flag = 1;   // FPGA 0 is down: the flag waits
    const uint32_t passes = passesOver(300);
    EXPECT_GE(passes, 10u);
    EXPECT_LE(passes, 40u);
    EXPECT_EQ(fpga->set_bri_flag, 1);
}

// An operation posted as the pages post it starts at once, not when the idle
// wait runs out, and the step it waits in runs again at once: a tick passing
// at its time limit ends it at once. The idle wait is lengthened to 400 ms so
// that a wake-up (well under a millisecond on a quiet machine) stands out
// from the wait's end even on a loaded one or under a sanitizer.
TEST_F(FpgaThreadPaceTest, PostedOperationStartsAndStepsAtOnce) {
    constexpr unsigned kLongIdleUs = 400000;
    constexpr double kAtOnceMs = 50.0;
    fpga->idle_wait_us = kLongIdleUs;
    std::vector<double> start, end;
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + 7 * i));   // anywhere in the idle wait
        ASSERT_TRUE(g_send_para.post(SEND_OP_SMART_MAPPING));
        fpga_manage::post_work();
        // No cards on the port: the machine goes straight to its closing wait.
        start.push_back(msUntil([] { return g_send_para.step() != 0; }));
        ASSERT_GE(msUntil([] { return g_send_para.step() == 9; }), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));   // the pass stamps the wait's start
        G_timeTicks += rcv_op::END_TICKS + 1;   // the GUI's tick at the end of the wait
        end.push_back(msUntil([] { return g_send_para.operation() == SEND_OP_IDLE; }));
        ASSERT_GE(end.back(), 0);
    }
    EXPECT_LT(median(start), kAtOnceMs) << "a post wakes the idle thread";
    EXPECT_LT(median(end), kAtOnceMs) << "a posted operation's passes do not wait";
}

}  // namespace
