// ctest-labels: threads
// The settings menu: walking the entries, opening each page and coming back,
// languages, the mode and back keys, and the requests of worker threads.
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "panel_fixture.h"
#include "ui/cards/smartmapping.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/pages/imagelayout.h"
#include "ui/pages/inputcut.h"
#include "ui/settings/advancedoption.h"
#include "ui/settings/imagequality.h"
#include "ui/settings/linkoption.h"
#include "ui/settings/outputset.h"
#include "ui/settings/test_chart.h"

namespace {

// Both sheets are compared as whole strings. Besides the border, kFocused has a space after its
// first semicolon that kNormal lacks, so neither can be built from the other by swapping the
// border alone.
const QString kNormal = QStringLiteral("background-color: rgb(33, 36, 53);border:2px;border-radius:10px;padding:2px 4px;color:rgb(255,255,255)");
const QString kFocused = QStringLiteral("background-color: rgb(33, 36, 53); border:2px solid rgb(255,171,84);border-radius:10px;padding:2px 4px;color:rgb(255,255,255)");

// Tests here are scripts: lists of key and check steps that runInMenu puts behind the steps
// opening the menu and hands to panel::run. Checks on the open menu have to be steps of the
// script, while code after runInMenu sees the state once the script has ended.
class MenuTest : public PanelTest {
protected:
    void TearDown() override {
        // Cleared first, so the base teardown cannot reach a menu through this pointer.
        g_option = nullptr;
        PanelTest::TearDown();
    }
    // The main menu's settings entry is its fourth: three steps right, OK.
    static std::vector<panel::Step> openMenu() {
        return {panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_RIGHT}), panel::key(panel::KEY_OK),
                panel::check([] {
                    // A fatal assertion inside a lambda leaves only that lambda, so it guards the
                    // line below but does not stop the test function.
                    ASSERT_NE(g_option, nullptr);
                    EXPECT_EQ(g_page_focus, PAGE_OPTION);
                })};
    }
    // Each script passed in ends with a step that takes the menu away: Back, the mode key or a
    // close request.
    void runInMenu(std::vector<panel::Step> steps) {
        openPanel();
        std::vector<panel::Step> all = openMenu();
        all.insert(all.end(), steps.begin(), steps.end());
        panel::run(all);
    }
    // Runs the requests queued to the GUI thread (and nothing else, so the
    // script's next steps stay where they are).
    static void runRequests() { QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall); }
    // Reads through g_option without a null check, so it may be called only while the menu exists,
    // also when a child page covers it.
    static QString title() { return g_option->findChild<QLabel*>(QStringLiteral("label_title"))->text(); }
};

// The menu is a local object and gets its key releases directly, without the panel or g_option.
// Qt::Key_F4 steps left and Qt::Key_F5 steps right.
TEST_F(MenuTest, KnobWalksTheEntriesWrappingBothWays) {
    Option menu;
    EXPECT_EQ(menu.ui_select, 0);
    // A new menu's focused entry has a sheet without the closing colour rule, so it equals neither
    // constant. Entry 0 takes kNormal once the focus has left it.
    EXPECT_EQ(menu.entry(0)->styleSheet(),
              QStringLiteral("background-color: rgb(33, 36, 53); border:2px solid rgb(255,171,84);border-radius:10px;padding:2px 4px"));
    const auto release = [&](int key) {
        QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&menu, &e);
    };
    release(Qt::Key_F4);   // left on 0 reaches 7
    EXPECT_EQ(menu.ui_select, 7);
    EXPECT_EQ(menu.focused, menu.entry(7));
    EXPECT_EQ(menu.entry(7)->objectName(), QStringLiteral("AdvanceButton"));
    EXPECT_EQ(menu.entry(7)->styleSheet(), kFocused);
    EXPECT_EQ(menu.entry(0)->styleSheet(), kNormal);
    release(Qt::Key_F5);   // right on 7 reaches 0
    EXPECT_EQ(menu.ui_select, 0);
    EXPECT_EQ(menu.entry(7)->styleSheet(), kNormal);
    const char* const order[] = {"output_set", "input_cut", "image_layout", "link_set",
                                 "image_quality", "test_chart", "smart_mapping", "AdvanceButton"};
    // Selection i is checked before each step, so the eight steps visit 0 to 7 and the last one
    // wraps from 7 to 0, which the check after the loop reads.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(menu.ui_select, i);
        EXPECT_EQ(menu.focused->objectName(), QString::fromLatin1(order[i]));
        release(Qt::Key_F5);
    }
    EXPECT_EQ(menu.ui_select, 0);
    // The entry is disabled on a new menu, yet the walk above stopped on "smart_mapping" like on
    // the others.
    EXPECT_FALSE(menu.entry(Option::kSmartMappingEntry)->isEnabled());
}

// OK on each entry opens its page with its pointer and id; back on that page
// returns to the menu.
struct EntryCase {
    // Serves twice: as the number of right steps from entry 0, and as the selection expected when
    // the page has closed again.
    int index;
    uint8_t page;
    // A function and not a stored pointer, because the page's global changes during the script: it
    // must be set after OK and null after Back.
    std::function<QWidget*()> pointer;
    const char* objectName;
};

class MenuEntries : public MenuTest, public ::testing::WithParamInterface<EntryCase> {};

// The whole script is built first and run by runInMenu at the end. For index 2 it is right, right,
// OK, check, Back, check, Back. The checks capture c by reference, which holds because they run
// before this body returns.
TEST_P(MenuEntries, OkOpensThePageAndBackReturns) {
    const EntryCase& c = GetParam();
    std::vector<panel::Step> steps;
    for (int i = 0; i < c.index; ++i) steps.push_back(panel::key(panel::KEY_RIGHT));
    steps.push_back(panel::key(panel::KEY_OK));
    steps.push_back(panel::check([&] {
        EXPECT_EQ(g_page_focus, c.page);
        QWidget* page = c.pointer();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->objectName(), QString::fromLatin1(c.objectName));
        EXPECT_EQ(panel::activePage(), page);
        // The menu stays alive under the page it opened, which is why its selection can be checked
        // after Back.
        EXPECT_NE(g_option, nullptr);
    }));
    steps.push_back(panel::key(panel::KEY_BACK));
    steps.push_back(panel::check([&] {
        EXPECT_EQ(g_page_focus, PAGE_OPTION);
        EXPECT_EQ(c.pointer(), nullptr);
        EXPECT_EQ(panel::activePage(), g_option);
        EXPECT_EQ(g_option->ui_select, c.index);
    }));
    // The first Back closed the child page; this one closes the menu, as the checks after the
    // script expect.
    steps.push_back(panel::key(panel::KEY_BACK));
    runInMenu(steps);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_EQ(g_option, nullptr);
}

// The indices follow the order of the knob walk above, so a moved or added entry has to be changed
// in both places.
INSTANTIATE_TEST_SUITE_P(
    All, MenuEntries,
    ::testing::Values(EntryCase{0, PAGE_OUTPUT_SET, [] { return static_cast<QWidget*>(g_outputset); }, "OutputSet"},
                      EntryCase{1, PAGE_INPUT_CUT, [] { return static_cast<QWidget*>(g_inputcut); }, "InputCut"},
                      EntryCase{2, PAGE_IMAGE_LAYOUT, [] { return static_cast<QWidget*>(g_imagelayout); }, "ImageLayout"},
                      EntryCase{3, PAGE_LINK_OPTION, [] { return static_cast<QWidget*>(g_linkoption); }, "LinkOption"},
                      EntryCase{4, PAGE_IMAGE_QUALITY, [] { return static_cast<QWidget*>(g_imagequality); }, "ImageQuality"},
                      EntryCase{5, PAGE_TEST_CHART, [] { return static_cast<QWidget*>(g_test_chart); }, "test_chart"},
                      EntryCase{6, PAGE_SMART_MAPPING, [] { return static_cast<QWidget*>(g_smartmapping); }, "SmartMapping"},
                      EntryCase{7, PAGE_ADVANCED_OPTION, [] { return static_cast<QWidget*>(g_advancedoption); },
                                "AdvancedOption"}));

TEST_F(MenuTest, TitleImagesAndIconSizesByLanguage) {
    struct Row {
        uint8_t language;
        const char* title;
        const char* first;    // entry 0's image
        const char* last;     // entry 7's image
        // One icon width per entry, in menu order; the height is 60 for all.
        int widths[8];
    };
    // The languages 4 and 200 have no name here and expect the same title, images and widths as
    // English.
    const Row rows[] = {
        {LANG_CHINESE, "设置", ":/png/output_set.png", ":/png/AdvanceButton.png", {55, 55, 55, 55, 55, 55, 55, 55}},
        {LANG_ENGLISH, "Setting", ":/png/en_output_set.png", ":/png/en_advance_option.png", {75, 70, 70, 70, 75, 55, 55, 54}},
        {LANG_RUSSIAN, "Настройки", ":/png/ru_output_set.png", ":/png/ru_AdvanceButton.png", {55, 70, 55, 70, 55, 55, 55, 70}},
        {LANG_VIETNAMESE, "Cài đặt", ":/png/vn_output_set.png", ":/png/vn_AdvanceButton.png", {55, 70, 55, 70, 70, 70, 55, 70}},
        {4, "Setting", ":/png/en_output_set.png", ":/png/en_advance_option.png", {75, 70, 70, 70, 75, 55, 55, 54}},
        {200, "Setting", ":/png/en_output_set.png", ":/png/en_advance_option.png", {75, 70, 70, 70, 75, 55, 55, 54}},
    };
    // One menu goes through all rows, so a value left over from the row before also fails: entry 0
    // is 75 wide in English and must go back to 55 in Russian.
    Option menu;
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.language));
        g_language = r.language;
        menu.language_changed();
        EXPECT_EQ(menu.findChild<QLabel*>(QStringLiteral("label_title"))->text(), QString::fromUtf8(r.title));
        EXPECT_EQ(panel::imageOf(menu.entry(0)), QString::fromLatin1(r.first));
        EXPECT_EQ(panel::imageOf(menu.entry(7)), QString::fromLatin1(r.last));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(menu.entry(uint8_t(i))->iconSize(), QSize(r.widths[i], 60)) << i;
    }
    EXPECT_EQ(panel::imageOf(menu.findChild<QLabel*>(QStringLiteral("label_note_OK"))), QStringLiteral(":/png/OK_Enter.png"));
}

// The change is made through ram while the output settings cover the menu. The menu still shows
// Chinese just before it and must show Russian once Back has uncovered it.
TEST_F(MenuTest, ALanguageChangedWhileAChildWasOpenShowsOnReturn) {
    g_language = LANG_CHINESE;
    runInMenu({panel::key(panel::KEY_OK),   // output settings
               panel::check([&] {
                   EXPECT_EQ(title(), QString::fromUtf8("设置"));
                   ram->setWord(RAM_LANGUAGE, LANG_RUSSIAN);
                   ram->QevLanguageChanged();
               }),
               panel::key(panel::KEY_BACK),
               panel::check([] {
                   EXPECT_EQ(title(), QString::fromUtf8("Настройки"));
                   EXPECT_EQ(panel::imageOf(g_option->entry(0)), QStringLiteral(":/png/ru_output_set.png"));
               }),
               panel::key(panel::KEY_BACK)});
}

TEST_F(MenuTest, RefreshFollowsALanguageChange) {
    runInMenu({panel::check([&] {
                   ram->setWord(RAM_LANGUAGE, LANG_VIETNAMESE);
                   // Called directly on the open menu, and the title is read in the same step, so
                   // the relabelling has to be done by the time this call returns.
                   SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
                   EXPECT_EQ(title(), QString::fromUtf8("Cài đặt"));
               }),
               panel::key(panel::KEY_BACK)});
}

TEST_F(MenuTest, BackReturnsToTheMainMenuRefreshed) {
    // Only the variable is set and no page is told, so the English image checked below has to come
    // from the refresh that Back causes.
    runInMenu({panel::check([] { g_language = LANG_ENGLISH; }), panel::key(panel::KEY_BACK)});
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_EQ(g_option, nullptr);
    EXPECT_EQ(panel::activePage(), g_mainwindow);
    EXPECT_EQ(image("option"), QStringLiteral(":/png/en_option.png"));
}

// Back onto the main menu in the language it is drawn in: its refresh finds
// every text and image as it is, so nothing of it moves, changes size or is
// drawn more than once (its address label was laid out anew, moved to its
// form's place and back, and the window repainted around it twice).
TEST_F(MenuTest, BackRedrawsTheMainMenuOnceWithNothingMoved) {
    // Installed on the application object, the filter sees the events of every widget in the GUI
    // thread. Counts are kept by class and object name, so unnamed widgets of one class share a
    // count, and two of them painted once each would read as 2.
    struct Watch : QObject {
        std::map<std::string, int> moved, painted;
        bool eventFilter(QObject* o, QEvent* e) override {
            // Non-widget objects, such as the native window behind a top-level widget, get move
            // and resize events too and must not be counted. Returning false lets every event go
            // on to its receiver.
            if (!o->isWidgetType()) return false;
            const std::string name = std::string(o->metaObject()->className()) + " " + o->objectName().toStdString();
            if (e->type() == QEvent::Move || e->type() == QEvent::Resize) ++moved[name];
            if (e->type() == QEvent::Paint) ++painted[name];
            return false;
        }
    } watch;
    for (uint8_t language : panel::languages()) {
        SCOPED_TRACE(int(language));
        g_language = language;
        runInMenu({panel::check([&] {
                       // Counting starts in the last step before Back, so the drawing done while
                       // the menu opened is left out.
                       watch.moved.clear();
                       watch.painted.clear();
                       qApp->installEventFilter(&watch);
                   }),
                   panel::key(panel::KEY_BACK)});
        // The filter stays in place during this call, so repaints delivered late are counted too.
        panel::settle();
        qApp->removeEventFilter(&watch);
        EXPECT_EQ(g_page_focus, PAGE_MAIN);
        // A name gets into the map only with its first event, so any entry here is a failure.
        // Painting is allowed once, and a widget not painted at all does not appear.
        for (const auto& m : watch.moved) ADD_FAILURE() << m.first << " moved or resized " << m.second << " times";
        for (const auto& p : watch.painted) EXPECT_LE(p.second, 1) << p.first;
        // Each language opens the panel anew through runInMenu, so the pages of this round have to
        // go first.
        closePages();
    }
}

TEST_F(MenuTest, ModeOpensTheUserModePageWithoutRefreshingTheMainMenu) {
    // The language is changed without telling any page. An English image on the main menu would
    // therefore show that it had been refreshed on the way.
    runInMenu({panel::check([] { g_language = LANG_ENGLISH; }), panel::key(panel::KEY_MODE)});
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
    EXPECT_EQ(g_option, nullptr);
    EXPECT_EQ(g_mode_shortcut_key, 1);
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_TRUE(g_custommode->isVisible());
    EXPECT_EQ(image("option"), QStringLiteral(":/png/option.png"));   // still the Chinese image
}

TEST_F(MenuTest, UsbMountFromAWorkerClosesTheMenuOnlyWhileItIsOnScreen) {
    runInMenu({panel::key(panel::KEY_OK),   // a child page is on screen: the menu stays
               panel::check([] {
                   // The join makes sure the worker has made its request before the step ends; the
                   // next step then runs it while the child page is still on screen.
                   std::thread([] { Option::request_close_on_usb_mount(); }).join();
               }),
               panel::check([] {
                   runRequests();
                   EXPECT_NE(g_option, nullptr);
                   EXPECT_EQ(g_page_focus, PAGE_OUTPUT_SET);
               }),
               panel::key(panel::KEY_BACK),
               panel::check([] { std::thread([] { Option::request_close_on_usb_mount(); }).join(); })});
    // No Back key ends this script: the request made in its last step is what closes the menu.
    EXPECT_EQ(g_option, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_EQ(panel::activePage(), g_mainwindow);
}

TEST_F(MenuTest, FileDeletionFromAWorkerRefreshesTheMenuOnScreen) {
    runInMenu({panel::check([] {
                   g_language = LANG_ENGLISH;
                   // The worker only asks for the refresh. The title is expected to change after
                   // runRequests has delivered the queued call in the GUI thread.
                   std::thread([] { Option::request_refresh(); }).join();
               }),
               panel::check([] {
                   runRequests();
                   EXPECT_EQ(title(), QStringLiteral("Setting"));
               }),
               panel::key(panel::KEY_BACK)});
}

// Five entries match or nearly match the suffix, and the expected result is 1. Only a.jyfile is a
// regular file with the lower-case suffix: b.JYFILE differs in case, c.txt in suffix, d.jyfile is
// a folder and e.jyfile a link.
TEST_F(MenuTest, ScanFilesOnTheStickAndGreyscale) {
    writeFile("/mnt/usb1/a.jyfile", "x");
    writeFile("/mnt/usb1/b.JYFILE", "x");
    writeFile("/mnt/usb1/c.txt", "x");
    writeFile("/mnt/usb1/d.jyfile/inner", "x");   // a folder
    // The link points at a file that exists, so it would pass as a regular file in a scan that
    // follows links.
    std::filesystem::create_symlink(host("/mnt/usb1/a.jyfile"), host("/mnt/usb1/e.jyfile"));
    Option menu;
    EXPECT_EQ(menu.get_file_list_usbpath(), 1);
    // The source is 32-bit colour, so the format check below fails if the image is handed back
    // unconverted.
    QImage colour(4, 4, QImage::Format_RGB32);
    colour.fill(QColor(200, 10, 10));
    const QImage grey = menu.converToGrayscale(colour);
    EXPECT_EQ(grey.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(grey.size(), colour.size());
}

// The menu in each language with each entry focused in turn (the focus
// border narrows the room of the captions drawn in the entries' icons).
TEST_F(MenuTest, Screens) {
    for (uint8_t focus = 0; focus < Option::kEntries; ++focus) {
        // Entry 0 keeps the plain name, the others get a suffix: focus 3 is shot as
        // settings_menu_focus3.
        const QString name =
            focus == 0 ? QStringLiteral("settings_menu") : QStringLiteral("settings_menu_focus%1").arg(focus);
        panel::shootLanguages(name, [focus] {
            auto* menu = new Option();
            menu->show();
            // A new menu starts on entry 0, so as many right steps as the value of focus land on
            // the wanted entry. sendEvent handles each one before the next is made.
            for (uint8_t i = 0; i < focus; ++i) {
                QKeyEvent right(QEvent::KeyRelease, panel::KEY_RIGHT, Qt::NoModifier);
                QApplication::sendEvent(menu, &right);
            }
            panel::settle();
            return menu;
        });
    }
    // A language changed on a page above it relabels the open menu.
    Option menu;
    menu.show();
    // The open menu is relabelled and not built anew, so the new texts are checked in a menu that
    // was already laid out.
    panel::expectRelabelledTextsFit(&menu, QStringLiteral("settings_menu"), [&] { menu.language_changed(); });
}

}  // namespace
