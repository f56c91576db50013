// Fixture of the receiving-card page tests: the panel (PanelTest), an FPGA
// manager object whose passes the test drives when it needs the cards to
// answer, and the request globals reset around each test.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

#include "core/global.h"
#include "ledout/fpga_manage.h"
#include "ledout/rcv_frame.h"
#include "ledout/rcv_operations.h"
#include "ledout/rcv_route.h"
#include "panel_fixture.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/ledwall/led_wall.h"
#include "sources/varkosource.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/cards/smartmapping.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/settings/advancedoption.h"

class CardPageTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        resetRequest();
    }
    void TearDown() override {
        if (g_qround_bar) QRoundProgressBar::del_qround_bar();
        PanelTest::TearDown();
        g_option = nullptr;
        g_advancedoption = nullptr;
        g_custommode = nullptr;
        g_smartmapping = nullptr;
        g_rcv_recovery = nullptr;
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        resetRequest();
    }
    static void resetRequest() {
        g_send_para.setWord(0);
        g_send_para.clearBytes();
        line_type = LINE_TYPE{};
        set_jyfile_name(QString());
    }

    // The FPGA manager object (its thread not started); registers reachable.
    fpga_manage* manager() {
        fpga_manage* f = fpga_manage::pInstance();
        f->pad_s5p210_a = fpga_pad::HIGH;
        return f;
    }
    // The manager brought up on the simulated board, the wall's cards found.
    fpga_manage* runningManager() {
        fpga_manage* f = manager();
        varkosource* src = varkosource::pInstance();
        g_fpga_c331_start = 1;
        src->s5p210_state[0] = 2;
        for (int i = 0; i < 3000 && f->get_fpga_status() != 1; ++i) pass();
        EXPECT_EQ(f->get_fpga_status(), 1);
        auto counted = [f, this] {
            for (int p = 0; p < sim::LedWall::kPorts; ++p)
                if (f->get_port_card_num(p) != (board().wall->hasLink(p) ? board().wall->port(p).cards : 0)) return false;
            return true;
        };
        for (int i = 0; i < 2000 && !counted(); ++i) pass();
        EXPECT_TRUE(counted());
        return f;
    }
    // Manager passes, one tick apart; the reports they queue reach the pages.
    static void pass(int n = 1) {
        for (int i = 0; i < n; ++i) {
            fpga_manage::p_fpga_manage->fpga_manage_deal(nullptr);
            pf::usleep(10000);
        }
    }
    // Passes until the posted operation has ended, then the page's queue.
    static void runOperation(int limit = 20000) {
        for (int i = 0; i < limit && g_send_para.operation() != SEND_OP_IDLE; ++i) pass();
        panel::settle();
    }

    // The pages as their openers leave them (on the page chain), shown
    // without their own loop.
    SmartMapping* openSmartMapping() {
        g_smartmapping = new SmartMapping();
        panel::chainPage(g_smartmapping);
        g_page_focus = PAGE_SMART_MAPPING;
        g_smartmapping->show();
        panel::settle();
        return g_smartmapping;
    }
    rcv_recovery* openRecovery() {
        g_rcv_recovery = new rcv_recovery();
        panel::chainPage(g_rcv_recovery);
        g_page_focus = PAGE_RCV_RECOVERY;
        g_rcv_recovery->show();
        panel::settle();
        return g_rcv_recovery;
    }

    template <class W = QWidget>
    static W* in(QWidget* page, const char* name) {
        return page->findChild<W*>(QString::fromLatin1(name));
    }
    static QString styleOf(QWidget* page, const char* name) { return in(page, name)->styleSheet(); }
    static int stackOf(SmartMapping* page) { return page->findChild<QStackedWidget*>()->currentIndex(); }
};
