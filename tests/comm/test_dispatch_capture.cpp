// Not in the thread-checker run: its threads meet only through Qt's posted-event
// queue, whose lock lives in the uninstrumented Qt library (false reports).
// The screen capture of the RAM commands: reading the capture window makes
// the GUI thread save the panel's screen as "/123.png", the window gives its
// length and the data window its bytes; a file that cannot be read keeps the
// last capture; a capture asked from a transport thread waits for the GUI
// thread without holding the locks the GUI thread takes.
#include <QCoreApplication>
#include <QImage>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "core/utils.h"
#include "ui/panel_fixture.h"

namespace {

constexpr size_t kBuffer = 1 << 18;

// A processor read of n bytes at `address` through a dispatcher of its own.
std::vector<uint8_t> readRam(uint32_t address, unsigned n) {
    message_deal d;
    d.body_capacity = kBuffer;
    std::vector<uint8_t> b(kBuffer, 0xEE);
    const uint8_t req[16] = {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, 0x61, uint8_t(address), uint8_t(address >> 8),
                             uint8_t(address >> 16), uint8_t(address >> 24), uint8_t(n), uint8_t(n >> 8)};
    std::memcpy(b.data(), req, sizeof req);
    const int N = d.message_group_deal(b.data(), sizeof req, 5);
    if (N != int(n) + 1 || b[10] != 0) return {};
    return std::vector<uint8_t>(b.begin() + 11, b.begin() + 11 + n);
}

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

class CaptureTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        len_varko = 0;
        flag_varko = 0;
    }
};

}  // namespace

TEST_F(CaptureTest, ReadingTheWindowCapturesThePanel) {
    openPanel(true);   // the home screen over the main window
    const std::vector<uint8_t> info = readRam(0x800000, 16);
    ASSERT_EQ(info.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(info.begin(), info.begin() + 7),
              (std::vector<uint8_t>{0xAA, 0xAA, 0x40, 0x01, 0xF0, 0x00, 24}));
    const uint32_t len = le32(info, 12);
    const std::string file = readFile("/123.png");
    ASSERT_GT(len, 0u);
    EXPECT_EQ(len, file.size());

    QImage shot;
    ASSERT_TRUE(shot.loadFromData(reinterpret_cast<const uchar*>(file.data()), int(file.size()), "PNG"));
    EXPECT_EQ(shot.size(), QSize(320, 240));
    // What the panel shows: the home screen on top, not the main window below.
    const QImage home = g_lockwindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.convertToFormat(QImage::Format_RGB32).copy(QRect(QPoint(0, 0), home.size())), home);

    // The data window: two markers, then the file's bytes.
    const std::vector<uint8_t> data = readRam(0x800080, len + 2);
    ASSERT_EQ(data.size(), len + 2);
    EXPECT_EQ(data[0], 0xAA);
    EXPECT_EQ(data[1], 0xAA);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), data.begin() + 2, [](char a, uint8_t b) { return uint8_t(a) == b; }));
    // Reading the length alone makes no new capture.
    std::filesystem::remove(host("/123.png"));
    EXPECT_EQ(le32(readRam(0x80000C, 4), 0), len);
    EXPECT_FALSE(exists("/123.png"));
}

TEST_F(CaptureTest, AFileThatCannotBeReadKeepsTheLastCapture) {
    openPanel();
    len_varko = 1234;
    fileBuf_varko[2] = 0x5A;
    std::filesystem::create_directories(host("/123.png"));   // neither saved nor read as a file
    const std::vector<uint8_t> info = readRam(0x800000, 16);
    ASSERT_EQ(info.size(), 16u);
    EXPECT_EQ(le32(info, 12), 1234u);
    EXPECT_EQ(fileBuf_varko[2], 0x5A);
    EXPECT_EQ(flag_varko, 0) << "the next capture is allowed";

    std::filesystem::remove(host("/123.png"));
    const uint32_t len = le32(readRam(0x800000, 16), 12);
    EXPECT_EQ(len, readFile("/123.png").size());
    EXPECT_EQ(fileBuf_varko[2], 0x89) << "a PNG file";
}

TEST_F(CaptureTest, ATransportThreadWaitsForTheGrabWithoutHoldingTheGuisLocks) {
    openPanel();
    std::atomic<bool> done{false};
    std::vector<uint8_t> info;
    std::thread worker([&] {
        info = readRam(0x800000, 16);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (flag_varko == 0 && !done && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // The worker is handing the grab over: the locks the GUI thread takes are free.
    c331_manage* m = c331_manage::p_c331_manage;
    EXPECT_TRUE(Utils::_file_deal_mutex.try_lock());
    EXPECT_TRUE(m->para_mutex.try_lock());
    // The GUI thread runs the grab while holding both, as a page's refresh would.
    while (!exists("/123.png") && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
    m->para_mutex.unlock();
    Utils::_file_deal_mutex.unlock();
    while (!done && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
    worker.join();
    ASSERT_TRUE(done);
    ASSERT_EQ(info.size(), 16u);
    EXPECT_EQ(le32(info, 12), readFile("/123.png").size());
}
