// ctest-labels: threads
// A stick plugged while the settings menu is on screen: the watcher's own
// thread sees the kernel's messages and, about 3 s later, the menu closes
// onto the main menu.
#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "comm/usbserver.h"
#include "panel_fixture.h"
#include "sim/usb_stick.h"
#include "ui/frame/option.h"

namespace {

class UsbMenuTest : public PanelTest {
protected:
    void TearDown() override {
        g_option = nullptr;
        PanelTest::TearDown();
    }
};

}  // namespace

TEST_F(UsbMenuTest, PluggingAStickClosesTheSettingsMenu) {
    UsbServer watcher;
    std::mutex m;
    std::vector<std::pair<int, unsigned>> codes;
    QObject::connect(&watcher, &UsbServer::sig_usb_update, &watcher, [&](int code) {
        std::lock_guard<std::mutex> lock(m);
        codes.push_back({code, G_timeTicks.load()});
    }, Qt::DirectConnection);
    ASSERT_EQ(watcher.initialize(), 0);
    const std::string folder = root_ + "/stick";
    std::filesystem::create_directories(folder);
    unsigned plugged = 0;

    openPanel();
    panel::run({panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_RIGHT}), panel::key(panel::KEY_OK),
                panel::check([&] {
                    ASSERT_NE(g_option, nullptr);
                    ASSERT_EQ(g_page_focus, PAGE_OPTION);
                    plugged = G_timeTicks;
                    sim::plugUsbStick(folder);
                    // The watcher's thread handles both messages on its own.
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    for (;;) {
                        {
                            std::lock_guard<std::mutex> lock(m);
                            if (!codes.empty() && codes.back().first == SYNC_USB_MOUNTED) break;
                        }
                        ASSERT_LT(std::chrono::steady_clock::now(), end) << "no 102 from the watcher";
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    EXPECT_NE(g_option, nullptr) << "the menu closes in the GUI thread only";
                    // The watcher hands the close over right after 102; once
                    // its thread has ended, the request is surely queued.
                    watcher.stop();
                    // Run the queued close.
                    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
                })});
    watcher.stop();
    EXPECT_EQ(g_option, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_EQ(panel::activePage(), g_mainwindow);
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0].first, SYNC_USB_ADDED);
    EXPECT_EQ(codes[1].first, SYNC_USB_ADDED);
    EXPECT_GT(codes[2].second - plugged, UsbServer::MOUNT_SETTLE_TICKS) << "about 3 s after the plug";
}
