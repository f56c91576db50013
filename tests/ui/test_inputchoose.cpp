// The source switch page: tabs of the shown windows, the source row, the
// entry list with its pages, giving an entry to a window, and its screens.
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTextDocument>

#include <set>

#include "crop_fixture.h"
#include "ui/frame/mode_key.h"
#include "ui/pages/edidset.h"
#include "ui/pages/imagelayout.h"
#include "ui/pages/custommode.h"
#include "ui/pages/inputchoose.h"
#include "ui/pages/inputcut.h"

namespace {

using namespace panel;

class InputChooseTest : public CropPageTest {
protected:
    void SetUp() override {
        CropPageTest::SetUp();
        for (unsigned w = 0; w < RAM_WIN_COUNT; ++w) {
            ram->setWord(win(w) + RAM_WIN_ENABLE, w == 0);
            ram->setWord(win(w) + RAM_WIN_SOURCE, SRC_HDMI1);
        }
        std::memcpy(ram->RAM_SAVED_IMAGE, ram->ram_para, RAM_IMAGE_SIZE);
    }
    // Opens the page from the main menu (its second entry), runs the steps
    // on it, then leaves it with back.
    void onPage(std::vector<Step> steps, bool leave = true) {
        openPanel();
        std::vector<Step> all = {keys({KEY_RIGHT}), key(KEY_OK), check([] { ASSERT_NE(g_inputchoose, nullptr); })};
        all.insert(all.end(), steps.begin(), steps.end());
        if (leave) all.push_back(check([] {
            // back from whatever level to the tabs, then out
            while (g_inputchoose && g_inputchoose->ui_seltype > 0) key(KEY_BACK)();
            if (g_inputchoose) key(KEY_BACK)();
        }));
        run(all);
    }
    static InputChoose* page() { return g_inputchoose; }
    static QStringList entryNames() {
        QStringList out;
        for (QLabel* l : page()->listFrame()->findChildren<QLabel*>(QStringLiteral("entry_name"))) out << l->text();
        return out;
    }
    // Index (place on the page) of the entry marked as used, -1 when none.
    static int usedPlace() {
        const auto frames = page()->listFrame()->findChildren<QFrame*>(QStringLiteral("source_frame"));
        for (int i = 0; i < frames.size(); ++i)
            if (frames[i]->findChild<QLabel*>(QStringLiteral("entry_used"))) return i;
        return -1;
    }
};

TEST_F(InputChooseTest, EntryListWalksItsPages) {
    struct Case {
        const char* what;
        int crops;                 // crops of HDMI1, ids 1..n
        std::vector<int> keys;     // at level 2
        uint8_t select, page;
    };
    const Case cases[] = {
        {"one entry: right stays", 0, {KEY_RIGHT}, 0, 0},
        {"one entry: left stays", 0, {KEY_LEFT}, 0, 0},
        {"four: right to entry 3 on page 1", 3, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 0, 1},
        {"four: right again wraps to entry 0", 3, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 0, 0},
        {"four: left from entry 0 to entry 3", 3, {KEY_LEFT}, 0, 1},
        {"four: left from page 1 to entry 2", 3, {KEY_LEFT, KEY_LEFT}, 2, 0},
        {"three: right wraps on page 0", 2, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 0, 0},
    };
    for (const Case& c : cases) {
        for (int id = 1; id <= c.crops; ++id) crop(unsigned(id - 1), SRC_HDMI1, id);
        onPage({keys({KEY_OK, KEY_OK}), check([&] {
                    ASSERT_EQ(page()->ui_seltype, InputChoose::LEVEL_ENTRIES);
                    EXPECT_EQ(page()->source_entry_count[SRC_HDMI1], c.crops + 1);
                    for (int k : c.keys) key(k)();
                    EXPECT_EQ(page()->ui_select, c.select) << c.what;
                    EXPECT_EQ(page()->current_page, c.page) << c.what;
                    const int onPageCount = std::min(3, c.crops + 1 - 3 * c.page);
                    EXPECT_EQ(entryNames().size(), onPageCount) << c.what;
                })});
        TearDown();
        SetUp();
    }
}

TEST_F(InputChooseTest, TabsOfTheShownWindowsAndTheTwoButtons) {
    // Only window 0: tab -> "Input intercept" -> "EDID Settings" -> tab.
    onPage({check([] {
        EXPECT_EQ(page()->tab_count, 1);
        const QString plain = QStringLiteral("color:rgb(255, 255, 255);border:1px solid rgb(255, 255, 255);");
        const QString focus = QStringLiteral("color:rgb(255, 255, 255);border:1px solid rgb(255,171,84);");
        QPushButton* cut = page()->findChild<QPushButton*>(QStringLiteral("button_inputcut"));
        QPushButton* edid = page()->findChild<QPushButton*>(QStringLiteral("button_EDID"));
        key(KEY_RIGHT)();
        EXPECT_EQ(page()->ui_select, InputChoose::kButtonInputCut);
        EXPECT_EQ(cut->styleSheet(), focus);
        EXPECT_EQ(page()->tabIndicator()->styleSheet(), QStringLiteral("border:0px solid rgb(255,171,84);"));
        key(KEY_RIGHT)();
        EXPECT_EQ(page()->ui_select, InputChoose::kButtonEdid);
        EXPECT_EQ(edid->styleSheet(), focus);
        EXPECT_EQ(cut->styleSheet(), plain);
    }),
            key(KEY_OK),   // opens the EDID page above this one
            check([] {
                EXPECT_NE(g_edidset, nullptr);
                EXPECT_EQ(g_page_focus, PAGE_EDID_SET);
            }),
            key(KEY_BACK), check([] {
        EXPECT_EQ(g_edidset, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_INPUT_CHOOSE);
        key(KEY_RIGHT)();
        EXPECT_EQ(page()->ui_select, 0);
        EXPECT_EQ(page()->tabIndicator()->styleSheet(), QStringLiteral("border:2px solid rgb(255,171,84);"));
        key(KEY_LEFT)();
        EXPECT_EQ(page()->ui_select, InputChoose::kButtonEdid);
    })});
    TearDown();
    SetUp();
    // Windows 0 and 3: tabs "1" and "4", the second in window 3's colour at the second place.
    ram->setWord(win(3) + RAM_WIN_ENABLE, 1);
    ram->setWord(win(3) + RAM_WIN_SOURCE, SRC_DVI);
    onPage({check([] {
        ASSERT_EQ(page()->tab_count, 2);
        EXPECT_EQ(page()->tab(0)->text(), QStringLiteral("1"));
        EXPECT_EQ(page()->tab(1)->text(), QStringLiteral("4"));
        EXPECT_EQ(page()->tab(1)->styleSheet(), QStringLiteral("background-color: #EBA83A;font: 9px"));
        EXPECT_EQ(page()->tab(1)->geometry(), QRect(60, 3, 45, 40));
        EXPECT_EQ(page()->tabSource(3)->text(), QStringLiteral("DVI"));
        key(KEY_RIGHT)();
        EXPECT_EQ(page()->current_window, 3);
        EXPECT_EQ(page()->list_source, SRC_DVI);
        EXPECT_EQ(entryNames(), QStringList{QStringLiteral("DVI")});
    })});
}

TEST_F(InputChooseTest, CropsOutOfIdOrderNameTheWindowsOwnCrop) {
    // Table order differs from id order: index 0 holds id 3, index 1 id 1, index 2 id 2.
    crop(0, SRC_HDMI1, 3, 800, 600);
    crop(1, SRC_HDMI1, 1, 640, 480);
    crop(2, SRC_HDMI1, 2, 320, 240);
    ram->setWord(win(0) + RAM_WIN_SOURCE, 0x8000 | 2);   // window 0 shows id 2
    onPage({check([] {
        EXPECT_EQ(page()->tabSource(0)->text(), QStringLiteral("HDMI1\n_Crop2"));
        EXPECT_EQ(entryNames(), (QStringList{QStringLiteral("HDMI1"), QStringLiteral("HDMI1_crop1"), QStringLiteral("HDMI1_crop2")}));
        EXPECT_EQ(usedPlace(), 2);
        key(KEY_OK)();
        key(KEY_OK)();
        EXPECT_EQ(page()->ui_select, 2);   // level 2 starts on the window's own crop
        EXPECT_EQ(usedPlace(), 2);
    })});
}

TEST_F(InputChooseTest, WindowCropOnPageOneFocusesEntryZero) {
    for (int id = 1; id <= 4; ++id) crop(unsigned(id - 1), SRC_HDMI1, id);
    ram->setWord(win(0) + RAM_WIN_SOURCE, 0x8000 | 3);   // crop id 4: entry 4, page 1
    onPage({keys({KEY_OK, KEY_OK}), check([] {
                EXPECT_EQ(page()->ui_select, 0);
                EXPECT_EQ(page()->current_page, 0);
                EXPECT_EQ(usedPlace(), -1);
                key(KEY_LEFT)();   // to the last entry, page 1: the used one
                EXPECT_EQ(page()->current_page, 1);
                EXPECT_EQ(usedPlace(), 1);
            })});
}

TEST_F(InputChooseTest, AssignmentWritesTheSourceWordFlagAndTip) {
    struct Case {
        const char* what;
        std::vector<int> level1;   // knob at level 1 (source row from HDMI1)
        std::vector<int> level2;
        uint16_t word;
        uint16_t curMode, savedCurMode, curModeAfter;
    };
    const Case cases[] = {
        {"whole HDMI2", {KEY_RIGHT}, {}, SRC_HDMI2, 5, 5, 0},
        {"whole EXT (position 5)", {KEY_LEFT}, {}, SRC_EXT, 5, 4, 5},
        {"crop id 2 of HDMI1 at table index 7", {}, {KEY_RIGHT, KEY_RIGHT}, 0x8007, 0, 0, 0},
        {"the same entry again", {}, {}, SRC_HDMI1, 3, 3, 0},
    };
    for (const Case& c : cases) {
        crop(4, SRC_HDMI1, 1);
        crop(7, SRC_HDMI1, 2);
        ram->setWord(RAM_CUR_MODE, c.curMode);
        QevRamPara::put16(ram->RAM_SAVED_IMAGE, RAM_CUR_MODE, c.savedCurMode);
        setFlag(0);
        onPage(withTipTimeOut({key(KEY_OK), check([&] { for (int k : c.level1) key(k)(); }), key(KEY_OK),
                               check([&] { for (int k : c.level2) key(k)(); }), key(KEY_OK),
                               check([&] {
                                   // inside the tip's loop
                                   EXPECT_TRUE(g_tip->isVisible()) << c.what;
                                   EXPECT_EQ(ram->word(win(0) + RAM_WIN_SOURCE), c.word) << c.what;
                                   EXPECT_EQ(flag(), 1) << c.what;
                                   EXPECT_EQ(ram->word(RAM_CUR_MODE), c.curModeAfter) << c.what;
                               })}));
        EXPECT_FALSE(g_tip->isVisible());
        TearDown();
        SetUp();
    }
}

TEST_F(InputChooseTest, TabShowsTheNewSourceAfterTheTip) {
    crop(0, SRC_HDMI2, 1);
    std::vector<Step> steps = withTipTimeOut({keys({KEY_OK, KEY_RIGHT, KEY_OK, KEY_RIGHT}), key(KEY_OK)});
    steps.push_back(check([] {
        ASSERT_NE(page(), nullptr);
        EXPECT_EQ(page()->tabSource(0)->text(), QStringLiteral("HDMI2\n_Crop1"));
        EXPECT_EQ(usedPlace(), 1);
        EXPECT_EQ(page()->ui_seltype, InputChoose::LEVEL_ENTRIES);
    }));
    steps.push_back(keys({KEY_BACK, KEY_BACK, KEY_BACK}));
    onPage(steps, false);
    EXPECT_EQ(g_inputchoose, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
}

TEST_F(InputChooseTest, EntryWhoseCropWasDeletedMeanwhileWritesNothing) {
    crop(0, SRC_HDMI1, 1);
    crop(1, SRC_HDMI1, 2);
    const uint16_t before = ram->word(win(0) + RAM_WIN_SOURCE);
    onPage({keys({KEY_OK, KEY_OK, KEY_RIGHT, KEY_RIGHT}), check([&] {
                ASSERT_EQ(page()->ui_select, 2);
                ram->setWord(RAM_CROP_TABLE + RAM_CROP_ENTRY_SIZE * 1, 0);   // the PC deletes crop id 2
                setFlag(0);
                key(KEY_OK)();
                EXPECT_EQ(ram->word(win(0) + RAM_WIN_SOURCE), before);
                EXPECT_EQ(flag(), 0);
                EXPECT_FALSE(g_tip->isVisible());
                EXPECT_EQ(page()->source_entry_count[SRC_HDMI1], 2);
                EXPECT_EQ(entryNames().size(), 2);
            })});
}

// Browsing another input in the source row and going back to the tabs: the
// list shows the window's own input again under that input's name, with its
// used mark, while the row's highlight stays on the input last browsed.
TEST_F(InputChooseTest, BackToTheTabsNamesTheWindowsOwnSource) {
    crop(0, SRC_HDMI1, 1);
    crop(1, SRC_HDMI2, 1);
    onPage({key(KEY_OK), key(KEY_RIGHT), check([] {
                ASSERT_EQ(page()->ui_seltype, InputChoose::LEVEL_SOURCES);
                EXPECT_EQ(page()->list_source, SRC_HDMI2);
                EXPECT_EQ(entryNames(), (QStringList{QStringLiteral("HDMI2"), QStringLiteral("HDMI2_crop1")}));
                EXPECT_EQ(usedPlace(), -1);
            }),
            key(KEY_BACK), check([] {
                ASSERT_EQ(page()->ui_seltype, InputChoose::LEVEL_TABS);
                EXPECT_EQ(page()->list_source, SRC_HDMI1);
                EXPECT_EQ(entryNames(), (QStringList{QStringLiteral("HDMI1"), QStringLiteral("HDMI1_crop1")}));
                EXPECT_EQ(usedPlace(), 0);
                EXPECT_EQ(page()->list_seq, 1);   // the highlight stays on HDMI2
            })});
}

TEST_F(InputChooseTest, SourceRowNamesCountsAndOnlineIcons) {
    crop(0, SRC_HDMI1, 1);
    crop(1, SRC_HDMI1, 2);
    writeFile("/data/configs/alias.json",
              R"({"namelist": {"source": [{"id": 3, "valid": "on", "name": "Camera left side of the stage"}]}})");
    onPage({check([] {
        QLabel* hdmi1 = page()->findChild<QLabel*>(QStringLiteral("sourcelistseq0name"));
        QLabel* hdmi2 = page()->findChild<QLabel*>(QStringLiteral("sourcelistseq1name"));
        EXPECT_TRUE(hdmi1->text().contains(QStringLiteral(">HDMI1<"))) << hdmi1->text().toStdString();
        EXPECT_TRUE(hdmi1->text().contains(QStringLiteral(">3<")));
        EXPECT_TRUE(hdmi2->text().contains(QString(QChar(0x2026)))) << hdmi2->text().toStdString();
        EXPECT_TRUE(hdmi2->text().contains(QStringLiteral(">Cam")));
        EXPECT_EQ(imageOf(page()->findChild<QLabel*>(QStringLiteral("sourcelistseq0pixmap"))), QStringLiteral(":/png/HDMI13_lv.png"));
        EXPECT_EQ(imageOf(page()->findChild<QLabel*>(QStringLiteral("sourcelistseq1pixmap"))), QStringLiteral(":/png/HDMI13_1.png"));
    })});
}

// Aliases the PC gives are shown as they stand: markup in a source's alias
// (its row is itself drawn from markup) or in a crop's is not drawn.
TEST_F(InputChooseTest, MarkupInAliasesIsShownAsItStands) {
    crop(0, SRC_HDMI1, 1);
    writeFile("/data/configs/alias.json", R"({"namelist": {"source": [{"id": 4, "valid": "on", "name": "<i>A"}],)"
                                          R"( "crop": [{"id": 0, "valid": "on", "name": "<u>Left</u>"}]}})");
    onPage({check([] {
        QTextDocument row;
        row.setHtml(page()->findChild<QLabel*>(QStringLiteral("sourcelistseq2name"))->text());   // HDMI3
        EXPECT_EQ(row.toPlainText(), QStringLiteral("<i>A(1)"));
        EXPECT_EQ(entryNames(), (QStringList{QStringLiteral("HDMI1"), QStringLiteral("<u>Left</u>")}));
        for (QLabel* l : page()->listFrame()->findChildren<QLabel*>(QStringLiteral("entry_name")))
            EXPECT_TRUE(drawsLiterally(l)) << l->text().toStdString();
    })});
}

TEST_F(InputChooseTest, SyncRecountsOnNewTimingsOrLinkState) {
    onPage({check([&] {
        crop(0, SRC_HDMI3, 1);
        ram->QevCropSourceInit();
        page()->syncUpdate(SYNC_PARA_CHANGED);   // nothing changed in the timings
        EXPECT_EQ(page()->source_entry_count[SRC_HDMI3], 1);
        page()->syncUpdate(SYNC_LINK_STATE);
        EXPECT_EQ(page()->source_entry_count[SRC_HDMI3], 2);
        crop(1, SRC_HDMI3, 2);
        timing(SRC_HDMI3, 1280, 720, 60);
        SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);   // through the refresh table
        EXPECT_EQ(page()->source_entry_count[SRC_HDMI3], 3);
        EXPECT_EQ(imageOf(page()->findChild<QLabel*>(QStringLiteral("sourcelistseq2pixmap"))), QStringLiteral(":/png/HDMI20_lv.png"));
    })});
}

TEST_F(InputChooseTest, CropPageOpensFromTheButtonAndReturnsHere) {
    crop(0, SRC_HDMI1, 1);
    onPage({key(KEY_RIGHT), key(KEY_OK), check([] {
                ASSERT_NE(g_inputcut, nullptr);
                EXPECT_EQ(g_page_focus, PAGE_INPUT_CUT);
            }),
            key(KEY_BACK), check([] {
                EXPECT_EQ(g_inputcut, nullptr);
                EXPECT_EQ(g_page_focus, PAGE_INPUT_CHOOSE);
                ASSERT_NE(g_inputchoose, nullptr);
            })});
    EXPECT_EQ(g_inputchoose, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
}

TEST_F(InputChooseTest, ModeKeyOnAnyLevelOpensUserModes) {
    for (int level = 0; level < 3; ++level) {
        onPage({check([&] {
                    for (int k = 0; k < level; ++k) key(KEY_OK)();
                }),
                key(KEY_MODE)},
               false);
        EXPECT_EQ(g_inputchoose, nullptr) << level;
        ASSERT_NE(g_custommode, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
        EXPECT_EQ(g_mode_shortcut_key, 1);
        TearDown();
        SetUp();
    }
}

TEST_F(InputChooseTest, Screens) {
    crop(0, SRC_HDMI1, 1, 960, 540);
    crop(1, SRC_HDMI1, 2, 960, 540);
    ram->setWord(win(1) + RAM_WIN_ENABLE, 1);
    ram->setWord(win(1) + RAM_WIN_SOURCE, 0x8001);
    ram->setWord(win(2) + RAM_WIN_ENABLE, 1);
    ram->setWord(win(2) + RAM_WIN_SOURCE, SRC_DVI);
    timing(SRC_DVI, 1280, 1024, 60);
    const auto shots = [](const char* name) { return check([name] { shootInLanguage(page(), QString::fromLatin1(name)); }); };
    for (uint8_t language : languages()) {
        g_language = language;
        onPage({shots("inputchoose_tabs"), key(KEY_RIGHT), shots("inputchoose_tab2"), key(KEY_OK), key(KEY_LEFT),
                shots("inputchoose_sources"), keys({KEY_RIGHT, KEY_OK, KEY_RIGHT}), shots("inputchoose_entries"),
                keys({KEY_BACK, KEY_BACK, KEY_LEFT, KEY_LEFT, KEY_LEFT}), shots("inputchoose_button")});
        delete g_mainwindow;
        g_mainwindow = nullptr;
    }
}

// Names a PC gave the sources and the crops, with marks that need 13 px:
// the source row and the entries are each one list at that size, in every
// language; the in-use mark leaves the entry's source picture showing.
TEST_F(InputChooseTest, ScreensWithNamesAPcGave) {
    crop(0, SRC_HDMI1, 1);
    crop(1, SRC_HDMI1, 2);
    ram->setWord(win(0) + RAM_WIN_SOURCE, 0x8001);   // window 1 shows crop 2 of HDMI1
    writeNamesWithMarks();
    const auto shots = [](const char* name) { return check([name] { shootInLanguage(page(), QString::fromLatin1(name)); }); };
    for (uint8_t language : languages()) {
        g_language = language;
        onPage({shots("inputchoose_pc_names_tabs"), key(KEY_OK), shots("inputchoose_pc_names_sources"), key(KEY_OK),
                shots("inputchoose_pc_names_entries"), check([language] {
                    for (QLabel* name : page()->listFrame()->findChildren<QLabel*>(QStringLiteral("entry_name")))
                        EXPECT_EQ(QFontInfo(name->font()).pixelSize(), kToneOnCapPixels) << name->text().toStdString();
                    QLabel* mark = page()->listFrame()->findChild<QLabel*>(QStringLiteral("entry_used"));
                    ASSERT_NE(mark, nullptr);
                    for (QLabel* picture : mark->parentWidget()->findChildren<QLabel*>()) {
                        if (!imageOf(picture).startsWith(QStringLiteral(":/png/HDMI"))) continue;
                        EXPECT_TRUE(picture->isVisibleTo(mark->parentWidget())) << int(language);
                        EXPECT_FALSE(picture->geometry().intersects(mark->geometry())) << int(language);
                    }
                })});
        delete g_mainwindow;
        g_mainwindow = nullptr;
    }
}

// A recount the device's sync asks for may take the row from one line to
// two (a count of two digits beside a short name raised for a capital's
// marks): the row grows and the list under it moves with it, its top
// border the highlight's foot.
TEST_F(InputChooseTest, TheListFollowsTheRowARecountGrows) {
    std::string names;
    for (int id = 0; id < int(RAM_SOURCE_COUNT); ++id)
        names += std::string(id ? ", " : "") + R"({"id": )" + std::to_string(id) + R"(, "valid": "on", "name": "Ấn"})";
    writeFile("/data/configs/alias.json", R"({"namelist": {"source": [)" + names + "]}}");
    onPage({key(KEY_OK), check([this] {
                const auto foot = [] { return page()->findChild<QFrame*>(QStringLiteral("frame1"))->geometry().bottom(); };
                ASSERT_EQ(page()->listFrame()->y(), foot());
                const int before = page()->findChild<QLabel*>(QStringLiteral("sourcelistseq0name"))->height();
                for (int id = 1; id <= 9; ++id) crop(unsigned(id - 1), SRC_HDMI1, id);
                ram->QevCropSourceInit();
                page()->syncUpdate(SYNC_LINK_STATE);
                EXPECT_GT(page()->findChild<QLabel*>(QStringLiteral("sourcelistseq0name"))->height(), before);
                EXPECT_EQ(page()->listFrame()->y(), foot());
                shootInLanguage(page(), QStringLiteral("inputchoose_recount_two_lines"));
            })});
}

// Six long names a PC gave: each source of the row keeps the letters that
// tell it apart, and five of its letters at least: Russian and Vietnamese
// names, two alike up to their last letter, at 13 px and at the 15 px a
// capital's marks need; Chinese and Russian pairs alike up to their end
// beside a long Chinese and a long Vietnamese name; in every language.
TEST_F(InputChooseTest, SourceRowKeepsTheLettersThatTellLongNamesApart) {
    const char* const shots[] = {"inputchoose_pc_long_names", "inputchoose_pc_long_names_raised",
                                 "inputchoose_pc_names_alike_to_their_end"};
    for (int set : {0, 1, 2}) {
        writeLongSourceNames(set);
        for (uint8_t language : languages()) {
            g_language = language;
            onPage({key(KEY_OK), check([set, &shots] {
                        shootInLanguage(page(), QString::fromLatin1(shots[set]));
                        expectRowTellsNamesApart(page(), longSourceNames(set));
                    })});
            delete g_mainwindow;
            g_mainwindow = nullptr;
        }
    }
}

// The entry list is one list whichever source it shows: only HDMI1's crops
// have names whose marks need 13 px, and HDMI3's list, without crops, is
// drawn at that size too, each source's name as wide in either list.
TEST_F(InputChooseTest, EntryNamesKeepOneSizeWhicheverSourceIsListed) {
    crop(0, SRC_HDMI1, 1);
    crop(1, SRC_HDMI1, 2);
    writeNamesWithMarks();
    for (uint8_t language : languages()) {
        g_language = language;
        onPage({key(KEY_OK), check([] {
                    std::set<int> sizes, heights;
                    for (int position = 0; position < int(RAM_SOURCE_COUNT); ++position) {
                        for (QLabel* name : page()->listFrame()->findChildren<QLabel*>(QStringLiteral("entry_name"))) {
                            sizes.insert(QFontInfo(name->font()).pixelSize());
                            heights.insert(name->height());
                        }
                        shootInLanguage(page(), QStringLiteral("inputchoose_pc_names_source%1").arg(position + 1));
                        key(KEY_RIGHT)();
                    }
                    EXPECT_EQ(sizes, std::set<int>{kToneOnCapPixels});
                    EXPECT_EQ(heights.size(), 1u);
                })});
        delete g_mainwindow;
        g_mainwindow = nullptr;
    }
}

// Names a PC gave with capitals that carry two marks: the source row and
// the entries are drawn at the size those marks need, with the room they
// rise above the line, in every language.
TEST_F(InputChooseTest, ScreensWithMarkedCapitals) {
    crop(0, SRC_HDMI1, 1);
    crop(1, SRC_HDMI1, 2);
    crop(2, SRC_HDMI1, 3);
    ram->setWord(win(0) + RAM_WIN_SOURCE, 0x8000);   // window 1 shows crop 1 of HDMI1
    writeNamesWithMarkedCapitals();
    const auto shots = [](const char* name) { return check([name] { shootInLanguage(page(), QString::fromLatin1(name)); }); };
    for (uint8_t language : languages()) {
        g_language = language;
        onPage({key(KEY_OK), shots("inputchoose_pc_capitals_sources"), key(KEY_OK), shots("inputchoose_pc_capitals_entries"),
                check([] {
                    for (QLabel* name : page()->listFrame()->findChildren<QLabel*>(QStringLiteral("entry_name")))
                        EXPECT_EQ(QFontInfo(name->font()).pixelSize(), kStackedOnCapitalPixels) << name->text().toStdString();
                    EXPECT_EQ(QFontInfo(page()->findChild<QLabel*>(QStringLiteral("sourcelistseq0name"))->font()).pixelSize(),
                              kStackedOnCapitalPixels);
                    // The crops' own names, cut at that size, still read apart
                    // on every page of the list.
                    QSet<QString> shown;
                    for (int e = 0; e < 4; ++e) {
                        const int place = page()->ui_select;
                        shown.insert(page()->listFrame()->findChildren<QLabel*>(QStringLiteral("entry_name")).at(place)->text());
                        key(KEY_RIGHT)();
                    }
                    EXPECT_EQ(shown.size(), 4) << QStringList(shown.values()).join(QLatin1Char('|')).toStdString();
                })});
        delete g_mainwindow;
        g_mainwindow = nullptr;
    }
}

}  // namespace

TEST_F(InputChooseTest, BackOntoTheLayoutPageRedrawsItsWindow) {
    // The layout page is open below; the window's source changes meanwhile.
    g_imagelayout = new ImageLayout();
    QLabel* source = g_imagelayout->findChild<QLabel*>(QStringLiteral("image_source"));
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->text().contains(QStringLiteral("HDMI1")));
    ram->setWord(win(0) + RAM_WIN_SOURCE, SRC_DVI);
    onPage({check([] {})});
    EXPECT_EQ(g_inputchoose, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_IMAGE_LAYOUT);
    EXPECT_TRUE(source->text().contains(QStringLiteral("DVI"))) << source->text().toStdString();
    delete g_imagelayout;
    g_imagelayout = nullptr;
}
