// ctest-labels: threads
// The simulated board's USB stick follows the folder <root>/sim/usb_stick:
// plugged once the folder has settled (with what was copied into it just
// after it was made), pulled when it goes; the watcher sleeps in between and
// ends at once with its object.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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
