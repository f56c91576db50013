// ctest-labels: threads
// The simulated board's USB stick follows the folder <root>/sim/usb_stick:
// plugged once the folder has settled (with what was copied into it just
// after it was made), pulled when it goes; the watcher sleeps in between and
// ends at once with its object.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/usb_stick.h"
#include "support/sim_fixture.h"

namespace fs = std::filesystem;

class UsbStickFolderTest : public SimTest {
protected:
    void TearDown() override {
        if (sim::usbStickPlugged()) sim::pullUsbStick();
        SimTest::TearDown();
    }
};

TEST_F(UsbStickFolderTest, StickFollowsTheFolder) {
    using Clock = std::chrono::steady_clock;
    auto watcher = std::make_unique<sim::UsbStickWatcher>();
    const fs::path folder = host("/sim/usb_stick");
    fs::create_directories(folder);
    // Filled a moment after it was made, as a copy into a new folder is.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ofstream(folder / "a.jyfile") << "scan";
    ASSERT_TRUE(waitUntil([] { return sim::usbStickPlugged(); }, std::chrono::seconds(10), WaitEvents::Skip));
    EXPECT_EQ(readFile("/mnt/usb1/a.jyfile"), "scan");
    EXPECT_TRUE(exists("/proc/scsi/usb-storage"));

    fs::remove_all(folder);
    ASSERT_TRUE(waitUntil([] { return !sim::usbStickPlugged(); }, std::chrono::seconds(10), WaitEvents::Skip));
    EXPECT_FALSE(exists("/mnt/usb1/a.jyfile"));
    EXPECT_FALSE(exists("/proc/scsi/usb-storage"));

    const auto t0 = Clock::now();
    watcher.reset();
    const std::chrono::duration<double, std::milli> took = Clock::now() - t0;
    EXPECT_LT(took.count(), 100.0) << "milliseconds to stop the watcher";
}

// A FAT stick holds folders and regular files only: links (to a host file or
// folder outside) and a FIFO are left out and named, and every file around
// them still arrives.
TEST_F(UsbStickFolderTest, OnlyFoldersAndRegularFilesReachTheStick) {
    const fs::path folder = host("/sim/stick_source");
    const fs::path outside = host("/sim/outside");
    fs::create_directories(folder / "maps");
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "host file";
    constexpr int kFiles = 20;
    for (int i = 0; i < kFiles; ++i) std::ofstream(folder / ("f" + std::to_string(i) + ".jyfile")) << i;
    std::ofstream(folder / "maps" / "hall.jyfile") << "hall";
    fs::create_symlink(outside / "secret.txt", folder / "link.jyfile");
    fs::create_directory_symlink(outside, folder / "maps" / "linked_dir");
    ASSERT_EQ(::mkfifo((folder / "pipe.jyfile").c_str(), 0644), 0);

    std::vector<std::string> skipped = sim::plugUsbStick(folder.string());
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{"link.jyfile", "maps/linked_dir", "pipe.jyfile"}));
    EXPECT_TRUE(sim::usbStickPlugged());
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(readFile("/mnt/usb1/f" + std::to_string(i) + ".jyfile"), std::to_string(i)) << i;
    EXPECT_EQ(readFile("/mnt/usb1/maps/hall.jyfile"), "hall");
    for (const char* gone : {"/mnt/usb1/link.jyfile", "/mnt/usb1/maps/linked_dir", "/mnt/usb1/pipe.jyfile"}) {
        std::error_code ec;
        EXPECT_FALSE(fs::exists(fs::symlink_status(host(gone), ec))) << gone;
    }
}
