// The user-mode page: slot list and summary, window list and OSD detail,
// Invoke and Delete, back to the main menu or the home screen, and its
// screens in the four languages.
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "names_apart.h"
#include "panel_fixture.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/qevcontrol.h"
#include "ui/pages/custommode.h"

namespace {

// Drives the user-mode page against a RAM image the tests fill by hand. The helpers write straight
// into the slot records, and the page reads them when it is built or refreshed, so slots, the mode
// in force, the language and the alias file have to be in place before the page opens. A later
// change shows only after a refresh, such as a knob step gives. Slot indexes here count from 0,
// while RAM_CUR_MODE and the ID on the page count from 1.
class CustomModeTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        // Some tests compare the whole command history with an exact list, so commands left by an
        // earlier test or case would make them fail.
        pf::shell::clearHistory();
        // Only the two marker bytes are reset; the data behind them is left as it is, and save()
        // overwrites that before a slot is used.
        for (auto& slot : ram->RAM_USER_MODE_SLOT) slot[0] = slot[1] = RAM_USER_MODE_EMPTY;
    }
    void TearDown() override {
        // Several tests call TearDown and SetUp between their cases. Clearing the pointer keeps a
        // page of the round before from satisfying the next null check or being read by text() and
        // shown().
        g_custommode = nullptr;
        PanelTest::TearDown();
    }

    unsigned char* slot(int i) { return ram->RAM_USER_MODE_SLOT[i]; }
    // The offset is the field's address in the live image; ramModeRecord turns it into its place
    // in a slot record, so the same RAM_ constants serve for both.
    void put(int i, unsigned offset, uint16_t v) { QevRamPara::put16(slot(i), ramModeRecord(offset), v); }
    // For one-byte fields such as the audio flags, where a 16-bit write would also change the byte
    // beside it.
    void putByte(int i, unsigned offset, uint8_t v) { slot(i)[ramModeRecord(offset)] = v; }
    // Slot i saved with the live image's mode block and a few fields of its own.
    void save(int i) {
        slot(i)[0] = slot(i)[1] = RAM_USER_MODE_SAVED;
        // The copy has to come before the puts below, which it would otherwise overwrite. Saving a
        // slot again also takes its mode fields back to the live image's values, so a test sets
        // windows and crops after save().
        std::memcpy(slot(i) + RAM_USER_MODE_DATA, ram->ram_para + RAM_MODE_AREA, RAM_MODE_AREA_SIZE);
        put(i, RAM_LED_WIDTH, 1920);
        put(i, RAM_LED_HEIGHT, 1080);
        put(i, RAM_BRIGHTNESS, 80);
        put(i, RAM_CONTRAST, 50);
        // With the OSD off the page has two buttons and Delete leaves the OSD file alone; a test
        // that wants More sets this to 1 after save().
        put(i, RAM_OSD_ON, 0);
    }
    void window(int i, unsigned k, uint16_t enable, uint16_t source, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
        // Start of entry k as a live-image offset, which put() then moves into the slot. A source
        // is either an input such as SRC_HDMI1 or the crop bit with a crop table index; in the
        // second case the crop entry's key has to be written as well, as it names the input.
        const unsigned b = RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * k;
        put(i, b + RAM_WIN_ENABLE, enable);
        put(i, b + RAM_WIN_SOURCE, source);
        put(i, b + RAM_WIN_X, x);
        put(i, b + RAM_WIN_Y, y);
        put(i, b + RAM_WIN_W, w);
        put(i, b + RAM_WIN_H, h);
    }

    // The main menu's third entry.
    CustomMode* openFromMenu() {
        openPanel();
        panel::press({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_OK});
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns a pointer. The result may therefore be null, and the
        // tests that look for that use ASSERT_NE.
        EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
        return g_custommode;
    }
    // The page has to be open and the label has to exist: the result of findChild is used without
    // a check, so a misspelt name crashes the test instead of failing it.
    QString text(const char* name) const { return g_custommode->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    // isHidden() reports the widget's own state, so the answer does not depend on whether the
    // parents are on screen, as isVisible() would.
    bool shown(const char* name) const { return !g_custommode->findChild<QWidget*>(QString::fromLatin1(name))->isHidden(); }
    // Gives an empty list when there is no detail, so a contains() check on it is simply false.
    // The search takes in labels at any depth.
    QStringList detailTexts() const {
        QStringList out;
        if (!g_custommode->detail()) return out;
        for (QLabel* l : g_custommode->detail()->findChildren<QLabel*>()) out << l->text();
        return out;
    }
};

TEST_F(CustomModeTest, OpensOnTheModeInForceAndWrapsBothWays) {
    struct Case {
        uint16_t current;
        int keys;          // knob steps after opening (+ right, - left)
        const char* id;
        int selected;
    };
    // Mode 7 opens index 6. Both 0 (no mode in force) and 20 (beyond the 16 slots) open index 0.
    // One step left from index 0 wraps to 15, shown as ID:16, and one step right from mode 16
    // wraps to ID:1.
    const Case cases[] = {{0, 0, "ID:1", 0},    {7, 0, "ID:7", 6},  {0, -1, "ID:16", 15},
                          {16, 1, "ID:1", 0},   {20, 0, "ID:1", 0}, {3, 2, "ID:5", 4}};
    for (const Case& c : cases) {
        ram->setWord(RAM_CUR_MODE, c.current);
        openFromMenu();
        ASSERT_NE(g_custommode, nullptr);
        for (int k = 0; k < std::abs(c.keys); ++k) panel::press(c.keys > 0 ? panel::KEY_RIGHT : panel::KEY_LEFT);
        EXPECT_EQ(text("label_ID"), QString::fromLatin1(c.id)) << c.current << " " << c.keys;
        EXPECT_EQ(g_mode_select, c.selected);
        EXPECT_EQ(g_custommode->listBox()->combobox()->currentIndex(), c.selected);
        EXPECT_EQ(g_custommode->listBox()->combobox()->count(), 16);
        // Each case needs a new panel and image. Ending on SetUp leaves the fixture ready for the
        // TearDown that the test framework runs after the test body.
        TearDown();
        SetUp();
    }
}

TEST_F(CustomModeTest, UnsavedSlotShowsNoButtonsAndOkDoesNothing) {
    g_language = LANG_ENGLISH;
    openFromMenu();
    EXPECT_TRUE(shown("label_blank"));
    EXPECT_EQ(text("label_blank"), QStringLiteral("Usermode does not exist"));
    EXPECT_EQ(text("label_name"), QStringLiteral("Name:Mode1"));
    for (const char* b : {"Button_use", "Button_delete", "Button_more", "label_LED", "label_using"})
        EXPECT_FALSE(shown(b)) << b;
    EXPECT_EQ(g_custommode->detail(), nullptr);
    panel::press(panel::KEY_OK);
    EXPECT_EQ(g_custommode->button_level, 0);
    // The handlers are called directly, since the hidden buttons cannot be reached with the knob.
    // Comparing the whole image shows that neither handler writes a byte of it for an empty slot,
    // and the flag and the history show that nothing else is started.
    const std::vector<uint8_t> before(ram->ram_para, ram->ram_para + RAM_IMAGE_SIZE);
    g_custommode->on_Button_use_clicked();
    g_custommode->on_Button_delete_clicked();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram->ram_para));
    EXPECT_EQ(flag(), 0);
    EXPECT_TRUE(pf::shell::history().empty());
}

TEST_F(CustomModeTest, SummaryAndWindowListOfASavedSlot) {
    save(2);
    put(2, RAM_LED_WIDTH, 3840);
    put(2, RAM_LED_HEIGHT, 1080);
    // Window 0 shows crop table entry 2 (of HDMI1), window 2 a disabled HDMI3.
    window(2, 0, 1, 0x8002, 0, 0, 1920, 1080);
    // The window's source 0x8002 is the crop bit with table index 2. That entry's key names the
    // input, and the index is shown counted from 1, hence HDMI1_Crop3 below.
    put(2, RAM_CROP_TABLE + RAM_CROP_ENTRY_SIZE * 2 + RAM_CROP_KEY, 0x8000 | SRC_HDMI1);
    window(2, 2, 0, SRC_HDMI3, 100, 200, 640, 480);
    // 65535 is the largest 16-bit value; read as signed it would come out as -1 in place of the
    // [65535,0] expected below.
    window(2, 3, 1, SRC_HDMI3, 65535, 0, 1, 1);
    // Audio window 9 counts as window 0, whose sound is on.
    put(2, RAM_AUDIO_WIN, 9);
    putByte(2, RAM_WIN_TABLE + RAM_WIN_AUDIO_FLAGS, 0x80);
    ram->setWord(RAM_CUR_MODE, 3);
    g_language = LANG_ENGLISH;
    openFromMenu();

    EXPECT_EQ(text("label_ID"), QStringLiteral("ID:3"));
    EXPECT_EQ(text("label_LED"), QStringLiteral("LED size:3840x1080"));
    EXPECT_EQ(text("label_brightness"), QStringLiteral("Bri:80 CTRST:50 Volume:ON"));
    EXPECT_TRUE(shown("label_using"));
    EXPECT_FALSE(shown("label_blank"));
    EXPECT_FALSE(shown("Button_more"));
    const QStringList detail = detailTexts();
    // contains() compares whole label texts, so the source name and its ON or OFF have to stand in
    // one label, and the position and size in another.
    for (const char* t : {"HDMI1_Crop3 ON", "[0,0]1920x1080", "HDMI3 OFF", "[100,200]640x480", "HDMI3 ON",
                          "[65535,0]1x1", "1", "6"})
        EXPECT_TRUE(detail.contains(QString::fromUtf8(t))) << t << " in " << detail.join('|').toStdString();
}

TEST_F(CustomModeTest, VolumeFollowsTheAudioWindowsFlag) {
    struct Case {
        uint16_t audioWin;
        unsigned flaggedWindow;
        const char* text;
    };
    // Sound is ON only if the flag belongs to the window that RAM_AUDIO_WIN selects: 2 with the
    // flag on 2 is ON, 2 with the flag on 0 is OFF. The value 9 falls back to window 0 and finds
    // its flag; 6 does not select window 1, so the flag there leaves it OFF.
    const Case cases[] = {{2, 2, "Bri:80 CTRST:50 Volume:ON"},
                          {2, 0, "Bri:80 CTRST:50 Volume:OFF"},
                          {9, 0, "Bri:80 CTRST:50 Volume:ON"},
                          {6, 1, "Bri:80 CTRST:50 Volume:OFF"}};
    g_language = LANG_ENGLISH;
    for (const Case& c : cases) {
        save(0);
        put(0, RAM_AUDIO_WIN, c.audioWin);
        putByte(0, RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * c.flaggedWindow + RAM_WIN_AUDIO_FLAGS, 0x80);
        // Built directly, without the menu or a key press, so the constructor alone has to read
        // the slot and fill the summary. The page goes out of scope before the next case builds
        // its own.
        CustomMode page;
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("label_brightness"))->text(), QString::fromLatin1(c.text))
            << c.audioWin << " " << c.flaggedWindow;
        putByte(0, RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * c.flaggedWindow + RAM_WIN_AUDIO_FLAGS, 0);
    }
}

TEST_F(CustomModeTest, LedLineHasItsOwnTextInEveryLanguage) {
    save(0);
    struct Case {
        uint8_t language;
        const char* led;
        const char* name;
    };
    const Case cases[] = {{LANG_CHINESE, "LED参数:1920x1080", "名称:用户模式1"},
                          {LANG_ENGLISH, "LED size:1920x1080", "Name:Mode1"},
                          {LANG_RUSSIAN, "Размер LED:1920x1080", "Название:Слот1"},
                          {LANG_VIETNAMESE, "Kích thước LED:1920x1080", "Tên:Chế độ1"}};
    for (const Case& c : cases) {
        // Set before the page is built, because the constructor picks its texts by this value.
        g_language = c.language;
        CustomMode page;
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("label_LED"))->text(), QString::fromUtf8(c.led));
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("label_name"))->text(), QString::fromUtf8(c.name));
    }
}

TEST_F(CustomModeTest, AliasNameIsElidedAfterThePrefix) {
    save(4);
    // Alias ids count from 0: id 4 belongs to mode 5, the one opened here, and id 5 to the slot
    // one step to the right.
    writeFile("/data/configs/alias.json",
              R"({"namelist": {"usermode": [{"id": 4, "valid": "on", "name": "Evening show with a very long name"},)"
              R"( {"id": 5, "valid": "off", "name": "Hidden"}]}})");
    g_language = LANG_ENGLISH;
    ram->setWord(RAM_CUR_MODE, 5);
    openFromMenu();
    const QString name = text("label_name");
    EXPECT_TRUE(name.startsWith(QStringLiteral("Name:Evening"))) << name.toStdString();
    // U+2026 is the ellipsis that eliding puts at the end. Only the name is shortened; the prefix
    // stays whole in front of it.
    EXPECT_TRUE(name.endsWith(QChar(0x2026))) << name.toStdString();
    panel::press(panel::KEY_RIGHT);   // slot 6: the entry is off
    EXPECT_EQ(text("label_name"), QStringLiteral("Name:Mode6"));
}

TEST_F(CustomModeTest, InvokeCopiesTheSlotAndRaisesTheFlagWithoutRedrawing) {
    save(1);
    // The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, no value comes back within 256
    // bytes, so a copy that starts at the wrong place cannot pass the memcmp below.
    for (unsigned k = 0; k < RAM_MODE_AREA_SIZE; ++k) slot(1)[RAM_USER_MODE_DATA + k] = uint8_t(k * 7 + 3);
    // The pattern would leave a nonzero OSD field, so both of its bytes are cleared to keep the
    // slot without an OSD. This belongs after the fill and before the compare, which expects the
    // zeros in the live image too.
    slot(1)[ramModeRecord(RAM_OSD_ON)] = 0;
    slot(1)[ramModeRecord(RAM_OSD_ON) + 1] = 0;
    ram->setWord(RAM_CUR_MODE, 2);
    ram->RAM_SAVED_IMAGE[RAM_CUR_MODE] = 0;
    // Kept to show that invoking a mode does not also change the save request.
    const uint16_t saveReq = ram->word(RAM_MODE_SAVE_REQ);
    openFromMenu();
    // Cleared once the page is open, so that the refresh on the next OK hides the "using" label.
    // Its state after Invoke then tells whether the page was redrawn.
    ram->setWord(RAM_CUR_MODE, 0);
    panel::press(panel::KEY_OK);   // the button row: a refresh, no mode in force now
    panel::press(panel::KEY_OK);   // Invoke
    EXPECT_EQ(ram->word(RAM_CUR_MODE), 2);
    EXPECT_EQ(0, std::memcmp(ram->ram_para + RAM_MODE_AREA, slot(1) + RAM_USER_MODE_DATA, RAM_MODE_AREA_SIZE));
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(ram->word(RAM_MODE_SAVE_REQ), saveReq);
    EXPECT_EQ(g_custommode->button_level, 0);
    EXPECT_FALSE(shown("label_using"));   // not redrawn: as the last refresh left it
    EXPECT_FALSE(g_tip->isVisible());
    // One step away and back refreshes slot 2, and now the label appears because RAM_CUR_MODE is 2
    // again.
    panel::press({panel::KEY_RIGHT, panel::KEY_LEFT});
    EXPECT_TRUE(shown("label_using"));
}

TEST_F(CustomModeTest, DeleteRemovesTheFilesAndKeepsTheModeInForce) {
    struct Case {
        int slot;
        uint16_t osd;
        std::vector<std::string> commands;
    };
    // The directory carries the mode number in decimal, the OSD file the same number as two hex
    // digits: index 9 is mode 10, so custom_mode10 and MO0a.json. A slot without an OSD removes
    // only its directory. The history is compared as exact strings, double spaces included.
    const Case cases[] = {
        {9, 1, {"rm  -rf  /data/modes/custom_mode10", "rm  -rf  /data/modes/MO0a.json", "sync"}},
        {2, 0, {"rm  -rf  /data/modes/custom_mode3", "sync"}},
    };
    for (const Case& c : cases) {
        save(c.slot);
        put(c.slot, RAM_OSD_ON, c.osd);
        ram->setWord(RAM_CUR_MODE, uint16_t(c.slot + 1));
        g_language = LANG_ENGLISH;
        openFromMenu();
        panel::press(panel::KEY_OK);
        // With three buttons, two steps left go from Invoke over More to Delete. With two buttons,
        // a single step right gets there.
        if (c.osd) panel::press(panel::KEY_LEFT);   // Invoke -> More -> ... left wraps to More, then Delete
        panel::press(c.osd ? panel::KEY_LEFT : panel::KEY_RIGHT);
        EXPECT_EQ(g_custommode->button_select, CustomMode::BUTTON_DELETE);
        panel::press(panel::KEY_OK);
        EXPECT_EQ(pf::shell::history(), c.commands) << c.slot;
        EXPECT_EQ(ram->QevUserModeSaved(c.slot), 0);
        EXPECT_EQ(ram->word(RAM_CUR_MODE), c.slot + 1);
        EXPECT_TRUE(shown("label_blank"));
        EXPECT_EQ(text("label_blank"), QStringLiteral("Usermode does not exist"));
        EXPECT_FALSE(shown("Button_use"));
        EXPECT_FALSE(shown("Button_delete"));
        EXPECT_EQ(g_custommode->detail(), nullptr);
        TearDown();
        SetUp();
    }
}

// Slot 10 keeps its OSD in MO0a.json; More shows it in place of the window list.
class CustomModeOsdTest : public CustomModeTest {
protected:
    // The base SetUp has to run first, since it empties every slot and would undo the save. No OSD
    // file is written here, so that a test can open the page without one.
    void SetUp() override {
        CustomModeTest::SetUp();
        save(9);
        put(9, RAM_OSD_ON, 1);
        ram->setWord(RAM_CUR_MODE, 10);
        g_language = LANG_ENGLISH;
    }
    // The text goes into the JSON string unescaped, so the caller writes a line break as "\\n" in
    // C++: the file then holds \n, which the JSON reader turns into a new line. A quote in the
    // text would break the file.
    void writeOsd(const std::string& texts) {
        writeFile("/data/modes/MO0a.json",
                  R"({"name": "screen", "osdcount": 1, "oactcount": 1, "menu": [{"type": 0, "status": "on", )"
                  R"("pos": {"x": 0, "y": 0, "w": 1920, "h": 1080, "layer": "buttom"}, )"
                  R"("act": {"effect": 4, "speed": 5, "staytime": 0}, "backpara": {"enable": "on", "color": "0x102030"}, )"
                  R"("fontpara": {"startx": 0, "starty": 0, "fontw": 32, "fonth": 32, "wordspace": 0, "verticalspace": 0, "color": "FFFF00"}, )"
                  R"("texts": [")" + texts + R"("]}]})");
    }
    // Works only while the OSD detail is shown; with no detail or with the window list there is no
    // such label to read.
    QString osd(const char* name) const { return g_custommode->detail()->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
};

TEST_F(CustomModeOsdTest, MoreShowsTheOsdSummaryAndFirstThreeLines) {
    // Six lines, one of them blank. The blank is dropped and the first three of the rest are kept,
    // so "four" and "five" do not appear.
    writeOsd("one\\ntwo\\n\\nthree\\nfour\\nfive");
    openFromMenu();
    EXPECT_TRUE(shown("Button_more"));
    panel::press({panel::KEY_OK, panel::KEY_LEFT});   // Invoke, left wraps to More
    ASSERT_EQ(g_custommode->button_select, CustomMode::BUTTON_MORE);
    EXPECT_EQ(osd("label_osd_info"),
              QStringLiteral("osd [x:0,y:0,w:1920,h:1080] font size:32*32\nspace [h:0,v:0] char[x:0,y:0] speed:5,effect:move left"));
    EXPECT_EQ(osd("label_osd_text"), QStringLiteral("one\ntwo\nthree"));
    // The file gives one colour with a 0x prefix and the other without; both reach the style sheet
    // in the #RRGGBB form.
    EXPECT_EQ(g_custommode->detail()->findChild<QLabel*>(QStringLiteral("label_osd_text"))->styleSheet(),
              QStringLiteral("background-color:#102030;color:#FFFF00;"));

    panel::press(panel::KEY_OK);   // OK on More: no action, the OSD detail stays
    EXPECT_EQ(g_custommode->button_level, 0);
    EXPECT_NE(g_custommode->detail()->findChild<QLabel*>(QStringLiteral("label_osd_info")), nullptr);
    EXPECT_EQ(flag(), 0);
    panel::press(panel::KEY_RIGHT);   // the next refresh brings the window list back
    EXPECT_EQ(g_custommode->detail(), nullptr);   // slot 11 is not saved
}

TEST_F(CustomModeOsdTest, ShortTextAsStoredAndBackRestoresTheWindowList) {
    // Five lines, two of them blank. This text stays within what is shown as stored, so the blanks
    // survive, unlike in the six-line text of the test before.
    writeOsd("a\\n\\nb\\n\\nc");
    openFromMenu();
    panel::press({panel::KEY_OK, panel::KEY_RIGHT, panel::KEY_RIGHT});   // Invoke -> Delete -> More
    EXPECT_EQ(osd("label_osd_text"), QStringLiteral("a\n\nb\n\nc"));
    panel::press(panel::KEY_BACK);
    EXPECT_EQ(g_custommode->button_level, 0);
    // The missing OSD label shows that the detail was replaced and not just hidden, and the line
    // after it that a list stands in its place.
    EXPECT_EQ(g_custommode->detail()->findChild<QLabel*>(QStringLiteral("label_osd_info")), nullptr);
    EXPECT_TRUE(detailTexts().contains(QStringLiteral("1")));
}

// Texts the PC gives are shown as they stand: markup in the OSD text or in
// the mode's alias is not drawn, and the OSD's lines stay lines.
TEST_F(CustomModeOsdTest, MarkupInTheOsdTextAndTheAliasIsShownAsItStands) {
    writeOsd("<b>x</b>\\na<br>b");
    writeFile("/data/configs/alias.json",
              R"({"namelist": {"usermode": [{"id": 9, "valid": "on", "name": "<i>Show</i>"}]}})");
    openFromMenu();
    QLabel* name = g_custommode->findChild<QLabel*>(QStringLiteral("label_name"));
    EXPECT_EQ(name->text(), QStringLiteral("Name:<i>Show</i>"));
    // QLabel::text() returns the string it was given even when it is drawn as rich text, so the
    // comparison above cannot tell whether the tags are interpreted. This second check looks at
    // the drawing.
    EXPECT_TRUE(drawsLiterally(name));
    panel::press({panel::KEY_OK, panel::KEY_LEFT});   // Invoke, left wraps to More
    QLabel* text = g_custommode->detail()->findChild<QLabel*>(QStringLiteral("label_osd_text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("<b>x</b>\na<br>b"));
    EXPECT_TRUE(drawsLiterally(text));
}

TEST_F(CustomModeOsdTest, MissingOsdFileShowsZeros) {
    openFromMenu();
    panel::press({panel::KEY_OK, panel::KEY_LEFT});
    // Without the file each number reads 0, effect 0 is shown as "static" and the text is empty,
    // but the OSD detail is still built.
    EXPECT_EQ(osd("label_osd_info"),
              QStringLiteral("osd [x:0,y:0,w:0,h:0] font size:0*0\nspace [h:0,v:0] char[x:0,y:0] speed:0,effect:static"));
    EXPECT_EQ(osd("label_osd_text"), QString());
}

TEST_F(CustomModeTest, TwoButtonsWrapWithoutMore) {
    save(0);
    openFromMenu();
    // OK enters the button row on Invoke, the first step right goes to Delete, and the second
    // wraps back to Invoke because there is no More between them.
    panel::press({panel::KEY_OK, panel::KEY_RIGHT, panel::KEY_RIGHT});
    EXPECT_EQ(g_custommode->button_select, CustomMode::BUTTON_USE);
    panel::press(panel::KEY_LEFT);
    EXPECT_EQ(g_custommode->button_select, CustomMode::BUTTON_DELETE);
    // Compared character for character with the page's style sheet, so even a change of spacing
    // there has to be made here too.
    const QString focused = QStringLiteral("background-color: #212435;color: rgb(255, 255, 255);border:1px solid rgb(255, 171, 84);");
    EXPECT_EQ(g_custommode->button(CustomMode::BUTTON_DELETE)->styleSheet(), focused);
    EXPECT_NE(g_custommode->button(CustomMode::BUTTON_USE)->styleSheet(), focused);
}

TEST_F(CustomModeTest, BackGoesToTheMainMenuOrAfterTheModeKeyHome) {
    openFromMenu();
    panel::press(panel::KEY_MODE);   // does nothing on this page
    ASSERT_NE(g_custommode, nullptr);
    // This variable tells Back where to go: 0 after opening from the menu, 1 after the mode key.
    // Back also has to set it to 0 again, or the next visit from the menu would end on the home
    // screen.
    EXPECT_EQ(g_mode_shortcut_key, 0);
    panel::press(panel::KEY_BACK);
    EXPECT_EQ(g_custommode, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_EQ(g_lockwindow, nullptr);

    panel::press(panel::KEY_MODE);   // the main menu's mode key
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_EQ(g_mode_shortcut_key, 1);
    panel::press(panel::KEY_BACK);
    EXPECT_EQ(g_custommode, nullptr);
    EXPECT_EQ(g_mode_shortcut_key, 0);
    ASSERT_NE(g_lockwindow, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_HOME);
    EXPECT_EQ(panel::activePage(), g_lockwindow);
}

TEST_F(CustomModeTest, SyncRelabelsTheWholePageOnlyOnALanguageChange) {
    save(0);
    openFromMenu();
    // Changes the slot behind the open page. The first sync finds the same language and must leave
    // the old 1920 standing; the second one relabels the page and so reads 999.
    put(0, RAM_LED_WIDTH, 999);
    SyncUpdate::pInstance()->para_sync(1);
    EXPECT_EQ(text("label_LED"), QStringLiteral("LED参数:1920x1080"));   // redrawn only at the next refresh
    // The language is written to the image and not to g_language, so that the sync itself has to
    // notice the change and take it over.
    QevRamPara::put16(ram->ram_para, RAM_LANGUAGE, LANG_ENGLISH);
    SyncUpdate::pInstance()->para_sync(1);
    EXPECT_EQ(text("label_title"), QStringLiteral("User mode"));
    EXPECT_EQ(g_custommode->findChild<QPushButton*>(QStringLiteral("Button_use"))->text(), QStringLiteral("Invoke"));
    EXPECT_EQ(text("label_name"), QStringLiteral("Name:Mode1"));
    EXPECT_EQ(text("label_LED"), QStringLiteral("LED size:999x1080"));
    EXPECT_EQ(g_custommode->findChild<QComboBox*>()->currentText(), QStringLiteral("MODE 1"));
    // The window list is built apart from the fixed labels, so this checks that no Chinese "ON"
    // text is left in it after the switch to English.
    for (const QString& line : detailTexts()) EXPECT_FALSE(line.contains(QString::fromUtf8("开启"))) << line.toStdString();
}

TEST_F(CustomModeTest, Screens) {
    for (uint8_t language : panel::languages()) {
        save(0);
        window(0, 0, 1, SRC_HDMI1, 0, 0, 1920, 1080);
        // Source 0x8000 is the crop bit with index 0, so the key of the first crop entry, written
        // next, decides that this window shows HDMI2.
        window(0, 1, 1, 0x8000, 1920, 0, 1920, 1080);
        put(0, RAM_CROP_TABLE + RAM_CROP_KEY, 0x8000 | SRC_HDMI2);
        put(0, RAM_OSD_ON, 1);
        ram->setWord(RAM_CUR_MODE, 1);
        // Mode 1 gives the file number 01. In a raw string the \n of the text stays two
        // characters, as JSON wants it, so it needs no doubled backslash here.
        writeFile("/data/modes/MO01.json",
                  R"({"name": "s", "osdcount": 1, "oactcount": 1, "menu": [{"type": 0, "status": "on", )"
                  R"("pos": {"x": 0, "y": 0, "w": 1920, "h": 120, "layer": "buttom"}, "act": {"effect": 2, "speed": 3, "staytime": 0}, )"
                  R"("backpara": {"enable": "on", "color": "202040"}, "fontpara": {"startx": 0, "starty": 0, "fontw": 32, )"
                  R"("fonth": 32, "wordspace": 0, "verticalspace": 0, "color": "FFFFFF"}, "texts": ["Welcome\nto the show"]}]})");
        g_language = language;
        CustomMode* page = openFromMenu();
        panel::shootInLanguage(page, QStringLiteral("custommode_windows"));
        panel::press({panel::KEY_OK, panel::KEY_LEFT});
        panel::shootInLanguage(page, QStringLiteral("custommode_osd"));
        // Back leaves the button row, so that the step right moves to slot 2, which is empty, and
        // not to another button.
        panel::press({panel::KEY_BACK, panel::KEY_RIGHT});
        panel::shootInLanguage(page, QStringLiteral("custommode_unsaved"));
        TearDown();
        SetUp();
    }
}

// The largest wall with its windows at four-digit positions, each showing a
// crop of the table's last entries, half of them off: both columns of the
// window list, in each language.
TEST_F(CustomModeTest, ScreensWithFourDigitWindowsOnTheLargestWall) {
    constexpr uint16_t kWallW = 7680, kWallH = 4320;
    for (uint8_t language : panel::languages()) {
        save(0);
        put(0, RAM_LED_WIDTH, kWallW);
        put(0, RAM_LED_HEIGHT, kWallH);
        for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
            // Window 0 takes the last crop entry, window 1 the one before it, and so on, which
            // gives the highest crop numbers and so the widest names. The key has to be set for
            // the same entry that the window's source points to.
            const unsigned entry = RAM_CROP_COUNT - 1 - k;
            put(0, RAM_CROP_TABLE + RAM_CROP_ENTRY_SIZE * entry + RAM_CROP_KEY, uint16_t(RAM_CROP_KEY_USED | SRC_HDMI1));
            // k % 2 turns the odd windows on and the even ones off. Half of 7680x4320 is
            // 3840x2160, used for both position and size, hence the text expected below.
            window(0, k, k % 2, uint16_t(RAM_WIN_SOURCE_CROP | entry), kWallW / 2, kWallH / 2, kWallW / 2, kWallH / 2);
        }
        ram->setWord(RAM_CUR_MODE, 1);
        g_language = language;
        CustomMode* page = openFromMenu();
        EXPECT_TRUE(detailTexts().contains(QStringLiteral("[3840,2160]3840x2160")));
        panel::shootInLanguage(page, QStringLiteral("custommode_windows_largest"));
        TearDown();
        SetUp();
    }
}

// The two lines of each window in the list read apart as drawn: the
// underscore of a crop's name ("HDMI1_Crop2") stands nearer the letters of
// its name than the figures of the rectangle under it, so that it reads as
// part of the name, not as a line over the figures.
TEST_F(CustomModeTest, AnUnderscoreStandsNearerItsNameThanTheLineUnderIt) {
    for (uint8_t language : panel::languages()) {
        save(0);
        for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
            put(0, RAM_CROP_TABLE + RAM_CROP_ENTRY_SIZE * k + RAM_CROP_KEY, uint16_t(RAM_CROP_KEY_USED | SRC_HDMI1));
            window(0, k, 1, uint16_t(RAM_WIN_SOURCE_CROP | k), 3840, 3240, 3840, 3240);
        }
        ram->setWord(RAM_CUR_MODE, 1);
        g_language = language;
        CustomMode* page = openFromMenu();
        panel::shootInLanguage(page, QStringLiteral("custommode_crop_windows"));
        QWidget* detail = page->detail();
        // Label positions are used below as pixel positions in this picture, which holds as long
        // as the labels are direct children of the detail and one unit is one pixel.
        const QImage drawn = detail->grab().toImage();
        const QRgb ground = qRgb(0x10, 0x10, 0x1C);
        // A pixel counts as drawn when one of its channels differs from the ground by more than
        // 24, which passes over the faint edges of smoothed letters. For the red ground value 16,
        // 41 counts and 40 does not.
        auto lit = [&](int x, int y) {
            const QRgb p = drawn.pixel(x, y);
            return std::max({std::abs(qRed(p) - qRed(ground)), std::abs(qGreen(p) - qGreen(ground)),
                             std::abs(qBlue(p) - qBlue(ground))}) > 24;
        };
        auto litRow = [&](int y, const std::vector<int>& columns) {
            return std::any_of(columns.begin(), columns.end(), [&](int x) { return lit(x, y); });
        };
        int pairs = 0;
        for (QLabel* name : detail->findChildren<QLabel*>()) {
            if (!name->text().contains(QStringLiteral("_Crop"))) continue;
            for (QLabel* rect : detail->findChildren<QLabel*>()) {
                // Pairs a name with its own rectangle: same left edge, below the name, and at most
                // two name heights down, so that the rectangle of a later row is not taken.
                if (!rect->text().startsWith(QLatin1Char('[')) || rect->x() != name->x() || rect->y() <= name->y() ||
                    rect->y() - name->y() > 2 * name->height())
                    continue;
                ++pairs;
                // Where the name draws its underscore and the letter before
                // it (its foot stands on the line the underscore goes with).
                const QFontMetrics metrics(name->font());
                const int at = name->text().indexOf(QLatin1Char('_'));
                // The pixel columns that n characters starting at from take up, measured by the
                // width of the text before them. For "HDMI1_Crop2" the underscore is at index 5,
                // so its columns start after the width of "HDMI1". This needs text drawn from the
                // label's left edge.
                auto columnsOf = [&](int from, int n) {
                    std::vector<int> columns;
                    const int left = name->x() + metrics.horizontalAdvance(name->text().left(from));
                    for (int x = left; x < left + metrics.horizontalAdvance(name->text().mid(from, n)); ++x)
                        columns.push_back(x);
                    return columns;
                };
                // Walks up from the label's bottom to the first row with something drawn in these
                // columns. If they are empty, it ends at the label's top row.
                auto lowest = [&](const std::vector<int>& columns) {
                    int y = name->geometry().bottom();
                    while (y > name->y() && !litRow(y, columns)) --y;
                    return y;
                };
                const std::vector<int> underscoreColumns = columnsOf(at, 1);
                const int underscore = lowest(underscoreColumns);
                // Empty rows between the foot of the letter before and the underscore's lowest
                // row: with the underscore at row 20 and the foot at 17 this is 2.
                const int up = underscore - lowest(columnsOf(at - 1, 1)) - 1;
                int down = 0;
                // Counts the empty rows under the underscore, in its own columns only, since
                // figures to either side do not touch it. The count stops at the rectangle's
                // bottom if nothing is drawn there.
                while (underscore + 1 + down <= rect->geometry().bottom() && !litRow(underscore + 1 + down, underscoreColumns))
                    ++down;
                EXPECT_GT(down, up) << name->text().toStdString() << " over " << rect->text().toStdString()
                                    << " in language " << int(language);
            }
        }
        // Without this the test would pass if no pair were found, for example after a change to
        // the label texts or the layout.
        EXPECT_EQ(pairs, int(RAM_WIN_COUNT));
        TearDown();
        SetUp();
    }
}

// A name a PC gave a mode that starts with a capital carrying two marks:
// the summary is drawn at the size those marks need, whole, the window list
// under it keeping its rows, for a stored slot and one not stored.
TEST_F(CustomModeTest, ScreensWithAMarkedCapital) {
    for (uint8_t language : panel::languages()) {
        save(0);
        ram->setWord(RAM_CUR_MODE, 1);
        writeFile("/data/configs/alias.json", R"({"namelist": {"usermode": [{"id": 0, "valid": "on", "name": "Ấn tượng"}]}})");
        g_language = language;
        CustomMode* page = openFromMenu();
        panel::shootInLanguage(page, QStringLiteral("custommode_pc_capital"));
        // QFontInfo gives the size of the font really in use, where QFont would only repeat the
        // size asked for.
        EXPECT_EQ(QFontInfo(page->findChild<QLabel*>(QStringLiteral("label_name"))->font()).pixelSize(),
                  panel::kStackedOnCapitalPixels);
        panel::press(panel::KEY_RIGHT);
        panel::shootInLanguage(page, QStringLiteral("custommode_pc_capital_unsaved"));
        TearDown();
        SetUp();
    }
}

// Names a PC gave the modes, in each language: one with marks that need
// 13 px on a saved slot (the summary reads at that size), and a long one on
// an empty slot, which takes the room free beside it before it is cut.
TEST_F(CustomModeTest, ScreensWithNamesAPcGave) {
    const QString longName = QString::fromUtf8("Buổi tối biểu diễn ngoài trời phía trước sân khấu chính");
    for (uint8_t language : panel::languages()) {
        save(0);
        ram->setWord(RAM_CUR_MODE, 1);
        // The long name is placed between two raw strings without escaping, which works because it
        // holds no quote or backslash.
        writeFile("/data/configs/alias.json",
                  R"({"namelist": {"usermode": [{"id": 0, "valid": "on", "name": "Số 1 sân khấu"},)"
                  R"( {"id": 1, "valid": "on", "name": ")" + longName.toStdString() + R"("}]}})");
        g_language = language;
        CustomMode* page = openFromMenu();
        panel::shootInLanguage(page, QStringLiteral("custommode_pc_name"));
        panel::press(panel::KEY_RIGHT);   // slot 2, not saved
        panel::shootInLanguage(page, QStringLiteral("custommode_pc_name_unsaved"));
        const QLabel* name = page->findChild<QLabel*>(QStringLiteral("label_name"));
        const QWidget* frame = name->parentWidget();
        EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
        // Cut only where the frame ends, not with room to spare beside it.
        EXPECT_EQ(name->geometry().right(), frame->contentsRect().right()) << int(language);
        TearDown();
        SetUp();
    }
}

// Names a PC gave six modes (two Chinese and two Russian names alike up to
// their end, a long Chinese and a long Vietnamese name): walking the slots,
// each after its prefix keeps its first letters and those that tell it
// apart from the others, in every language.
TEST_F(CustomModeTest, ModeNamesKeepTheLettersThatTellThemApart) {
    const QStringList names = namesAlikeToTheirEnd();
    for (uint8_t language : panel::languages()) {
        std::string list;
        for (int i = 0; i < names.size(); ++i) {
            save(i);
            // The id is the slot index, so name i belongs to slot i, and the walk below, which
            // starts at mode 1, meets the names in list order.
            list += std::string(i ? ", " : "") + R"({"id": )" + std::to_string(i) + R"(, "valid": "on", "name": ")" +
                    names[i].toStdString() + R"("})";
        }
        ram->setWord(RAM_CUR_MODE, 1);
        writeFile("/data/configs/alias.json", R"({"namelist": {"usermode": [)" + list + "]}}");
        g_language = language;
        CustomMode* page = openFromMenu();
        const QString prefix = panel::text("名称:", "Name:", "Название:", "Tên:");
        QStringList shown;
        for (int i = 0; i < names.size(); ++i) {
            const QString line = page->findChild<QLabel*>(QStringLiteral("label_name"))->text();
            EXPECT_TRUE(line.startsWith(prefix)) << line.toStdString();
            // The prefix is cut off so that only what is left of the name itself is compared with
            // the full names.
            shown << line.mid(prefix.size());
            panel::shootInLanguage(page, QStringLiteral("custommode_names_alike_slot%1").arg(i + 1));
            panel::press(panel::KEY_RIGHT);
        }
        expectNamesToldApart(shown, names);
        TearDown();
        SetUp();
    }
}

// Names a PC gave five of the modes: three whose marks need 13 px, one
// with other stacked marks, one Russian. Walking the slots with the knob,
// the summary's lines (ID, LED, picture) keep one size, the mode's name
// keeps one size (the 13 px the names need), and the page keeps one layout
// for every slot (the same place for each line, the rule and the window
// list of every saved slot), in every language.
TEST_F(CustomModeTest, SummaryKeepsOneSizeWhicheverSlotIsShown) {
    const char* const summary[] = {"label_ID", "label_name", "label_LED", "label_brightness"};
    for (uint8_t language : panel::languages()) {
        for (int i : {0, 1, 2, 3, 15}) save(i);
        ram->setWord(RAM_CUR_MODE, 1);
        writeFile("/data/configs/alias.json",
                  R"({"namelist": {"usermode": [{"id": 0, "valid": "on", "name": "Số 1 sân khấu"},)"
                  R"( {"id": 1, "valid": "on", "name": "Проектор зал"},)"
                  R"( {"id": 2, "valid": "on", "name": "Buổi sáng Sớm"},)"
                  R"( {"id": 3, "valid": "on", "name": "Đầu vào chính"},)"
                  R"( {"id": 15, "valid": "on", "name": "Tối thứ Bảy"}]}})");
        g_language = language;
        CustomMode* page = openFromMenu();
        std::map<std::string, std::set<int>> sizes;
        std::set<std::vector<int>> layouts;
        // Walks all the slots, empty ones too, since a font that changed only on an empty slot
        // would still make the summary jump while the knob turns.
        for (int i = 0; i < int(RAM_USER_MODE_COUNT); ++i) {
            for (const char* name : summary)
                sizes[name].insert(QFontInfo(page->findChild<QLabel*>(QString::fromLatin1(name))->font()).pixelSize());
            // An empty slot has no detail, so its geometry can be read only for a saved one.
            if (ram->QevUserModeSaved(i)) {
                std::vector<int> layout;
                for (const char* name : summary) {
                    const QRect r = page->findChild<QLabel*>(QString::fromLatin1(name))->geometry();
                    // The width is left out: only the place and the height of each line are held
                    // to be the same in every slot.
                    layout.insert(layout.end(), {r.x(), r.y(), r.height()});
                }
                const QRect detail = page->detail()->geometry();
                layout.insert(layout.end(), {detail.y(), detail.height()});
                layouts.insert(layout);
            }
            if (i < 4 || i == 15) panel::shootInLanguage(page, QStringLiteral("custommode_pc_names_slot%1").arg(i + 1));
            panel::press(panel::KEY_RIGHT);
        }
        // A set with a single entry means the same size was found in each slot. The name may have
        // a size of its own; the other three lines have to share one, as checked below.
        for (const auto& line : sizes) EXPECT_EQ(line.second.size(), 1u) << line.first << " in language " << int(language);
        EXPECT_EQ(sizes["label_name"], std::set<int>{panel::kToneOnCapPixels}) << int(language);
        EXPECT_EQ(sizes["label_ID"], sizes["label_LED"]) << int(language);
        EXPECT_EQ(sizes["label_ID"], sizes["label_brightness"]) << int(language);
        EXPECT_EQ(layouts.size(), 1u) << int(language);
        TearDown();
        SetUp();
    }
}

}  // namespace
