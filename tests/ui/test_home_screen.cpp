// The home screen: status line, the six window tiles as the parameter image
// and the inputs give them, its keys and a tap.
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <functional>

#include "names_apart.h"
#include "panel_fixture.h"
#include "sim/video/video_bus.h"
#include "sources/drv_i2c.h"
#include "sources/iTE6805_SYS.h"
#include "sources/varko_it6602.h"
#include "sources/varkosource.h"
#include "ledout/fpga_manage.h"
#include "ui/pages/custommode.h"

namespace {

// One tile as shown: name, info text and whether the freeze mark is there.
struct Tile {
    QString name;
    QString info;
    bool freeze;
};

// EXPECT_EQ on whole tiles needs this comparison, and the stream operator below makes a failure
// print the three values instead of raw bytes.
bool operator==(const Tile& a, const Tile& b) { return a.name == b.name && a.info == b.info && a.freeze == b.freeze; }
std::ostream& operator<<(std::ostream& os, const Tile& t) {
    return os << "{" << t.name.toStdString() << ", " << t.info.toStdString() << ", " << (t.freeze ? "freeze" : "-") << "}";
}

const QString kOff = QStringLiteral("Close");
const QString kNoSignal = QStringLiteral("No signal");
const QString kBlack = QStringLiteral("Black");

// A case first writes the parameter image, then opens the page through home() and reads its labels
// back with tile(). The labels hold what was drawn last, so a change made while the page is open
// shows up after a refresh.
class HomeTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        // The expected texts kOff, kNoSignal and kBlack are the English ones.
        setLanguage(LANG_ENGLISH);
        // Every window off and on HDMI1; HDMI1 1920x1080@60, the others dark.
        for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
            ram->setWord(ramWin(k) + RAM_WIN_ENABLE, 0);
            ram->setWord(ramWin(k) + RAM_WIN_SOURCE, SRC_HDMI1);
            ram->setWord(ramWin(k) + RAM_WIN_FLAGS, 0);
        }
        // A timing of zeros stands for an input without signal. HDMI1 gets its timing after this
        // loop, which would otherwise wipe it.
        for (unsigned s = 0; s < RAM_SOURCE_COUNT; ++s) timing(s, 0, 0, 0);
        timing(SRC_HDMI1, 1920, 1080, 60);
        // The cases use 0 for a normal picture, 1 for a black screen and 2 for a frozen one.
        ram->setWord(RAM_SCREEN_OFF, 0);
        // A zero key lacks RAM_CROP_KEY_USED, so each crop entry starts out free.
        for (unsigned e = 0; e < RAM_CROP_COUNT; ++e) ram->setWord(ramCrop(e) + RAM_CROP_KEY, 0);
    }

public:   // the case tables set the image up through these
    using PanelTest::ram;

    void timing(unsigned s, uint16_t w, uint16_t h, uint16_t hz) {
        ram->setWord(ramSourceInfo(s) + RAM_TIMING_WIDTH, w);
        ram->setWord(ramSourceInfo(s) + RAM_TIMING_HEIGHT, h);
        ram->setWord(ramSourceInfo(s) + RAM_TIMING_HZ, hz);
    }
    void window(unsigned k, uint16_t enable, uint16_t source, uint16_t flags = 0) {
        ram->setWord(ramWin(k) + RAM_WIN_ENABLE, enable);
        ram->setWord(ramWin(k) + RAM_WIN_SOURCE, source);
        ram->setWord(ramWin(k) + RAM_WIN_FLAGS, flags);
    }
    // Crop-table entry e: crop id `id` of source s.
    void crop(unsigned e, unsigned s, unsigned id, uint16_t w, uint16_t h) {
        // The id is stored less one: crop 2 of a source puts 1 in the id field. The parts are
        // joined without masking, so id must be at least 1 and s must fit below the id field.
        ram->setWord(ramCrop(e) + RAM_CROP_KEY, uint16_t(RAM_CROP_KEY_USED | ((id - 1) << RAM_CROP_KEY_ID_SHIFT) | s));
        ram->setWord(ramCrop(e) + RAM_CROP_X, 0);
        ram->setWord(ramCrop(e) + RAM_CROP_Y, 0);
        ram->setWord(ramCrop(e) + RAM_CROP_W, w);
        ram->setWord(ramCrop(e) + RAM_CROP_H, h);
    }

    // Opens the panel when there is no home screen and otherwise returns the present one. Image
    // changes meant for the first drawing must therefore come before the first call.
    LockWindow* home() {
        if (!g_lockwindow) openPanel(true);
        return g_lockwindow;
    }
    // Searches the whole widget tree by object name, so labels inside the tile frame are found
    // too. The result is null if no child has that name and type.
    template <class W = QLabel>
    W* homeChild(const QString& name) {
        return home()->findChild<W*>(name);
    }
    // The home screen opened anew, as its creators open it, for a shot.
    static QWidget* openHome() {
        // Also sets the global, so tile() and homeChild() read this page while a shot is being
        // prepared.
        g_lockwindow = new LockWindow();
        g_lockwindow->show();
        g_page_focus = PAGE_HOME;
        panel::settle();
        return g_lockwindow;
    }
    // The page passed in is the one g_lockwindow points to, so the argument is not needed.
    // Clearing the global lets home() open a page again.
    static void closeHome(QWidget*) {
        delete g_lockwindow;
        g_lockwindow = nullptr;
    }
    // k counts from 0, while the number on the tile counts from 1. The labels are looked up on
    // each call because a refresh replaces the tile frame, and the freeze mark is recognised by
    // its mere presence as a child of the number label.
    Tile tile(unsigned k) {
        QLabel* number = homeChild(QStringLiteral("tile_number%1").arg(k));
        EXPECT_NE(number, nullptr);
        EXPECT_EQ(number->text(), QString::number(k + 1));
        return {homeChild(QStringLiteral("tile_name%1").arg(k))->text(), homeChild(QStringLiteral("tile_info%1").arg(k))->text(),
                number->findChild<QLabel*>(QStringLiteral("tile_freeze%1").arg(k)) != nullptr};
    }
};

// ---- tiles -----------------------------------------------------------------------

struct TileCase {
    const char* name;
    // Runs before the page is opened. It is a lambda outside the class, which is why the setters
    // it uses are public.
    std::function<void(HomeTest&)> setup;
    std::vector<Tile> tiles;   // windows 1.. as far as given
};

const QString kHdmi1 = QStringLiteral("HDMI1");
const QString k1080 = QStringLiteral("1920x1080@60Hz");

// Each setup changes just what differs from SetUp(). The first one changes nothing: window 1 has
// enable 0 like the others and is still drawn as live, while window 2 reads as off.
const TileCase kTileCases[] = {
    {"windowOneAlwaysShown", [](HomeTest&) {}, {{kHdmi1, k1080, false}, {"", kOff, false}}},
    {"enableOtherThanOneIsOff",
     [](HomeTest& t) {
         // Starts at window 2, since window 1 is shown whatever its enable word says. A value of 2
         // shows that nonzero is not enough to turn a window on.
         for (unsigned k = 1; k < 6; ++k) t.window(k, 2, SRC_HDMI1);
     },
     {{kHdmi1, k1080, false}, {"", kOff, false}, {"", kOff, false}, {"", kOff, false}, {"", kOff, false}, {"", kOff, false}}},
    {"screenOffBlackensEveryShownTileKeepingNames",
     [](HomeTest& t) {
         // DVI has no signal, so the expected text shows that black takes precedence over "No
         // signal". The freeze bit shows that the mark stays on a black tile.
         t.window(1, 1, SRC_DVI, RAM_WIN_FLAG_FREEZE);
         t.ram->setWord(RAM_SCREEN_OFF, 1);
     },
     {{kHdmi1, kBlack, false}, {"DVI", kBlack, true}, {"", kOff, false}}},
    {"screenFrozenMarksEveryShownTile",
     [](HomeTest& t) {
         t.window(1, 1, SRC_DVI);
         // No window has its own freeze bit here, so the marks come from the screen state. The
         // info texts stay as they are, and the window that is off gets no mark.
         t.ram->setWord(RAM_SCREEN_OFF, 2);
     },
     {{kHdmi1, k1080, true}, {"DVI", kNoSignal, true}, {"", kOff, false}}},
    {"blackBit", [](HomeTest& t) { t.window(0, 1, SRC_HDMI1, RAM_WIN_FLAG_BLACK); }, {{kHdmi1, kBlack, false}}},
    {"blackAndFreezeBits",
     [](HomeTest& t) { t.window(0, 1, SRC_HDMI1, RAM_WIN_FLAG_BLACK | RAM_WIN_FLAG_FREEZE); },
     {{kHdmi1, kBlack, true}}},
    {"cropOfInputWithoutSignal",
     [](HomeTest& t) {
         // The crop has a size of its own, but DVI's timing is zero, so the size is not shown. The
         // name still tells which crop it is.
         t.crop(3, SRC_DVI, 1, 960, 540);
         t.window(0, 1, RAM_WIN_SOURCE_CROP | 3);
     },
     {{"DVI_Crop1", kNoSignal, false}}},
    {"cropWithSignalShowsCropSizeAndInputRate",
     [](HomeTest& t) {
         t.crop(0, SRC_HDMI1, 1, 640, 480);
         // Entry 5 holds crop id 2, so the name must end in 2 and not in the entry number. Entry 0
         // is a second crop of the same input that must not be picked, and the 60 Hz come from
         // HDMI1's timing.
         t.crop(5, SRC_HDMI1, 2, 960, 540);
         t.window(0, 1, RAM_WIN_SOURCE_CROP | 5);
     },
     {{"HDMI1_Crop2", "960x540@60Hz", false}}},
    // The window's own crop entry is named and sized, whatever the order of
    // the source's crops in the table.
    {"cropsOutOfIdOrder",
     [](HomeTest& t) {
         // Window 1 uses entry 0, which holds id 3 and 800x600, and window 2 uses entry 1 with id
         // 1 and 640x480. Counting the source's crops in table order would give other names.
         t.crop(0, SRC_HDMI1, 3, 800, 600);
         t.crop(1, SRC_HDMI1, 1, 640, 480);
         t.window(0, 1, RAM_WIN_SOURCE_CROP | 0);
         t.window(1, 1, RAM_WIN_SOURCE_CROP | 1);
     },
     {{"HDMI1_Crop3", "800x600@60Hz", false}, {"HDMI1_Crop1", "640x480@60Hz", false}}},
    {"cropEntryNotInUseShowsNoSignal",
     [](HomeTest& t) {
         // The key stays zero, which reads as source 0 with stored id 0, hence the name EXT_Crop1.
         // The 1234x567 left in the entry must not reach the tile.
         t.ram->setWord(ramCrop(7) + RAM_CROP_W, 1234);   // stale bytes of a free entry
         t.ram->setWord(ramCrop(7) + RAM_CROP_H, 567);
         t.window(0, 1, RAM_WIN_SOURCE_CROP | 7);
     },
     {{"EXT_Crop1", kNoSignal, false}}},
    {"sourceIdAboveFiveHasNoNameAndNoSignal", [](HomeTest& t) { t.window(0, 1, 6); }, {{"", kNoSignal, false}}},
};

class TileTable : public HomeTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(TileTable, ImageStateGivesNameInfoAndMark) {
    const TileCase& c = GetParam();
    // The setup has to come before home(), which draws the tiles from the image as it then stands.
    c.setup(*this);
    home();
    // Compares as many tiles as the case lists, so a case may leave out windows that do not matter
    // to it.
    for (size_t k = 0; k < c.tiles.size(); ++k) EXPECT_EQ(tile(unsigned(k)), c.tiles[k]) << "window " << k + 1;
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TileTable, ::testing::ValuesIn(kTileCases),
                         [](const ::testing::TestParamInfo<TileCase>& i) { return std::string(i.param.name); });

TEST_F(HomeTest, TileGeometryAndStylesFollowTheWindow) {
    // Window 2 is on and window 3 stays off, so the info label can be measured in both states.
    window(1, 1, SRC_HDMI1);
    home();
    EXPECT_EQ(home()->tileFrame()->geometry(), QRect(0, 74, 320, 160));
    QLabel* n4 = homeChild(QStringLiteral("tile_number3"));
    // Index 3 is window 4, in the right-hand column. The number is 40 wide from x 165, and the
    // info label of that column starts 5 further right, at 210; its 110 pixels end at 320, the
    // width of the frame.
    EXPECT_EQ(n4->geometry(), QRect(165, 60, 40, 40));
    EXPECT_EQ(n4->styleSheet(), QStringLiteral("background-color: #FF96AD;font: 20px"));
    // shown, one line of its 10 px font high, across the tile beside the
    // number
    EXPECT_EQ(homeChild(QStringLiteral("tile_info1"))->geometry(), QRect(210, 28, 110, 13));
    // The left-hand column uses the same width: 55 plus 110 ends at 165, where the numbers of the
    // right-hand column begin.
    EXPECT_EQ(homeChild(QStringLiteral("tile_info2"))->geometry(), QRect(55, 70, 110, 15));     // off
    EXPECT_EQ(homeChild(QStringLiteral("tile_name0"))->font().pixelSize(), 10);
}

TEST_F(HomeTest, LongAliasIsElidedShortAliasShownWhole) {
    // The ids are source ids: 2 names HDMI1, which window 1 shows, and 1 names DVI, which window 2
    // shows. The file is written before the page is opened and so is there for the first drawing.
    writeFile("/data/configs/alias.json",
              R"({"namelist":{"source":[{"id":2,"valid":"on","name":"Main stage camera with a very long name indeed"},)"
              R"({"id":1,"valid":"on","name":"<b>PC</b>"}]}})");
    window(1, 1, SRC_DVI);
    home();
    const QString name = tile(0).name;
    // U+2026 is the single ellipsis character, so a name cut with three full stops would fail.
    EXPECT_TRUE(name.endsWith(QChar(0x2026))) << name.toStdString();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Main stage"))) << name.toStdString();
    // cut to its label, in the tiles' size
    QLabel* label = homeChild(QStringLiteral("tile_name0"));
    // Measured in the label's own font, so the check holds for the size in which the name is
    // really drawn.
    EXPECT_LE(panel::widestLine(label->font(), name), label->width());
    EXPECT_EQ(label->font().pixelSize(), homeChild(QStringLiteral("tile_info1"))->font().pixelSize());
    // Markup in an alias is shown as it stands.
    EXPECT_EQ(tile(1).name, QStringLiteral("<b>PC</b>"));
    // text() returns the tags even if the label were to interpret them, so the comparison above is
    // not enough and the drawing is checked as well.
    EXPECT_TRUE(drawsLiterally(homeChild(QStringLiteral("tile_name1"))));
}

TEST_F(HomeTest, TextsFollowTheLanguage) {
    struct Row {
        uint8_t language;
        const char* led;
        const char* off;
        const char* noSignal;
        const char* black;
    };
    // The last row uses a number outside the four languages and expects the English texts.
    const Row rows[] = {{LANG_CHINESE, "LED屏:1920 x 1080", "未开启", "无信号", "黑屏"},
                        {LANG_ENGLISH, "LED size:1920 x 1080", "Close", "No signal", "Black"},
                        {LANG_RUSSIAN, "Размер LED:1920 x 1080", "Откл", "Нет сигнала", "Черный"},
                        {LANG_VIETNAMESE, "Led:1920 x 1080", "Đóng", "Không có tín hiệu", "Quay lại"},
                        {7, "LED size:1920 x 1080", "Close", "No signal", "Black"}};
    ram->setWord(RAM_LED_WIDTH, 1920);
    ram->setWord(RAM_LED_HEIGHT, 1080);
    // The first three windows cover the three texts: window 1 is black, window 2 has no signal and
    // window 3 stays off.
    window(0, 1, SRC_HDMI1, RAM_WIN_FLAG_BLACK);
    window(1, 1, SRC_DVI);
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.language));
        g_language = r.language;
        // The page opened in the first round is kept for the later ones, so this checks that an
        // open page changes its texts and not just that a new one starts with them.
        home()->language_changed();
        EXPECT_EQ(homeChild(QStringLiteral("label_input"))->text(), QString::fromUtf8(r.led));
        EXPECT_EQ(tile(0).info, QString::fromUtf8(r.black));
        EXPECT_EQ(tile(1).info, QString::fromUtf8(r.noSignal));
        EXPECT_EQ(tile(2).info, QString::fromUtf8(r.off));
    }
}

// ---- status line ------------------------------------------------------------------

TEST_F(HomeTest, StatusLineAndAudioIconFollowTheAudioWindow) {
    struct Row {
        uint16_t audioWin;
        unsigned windowWithAudio;   // 6 = none
        const char* icon;
    };
    // The second value is the window index whose audio bit is set. With audio window 2 and the bit
    // on window 0 the icon is closed; with 7, window 1 counts instead, so the bit on index 0 opens
    // it.
    const Row rows[] = {{2, 2, ":/png/volume_open.png"}, {2, 0, ":/png/volume_close.png"},
                        {7, 0, ":/png/volume_open.png"},   // above 5: window 1
                        {7, 3, ":/png/volume_close.png"}};
    ram->setWord(RAM_BRIGHTNESS, 80);
    ram->setWord(RAM_CONTRAST, 55);
    for (const Row& r : rows) {
        // 0x7F sets all the bits except the top one. A test for any nonzero flag would then show
        // the open icon in the rows that expect the closed one.
        for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) ram->ram_para[ramWin(k) + RAM_WIN_AUDIO_FLAGS] = k == r.windowWithAudio ? 0x80 : 0x7F;
        ram->setWord(RAM_AUDIO_WIN, r.audioWin);
        // A new page for each row takes its icon and levels from the image just written, so no
        // refresh is needed. It is destroyed at the end of the round.
        LockWindow w;
        EXPECT_EQ(panel::imageOf(w.findChild<QLabel*>(QStringLiteral("label_volume_icon"))), QString::fromLatin1(r.icon))
            << r.audioWin << " " << r.windowWithAudio;
        EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("label_bright"))->text(), QStringLiteral("80"));
        EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("label_contrast"))->text(), QStringLiteral("55"));
        EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("label_IPaddr"))->text(), QStringLiteral("192.168.1.199"));
        EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("label_volume"))->isHidden());
        EXPECT_TRUE(w.findChild<QPushButton*>(QStringLiteral("main_Button"))->isHidden());
        EXPECT_EQ(panel::imageOf(w.findChild<QLabel*>(QStringLiteral("label_LED_icon"))), QStringLiteral(":/png/LED.png"));
    }
}

TEST_F(HomeTest, RefreshRebuildsTilesAndRewritesChangedLevels) {
    home();
    QFrame* before = home()->tileFrame();
    // One more than the saved value is sure to differ from it, whatever the default brightness is.
    ram->setWord(RAM_BRIGHTNESS, ram->savedWord(RAM_BRIGHTNESS) + 1);
    window(1, 1, SRC_HDMI1);
    g_str_ip = QStringLiteral("10.0.0.7");
    // Called directly, so the refresh does not depend on a signal from the parameter model being
    // connected.
    SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
    // The old frame pointer is used for comparison alone, because the refresh may already have
    // deleted what it points to.
    EXPECT_NE(home()->tileFrame(), before);
    // Exactly one frame may remain; an old one left behind would keep labels with the same names,
    // and findChild() could return those.
    EXPECT_EQ(home()->findChildren<QFrame*>(QStringLiteral("tile_frame")).size(), 1);
    EXPECT_EQ(tile(1), (Tile{kHdmi1, k1080, false}));
    EXPECT_EQ(homeChild(QStringLiteral("label_bright"))->text(), QString::number(ram->word(RAM_BRIGHTNESS)));
    EXPECT_EQ(homeChild(QStringLiteral("label_IPaddr"))->text(), QStringLiteral("10.0.0.7"));
}

// ---- keys and tap -----------------------------------------------------------------

TEST_F(HomeTest, OkOpensTheMainMenu) {
    home();
    panel::press(panel::KEY_OK);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_EQ(g_lockwindow, nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().contains(g_mainwindow));
    // A null g_lockwindow does not prove that the page is gone, so the top-level widgets are
    // searched for a home screen that is still alive.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<LockWindow*>(w), nullptr);
    EXPECT_EQ(panel::activePage(), g_mainwindow);
}

TEST_F(HomeTest, ModeOpensTheUserModePage) {
    home();
    panel::press(panel::KEY_MODE);
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
    EXPECT_EQ(g_lockwindow, nullptr);
    EXPECT_EQ(g_mode_shortcut_key, 1);
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_TRUE(g_custommode->isVisible());
}

TEST_F(HomeTest, KnobAndBackOnlyLog) {
    LockWindow* h = home();
    panel::press({panel::KEY_BACK, panel::KEY_LEFT, panel::KEY_RIGHT});
    // The same pointer means that the page was neither closed nor replaced by the three keys.
    EXPECT_EQ(g_lockwindow, h);
    EXPECT_EQ(g_page_focus, PAGE_HOME);
    EXPECT_TRUE(h->isVisible());
}

TEST_F(HomeTest, TapOnTheTilesOrTheScreenOpensTheMainMenu) {
    // Taps once on a label within a tile and once on the page's container, as both have to lead to
    // the main menu.
    for (const char* where : {"tile", "container"}) {
        LockWindow* h = home();
        QWidget* target = std::string(where) == "tile" ? static_cast<QWidget*>(homeChild(QStringLiteral("tile_name3")))
                                                       : homeChild<QWidget>(QStringLiteral("widget"));
        // The events go straight to the target widget, with the position given in its own
        // coordinates. A tap takes the press and the release, and both are handled before
        // sendEvent() returns, so they can live on the stack.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        panel::settle();
        EXPECT_EQ(g_page_focus, PAGE_MAIN) << where;
        EXPECT_EQ(g_lockwindow, nullptr) << where;
        (void)h;
        // The tap closed the home screen, so a new one is set up for the next round; home() then
        // returns it instead of opening the panel a second time.
        g_lockwindow = new LockWindow();
        g_lockwindow->show();
        g_page_focus = PAGE_HOME;
    }
}

TEST_F(HomeTest, Screens) {
    window(1, 1, SRC_DVI, RAM_WIN_FLAG_FREEZE);
    crop(2, SRC_HDMI1, 2, 960, 540);
    window(2, 1, RAM_WIN_SOURCE_CROP | 2);
    window(3, 1, SRC_HDMI1, RAM_WIN_FLAG_BLACK);
    ram->setWord(RAM_LED_WIDTH, 3840);
    ram->setWord(RAM_LED_HEIGHT, 1080);
    home();
    // The shots use pages made by openHome(), so the page that came with the panel is removed
    // first.
    delete g_lockwindow;
    panel::shootLanguages(QStringLiteral("home"), openHome, closeHome);
}

// What a working device shows: names a PC gave the sources, with marks that
// need a larger size than the tiles' (a hook over a circumflex, an acute
// over one), the largest timings an input reports beside inputs without
// signal, a crop of a 120 Hz input, a black and a frozen window.
TEST_F(HomeTest, ScreensWithPcNamesAndLargestTimings) {
    writeFile("/data/configs/alias.json",
              R"({"namelist":{"source":[{"id":2,"valid":"on","name":"Kiểm tra"},)"
              R"({"id":1,"valid":"on","name":"Số 1 chiều"},{"id":4,"valid":"on","name":"Bắt đầu sân khấu chính"}]}})");
    // Window 3 shows a crop of this input, so its tile combines the crop's own size with the 120
    // Hz given here.
    timing(SRC_HDMI1, 3840, 2160, 120);
    timing(SRC_HDMI2, 4096, 2160, 120);
    crop(2, SRC_HDMI1, 2, 1920, 1080);
    window(0, 1, SRC_HDMI1);
    window(1, 1, SRC_DVI, RAM_WIN_FLAG_FREEZE);   // no signal
    window(2, 1, RAM_WIN_SOURCE_CROP | 2);
    window(3, 1, SRC_HDMI2);
    window(4, 1, SRC_HDMI3);                      // no signal, a long name
    window(5, 1, SRC_HDMI2, RAM_WIN_FLAG_BLACK);
    ram->setWord(RAM_LED_WIDTH, 7680);
    ram->setWord(RAM_LED_HEIGHT, 4320);
    panel::shootLanguages(QStringLiteral("home_pc_names"), openHome, closeHome);
}

// Six long names a PC gave the sources on the six tiles (two Chinese and
// two Russian names alike up to their end, a long Chinese and a long
// Vietnamese name): each keeps the letters that tell it apart from the
// others and five of its letters at least, in every language.
TEST_F(HomeTest, TilesKeepTheLettersThatTellLongNamesApart) {
    const QStringList names = namesAlikeToTheirEnd();
    // Used both as alias id and as window source, so window k shows names[k], and the shown list
    // can be compared with names index by index.
    const unsigned sources[] = {SRC_HDMI1, SRC_HDMI2, SRC_HDMI3, SRC_HDMI4, SRC_DVI, SRC_EXT};
    std::string list;
    for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
        // Entries after the first are preceded by a comma. The names go into the JSON unescaped,
        // so they must not contain quotes or backslashes.
        list += std::string(k ? "," : "") + R"({"id":)" + std::to_string(sources[k]) + R"(,"valid":"on","name":")" +
                names[int(k)].toStdString() + R"("})";
        window(k, 1, uint16_t(sources[k]));
    }
    writeFile("/data/configs/alias.json", R"({"namelist":{"source":[)" + list + "]}}");
    panel::shootLanguages(
        QStringLiteral("home_pc_names_alike_to_their_end"),
        [this, &names] {
            // The tiles are read while the page is open, before it is handed over for the shot, so
            // the names are checked on the very page that is pictured.
            QWidget* page = openHome();
            QStringList shown;
            for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) shown << tile(k).name;
            expectNamesToldApart(shown, names);
            return page;
        },
        closeHome);
}

// ---- live input -------------------------------------------------------------------

// HDMI1 plugged and pulled on the simulated board: the notification of the
// receiver redraws the tile.
class HomeLiveTest : public HomeTest {
protected:
    // The source manager is wired up by hand here instead of through initialize(), and pollUntil()
    // does the polling in the test's own thread. Redraws therefore happen at known points.
    void SetUp() override {
        HomeTest::SetUp();
        g_check_source = 255;
        fpga_manage::pInstance();
        src = varkosource::pInstance();
        // The manager and both receiver objects share one descriptor, so they all talk to the same
        // simulated bus.
        src->i2c_fd = Drv_I2C0::initialize();
        src->p_it6602->i2c_fd = src->i2c_fd;
        src->p_ite6805->i2c_fd = src->i2c_fd;
        src->poll_mask = kHdmi1Mask;
        fpga_manage::p_fpga_manage->pad_rx_reset = 0x10;
        src->source_init_state = 5;
        // Links a change reported by the parameter image to the page refresh. Without it a poll
        // could store a new timing while the tile kept its old text.
        QObject::connect(ram, &QevRamPara::sig_update_para, SyncUpdate::pInstance(), &SyncUpdate::para_sync);
    }
    // Takes down the source manager first, then the board manager, then the panel, the reverse of
    // the order in which SetUp() made them.
    void TearDown() override {
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        HomeTest::TearDown();
    }
    // Polls up to 200 times and stops as soon as the condition holds, so nothing is polled if it
    // is true at the start. The condition is evaluated once more for the result and must not have
    // side effects.
    bool pollUntil(const std::function<bool()>& pred) {
        for (int i = 0; i < 200 && !pred(); ++i) {
            src->sourcecheck(nullptr);
            panel::settle();
        }
        return pred();
    }
    static constexpr int kHdmi1Input = 2;
    // The bit of input 2: 1 shifted left by 2 is 0x04. The two constants have to change together.
    static constexpr uint8_t kHdmi1Mask = 0x04;
    varkosource* src = nullptr;
};

TEST_F(HomeLiveTest, PluggingAndPullingHdmi1RedrawsTheTile) {
    // SetUp() gave HDMI1 a timing, so it is cleared in the image and the input is unplugged on the
    // board. Otherwise the tile would show 1920x1080 before anything is plugged in.
    timing(SRC_HDMI1, 0, 0, 0);
    board().video->setSource(kHdmi1Input, std::nullopt);
    home();
    EXPECT_EQ(tile(0).info, kNoSignal);
    board().video->setSource(kHdmi1Input, sim::standardTiming(1920, 1080, 60));
    // The tile is read anew in each round, because a refresh replaces its labels. On failure the
    // last state is printed.
    EXPECT_TRUE(pollUntil([&] { return tile(0).info == k1080; })) << tile(0);
    board().video->setSource(kHdmi1Input, std::nullopt);
    EXPECT_TRUE(pollUntil([&] { return tile(0).info == kNoSignal; })) << tile(0);
    EXPECT_EQ(tile(0).name, kHdmi1);
}

}  // namespace
