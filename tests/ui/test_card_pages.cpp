// ctest-labels: threads
// The receiving-card pages as the menus, the USB watcher and the FPGA manager
// use them: leaving is refused while the progress ring is up, refresh by sync
// code, and the recovery results handed over from another thread.
#include <QLabel>

#include <thread>

#include "ledout/fpga_manage.h"
#include "panel_fixture.h"
#include "sim/fpga/fpga_chip.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/cards/smartmapping.h"
#include "ui/frame/QRoundProgressBar.h"
#include "ui/frame/option.h"
#include "ui/settings/advancedoption.h"

namespace {

// Tests here build pages by hand and store them in the globals the application uses, so the
// fixture has to leave those globals empty for the next test.
class CardPagesTest : public PanelTest {
protected:
    // A test that stops early at a failed ASSERT can leave the ring up, so it is removed first.
    // Some tests delete g_option or g_advancedoption themselves; clearing the pointers before the
    // base TearDown keeps an old address from being used there.
    void TearDown() override {
        if (g_qround_bar) QRoundProgressBar::del_qround_bar();
        g_option = nullptr;
        g_advancedoption = nullptr;
        PanelTest::TearDown();
    }
};

// Leaving is tried both by key and by calling the slot directly, so the refusal must hold on
// either path. The same key closes the page once the ring is gone.
TEST_F(CardPagesTest, SmartMappingBackIsRefusedWhileTheRingIsUp) {
    openPanel();
    g_option = new Option();
    g_smartmapping = new SmartMapping();
    g_page_focus = PAGE_SMART_MAPPING;
    g_smartmapping->show();
    QRoundProgressBar::create_qround_bar(g_smartmapping);
    ASSERT_NE(g_qround_bar, nullptr);
    // Option was built before this assignment; its title is compared with the English text after
    // the return to it.
    g_language = LANG_ENGLISH;
    panel::press(panel::KEY_BACK);
    g_smartmapping->Button_back_clicked();
    EXPECT_NE(g_smartmapping, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_SMART_MAPPING);

    g_qround_bar->para_sync(100);   // the operation ends: the ring closes
    EXPECT_EQ(g_qround_bar, nullptr);
    panel::press(panel::KEY_BACK);
    EXPECT_EQ(g_smartmapping, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_OPTION);
    EXPECT_EQ(g_option->findChild<QLabel*>(QStringLiteral("label_title"))->text(), QStringLiteral("Setting"));
    delete g_option;
}

TEST_F(CardPagesTest, SmartMappingRereadsTheStickOnMountAndShowsTheUsbTips) {
    openPanel();
    g_smartmapping = new SmartMapping();
    g_page_focus = PAGE_SMART_MAPPING;
    g_smartmapping->show();
    EXPECT_TRUE(g_smartmapping->usb_files.isEmpty());
    writeFile("/mnt/usb1/wall.jyfile", "x");
    // The file is already on the stick, yet this code alone must leave the list empty.
    g_smartmapping->syncUpdate(SYNC_USB_ADDED);
    EXPECT_TRUE(g_smartmapping->usb_files.isEmpty());
    for (int code : {SYNC_USB_ADDED, SYNC_USB_REMOVED, SYNC_USB_MOUNTED}) {
        // The first step stays inside the tip's loop, so the second step runs from within it and
        // ticks the tip to its end. Without those ticks the first step would not return.
        panel::run({panel::check([code] { SyncUpdate::pInstance()->para_sync(code); }),   // the tip's loop runs
                    panel::check([] {
                        EXPECT_TRUE(g_tip->isVisible());
                        ticks(TIP::kShowTicks);
                    })});
        EXPECT_FALSE(g_tip->isVisible()) << code;
    }
    EXPECT_EQ(g_smartmapping->usb_files, QStringList{QStringLiteral("wall.jyfile")});
    g_smartmapping->Button_back_clicked();
}

// Only 0x80 may change: 0x05 becomes 0x85, then 0x05 again, with the low bits kept.
TEST_F(CardPagesTest, MappingStateTogglesBitSevenOfTheFpgaRegister) {
    SmartMapping page;
    page.on_Button_mapping_state_clicked();   // no FPGA manager: nothing happens
    fpga_manage* fpga = fpga_manage::pInstance();
    fpga->pad_s5p210_a = fpga_pad::HIGH;
    board().fpga->setReg(0, 0x05);
    page.on_Button_mapping_state_clicked();
    EXPECT_EQ(board().fpga->reg(0), 0x85);
    page.on_Button_mapping_state_clicked();
    EXPECT_EQ(board().fpga->reg(0), 0x05);
    // The static pointer is cleared along with the object, since later tests in this process may
    // rely on there being no manager.
    delete fpga_manage::p_fpga_manage;
    fpga_manage::p_fpga_manage = nullptr;
}

TEST_F(CardPagesTest, RecoveryResultsArriveFromAnotherThreadBeforeTheirRefresh) {
    openPanel();
    g_advancedoption = new AdvancedOption();
    g_rcv_recovery = new rcv_recovery();
    g_page_focus = PAGE_RCV_RECOVERY;
    g_rcv_recovery->show();
    QObject::connect(ram, &QevRamPara::sig_update_para, SyncUpdate::pInstance(), &SyncUpdate::para_sync);
    // The result is posted before the signal, so the refresh finds it in place. The signal comes
    // from a foreign thread, so Qt queues para_sync and settle() has to run it after the join.
    std::thread([&] {
        rcv_recovery::post_result({QStringLiteral("01/03/05/12")}, 1);
        ram->test_signal(SYNC_PARA_CHANGED);
    }).join();
    panel::settle();
    EXPECT_EQ(g_rcv_recovery->result_count, 1);
    EXPECT_EQ(g_rcv_recovery->resultLabel()->text(), QStringLiteral("01/03/05/12"));
    // An empty result must also wipe the text left by the first round.
    std::thread([&] {
        rcv_recovery::post_result({}, 0);
        ram->test_signal(SYNC_RCV_RESULT);
    }).join();
    panel::settle();
    EXPECT_TRUE(g_rcv_recovery->resultLabel()->text().isEmpty());

    QRoundProgressBar::create_qround_bar(g_rcv_recovery);
    panel::press(panel::KEY_BACK);
    EXPECT_NE(g_rcv_recovery, nullptr);
    QRoundProgressBar::del_qround_bar();
    g_rcv_recovery->menulist_back_page();
    panel::settle();
    EXPECT_EQ(g_rcv_recovery, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_ADVANCED_OPTION);
    delete g_advancedoption;
}

// With no recovery page open, a posted result must neither create one nor fail when the queued
// events run.
TEST_F(CardPagesTest, ResultsForAClosedPageAreDropped) {
    std::thread([] { rcv_recovery::post_result({QStringLiteral("01/01/01/01")}, 1); }).join();
    panel::settle();
    EXPECT_EQ(g_rcv_recovery, nullptr);
}

}  // namespace
