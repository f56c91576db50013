// A worker's wake-up: a notification is never lost, a waiting thread wakes
// at once when work is handed to it, and without work the wait runs its time
// (under virtual time by moving the clock, so stepped tests keep working).
// ctest-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/host.h"
#include "platform/pf.h"
#include "platform/wakeup.h"
#include "support/sim_fixture.h"

namespace {
using Clock = std::chrono::steady_clock;

struct RealTime : ::testing::Test {
    void SetUp() override { pf::clock::setVirtual(false); }
};

TEST_F(RealTime, NotifyBeforeTheWaitIsKeptForIt) {
    pf::Wakeup w;
    w.notify();
    const auto t0 = Clock::now();
    EXPECT_TRUE(w.wait(5000000));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
    // Taken once: the next wait runs its time.
    EXPECT_FALSE(w.wait(2000));
}

TEST_F(RealTime, WaitRunsItsTimeWithoutWork) {
    pf::Wakeup w;
    const auto t0 = Clock::now();
    EXPECT_FALSE(w.wait(20000));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(19));
}

TEST_F(RealTime, NotifyFromAnotherThreadWakesTheWaiter) {
    pf::Wakeup w;
    std::atomic<bool> woken{false};
    Clock::time_point wokeAt;
    std::thread waiter([&] {
        woken = w.wait(10000000);
        wokeAt = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto sent = Clock::now();
    w.notify();
    waiter.join();
    EXPECT_TRUE(woken);
    EXPECT_LT(wokeAt - sent, std::chrono::milliseconds(500));
}

// Idle: a thread sleeps in the wait and nothing handed to it is left.
TEST_F(RealTime, IdleOnlyWhileAWaiterSleepsWithNothingPending) {
    using namespace std::chrono_literals;
    const auto until = [](const std::function<bool()>& pred) { return waitUntil(pred, 5s, WaitEvents::Skip); };
    pf::Wakeup w;
    EXPECT_FALSE(w.idle()) << "nobody waits";
    std::atomic<int> woken{0};
    std::atomic<bool> release{false};
    std::thread waiter([&] {
        while (woken < 2) {
            if (w.wait(10000000)) ++woken;
            while (woken == 1 && !release) std::this_thread::sleep_for(1ms);   // the pass
        }
    });
    EXPECT_TRUE(until([&] { return w.idle(); }));
    w.notify();
    EXPECT_FALSE(w.idle()) << "handed work, not yet taken";
    EXPECT_TRUE(until([&] { return woken == 1; }));
    EXPECT_FALSE(w.idle()) << "the pass runs";
    release = true;
    EXPECT_TRUE(until([&] { return w.idle(); }));
    w.notify();
    waiter.join();
    EXPECT_FALSE(w.idle());
}

TEST(VirtualTime, AnUnwokenWaitMovesTheClock) {
    pf::clock::setVirtual(true);
    pf::Wakeup w;
    const uint64_t before = pf::clock::nowUs();
    const auto t0 = Clock::now();
    EXPECT_FALSE(w.wait(10000));
    EXPECT_EQ(pf::clock::nowUs() - before, 10000u);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
    // A pending notification returns without moving time.
    w.notify();
    EXPECT_TRUE(w.wait(10000));
    EXPECT_EQ(pf::clock::nowUs() - before, 10000u);
    pf::clock::setVirtual(false);
}
}  // namespace
