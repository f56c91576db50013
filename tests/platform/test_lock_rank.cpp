// ctest-labels: threads
// The lock order as the program checks it: a lock taken out of rank, a lock
// held where its thread sleeps or waits for slow work, and a wait for a lock
// that is held across slow work end the program with a message that names
// both; what the order allows runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/file_store.h"
#include "core/utils.h"
#include "platform/host.h"
#include "platform/line_wait.h"
#include "platform/lock_rank.h"
#include "platform/pf.h"
#include "platform/wakeup.h"

namespace {

using lock_rank::Across;
using lock_rank::Rank;

class LockRankTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef VP_LOCK_RANKS
        GTEST_SKIP() << "built without the lock checks";
#endif
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        pf::clock::setVirtual(true);
        // A store that a check failed to stop lands here.
        char tmpl[] = "/tmp/vp-lock-rank-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        pf::setRoot(root_);
    }
    void TearDown() override {
        pf::clock::setVirtual(false);
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    std::string root_;
};

// Runs f on a thread of its own, as the program's threads take their locks.
void onThread(const std::function<void()>& f) { std::thread(f).join(); }

TEST_F(LockRankTest, ALockTakenOutOfOrderEndsTheProgramNamingBoth) {
    lock_rank::Mutex irq("irq_mutex", Rank::Irq), image("para_image_mutex", Rank::ParaImage);
    const auto imageThenIrq = [&] {
        std::lock_guard a(image);
        std::lock_guard b(irq);
    };
    EXPECT_DEATH(imageThenIrq(), "lock order: irq_mutex \\(rank 20\\) is taken while para_image_mutex \\(rank 40\\)");
    EXPECT_DEATH(onThread(imageThenIrq), "lock order: irq_mutex .* while para_image_mutex");
    // The program's own locks: the SPI bus is the last of them.
    EXPECT_DEATH(
        {
            std::lock_guard a(Utils::_spi_mutex);
            std::lock_guard b(Utils::_fpga_multicast_mutex);
        },
        "lock order: Utils::_fpga_multicast_mutex \\(rank 52\\) is taken while Utils::_spi_mutex \\(rank 100\\)");
    // Two locks of one rank are never held together either.
    lock_rank::Mutex flashA("flash A", Rank::Flash, Across::SlowWork), flashB("flash B", Rank::Flash, Across::SlowWork);
    EXPECT_DEATH(
        {
            std::lock_guard a(flashA);
            std::lock_guard b(flashB);
        },
        "lock order: flash B .* while flash A");
    // In order, with one let go out of turn; then nothing is held.
    {
        std::unique_lock a(irq);
        std::unique_lock b(image);
        a.unlock();
        std::lock_guard c(Utils::_spi_mutex);
    }
    std::lock_guard again(irq);
}

// The command side's locks in their ranks: one taken out of order, or any
// lock taken under a leaf, ends the program naming both.
TEST_F(LockRankTest, ACommandSideLockTakenOutOfOrderEndsTheProgramNamingBoth) {
    lock_rank::Mutex para("c331_manage::para_mutex", Rank::ScalerPara);
    lock_rank::Mutex bright("fpga_manage::bright_mutex", Rank::Bright);
    lock_rank::Mutex group("the file transfer group", Rank::FileGroup, Across::SlowWork);
    const struct {
        const char* what;
        lock_rank::Mutex& held;
        lock_rank::Mutex& taken;
        const char* message;
    } kCases[] = {
        {"the image's writers under a brightness write", bright, para,
         "lock order: c331_manage::para_mutex \\(rank 7\\) is taken while fpga_manage::bright_mutex \\(rank 30\\)"},
        {"the files under the image's writers", para, Utils::_file_deal_mutex,
         "lock order: Utils::_file_deal_mutex \\(rank 5\\) is taken while c331_manage::para_mutex \\(rank 7\\)"},
        {"a transfer under the files", Utils::_file_deal_mutex, group,
         "lock order: the file transfer group \\(rank 2\\) is taken while Utils::_file_deal_mutex \\(rank 5\\)"},
        {"the scaler's bank under the SPI bus", Utils::_spi_mutex, Utils::_c331_bnk_mutex,
         "lock order: Utils::_c331_bnk_mutex \\(rank 95\\) is taken while Utils::_spi_mutex \\(rank 100\\)"},
        {"the SPI bus under a hand-off", Utils::_bri_set_mutex, Utils::_spi_mutex,
         "lock order: Utils::_spi_mutex is taken while Utils::_bri_set_mutex, a leaf, is held"},
        {"a leaf under a leaf", Utils::_test_signal_mutex, Utils::_source_hdminfo_mutex,
         "lock order: Utils::_source_hdminfo_mutex is taken while Utils::_test_signal_mutex, a leaf, is held"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(onThread([&] {
                         std::lock_guard a(c.held);
                         std::lock_guard b(c.taken);
                     }),
                     c.message);
    }
    // In their order they run on: a transfer, the files, the image's
    // writers, the scaler's bank, the SPI bus, then a leaf.
    onThread([&] {
        std::lock_guard a(group);
        std::lock_guard b(Utils::_file_deal_mutex);
        std::lock_guard c(para);
        std::lock_guard d(Utils::_c331_bnk_mutex);
        std::lock_guard e(Utils::_spi_mutex);
        std::lock_guard f(Utils::_bri_set_mutex);
    });
}

// Every kind of blocking point, with a short lock held.
TEST_F(LockRankTest, AShortLockHeldAcrossABlockingCallEndsTheProgram) {
    pf::LineWait line(0);
    pf::Wakeup wakeup;
    const struct {
        const char* what;
        std::function<void()> block;
    } kPoints[] = {
        {"a sleep", [] { pf::usleep(1); }},
        {"a shell command", [] { pf::system("true"); }},
        {"a shell command", [] { Utils::system_mutex(QStringLiteral("true")); }},
        {"a wait for the cards' answer", [&] { line.wait(true, 1); }},
        {"a sleep until woken", [&] { wakeup.wait(1); }},
        {"slow work", [] { std::lock_guard shell(Utils::_system_mutex); }},
        {"a file's store", [] { file_store::replace("/data/lock_rank_test", "x"); }},
        {"a file's sync", [] { pf::fsync(-1); }},
        {"an MTD erase", [] { Utils::non_region_erase(-1, 0, 1, 0); }},
        {"an MTD write", [] { Utils::non_region_write(-1, nullptr, 0, 0); }},
    };
    lock_rank::Mutex image("para_image_mutex", Rank::ParaImage);
    for (const auto& p : kPoints) {
        SCOPED_TRACE(p.what);
        EXPECT_DEATH(
            onThread([&] {
                std::lock_guard held(image);
                p.block();
            }),
            std::string("lock held across slow work: para_image_mutex is held .*") + p.what);
    }
}

TEST_F(LockRankTest, LocksForSlowWorkAndAllowedPlacesRunOn) {
    lock_rank::Mutex record("para_record_mutex", Rank::ParaRecord, Across::SlowWork);
    lock_rank::Mutex image("para_image_mutex", Rank::ParaImage);
    lock_rank::Mutex flash("flash", Rank::Flash, Across::SlowWork);
    onThread([&] {
        // A save: its record lock across the flash's work, the image lock
        // for short steps in between.
        std::lock_guard r(record);
        { std::lock_guard i(image); }
        std::lock_guard f(flash);
        pf::usleep(1);
    });
    onThread([&] {
        std::lock_guard i(image);
        lock_rank::AllowBlocking allow("a place mended elsewhere");
        pf::usleep(1);
        std::lock_guard f(flash);
    });
    // An allowed place still keeps the order.
    EXPECT_DEATH(onThread([&] {
                     std::lock_guard i(image);
                     lock_rank::AllowBlocking allow("a place mended elsewhere");
                     std::lock_guard r(record);
                 }),
                 "lock order: para_record_mutex .* while para_image_mutex");
    // Once the allowance has gone, the check is back.
    EXPECT_DEATH(onThread([&] {
                     std::lock_guard i(image);
                     { lock_rank::AllowBlocking allow("a place mended elsewhere"); }
                     pf::usleep(1);
                 }),
                 "para_image_mutex is held across a sleep");
}

}  // namespace
