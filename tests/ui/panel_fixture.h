// Shared fixture of the front-panel tests: a fresh device root and parameter
// model (ParamTest), the scaler's hand-off members without its thread, and
// the main window shown as at start (optionally with the home screen over
// it). Every page still open is closed at the end.
#pragma once

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "core/param_support.h"
#include "support/panel_driver.h"
#include "support/panel_shots.h"
#include "ui/frame/QRoundProgressBar.h"
#include "ui/frame/firmwareupdate.h"
#include "ui/frame/lockwindow.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/panel.h"
#include "ui/frame/tip.h"

// A name or text the PC gives that holds markup, drawn by this label as it
// stands: the label looks as it does with the text shown as plain text.
inline bool drawsLiterally(QLabel* label) {
    const QImage shown = label->grab().toImage();
    const Qt::TextFormat format = label->textFormat();
    label->setTextFormat(Qt::PlainText);
    const QImage plain = label->grab().toImage();
    label->setTextFormat(format);
    return shown == plain;
}

class PanelTest : public ParamTest {
protected:
    void SetUp() override {
        ParamTest::SetUp();
        ConfigEngine::pInstance();
        ram = QevRamPara::pInstance();
        g_str_ip = QStringLiteral("192.168.1.199");
        resetFrameGlobals();
    }

    void TearDown() override {
        closePages();
        ParamTest::TearDown();
    }

    // Every page still open (a failed test), then the main window with the
    // pop-ups it made. Windows with a parent (a combo box's pop-up) go with
    // their parent.
    static void closePages() {
        QList<QPointer<QWidget>> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parentWidget() && w != g_mainwindow && w != g_tip && w != g_numberkeyboard) open.append(w);
        for (const QPointer<QWidget>& w : open) delete w.data();
        delete g_mainwindow;
        g_mainwindow = nullptr;
        panel::settle();
        resetFrameGlobals();
    }

    // The main window as main() creates it; with `home`, the home screen over it.
    MainWindow* openPanel(bool home = false) {
        g_mainwindow = new MainWindow();
        g_mainwindow->show();
        g_page_focus = PAGE_MAIN;
        if (home) {
            g_lockwindow = new LockWindow();
            g_lockwindow->show();
            g_page_focus = PAGE_HOME;
        }
        panel::settle();
        return g_mainwindow;
    }

    // The device holds `language` (in its parameter image as loaded) and
    // the panel draws it: a notification keeps the panel in it.
    void setLanguage(uint8_t language) {
        QevRamPara::put16(ram->ram_para, RAM_LANGUAGE, language);
        QevRamPara::put16(ram->RAM_SAVED_IMAGE, RAM_LANGUAGE, language);
        g_language = language;
    }

    template <class W = QPushButton>
    W* child(const char* name) const {
        return g_mainwindow->findChild<W*>(QString::fromLatin1(name));
    }
    QString style(const char* name) const { return child<QWidget>(name)->styleSheet(); }
    QString image(const char* name) const { return panel::imageOf(child<QWidget>(name)); }
    bool toolRowShown() const { return !child<QWidget>("widget")->isHidden(); }

    static void resetFrameGlobals() {
        g_page_focus = PAGE_HOME;
        g_language = 0;
        g_lockwindow = nullptr;
        g_mode_shortcut_key = 0;
        g_mode_select = 0;
        g_tip_flag = 0;
        g_update_flag = 0;
        g_app_reset_flag = 0;
        G_reboot_tickTicks = 0;
        G_factoryage_ticks = 0;
        G_timeTicks = 0;
        pc_cmd.clear();
        g_move_update = nullptr;
        g_qround_bar = nullptr;
        factoryage_log.clear();
        factoryage_log_diff3 = factoryage_log_diff5 = factoryage_log_diff10 = 0;
        factoryage_log_diff20 = factoryage_log_diffmore = 0;
    }

    // Runs `n` ticks of the 10 ms timer.
    static void ticks(unsigned n) {
        for (unsigned i = 0; i < n; ++i) g_mainwindow->slot_update_timer_ticks();
    }

    // The steps, then the tip's ticks: still shown after 299 of them, hidden
    // by the 300th (which ends the tip's own loop).
    static std::vector<panel::Step> withTipTimeOut(std::vector<panel::Step> steps) {
        steps.push_back(panel::check([] { ticks(TIP::kShowTicks - 1); }));
        steps.push_back(panel::check([] { EXPECT_TRUE(g_tip->isVisible()); }));
        steps.push_back(panel::check([] { ticks(1); }));
        return steps;
    }
    // The tip shown at tick `shownAt` is gone, its time-out reset.
    static void expectTipGone(unsigned shownAt) {
        EXPECT_FALSE(g_tip->isVisible());
        EXPECT_EQ(G_timeTicks, shownAt + TIP::kShowTicks);
        EXPECT_EQ(g_tip_flag, 0);
        EXPECT_EQ(g_tip->ticks(), 0u);
    }

    QevRamPara* ram = nullptr;
};
