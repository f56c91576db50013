// ctest-labels: threads
// link-wrap: _ZN11c331_manage18qevApi_initEnvC331Ev
// The scaler manager's pass beside the PC: while the running thread is held
// in the middle of applying a window change (inside the window set-up, at
// the wrap below), a PC's read of the image and a PC's write and commit are
// answered, and the write is applied whole by the next pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include "comm/dispatch_support.h"
#include "core/global.h"

namespace {

// The window set-up of a pass waits here while `held` is armed; the x of
// window 0 each set-up took is recorded.
struct Hold {
    std::mutex mutex;
    std::condition_variable cv;
    bool armed = false;
    bool inside = false;
    std::vector<int> setUpX;
};
Hold g_hold;

void release() {
    std::lock_guard<std::mutex> lock(g_hold.mutex);
    g_hold.armed = false;
    g_hold.cv.notify_all();
}

}  // namespace

extern "C" void __real__ZN11c331_manage18qevApi_initEnvC331Ev(c331_manage* m);
extern "C" void __wrap__ZN11c331_manage18qevApi_initEnvC331Ev(c331_manage* m) {
    {
        std::unique_lock<std::mutex> lock(g_hold.mutex);
        g_hold.inside = g_hold.armed;
        g_hold.cv.notify_all();
        g_hold.cv.wait(lock, [] { return !g_hold.armed; });
        g_hold.inside = false;
    }
    __real__ZN11c331_manage18qevApi_initEnvC331Ev(m);
    std::lock_guard<std::mutex> lock(g_hold.mutex);
    g_hold.setUpX.push_back(m->pwinfo[0].x - m->pnl.xoffs);
}

namespace {

constexpr unsigned kWin0 = RAM_WIN_TABLE;   // window 0's record

class ApplyBesidePcTest : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        g_force_bkcolor = 1;
        g_set_led_para = 0;
        g_fpga_c331_start = 0;
        // Window 0 alone, on an LED canvas it fits when moved.
        ram->setWord(RAM_LED_WIDTH, 1920);
        ram->setWord(RAM_LED_HEIGHT, 1080);
        disableWindows();
        setWindow(0, 0, 0, 800, 540, SRC_HDMI1);
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = nullptr;
        m = c331_manage::pInstance();
        started_ = waitUntil([] { return g_fpga_c331_start == 1; }, std::chrono::seconds(30), WaitEvents::Skip);
        // A first pass makes what the start-up set up the applied state.
        { ParaWriteLock lock; }
        settled_ = waitUntil([&] { return m->para_change_flag == 0; }, std::chrono::seconds(30), WaitEvents::Skip);
    }
    void TearDown() override {
        release();
        m->stop();
        DispatchTest::TearDown();
    }
    bool inside() {
        std::lock_guard<std::mutex> lock(g_hold.mutex);
        return g_hold.inside;
    }

    // A request on a transport of its own (its own dispatcher), on its own
    // thread: the reply's bytes from 10 on.
    static std::future<std::vector<uint8_t>> pc(uint8_t group, std::vector<uint8_t> data) {
        return std::async(std::launch::async, [group, data] {
            message_deal transport;
            transport.body_capacity = kCapacity;
            std::vector<uint8_t> b(kCapacity, kFill);
            const uint8_t head[10] = {uint8_t(kCpu), uint8_t(kCpu >> 8), 0x10, 0xF0, 0, 0, 0, 0, 0, group};
            std::memcpy(b.data(), head, sizeof head);
            std::memcpy(b.data() + 10, data.data(), data.size());
            const int n = transport.message_group_deal(b.data(), unsigned(10 + data.size()), 5);
            return std::vector<uint8_t>(b.begin() + 10, b.begin() + 10 + std::max(n, 0));
        });
    }
    // Words of the image written by the PC and committed (register 11 bit 1).
    static std::vector<uint8_t> writeAndCommit(unsigned off, const std::vector<uint16_t>& words) {
        std::vector<uint8_t> bytes;
        for (uint16_t w : words) bytes.insert(bytes.end(), {uint8_t(w), uint8_t(w >> 8)});
        const std::vector<uint8_t> written = pc(0x60, ramRequest(off, unsigned(bytes.size()), bytes)).get();
        if (written != std::vector<uint8_t>{0}) return written;
        return pc(0xA0, {11, 0x02, 0, 0x02}).get();
    }
    static bool answered(std::future<std::vector<uint8_t>>& f) {
        return waitUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         std::chrono::seconds(20), WaitEvents::Skip);
    }

    bool started_ = false;
    bool settled_ = false;
};

}  // namespace

TEST_F(ApplyBesidePcTest, PcIsServedWhileAPassAppliesAndItsWriteIsAppliedWholeNext) {
    ASSERT_TRUE(started_ && settled_);
    std::future<std::vector<uint8_t>> first, read, second;
    // However the test ends, the pass goes on before the requests are waited for.
    struct ReleaseAtEnd {
        ~ReleaseAtEnd() { release(); }
    } releaseAtEnd;
    {
        std::lock_guard<std::mutex> lock(g_hold.mutex);
        g_hold.setUpX.clear();
        g_hold.armed = true;
    }
    // One PC moves window 0; the pass that applies it is held inside the
    // window set-up.
    first = std::async(std::launch::async, [] { return writeAndCommit(kWin0 + RAM_WIN_X, {100}); });
    ASSERT_TRUE(waitUntil([&] { return inside(); }, std::chrono::seconds(30), WaitEvents::Skip));
    EXPECT_EQ(first.get(), std::vector<uint8_t>{0});

    // Another PC reads the LED width meanwhile, then moves and widens the
    // window: both are answered while the pass is still held.
    read = pc(0x61, {uint8_t(RAM_LED_WIDTH), uint8_t(RAM_LED_WIDTH >> 8), 0, 0, 2, 0});
    ASSERT_TRUE(answered(read)) << "the read waited for the apply";
    const uint16_t width = ram->word(RAM_LED_WIDTH);
    EXPECT_EQ(read.get(), (std::vector<uint8_t>{0, uint8_t(width), uint8_t(width >> 8)}));
    second = std::async(std::launch::async, [] { return writeAndCommit(kWin0 + RAM_WIN_X, {200, 0, 960}); });
    ASSERT_TRUE(answered(second)) << "the write waited for the apply";
    EXPECT_EQ(second.get(), std::vector<uint8_t>{0});
    EXPECT_TRUE(inside());

    // The held pass applies what it took; the write that came meanwhile is
    // the next pass's, whole.
    release();
    ASSERT_TRUE(waitUntil([&] { return m->para_change_flag == 0; }, std::chrono::seconds(30), WaitEvents::Skip));
    {
        std::lock_guard<std::mutex> lock(g_hold.mutex);
        EXPECT_EQ(g_hold.setUpX, (std::vector<int>{100, 200}));
    }
    EXPECT_EQ(m->pwinfo[0].w, 960);
    EXPECT_EQ(ram->QevAppliedWord(kWin0 + RAM_WIN_X), 200);
    EXPECT_EQ(ram->QevAppliedWord(kWin0 + RAM_WIN_W), 960);
}
