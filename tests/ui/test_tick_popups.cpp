// ctest-labels: threads
// The 10 ms tick (the clock, the reboot request, the aging step and its
// records), the tip, the firmware-update dialog requested from a worker
// thread, and the progress ring.
#include <QDateTime>
#include <QFontInfo>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "ledout/fpga_manage.h"
#include "panel_fixture.h"
#include "sim/fpga/fpga_chip.h"
#include "ui/frame/QRoundProgressBar.h"
#include "ui/settings/factoryage.h"

namespace {

using namespace panel;

class TickTest : public PanelTest {};

TEST_F(TickTest, ClockAndReboot) {
    openPanel();
    G_timeTicks = 1000;
    ticks(1);
    EXPECT_EQ(G_timeTicks, 1001u);
    ticks(9);
    EXPECT_EQ(G_timeTicks, 1010u);

    G_reboot_tickTicks = G_timeTicks;
    g_app_reset_flag = 1;
    pf::shell::clearHistory();
    ticks(299);
    EXPECT_EQ(count(pf::shell::history(), "reboot"), 0u);
    ticks(1);   // the 300th tick after the request
    EXPECT_EQ(count(pf::shell::history(), "reboot"), 1u);
    ticks(2);   // and again on every tick until the device restarts
    EXPECT_EQ(count(pf::shell::history(), "reboot"), 3u);
}

// The step restarts its wait every 18000 ticks and redraws the open aging
// page; it takes no record while nothing reports FPGA 0 up.
TEST_F(TickTest, AgingStepEvery18000Ticks) {
    openPanel();
    factoryage_log = QStringList{QStringLiteral("12-01 10:00 5 1 2")};
    g_factoryage = new factoryage();
    ticks(17999);
    EXPECT_EQ(G_factoryage_ticks, 0u);
    EXPECT_EQ(g_factoryage->findChild<QLabel*>("page_info")->text(), QStringLiteral("1"));
    factoryage_log.append(QStringLiteral("12-01 10:03 6 1 2"));
    ticks(1);
    EXPECT_EQ(G_factoryage_ticks, 18000u);
    // The open aging page is redrawn by the step.
    EXPECT_EQ(g_factoryage->findChild<QLabel*>("page_info")->text(), QStringLiteral("2"));
    EXPECT_TRUE(g_factoryage->logLabel()->text().contains(QLatin1String("12-01 10:03 006 ")));
    ticks(17999);
    EXPECT_EQ(G_factoryage_ticks, 18000u);
    ticks(1);
    EXPECT_EQ(G_factoryage_ticks, 36000u);
    delete g_factoryage;
    EXPECT_EQ(g_factoryage, nullptr);
}

TEST_F(TickTest, AgingRecordFromTheFpgaRegisters) {
    openPanel();
    delete fpga_manage::p_fpga_manage;
    fpga_manage::p_fpga_manage = nullptr;
    fpga_manage* f = fpga_manage::pInstance();
    f->pad_s5p210_a = fpga_pad::HIGH;   // FPGA 0 out of reset
    board().fpga->setReg(42, 250);
    board().fpga->setReg(43, 9);
    g_mainwindow->getagelog();
    ASSERT_EQ(factoryage_log.size(), 1);
    const QStringList fields = factoryage_log[0].split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 5);
    EXPECT_TRUE(QDateTime::fromString(fields[0] + ' ' + fields[1], QStringLiteral("MM-dd hh:mm")).isValid());
    // Register 42, register 40 (the FPGA's status), register 43.
    uint8_t status = 0;
    ASSERT_EQ(f->read_fpga_register(40, &status, 0), 0);
    EXPECT_NE(status, 0);
    EXPECT_EQ(fields.mid(2), (QStringList{"250", QString::number(status), "9"}));
    board().fpga->setReg(42, 3);   // one byte: 250 -> 3 is 9 steps
    g_mainwindow->getagelog();
    EXPECT_EQ(factoryage_log_diff10, 1u);
    EXPECT_EQ(f->reg(42, 0), 3);
    delete fpga_manage::p_fpga_manage;
    fpga_manage::p_fpga_manage = nullptr;
}

// The aging step takes a record only while FPGA 0 is up and no PC command
// runs; a skipped record still restarts the wait.
TEST_F(TickTest, AgingStepRecordsOnlyWhileFpgaUpAndNoPcCommand) {
    openPanel();
    delete fpga_manage::p_fpga_manage;
    fpga_manage::p_fpga_manage = nullptr;
    factoryage_log.clear();
    ticks(18000);   // no FPGA manager
    EXPECT_TRUE(factoryage_log.isEmpty());
    fpga_manage* f = fpga_manage::pInstance();
    f->pad_s5p210_a = fpga_pad::HIGH;
    ticks(18000);   // manager there, FPGA 0 not reported up
    EXPECT_TRUE(factoryage_log.isEmpty());
    f->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP, 0);
    f->vbo_init_step[0] = fpga_manage::VBO_DONE;
    f->power_check_step[0] = fpga_manage::POWER_CHECK_DONE;
    f->set_reg(fpga_reg::SCREEN_CTRL, 0, 0);
    ASSERT_EQ(f->get_fpga_status(), 1u);
    pc_cmd.set(G_timeTicks.load());
    const unsigned before = G_factoryage_ticks;
    ticks(18000);   // a PC command runs: no record, the wait restarts
    EXPECT_TRUE(factoryage_log.isEmpty());
    EXPECT_GE(G_factoryage_ticks, before + 18000);
    pc_cmd.clear();
    ticks(18000);
    EXPECT_EQ(factoryage_log.size(), 1);
    delete fpga_manage::p_fpga_manage;
    fpga_manage::p_fpga_manage = nullptr;
}

TEST_F(TickTest, AgingBucketsAndTrim) {
    struct Case {
        int previous, current;
        unsigned* counter;   // nullptr: none counts
    };
    const Case cases[] = {
        {5, 5, nullptr},
        {5, 6, &factoryage_log_diff3},    {5, 7, &factoryage_log_diff3},
        {5, 8, &factoryage_log_diff5},    {5, 9, &factoryage_log_diff5},
        {5, 10, &factoryage_log_diff10},  {5, 14, &factoryage_log_diff10},
        {250, 3, &factoryage_log_diff10}, {5, 15, &factoryage_log_diff20},
        {5, 24, &factoryage_log_diff20},  {5, 25, &factoryage_log_diffmore},
        {6, 5, &factoryage_log_diffmore},   // a decrease by one wraps to 255 steps
    };
    unsigned* const all[] = {&factoryage_log_diff3, &factoryage_log_diff5, &factoryage_log_diff10,
                             &factoryage_log_diff20, &factoryage_log_diffmore};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.previous) + " -> " + std::to_string(c.current));
        resetFrameGlobals();
        MainWindow::agelog_append(QStringLiteral("12-01 10:00 %1 0 0").arg(c.previous));
        MainWindow::agelog_append(QStringLiteral("12-01 10:03 %1 0 0").arg(c.current));
        for (unsigned* counter : all) EXPECT_EQ(*counter, counter == c.counter ? 1u : 0u);
    }

    resetFrameGlobals();
    for (int i = 1; i <= 3360; ++i) MainWindow::agelog_append(QStringLiteral("12-01 10:00 0 %1 0").arg(i));
    ASSERT_EQ(factoryage_log.size(), 3360);
    MainWindow::agelog_append(QStringLiteral("12-01 10:00 0 3361 0"));   // the 3361st drops the first
    ASSERT_EQ(factoryage_log.size(), 3360);
    EXPECT_EQ(factoryage_log.first(), QStringLiteral("12-01 10:00 0 2 0"));
    EXPECT_EQ(factoryage_log.last(), QStringLiteral("12-01 10:00 0 3361 0"));
}

class PopupTest : public PanelTest {};

TEST_F(PopupTest, TipKindsAndLanguages) {
    openPanel();
    struct Case {
        int kind;
        uint8_t language;
        QRect geometry;
        const char* text;   // nullptr: the check mark
    };
    const Case cases[] = {
        {1, 1, {100, 60, 120, 120}, nullptr},
        {3, 0, {50, 60, 220, 120}, "U盘已接入\n请稍候…"},
        {3, 1, {50, 60, 220, 120}, "USB driver is connected,please wait..."},
        {3, 2, {50, 60, 220, 120}, "Драйвер USB подключен,\nпожалуйста,подождите..."},
        // The blank before a lone "…" does not break: it never stands alone on a line.
        {3, 3, {50, 60, 220, 120}, "Usb đã truy cập\nxin vui lòng chờ\u00A0…"},
        {4, 0, {50, 60, 220, 120}, "U盘已拔出"},
        {4, 9, {50, 60, 220, 120}, "USB drive is unplugged."},
        {4, 2, {50, 60, 220, 120}, "USB-накопитель отключен \nот сети."},
        {4, 3, {50, 60, 220, 120}, "USB Thì không kết nối."},
        {5, 0, {50, 60, 220, 120}, "正在读取中，请稍候…"},
        {5, 1, {50, 60, 220, 120}, "Reading the data,pls wait"},
        {5, 2, {50, 60, 220, 120}, "Прочитайте данные,\nпожалуйста,подождите"},
        {5, 3, {50, 60, 220, 120}, "Đang đọc,xin vui lòng chờ\u00A0…"},
        {6, 0, {50, 60, 220, 120}, "保存失败!"},
        {6, 1, {50, 60, 220, 120}, "Save failed!"},
        {6, 2, {50, 60, 220, 120}, "Сохранение не удалось!"},
        {6, 3, {50, 60, 220, 120}, "Lưu thất bại!"},
    };
    static const char* const kLang[] = {"zh", "en", "ru", "vn"};
    // One notice is one box: its text is drawn at one size in every
    // language, a line too long for the box taking another line.
    std::map<int, std::map<int, int>> pixels;   // kind -> language -> size
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.language));
        g_language = c.language;
        unsigned shownAt = 0;
        run(withTipTimeOut({check([&] { g_tip->tip_create(c.kind); }),
             check([&] {
                 shownAt = G_timeTicks;
                 ASSERT_TRUE(g_tip->isVisible());
                 EXPECT_EQ(activePage(), g_tip);
                 EXPECT_EQ(g_tip->geometry(), c.geometry);
                 QLabel* content = g_tip->contentFrame()->findChild<QLabel*>();
                 ASSERT_NE(content, nullptr);
                 if (c.text) {
                     EXPECT_EQ(content->text(), QString::fromUtf8(c.text));
                     EXPECT_EQ(content->geometry(), QRect(5, 5, 200, 100));
                 } else {
                     EXPECT_EQ(panel::imageOf(content), QStringLiteral(":/png/check_180.png"));
                     EXPECT_EQ(content->geometry(), QRect(20, 20, 80, 80));
                 }
                 if (c.text) pixels[c.kind][c.language] = QFontInfo(content->font()).pixelSize();
                 // Any language beyond the four shows the English text.
                 const char* lang = c.language < 4 ? kLang[c.language] : kLang[LANG_ENGLISH];
                 const QString name = QStringLiteral("tip_%1_%2").arg(c.kind).arg(QLatin1String(lang));
                 shoot(g_tip, name);
                 expectTextsFit(g_tip, name);
             })}));
        expectTipGone(shownAt);
        EXPECT_EQ(activePage(), g_mainwindow);   // the main window takes the keys again
    }
    for (const auto& kind : pixels) {
        std::set<int> sizes;
        std::string shown;
        for (const auto& language : kind.second) {
            sizes.insert(language.second);
            shown += " " + std::to_string(language.first) + ":" + std::to_string(language.second) + " px";
        }
        EXPECT_EQ(sizes.size(), 1u) << "notice " << kind.first << " is drawn at different sizes:" << shown;
    }
    // Kinds without a notice only remove the current one, without showing.
    for (int kind : {0, 2, 7}) {
        g_tip->tip_create(kind);
        EXPECT_EQ(g_tip->contentFrame(), nullptr);
        EXPECT_FALSE(g_tip->isVisible());
        EXPECT_EQ(g_tip_flag, 0);
    }
}

// Requests from a protocol thread reach the GUI thread in their order.
TEST_F(PopupTest, UpdateDialogFromAWorker) {
    openPanel();
    std::thread([] {
        g_mainwindow->update_start();
        g_mainwindow->update_start();
    }).join();
    settle();
    auto dialogs = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<FirmwareUpdate*>(w) && w->isVisible()) ++n;
        return n;
    };
    EXPECT_EQ(dialogs(), 1);
    ASSERT_NE(g_move_update, nullptr);
    EXPECT_EQ(activePage(), g_move_update);
    std::thread([] {
        g_mainwindow->update_over();
        g_mainwindow->update_start();
        g_mainwindow->update_over();
    }).join();
    settle();
    EXPECT_EQ(dialogs(), 0);
    EXPECT_EQ(g_move_update, nullptr);
    // Over with no dialog does nothing.
    std::thread([] { g_mainwindow->update_over(); }).join();
    settle();
    EXPECT_EQ(g_move_update, nullptr);
    EXPECT_EQ(activePage(), g_mainwindow);
}

TEST_F(PopupTest, UpdateDialogAnimation) {
    openPanel();
    struct Lang {
        uint8_t language;
        const char* base;
        int charWidth;
    };
    const Lang langs[] = {{0, "升级中，请勿断电 ", 13}, {1, "Updating ", 15}, {2, "Updating ", 15}, {3, "Updating ", 15}};
    static const char* const kLang[] = {"zh", "en", "ru", "vn"};
    for (const Lang& l : langs) {
        SCOPED_TRACE(int(l.language));
        g_language = l.language;
        firmware_update_start();
        FirmwareUpdate* d = g_move_update;
        ASSERT_NE(d, nullptr);
        const QString base = QString::fromUtf8(l.base);
        EXPECT_EQ(d->text()->text(), base);
        EXPECT_EQ(d->text()->geometry(),
                  QRect((320 - base.size() * l.charWidth) / 2, 200, base.size() * l.charWidth, 17));
        EXPECT_EQ(d->picture()->geometry(), QRect(128, 60, 64, 64));
        EXPECT_EQ(panel::imageOf(d->picture()), QStringLiteral(":/png/update.png"));

        g_update_flag = 1;
        G_timeTicks = 50;
        int minY = 1000, maxY = -1;
        QStringList texts;
        for (int i = 0; i < 350; ++i) {
            ticks(1);
            minY = std::min(minY, d->pictureY());
            maxY = std::max(maxY, d->pictureY());
            if (d->text()->text() != (texts.isEmpty() ? base : texts.last())) texts << d->text()->text();
            if (i == 100) {
                const QString name = QStringLiteral("update_%1").arg(QLatin1String(kLang[l.language]));
                shoot(d, name);
                expectTextsFit(d, name);
            }
        }
        EXPECT_EQ(minY, 60);
        EXPECT_EQ(maxY, 116);
        EXPECT_EQ(texts, (QStringList{base + ".", base + "..", base + "...", base + "."}).mid(0, texts.size()));
        EXPECT_EQ(texts.size(), 4);
        const QString last = texts.last();
        EXPECT_EQ(d->text()->geometry().width(), last.size() * 13);
        g_update_flag = 0;
        firmware_update_over();
        EXPECT_EQ(g_move_update, nullptr);
        settle();
    }
}

// The picture travels between its two ends, one pixel every second tick.
TEST_F(PopupTest, UpdatePictureBounces) {
    openPanel();
    firmware_update_start();
    FirmwareUpdate* d = g_move_update;
    std::vector<int> ys;
    for (int i = 0; i < 230; ++i) {
        d->handleTimerID1();
        ys.push_back(d->pictureY());
    }
    EXPECT_EQ(ys[55], 116);   // 56 steps down
    EXPECT_EQ(ys[56], 115);   // turns
    EXPECT_EQ(ys[111], 60);   // and back up
    EXPECT_EQ(ys[112], 61);
    for (int y : ys) {
        EXPECT_GE(y, 60);
        EXPECT_LE(y, 116);
    }
    firmware_update_over();
}

class RingTest : public PanelTest {};

TEST_F(RingTest, SharedRingAndItsProgress) {
    QDialog page;
    page.setFixedSize(320, 240);
    QRoundProgressBar::create_qround_bar(&page);
    QRoundProgressBar* ring = g_qround_bar;
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->geometry(), QRect(120, 70, 100, 100));
    QRoundProgressBar::create_qround_bar(&page);   // no second ring
    EXPECT_EQ(g_qround_bar, ring);

    ring->para_sync(42);
    EXPECT_EQ(ring->value(), 42);
    EXPECT_EQ(ring->percentText(), QStringLiteral("42%"));
    page.show();
    shoot(&page, QStringLiteral("ring_42"));

    ring->para_sync(-5);
    EXPECT_EQ(ring->value(), 0);
    EXPECT_EQ(ring->percentText(), QStringLiteral("0%"));
    int start = 0, span = 0;
    EXPECT_FALSE(ring->valueArc(&start, &span));

    ring->para_sync(25);
    ASSERT_TRUE(ring->valueArc(&start, &span));
    EXPECT_EQ(start, 1440);
    EXPECT_EQ(span, -1440);

    ring->para_sync(100);
    EXPECT_EQ(g_qround_bar, nullptr);
    EXPECT_FALSE(ring->isVisible());
    EXPECT_EQ(ring->parentWidget(), &page);   // stays a hidden child of its page
    ring->para_sync(50);
    EXPECT_EQ(ring->value(), 25);
}

TEST_F(RingTest, RangeDecimalsAndBadValues) {
    QRoundProgressBar ring(nullptr, QRoundProgressBar::Ring);
    ring.resize(100, 100);
    ring.setValue(50);
    ring.setRange(100, 0);
    EXPECT_EQ(ring.minimum(), 0);
    EXPECT_EQ(ring.maximum(), 100);
    ring.setDecimals(2);
    ring.setDecimals(-1);
    EXPECT_EQ(ring.decimals(), 2);
    EXPECT_EQ(ring.percentText(), QStringLiteral("50.00%"));
    ring.setMinimum(60);   // the value follows into the range
    EXPECT_EQ(ring.value(), 60);

    // An empty range draws no arc and shows 0%; NaN is ignored.
    ring.setRange(30, 30);
    EXPECT_EQ(ring.value(), 30);
    int start = 0, span = 0;
    EXPECT_FALSE(ring.valueArc(&start, &span));
    EXPECT_EQ(ring.percentText(), QStringLiteral("0.00%"));
    ring.setRange(0, 100);
    ring.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(ring.value(), 30);
    ring.setRange(std::numeric_limits<double>::quiet_NaN(), 5);
    EXPECT_EQ(ring.maximum(), 100);
    // Painting every style with odd values stays well defined.
    for (auto style : {QRoundProgressBar::Ring, QRoundProgressBar::Pie, QRoundProgressBar::Arc}) {
        ring.setBarStyle(style);
        ring.setRange(7, 7);
        EXPECT_FALSE(ring.grab().isNull());
        ring.setRange(0, 100);
        ring.setValue(99);
        EXPECT_FALSE(ring.grab().isNull());
    }
}

// Progress emitted by a worker thread reaches the ring queued, in order.
class Progress : public QObject {
    Q_OBJECT
signals:
    void sig_qround_bar_update(int percent);
};

TEST_F(RingTest, WorkerProgressInOrder) {
    QDialog page;
    QRoundProgressBar::create_qround_bar(&page);
    QRoundProgressBar* ring = g_qround_bar;
    Progress progress;
    QObject::connect(&progress, &Progress::sig_qround_bar_update, ring, &QRoundProgressBar::para_sync);
    std::vector<int> seen;
    QObject::connect(&progress, &Progress::sig_qround_bar_update, ring, [&seen, ring](int) {
        seen.push_back(int(ring->value()));
    });
    std::thread([&progress] {
        for (int p = 0; p <= 100; p += 10) emit progress.sig_qround_bar_update(p);
    }).join();
    EXPECT_TRUE(seen.empty());   // nothing ran in the worker
    settle();
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90}));
    EXPECT_EQ(g_qround_bar, nullptr);
}

}  // namespace

#include "test_tick_popups.moc"
