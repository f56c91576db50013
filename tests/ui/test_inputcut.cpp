// The input crop page: source tabs, the crop list and its pages, the editor
// for adding, editing and deleting crops, numbers typed on the keypad, the
// way back and its screens.
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <set>

#include "crop_fixture.h"
#include "support/keypad_shots.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/pages/inputcut.h"

namespace {

using namespace panel;

// The largest side a crop takes.
constexpr uint16_t kMaxCropSide = 32767;

// Fixture for the crop page. A test first writes crops into the parameter memory, then hands
// onPage a list of steps. Presses and checks run while the page is open, so a step may only touch
// page() when it runs, not when the list is built. Tests that loop over cases or languages call
// TearDown and SetUp between rounds, so that crops, flag and open pages of one round do not reach
// the next.
class InputCutTest : public CropPageTest {
protected:
    // Puts id k at table index k - 1, so the order of the table and the order of the ids agree.
    // Tests that need them to differ call crop() themselves.
    void crops(int n, uint8_t source = SRC_HDMI1) {
        for (int id = 1; id <= n; ++id) crop(unsigned(id - 1), source, id);
    }
    // A byte copy of the whole crop table. Comparing two copies shows that a refused action
    // changed no entry at all, not just the one under test.
    std::vector<uint8_t> table() const {
        return std::vector<uint8_t>(ram->ram_para + RAM_CROP_TABLE, ram->ram_para + RAM_CROP_TABLE + RAM_CROP_COUNT * RAM_CROP_ENTRY_SIZE);
    }
    // Opens the page from the settings menu (main menu entry 4, menu entry 2)
    // and runs the steps on it; the page is left open unless they close it.
    void onPage(std::vector<Step> steps) {
        openPanel();
        std::vector<Step> all = {keys({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}), key(KEY_OK), key(KEY_RIGHT), key(KEY_OK),
                                 check([] { ASSERT_NE(g_inputcut, nullptr); })};
        all.insert(all.end(), steps.begin(), steps.end());
        // Both pointers are tested because the steps may already have left: Back from the source
        // tabs clears g_inputcut, and the mode key clears g_option as well.
        all.push_back(check([] {
            if (g_inputcut) g_inputcut->close();   // ends its loop; TearDown deletes it
            if (g_option) g_option->close();
        }));
        run(all);
    }
    static InputCut* page() { return g_inputcut; }
    // Gives an empty string when there is no entry i on the shown page, which lets a caller walk
    // the entries until the first empty name.
    static QString entryName(int i) {
        QLabel* l = page()->listFrame()->findChild<QLabel*>(QStringLiteral("entry%1_name").arg(i));
        return l ? l->text() : QString();
    }
    // QLabel derives from QFrame, so the search also meets labels such as entry0_name. The
    // anchored pattern leaves them out and counts just the entry frames; it takes a single digit,
    // enough for the six entries of a page.
    static int entriesShown() { return page()->listFrame()->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^entry\\d$"))).size(); }
    static bool editorOpen() { return page()->editor()->isVisible(); }
};

// N is the number of entries, the whole input plus the crops. On page 0 position 0 is the add
// button and the entries take 1 to 6; later pages have no add button, so their entries start at 0.
// With N=13 the pages hold 6, 6 and 1 entries: left from add lands on page 2 position 0, and left
// again on page 1 position 5.
TEST_F(InputCutTest, CropListWrapsOverItsPages) {
    struct Case {
        const char* what;
        int crops;
        std::vector<int> keys;   // in the list, from the add button
        uint8_t position, page;
    };
    const Case cases[] = {
        {"N=1: right from the whole input wraps to add", 0, {KEY_RIGHT, KEY_RIGHT}, 0, 0},
        {"N=1: left from add to the whole input", 0, {KEY_LEFT}, 1, 0},
        {"N=6: right from position 6 wraps", 5, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 0, 0},
        {"N=6: left from add to position 6", 5, {KEY_LEFT}, 6, 0},
        {"N=7: right from position 6 to page 1", 6, {KEY_LEFT, KEY_LEFT, KEY_RIGHT}, 0, 1},
        {"N=7: right again wraps to add", 6, {KEY_LEFT, KEY_RIGHT}, 0, 0},
        {"N=7: left from add to page 1", 6, {KEY_LEFT}, 0, 1},
        {"N=7: left from page 1 to position 6", 6, {KEY_LEFT, KEY_LEFT}, 6, 0},
        {"N=13: left from page 2 position 0 to page 1 position 5", 12, {KEY_LEFT, KEY_LEFT}, 5, 1},
    };
    for (const Case& c : cases) {
        crops(c.crops);
        onPage({key(KEY_OK), check([&] {
                    ASSERT_EQ(page()->state, InputCut::STATE_CROPS);
                    // The list opens with the focus on the add button, position 0, and the keys of
                    // each case count from there.
                    EXPECT_EQ(page()->addButton()->styleSheet(), QStringLiteral("border:1px solid rgb(255,171,84);"));
                    for (int k : c.keys) key(k)();
                    EXPECT_EQ(page()->position, c.position) << c.what;
                    EXPECT_EQ(page()->page, c.page) << c.what;
                })});
        TearDown();
        SetUp();
    }
}

TEST_F(InputCutTest, TabsShowCountsAndListShowsTheSource) {
    crops(2);
    // Set before the page opens, because the text for a missing signal is compared in English
    // further down.
    g_language = LANG_ENGLISH;
    onPage({check([] {
        // A tab counts the whole input too, so two crops give 3 and an input without crops gives
        // 1. The angle brackets belong to the label's markup and keep the digit from matching
        // inside a longer number.
        EXPECT_TRUE(page()->findChild<QLabel*>(QStringLiteral("sourcelistseq0name"))->text().contains(QStringLiteral(">3<")));
        EXPECT_TRUE(page()->findChild<QLabel*>(QStringLiteral("sourcelistseq1name"))->text().contains(QStringLiteral(">1<")));
        EXPECT_EQ(entryName(0), QStringLiteral("HDMI1"));
        EXPECT_EQ(page()->listFrame()->findChild<QLabel*>(QStringLiteral("entry0_size"))->text(), QStringLiteral("1920x1080@60Hz"));
        EXPECT_EQ(entryName(1), QStringLiteral("HDMI1_crop1"));
        EXPECT_EQ(page()->listFrame()->findChild<QLabel*>(QStringLiteral("entry1_size"))->text(), QStringLiteral("640x480"));
        key(KEY_RIGHT)();   // HDMI2, no signal
        EXPECT_EQ(page()->source, SRC_HDMI2);
        EXPECT_EQ(page()->tabHighlight()->geometry(), QRect(54, 32, 53, 49));   // under the title, down to the list
        EXPECT_EQ(page()->listFrame()->findChild<QLabel*>(QStringLiteral("entry0_size"))->text(), QStringLiteral("No signal"));
        key(KEY_LEFT)();
        // The first left goes from HDMI2 back to HDMI1, the second wraps from the first tab to the
        // last, position 5.
        key(KEY_LEFT)();   // EXT
        EXPECT_EQ(page()->source, SRC_EXT);
        key(KEY_OK)();
        key(KEY_BACK)();   // back to the tab it came from
        EXPECT_EQ(page()->state, InputCut::STATE_SOURCES);
        EXPECT_EQ(page()->position, 5);
    })});
}

TEST_F(InputCutTest, AddEditAndDelete) {
    crops(2);
    // OK on the whole input does nothing; OK on add opens an editor without Delete.
    onPage({keys({KEY_OK, KEY_RIGHT, KEY_OK}), check([] {
                EXPECT_EQ(page()->state, InputCut::STATE_CROPS);
                EXPECT_FALSE(editorOpen());
                key(KEY_LEFT)();
                key(KEY_OK)();
                EXPECT_EQ(page()->state, InputCut::STATE_ADDING);
                EXPECT_TRUE(editorOpen());
                // A new crop starts as the whole input: origin 0,0 and the size of the live
                // 1920x1080 timing.
                EXPECT_EQ(page()->field(InputCut::EL_X)->text(), QStringLiteral("0"));
                EXPECT_EQ(page()->field(InputCut::EL_Y)->text(), QStringLiteral("0"));
                EXPECT_EQ(page()->field(InputCut::EL_W)->text(), QStringLiteral("1920"));
                EXPECT_EQ(page()->field(InputCut::EL_H)->text(), QStringLiteral("1080"));
                EXPECT_FALSE(page()->element(InputCut::EL_DELETE)->isVisible());
                EXPECT_FALSE(page()->addButton()->isVisible());
                key(KEY_BACK)();
                EXPECT_FALSE(editorOpen());
                EXPECT_EQ(page()->state, InputCut::STATE_CROPS);
            })});
    TearDown();
    SetUp();
    // Edit crop 2: its rectangle changes, its key and the count stay.
    crops(2);
    // Gives crop 2 a rectangle of its own at table index 1, so that the fields can be told from
    // the defaults of a new crop.
    crop(1, SRC_HDMI1, 2, 10, 20, 300, 200);
    ram->QevCropSourceInit();
    // Read without an offset, since the key is the first word of an entry. It carries the source
    // and the id, and an edit must leave it alone, or windows and names that refer to the crop
    // would lose it.
    const uint16_t key2 = ram->word(entry(1));
    // Left from the add button wraps to the last entry, position 3: the whole input is 1, crop 1
    // is 2 and crop 2 is 3.
    onPage({keys({KEY_OK, KEY_LEFT, KEY_OK}), check([] {
                EXPECT_EQ(page()->state, InputCut::STATE_EDITING);
                EXPECT_EQ(page()->field(InputCut::EL_X)->text(), QStringLiteral("10"));
                EXPECT_EQ(page()->field(InputCut::EL_W)->text(), QStringLiteral("300"));
                EXPECT_TRUE(page()->element(InputCut::EL_DELETE)->isVisible());
                EXPECT_TRUE(page()->findChild<QLabel*>(QStringLiteral("label_change_source"))->text().endsWith(QStringLiteral("HDMI1-Crop-2")));
                key(KEY_RIGHT)();
                key(KEY_RIGHT)();   // W
                key(KEY_OK)();      // the keypad
            }),
            typeOnKeypad(QStringLiteral("1280")), check([] {
                while (page()->position != 3 + InputCut::EL_OK) key(KEY_RIGHT)();   // H, Delete, Cancel, OK
                // Cleared right before OK, so the 1 expected at the end can only come from storing
                // the crop.
                setFlag(0);
                key(KEY_OK)();
            })});
    EXPECT_EQ(ram->word(entry(1) + RAM_CROP_KEY), key2);
    // Just W was typed; X and H must come back from the editor as they were, 10 and 200.
    EXPECT_EQ(ram->word(entry(1) + RAM_CROP_X), 10);
    EXPECT_EQ(ram->word(entry(1) + RAM_CROP_W), 1280);
    EXPECT_EQ(ram->word(entry(1) + RAM_CROP_H), 200);
    // Counts crops alone, without the whole input: 2 here, where the tab would show 3.
    EXPECT_EQ(ram->QevGetSourceNum(SRC_HDMI1, 40), 2);
    EXPECT_EQ(flag(), 1);
    TearDown();
    SetUp();
    // Delete crop 1.
    crops(2);
    // Two rights reach crop 1 at position 2 and OK opens the editor on X. Going left from X wraps
    // to OK, then Cancel, then Delete.
    onPage({keys({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK, KEY_LEFT, KEY_LEFT, KEY_LEFT}), check([] {
                ASSERT_EQ(page()->position, 3 + InputCut::EL_DELETE);
                key(KEY_OK)();
                EXPECT_EQ(page()->state, InputCut::STATE_CROPS);
                EXPECT_EQ(entriesShown(), 2);
                // Crop 2 moves up to the second place of the list but keeps its id, and so its
                // name.
                EXPECT_EQ(entryName(1), QStringLiteral("HDMI1_crop2"));
            })});
    // Deleting clears the key in place; the other entries keep their table index, which windows
    // and aliases refer to.
    EXPECT_EQ(ram->word(entry(0) + RAM_CROP_KEY), 0);
    EXPECT_EQ(ram->QevGetSourceNum(SRC_HDMI1, 40), 1);
}

// A key of 0 marks a free entry. With id 1 cleared and id 2 kept, the next crop takes id 1 and
// table index 0 instead of going on with id 3.
TEST_F(InputCutTest, AddTakesTheLowestFreeIdAndFullTableAddsNothing) {
    crop(0, SRC_HDMI1, 1);
    crop(1, SRC_HDMI1, 2);
    ram->setWord(entry(0) + RAM_CROP_KEY, 0);   // id 1 deleted
    // Steps that add a crop with the default rectangle: the first OK enters the list on the add
    // button, the second opens the editor on X.
    const auto addWithDefaults = [] {
        return std::vector<Step>{keys({KEY_OK, KEY_OK}), check([] {
                                     // The number in the editor's head is not the id to be stored:
                                     // it reads 2 here, while the new crop gets id 1, as the list
                                     // shows afterwards.
                                     EXPECT_TRUE(page()->findChild<QLabel*>(QStringLiteral("label_change_source"))->text().endsWith(QStringLiteral("-Crop-2")));
                                     for (int k = 0; k < 5; ++k) key(KEY_RIGHT)();   // X Y W H (Delete skipped) Cancel OK
                                     // source_current_check() gives the number of entries that
                                     // stand before the editor's elements, so the difference is
                                     // the element's own number.
                                     ASSERT_EQ(page()->position - (page()->source_current_check()), InputCut::EL_OK);
                                     key(KEY_OK)();
                                     EXPECT_FALSE(editorOpen());
                                 })};
    };
    std::vector<Step> steps = addWithDefaults();
    steps.push_back(check([] {
        // The list is in id order, so the crop just added comes before the older crop 2.
        EXPECT_EQ(entryName(1), QStringLiteral("HDMI1_crop1"));
        EXPECT_EQ(entryName(2), QStringLiteral("HDMI1_crop2"));
    }));
    onPage(steps);
    // For id 1 the key is the source with the top bit set and nothing more.
    EXPECT_EQ(ram->word(entry(0) + RAM_CROP_KEY), 0x8000 | SRC_HDMI1);   // id 1 in the first free entry
    EXPECT_EQ(ram->word(entry(0) + RAM_CROP_W), 1920);
    EXPECT_EQ(ram->word(entry(0) + RAM_CROP_H), 1080);
    TearDown();
    SetUp();
    // Every table entry is taken; k % 40 + 1 keeps the ids within 1 to 40. Index 39 is then given
    // to HDMI1, so its list has two entries: the whole input and one crop.
    for (unsigned k = 0; k < RAM_CROP_COUNT; ++k) crop(k, SRC_HDMI2, int(k % 40) + 1);
    crop(39, SRC_HDMI1, 1);
    const std::vector<uint8_t> full = table();
    setFlag(0);
    onPage({keys({KEY_OK, KEY_OK}), check([] {
                for (int k = 0; k < 5; ++k) key(KEY_RIGHT)();
                key(KEY_OK)();
                EXPECT_EQ(page()->state, InputCut::STATE_CROPS);
                EXPECT_EQ(entriesShown(), 2);
            })});
    // OK closes the editor as after a successful add, so only the untouched table and the flag
    // left at 0 show that nothing was stored.
    EXPECT_EQ(table(), full);
    EXPECT_EQ(flag(), 0);
}

// X and Y take 0 to 32767, W and H 1 to 32767. The limits are on each number, not on its fit in
// the input: Y 32767 is stored under a 1080 line signal. 70000 matters because cut to 16 bits it
// would become 4464 and look valid.
TEST_F(InputCutTest, TypedNumbersAreStoredOnlyWhenValid) {
    struct Case {
        const char* what;
        uint8_t field;
        const char* text;
        bool typed;   // on the keypad (digits only), else written into the field
        bool stored;
    };
    const Case cases[] = {
        {"empty W", InputCut::EL_W, "", true, false},        {"letters in X", InputCut::EL_X, "abc", false, false},
        {"70000 for W", InputCut::EL_W, "70000", true, false}, {"32768 for H", InputCut::EL_H, "32768", true, false},
        {"W 0", InputCut::EL_W, "0", true, false},           {"H 0", InputCut::EL_H, "0", true, false},
        {"X 0", InputCut::EL_X, "0", true, true},            {"W 1920", InputCut::EL_W, "1920", true, true},
        {"Y 32767", InputCut::EL_Y, "32767", true, true},    {"signed X", InputCut::EL_X, "-5", false, false},
    };
    for (const Case& c : cases) {
        crops(1);
        // None of the accepted numbers equals the 5 or 100 stored here, so a field that was not
        // written cannot pass for one that was.
        crop(0, SRC_HDMI1, 1, 5, 5, 100, 100);
        ram->QevCropSourceInit();
        const std::vector<uint8_t> before = table();
        setFlag(0);
        std::vector<Step> steps = {keys({KEY_OK, KEY_LEFT, KEY_OK}), check([&] {
                                       ASSERT_EQ(page()->state, InputCut::STATE_EDITING);
                                       // The editor opens on X, element 0, so the element's number
                                       // is also the count of presses to reach it: two for W.
                                       for (int k = 0; k < c.field; ++k) key(KEY_RIGHT)();
                                       // Letters and a sign cannot be typed on the keypad, so such
                                       // text goes straight into the field; the check made on OK
                                       // has to catch it.
                                       if (!c.typed) page()->field(c.field)->setText(QString::fromLatin1(c.text));
                                   })};
        if (c.typed) {
            steps.push_back(key(KEY_OK));
            steps.push_back(typeOnKeypad(QString::fromLatin1(c.text)));
        }
        steps.push_back(check([&] {
            EXPECT_EQ(page()->field(c.field)->text(), QString::fromLatin1(c.text)) << c.what;
            // The whole input and one crop stand before the editor's elements.
            const int n = 2;
            while (page()->position != n + InputCut::EL_OK) key(KEY_RIGHT)();
            key(KEY_OK)();
            if (c.stored) {
                EXPECT_FALSE(editorOpen()) << c.what;
                EXPECT_EQ(page()->state, InputCut::STATE_CROPS);
            } else {
                EXPECT_TRUE(editorOpen()) << c.what;
                EXPECT_EQ(page()->state, InputCut::STATE_EDITING);
                // A refused number takes the focus from OK back to the field at fault and gives it
                // a red border. For W that is position 2 + 2 = 4.
                EXPECT_EQ(page()->position, n + c.field) << c.what;
                EXPECT_EQ(page()->field(c.field)->styleSheet(),
                          QStringLiteral("color:rgb(255, 255, 255);background-color: rgb(33, 36, 53);border:1px solid rgb(255,0,0);font:10px"));
            }
        }));
        onPage(steps);
        if (c.stored) {
            // X, Y, W and H are consecutive 16 bit words in the order of the fields, hence two
            // bytes per field: W lies at RAM_CROP_X + 4.
            EXPECT_EQ(ram->word(entry(0) + RAM_CROP_X + 2 * c.field), QString::fromLatin1(c.text).toUShort()) << c.what;
            EXPECT_EQ(flag(), 1) << c.what;
        } else {
            EXPECT_EQ(table(), before) << c.what;
            EXPECT_EQ(flag(), 0) << c.what;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(InputCutTest, KeypadTitleFollowsTheFieldAndLanguage) {
    g_language = LANG_CHINESE;
    // OK enters the list, OK on add opens the editor, and two rights go from X to W, whose default
    // is the input's width.
    onPage({keys({KEY_OK, KEY_OK, KEY_RIGHT, KEY_RIGHT}), key(KEY_OK), check([] {
                EXPECT_EQ(g_numberkeyboard->titleText(), QStringLiteral("宽"));
                EXPECT_EQ(g_numberkeyboard->shownText(), QStringLiteral("1920"));
                // g_lineedit is the field the keypad was opened for.
                EXPECT_EQ(g_lineedit, page()->field(InputCut::EL_W));
            }),
            key(KEY_BACK), check([] {
                EXPECT_EQ(page()->field(InputCut::EL_W)->text(), QStringLiteral("1920"));   // closed without a result
                key(KEY_LEFT)();
                key(KEY_LEFT)();
            }),
            key(KEY_OK), check([] { EXPECT_EQ(g_numberkeyboard->titleText(), QStringLiteral("X")); }), key(KEY_BACK)});
}

// The list on screen can be older than the table. OK looks the crop up again, finds its key gone,
// opens no editor and rebuilds the list from three entries to two.
TEST_F(InputCutTest, OkOnACropThatIsGoneOpensNoEditor) {
    crops(2);
    onPage({keys({KEY_OK, KEY_LEFT}), check([] {
                ASSERT_EQ(page()->position, 3);   // crop 2, table index 1
                QevRamPara::pInstance()->setWord(RAM_CROP_TABLE + RAM_CROP_ENTRY_SIZE * 1, 0);   // removed by the PC
                key(KEY_OK)();
                EXPECT_FALSE(editorOpen());
                EXPECT_EQ(page()->state, InputCut::STATE_CROPS);
                EXPECT_EQ(entriesShown(), 2);
            })});
}

// The counts and the list come from the id bitmaps, not straight from the table. Opening must
// rebuild them, or with the cleared bitmaps HDMI2 would show no crops instead of three.
TEST_F(InputCutTest, OpeningRebuildsTheCropIdBitmaps) {
    crops(3, SRC_HDMI2);
    std::memset(g_cut_source_state, 0, sizeof g_cut_source_state);   // stale, as after a PC write
    onPage({key(KEY_RIGHT), check([] {
                EXPECT_EQ(page()->entry_count[SRC_HDMI2], 4);
                EXPECT_EQ(entriesShown(), 4);
                EXPECT_EQ(entryName(3), QStringLiteral("HDMI2_crop3"));
            })});
}

TEST_F(InputCutTest, AliasNamesFollowTheTableIndex) {
    // Table index and id are crossed on purpose: index 0 holds id 2 and index 5 holds id 1. The
    // list goes by id, the aliases by index, so the alias with id 0 names the second crop.
    crop(0, SRC_HDMI1, 2);
    crop(5, SRC_HDMI1, 1);
    writeFile("/data/configs/alias.json",
              R"({"namelist": {"crop": [{"id": 0, "valid": "on", "name": "<b>L</b> half"}, {"id": 5, "valid": "off", "name": "X"}]}})");
    onPage({check([] {
        EXPECT_EQ(entryName(1), QStringLiteral("HDMI1_crop1"));   // table index 5: its entry is off
        EXPECT_EQ(entryName(2), QStringLiteral("<b>L</b> half"));   // table index 0, markup as it stands
        EXPECT_TRUE(drawsLiterally(page()->listFrame()->findChild<QLabel*>(QStringLiteral("entry2_name"))));
    })});
}

TEST_F(InputCutTest, BackReturnsToTheSettingsMenu) {
    onPage({key(KEY_BACK), check([] {
                EXPECT_EQ(g_inputcut, nullptr);
                EXPECT_EQ(g_page_focus, PAGE_OPTION);
                EXPECT_NE(g_option, nullptr);
            })});
}

// The mode key works from the deepest level, with the editor open, and takes down the settings
// menu under the page as well.
TEST_F(InputCutTest, ModeKeyInTheEditorClosesPageAndMenu) {
    onPage({keys({KEY_OK, KEY_OK}), key(KEY_MODE), check([] {
                EXPECT_EQ(g_inputcut, nullptr);
                EXPECT_EQ(g_option, nullptr);
                ASSERT_NE(g_custommode, nullptr);
                EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
            })});
}

TEST_F(InputCutTest, LanguageChangeRetranslatesAtOnce) {
    onPage({check([] {
        // The language goes into the parameter memory alone, and g_language is not touched here:
        // the sync has to notice the change and redraw the open page's texts.
        QevRamPara::put16(QevRamPara::pInstance()->ram_para, RAM_LANGUAGE, LANG_RUSSIAN);
        SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
        EXPECT_EQ(page()->findChild<QLabel*>(QStringLiteral("label_title"))->text(), QStringLiteral("Источник"));
        EXPECT_EQ(page()->findChild<QLabel*>(QStringLiteral("label_W"))->text(), QStringLiteral("Ширина"));
        EXPECT_EQ(page()->element(InputCut::EL_CANCEL)->property("text").toString(), QStringLiteral("Отмена"));
    })});
}

TEST_F(InputCutTest, Screens) {
    const auto shots = [](const char* name) { return check([name] { shootInLanguage(page(), QString::fromLatin1(name)); }); };
    for (uint8_t language : languages()) {
        // Seven crops and the whole input make eight entries, so left from the add button goes to
        // page 1, and right from there wraps back to add for the next shot.
        crops(7);
        g_language = language;
        std::vector<Step> steps = {shots("inputcut_sources"), key(KEY_OK), key(KEY_LEFT), shots("inputcut_list_page1"),
                                   key(KEY_RIGHT), key(KEY_OK), shots("inputcut_adding"),
                                   keys({KEY_BACK, KEY_RIGHT, KEY_RIGHT, KEY_OK}), shots("inputcut_editing")};
        // The page is passed as a function because the steps are built before the page exists;
        // g_inputcut is read when each step runs.
        const std::vector<Step> keypad = keypadOverFields(
            [] { return page(); }, {"lineEdit_X", "lineEdit_Y", "lineEdit_W", "lineEdit_H"}, QStringLiteral("inputcut_keypad"));
        steps.insert(steps.end(), keypad.begin(), keypad.end());
        onPage(steps);
        TearDown();
        SetUp();
    }
}

// What only a working device shows, in each language: an input without
// signal, the largest live timing, crops of the largest size and a long
// alias a PC gave a crop.
TEST_F(InputCutTest, ScreensOfLiveStates) {
    const struct {
        const char* name;
        std::function<void()> set;
    } states[] = {
        {"inputcut_no_signal", [this] { timing(SRC_HDMI1, 0, 0, 0); }},
        {"inputcut_largest", [this] {
             timing(SRC_HDMI1, 3840, 2160, 120);
             // The highest ids and the largest sides give long names and size texts. Five crops
             // beside the whole input fill one page of six.
             for (unsigned k = 0; k < 5; ++k) crop(k, SRC_HDMI1, int(RAM_CROP_COUNT - k), 0, 0, kMaxCropSide, kMaxCropSide);
         }},
        {"inputcut_long_alias", [this] {
             writeFile("/data/configs/alias.json",
                          R"({"namelist": {"crop": [{"id": 0, "valid": "on", "name": "Left half of the stage screen"}]}})");
         }},
    };
    for (const auto& state : states) {
        for (uint8_t language : languages()) {
            crops(2);
            // Runs after crops(2) because it may overwrite those entries, and because the long
            // alias needs the crop at table index 0 to exist.
            state.set();
            g_language = language;
            onPage({check([&] { shootInLanguage(page(), QString::fromLatin1(state.name)); })});
            TearDown();
            SetUp();
        }
    }
}

// Names a PC gave the sources and the crops, with marks that need 13 px:
// the tabs, the crop list and the editor's head each read at one size, in
// every language.
TEST_F(InputCutTest, ScreensWithNamesAPcGave) {
    const auto shots = [](const char* name) { return check([name] { shootInLanguage(page(), QString::fromLatin1(name)); }); };
    for (uint8_t language : languages()) {
        crops(2);
        writeNamesWithMarks();
        g_language = language;
        onPage({shots("inputcut_pc_names"), key(KEY_OK), keys({KEY_RIGHT, KEY_RIGHT}), shots("inputcut_pc_names_list"),
                key(KEY_OK), check([] {
                    ASSERT_TRUE(editorOpen());
                    EXPECT_TRUE(entryName(1).startsWith(QString::fromUtf8("Đầu sân"))) << entryName(1).toStdString();
                    const auto pixels = [](const char* head) {
                        return QFontInfo(page()->findChild<QLabel*>(QString::fromLatin1(head))->font()).pixelSize();
                    };
                    EXPECT_EQ(pixels("label_change_source"), pixels("label_crop"));   // the editor's head, one row
                }),
                shots("inputcut_pc_names_editing")});
        TearDown();
        SetUp();
    }
}

// Six long names a PC gave: each tab keeps the letters that tell its
// source apart, and five of its letters at least (Russian and Vietnamese
// names; Chinese and Russian pairs alike up to their end beside a long
// Chinese and a long Vietnamese name), in every language.
TEST_F(InputCutTest, TabsKeepTheLettersThatTellLongNamesApart) {
    // The index is the number of the name set. Set 1 is not drawn here, so its place stays null to
    // keep set 2 at index 2.
    const char* const shots[] = {"inputcut_pc_long_names", nullptr, "inputcut_pc_names_alike_to_their_end"};
    for (int set : {0, 2}) {
        for (uint8_t language : languages()) {
            writeLongSourceNames(set);
            g_language = language;
            onPage({check([set, &shots] {
                shootInLanguage(page(), QString::fromLatin1(shots[set]));
                expectRowTellsNamesApart(page(), longSourceNames(set));
            })});
            TearDown();
            SetUp();
        }
    }
}

// Names a PC gave six crops of HDMI1 (two Chinese and two Russian names
// alike up to their end, a long Chinese and a long Vietnamese name): the
// entries, over the list's two pages, each keep their first letters and
// those that tell them apart, in every language.
TEST_F(InputCutTest, EntriesKeepTheLettersThatTellLongNamesApart) {
    const QStringList names = namesAlikeToTheirEnd();
    for (uint8_t language : languages()) {
        crops(int(names.size()));
        std::string list;
        // An alias refers to a crop by table index, and crops() puts id k + 1 at index k, so the
        // names appear in the list in the order of names.
        for (int k = 0; k < names.size(); ++k)
            list += std::string(k ? ", " : "") + R"({"id": )" + std::to_string(k) + R"(, "valid": "on", "name": ")" +
                    names[k].toStdString() + R"("})";
        writeFile("/data/configs/alias.json", R"({"namelist": {"crop": [)" + list + "]}}");
        g_language = language;
        QStringList shown;
        onPage({key(KEY_OK), check([&shown] {
                    // Page 1: the whole input, then five crops; page 2 the sixth.
                    for (int i = 1; i < InputCut::kEntriesPerPage; ++i) shown << entryName(i);
                    shootInLanguage(page(), QStringLiteral("inputcut_entries_alike_to_their_end"));
                    // Left from the add button wraps to the last entry, the sixth crop, alone on
                    // the second page as its entry 0. That completes shown in the same order as
                    // names.
                    key(KEY_LEFT)();
                    shown << entryName(0);
                    shootInLanguage(page(), QStringLiteral("inputcut_entries_alike_to_their_end_page2"));
                })});
        expectNamesToldApart(shown, names);
        TearDown();
        SetUp();
    }
}

// The crop list is one list whichever source it shows: only HDMI1's crops
// have names whose marks need 13 px, and the lists of the other sources are
// drawn at that size too.
TEST_F(InputCutTest, EntryNamesKeepOneSizeWhicheverSourceIsListed) {
    for (uint8_t language : languages()) {
        crops(2);
        writeNamesWithMarks();
        g_language = language;
        onPage({check([] {
            std::set<int> sizes, heights;
            // The focus stays on the source tabs, where each right lists the next input, so the
            // loop passes through every source once.
            for (int position = 0; position < int(RAM_SOURCE_COUNT); ++position) {
                for (int i = 0; !entryName(i).isEmpty(); ++i) {
                    QLabel* name = page()->listFrame()->findChild<QLabel*>(QStringLiteral("entry%1_name").arg(i));
                    sizes.insert(QFontInfo(name->font()).pixelSize());
                    heights.insert(name->height());
                }
                shootInLanguage(page(), QStringLiteral("inputcut_pc_names_source%1").arg(position + 1));
                key(KEY_RIGHT)();
            }
            // The sets keep distinct values, so a single element means that all entries of all
            // sources agree; comparing with the expected size also fails if no entry was found.
            EXPECT_EQ(sizes, std::set<int>{kToneOnCapPixels});
            EXPECT_EQ(heights.size(), 1u);
        })});
        TearDown();
        SetUp();
    }
}

// Names a PC gave with capitals that carry two marks: the tabs, the crop
// list and the editor's head read whole at the size those marks need.
TEST_F(InputCutTest, ScreensWithMarkedCapitals) {
    const auto shots = [](const char* name) { return check([name] { shootInLanguage(page(), QString::fromLatin1(name)); }); };
    for (uint8_t language : languages()) {
        // Three crops and the whole input make the four names compared below, all on one page.
        crops(3);
        writeNamesWithMarkedCapitals();
        g_language = language;
        onPage({shots("inputcut_pc_capitals"), key(KEY_OK), keys({KEY_RIGHT, KEY_RIGHT}), shots("inputcut_pc_capitals_list"),
                check([] {
                    QLabel* name = page()->listFrame()->findChild<QLabel*>(QStringLiteral("entry1_name"));
                    ASSERT_NE(name, nullptr);
                    EXPECT_EQ(QFontInfo(name->font()).pixelSize(), kStackedOnCapitalPixels);
                    // The crops' own names, cut at that size, still read apart.
                    const QSet<QString> shown = {entryName(0), entryName(1), entryName(2), entryName(3)};
                    EXPECT_EQ(shown.size(), 4) << QStringList(shown.values()).join(QLatin1Char('|')).toStdString();
                })});
        TearDown();
        SetUp();
    }
}

}  // namespace
