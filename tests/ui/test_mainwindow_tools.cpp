// The tool row and the user-mode grid: LED off, mute, calling and saving
// user modes, the grid's walk and rebuild, the user-mode files, and storing
// a mode from the panel end to end through the notification and its tip.
#include <sys/stat.h>
#include <QApplication>
#include <QFrame>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>
#include <filesystem>
#include <set>

#include "support/file_faults.h"
#include "panel_fixture.h"

namespace {

using namespace panel;

constexpr unsigned kWin = RAM_WIN_TABLE;
constexpr unsigned winRec(unsigned k) { return kWin + k * RAM_WIN_ENTRY_SIZE; }

const QString kCell = QStringLiteral("background-color:transparent;border:none;");
const QString kCellFocus = QStringLiteral("background-color:transparent;border-radius:5px;border:2px solid rgb(255,171,84);");

class ToolsTest : public PanelTest {
protected:
    // The tool row opened with OK on the tools entry, focus on tool 0.
    MainWindow* openTools() {
        MainWindow* w = openPanel();
        press({KEY_LEFT, KEY_OK});
        return w;
    }
    // Focus to tool `t` and OK.
    void tool(int t) {
        MainWindow* w = g_mainwindow;
        while (w->ui_select != t) press(KEY_RIGHT);
        press(KEY_OK);
    }
    void saveSlot(int i, uint8_t fill) {
        unsigned char* slot = ram->RAM_USER_MODE_SLOT[i];
        slot[0] = slot[1] = RAM_USER_MODE_SAVED;
        std::memset(slot + RAM_USER_MODE_DATA, fill, RAM_MODE_AREA_SIZE);
    }
    QString cellStyle(int i) const { return g_mainwindow->modeButton(i)->styleSheet(); }
};

TEST_F(ToolsTest, MuteTogglesTheAudioWindow) {
    struct Case {
        const char* what;
        uint16_t audioWin;
        uint16_t enable;       // enable word of window audioWin (when below 6)
        uint8_t flags;         // audio flags of the window toggled, before
        unsigned toggled;      // window whose bytes change
        uint16_t audioWinAfter;
        const char* icon;
    };
    const Case cases[] = {
        {"audio window 7", 7, 1, 0x80, 0, 0, ":/png/slience.png"},
        {"audio window disabled", 2, 0, 0x80, 0, 0, ":/png/slience.png"},
        {"enabled window muted", 3, 1, 0x80, 3, 3, ":/png/slience.png"},
        {"enabled window unmuted", 1, 1, 0x00, 1, 1, ":/png/unslience.png"},
    };
    openTools();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ram->setWord(RAM_AUDIO_WIN, c.audioWin);
        for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
            ram->setWord(winRec(k) + RAM_WIN_ENABLE, k == c.audioWin ? c.enable : 1);
            ram->ram_para[winRec(k) + RAM_WIN_AUDIO_FLAGS] = c.flags;
            ram->ram_para[winRec(k) + RAM_WIN_AUDIO_VOLUME] = 77;
        }
        setFlag(0);
        tool(1);
        const bool wasOn = c.flags & 0x80;
        EXPECT_EQ(ram->ram_para[winRec(c.toggled) + RAM_WIN_AUDIO_VOLUME], wasOn ? 0 : 255);
        EXPECT_EQ(ram->ram_para[winRec(c.toggled) + RAM_WIN_AUDIO_FLAGS], wasOn ? 0 : 0x80);
        EXPECT_EQ(ram->word(RAM_AUDIO_WIN), c.audioWinAfter);
        for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
            if (k == c.toggled) continue;
            EXPECT_EQ(ram->ram_para[winRec(k) + RAM_WIN_AUDIO_VOLUME], 77) << k;
        }
        EXPECT_EQ(flag(), 1);
        EXPECT_EQ(image("toolButton2"), QString::fromLatin1(c.icon));
    }
}

TEST_F(ToolsTest, LedOffTwiceReturnsToTheFirstValue) {
    openTools();
    const struct {
        uint16_t after;
        const char* icon;
    } steps[] = {{1, ":/png/closeled.png"}, {0, ":/png/uncloseled.png"}};
    for (const auto& s : steps) {
        setFlag(0);
        tool(0);
        EXPECT_EQ(ram->word(RAM_SCREEN_OFF), s.after);
        EXPECT_EQ(flag(), 1);
        EXPECT_EQ(image("toolButton1"), QString::fromLatin1(s.icon));
    }
}

TEST_F(ToolsTest, EmptyCallGridKeepsCellZero) {
    MainWindow* w = openTools();
    tool(2);
    ASSERT_EQ(w->l_call_state, 1);
    EXPECT_EQ(w->l_mode_index, 0);
    EXPECT_EQ(image("toolButton3"), QStringLiteral(":/png/uncall.png"));
    EXPECT_EQ(w->modeTitle()->text(), QString::fromUtf8("用户模式调用"));
    EXPECT_EQ(w->modeGrid()->geometry(), QRect(11, 6, 270, 230));
    for (int k : {KEY_RIGHT, KEY_LEFT, KEY_LEFT}) {
        press(k);
        EXPECT_EQ(w->l_mode_index, 0);
        EXPECT_EQ(cellStyle(0), kCell);   // an empty cell is not focused while calling
    }
    // OK on the empty cell changes nothing.
    const std::vector<unsigned char> before(ram->ram_para, ram->ram_para + RAM_IMAGE_SIZE);
    setFlag(0);
    press(KEY_OK);
    EXPECT_EQ(std::vector<unsigned char>(ram->ram_para, ram->ram_para + RAM_IMAGE_SIZE), before);
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(w->l_mode_tip, 0);
    EXPECT_EQ(w->l_call_state, 1);
}

// The in-use cell's picture and mark lie inside the 2 px focus frame drawn
// over the cell, the mark's lines below the picture: none of them is drawn
// under the frame.
void expectInUseCellInsideItsFrame(const QFrame* cell) {
    constexpr int kFocusBorder = 2;
    const QRect inside = cell->rect().adjusted(kFocusBorder, kFocusBorder, -kFocusBorder, -kFocusBorder);
    const QLabel* icon = cell->findChild<QLabel*>("icon");
    const QLabel* mark = cell->findChild<QLabel*>("in_use");
    ASSERT_TRUE(icon && mark && !mark->isHidden());
    EXPECT_TRUE(inside.contains(icon->geometry())) << icon->geometry().y() << "+" << icon->height();
    const int textHeight = mark->wordWrap() ? mark->heightForWidth(mark->width()) : panel::lineHeight(mark->font());
    const int textTop = mark->y() + (mark->height() - textHeight) / 2;
    EXPECT_GE(textTop, icon->geometry().bottom() + 1);
    EXPECT_GE(textTop, inside.top());
    EXPECT_LE(textTop + textHeight - 1, inside.bottom()) << mark->text().toStdString();
}

// The save and call grids on a main window built in each language.
TEST_F(ToolsTest, GridScreens) {
    saveSlot(2, 0x22);
    saveSlot(6, 0x11);
    ram->setWord(RAM_CUR_MODE, 3);
    const auto close = [](QWidget*) {
        delete g_mainwindow;
        g_mainwindow = nullptr;
    };
    for (int grid : {3, 2}) {
        shootLanguages(
            QString::fromLatin1(grid == 3 ? "mainwindow_save_grid" : "mainwindow_call_grid"),
            [this, grid] {
                MainWindow* w = openTools();
                tool(grid);
                expectInUseCellInsideItsFrame(g_mode[2]);
                return w;
            },
            close);
    }
}

TEST_F(ToolsTest, SaveGridWalksAllCellsWrapping) {
    MainWindow* w = openTools();
    saveSlot(6, 0x11);
    tool(3);
    ASSERT_EQ(w->l_save_state, 1);
    EXPECT_EQ(w->l_mode_index, 6);   // the first saved cell at or after 0
    EXPECT_EQ(image("toolButton4"), QStringLiteral(":/png/save.png"));
    EXPECT_EQ(w->pointerLabel()->geometry(), QRect(281, 188, 9, 12));
    g_language = 1;
    expectRelabelledTextsFit(w, QStringLiteral("mainwindow_save_grid"), [w] {
        w->language_changed();
        w->on_usermodesel_clicked(1);
        w->on_usermodesel_clicked(0);
    });
    struct Step {
        int key;
        int cell;
    };
    const Step steps[] = {{KEY_RIGHT, 7}, {KEY_LEFT, 6}, {KEY_LEFT, 5}};
    for (const Step& s : steps) {
        press(s.key);
        EXPECT_EQ(w->l_mode_index, s.cell);
        EXPECT_EQ(cellStyle(s.cell), kCellFocus);
    }
    while (w->l_mode_index != 0) press(KEY_LEFT);
    press(KEY_LEFT);
    EXPECT_EQ(w->l_mode_index, 15);
    EXPECT_EQ(cellStyle(15), kCellFocus);   // empty cells are focused while saving
    press(KEY_RIGHT);
    EXPECT_EQ(w->l_mode_index, 0);
    EXPECT_EQ(w->modeTitle()->text(), QStringLiteral("User mode save"));
    // The saved cell and an empty one, as drawn.
    EXPECT_EQ(g_mode[6]->styleSheet(), QStringLiteral("background-color: #212435;border-radius:5px;"));
    EXPECT_EQ(g_mode[0]->styleSheet(), QStringLiteral("background-color: #B2B2B2;border-radius:5px;"));
    EXPECT_EQ(panel::imageOf(g_mode[6]->findChild<QLabel*>("icon")), QStringLiteral(":/png/mode_exist.png"));
    EXPECT_EQ(panel::imageOf(g_mode[0]->findChild<QLabel*>("icon")), QStringLiteral(":/png/mode_blank.png"));
    // Opening the call grid closes the save grid.
    press(KEY_BACK);
    tool(2);
    EXPECT_EQ(w->l_save_state, 0);
    EXPECT_EQ(w->l_call_state, 1);
    EXPECT_EQ(image("toolButton4"), QStringLiteral(":/png/en_unsave.png"));
    EXPECT_EQ(image("toolButton3"), QStringLiteral(":/png/en_call.png"));
}

// The save grid as the screen capture reads it, under every widget style the
// program may run with: each cell shows its own number on the blue badge, the
// saved or the empty image on the saved or empty colour, and the focused cell
// its orange border; no cell is a black square.
TEST_F(ToolsTest, EveryGridCellIsDrawnInTheScreenCapture) {
    MainWindow* w = openTools();
    const std::set<int> saved = {2, 9};
    for (int i : saved) saveSlot(i, uint8_t(i));
    tool(3);
    ASSERT_EQ(w->l_mode_index, 2);
    const QString startStyle = QApplication::style()->objectName();
    const QStringList styles = QStyleFactory::keys();
    ASSERT_FALSE(styles.isEmpty());
    for (const QString& name : styles) {
        SCOPED_TRACE(name.toStdString());
        QApplication::setStyle(name);
        w->on_usermodesel_clicked(1);   // the grid is rebuilt under this style
        w->on_usermodesel_clicked(0);
        settle();
        const QImage screen = panel::grabScreen().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(screen.size(), QSize(320, 240));
        const QPoint grid = w->modeGrid()->pos();
        auto cellAt = [&](int i) { return grid + QPoint(15 + 63 * (i & 3), 33 + 45 * (i >> 2)); };
        auto part = [&](int i, const QRect& r) { return screen.copy(r.translated(cellAt(i))); };
        QImage savedIcon, emptyIcon;
        QSet<QByteArray> badges;
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            const bool isSaved = saved.count(i) > 0;
            const QPoint at = cellAt(i);
            EXPECT_EQ(screen.pixelColor(at + QPoint(40, 30)), QColor(isSaved ? "#212435" : "#B2B2B2"));
            // The badge: blue, with a light digit of its own.
            const QImage badge = part(i, QRect(0, 0, 12, 12));
            EXPECT_EQ(badge.pixelColor(6, 11), QColor("#4777FF"));
            bool digit = false;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) digit = digit || qGray(badge.pixel(x, y)) > 0xC0;
            EXPECT_TRUE(digit);
            badges.insert(QByteArray(reinterpret_cast<const char*>(badge.constBits()), int(badge.sizeInBytes())));
            // The image: the same in every cell of a kind, and not the bare colour.
            const QImage icon = part(i, QRect(17, 12, 16, 16));
            bool drawn = false;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) drawn = drawn || icon.pixel(x, y) != screen.pixel(at + QPoint(40, 30));
            EXPECT_TRUE(drawn);
            QImage& first = isSaved ? savedIcon : emptyIcon;
            if (first.isNull()) first = icon;
            EXPECT_EQ(icon, first);
            // Only the focused cell is bordered.
            const bool orange = screen.pixelColor(at + QPoint(25, 0)) == QColor(255, 171, 84);
            EXPECT_EQ(orange, i == w->l_mode_index);
        }
        EXPECT_EQ(badges.size(), 16);   // every cell its own number
        EXPECT_NE(savedIcon, emptyIcon);
    }
    QApplication::setStyle(startStyle);
}

TEST_F(ToolsTest, SavingPostsTheRequestOnceAndReopens) {
    MainWindow* w = openTools();
    ram->setWord(RAM_MODE_SAVE_REQ, 1);   // cell 0 already requested
    tool(3);
    struct Case {
        int cell;
        uint16_t request;
        uint8_t flagAfter;
    };
    const Case cases[] = {{0, 1, 0}, {4, 5, 1}, {4, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        while (w->l_mode_index != c.cell) press(KEY_RIGHT);
        setFlag(0);
        w->l_mode_tip = 0;
        press(KEY_OK);
        EXPECT_EQ(ram->word(RAM_MODE_SAVE_REQ), c.request);
        EXPECT_EQ(flag(), c.flagAfter);
        EXPECT_EQ(w->l_mode_tip, 1);
        EXPECT_EQ(w->l_save_state, 1);   // the grid reopened for saving
        ASSERT_TRUE(w->modeGrid() && w->modeGrid()->isVisible());
        EXPECT_EQ(g_mode_select, c.cell);
        EXPECT_EQ(g_mode[c.cell]->styleSheet(), QStringLiteral("background-color: #00D65B;border-radius:5px;"));
        // The frames point into the grid on screen.
        for (QFrame* f : g_mode) EXPECT_EQ(f->parentWidget(), w->modeGrid());
    }
}

// After a save the focus stays on the slot just saved, before and after the
// store lands, with no slot saved yet and with an earlier one saved (the
// first saved slot at or after the focus is not yet the one just saved); a
// second OK saves that slot again.
TEST_F(ToolsTest, SavingKeepsTheFocusOnTheSlotSaved) {
    MainWindow* w = openTools();
    tool(3);
    ASSERT_EQ(w->l_mode_index, 0);
    for (int cell : {1, 2}) {
        SCOPED_TRACE(cell);
        press({KEY_RIGHT, KEY_OK});
        ASSERT_EQ(ram->word(RAM_MODE_SAVE_REQ), cell + 1);
        EXPECT_EQ(w->l_mode_index, cell);
        EXPECT_EQ(cellStyle(cell), kCellFocus);
        EXPECT_NE(cellStyle(cell - 1), kCellFocus);
        w->l_mode_tip = 0;   // no tip: its own loop is another test's
        SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);   // the store lands
        settle();
        ASSERT_TRUE(ram->QevUserModeSaved(cell));
        ASSERT_EQ(ram->word(RAM_MODE_SAVE_REQ), 0);
        EXPECT_EQ(image("toolButton4"), QStringLiteral(":/png/save.png"));
        ASSERT_TRUE(w->modeGrid() && w->modeGrid()->isVisible());
        EXPECT_EQ(w->l_mode_index, cell);
        EXPECT_EQ(cellStyle(cell), kCellFocus);
        press(KEY_OK);
        EXPECT_EQ(g_mode_select, cell);
        EXPECT_EQ(ram->word(RAM_MODE_SAVE_REQ), cell + 1);
        EXPECT_EQ(w->l_mode_index, cell);
        w->l_mode_tip = 0;
        SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
        settle();
    }
}

TEST_F(ToolsTest, CallingCopiesTheBlockAndStaysOpen) {
    MainWindow* w = openTools();
    saveSlot(2, 0x5C);
    saveSlot(9, 0x33);
    ram->setWord(RAM_MODE_SAVE_REQ, 7);
    tool(2);
    EXPECT_EQ(w->l_mode_index, 2);
    EXPECT_EQ(image("toolButton3"), QStringLiteral(":/png/call.png"));
    EXPECT_EQ(cellStyle(2), kCellFocus);
    press(KEY_RIGHT);
    EXPECT_EQ(w->l_mode_index, 9);
    press(KEY_RIGHT);
    EXPECT_EQ(w->l_mode_index, 2);   // wraps among saved cells
    setFlag(0);
    press(KEY_OK);
    for (unsigned off = RAM_MODE_AREA; off < RAM_IMAGE_SIZE; ++off) {
        if (off == RAM_CUR_MODE || off == RAM_MODE_SAVE_REQ) continue;
        ASSERT_EQ(ram->ram_para[off], 0x5C) << off;
    }
    EXPECT_EQ(ram->word(RAM_CUR_MODE), 3);
    EXPECT_EQ(ram->word(RAM_MODE_SAVE_REQ), 0);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(w->l_mode_tip, 1);
    EXPECT_EQ(w->l_call_state, 1);
    EXPECT_EQ(w->l_mode_index, 2);
    // The mode in force carries the in-use mark.
    QLabel* inUse = g_mode[2]->findChild<QLabel*>("in_use");
    EXPECT_FALSE(inUse->isHidden());
    EXPECT_EQ(inUse->text(), QString::fromUtf8("使用中\u00AD"));
    EXPECT_TRUE(g_mode[9]->findChild<QLabel*>("in_use")->isHidden());
    // Back closes the grid; the tools button closes the row and the grid.
    press(KEY_BACK);
    EXPECT_FALSE(w->modeGrid()->isVisible());
    tool(2);
    w->on_tools_clicked();
    EXPECT_FALSE(toolRowShown());
    EXPECT_EQ(w->modeGrid(), nullptr);
    for (QFrame* f : g_mode) EXPECT_EQ(f, nullptr);
}

// Pressing cells over and over rebuilds the grid from the button's own
// clicked(): the old grid goes only after the signal has returned.
TEST_F(ToolsTest, GridSurvivesRebuildsFromItsOwnButtons) {
    MainWindow* w = openTools();
    saveSlot(0, 1);
    saveSlot(5, 2);
    tool(2);
    for (int i = 0; i < 20; ++i) {
        press(i % 3 == 0 ? KEY_RIGHT : KEY_OK);
        ASSERT_TRUE(w->modeGrid());
        for (QFrame* f : g_mode) ASSERT_EQ(f->parentWidget(), w->modeGrid());
    }
    w->modeButton(5)->click();
    EXPECT_EQ(g_mode_select, 5);
    EXPECT_EQ(ram->word(RAM_CUR_MODE), 6);
}

class ModeFiles : public PanelTest {};

TEST_F(ModeFiles, WriteTheSlotAsItStands) {
    openPanel();
    unsigned char* slot = ram->RAM_USER_MODE_SLOT[3];
    slot[0] = 0x00;   // markers are set by the write
    for (unsigned i = 2; i < RAM_USER_MODE_RECORD_SIZE; ++i) slot[i] = uint8_t(i * 7);
    std::memset(ram->ram_para + RAM_MODE_AREA, 0xEE, RAM_MODE_AREA_SIZE);   // not what is written
    ram->setWord(RAM_OSD_ON, 1);
    writeFile("/data/configs/omenu.json", "{\"osd\":4}");
    pf::shell::clearHistory();
    EXPECT_EQ(g_mainwindow->mode_file_write(3, 0), 1);
    const std::string f = readFile("/data/modes/custom_mode4");
    ASSERT_EQ(f.size(), 4096u);
    EXPECT_EQ(uint8_t(f[0]), 0xAA);
    EXPECT_EQ(uint8_t(f[1]), 0xAA);
    for (unsigned i = 2; i < 4096; ++i) ASSERT_EQ(uint8_t(f[i]), uint8_t(i * 7)) << i;
    EXPECT_EQ(readFile("/data/modes/MO04.json"), "{\"osd\":4}") << "the OSD copy";
    EXPECT_EQ(pf::shell::history(), std::vector<std::string>{"sync"});

    struct Case {
        int idx;
        int flag;
        uint16_t osd;
        bool copied;   // the mode's OSD file takes omenu.json
    };
    const Case cases[] = {
        {9, 0, 1, true},
        {15, 0, 1, true},
        {9, 0, 0, false},
        {9, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idx);
        const std::string osd = "{\"osd\":" + std::to_string(&c - cases) + "}";
        writeFile("/data/configs/omenu.json", osd);
        ram->setWord(RAM_OSD_ON, c.osd);
        pf::shell::clearHistory();
        EXPECT_EQ(g_mainwindow->mode_file_write(c.idx, c.flag), 1);
        EXPECT_EQ(readFile(QevRamPara::mode_osd_path(c.idx)) == osd, c.copied);
        EXPECT_EQ(pf::shell::history(), std::vector<std::string>{"sync"});
    }
}

TEST_F(ModeFiles, BadIndexAndWriteFailure) {
    openPanel();
    ram->setWord(RAM_OSD_ON, 1);
    for (int idx : {-1, 16, 200}) {
        pf::shell::clearHistory();
        EXPECT_EQ(g_mainwindow->mode_file_write(idx, 0), 0);
        EXPECT_TRUE(pf::shell::history().empty());
    }
    EXPECT_FALSE(exists("/data/modes/custom_mode17"));
    EXPECT_FALSE(exists("/data/modes/custom_mode0"));

    // A file that cannot be written is reported, and its OSD copy not made.
    writeFile("/data/configs/omenu.json", "{\"osd\":1}");
    std::filesystem::create_directories(host("/data/modes"));
    ::chmod(host("/data/modes").c_str(), 0555);
    pf::shell::clearHistory();
    {
        NoPermissionOverride asUser;
        EXPECT_EQ(g_mainwindow->mode_file_write(1, 0), 0);
    }
    ::chmod(host("/data/modes").c_str(), 0755);
    EXPECT_TRUE(pf::shell::history().empty());
    EXPECT_FALSE(exists("/data/modes/MO02.json"));
    EXPECT_NE(readFile("/data/varkojy/log/zadEnglneLog").find("user mode file not written"), std::string::npos);
}

// Storing cell 3 from the save grid, as the scaler's notification carries
// it through: the tip shows while the store is served, a second
// notification inside the tip's loop stores nothing twice, and the tip
// hides 300 ticks after it showed.
TEST_F(ModeFiles, StoreFromThePanelEndToEnd) {
    MainWindow* w = openPanel();
    ram->setWord(RAM_OSD_ON, 1);
    ram->setWord(RAM_BRIGHTNESS, 42);   // in the mode block
    writeFile("/data/configs/omenu.json", "{\"osd\":\"panel\"}");
    press({KEY_LEFT, KEY_OK});          // tool row
    while (w->ui_select != 3) press(KEY_RIGHT);
    press(KEY_OK);                       // save grid
    while (w->l_mode_index != 3) press(KEY_RIGHT);
    press(KEY_OK);
    ASSERT_EQ(ram->word(RAM_MODE_SAVE_REQ), 4);
    ASSERT_EQ(w->l_mode_tip, 1);
    pf::shell::clearHistory();

    // The scaler's notification arrives queued from its thread: para_sync
    // runs in the GUI thread's loop.
    SyncUpdate* sync = SyncUpdate::pInstance();
    unsigned shownAt = 0;
    run(withTipTimeOut({check([&] {
             setFlag(0);
             sync->para_sync(SYNC_PARA_CHANGED);
         }),
         check([&] {
             // Inside the tip's own loop.
             shownAt = G_timeTicks;
             EXPECT_EQ(g_tip_flag, 1);
             EXPECT_TRUE(g_tip->isVisible());
             EXPECT_EQ(panel::imageOf(g_tip->contentFrame()->findChild<QLabel*>()), QStringLiteral(":/png/check_180.png"));
             EXPECT_EQ(g_tip->geometry(), QRect(100, 60, 120, 120));
             EXPECT_EQ(w->l_mode_tip, 0);
             shoot(g_tip, QStringLiteral("tip_done"));
             sync->para_sync(SYNC_PARA_CHANGED);   // a second notification meanwhile
         })}));
    expectTipGone(shownAt);

    const std::string f = readFile("/data/modes/custom_mode4");
    ASSERT_EQ(f.size(), 4096u);
    EXPECT_EQ(uint8_t(f[0]), 0xAA);
    EXPECT_EQ(uint8_t(f[1]), 0xAA);
    EXPECT_EQ(le16(f, ramModeRecord(RAM_BRIGHTNESS)), 42);
    EXPECT_EQ(readFile("/data/modes/MO04.json"), "{\"osd\":\"panel\"}");
    EXPECT_EQ(ram->word(RAM_CUR_MODE), 4);
    EXPECT_EQ(ram->word(RAM_MODE_SAVE_REQ), 0);
    EXPECT_TRUE(ram->QevUserModeSaved(3));
}

// The PC's user-mode changes (code 2) write each saved slot as the PC left it.
TEST_F(ModeFiles, UserModeCodeWritesSlotsAsTheyStand) {
    openPanel();
    unsigned char* slot = ram->RAM_USER_MODE_SLOT[5];
    slot[0] = slot[1] = 0xAA;
    std::memset(slot + 2, 0x6B, RAM_USER_MODE_RECORD_SIZE - 2);
    std::memset(ram->ram_para + RAM_MODE_AREA, 0x01, RAM_MODE_AREA_SIZE);
    g_page_focus = PAGE_OPTION;
    SyncUpdate::pInstance()->para_sync(SYNC_USER_MODES);
    const std::string f = readFile("/data/modes/custom_mode6");
    ASSERT_EQ(f.size(), 4096u);
    EXPECT_EQ(f.substr(2), std::string(4094, char(0x6B)));
}

}  // namespace
