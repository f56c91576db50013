// The four small settings menus under the settings menu: walking their rows,
// back and mode keys, the output menu's LED size line, the recovery row that
// follows the recovery folder and the aging row behind its access code.
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <thread>

#include "ledout/fpga_manage.h"
#include "panel_fixture.h"
#include "support/keypad_shots.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/settings/advancedoption.h"
#include "ui/settings/factoryage.h"
#include "ui/settings/imagequality.h"
#include "ui/settings/linkoption.h"
#include "ui/settings/outputset.h"

namespace {

// The tests compare whole style sheet strings, so the order of the properties, the spaces and the
// semicolons count as well as the colours. The resting look names a 2px border with no line style,
// and the focused look adds the solid orange line.
const QString kNormal = QStringLiteral(
    "color:rgb(255,255,255);background-color: rgb(33, 36, 53) ; border:2px ;border-radius:10px;padding:2px 4px");
const QString kFocused = QStringLiteral(
    "color:rgb(255,255,255);background-color: rgb(33, 36, 53); border:2px solid rgb(255,171,84);border-radius:10px;padding:2px 4px");
// The advanced menu puts the text colour last where the other three menus put it first. The looks
// are alike but the strings are not, so its rows need constants of their own.
const QString kAdvNormal = QStringLiteral(
    "background-color: rgb(33, 36, 53);border:2px;border-radius:10px;padding:2px 4px;color:rgb(255,255,255)");
const QString kAdvFocused = QStringLiteral(
    "background-color: rgb(33, 36, 53); border:2px solid rgb(255,171,84);border-radius:10px;padding:2px 4px;color:rgb(255,255,255)");
// The recovery row's background while recoveryUsable() is 0. Focus changes just the border, so the
// row still reads as unusable when the knob stands on it.
const QString kGray =
    QStringLiteral("background-color: gray;border:2px;border-radius:10px;padding:2px 4px;color:rgb(255,255,255)");
const QString kGrayFocused = QStringLiteral(
    "background-color: gray; border:2px solid rgb(255,171,84);border-radius:10px;padding:2px 4px;color:rgb(255,255,255)");

// One menu as the settings menu opens it.
struct MenuCase {
    // The menu's object name, and also the last part of the generated test's name, so it must be
    // unique in the table and hold only letters, digits or underscores.
    const char* name;
    // Counted in knob steps to the right from the first entry: 0 needs no step, 7 needs seven.
    int optionEntry;          // the settings menu's entry that opens it
    uint8_t page;
    // A function and not a stored pointer, because the global changes while a test runs: it is set
    // once the menu is open and null again after it closes.
    std::function<SubMenu*()> pointer;
    // Object names of the rows in knob order. The index here is the value ui_select takes, and the
    // last one is where a left step from row 0 lands.
    std::vector<const char*> rows;
    bool refreshesOption;     // back re-translates the settings menu
};

const MenuCase kMenus[] = {
    {"OutputSet", 0, PAGE_OUTPUT_SET, [] { return static_cast<SubMenu*>(g_outputset); },
     {"Button_ledset", "Button_lanset"}, true},
    {"LinkOption", 3, PAGE_LINK_OPTION, [] { return static_cast<SubMenu*>(g_linkoption); },
     {"Button_com", "Button_wlan"}, false},
    {"ImageQuality", 4, PAGE_IMAGE_QUALITY, [] { return static_cast<SubMenu*>(g_imagequality); },
     {"Button_quality", "Button_temperature"}, true},
    {"AdvancedOption", 7, PAGE_ADVANCED_OPTION, [] { return static_cast<SubMenu*>(g_advancedoption); },
     {"Button_LCDshow", "Button_other", "Button_rcv_recovery", "Button_factory", "Button_age"}, true},
};

// Shared by all the menu tests here. A menu opened with OK runs its own loop, so a test hands over
// a whole script of keys and checks, and that script must also close what it opened.
class SubMenuTest : public PanelTest {
protected:
    // Each row focused in turn, in every language: the focused look's border
    // takes more of the row's room than the resting one.
    static void expectEveryRowFocusedFits(const std::function<SubMenu*()>& make, const QString& name) {
        // The language is global, so the value found here is put back after the loop for whatever
        // the calling test does next.
        const uint8_t saved = g_language;
        for (uint8_t language : panel::languages()) {
            g_language = language;
            // Built after g_language is set, so that the menu takes its texts and layout from the
            // language under test.
            std::unique_ptr<SubMenu> menu(make());
            menu->show();
            panel::settle();
            for (uint8_t row = 0; row < menu->rowCount(); ++row) {
                // A new menu starts on row 0, and each pass ends with one step right. This
                // confirms that the knob really stands on the row about to be measured. After the
                // last row the step wraps to row 0, which does no harm.
                ASSERT_EQ(menu->ui_select, row);
                // The name tells failures apart: row 1 of menu_link gives menu_link_row1_focused_
                // followed by the language's number.
                panel::expectTextsFit(menu.get(), name + QStringLiteral("_row%1_focused_%2").arg(row).arg(language));
                panel::press(panel::KEY_RIGHT);
            }
        }
        g_language = saved;
    }
    // Deleting a null pointer does nothing, so this also suits tests that made no manager or
    // deleted it themselves. The pointer is cleared by hand so that the next test starts without a
    // manager. It must stand being run more than once in a test, as the keypad shots call it for
    // each language.
    void TearDown() override {
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        g_option = nullptr;
        PanelTest::TearDown();
    }
    // From the main menu: the settings menu (entry 3), then its entry `entry`.
    void runFromMenu(int entry, std::vector<panel::Step> steps) {
        openPanel();
        std::vector<panel::Step> all = {panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_RIGHT}),
                                        panel::key(panel::KEY_OK)};
        // Entry 0 adds no step, so the OK after the loop opens the first entry. Entry 7 adds seven
        // steps.
        for (int i = 0; i < entry; ++i) all.push_back(panel::key(panel::KEY_RIGHT));
        all.push_back(panel::key(panel::KEY_OK));
        all.insert(all.end(), steps.begin(), steps.end());
        // Everything is queued before the first key is sent, because keys meant for a menu must
        // already be in the script when OK enters that menu's loop.
        panel::run(all);
    }
    // Usable only while the settings menu is open, since g_option is followed without a check.
    static QString optionTitle() { return g_option->findChild<QLabel*>(QStringLiteral("label_title"))->text(); }
};

// Each test of this class runs once for each entry of kMenus.
class EachMenu : public SubMenuTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(EachMenu, KnobWrapsBothWaysMovingTheFocusedStyle) {
    const MenuCase& c = GetParam();
    // The check captures locals by reference, which holds because runFromMenu finishes the script
    // before it returns. A failing ASSERT inside leaves just this check and not the test body.
    runFromMenu(c.optionEntry, {panel::check([&] {
        SubMenu* m = c.pointer();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(g_page_focus, c.page);
        EXPECT_EQ(m->objectName(), QString::fromLatin1(c.name));
        // Must stop the check on a mismatch: the loop below uses the menu's row count to index the
        // table's list.
        ASSERT_EQ(m->rowCount(), c.rows.size());
        for (uint8_t i = 0; i < m->rowCount(); ++i) EXPECT_EQ(m->row(i)->objectName(), QString::fromLatin1(c.rows[i]));
        EXPECT_EQ(m->ui_select, 0);
        panel::press(panel::KEY_LEFT);
        // Row 1 in the menus of two rows, row 4 in the advanced menu.
        const uint8_t last = uint8_t(c.rows.size() - 1);
        EXPECT_EQ(m->ui_select, last);
        EXPECT_EQ(m->current, m->row(last));
        // Only the first and the last row are compared. In the advanced menu the last one is the
        // aging row, so the gray look of the recovery row in the middle does not come into it.
        const bool advanced = m == g_advancedoption;
        EXPECT_EQ(m->row(last)->styleSheet(), advanced ? kAdvFocused : kFocused);
        EXPECT_EQ(m->row(0)->styleSheet(), advanced ? kAdvNormal : kNormal);
        panel::press(panel::KEY_RIGHT);
        EXPECT_EQ(m->ui_select, 0);
        EXPECT_EQ(m->row(0)->styleSheet(), advanced ? kAdvFocused : kFocused);
        // The row left behind must return to its resting look, or two rows would seem focused at
        // once.
        EXPECT_EQ(m->row(last)->styleSheet(), advanced ? kAdvNormal : kNormal);
    }),
                                panel::key(panel::KEY_BACK), panel::key(panel::KEY_BACK)});
}

TEST_P(EachMenu, BackReturnsToTheSettingsMenuRefreshingItUnlessCommunication) {
    const MenuCase& c = GetParam();
    // The language is set directly, with no sync message, so the settings menu hears of the change
    // only if the closing submenu refreshes it.
    runFromMenu(c.optionEntry, {panel::check([] { g_language = LANG_ENGLISH; }), panel::key(panel::KEY_BACK),
                                panel::check([&] {
                                    EXPECT_EQ(c.pointer(), nullptr);
                                    EXPECT_EQ(g_page_focus, PAGE_OPTION);
                                    EXPECT_EQ(panel::activePage(), g_option);
                                    // LinkOption is the one menu that does not refresh: the title
                                    // keeps the Chinese text it was opened with although
                                    // g_language is already English.
                                    EXPECT_EQ(optionTitle(), c.refreshesOption ? QStringLiteral("Setting")
                                                                               : QString::fromUtf8("设置"));
                                }),
                                panel::key(panel::KEY_BACK)});
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
}

// The mode key leaves the menu and the settings menu for the user-mode page,
// which takes the following keys; no menu loop is left running (the script
// would fail otherwise).
TEST_P(EachMenu, ModeKeyClosesTheMenuAndTheSettingsMenu) {
    const MenuCase& c = GetParam();
    // No back keys follow here, unlike in the other scripts, because the mode key has to close
    // both menus by itself. The checks therefore run after the script has ended.
    runFromMenu(c.optionEntry, {panel::key(panel::KEY_MODE)});
    EXPECT_EQ(c.pointer(), nullptr);
    EXPECT_EQ(g_option, nullptr);
    EXPECT_EQ(g_mode_shortcut_key, 1);
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_EQ(panel::activePage(), g_custommode);
    panel::press(panel::KEY_BACK);   // the user-mode page takes it
    EXPECT_EQ(g_custommode, nullptr);
}

TEST_P(EachMenu, RefreshFollowsALanguageChange) {
    const MenuCase& c = GetParam();
    runFromMenu(c.optionEntry, {panel::check([&] {
                                    QLabel* title = c.pointer()->findChild<QLabel*>(QStringLiteral("label_title"));
                                    const QString before = title->text();
                                    // The new language goes into the shared RAM and is announced
                                    // through para_sync, and g_language is left alone. The test
                                    // thus covers the whole path: the word is read, g_language
                                    // follows, and the open menu relabels itself.
                                    ram->setWord(RAM_LANGUAGE, LANG_RUSSIAN);
                                    SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
                                    EXPECT_EQ(g_language, LANG_RUSSIAN);
                                    // The label is the same object as before, so a changed text
                                    // shows that the open menu was relabelled in place.
                                    EXPECT_NE(title->text(), before);
                                }),
                                panel::key(panel::KEY_BACK), panel::key(panel::KEY_BACK)});
}

// The generator ends each test's name with the menu's, as in
// All/EachMenu.RefreshFollowsALanguageChange/LinkOption, where an index would stand otherwise.
INSTANTIATE_TEST_SUITE_P(All, EachMenu, ::testing::ValuesIn(kMenus),
                         [](const ::testing::TestParamInfo<MenuCase>& i) { return std::string(i.param.name); });

TEST_F(SubMenuTest, OutputMenuShowsTheLedSizeInEachLanguage) {
    // 40000 is above 32767, the largest signed 16-bit value. Read as signed it would show as
    // -25536.
    ram->setWord(RAM_LED_WIDTH, 40000);   // read unsigned
    ram->setWord(RAM_LED_HEIGHT, 1080);
    OutputSet menu;
    // The texts are compared whole, punctuation included. The last row uses a number that is none
    // of the four languages and expects the English text.
    const struct {
        uint8_t language;
        const char* info;
    } rows[] = {{LANG_CHINESE, "当前设置LED屏宽高为: 40000x1080"},
                {LANG_ENGLISH, "LED Screen can be set:40000x1080"},
                {LANG_RUSSIAN, "Текущий размер LED (px): 40000x1080"},
                {LANG_VIETNAMESE, "Gợi ý: Kích thước màn hình LED hiện tại::40000x1080"},
                {9, "LED Screen can be set:40000x1080"}};
    for (const auto& r : rows) {
        g_language = r.language;
        // The menu is not run here. It is told directly to relabel itself after each change of
        // language.
        menu.language_changed();
        EXPECT_EQ(menu.findChild<QLabel*>(QStringLiteral("label_info"))->text(), QString::fromUtf8(r.info));
    }
    EXPECT_EQ(panel::imageOf(menu.findChild<QLabel*>(QStringLiteral("label_note_OK"))), QStringLiteral(":/png/OK_Enter.png"));
}

// ---- the advanced menu ----

class AdvancedTest : public SubMenuTest {
protected:
    // The manager has to exist before a menu is built, because the recovery row's state is not
    // read without one. TearDown deletes it again.
    void SetUp() override {
        SubMenuTest::SetUp();
        fpga_manage::pInstance();   // creates /data/rcvrecovery, empty
    }
    // Looks the row up through the global at each call, so it may be used only while the advanced
    // menu is open.
    static QPushButton* recoveryRow() { return g_advancedoption->row(AdvancedOption::ROW_RECOVERY); }
    // Focus moves to the recovery row (two steps right from row 0).
    static panel::Step toRecoveryRow() { return panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT}); }
};

TEST_F(AdvancedTest, RecoveryRowIsGrayAndInertUntilAPackageFileIsStored) {
    runFromMenu(7, {panel::check([] {
                        EXPECT_EQ(g_advancedoption->recoveryUsable(), 0);
                        EXPECT_EQ(recoveryRow()->styleSheet(), kGray);
                    }),
                    toRecoveryRow(),
                    panel::check([] { EXPECT_EQ(recoveryRow()->styleSheet(), kGrayFocused); }),
                    panel::key(panel::KEY_OK),
                    panel::check([this] {
                        // OK on the gray row must open nothing and leave the keys with this menu.
                        EXPECT_EQ(g_rcv_recovery, nullptr);
                        EXPECT_EQ(g_page_focus, PAGE_ADVANCED_OPTION);
                        // A package arrives while the menu is on screen; the
                        // protocol asks for the menu's refresh from its thread.
                        writeFile("/data/rcvrecovery/screen1.rcvpack", "x");
                        // Joined at once, so the request has been made before this step ends. The
                        // refresh itself has to happen on the panel's own thread, as Qt widgets
                        // may be used only there. The next step settles the panel to let it run.
                        std::thread([] { AdvancedOption::request_refresh(); }).join();
                    }),
                    panel::check([] {
                        panel::settle();
                        EXPECT_EQ(g_advancedoption->recoveryUsable(), 1);
                        // No key was pressed since the gray look was checked: the refresh alone
                        // recolours the row and leaves the focus on it.
                        EXPECT_EQ(recoveryRow()->styleSheet(), kAdvFocused);
                    }),
                    panel::key(panel::KEY_OK),
                    panel::check([] {
                        ASSERT_NE(g_rcv_recovery, nullptr);
                        EXPECT_EQ(g_page_focus, PAGE_RCV_RECOVERY);
                    }),
                    panel::key(panel::KEY_BACK),
                    panel::check([] {
                        EXPECT_EQ(g_rcv_recovery, nullptr);
                        EXPECT_EQ(g_page_focus, PAGE_ADVANCED_OPTION);
                        EXPECT_EQ(recoveryRow()->styleSheet(), kAdvFocused);
                    }),
                    panel::key(panel::KEY_BACK), panel::key(panel::KEY_BACK)});
}

// The state changes only when the folder can be read and the manager exists. The values go 0, then
// 1 with a file, 1 with the folder gone, 0 with it empty, and 0 with a file but no manager.
TEST_F(AdvancedTest, RecoveryRowKeepsItsStateWithoutTheFolderOrTheManager) {
    AdvancedOption menu;
    EXPECT_EQ(menu.recoveryUsable(), 0);
    // This name ends differently from the package in the test above and makes the row usable too.
    writeFile("/data/rcvrecovery/a.pack", "x");
    menu.language_changed();
    EXPECT_EQ(menu.recoveryUsable(), 1);
    std::filesystem::remove_all(host("/data/rcvrecovery"));
    menu.language_changed();   // no folder: kept
    EXPECT_EQ(menu.recoveryUsable(), 1);
    std::filesystem::create_directories(host("/data/rcvrecovery"));
    menu.language_changed();   // folder empty again
    EXPECT_EQ(menu.recoveryUsable(), 0);
    writeFile("/data/rcvrecovery/a.pack", "x");
    // A file is in the folder again, so reading it would give 1. The 0 expected below shows that
    // the folder was not consulted.
    delete fpga_manage::p_fpga_manage;
    fpga_manage::p_fpga_manage = nullptr;
    menu.language_changed();   // no FPGA manager: kept
    EXPECT_EQ(menu.recoveryUsable(), 0);
    EXPECT_EQ(menu.row(AdvancedOption::ROW_RECOVERY)->styleSheet(), kGray);
}

TEST_F(AdvancedTest, RefreshRequestsActOnlyWhileTheMenuIsOnScreen) {
    // Stored before the menu is built, so the menu starts out with a usable row.
    writeFile("/data/rcvrecovery/a.pack", "x");
    g_advancedoption = new AdvancedOption();
    g_advancedoption->show();
    // From here on, a refresh that acts turns the state to 0, so a state still at 1 means that the
    // request was ignored.
    std::filesystem::remove(host("/data/rcvrecovery/a.pack"));
    // Set by hand because no script runs in this test. The focus value alone decides whether a
    // request acts.
    g_page_focus = PAGE_RCV_RECOVERY;   // a page is on top of it
    AdvancedOption::request_refresh();
    panel::settle();
    EXPECT_EQ(g_advancedoption->recoveryUsable(), 1);
    g_page_focus = PAGE_ADVANCED_OPTION;
    AdvancedOption::request_refresh();
    panel::settle();
    EXPECT_EQ(g_advancedoption->recoveryUsable(), 0);
    delete g_advancedoption;
    // The menu clears its own global when it is deleted, and the next request relies on that to
    // find no menu.
    EXPECT_EQ(g_advancedoption, nullptr);
    AdvancedOption::request_refresh();   // no menu: nothing to do
    panel::settle();
}

TEST_F(AdvancedTest, TheAccessCodeOpensTheAgingPageAndIsAskedAtEveryOpening) {
    // One step left from row 0 wraps to the last row, which saves four steps right.
    std::vector<panel::Step> steps = {panel::keys({panel::KEY_LEFT}),   // row 4: aging
                                      panel::key(panel::KEY_OK),
                                      panel::check([] {
                                          EXPECT_EQ(g_numberkeyboard->titleText(), QStringLiteral("key"));
                                          // The field shows ten asterisks before anything has been
                                          // typed.
                                          EXPECT_EQ(g_numberkeyboard->shownText(), QStringLiteral("**********"));
                                      })};
    steps.push_back(panel::typeOnKeypad(QStringLiteral("8247")));
    steps.push_back(panel::check([] {
        ASSERT_NE(g_factoryage, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_FACTORY_AGE);
        EXPECT_EQ(panel::activePage(), g_factoryage);
    }));
    steps.push_back(panel::key(panel::KEY_BACK));
    steps.push_back(panel::check([] {
        EXPECT_EQ(g_factoryage, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_ADVANCED_OPTION);
        // The keypad must not stay on screen once it has handed over its entry.
        EXPECT_FALSE(g_numberkeyboard->isVisible());
        EXPECT_EQ(panel::activePage(), g_advancedoption);
    }));
    // The focus is still on the aging row, so OK alone is enough. An accepted code is not
    // remembered.
    steps.push_back(panel::key(panel::KEY_OK));   // asked again
    steps.push_back(panel::check([] {
        EXPECT_EQ(panel::activePage(), g_numberkeyboard);
        EXPECT_EQ(g_factoryage, nullptr);
    }));
    steps.push_back(panel::key(panel::KEY_BACK));   // the keypad closes without an entry
    // After the keypad has closed, one back leaves the advanced menu and the next the settings
    // menu, which brings the main page back.
    steps.push_back(panel::key(panel::KEY_BACK));
    steps.push_back(panel::key(panel::KEY_BACK));
    runFromMenu(7, steps);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
}

// The keypad asking for the access code, over the menu, in each language.
TEST_F(AdvancedTest, KeypadForTheAccessCodeShots) {
    for (uint8_t language : panel::languages()) {
        g_language = language;
        runFromMenu(7, {panel::keys({panel::KEY_LEFT}), panel::key(panel::KEY_OK), panel::check([] {
                            panel::shootKeypad(QStringLiteral("menu_advanced_keypad_code"));
                        }),
                        panel::key(panel::KEY_BACK), panel::key(panel::KEY_BACK), panel::key(panel::KEY_BACK)});
        EXPECT_EQ(g_page_focus, PAGE_MAIN);
        // Each pass opens the panel anew, so the fixture is taken down and set up by hand between
        // languages. The last SetUp is matched by the TearDown the test framework runs itself.
        TearDown();
        SetUp();
    }
}

// Each value is typed where the access code is asked for, and the outcome must be the same for all
// of them.
class WrongCodes : public AdvancedTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WrongCodes, OpenNothing) {
    std::vector<panel::Step> steps = {panel::keys({panel::KEY_LEFT}), panel::key(panel::KEY_OK)};
    steps.push_back(panel::typeOnKeypad(QString::fromLatin1(GetParam())));
    steps.push_back(panel::check([] {
        EXPECT_EQ(g_factoryage, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_ADVANCED_OPTION);
        EXPECT_EQ(panel::activePage(), g_advancedoption);
    }));
    // Two back keys are enough, since the keypad closes after a wrong entry too.
    steps.push_back(panel::key(panel::KEY_BACK));
    steps.push_back(panel::key(panel::KEY_BACK));
    runFromMenu(7, steps);
}

// Near misses of the code: one digit short, one too many, a leading zero, a changed last digit.
// The longer one would pass a comparison of the beginning only, and the leading zero would pass a
// comparison as numbers.
INSTANTIATE_TEST_SUITE_P(All, WrongCodes, ::testing::Values("824", "82470", "08247", "8248", ""));

// An entry typed for another page while the menu is open below it is no
// code entry: it never opens the aging page.
TEST_F(AdvancedTest, EntriesOfOtherPagesAreNoCode) {
    openPanel();
    AdvancedOption menu;
    // The keypad's signal carries the right code, but nobody pressed OK on this menu's aging row,
    // so the menu must take it as meant for someone else.
    emit g_numberkeyboard->sendKeyBoardUIDataToLineEdit(QStringLiteral("8247"));
    EXPECT_EQ(g_factoryage, nullptr);
}

TEST_F(SubMenuTest, Screens) {
    writeFile("/data/rcvrecovery/a.pack", "x");
    ram->setWord(RAM_LED_WIDTH, 1920);
    ram->setWord(RAM_LED_HEIGHT, 1080);
    const std::function<SubMenu*()> makers[] = {[] { return new OutputSet(); }, [] { return new ImageQuality(); },
                                                [] { return new LinkOption(); }, [] { return new AdvancedOption(); }};
    // Paired with makers by index. A menu added to one list must be added to the other, and the
    // loop's bound of 4 raised.
    const char* const names[] = {"menu_output", "menu_quality", "menu_link", "menu_advanced"};
    for (int i = 0; i < 4; ++i) {
        const QString name = QString::fromLatin1(names[i]);
        panel::shootLanguages(name, [&make = makers[i]] {
            SubMenu* menu = make();
            menu->show();
            panel::settle();
            return menu;
        });
        // A language changed on a page above it relabels the open menu.
        std::unique_ptr<SubMenu> menu(makers[i]());
        menu->show();
        panel::expectRelabelledTextsFit(menu.get(), name, [m = menu.get()] { m->language_changed(); });
        // Closed before the next helper builds menus of its own, so that this one is not left open
        // beside them.
        menu.reset();
        expectEveryRowFocusedFits(makers[i], name);
    }
}

// A menu relabelled in another language while it stays open (the language
// chosen on a page above it) lays its rows out as a menu opened anew in that
// language: rows widened for one language's marks do not stay wide in the
// next.
TEST_F(SubMenuTest, RelabelledRowsLookAsOnAFreshMenu) {
    const std::function<SubMenu*()> makers[] = {[] { return new OutputSet(); }, [] { return new ImageQuality(); },
                                                [] { return new LinkOption(); }, [] { return new AdvancedOption(); }};
    // Each row's place and letters' size, as "x,y wxh px;".
    auto looks = [](const SubMenu& menu) {
        std::string rows;
        for (uint8_t r = 0; r < menu.rowCount(); ++r) {
            const QRect g = menu.row(r)->geometry();
            rows += std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
                    std::to_string(g.height()) + " " + std::to_string(QFontInfo(menu.row(r)->font()).pixelSize()) + "px;";
        }
        return rows;
    };
    const uint8_t saved = g_language;
    for (const auto& make : makers) {
        // One menu goes through every pair of languages, so anything an earlier language left
        // behind would show up in a later comparison.
        std::unique_ptr<SubMenu> relabelled(make());
        for (uint8_t from : panel::languages())
            for (uint8_t to : panel::languages()) {
                SCOPED_TRACE(relabelled->metaObject()->className() + std::string(" ") + std::to_string(from) + " to " +
                             std::to_string(to));
                g_language = from;
                relabelled->language_changed();
                g_language = to;
                relabelled->language_changed();
                // Built after g_language is set to the second language, which makes it the
                // reference for that language.
                std::unique_ptr<SubMenu> fresh(make());
                EXPECT_EQ(looks(*relabelled), looks(*fresh));
            }
    }
    g_language = saved;
}

// With a recovery package the advanced menu's recovery row is usable: its
// own look, resting and focused.
TEST_F(AdvancedTest, ScreensWithARecoveryPackage) {
    // Must come before the menu is built, as the check below expects a usable row with no refresh
    // in between.
    writeFile("/data/rcvrecovery/a.rcvpack", "x");
    const std::function<SubMenu*()> make = [] { return new AdvancedOption(); };
    panel::shootLanguages(QStringLiteral("menu_advanced_recovery"), [&make] {
        SubMenu* menu = make();
        // The cast is sound because make builds nothing but an AdvancedOption. The check keeps the
        // shots from silently showing the gray row.
        EXPECT_EQ(static_cast<AdvancedOption*>(menu)->recoveryUsable(), 1);
        menu->show();
        panel::settle();
        return menu;
    });
    expectEveryRowFocusedFits(make, QStringLiteral("menu_advanced_recovery"));
}

}  // namespace
