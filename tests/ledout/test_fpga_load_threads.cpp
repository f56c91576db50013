// ctest-labels: threads
// link-wrap: _ZN2pf6usleepEj
// A load of FPGA 0 that starts while a PC erases blocks of the FPGA's flash
// waits for the flash, but holds nothing the panel or another PC waits for:
// the panel's port places and a PC's read of the image are answered while
// the erase still runs.
//
// The erase is held at that moment: the erasing thread waits for the flash
// by status reads with pf::usleep between them, and the linker sends that
// call here first, where the thread stays until the panel's side is done
// (or a bound has passed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "flash_record_support.h"

extern "C" void __real__ZN2pf6usleepEj(unsigned us);
extern "C" void __wrap__ZN2pf6usleepEj(unsigned us);

namespace {

// How long the erase is held at most: far longer than the panel's and the
// PC's accesses take, so that only an access held by the load reaches it.
constexpr auto kBound = std::chrono::seconds(3);

struct HeldErase {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false;
    bool released = false;
};
HeldErase g_erase;
sim::FpgaFlash* g_flash = nullptr;
thread_local bool t_erasing = false;

}  // namespace

void __wrap__ZN2pf6usleepEj(unsigned us) {
    if (t_erasing && g_flash && g_flash->busy()) {
        std::unique_lock<std::mutex> lock(g_erase.m);
        if (!g_erase.reached) {
            g_erase.reached = true;
            g_erase.cv.notify_all();
            g_erase.cv.wait_for(lock, kBound, [] { return g_erase.released; });
        }
    }
    __real__ZN2pf6usleepEj(us);
}

namespace {

using namespace flash_test;
using Clock = std::chrono::steady_clock;

class LoadThreadsTest : public FlashRecordFixture {
protected:
    void TearDown() override {
        g_flash = nullptr;
        g_erase.reached = g_erase.released = false;
        FlashRecordFixture::TearDown();
    }
};

TEST_F(LoadThreadsTest, ThePanelAndAPcAreAnsweredWhileTheLoadWaitsForAnErase) {
    bringUp();
    ASSERT_EQ(placePort0(120, 44), 0);
    ASSERT_EQ(save(), 0);
    g_flash = &flash();

    // A PC erases a 64 KB block on its transport's thread.
    message_deal pc;
    std::thread eraser([&] {
        t_erasing = true;
        uint8_t b[64] = {uint8_t(kFpgaSide), uint8_t(kFpgaSide >> 8), 0x10, 0xF0, 0x10, 0, 0, 0, 0, 0x70,
                         0x00, 0x00, 0x10, 0x02, 4, 1};
        pc.body_capacity = sizeof b;
        pc.message_group_deal(b, 16, 5);
    });
    {
        std::unique_lock<std::mutex> lock(g_erase.m);
        ASSERT_TRUE(g_erase.cv.wait_for(lock, std::chrono::seconds(10), [] { return g_erase.reached; }));
    }
    // The manager loads FPGA 0 meanwhile (as after a reset).
    std::atomic<bool> loaded{false};
    std::thread loader([&] {
        fpga->fpgainit(0);
        loaded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the load is at the flash by now

    const auto t0 = Clock::now();
    const FpgaPortPlace p = fpga->port_place(0);
    uint8_t image[4] = {};
    fpga->para_pc_read(0, kPort0X, sizeof image, image, false);
    const long waitedMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    bool eraseHeld, loadWaiting = !loaded;
    {
        std::lock_guard<std::mutex> lock(g_erase.m);
        eraseHeld = !g_erase.released;
        g_erase.released = true;
        g_erase.cv.notify_all();
    }
    eraser.join();
    loader.join();

    EXPECT_LT(waitedMs, 500) << "ms the panel's and the PC's reads waited for the flash";
    EXPECT_TRUE(eraseHeld && loadWaiting) << "answered while the load waited for the erase";
    EXPECT_EQ(p.x, 120);
    EXPECT_EQ(p.y, 44);
    EXPECT_EQ(port0(), place(120, 44)) << "the load took the record";
    EXPECT_EQ(fpga->reg(fpga_reg::FPGA_STATE), fpga_reg::STATE_UP);
}

}  // namespace
