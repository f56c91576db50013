// The pages of the advanced-settings menu: factory (language, the three
// resets, the font lines), LCD display, Other Settings and the aging log.
#include <QDateTime>
#include <QTextDocument>

#include <cstring>

#include "platform/host.h"
#include "comm/k58_wifi_config.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "settings_pages_fixture.h"
#include "support/cut_points.h"
#include "sources/varkosource.h"
#include "ui/settings/factory.h"
#include "ui/settings/factoryage.h"
#include "ui/settings/lcdshow.h"

using namespace panel;

namespace {

// Opens the advanced-settings pages on a fresh panel, works them with key releases and slot calls,
// and checks what is left in the parameter image, the globals, the shell history and the address
// file. The fixture puts those globals and singletons at known values before a test and drops them
// after it, because the pages share them. The later fixtures build on it: one disables every
// window first, the other fixes the wall clock. Pages live in global pointers that their menu
// fills, so a test that opens a page again closes the former one first. The update flag is cleared
// just before a step whose effect on it matters.
class AdvancedTest : public SettingsPagesTest {
protected:
    void SetUp() override {
        SettingsPagesTest::SetUp();
        g_set_led_para = g_set_led_setup = 0;
        g_str_ip = QStringLiteral("192.168.1.199");
        g_srt_mask = QStringLiteral("255.255.255.0");
        g_str_gateway = QStringLiteral("192.168.1.1");
        // Cleared last, so the history a test reads holds no command from the set-up.
        pf::shell::clearHistory();
    }
    void TearDown() override {
        // Deleting the singletons and nulling their pointers lets the next test decide whether a
        // source manager or FPGA manager exists; several resets behave differently without one.
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        c331_manage::pInstance()->font_flags = 0;
        // The LCD tests leave other idle times behind (the last case ends with auto-lock at
        // 0xFFFFFFFF), so both go back to the values the pages start from.
        g_back_to_mainwindow_time = 3000;
        g_auto_lock_time = 30000;
        SettingsPagesTest::TearDown();
    }
    // Skips the header of the default file. Index 0 of the result belongs to image offset
    // RAM_PERSIST_START, which is why callers subtract that offset before indexing.
    const unsigned char* defaults() const { return ConfigEngine::default_para_ramlist.data() + RAM_FILE_DATA; }
    // The image with every persisted byte off its default, the saved copy as the image.
    void scramble() {
        // XOR with a non-zero constant changes a byte whatever its value: 0x00 becomes 0x5A and
        // 0x5A becomes 0x00. A byte that a reset misses therefore cannot pass for a default by
        // chance.
        for (unsigned off = RAM_PERSIST_START; off < RAM_IMAGE_SIZE; ++off)
            ram->ram_para[off] = uint8_t(defaults()[off - RAM_PERSIST_START] ^ 0x5A);
        std::memcpy(ram->RAM_SAVED_IMAGE, ram->ram_para, RAM_IMAGE_SIZE);
    }
    static QString plain(const QString& rich) {
        QTextDocument doc;
        doc.setHtml(rich);
        return doc.toPlainText();
    }
};

// ---- factory: language ----

TEST_F(AdvancedTest, LanguageRowAppliesOnlyAChange) {
    g_language = LANG_ENGLISH;
    ram->ram_para[RAM_LANGUAGE] = LANG_ENGLISH;
    // A marker in the byte after the language: the row must write a single byte, so 0x44 has to
    // survive the change.
    ram->ram_para[RAM_LANGUAGE + 1] = 0x44;
    openMenus();
    factory* page = open(g_factory, PAGE_FACTORY);
    auto* box = child<QComboBox>(page, "Box_lang_2");
    EXPECT_EQ(box->currentIndex(), 1);
    // The first OK starts editing and the second applies it. With the same entry still chosen the
    // page must leave both the image and the flag alone.
    keys({KEY_OK, KEY_OK});   // nothing changed: nothing written
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(page->edit, 0);
    // While editing, the knob moves only the combo box; g_language follows at the next OK.
    keys({KEY_OK, KEY_RIGHT});
    EXPECT_EQ(box->currentIndex(), 2);
    EXPECT_EQ(g_language, LANG_ENGLISH);
    key(KEY_OK);
    EXPECT_EQ(g_language, LANG_RUSSIAN);
    EXPECT_EQ(byte(RAM_LANGUAGE), LANG_RUSSIAN);
    EXPECT_EQ(byte(RAM_LANGUAGE + 1), 0x44);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(text(page, "label_factory"), QString::fromUtf8("Системные настройки"));
    // Wrap both ways while changing; back drops the change.
    keys({KEY_OK, KEY_RIGHT, KEY_RIGHT});
    // From entry 2 two steps right pass 3 and arrive at 0, and one step left returns to 3, so the
    // row has four entries.
    EXPECT_EQ(box->currentIndex(), 0);
    key(KEY_LEFT);
    EXPECT_EQ(box->currentIndex(), 3);
    // The applied change above raised the flag; it is cleared here so that a write caused by back
    // would show.
    setFlag(0);
    key(KEY_BACK);
    EXPECT_EQ(byte(RAM_LANGUAGE), LANG_RUSSIAN);
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(g_factory, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_ADVANCED_OPTION);
}

TEST_F(AdvancedTest, UnknownLanguageOpensInEnglish) {
    g_language = 7;
    factory* page = open(g_factory, PAGE_FACTORY);
    EXPECT_EQ(child<QComboBox>(page, "Box_lang_2")->currentIndex(), 1);
    EXPECT_EQ(text(page, "label_all"), QStringLiteral("Reset ALL"));
}

TEST_F(AdvancedTest, FactoryScreens) {
    c331_manage::pInstance()->font_flags = 0x5;   // 32 and 64 px Chinese fonts present
    panel::shootLanguages(
        QStringLiteral("factory"), [] { return open(g_factory, PAGE_FACTORY); },
        [](QWidget*) { g_factory->slot_Button_back_clicked(); });
}

// ---- factory: resets ----

TEST_F(AdvancedTest, KeepIpResetsThePersistedImageAndRequestsSixEdids) {
    scramble();
    // The bytes below the persisted area get the low eight bits of their own offset, a pattern
    // that shows if the reset writes there or shifts its copy.
    for (unsigned off = 0; off < RAM_PERSIST_START; ++off) ram->ram_para[off] = uint8_t(off);
    unsigned char saved[RAM_IMAGE_SIZE];
    // The saved copy and a user-mode slot are captured before the keys, since the reset may change
    // only the working image and raise the flag.
    std::memcpy(saved, ram->RAM_SAVED_IMAGE, sizeof saved);
    unsigned char slot[RAM_USER_MODE_SLOT_SIZE];
    std::memcpy(slot, ram->RAM_USER_MODE_SLOT[3], sizeof slot);
    varkosource* src = varkosource::pInstance();
    factory* page = open(g_factory, PAGE_FACTORY);
    // One step right from the language row selects row 1, and a single OK runs the reset with no
    // further question.
    keys({KEY_RIGHT, KEY_OK});
    for (unsigned off = RAM_PERSIST_START; off < RAM_IMAGE_SIZE; ++off)
        ASSERT_EQ(byte(off), defaults()[off - RAM_PERSIST_START]) << std::hex << off;
    for (unsigned off = 0; off < RAM_PERSIST_START; ++off) ASSERT_EQ(byte(off), uint8_t(off)) << off;
    EXPECT_EQ(std::memcmp(saved, ram->RAM_SAVED_IMAGE, sizeof saved), 0);
    EXPECT_EQ(std::memcmp(slot, ram->RAM_USER_MODE_SLOT[3], sizeof slot), 0);
    // All six sources must have their EDID written again, because the reset has replaced the EDID
    // area with defaults.
    for (int s = 0; s < 6; ++s) EXPECT_EQ(src->edid_write_req[s], 1) << s;
    EXPECT_EQ(flag(), 1);
    // An empty history shows that this reset leaves the network settings of the running system
    // alone.
    EXPECT_TRUE(pf::shell::history().empty());
    EXPECT_EQ(page->ui_select, 1);
    EXPECT_EQ(g_factory, page);
}

TEST_F(AdvancedTest, KeepIpEdidKeepsTheEdidAreaAndRequestsNothing) {
    scramble();
    varkosource* src = varkosource::pInstance();
    open(g_factory, PAGE_FACTORY);
    keys({KEY_RIGHT, KEY_RIGHT, KEY_OK});
    for (unsigned off = RAM_PERSIST_START; off < RAM_IMAGE_SIZE; ++off) {
        // The kept range is half open, 0x380 up to but not including 0x560, which is 480 bytes.
        // The saved copy still holds the scrambled values there, and they differ from the
        // defaults, so a match proves the range was skipped.
        const bool edid = off >= 0x380 && off < 0x560;
        ASSERT_EQ(byte(off), edid ? ram->RAM_SAVED_IMAGE[off] : defaults()[off - RAM_PERSIST_START]) << std::hex << off;
    }
    // The EDID area did not change, so there is nothing to write to the sources again.
    for (int s = 0; s < 6; ++s) EXPECT_EQ(src->edid_write_req[s], 0) << s;
}

TEST_F(AdvancedTest, ResetWithoutSourceManagerStillResets) {
    scramble();
    // This test does not ask for a varkosource instance, and the tear-down before it deleted any
    // former one. The reset has to skip the EDID requests and still load the defaults and raise
    // the flag.
    open(g_factory, PAGE_FACTORY);
    keys({KEY_RIGHT, KEY_OK});
    EXPECT_EQ(word(RAM_LED_WIDTH), 1920);
    EXPECT_EQ(flag(), 1);
}

// One saved size and splice mode against a working image at 1920x1080, splice 0. The hand-off is
// due only if the saved copy differs from that and the FPGA is up.
struct HandOffCase {
    const char* name;
    uint16_t savedWidth;
    uint16_t savedSplice;
    bool fpgaUp;
    bool handOff;      // g_set_led_para 1, g_set_led_setup 0
};

class ResetHandOff : public AdvancedTest, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(ResetHandOff, FollowsTheSavedSize) {
    const HandOffCase& c = GetParam();
    ram->setWord(RAM_LED_WIDTH, 1920);
    ram->setWord(RAM_LED_HEIGHT, 1080);
    ram->setWord(RAM_SPLICE_MODE, 0);
    // The copy must come before the two put16 calls; done after them it would overwrite the case's
    // saved width and splice mode.
    std::memcpy(ram->RAM_SAVED_IMAGE, ram->ram_para, RAM_IMAGE_SIZE);
    ram->put16(ram->RAM_SAVED_IMAGE, RAM_LED_WIDTH, c.savedWidth);
    ram->put16(ram->RAM_SAVED_IMAGE, RAM_SPLICE_MODE, c.savedSplice);
    if (c.fpgaUp) fpga_manage::pInstance()->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP, 0);
    // A marker value: the hand-off sets this to 0, so a 7 left in place shows that it did not
    // happen. The 0 from the set-up could not tell the two apart.
    g_set_led_setup = 7;
    open(g_factory, PAGE_FACTORY);
    // Knob left from the first row wraps to the last one.
    keys({KEY_LEFT, KEY_OK});   // "Reset ALL"
    EXPECT_EQ(g_set_led_para, c.handOff ? 1 : 0);
    EXPECT_EQ(g_set_led_setup, c.handOff ? 0 : 7);
    EXPECT_EQ(word(RAM_LED_WIDTH), 1920);
    EXPECT_EQ(flag(), 1);
}

// With a saved width of 1280 and the FPGA up, the reset to 1920 sets g_set_led_para to 1 and turns
// g_set_led_setup from 7 to 0. The same width with the FPGA down leaves them at 0 and 7.
INSTANTIATE_TEST_SUITE_P(Cases, ResetHandOff,
                         ::testing::Values(HandOffCase{"SameSize", 1920, 0, true, false},
                                           HandOffCase{"OtherWidthFpgaUp", 1280, 0, true, true},
                                           HandOffCase{"OtherSpliceFpgaUp", 1920, 2, true, true},
                                           HandOffCase{"OtherWidthFpgaDown", 1280, 0, false, false}),
                         [](const ::testing::TestParamInfo<HandOffCase>& i) { return std::string(i.param.name); });

// The first three cases each move one setting off its default, so a check that looked at the
// address alone would fail two of them. The last case has all three at their defaults and must
// cause no work.
struct NetworkResetCase {
    const char* name;
    const char* ip;
    const char* mask;
    const char* gateway;
    bool reset;
};

class ResetAllNetwork : public AdvancedTest, public ::testing::WithParamInterface<NetworkResetCase> {};

TEST_P(ResetAllNetwork, AnySettingOffItsDefaultResetsAllThree) {
    const NetworkResetCase& c = GetParam();
    g_str_ip = QString::fromLatin1(c.ip);
    g_srt_mask = QString::fromLatin1(c.mask);
    g_str_gateway = QString::fromLatin1(c.gateway);
    ConfigEngine* config = ConfigEngine::pInstance();
    // The file gets the same three values as the globals, so the page opens on a consistent state
    // and the comparison with the file's earlier text has something to compare.
    config->write_config_variant(ConfigItem::IPAddress, g_str_ip);
    config->write_config_variant(ConfigItem::SubNetMask, g_srt_mask);
    config->write_config_variant(ConfigItem::GateWay, g_str_gateway);
    const std::string before = readFile("/data/configs/tcpip.ini");
    open(g_factory, PAGE_FACTORY);
    keys({KEY_LEFT, KEY_OK});
    const std::vector<std::string> shell = pf::shell::history();
    if (!c.reset) {
        EXPECT_TRUE(shell.empty());
        EXPECT_EQ(readFile("/data/configs/tcpip.ini"), before);
        return;
    }
    // Entries up to index 3 are read below, so a shorter history must end the test here. Entry 1
    // is not checked.
    ASSERT_GE(shell.size(), 4u);
    EXPECT_EQ(shell[0], "sync");
    EXPECT_EQ(shell[2], "route del default wlan0");
    EXPECT_EQ(shell[3], "ifconfig eth0 192.168.1.199 netmask 255.255.255.0");
    EXPECT_EQ(g_str_ip, QStringLiteral("192.168.1.199"));
    EXPECT_EQ(g_srt_mask, QStringLiteral("255.255.255.0"));
    EXPECT_EQ(g_str_gateway, QStringLiteral("192.168.1.1"));
    const std::string file = readFile("/data/configs/tcpip.ini");
    // Searching the raw text for key and value together makes the check independent of the order
    // of the keys in the file.
    const size_t ip = file.find("IPAddress=192.168.1.199"), mask = file.find("SubNetMask=255.255.255.0"),
                 gw = file.find("GateWay=192.168.1.1");
    EXPECT_NE(ip, std::string::npos);
    EXPECT_NE(mask, std::string::npos);
    EXPECT_NE(gw, std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResetAllNetwork,
    ::testing::Values(NetworkResetCase{"OtherAddress", "10.0.0.5", "255.255.255.0", "192.168.1.1", true},
                      NetworkResetCase{"OtherMask", "192.168.1.199", "255.255.0.0", "192.168.1.1", true},
                      NetworkResetCase{"OtherGateway", "192.168.1.199", "255.255.255.0", "192.168.1.7", true},
                      NetworkResetCase{"AllDefault", "192.168.1.199", "255.255.255.0", "192.168.1.1", false}),
    [](const ::testing::TestParamInfo<NetworkResetCase>& i) { return std::string(i.param.name); });

// "Reset ALL" stores the three defaults in one store: cut at any point, the
// settings file holds the three old ones or the three defaults.
TEST_F(AdvancedTest, AResetCutAtAnyPointLeavesTheOldOrTheDefaultAddressWhole) {
    g_str_ip = QStringLiteral("10.0.0.5");
    g_srt_mask = QStringLiteral("255.255.0.0");
    g_str_gateway = QStringLiteral("10.0.0.1");
    ConfigEngine::pInstance()->write_config_variants(
        {{ConfigItem::IPAddress, g_str_ip}, {ConfigItem::SubNetMask, g_srt_mask}, {ConfigItem::GateWay, g_str_gateway}});
    const std::string before = readFile("/data/configs/tcpip.ini");
    const std::string oldTrio = storedAddress(), defaults = "192.168.1.199 255.255.255.0 192.168.1.1";
    ASSERT_EQ(oldTrio, "10.0.0.5 255.255.0.0 10.0.0.1");
    factory* page = open(g_factory, PAGE_FACTORY);
    // The uncut run serves two ends: it proves that the reset reaches the defaults, and its list
    // of file operations gives the number of places to cut at in the loop.
    const cuts::Cut whole = cuts::cutAt(cuts::kNoCut, [page] { page->on_Button_reset3_clicked(); });
    ASSERT_FALSE(whole.killed);
    EXPECT_EQ(storedAddress(), defaults);
    bool sawOld = false;
    for (size_t at = 0; at < whole.done.size(); ++at) {
        SCOPED_TRACE("cut before file operation " + std::to_string(at));
        // The run before may have left the defaults in the file, so the old text is put back
        // before each cut.
        writeFile("/data/configs/tcpip.ini", before);
        // A run that was not killed would have finished the store, and the file it left would say
        // nothing about a cut.
        ASSERT_TRUE(cuts::cutAt(at, [page] { page->on_Button_reset3_clicked(); }).killed);
        const std::string left = storedAddress();
        EXPECT_TRUE(left == oldTrio || left == defaults) << left;
        sawOld = sawOld || left == oldTrio;
    }
    // At least one cut must fall before the new values take effect. This also fails the test if
    // the list of operations was empty and the loop did not run.
    EXPECT_TRUE(sawOld);
}

TEST_F(AdvancedTest, FontLinesFollowTheFontBits) {
    // Flags 0x5 must turn the whole Chinese line green and leave the whole English line red, so
    // the two lines depend on different bits.
    struct Case {
        uint32_t flags;
        const char* cn;   // marker colours, 32 / 64 / 128
        const char* en;
    } cases[] = {{0x0, "rrr", "rrr"}, {0xF, "ggg", "ggg"}, {0x5, "ggg", "rrr"}};
    g_language = LANG_ENGLISH;
    factory* page = open(g_factory, PAGE_FACTORY);
    for (const Case& c : cases) {
        c331_manage::pInstance()->font_flags = c.flags;
        // The lines are built from the font bits when the page is retranslated, so the new bits
        // show only after this call.
        page->language_changed();
        for (const char* name : {"FontCN", "FontEN"}) {
            const QString rich = text(page, name);
            const char* want = std::strcmp(name, "FontCN") == 0 ? c.cn : c.en;
            // Character 4 of the name is the C of "FontCN" or the E of "FontEN".
            EXPECT_EQ(plain(rich), QString::fromLatin1(name[4] == 'C' ? "CN:32|64|128" : "EN:32|64|128"));
            QString colours;
            // The searched text is 25 characters long, so the six after it are the colour digits.
            // 00ff00 counts as g and any other colour as r; three green markers give "ggg".
            for (int at = rich.indexOf(QLatin1String("font-size:13px' color = #")); at >= 0;
                 at = rich.indexOf(QLatin1String("font-size:13px' color = #"), at + 1))
                colours += rich.mid(at + 25, 6) == QLatin1String("00ff00") ? QLatin1Char('g') : QLatin1Char('r');
            EXPECT_EQ(colours, QLatin1String(want)) << c.flags << name;
        }
    }
    g_language = LANG_CHINESE;
    page->language_changed();
    EXPECT_EQ(plain(text(page, "FontCN")), QString::fromUtf8("中文:32宽|64宽|128宽"));
}

// ---- LCD display ----

TEST_F(AdvancedTest, LcdRowsSetTheIdleTimes) {
    // Row 0 has the entries 3000, 6000 and 120000, so four steps wrap round to 6000. Row 1 has
    // 30000, 60000 and 0xFFFFFFFF, so one step left from the first entry wraps to the last.
    struct Case {
        int row;
        int steps;   // knob right while editing
        unsigned back, lock;
    } cases[] = {{0, 0, 3000, 30000}, {0, 1, 6000, 30000}, {0, 2, 120000, 30000}, {0, 4, 6000, 30000},
                 {1, 0, 3000, 30000}, {1, 1, 3000, 60000}, {1, 2, 3000, 0xFFFFFFFFu}, {1, -1, 3000, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        // Both times go back to their first entries for each case, because the page starts from
        // the stored time and the steps are counted from there.
        g_back_to_mainwindow_time = 3000;
        g_auto_lock_time = 30000;
        lcdshow* page = open(g_lcdshow, PAGE_LCD_SHOW);
        if (c.row) key(KEY_RIGHT);
        key(KEY_OK);
        ASSERT_EQ(page->edit, 1);
        for (int i = 0; i < std::abs(c.steps); ++i) key(c.steps > 0 ? KEY_RIGHT : KEY_LEFT);
        key(KEY_OK);
        EXPECT_EQ(page->edit, 0);
        EXPECT_EQ(g_back_to_mainwindow_time, c.back) << c.row << " " << c.steps;
        EXPECT_EQ(g_auto_lock_time, c.lock) << c.row << " " << c.steps;
        // open() puts a new page into the pointer without deleting the one already there, so each
        // case closes its own.
        page->slot_Button_back_clicked();
        panel::settle();
    }
}

TEST_F(AdvancedTest, LcdScreens) {
    // Auto-lock being set to the never entry.
    panel::shootLanguages(
        QStringLiteral("lcdshow"),
        [] {
            lcdshow* page = open(g_lcdshow, PAGE_LCD_SHOW);
            // Moves to the auto-lock row, starts editing and steps from 30000 over 60000 to the
            // last entry. Without a closing OK the picture shows the row still being edited.
            keys({KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_RIGHT});
            return page;
        },
        [](QWidget*) { g_lcdshow->slot_Button_back_clicked(); });
}

TEST_F(AdvancedTest, LcdBackWhileEditingDropsTheEdit) {
    openMenus();
    open(g_lcdshow, PAGE_LCD_SHOW);
    // On this page one back both drops the edit and closes the page; Other Settings needs two.
    keys({KEY_OK, KEY_RIGHT, KEY_BACK});
    EXPECT_EQ(g_back_to_mainwindow_time, 3000u);
    EXPECT_EQ(g_lcdshow, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_ADVANCED_OPTION);
    open(g_lcdshow, PAGE_LCD_SHOW);
    key(KEY_MODE);
    EXPECT_EQ(g_lcdshow, nullptr);
    expectUserModesOnTop();
}

// ---- Other Settings ----

class OtherTest : public AdvancedTest {
protected:
    void SetUp() override {
        AdvancedTest::SetUp();
        // Starts with every window disabled, so the audio row lists only the windows a test
        // enables.
        for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) ram->setWord(ramWin(k) + RAM_WIN_ENABLE, 0);
    }
    void enable(std::initializer_list<unsigned> windows) {
        for (unsigned k : windows) ram->setWord(ramWin(k) + RAM_WIN_ENABLE, 1);
    }
    static othersetup* openOther() { return open(g_othersetup, PAGE_OTHER_SETUP); }
    // Moves to `row` from row 0 and picks entry `entry` by OK, knob, OK.
    static void choose(othersetup* page, int row, int entry) {
        while (page->ui_select != row) key(KEY_RIGHT);
        // The entry must exist in the row, or the loop below does not end. It turns only to the
        // right, so going from entry 1 to 0 relies on the knob wrapping.
        key(KEY_OK);
        while (page->selection != entry) key(KEY_RIGHT);
        key(KEY_OK);
    }
    static unsigned rec(unsigned k, unsigned field) { return RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * k + field; }
};

TEST_F(OtherTest, AudioOfTheSecondEnabledWindow) {
    // Leaves a gap at window 1, so that list position and window index differ: entry 1 is labelled
    // 3 and stands for window index 2.
    enable({0, 2});
    othersetup* page = openOther();
    auto* windows = child<QComboBox>(page, "ImageVolume");
    ASSERT_EQ(windows->count(), 2);
    EXPECT_EQ(windows->itemText(0), QString::fromUtf8("画面1"));
    EXPECT_EQ(windows->itemText(1), QString::fromUtf8("画面3"));
    EXPECT_EQ(page->entry_count[othersetup::ROW_AUDIO_WINDOW], 2);
    choose(page, othersetup::ROW_AUDIO_WINDOW, 1);
    EXPECT_EQ(flag(), 0);   // choosing the window writes nothing
    choose(page, othersetup::ROW_AUDIO, 1);
    EXPECT_EQ(word(RAM_AUDIO_WIN), 2);
    EXPECT_EQ(byte(rec(2, RAM_WIN_AUDIO_VOLUME)), 255);
    EXPECT_EQ(byte(rec(2, RAM_WIN_AUDIO_FLAGS)), 0x80);
    EXPECT_EQ(flag(), 1);
    // ON again: nothing written, the flag still raised.
    ram->ram_para[rec(2, RAM_WIN_AUDIO_VOLUME)] = 200;
    // The earlier ON raised the flag; it is cleared so that the check below sees the second ON
    // alone. The volume of 200 must not jump back to 255.
    setFlag(0);
    keys({KEY_OK, KEY_OK});
    EXPECT_EQ(byte(rec(2, RAM_WIN_AUDIO_VOLUME)), 200);
    EXPECT_EQ(flag(), 1);
    page->slot_Button_back_clicked();
    panel::settle();
    // A fresh page has to find its way back from the stored window index 2 to list entry 1.
    page = openOther();
    EXPECT_EQ(child<QComboBox>(page, "ImageVolume")->currentIndex(), 1);
    EXPECT_EQ(text(page, "volume_state"), QString::fromUtf8("开启"));
    page->slot_Button_back_clicked();
    panel::settle();
    panel::shootLanguages(
        QStringLiteral("othersetup"), [] { return openOther(); },
        [](QWidget*) { g_othersetup->slot_Button_back_clicked(); });
}

TEST_F(OtherTest, NoWindowMeansNoAudioEntryAndNothingApplied) {
    othersetup* page = openOther();
    EXPECT_EQ(child<QComboBox>(page, "ImageVolume")->count(), 0);
    unsigned char before[RAM_IMAGE_SIZE];
    std::memcpy(before, ram->ram_para, sizeof before);
    // Cleared after the page is open, so that only the attempt to switch audio on can raise it.
    setFlag(0);
    choose(page, othersetup::ROW_AUDIO, 1);
    EXPECT_EQ(std::memcmp(before, ram->ram_para, sizeof before), 0);
    EXPECT_EQ(flag(), 0);
}

TEST_F(OtherTest, InvalidAudioWindowReadsBackAsZeroAndIsHandedOn) {
    for (uint16_t stored : {uint16_t(6), uint16_t(3)}) {   // out of range; a disabled window
        enable({0, 1});
        ram->setWord(RAM_AUDIO_WIN, stored);
        // Cleared before the page opens, because here it is the opening itself that corrects the
        // stored window and raises the flag.
        setFlag(0);
        othersetup* page = openOther();
        EXPECT_EQ(word(RAM_AUDIO_WIN), 0) << stored;
        EXPECT_EQ(flag(), 1) << stored;
        EXPECT_EQ(child<QComboBox>(page, "ImageVolume")->currentIndex(), 0);
        page->slot_Button_back_clicked();
        panel::settle();
    }
}

TEST_F(OtherTest, FadeAndSeamlessCoverAllSixteenRecords) {
    // Must be connected before the first change, or its sync code would be missed.
    watchSyncCodes();
    othersetup* page = openOther();
    choose(page, othersetup::ROW_SWITCH, 1);
    EXPECT_EQ(byte(RAM_SWITCH_MODE), 1);
    // No window is enabled here, yet all sixteen records must be written. A fade entry takes four
    // bytes with a time at offsets 0 and 2, so window 3 has its times at 12 and 14.
    for (unsigned k = 0; k < 16; ++k) {
        EXPECT_EQ(byte(RAM_WIN_FADE_TIMES + 4 * k), 60) << k;
        EXPECT_EQ(byte(RAM_WIN_FADE_TIMES + 4 * k + 2), 60) << k;
        EXPECT_TRUE(byte(rec(k, RAM_WIN_FLAGS)) & RAM_WIN_FLAG_EFFECT) << k;
    }
    // One choice sends one code, although it changed sixteen records.
    EXPECT_EQ(syncCodes(), std::vector<int>{SYNC_PARA_CHANGED});   // saved at once
    choose(page, othersetup::ROW_SWITCH, 0);
    EXPECT_EQ(byte(RAM_SWITCH_MODE), 0);
    for (unsigned k = 0; k < 16; ++k) {
        // Going back to seamless clears only the effect flag; the fade times stay at 60.
        EXPECT_EQ(byte(RAM_WIN_FADE_TIMES + 4 * k), 60) << k;
        EXPECT_FALSE(byte(rec(k, RAM_WIN_FLAGS)) & RAM_WIN_FLAG_EFFECT) << k;
    }
}

TEST_F(OtherTest, DbdCoversAllSixteenRecords) {
    othersetup* page = openOther();
    choose(page, othersetup::ROW_DBD, 1);
    EXPECT_EQ(byte(RAM_DBD_MODE), 1);
    // The DBD state is the byte after the first flags byte, which holds the effect flag, so the
    // two rows do not disturb each other.
    for (unsigned k = 0; k < 16; ++k) EXPECT_EQ(byte(rec(k, RAM_WIN_FLAGS) + 1), 1) << k;
    choose(page, othersetup::ROW_DBD, 0);
    for (unsigned k = 0; k < 16; ++k) EXPECT_EQ(byte(rec(k, RAM_WIN_FLAGS) + 1), 0) << k;
    EXPECT_EQ(flag(), 1);
}

TEST_F(OtherTest, WifiOffKillsTheDaemonsAndOnAsksForARestart) {
    ram->ram_para[RAM_WIFI_OFF + 1] = 0x33;   // the byte after is not part of the row
    othersetup* page = openOther();
    EXPECT_EQ(text(page, "wifi_state"), QString::fromUtf8("开启"));
    // The row's entry 1 is OFF, and the image byte likewise holds 1 for WiFi off.
    choose(page, othersetup::ROW_WIFI, 1);
    EXPECT_EQ(byte(RAM_WIFI_OFF), 1);
    const std::vector<std::string> kills = {"kill -9 `pidof /usr/bin/hostapd /etc/rtl_hostapd_2G.conf`",
                                            "kill -9 `pidof /usr/sbin/udhcpd  /etc/udhcpd.conf`"};
    EXPECT_EQ(pf::shell::history(), kills);
    // ON without the WiFi manager: only the image changes.
    choose(page, othersetup::ROW_WIFI, 0);
    EXPECT_EQ(byte(RAM_WIFI_OFF), 0);
    K58_WIFI_CONFIG wifi;
    K58_WIFI_CONFIG::p_wifi = &wifi;
    g_wifi_reset_flag = 0;
    // The row already stands at ON and is applied again; with a manager present this now asks for
    // the restart. The history stays at the two kill commands, so ON runs no command itself.
    keys({KEY_OK, KEY_OK});
    EXPECT_EQ(g_wifi_reset_flag, 1);
    EXPECT_EQ(pf::shell::history(), kills);
    EXPECT_EQ(flag(), 1);
}

TEST_F(OtherTest, BackWhileEditingRestoresTheEntry) {
    openMenus();
    othersetup* page = openOther();
    while (page->ui_select != othersetup::ROW_DBD) key(KEY_RIGHT);
    keys({KEY_OK, KEY_RIGHT});
    EXPECT_EQ(text(page, "dbd_state"), QString::fromUtf8("开启"));
    setFlag(0);
    // While a row is being edited, back only ends the edit and puts the stored entry back; the
    // page stays open.
    key(KEY_BACK);
    EXPECT_EQ(text(page, "dbd_state"), QString::fromUtf8("关闭"));
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(g_othersetup, page);
    // Projection: one entry, nothing applied.
    while (page->ui_select != othersetup::ROW_PROJECTION) key(KEY_LEFT);
    keys({KEY_OK, KEY_RIGHT, KEY_OK});
    EXPECT_EQ(text(page, "mode_state"), QString::fromUtf8("点击切换"));
    EXPECT_EQ(flag(), 0);
    // Nothing is being edited now, so this back closes the page.
    key(KEY_BACK);
    EXPECT_EQ(g_othersetup, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_ADVANCED_OPTION);
}

// ---- aging log ----

class AgingTest : public AdvancedTest {
protected:
    void SetUp() override {
        AdvancedTest::SetUp();
        // The idle text shows the current time, so the clock is fixed to make the expected text
        // exact.
        pf::clock::setWallTime(now.toSecsSinceEpoch());
    }
    static void fill(int n) {
        // Minutes wrap at 60 and the first number at 256: record 61 reads "12-01 10:01 61 31 5".
        for (int i = 0; i < n; ++i)
            factoryage_log.append(QStringLiteral("12-01 10:%1 %2 31 5").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i % 256));
    }
    static QString pageShown(factoryage* page) { return text(page, "label_page"); }
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(5, 6));
};

TEST_F(AgingTest, EmptyLogShowsTheIdleTextAtTheSetTime) {
    // The main window is needed because ticks() calls its timer slot.
    openPanel();
    factoryage* page = open(g_factoryage, PAGE_FACTORY_AGE);
    EXPECT_EQ(page->logLabel()->text(), QString::fromUtf8("03-04 05:06  正在老化中..."));
    EXPECT_EQ(text(page, "label_3"), QStringLiteral("0<3"));
    EXPECT_EQ(text(page, "label_more"), QStringLiteral("0>20"));
    EXPECT_EQ(text(page, "page_info"), QStringLiteral("0"));
    EXPECT_EQ(pageShown(page), QStringLiteral("0/0"));
    keys({KEY_OK, KEY_RIGHT, KEY_OK});   // Next, Priv: nothing
    EXPECT_EQ(page->page_index, 0);
    panel::shoot(page, QStringLiteral("factoryage_idle"));
    panel::expectTextsFit(page, QStringLiteral("factoryage_idle"));
    // The tick refreshes it: the new time, the counters, 1/0.
    now = now.addSecs(180);
    pf::clock::setWallTime(now.toSecsSinceEpoch());
    factoryage_log_diff5 = 4;
    // 18000 ticks of 10 ms are the 180 s by which the clock was moved, so the text goes from 05:06
    // to 05:09.
    ticks(18000);
    EXPECT_EQ(page->logLabel()->text(), QString::fromUtf8("03-04 05:09  正在老化中..."));
    EXPECT_EQ(text(page, "label_5"), QStringLiteral("4<5"));
    EXPECT_EQ(pageShown(page), QStringLiteral("1/0"));
}

TEST_F(AgingTest, PagesOfSixteenWrapBothWays) {
    // One record more than a page holds: 16 lines joined by 15 breaks on the first page, and
    // record 16 alone on the second.
    fill(17);
    factoryage* page = open(g_factoryage, PAGE_FACTORY_AGE);
    EXPECT_EQ(pageShown(page), QStringLiteral("1/2"));
    EXPECT_EQ(page->logLabel()->text().count(QLatin1String("<br>")), 15);
    key(KEY_OK);   // Next
    EXPECT_EQ(pageShown(page), QStringLiteral("2/2"));
    EXPECT_EQ(page->logLabel()->text(), factoryage::recordLine(factoryage_log[16]));
    key(KEY_OK);
    EXPECT_EQ(pageShown(page), QStringLiteral("1/2"));
    keys({KEY_RIGHT, KEY_OK});   // Priv from page 0: the last page
    EXPECT_EQ(pageShown(page), QStringLiteral("2/2"));
    EXPECT_EQ(text(page, "page_info"), QStringLiteral("17"));
    panel::shoot(page, QStringLiteral("factoryage_last_page"));
    panel::expectTextsFit(page, QStringLiteral("factoryage_last_page"));
}

TEST_F(AgingTest, RecordLineAndSkippedRecords) {
    // The first and last numbers are padded to three digits. The middle one is a set of bits from
    // DDR0 upwards: 17 is binary 10001, so DDR0 and VS are green and the three between them red.
    EXPECT_EQ(factoryage::recordLine(QStringLiteral("12-01 10:30 7 17 12")),
              QStringLiteral("12-01 10:30 007 <font color = #00FF00 >DDR0</font> <font color = #FF0000 >DDR1</font> "
                             "<font color = #FF0000 >DE</font> <font color = #FF0000 >HS</font> "
                             "<font color = #00FF00 >VS</font> 012"));
    // Two blanks in a row make an empty field, and such a record is refused just like one with a
    // field too few.
    EXPECT_TRUE(factoryage::recordLine(QStringLiteral("12-01  10:30 7 17 12")).isEmpty());
    EXPECT_TRUE(factoryage::recordLine(QStringLiteral("12-01 10:30 7 17")).isEmpty());
    factoryage_log = QStringList{QStringLiteral("12-01 10:30 7 17 12"), QStringLiteral("bad record"),
                                 QStringLiteral("12-01 10:33 x y 9")};
    factoryage* page = open(g_factoryage, PAGE_FACTORY_AGE);
    const QString shown = page->logLabel()->text();
    // The bad record leaves no empty line: two lines, one break. The total still counts all three.
    EXPECT_EQ(shown.count(QLatin1String("<br>")), 1);
    // Fields that are not numbers read as 0, which gives 000 and a red DDR0 instead of a skipped
    // record.
    EXPECT_TRUE(shown.contains(QLatin1String("12-01 10:33 000 <font color = #FF0000 >DDR0</font>")));
    EXPECT_EQ(text(page, "page_info"), QStringLiteral("3"));
    panel::shoot(page, QStringLiteral("factoryage_records"));
    panel::expectTextsFit(page, QStringLiteral("factoryage_records"));
}

TEST_F(AgingTest, FullLogKeepsItsSizeAndShowsTheLastPage) {
    // 3360 records are 210 full pages of 16. Appending one more must drop one, or the total would
    // be 3361 and a page 211 would appear.
    fill(3360);
    MainWindow::agelog_append(QStringLiteral("12-02 00:00 9 31 5"));
    factoryage* page = open(g_factoryage, PAGE_FACTORY_AGE);
    EXPECT_EQ(text(page, "page_info"), QStringLiteral("3360"));
    key(KEY_RIGHT);
    key(KEY_OK);   // Priv from page 0: the last page
    EXPECT_EQ(pageShown(page), QStringLiteral("210/210"));
    EXPECT_TRUE(page->logLabel()->text().endsWith(factoryage::recordLine(QStringLiteral("12-02 00:00 9 31 5"))));
}

TEST_F(AgingTest, ModeKeyClosesEveryMenu) {
    // The menus are opened first so that the mode key has a whole chain to close.
    openMenus();
    open(g_factoryage, PAGE_FACTORY_AGE);
    key(KEY_MODE);
    EXPECT_EQ(g_factoryage, nullptr);
    expectUserModesOnTop();
}

}  // namespace
