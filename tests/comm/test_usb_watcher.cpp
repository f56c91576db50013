// The USB stick watcher on virtual time: which kernel messages give which
// codes, the waits before 102, and a message handled after the stick's
// storage host went.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comm/usbserver.h"
#include "core/global.h"
#include "core/utils.h"
#include "sim/usb_stick.h"
#include "support/sim_fixture.h"

namespace {

struct Emitted {
    int code;
    unsigned tick;
};

class UsbWatcherTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        g_debugSwitch = 0;
        ASSERT_EQ(watcher.open(), 0);
        QObject::connect(&watcher, &UsbServer::sig_usb_update, [this](int code) {
            emitted.push_back({code, G_timeTicks.load()});
        });
    }
    // Sends one uevent and runs one poll of the watcher; the codes it gave.
    std::vector<int> handle(const std::string& firstLine) {
        emitted.clear();
        std::string msg = firstLine;
        msg.push_back('\0');
        msg += std::string("SUBSYSTEM=block") + '\0';
        start = G_timeTicks;
        pf::uevent::inject(msg);
        EXPECT_EQ(watcher.recvData(UsbServer::POLL_WAIT_US), 0);
        std::vector<int> codes;
        for (const Emitted& e : emitted) codes.push_back(e.code);
        return codes;
    }
    void TearDown() override {
        pf::clock::setTickListener([](unsigned n) { G_timeTicks += n; });
        SimTest::TearDown();
    }
    void storage(bool there) {
        if (there) std::filesystem::create_directories(host(UsbServer::USB_STORAGE));
        else std::filesystem::remove_all(host(UsbServer::USB_STORAGE));
    }
    // The storage host comes or goes while the watcher waits, once `after`
    // ticks have passed since `start`; changedAt is then its tick.
    void storageAt(unsigned after, bool there) {
        changedAt = 0;
        pf::clock::setTickListener([this, after, there](unsigned n) {
            G_timeTicks += n;
            if (!changedAt && Utils::getTimeSpace(start) >= after) {
                changedAt = G_timeTicks;
                storage(there);
            }
        });
    }

    UsbServer watcher;
    std::vector<Emitted> emitted;
    unsigned start = 0;
    unsigned changedAt = 0;
};

const std::string kPart = sim::USB_PARTITION_PATH;
const std::string kDisk = sim::USB_DISK_PATH;

struct MessageCase {
    const char* what;
    std::string line;
    bool storageThere;
    std::vector<int> codes;
};

}  // namespace

TEST_F(UsbWatcherTest, MessagesAndTheirCodes) {
    const std::string sdb = kDisk.substr(0, kDisk.rfind('/')) + "/sdb/sdb1";
    const MessageCase cases[] = {
        {"partition added", "add@" + kPart, true, {100, 102}},
        {"whole disk added", "add@" + kDisk, true, {100}},
        {"second disk's partition", "add@" + sdb, true, {100}},
        {"partition removed", "remove@" + kPart, true, {101, 102}},
        {"not a block device", "add@/devices/virtual/input/input3/event3", true, {100}},
        {"partition 10", "add@" + kDisk + "/sda10", true, {100}},
        {"upper-case action", "ADD@" + kPart, true, {102}},
        {"other action", "change@/devices/platform/soc/rtc", true, {}},
        {"removal: usb-storage gone with the stick", "remove@" + kPart, false, {101, 102}},
        {"and the next stick is served", "add@" + kPart, true, {100, 102}},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.what);
        storage(c.storageThere);
        EXPECT_EQ(handle(c.line), c.codes);
        for (const Emitted& e : emitted)
            if (e.code == SYNC_USB_MOUNTED) {
                EXPECT_GT(e.tick - start, UsbServer::MOUNT_SETTLE_TICKS);
                EXPECT_LE(e.tick - start, UsbServer::MOUNT_SETTLE_TICKS + 2) << "held no longer than the settle";
            } else {
                EXPECT_EQ(e.tick, start) << "100 and 101 come at once";
            }
    }
}

TEST_F(UsbWatcherTest, WaitsForTheStorageHostBeforeTheSettleTime) {
    storage(false);
    storageAt(200, true);
    EXPECT_EQ(handle("add@" + kPart), (std::vector<int>{100, 102}));
    ASSERT_NE(changedAt, 0u);
    EXPECT_GT(emitted.back().tick - changedAt, UsbServer::MOUNT_SETTLE_TICKS);
    EXPECT_LE(emitted.back().tick - changedAt, UsbServer::MOUNT_SETTLE_TICKS + 12) << "polled with a short pause";
}

// A pull holds the watcher for the settle only: 101 at once, 102 once the
// unmount settled (the storage host went with the stick and the wait for it
// is part of the settle), and a stick plugged again right after it is served
// then; a pull while a plug settles ends that wait without a 102.
TEST_F(UsbWatcherTest, APullHoldsTheWatcherForTheSettleOnly) {
    // Pulled and plugged again at once: both messages wait in the socket;
    // the storage host went with the stick and comes back 50 ticks later.
    storage(false);
    start = G_timeTicks;
    storageAt(50, true);
    for (const std::string& m : {"remove@" + kPart, "add@" + kPart})
        pf::uevent::inject(m + '\0' + "SUBSYSTEM=block" + '\0');
    emitted.clear();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(watcher.recvData(UsbServer::POLL_WAIT_US), 0);
    std::vector<int> codes;
    for (const Emitted& e : emitted) codes.push_back(e.code);
    ASSERT_EQ(codes, (std::vector<int>{101, 102, 100, 102}));
    EXPECT_EQ(emitted[0].tick, start);
    EXPECT_GT(emitted[1].tick - start, UsbServer::MOUNT_SETTLE_TICKS);
    EXPECT_LE(emitted[1].tick - start, UsbServer::MOUNT_SETTLE_TICKS + 2) << "the removal settled in time";
    EXPECT_EQ(emitted[2].tick, emitted[1].tick) << "the next plug is served right after";
    EXPECT_GT(emitted[3].tick - emitted[2].tick, UsbServer::MOUNT_SETTLE_TICKS);

    storageAt(100, false);
    EXPECT_EQ(handle("add@" + kPart), (std::vector<int>{100})) << "no 102 for a stick that went";
    ASSERT_NE(changedAt, 0u);
    EXPECT_LE(G_timeTicks - changedAt, 11u) << "the wait ended with the pull";
}

TEST_F(UsbWatcherTest, TheBoardPlugsAndPullsAStick) {
    const std::string folder = root_ + "/stick";
    std::filesystem::create_directories(folder + "/maps");
    std::ofstream(folder + "/a.jyfile") << "scan";
    sim::plugUsbStick(folder);
    EXPECT_EQ(readFile("/mnt/usb1/a.jyfile"), "scan");
    EXPECT_TRUE(std::filesystem::is_directory(host("/mnt/usb1/maps")));
    EXPECT_TRUE(exists(UsbServer::USB_STORAGE));
    std::vector<int> codes;
    for (int i = 0; i < 2; ++i) {
        emitted.clear();
        EXPECT_EQ(watcher.recvData(UsbServer::POLL_WAIT_US), 0);
        for (const Emitted& e : emitted) codes.push_back(e.code);
    }
    EXPECT_EQ(codes, (std::vector<int>{100, 100, 102}));

    sim::pullUsbStick();
    EXPECT_FALSE(exists("/mnt/usb1/a.jyfile"));
    EXPECT_FALSE(exists(UsbServer::USB_STORAGE));
    codes.clear();
    for (int i = 0; i < 2; ++i) {
        emitted.clear();
        EXPECT_EQ(watcher.recvData(UsbServer::POLL_WAIT_US), 0);
        for (const Emitted& e : emitted) codes.push_back(e.code);
    }
    EXPECT_EQ(codes, (std::vector<int>{101, 102, 101})) << "the partition's removal settles, the disk's gives 101 only";
}
