// The receiving-card pages end to end on the simulated board: the FPGA
// manager brought up on the wall of sim/led_wall.conf takes the pages'
// requests, the cards get their frames, progress closes the ring and the
// check's result comes back to the recovery page through the sync code.
#include <QPushButton>

#include <algorithm>

#include "card_pages_fixture.h"
#include "core/syncupdate.h"
#include "ledout/rcv_frame.h"
#include "ledout/rcv_package.h"
#include "ledout/rcv_recovery_file.h"
#include "sim/ledwall/led_wall.h"

namespace {

using panel::KEY_BACK;
using panel::KEY_LEFT;
using panel::KEY_OK;
using panel::KEY_RIGHT;
using Bytes = std::vector<uint8_t>;

class CardBoardTest : public CardPageTest {
protected:
    void SetUp() override {
        CardPageTest::SetUp();
        openPanel();
        runningManager();
        QObject::connect(ram, &QevRamPara::sig_update_para, SyncUpdate::pInstance(), &SyncUpdate::para_sync,
                         Qt::UniqueConnection);
        wall().clearLog();
        pf::trace::clear();
    }
    sim::LedWall& wall() { return *board().wall; }
    // Frames the controller sent to the cards of a port, of one group.
    size_t sentTo(int port, int group) {
        size_t n = 0;
        for (const auto& e : wall().log())
            if (!e.answer && e.port == port && e.bytes[rcv::GROUP] == group) ++n;
        return n;
    }
    bool spiTraced() const {
        const std::vector<std::string> lines = trace();
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("/dev/spidev32766.1 ", 0) == 0; });
    }
    // From the main window to the wizard: settings menu (fourth entry), its
    // smart-mapping entry (two to the left of the first).
    static std::vector<panel::Step> openWizard() {
        return {panel::keys({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_OK}), panel::keys({KEY_LEFT, KEY_LEFT}),
                panel::key(KEY_OK), panel::check([] {
                    ASSERT_NE(g_smartmapping, nullptr);
                    EXPECT_EQ(g_page_focus, PAGE_SMART_MAPPING);
                })};
    }
    // Port 1 with 4 cards of config 0x1A2B, the third replaced, counted.
    void replacedCardWall() {
        wall().parseDescription("PORT1 = 4 config=1a2b replaced=3\n");
        for (int i = 0; i < 2000 && fpga_manage::p_fpga_manage->get_port_card_num(0) != 4; ++i) pass();
    }
    // The recovery page (English) after OK on Query has run to its end.
    rcv_recovery* queried() {
        setLanguage(LANG_ENGLISH);
        rcv_recovery* page = openRecovery();
        panel::press(KEY_OK);
        EXPECT_EQ(g_send_para.operation(), SEND_OP_RECOVERY_CHECK);
        runOperation();
        EXPECT_EQ(g_qround_bar, nullptr);
        return page;
    }
    static std::vector<panel::Step> closeAll(std::initializer_list<int> backs) {
        return {panel::keys(backs), panel::check([] { EXPECT_EQ(g_smartmapping, nullptr); }), panel::key(KEY_BACK)};
    }
};

TEST_F(CardBoardTest, QuickSetupFromTheMainWindowPlacesTheCardsOfLed1) {
    std::vector<panel::Step> steps = openWizard();
    const std::vector<panel::Step> rest = {
        panel::keys({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK}),             // cabinet 128 x 96, Next
        panel::keys({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_OK}),          // LED1 kept, Next
        panel::check([] {
            g_smartmapping->findChild<QLineEdit*>(QStringLiteral("lineEdit_line"))->setText(QStringLiteral("2"));
            g_smartmapping->findChild<QLineEdit*>(QStringLiteral("lineEdit_column"))->setText(QStringLiteral("2"));
        }),
        panel::keys({KEY_LEFT, KEY_OK}),                                  // Send (route 1)
        panel::check([this] {
            ASSERT_NE(g_qround_bar, nullptr);
            EXPECT_EQ(g_send_para.operation(), SEND_OP_SMART_MAPPING);
            panel::press(KEY_BACK);                                      // refused while busy
            EXPECT_EQ(g_smartmapping->quick_step, 2);
            runOperation();
            EXPECT_EQ(g_qround_bar, nullptr);                            // 100 closed the ring
            const uint16_t at[4][2] = {{128, 96}, {0, 96}, {0, 0}, {128, 0}};
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(wall().card(0, c).ramBytes(0x180, 4),
                          (Bytes{uint8_t(at[c][0]), uint8_t(at[c][0] >> 8), uint8_t(at[c][1]), 0}))
                    << c;
            EXPECT_EQ(sentTo(0, rcv::RCV_GROUP_WRITE_RAM), 4u);
            EXPECT_EQ(sentTo(0, rcv::RCV_GROUP_WRITE_REG), 1u);
            EXPECT_EQ(sentTo(1, rcv::RCV_GROUP_WRITE_RAM), 0u);
            // The register frame follows the four position frames.
            const auto& log = wall().log();
            auto last = std::find_if(log.rbegin(), log.rend(), [](const sim::LedWall::LogEntry& e) {
                return !e.answer && e.port == 0 && e.bytes[rcv::GROUP] == rcv::RCV_GROUP_WRITE_RAM;
            });
            auto reg = std::find_if(log.begin(), log.end(), [](const sim::LedWall::LogEntry& e) {
                return !e.answer && e.port == 0 && e.bytes[rcv::GROUP] == rcv::RCV_GROUP_WRITE_REG;
            });
            EXPECT_LT(std::distance(log.begin(), last.base()), std::distance(log.begin(), reg) + 1);
            EXPECT_TRUE(spiTraced());
        }),
    };
    steps.insert(steps.end(), rest.begin(), rest.end());
    for (const panel::Step& s : closeAll({KEY_BACK, KEY_BACK, KEY_BACK, KEY_BACK})) steps.push_back(s);
    panel::run(steps);
    EXPECT_EQ(g_option, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
}

TEST_F(CardBoardTest, MappingSwitchReachesTheCardsOfEveryLinkedPort) {
    board().fpga->setReg(0, board().fpga->reg(0) & 0x7F);   // mapping off: the first toggle turns it on
    std::vector<panel::Step> steps = openWizard();
    for (uint8_t value : {9, 0}) {
        const std::vector<panel::Step> round = {
            panel::check([] { pf::trace::clear(); }),
            panel::keys({KEY_LEFT, KEY_OK, KEY_OK}),   // preview, into the switch, toggle
            panel::check([this, value] {
                ASSERT_NE(g_qround_bar, nullptr);
                EXPECT_EQ(board().fpga->reg(0) & 0x80, value ? 0x80 : 0);
                EXPECT_EQ(g_send_para.u32(SendPara::MAP_VALUE), value);
                EXPECT_TRUE(spiTraced());   // register 0 read and written
                panel::press({KEY_BACK, KEY_BACK});   // busy: neither the switch nor the page is left
                EXPECT_NE(g_smartmapping, nullptr);
                EXPECT_EQ(g_smartmapping->inside, 1);
                runOperation();
                EXPECT_EQ(g_qround_bar, nullptr);
                panel::press(KEY_BACK);                // out of the switch
                EXPECT_EQ(g_smartmapping->inside, 0);
                for (int p = 0; p < 2; ++p)
                    for (int c = 0; c < wall().port(p).cards; ++c) EXPECT_EQ(wall().card(p, c).reg(3), value) << p << c;
            }),
            panel::key(KEY_RIGHT),   // quick setup focused
        };
        steps.insert(steps.end(), round.begin(), round.end());
    }
    for (const panel::Step& s : closeAll({KEY_BACK})) steps.push_back(s);
    panel::run(steps);
}

using rcvpkg::record;

TEST_F(CardBoardTest, QueryFindsTheReplacedCardAndRecoveryRewritesIt) {
    replacedCardWall();
    rcvpkg::Package pkg;
    rcvpkg::Screen s;
    s.configId = 0x1A2B;
    s.para = {record(RCV_OP_WRITE, RCV_TARGET_RAM, Bytes(8, 0xC3), 0x2000), record(RCV_OP_RAM2FLASH, RCV_TARGET_FLASH, {})};
    rcvpkg::Net net;
    for (uint8_t c = 0; c < 4; ++c)
        net.cards.push_back({record(RCV_OP_WRITE, RCV_TARGET_RAM, {uint8_t(c * 16), 0, 0, 0}, 0x180),
                             record(RCV_OP_RAM2FLASH, RCV_TARGET_FLASH, {})});
    s.nets = {net};
    pkg.screens = {s};
    writeFile("/data/rcvrecovery/JYFX", pkg.build());
    wall().clearLog();

    rcv_recovery* page = queried();
    EXPECT_GE(sentTo(0, rcv::RCV_GROUP_SEARCH), 1u);
    EXPECT_EQ(page->result_list, QStringList{QStringLiteral("01/01/03/04")});
    ASSERT_NE(page->slotLabel(0), nullptr);
    EXPECT_EQ(page->slotLabel(0)->text(), "Find Screen01, LED01, Rcv<font color = #FFFFFF >03</font>");

    panel::press({KEY_RIGHT, KEY_OK});   // Recovery of the card found
    ASSERT_EQ(g_send_para.operation(), SEND_OP_RECOVERY);
    runOperation();
    EXPECT_EQ(wall().card(0, 2).ramBytes(0x2000, 8), Bytes(8, 0xC3));
    EXPECT_EQ(g_qround_bar, nullptr);

    // A Query at once after the previous 100 runs to its own end.
    panel::press({KEY_RIGHT, KEY_OK});
    ASSERT_EQ(g_send_para.operation(), SEND_OP_RECOVERY_CHECK);
    ASSERT_NE(g_qround_bar, nullptr);
    runOperation();
    EXPECT_EQ(g_qround_bar, nullptr);
    EXPECT_EQ(g_send_para.checkResult(), rcv_op::CHECK_ALL_GOOD);
    panel::press(KEY_BACK);
    EXPECT_EQ(g_rcv_recovery, nullptr);
}

// The three ways a receiving-card request used to end looking like success:
// each now ends with the page saying what failed and why.
TEST_F(CardBoardTest, ALoadOfADamagedScanFileEndsWithItsTip) {
    // 365 records declared, 109 present, none of a kind the cards know.
    rcvpkg::ScanFile scan;
    scan.ops.assign(109, record(0x55, 0x66, {}));
    std::string bytes = scan.build();
    bytes[16] = char(365 & 0xFF);
    bytes[17] = char(365 >> 8);
    writeFile("/data/smartmapping/hall.jyfile", bytes);
    setLanguage(LANG_ENGLISH);
    std::vector<panel::Step> steps = openWizard();
    const std::vector<panel::Step> rest = {
        panel::keys({KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK}),   // Load scan, its file page
        panel::keys({KEY_OK, KEY_OK}),                                     // the file, Load
        panel::check([] {
            ASSERT_EQ(g_send_para.operation(), SEND_OP_LOAD_SCAN);
            runOperation();   // the report's tip runs its loop here
        }),
        panel::check([this] {
            EXPECT_EQ(g_qround_bar, nullptr);
            ASSERT_TRUE(g_tip->isVisible());
            QLabel* text = g_tip->contentFrame()->findChild<QLabel*>();
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), "Load scan failed!\nThe file is damaged");
            EXPECT_EQ(sentTo(0, rcv::RCV_GROUP_WRITE_RAM), 0u);
            ticks(TIP::kShowTicks);
        }),
    };
    steps.insert(steps.end(), rest.begin(), rest.end());
    for (const panel::Step& s : closeAll({KEY_BACK, KEY_BACK, KEY_BACK})) steps.push_back(s);
    panel::run(steps);
    EXPECT_FALSE(g_tip->isVisible());
}

TEST_F(CardBoardTest, ARecoveryWithoutDataForTheCardSaysSoAndKeepsTheCard) {
    replacedCardWall();
    auto packageOf = [](int cards) {
        rcvpkg::Package pkg;
        rcvpkg::Screen s;
        s.configId = 0x1A2B;
        rcvpkg::Net net;
        for (uint8_t c = 0; c < cards; ++c)
            net.cards.push_back({record(RCV_OP_WRITE, RCV_TARGET_RAM, {uint8_t(c * 16), 0, 0, 0}, 0x180)});
        s.nets = {net};
        pkg.screens = {s};
        return pkg.build();
    };
    writeFile("/data/rcvrecovery/JYFX", packageOf(4));
    rcv_recovery* page = queried();
    ASSERT_EQ(page->result_list, QStringList{QStringLiteral("01/01/03/04")});
    writeFile("/data/rcvrecovery/JYFX", packageOf(2));   // a package without card 3
    wall().clearLog();
    panel::press({KEY_RIGHT, KEY_OK});
    ASSERT_EQ(g_send_para.operation(), SEND_OP_RECOVERY);
    runOperation();
    EXPECT_EQ(g_qround_bar, nullptr);
    EXPECT_EQ(sentTo(0, rcv::RCV_GROUP_WRITE_RAM), 0u);
    ASSERT_NE(page->slotLabel(0), nullptr);   // still listed
    EXPECT_EQ(page->result_list, QStringList{QStringLiteral("01/01/03/04")});
    ASSERT_NE(page->failureLabel(), nullptr);
    EXPECT_EQ(page->failureLabel()->text(), "Recovery failed!\nThe file holds no data for this card");
}

TEST_F(CardBoardTest, AQueryOfADamagedRecoveryFileSaysSo) {
    writeFile("/data/rcvrecovery/JYFX", std::string(300, char(0xA7)));
    rcv_recovery* page = queried();
    EXPECT_EQ(page->result_count, 0);
    EXPECT_EQ(page->emptyLabel(), nullptr);   // not "No receiving cards that need to be updated!"
    ASSERT_NE(page->failureLabel(), nullptr);
    EXPECT_EQ(page->failureLabel()->text(), "Query failed!\nThe file is damaged");
}

}  // namespace
