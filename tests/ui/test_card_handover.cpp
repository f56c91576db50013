// ctest-labels: threads
// The hand-over of the receiving-card pages as another thread sees it: a
// watcher polls the operation word as the FPGA manager thread does and, the
// moment it sees an operation, copies the request fields. They must already
// hold what the page wrote (the page stores the word last).
#include <atomic>
#include <chrono>
#include <thread>

#include "card_pages_fixture.h"

namespace {

using panel::KEY_BACK;
using panel::KEY_LEFT;
using panel::KEY_OK;
using panel::KEY_RIGHT;

struct Seen {
    uint16_t word = 0;
    LINE_TYPE layout;
    QString file;
    uint32_t mapping = 0;
};

// Polls g_send_para's word until it is non-zero (or a few seconds passed)
// and copies the fields then, as the manager thread reads them.
class Watcher {
public:
    Watcher()
        : thread_([this] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (std::chrono::steady_clock::now() < end) {
                  const uint16_t word = g_send_para.word();
                  if (word & 0xFF) {
                      seen_.word = word;
                      seen_.layout = line_type;
                      seen_.file = jyfile_name();
                      seen_.mapping = g_send_para.u32(SendPara::MAP_VALUE);
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(50));
              }
          }) {}
    Seen result() {
        thread_.join();
        return seen_;
    }

private:
    Seen seen_;
    std::thread thread_;
};

class HandOverTest : public CardPageTest {};

TEST_F(HandOverTest, TheWatcherSeesEveryFieldWithTheOperation) {
    openPanel();
    manager();
    writeFile("/mnt/usb1/hall.jyfile", "x");
    SmartMapping* page = openSmartMapping();
    panel::press({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_OK});

    Watcher send;
    panel::press({KEY_LEFT, KEY_OK});
    Seen s = send.result();
    EXPECT_EQ(s.word, SEND_OP_SMART_MAPPING);
    const uint16_t sizes[4] = {s.layout.width, s.layout.height, s.layout.offset_x, s.layout.offset_y};
    const uint8_t rest[4] = {s.layout.port, s.layout.rows, s.layout.cols, s.layout.route_way};
    EXPECT_EQ(std::vector<uint16_t>(sizes, sizes + 4), (std::vector<uint16_t>{128, 96, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(rest, rest + 4), (std::vector<uint8_t>{0, 1, 1, 1}));
    emit page->sig_qround_bar_update(100);
    g_send_para.setWord(0);

    // Load scan of the stick's file.
    panel::press({KEY_BACK, KEY_BACK, KEY_BACK, KEY_RIGHT, KEY_OK, KEY_LEFT, KEY_OK, KEY_OK});
    Watcher load;
    panel::press(KEY_OK);
    s = load.result();
    EXPECT_EQ(s.word, SEND_OP_LOAD_SCAN);
    EXPECT_EQ(s.file, "/mnt/usb1/hall.jyfile");
    emit page->sig_qround_bar_update(100);
    g_send_para.setWord(0);

    // The mapping switch.
    board().fpga->setReg(0, 0);
    panel::press({KEY_BACK, KEY_BACK, KEY_LEFT, KEY_LEFT, KEY_OK});
    Watcher mapping;
    panel::press(KEY_OK);
    s = mapping.result();
    EXPECT_EQ(s.word, SEND_OP_MAPPING_ENABLE);
    EXPECT_EQ(s.mapping, 9u);
    emit page->sig_qround_bar_update(100);
}

}  // namespace
