// The main menu driven by the knob and buttons: focus moves and their
// styles, the menu lock, the tool row and grid states, back in each state,
// and the page-open protocol of the four entries and the mode key.
#include <QThread>

#include "panel_fixture.h"
#include "ui/frame/machinestate.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/pages/inputchoose.h"

namespace {

using namespace panel;

const QString kRow = QStringLiteral("background-color: rgb(33, 36, 53);border:2px;border-radius:10px;padding:2px 4px");
const QString kSmall = QStringLiteral("background-color: rgb(33, 36, 53);border:1px;border-radius:1px;padding:1px 1px");
const QString kRowFocus = QStringLiteral(
    "background-color: rgb(33, 36, 53);border:2px solid rgb(255,171,84);border-radius:10px;padding:2px 4px;");
const QString kSmallFocus = QStringLiteral(
    "background-color: rgb(33, 36, 53);border:1px solid rgb(255,171,84);border-radius:1px;padding:1px 1px");

const char* const kMenu[] = {"machinestate", "inputchoose", "custommode", "option", "Button_lock", "tools"};

class MainWindowKeys : public PanelTest {};

TEST_F(MainWindowKeys, StartState) {
    MainWindow* w = openPanel(true);
    EXPECT_EQ(g_page_focus, PAGE_HOME);
    EXPECT_EQ(activePage(), g_lockwindow);
    EXPECT_FALSE(toolRowShown());
    EXPECT_EQ(w->ui_select, 0);
    EXPECT_EQ(style("machinestate"), kRowFocus);
    EXPECT_EQ(child<QLabel>("label_IPaddr")->text(), QStringLiteral("192.168.1.199"));
    EXPECT_EQ(image("label_IP"), QStringLiteral(":/png/ip.png"));
    EXPECT_EQ(image("Button_lock"), QStringLiteral(":/png/unlock.png"));
    EXPECT_EQ(image("tools"), QStringLiteral(":/png/tools.png"));
    EXPECT_EQ(image("toolButton1"), QStringLiteral(":/png/uncloseled.png"));
    EXPECT_EQ(image("toolButton2"), QStringLiteral(":/png/slience.png"));
    EXPECT_EQ(image("toolButton3"), QStringLiteral(":/png/uncall.png"));
    EXPECT_EQ(child("inputchoose")->iconSize(), QSize(64, 64));

    // Each language takes its own entry images, at the sizes of its variant.
    const struct {
        uint8_t language;
        const char* option;
        QSize inputSize;
    } langs[] = {{0, ":/png/option.png", {64, 64}},
                 {1, ":/png/en_option.png", {90, 64}},
                 {2, ":/png/ru_option.png", {96, 76}},
                 {3, ":/png/vn_option.png", {96, 76}},
                 {7, ":/png/en_option.png", {90, 64}}};
    for (const auto& l : langs) {
        g_language = l.language;
        w->language_changed();
        EXPECT_EQ(image("option"), QString::fromLatin1(l.option));
        EXPECT_EQ(child("inputchoose")->iconSize(), l.inputSize);
    }
}

// The main window as the program builds it in each language (alone, with
// each of the four entries focused in turn, and with the tool row open), and
// as a language change relabels it.
TEST_F(MainWindowKeys, Screens) {
    const auto fresh = [this] {
        delete g_mainwindow;
        return openPanel();
    };
    const auto close = [](QWidget*) {
        delete g_mainwindow;
        g_mainwindow = nullptr;
    };
    shootLanguages(QStringLiteral("mainwindow"), fresh, close);
    constexpr int kEntries = 4;
    for (int focus = 1; focus < kEntries; ++focus)
        shootLanguages(
            QStringLiteral("mainwindow_focus%1").arg(focus),
            [fresh, focus] {
                MainWindow* w = fresh();
                for (int i = 0; i < focus; ++i) press(KEY_RIGHT);
                return w;
            },
            close);
    shootLanguages(
        QStringLiteral("mainwindow_tools"),
        [fresh] {
            MainWindow* w = fresh();
            press({KEY_LEFT, KEY_OK});
            return w;
        },
        close);
    MainWindow* w = fresh();
    expectRelabelledTextsFit(w, QStringLiteral("mainwindow"), [w] { w->language_changed(); });
}

// Walking the main menu: each row is (key, entry focused after it).
TEST_F(MainWindowKeys, KnobWalksTheMenuWrapping) {
    MainWindow* w = openPanel();
    struct Step {
        int key;
        int focus;
    };
    const Step steps[] = {{KEY_LEFT, 5}, {KEY_RIGHT, 0}, {KEY_RIGHT, 1}, {KEY_RIGHT, 2}, {KEY_RIGHT, 3},
                          {KEY_RIGHT, 4}, {KEY_RIGHT, 5}, {KEY_RIGHT, 0}, {KEY_LEFT, 5}, {KEY_LEFT, 4}};
    int previous = 0;
    for (const Step& s : steps) {
        press(s.key);
        SCOPED_TRACE(s.focus);
        EXPECT_EQ(w->ui_select, s.focus);
        EXPECT_EQ(style(kMenu[s.focus]), s.focus < 4 ? kRowFocus : kSmallFocus);
        // The entry left takes its own unfocused style.
        EXPECT_EQ(style(kMenu[previous]), previous < 4 ? kRow : kSmall);
        previous = s.focus;
    }
    // Leaving "option" for "Button_lock" keeps the option row's rounded style.
    press({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT});   // 4 -> 5 -> 0 -> 1 -> 2 -> 3
    ASSERT_EQ(w->ui_select, 3);
    press(KEY_RIGHT);
    EXPECT_EQ(style("option"), kRow);
    EXPECT_EQ(style("Button_lock"), kSmallFocus);
    press(KEY_RIGHT);
    EXPECT_EQ(style("Button_lock"), kSmall);
    EXPECT_EQ(style("tools"), kSmallFocus);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
}

TEST_F(MainWindowKeys, MenuLockRefusesEntriesAndModeKey) {
    MainWindow* w = openPanel();
    press({KEY_LEFT, KEY_LEFT, KEY_OK});   // OK on the lock button
    EXPECT_EQ(w->l_lock_state, 1);
    EXPECT_EQ(ram->word(RAM_PANEL_LOCK), 1);
    EXPECT_EQ(image("Button_lock"), QStringLiteral(":/png/lock.png"));
    EXPECT_EQ(flag(), 0);   // the lock is only stored

    for (int entry = 0; entry < 4; ++entry) {
        SCOPED_TRACE(entry);
        press({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT});   // walk to the entry from where we are
        while (w->ui_select != entry) press(KEY_RIGHT);
        press(KEY_OK);
        EXPECT_EQ(g_page_focus, PAGE_MAIN);
        EXPECT_EQ(activePage(), w);
    }
    EXPECT_EQ(g_machinestate, nullptr);
    EXPECT_EQ(g_inputchoose, nullptr);
    EXPECT_EQ(g_custommode, nullptr);
    EXPECT_EQ(g_option, nullptr);

    press(KEY_MODE);
    EXPECT_EQ(g_mode_shortcut_key, 1);
    EXPECT_EQ(g_custommode, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);

    while (w->ui_select != 4) press(KEY_RIGHT);
    press(KEY_OK);
    EXPECT_EQ(w->l_lock_state, 0);
    EXPECT_EQ(ram->word(RAM_PANEL_LOCK), 0);
    EXPECT_EQ(image("Button_lock"), QStringLiteral(":/png/unlock.png"));
    EXPECT_EQ(flag(), 0);
}

TEST_F(MainWindowKeys, BackInEachState) {
    MainWindow* w = openPanel();
    // Tool row: OK on tools opens it with the first tool focused.
    press({KEY_LEFT, KEY_OK});
    EXPECT_TRUE(toolRowShown());
    EXPECT_EQ(w->ui_select, 0);
    EXPECT_EQ(style("toolButton1"), kSmallFocus);
    EXPECT_EQ(style("tools"), kSmall);
    press(KEY_LEFT);
    EXPECT_EQ(w->ui_select, 3);
    EXPECT_EQ(style("toolButton4"), kSmallFocus);
    EXPECT_EQ(style("toolButton1"), kSmall);
    press(KEY_RIGHT);
    EXPECT_EQ(w->ui_select, 0);

    // Grid: OK on the call tool opens it; back closes it onto the tool.
    press({KEY_RIGHT, KEY_RIGHT, KEY_OK});
    ASSERT_EQ(w->l_call_state, 1);
    ASSERT_TRUE(w->modeGrid() && w->modeGrid()->isVisible());
    EXPECT_TRUE(w->pointerLabel()->isVisible());
    EXPECT_EQ(w->pointerLabel()->geometry(), QRect(281, 148, 9, 12));
    press(KEY_BACK);
    EXPECT_EQ(w->l_call_state, 0);
    EXPECT_FALSE(w->modeGrid()->isVisible());
    EXPECT_FALSE(w->pointerLabel()->isVisible());
    EXPECT_TRUE(toolRowShown());
    EXPECT_EQ(style("toolButton3"), kSmallFocus);
    EXPECT_EQ(image("toolButton3"), QStringLiteral(":/png/uncall.png"));

    // Tool row: back hides it and returns the focus to tools.
    press(KEY_BACK);
    EXPECT_FALSE(toolRowShown());
    EXPECT_EQ(w->ui_select, 5);
    EXPECT_EQ(style("tools"), kSmallFocus);
    EXPECT_EQ(style("toolButton3"), kSmall);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);

    // Main menu: back opens a new home screen over the main window.
    press(KEY_BACK);
    EXPECT_EQ(g_page_focus, PAGE_HOME);
    ASSERT_NE(g_lockwindow, nullptr);
    EXPECT_EQ(activePage(), g_lockwindow);
    EXPECT_TRUE(w->isVisible());

    // The home screen: knob and back do nothing, OK returns to the menu.
    LockWindow* home = g_lockwindow;
    press({KEY_LEFT, KEY_RIGHT, KEY_BACK});
    EXPECT_EQ(g_lockwindow, home);
    EXPECT_EQ(g_page_focus, PAGE_HOME);
    press(KEY_OK);
    EXPECT_EQ(g_lockwindow, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_EQ(activePage(), w);
}

// Each entry opens its page (pointer, page id, on top); a language change
// made while it is open shows on the main menu when it closes.
TEST_F(MainWindowKeys, EntriesOpenTheirPagesAndReturn) {
    MainWindow* w = openPanel();
    struct Entry {
        int index;
        uint8_t page;
        std::function<QWidget*()> pointer;
        const char* className;
    };
    const Entry entries[] = {
        {0, PAGE_MACHINE_STATE, [] { return static_cast<QWidget*>(g_machinestate); }, "MachineState"},
        {1, PAGE_INPUT_CHOOSE, [] { return static_cast<QWidget*>(g_inputchoose); }, "InputChoose"},
        {2, PAGE_CUSTOM_MODE, [] { return static_cast<QWidget*>(g_custommode); }, "CustomMode"},
        {3, PAGE_OPTION, [] { return static_cast<QWidget*>(g_option); }, "Option"},
    };
    uint16_t language = 0;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.className);
        while (w->ui_select != e.index) press(KEY_RIGHT);
        language = language == 2 ? 3 : 2;
        const QString expected = panel::image((language == 2 ? "ru_" : "vn_") + QString("option"));
        bool opened = false;
        run({key(KEY_OK),
             check([&] {
                 QWidget* page = e.pointer();
                 ASSERT_NE(page, nullptr);
                 opened = true;
                 EXPECT_EQ(g_page_focus, e.page);
                 EXPECT_EQ(activePage(), page);
                 EXPECT_STREQ(page->metaObject()->className(), e.className);
                 // The language changes while the page is open.
                 ram->setWord(RAM_LANGUAGE, language);
                 SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
             }),
             key(KEY_BACK)});
        EXPECT_TRUE(opened);
        EXPECT_EQ(e.pointer(), nullptr);
        EXPECT_EQ(g_page_focus, PAGE_MAIN);
        EXPECT_EQ(activePage(), w);
        EXPECT_EQ(image("option"), expected);
    }
}

// The mode key opens the user-mode page from the menu, the tool row and
// either grid; back then leads to a new home screen, and OK there to the main
// window: from the tool row or a grid as a fresh one shows it (tool row
// closed with both tools idle, the focus drawn on the first entry, so that the
// next OK opens that entry); from the menu with the focus where it was.
TEST_F(MainWindowKeys, ModeKeyOpensUserModesFromEveryState) {
    MainWindow* w = openPanel();
    struct Setup {
        const char* what;
        std::vector<int> keys;   // from the tools entry
        int focus;               // the entry focused on return
    };
    const Setup setups[] = {
        {"main menu", {}, 5},
        {"tool row", {KEY_OK}, 0},
        {"call grid", {KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK}, 0},
        {"save grid", {KEY_OK, KEY_LEFT, KEY_OK}, 0},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.what);
        for (int n = 0; n < 6 && w->ui_select != 5; ++n) press(KEY_RIGHT);
        ASSERT_EQ(w->ui_select, 5);   // the tools entry of the main menu
        for (int k : setup.keys) press(k);
        press(KEY_MODE);
        ASSERT_NE(g_custommode, nullptr);
        EXPECT_EQ(g_mode_shortcut_key, 1);
        EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
        EXPECT_EQ(activePage(), g_custommode);
        EXPECT_EQ(w->l_call_state, 0);   // the grid was closed for the page
        EXPECT_EQ(w->l_save_state, 0);
        press(KEY_BACK);
        EXPECT_EQ(g_custommode, nullptr);
        EXPECT_EQ(g_mode_shortcut_key, 0);
        EXPECT_EQ(g_page_focus, PAGE_HOME);
        ASSERT_NE(g_lockwindow, nullptr);
        press(KEY_OK);   // home -> main menu
        EXPECT_EQ(g_page_focus, PAGE_MAIN);

        EXPECT_FALSE(toolRowShown());
        EXPECT_TRUE(!w->modeGrid() || !w->modeGrid()->isVisible());
        EXPECT_FALSE(w->pointerLabel()->isVisible());
        EXPECT_EQ(w->ui_select, setup.focus);
        for (int e = 0; e < 6; ++e)
            EXPECT_EQ(style(kMenu[e]), e == setup.focus ? (e < 4 ? kRowFocus : kSmallFocus) : e < 4 ? kRow : kSmall)
                << kMenu[e];
        for (const char* t : {"toolButton1", "toolButton2", "toolButton3", "toolButton4"})
            EXPECT_NE(style(t), kSmallFocus) << t;
        EXPECT_EQ(image("toolButton3"), QStringLiteral(":/png/uncall.png"));
        EXPECT_EQ(image("toolButton4"), QStringLiteral(":/png/unsave.png"));
        // The focus as the screen shows it: the entry's orange border, and
        // only there.
        const QImage screen = panel::grabScreen().toImage();
        for (int e : {0, 5}) {
            const QRect r = child(kMenu[e])->geometry();
            EXPECT_EQ(screen.pixelColor(r.center().x(), r.top()) == QColor(255, 171, 84), e == setup.focus)
                << kMenu[e];
        }
        if (setup.focus != 0) continue;
        // The next OK opens the first entry; no tool acts.
        run({key(KEY_OK), check([] { EXPECT_NE(g_machinestate, nullptr); }), key(KEY_BACK)});
        EXPECT_EQ(ram->word(RAM_SCREEN_OFF), 0);
        EXPECT_EQ(g_page_focus, PAGE_MAIN);
    }
}

// The main menu looks the same on every tour of it: as the home screen's
// OK first opens it, and again after the focus has walked every entry round
// to the first, a page opened from there has closed and the home screen has
// come and gone, pixel for pixel, in every language: the lock and tools
// buttons flat, as their unfocused style draws them.
TEST_F(MainWindowKeys, TheMenuLooksTheSameOnEveryTour) {
    for (uint8_t language : languages()) {
        g_language = language;
        openPanel(true);
        press(KEY_OK);   // home -> main menu
        const QImage first = grabScreen().toImage();
        saveShot(QPixmap::fromImage(first), inLanguage(QStringLiteral("mainwindow_first_tour")));
        press({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT});
        run({key(KEY_OK), check([] { EXPECT_NE(g_machinestate, nullptr); }), key(KEY_BACK)});
        press({KEY_BACK, KEY_OK});   // the home screen, and back
        ASSERT_EQ(g_page_focus, PAGE_MAIN);
        const QImage later = grabScreen().toImage();
        saveShot(QPixmap::fromImage(later), inLanguage(QStringLiteral("mainwindow_later_tour")));
        ASSERT_EQ(first.size(), later.size());
        int differ = 0;
        QRect where;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                if (first.pixel(x, y) != later.pixel(x, y)) {
                    ++differ;
                    where |= QRect(x, y, 1, 1);
                }
        EXPECT_EQ(differ, 0) << "language " << int(language) << ", within " << where.x() << "," << where.y() << " "
                             << where.width() << "x" << where.height();
        closePages();
    }
}

// With the tool row open, a newly opened row shows every tool flat and the
// first one focused, whatever the tools showed before.
TEST_F(MainWindowKeys, ToolRowOpensWithEveryToolDrawnFlat) {
    openPanel();
    press({KEY_LEFT, KEY_OK});
    EXPECT_EQ(style("toolButton1"), kSmallFocus);
    for (const char* t : {"toolButton2", "toolButton3", "toolButton4"}) EXPECT_EQ(style(t), kSmall) << t;
}

// The home screen's mode key opens the user-mode page; its back opens a new
// home screen, whose OK returns to the main menu.
TEST_F(MainWindowKeys, HomeScreenModeKey) {
    openPanel(true);
    LockWindow* first = g_lockwindow;
    press(KEY_MODE);
    EXPECT_EQ(g_lockwindow, nullptr);
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
    EXPECT_EQ(g_mode_shortcut_key, 1);
    press(KEY_BACK);
    ASSERT_NE(g_lockwindow, nullptr);
    EXPECT_NE(g_lockwindow, first);
    EXPECT_EQ(g_page_focus, PAGE_HOME);
    press(KEY_OK);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    // Without the mode key the user-mode page returns to the main menu.
    press({KEY_RIGHT, KEY_RIGHT, KEY_OK});
    ASSERT_NE(g_custommode, nullptr);
    press(KEY_BACK);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_EQ(g_lockwindow, nullptr);
}

}  // namespace

namespace {

class MainWindowRefresh : public PanelTest {};

// A refresh re-reads the tool states only when one differs from the saved
// copy; the language and the address always follow.
TEST_F(MainWindowRefresh, SyncUpdate) {
    MainWindow* w = openPanel();
    QevRamPara::put16(ram->RAM_SAVED_IMAGE, RAM_SCREEN_OFF, 1);
    ram->setWord(RAM_SCREEN_OFF, 1);
    g_str_ip = QStringLiteral("10.0.0.7");
    w->syncUpdate();
    EXPECT_EQ(image("toolButton1"), QStringLiteral(":/png/uncloseled.png"));   // unchanged since the save
    EXPECT_EQ(child<QLabel>("label_IPaddr")->text(), QStringLiteral("10.0.0.7"));

    QevRamPara::put16(ram->RAM_SAVED_IMAGE, RAM_SCREEN_OFF, 0);
    w->syncUpdate();
    EXPECT_EQ(image("toolButton1"), QStringLiteral(":/png/closeled.png"));

    ram->setWord(RAM_LANGUAGE, 3);
    w->syncUpdate();
    EXPECT_EQ(g_language, 3);
    EXPECT_EQ(image("option"), QStringLiteral(":/png/vn_option.png"));
    EXPECT_EQ(image("toolButton1"), QStringLiteral(":/png/vn_closeled.png"));
}

}  // namespace
