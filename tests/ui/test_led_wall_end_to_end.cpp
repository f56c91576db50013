// Not in the thread-checker run: its threads meet only through Qt's posted-event
// queue, whose lock lives in the uninstrumented Qt library (false reports).
// The LED wall from the main window, with the scaler's and the FPGA manager's
// threads running on the simulated board: a new LED size applied on the LED
// size page blanks the output, sets the panel up anew, restarts FPGA 0 and is
// saved; the port view shows the simulated wall's links; an EDID saved on the
// EDID page reaches the input's EEPROM through the source manager.
#include <QChildEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "ledout/rcv_operations.h"
#include "ledout/rcv_package.h"
#include "panel_fixture.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/ledwall/led_wall.h"
#include "sim/video/video_bus.h"
#include "sources/varkosource.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/frame/QRoundProgressBar.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/option.h"
#include "ui/pages/edidset.h"
#include "ui/settings/ledset.h"
#include "ui/settings/netset.h"
#include "ui/settings/outputset.h"

namespace {

// Whether a progress ring was shown on the page it watches.
class RingShown : public QObject {
public:
    bool shown = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildPolished &&
            qobject_cast<QRoundProgressBar*>(static_cast<QChildEvent*>(event)->child()))
            shown = true;
        return QObject::eventFilter(watched, event);
    }
};

class LedWallEndToEnd : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        g_force_bkcolor = 1;
        g_set_led_para = g_set_led_setup = 0;
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        src = varkosource::pInstance();
        fpga = fpga_manage::pInstance();
        QObject::connect(ram, &QevRamPara::sig_update_para, SyncUpdate::pInstance(), &SyncUpdate::para_sync);
    }
    void TearDown() override {
        if (src) src->stop();
        if (c331_manage::p_c331_manage) c331_manage::p_c331_manage->stop();
        if (fpga) fpga->stop_manager_thread();
        fpga_manage::thread_autostart = false;
        g_set_led_para = g_set_led_setup = 0;
        g_option = nullptr;
        PanelTest::TearDown();
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = nullptr;
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
    }
    // Both managers' threads, the FPGA up and the scaler started.
    void startThreads() {
        fpga_manage::thread_autostart = true;
        ASSERT_EQ(fpga->start_manager_thread(), 0);
        fpga->pad_s5p210_a = fpga_pad::HIGH;
        src->s5p210_state[0] = 2;
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = nullptr;
        c331_manage::pInstance();
        ASSERT_TRUE(waitFor([&] { return fpga->get_fpga_status() == 1 && g_force_bkcolor != 1; }));
    }
    // Runs the GUI's events until `pred` holds (60 s at most).
    static bool waitFor(const std::function<bool()>& pred) { return waitUntil(pred); }
    static uint8_t ledPara() {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        return g_set_led_para;
    }
    std::string file(const std::string& path) const {
        std::ifstream in(host(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static size_t linesFrom(const std::vector<std::string>& lines, size_t from, const std::string& prefix) {
        size_t n = 0;
        for (size_t i = from; i < lines.size(); ++i) n += lines[i].rfind(prefix, 0) == 0;
        return n;
    }

    varkosource* src = nullptr;
    fpga_manage* fpga = nullptr;
};

TEST_F(LedWallEndToEnd, NewWidthFromTheMainWindowReachesTheWallAndThePortViewShowsItsLinks) {
    startThreads();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(ram->word(RAM_LED_WIDTH), 1280);
    const uint16_t height = ram->word(RAM_LED_HEIGHT);
    openPanel();
    const unsigned powerOns = board().fpga->powerOns();
    size_t mark = 0;
    std::vector<panel::Step> steps = {
        panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_RIGHT}), panel::key(panel::KEY_OK),   // settings
        panel::key(panel::KEY_OK),                                                                        // output
        panel::key(panel::KEY_OK),                                                                        // LED size
        panel::key(panel::KEY_OK), panel::typeOnKeypad(QStringLiteral("1280")),
        panel::check([&] {
            ASSERT_NE(g_ledset, nullptr);
            EXPECT_EQ(g_ledset->findChild<QLineEdit*>(QStringLiteral("lineEdit_ledw"))->text(), QStringLiteral("1280"));
            mark = trace().size();
            board().fpga->takeBitsSet(0);
        }),
        panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT}), panel::key(panel::KEY_OK),   // Apply: the tip's loop runs
        panel::check([&] {
            // The hand-off runs on the managers' threads: the FPGA goes black,
            // the scaler sets its panel up, FPGA 0 is reset and comes up again.
            EXPECT_TRUE(waitFor([&] {
                return ledPara() == 0 && board().fpga->powerOns() > powerOns && fpga->get_fpga_status() == 1;
            }));
            ticks(TIP::kShowTicks);
        }),
        panel::key(panel::KEY_BACK),   // to the output menu
        panel::check([&] {
            EXPECT_EQ(g_outputset->findChild<QLabel*>(QStringLiteral("label_info"))->text(),
                      QString::fromUtf8("当前设置LED屏宽高为: 1280x%1").arg(height));
        }),
        panel::key(panel::KEY_RIGHT), panel::key(panel::KEY_OK),   // the port view
        panel::check([] {
            ASSERT_NE(g_netset, nullptr);
            QStringList icons;
            for (int k = 1; k <= 4; ++k)
                icons << panel::imageOf(g_netset->findChild<QLabel*>(QStringLiteral("L%1label").arg(k)));
            const QString on = QStringLiteral(":/png/online_up.png"), off = QStringLiteral(":/png/offline_up.png");
            EXPECT_EQ(icons, (QStringList{on, on, off, off}));
        }),
        panel::key(panel::KEY_BACK), panel::key(panel::KEY_BACK), panel::key(panel::KEY_BACK)};
    panel::run(steps);

    // The black screen may last less than one look of the loop above: the
    // model keeps every bit written.
    EXPECT_TRUE(board().fpga->takeBitsSet(0) & fpga_reg::SCREEN_BLACK);
    const std::vector<std::string> lines = trace();
    EXPECT_GT(linesFrom(lines, mark, "/dev/spidev32766.1 "), 0u) << "FPGA traffic after Apply";
    EXPECT_GT(linesFrom(lines, mark, "/dev/spidev32766.0 "), 0u) << "scaler traffic after Apply";
    EXPECT_EQ(c331_manage::p_c331_manage->pnl.width, 1280);
    EXPECT_EQ(c331_manage::p_c331_manage->pnl.height, height);
    // Saved: the parameter file holds the new canvas (two marker bytes, then
    // the image from 0x300).
    EXPECT_TRUE(waitFor([&] {
        const std::string saved = file("/data/ram_device_info");
        const size_t at = 2 + RAM_LED_WIDTH - 0x300;
        return saved.size() > at + 1 && le16(saved, at) == 1280;
    }));
}

// The largest sizes the LED size page states, typed on its keypad and
// applied: the widest (with the most lines the pixel count leaves it), the
// tallest, and the widest at a common height. For each the scaler sets its
// panel up, FPGA 0 restarts and takes the picture the scaler now sends (its
// check of that picture passes), and the receiving cards work again: the
// card search finds the wall's cards, and a Query on the recovery page finds
// every card as its package describes it.
struct Largest {
    const char* width;
    const char* height;
};
const Largest kLargest[] = {{"8188", "1080"}, {"8188", "1280"}, {"1280", "8188"}};

TEST_F(LedWallEndToEnd, TheLargestSizesThePageStatesLeaveTheCardsWorking) {
    // Four cards on port 1 and the recovery package that describes them,
    // so that a Query finds every card as it should be.
    sim::LedWall& wall = *board().wall;
    wall.parseDescription("PORT1 = 4 config=1a2b\n");
    rcvpkg::Package pkg;
    rcvpkg::Screen screen;
    screen.configId = 0x1A2B;
    rcvpkg::Net net;
    net.cards.resize(4);
    screen.nets = {net};
    pkg.screens = {screen};
    writeFile("/data/rcvrecovery/JYFX", pkg.build());
    startThreads();
    ASSERT_FALSE(HasFatalFailure());
    openPanel();
    g_language = LANG_ENGLISH;
    auto cardsFound = [&] {
        for (int p = 0; p < sim::LedWall::kPorts; ++p)
            if (fpga->get_port_card_num(unsigned(p)) != (wall.hasLink(p) ? wall.port(p).cards : 0)) return false;
        return true;
    };
    ASSERT_TRUE(waitFor(cardsFound));
    for (const Largest& size : kLargest) {
        SCOPED_TRACE(std::string(size.width) + "x" + size.height);
        g_ledset = new ledset();
        g_page_focus = PAGE_LED_SET;
        g_ledset->show();
        panel::settle();
        unsigned powerOns = 0;
        panel::run({panel::key(panel::KEY_OK), panel::typeOnKeypad(QString::fromLatin1(size.width)),
                    panel::key(panel::KEY_RIGHT), panel::key(panel::KEY_OK),
                    panel::typeOnKeypad(QString::fromLatin1(size.height)),
                    panel::check([&] {
                        // The page keeps both as typed: sizes it states.
                        EXPECT_EQ(g_ledset->findChild<QLineEdit*>(QStringLiteral("lineEdit_ledw"))->text(),
                                  QString::fromLatin1(size.width));
                        EXPECT_EQ(g_ledset->findChild<QLineEdit*>(QStringLiteral("lineEdit_ledh"))->text(),
                                  QString::fromLatin1(size.height));
                        powerOns = board().fpga->powerOns();
                    }),
                    panel::key(panel::KEY_RIGHT), panel::key(panel::KEY_OK),   // Apply: the tip's loop runs
                    panel::check([&] {
                        EXPECT_TRUE(waitFor([&] {
                            return ledPara() == 0 && board().fpga->powerOns() > powerOns && fpga->get_fpga_status() == 1;
                        })) << "the output did not become ready";
                        ticks(TIP::kShowTicks);
                    }),
                    panel::check([] { EXPECT_FALSE(g_tip->isVisible()); })});
        EXPECT_EQ(ram->word(RAM_LED_WIDTH), QString::fromLatin1(size.width).toUInt());
        EXPECT_EQ(ram->word(RAM_LED_HEIGHT), QString::fromLatin1(size.height).toUInt());
        delete g_ledset;
        g_ledset = nullptr;
        EXPECT_TRUE(waitFor(cardsFound)) << "the card search finds the wall's cards";

        // A Query from the recovery page, run by the FPGA manager's thread.
        // (the ring may have come and gone by the time the key is handled:
        // the page is told when it is shown)
        g_rcv_recovery = new rcv_recovery();
        g_page_focus = PAGE_RCV_RECOVERY;
        RingShown ring;
        g_rcv_recovery->installEventFilter(&ring);
        g_rcv_recovery->show();
        panel::settle();
        panel::press(panel::KEY_OK);
        EXPECT_TRUE(ring.shown || g_qround_bar != nullptr) << "Query posted";
        g_rcv_recovery->removeEventFilter(&ring);
        EXPECT_TRUE(waitFor([] { return g_qround_bar == nullptr && g_send_para.operation() == SEND_OP_IDLE; }));
        panel::settle();
        QLabel* failure = g_rcv_recovery->failureLabel();
        EXPECT_EQ(failure, nullptr) << failure->text().toStdString();
        EXPECT_EQ(g_send_para.checkResult(), rcv_op::CHECK_ALL_GOOD);
        delete g_rcv_recovery;
        g_rcv_recovery = nullptr;
    }
}

TEST_F(LedWallEndToEnd, SavedEdidReachesTheInputsEeprom) {
    startThreads();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(src->initialize(), 0);   // the source manager's thread
    openPanel();
    g_edidset = new EDIDset();
    panel::chainPage(g_edidset);
    g_page_focus = PAGE_EDID_SET;
    g_edidset->show();
    panel::run({panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT}), panel::key(panel::KEY_OK),   // HDMI3, the form
                panel::check([] {
                    g_edidset->findChild<QLineEdit*>(QStringLiteral("lineEdit_W"))->setText(QStringLiteral("3840"));
                    g_edidset->findChild<QLineEdit*>(QStringLiteral("lineEdit_H"))->setText(QStringLiteral("2160"));
                }),
                panel::key(panel::KEY_LEFT), panel::key(panel::KEY_OK)});   // SAVE
    EXPECT_EQ(ram->word(ramEdid(SRC_HDMI3) + RAM_TIMING_WIDTH), 3840);
    // The page of the EEPROM's first detailed timing (bytes 56..63) is
    // written with 3840 x 2160 while the write protection is off.
    const auto& eeprom = board().video->eeprom[SRC_HDMI3];
    EXPECT_TRUE(waitFor([&] {
        for (const auto& w : eeprom->pageWrites()) {
            const std::vector<uint8_t>& b = w.bytes;
            if (w.addr == 56 && !w.protectedWrite && b.size() == 8 && b[0] == (3840 & 0xFF) && (b[2] >> 4) == (3840 >> 8) &&
                b[3] == (2160 & 0xFF) && (b[5] >> 4) == (2160 >> 8))
                return true;
        }
        return false;
    }));
    delete g_edidset;
}

}  // namespace
