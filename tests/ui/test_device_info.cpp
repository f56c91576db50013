// The device-information page: version lines, serial number, input icons,
// the output-port row, refresh by sync code, language and keys.
#include <QFrame>
#include <QLabel>

#include "ledout/fpga_manage.h"
#include "sim/fpga/fpga_chip.h"
#include "panel_fixture.h"
#include "ui/frame/machinestate.h"
#include "ui/pages/custommode.h"

namespace {

// A test first puts registers, timing words, barcode or language in place, then builds
// MachineState, which reads them as it is constructed. Later changes reach the page through
// syncUpdate or language_changed. Some tests build the page directly and others go through the
// menu with openFromMenu.
class DeviceInfoTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        g_str_barcode = QStringLiteral("JY0001");
        // Zero timing puts the inputs offline, so a lit icon can come only from a timing the test
        // itself wrote.
        for (unsigned s = 0; s < RAM_SOURCE_COUNT; ++s) timing(s, 0, 0, 0);
    }
    // The FPGA manager outlives a page, so it is deleted here and its pointer cleared. The test
    // without a manager depends on this, whatever ran before it. Deleting null is harmless in
    // tests that did not create one.
    void TearDown() override {
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        g_machinestate = nullptr;
        PanelTest::TearDown();
    }
    // Writes the measured timing of source s into RAM as three words. A refresh of 0 marks the
    // input offline even when width and height are set.
    void timing(unsigned s, uint16_t w, uint16_t h, uint16_t hz) {
        ram->setWord(ramSourceInfo(s) + RAM_TIMING_WIDTH, w);
        ram->setWord(ramSourceInfo(s) + RAM_TIMING_HEIGHT, h);
        ram->setWord(ramSourceInfo(s) + RAM_TIMING_HZ, hz);
    }
    // Opens the page from the main menu as the user does, then runs `steps` on it.
    void openFromMenu(std::vector<panel::Step> steps) {
        openPanel();
        // The caller's steps join the opening key in one run, so their checks execute while the
        // page is open.
        std::vector<panel::Step> all = {panel::key(panel::KEY_OK)};   // entry 0: device information
        all.insert(all.end(), steps.begin(), steps.end());
        panel::run(all);
    }
    static QString text(MachineState* p, const char* name) { return p->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    static QString image(MachineState* p, const QString& name) { return panel::imageOf(p->findChild<QLabel*>(name)); }
    // Element i - 1 stands for port i. The row is fetched from portFrame() at the call, because a
    // rebuild may replace the frame. An icon other than online.png counts as off.
    static std::vector<bool> ports(MachineState* p) {
        std::vector<bool> on;
        for (unsigned i = 1; i <= MachineState::kPorts; ++i)
            on.push_back(panel::imageOf(p->portFrame()->findChild<QLabel*>(QStringLiteral("port%1").arg(i))) ==
                         QStringLiteral(":/png/online.png"));
        return on;
    }
};

TEST_F(DeviceInfoTest, VersionLinesFromTheProgramAndFpgaRegisters) {
    fpga_manage* fpga = fpga_manage::pInstance();
    // The registers are shown by their hex digits: 0x18 gives day 18, not 24, and 0x24 gives year
    // 2024. Together the four read V11.00.07 and 2024-03-18. They are set before the page is built
    // because no refresh follows.
    fpga->set_reg(28, 0x07);
    fpga->set_reg(29, 0x18);
    fpga->set_reg(30, 0x03);
    fpga->set_reg(31, 0x24);
    MachineState page;
    EXPECT_EQ(text(&page, "label_MCU"), QStringLiteral("MCU:V11.02.01 2024-05-05"));
    EXPECT_EQ(text(&page, "label_FPGA1"), QStringLiteral("FPGA:V11.00.07 2024-03-18"));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("label_FPGA1"))->geometry(), QRect(150, 15, 140, 15));
    // isHidden() tells of an explicit hide, so it works although the page itself is not shown.
    EXPECT_TRUE(page.findChild<QLabel*>(QStringLiteral("label_FPGA2"))->isHidden());
}

TEST_F(DeviceInfoTest, WithoutTheFpgaManagerEveryPortIsOfflineAndStaysSo) {
    // No pInstance() call comes first, so the page finds no manager and fills the version and date
    // digits with zeros.
    MachineState page;
    EXPECT_EQ(text(&page, "label_FPGA1"), QStringLiteral("FPGA:V11.00.00 2000-00-00"));
    EXPECT_EQ(ports(&page), std::vector<bool>(16, false));
    QFrame* before = page.portFrame();
    page.syncUpdate(SYNC_LINK_STATE);
    // The same frame pointer shows that the link code did not rebuild the row.
    EXPECT_EQ(page.portFrame(), before);
}

// Each port's icon follows its link bit in the FPGA's link registers; bit 15
// lights port 16; only code 11 rebuilds the row.
TEST_F(DeviceInfoTest, PortRowFollowsTheLinkWord) {
    fpga_manage* fpga = fpga_manage::pInstance();
    fpga->pad_s5p210_a = fpga_pad::HIGH;   // FPGA 0 out of reset
    fpga->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP, 0);
    // Links are set in the simulated chip, while the page reads them through the manager. The
    // first and last ports are chosen so that a shift by one bit would show.
    for (unsigned p = 0; p < 16; ++p) board().fpga->setLink(p, p == 0 || p == 15);
    MachineState page;
    std::vector<bool> expected(16, false);
    expected[0] = expected[15] = true;
    EXPECT_EQ(ports(&page), expected);
    // The chip changes first and the page lags behind until the link code arrives.
    board().fpga->setLink(0, false);
    page.syncUpdate(SYNC_PARA_CHANGED);
    EXPECT_EQ(ports(&page), expected);   // not rebuilt
    page.syncUpdate(SYNC_LINK_STATE);
    expected[0] = false;
    EXPECT_EQ(ports(&page), expected);
}

TEST_F(DeviceInfoTest, SerialNumberLine) {
    const struct {
        const char* barcode;
        // A single space is replaced by the default number JY9999, while an empty barcode leaves
        // the prefix alone. The two cases must stay apart.
        const char* shown;
    } rows[] = {{" ", "SN:JY9999"}, {"", "SN:"}, {"JY1234", "SN:JY1234"}};
    for (const auto& r : rows) {
        g_str_barcode = QString::fromLatin1(r.barcode);
        MachineState page;
        // The quotes in the failure message tell the blank row from the empty one.
        EXPECT_EQ(text(&page, "label_2"), QString::fromLatin1(r.shown)) << "'" << r.barcode << "'";
    }
}

TEST_F(DeviceInfoTest, InputIconsFollowTheMeasuredTimingOnEveryCode) {
    timing(SRC_HDMI1, 1920, 1080, 60);
    timing(SRC_DVI, 1024, 768, 0);   // refresh 0: offline
    MachineState page;
    // Indexed by source id. The two HDMI13 icons belong to ids 2 and 3 and the two HDMI20 icons to
    // ids 4 and 5.
    const char* const offline[] = {":/png/HDMI.png", ":/png/DVI.png", ":/png/HDMI13_1.png", ":/png/HDMI13_1.png",
                                   ":/png/HDMI20.png", ":/png/HDMI20.png"};
    for (unsigned s = 0; s < 6; ++s) {
        const QString shown = image(&page, QStringLiteral("sourceid%1pixmap").arg(s));
        EXPECT_EQ(shown, s == SRC_HDMI1 ? QStringLiteral(":/png/HDMI13_lv.png") : QString::fromLatin1(offline[s])) << s;
    }
    // The signal moves from HDMI1 to HDMI4, so one refresh has to darken one icon and light
    // another. SYNC_PARA_CHANGED is enough here, though it does not rebuild the port row.
    timing(SRC_HDMI1, 0, 0, 0);
    timing(SRC_HDMI4, 3840, 2160, 30);
    page.syncUpdate(SYNC_PARA_CHANGED);
    EXPECT_EQ(image(&page, QStringLiteral("sourceid2pixmap")), QStringLiteral(":/png/HDMI13_1.png"));
    EXPECT_EQ(image(&page, QStringLiteral("sourceid5pixmap")), QStringLiteral(":/png/HDMI20_lv.png"));
    // Names in source-id order, HDMI3 and HDMI4 in green.
    EXPECT_EQ(text(&page, "sourceid0name"), QStringLiteral("<font style = 'font-size:9px' color = #ffffff >EXT</font>"));
    EXPECT_EQ(text(&page, "sourceid4name"), QStringLiteral("<font style = 'font-size:9px' color = #51BB28 >HDMI3</font>"));
}

TEST_F(DeviceInfoTest, TitleAndVersionIconByLanguage) {
    const struct {
        uint8_t language;
        const char* title;
        const char* icon;
    } rows[] = {{LANG_CHINESE, "设备信息", ":/png/version_state.png"},
                {LANG_ENGLISH, "Devices", ":/png/en_version_state.png"},
                {LANG_RUSSIAN, "Устроство", ":/png/en_version_state.png"},
                {LANG_VIETNAMESE, "Thiết bị", ":/png/en_version_state.png"},
                {5, "Devices", ":/png/en_version_state.png"}};
    // One page serves all the rows, so language_changed() has to relabel in place.
    MachineState page;
    for (const auto& r : rows) {
        g_language = r.language;
        page.language_changed();
        EXPECT_EQ(text(&page, "label_title"), QString::fromUtf8(r.title));
        EXPECT_EQ(image(&page, QStringLiteral("label_state3")), QString::fromLatin1(r.icon));
    }
}

TEST_F(DeviceInfoTest, OpenedFromTheMenuBackReturnsThere) {
    // The null check comes before the page is used. ASSERT leaves just the lambda, and the
    // remaining steps still run.
    openFromMenu({panel::check([] {
                      EXPECT_EQ(g_page_focus, PAGE_MACHINE_STATE);
                      ASSERT_NE(g_machinestate, nullptr);
                      EXPECT_EQ(panel::activePage(), g_machinestate);
                  }),
                  panel::key(panel::KEY_OK),   // only logs
                  panel::keys({panel::KEY_LEFT, panel::KEY_RIGHT}),
                  panel::check([] { EXPECT_EQ(g_page_focus, PAGE_MACHINE_STATE); }),
                  panel::key(panel::KEY_BACK)});
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_EQ(g_machinestate, nullptr);
    EXPECT_EQ(panel::activePage(), g_mainwindow);
}

TEST_F(DeviceInfoTest, ModeKeyOpensTheUserModePage) {
    openFromMenu({panel::key(panel::KEY_MODE)});
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
    EXPECT_EQ(g_machinestate, nullptr);
    // Besides closing this page, the mode key leaves the shortcut flag at 1.
    EXPECT_EQ(g_mode_shortcut_key, 1);
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_TRUE(g_custommode->isVisible());
}

TEST_F(DeviceInfoTest, RefreshReachesThePageOnScreen) {
    openFromMenu({panel::check([&] {
                      // The timing changes while the page is open, and para_sync carries the code
                      // to it. The icon must follow without reopening.
                      timing(SRC_EXT, 720, 576, 50);
                      SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
                      EXPECT_EQ(image(g_machinestate, QStringLiteral("sourceid0pixmap")), QStringLiteral(":/png/extlv.png"));
                  }),
                  panel::key(panel::KEY_BACK)});
}

TEST_F(DeviceInfoTest, Screens) {
    // Two inputs are online, so the pictures show lit and unlit icons side by side.
    timing(SRC_HDMI1, 1920, 1080, 60);
    timing(SRC_HDMI3, 3840, 2160, 60);
    panel::shootLanguages(QStringLiteral("device_info"), [] {
        auto* page = new MachineState();
        page->show();
        panel::settle();
        return page;
    });
}

}  // namespace
