// link-wrap: _Znwm
// Processor registers 14 (bit 3: reload the OSD fonts into the scaler) and
// 162 (bit 6: identify the scaler and run its start-up again), written over
// and over as a fuzzing PC does: a reload copies megabytes of fonts within
// the scaler, and what it leaves on the heap stays there (each thread that
// reloads keeps the freed copy in its own arena). Every allocation this
// thread makes is counted by the wrap below.
#include <gtest/gtest.h>

#include <cstddef>

#include "comm/dispatch_support.h"
#include "sim/scaler/scaler_flash.h"

namespace {
thread_local bool t_counting = false;
thread_local size_t t_allocated = 0;
}  // namespace

extern "C" void* __real__Znwm(size_t n);
extern "C" void* __wrap__Znwm(size_t n) {
    if (t_counting) t_allocated += n;
    return __real__Znwm(n);
}

namespace {

class RegisterReloadTest : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        pf::trace::capture(false);   // the fixture's record of the bus, in memory
        g_fpga_c331_start = 0;
        m->init_state = 5;   // as after five good identifier reads
        m->threadStep();
    }
    // Passes and steps of the scaler manager until it runs again after a
    // restart (or a plain pass when none was asked for).
    void runScaler() {
        m->threadStep();
        for (int i = 0; i < 20 && m->init_state != 6; ++i) m->threadStep();
    }
    // Bytes this thread allocated while `f` ran.
    static size_t allocatedBy(const std::function<void()>& f) {
        t_allocated = 0;
        t_counting = true;
        f();
        t_counting = false;
        return t_allocated;
    }
};

}  // namespace

TEST_F(RegisterReloadTest, FontReloadsAndRestartsCopyNoFontOnTheHeapAndKeepNoGrowingLog) {
    ASSERT_EQ(m->init_state, 6);
    auto reload = [&] { EXPECT_EQ(writeReg(kCpu, 14, 0x08, 0x08).status(), 0); };
    auto restart = [&] {
        EXPECT_EQ(writeReg(kCpu, 162, 0x40, 0x40).status(), 0);
        runScaler();
        EXPECT_EQ(m->init_state, 6);
    };
    // What the first ones leave for good: the fonts in the chip's memory,
    // room for the chip's traffic log.
    for (int i = 0; i < 3; ++i) {
        reload();
        restart();
    }
    chip->clearLog();

    const size_t reloads = allocatedBy([&] {
        for (int i = 0; i < 5; ++i) reload();
    });
    const size_t restarts = allocatedBy([&] {
        for (int i = 0; i < 2; ++i) restart();
    });
    EXPECT_LT(reloads, size_t(m->PS_CHAR_SIZE_32CHN)) << "five reloads";
    EXPECT_LT(restarts, size_t(m->PS_CHAR_SIZE_32CHN)) << "two restarts";

    // The flash model's record of what the chip did stays bounded.
    sim::ScalerFlash* flash = sim::ScalerFlash::current();
    ASSERT_NE(flash, nullptr);
    for (size_t i = 0; i < sim::ScalerFlash::kLogLimit / 4; ++i) reload();
    EXPECT_LE(flash->ops.size(), sim::ScalerFlash::kLogLimit);
}
