// The EDID settings page (source row, card, edit form, refresh choice, SAVE
// with its checks) and the screen layout page (windows, names, sources,
// mirrors, point-to-point).
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "names_apart.h"
#include "panel_fixture.h"
#include "support/keypad_shots.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/pages/edidset.h"
#include "ui/pages/imagelayout.h"
#include "ui/pages/inputchoose.h"

#include <set>

namespace {

// The style constants are compared as whole strings, so they must match the page's style sheets
// character for character. Here three sides are orange and the bottom takes a dark colour.
const QString kHighlightLevel0 = QStringLiteral(
    "border:1px "
    "solid;border-bottom-color:rgb(16,16,28);border-left-color:rgb(255,171,84);border-right-color:rgb(255,171,"
    "84);border-top-color:rgb(255,171,84);");
// The card's border tells the level: orange while the knob walks the sources, blue (kCardForm)
// while the edit form is open.
const QString kCardLevel0 = QStringLiteral("#frame_source{border:1px solid rgb(255,171,84);}");
const QString kCardForm = QStringLiteral("#frame_source{border:1px solid rgb(71, 119, 255);}");
// Red has two uses in these tests: the refresh field while its value is being switched, and a
// width or height that SAVE refused.
const QString kRed =
    QStringLiteral("color:rgb(255,255,255);background-color: rgb(33, 36, 53); border:1px solid rgb(255,0,0);");
const QString kFieldFocused =
    QStringLiteral("color:rgb(255,255,255);background-color: rgb(33, 36, 53); border:1px solid rgb(255,171,84);");

// findChild matches both name and type and gives null when either differs. W therefore has to fit
// the object: QLabel by default, QLineEdit where typed text is read, QFrame for frames.
template <class W = QLabel>
W* widget(QWidget* page, const char* name) {
    return page->findChild<W*>(QString::fromLatin1(name));
}

// The tests drive the page through three levels: the source row, the edit form opened by OK, and
// the refresh choice inside the form. Expected results are read from the RAM record, from flag(),
// which turns 1 when SAVE stores, and from the card.
class EdidTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        // Each input's record: 1920 + s x 1080 @ 60, EXT 1024 x 768 @ 50.
        for (unsigned s = 0; s < RAM_SOURCE_COUNT; ++s) record(s, uint16_t(1920 + s), 1080, 60);
        // Comes after the loop because it overwrites the record the loop gave EXT. A different
        // size and a refresh of 50 make EXT easy to tell from the HDMI inputs.
        record(SRC_EXT, 1024, 768, 50);
        // The saved image starts equal to the live RAM, so the records set up above do not count
        // as a difference between the two.
        std::memcpy(ram->RAM_SAVED_IMAGE, ram->ram_para, RAM_IMAGE_SIZE);
    }
    void TearDown() override {
        g_inputchoose = nullptr;
        PanelTest::TearDown();
    }
    // Lays out one record as width, height and refresh words, at byte offsets 0, 2 and 4 as the
    // tests below read them.
    void record(unsigned s, uint16_t w, uint16_t h, uint16_t hz) {
        ram->setWord(ramEdid(s) + RAM_TIMING_WIDTH, w);
        ram->setWord(ramEdid(s) + RAM_TIMING_HEIGHT, h);
        ram->setWord(ramEdid(s) + RAM_TIMING_HZ, hz);
    }
    std::string recordBytes(unsigned s) const {
        // The length is passed explicitly because a record holds zero bytes, which would otherwise
        // end the string.
        return std::string(reinterpret_cast<const char*>(ram->ram_para + ramEdid(s)), RAM_TIMING_ENTRY_SIZE);
    }
    // The page over the source switch page, as its button opens it.
    EDIDset* openPage() {
        // The source switch page is built and chained before the EDID page. BACK needs it to
        // return to, and the mode key test checks that both pages close.
        openPanel();
        g_inputchoose = new InputChoose();
        panel::chainPage(g_inputchoose);
        g_inputchoose->show();
        return openEdid();
    }
    // A new EDID page over the pages open.
    static EDIDset* openEdid() {
        g_edidset = new EDIDset();
        panel::chainPage(g_edidset);
        // The focus is set by hand because no button press opens the page here.
        g_page_focus = PAGE_EDID_SET;
        g_edidset->show();
        panel::settle();
        return g_edidset;
    }
    // This and the next two helpers read through g_edidset, so they are valid only while an EDID
    // page is open.
    static QString field(const char* name) { return widget<QLineEdit>(g_edidset, name)->text(); }
    static QString rate() { return widget(g_edidset, "label_rate")->text(); }
    static QString cardTiming() { return widget(g_edidset->card(), "card_timing")->text(); }
    // From level 0 on position `pos`: OK opens the form, then `line` steps right.
    static std::vector<panel::Step> toLine(int line) {
        std::vector<panel::Step> s = {panel::key(panel::KEY_OK)};
        for (int i = 0; i < line; ++i) s.push_back(panel::key(panel::KEY_RIGHT));
        return s;
    }
    // Flattens the parts in order, so that a prefix from toLine() and the test's own steps go
    // through a single panel::run().
    static std::vector<panel::Step> cat(std::vector<std::vector<panel::Step>> parts) {
        std::vector<panel::Step> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

TEST_F(EdidTest, OpensOnHdmi1WithItsCardInTheLevel0Look) {
    EDIDset* page = openPage();
    EXPECT_EQ(page->ui_select, 0);
    // ui_select counts positions in the row and edid_source is the source id, and the two differ:
    // position 0 is HDMI1, whose id is 2. That is why the card reads 1922, from 1920 + 2.
    EXPECT_EQ(page->edid_source, SRC_HDMI1);
    EXPECT_EQ(page->highlight()->geometry(), QRect(4, 38, 50, 43));
    EXPECT_EQ(page->highlight()->styleSheet(), kHighlightLevel0);
    EXPECT_EQ(page->card()->styleSheet(), kCardLevel0);
    EXPECT_EQ(widget(page->card(), "card_name")->text(), QStringLiteral("HDMI1"));
    EXPECT_EQ(cardTiming(), QStringLiteral("1922x1080@60Hz"));
    EXPECT_TRUE(widget<QFrame>(page, "frame_add")->isHidden());
    EXPECT_TRUE(page->button(EDIDset::LINE_SAVE)->isHidden());
    EXPECT_EQ(panel::imageOf(widget(page->card(), "card_state")), QStringLiteral(":/png/state_on.png"));
}

// Left from the first position reaches EXT, whose record at 0x380 is
// edited like any other; the card follows each position.
TEST_F(EdidTest, LeftFromHdmi1ReachesExtWhoseRecordIsEditable) {
    EDIDset* page = openPage();
    panel::press(panel::KEY_LEFT);
    // LEFT from position 0 wraps to 5, the last. EXT sits there although its record is the first
    // in the table.
    EXPECT_EQ(page->ui_select, 5);
    EXPECT_EQ(page->edid_source, SRC_EXT);
    // Positions are 52 px apart from a start of 4, so EXT's highlight stands at 264.
    EXPECT_EQ(page->highlight()->x(), 52 * 5 + 4);
    EXPECT_EQ(cardTiming(), QStringLiteral("1024x768@50Hz"));
    panel::press(panel::KEY_RIGHT);  // wraps to HDMI1
    EXPECT_EQ(page->edid_source, SRC_HDMI1);
    panel::press(panel::KEY_LEFT);
    panel::run(cat({toLine(0),
                    {panel::key(panel::KEY_OK), panel::typeOnKeypad(QStringLiteral("1280"))},
                    {panel::keys({panel::KEY_LEFT})},
                    {panel::key(panel::KEY_OK)}}));  // line 5: SAVE
    EXPECT_EQ(ram->word(RAM_EDID_TABLE), 1280);
    // The width alone was typed, so the refresh must come back as the stored 50, and the card
    // still shows the height of 768.
    EXPECT_EQ(ram->word(RAM_EDID_TABLE + 4), 50);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(cardTiming(), QStringLiteral("1280x768@50Hz"));
    // A successful SAVE closes the form and returns to the source row.
    EXPECT_EQ(page->ui_seltype, EDIDset::LEVEL_SOURCE);
}

TEST_F(EdidTest, SaveWritesTheRecordWithTheFlag) {
    const unsigned s = SRC_HDMI3;  // position 2
    EDIDset* page = openPage();
    // Two steps right from HDMI1 reach position 2, which is HDMI3 with source id 4. Its width
    // before the edit is therefore 1924.
    panel::press({panel::KEY_RIGHT, panel::KEY_RIGHT});
    panel::run(
        cat({toLine(0),
             {panel::check([&] {
                  EXPECT_EQ(page->card()->styleSheet(), kCardForm);
                  EXPECT_EQ(widget(page, "label_edid_source")->text(), QString::fromUtf8("EDID信源:HDMI3"));
                  EXPECT_EQ(field("lineEdit_W"), QStringLiteral("1924"));
                  EXPECT_EQ(widget<QWidget>(page, "lineEdit_W")->styleSheet(), kFieldFocused);
              }),
              panel::key(panel::KEY_OK), panel::typeOnKeypad(QStringLiteral("3840")), panel::key(panel::KEY_RIGHT),
              panel::key(panel::KEY_OK), panel::typeOnKeypad(QStringLiteral("2160")), panel::key(panel::KEY_RIGHT),
              panel::key(panel::KEY_OK),                                // the refresh
              panel::key(panel::KEY_RIGHT), panel::key(panel::KEY_OK),  // 30, kept
              panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_RIGHT}), panel::key(panel::KEY_OK)}}));
    // The words are stored low byte first: 3840 is 0x0F00, 2160 is 0x0870 and 30 is 0x001E. The
    // explicit length of 6 is needed because the literal begins with a zero byte.
    EXPECT_EQ(recordBytes(s), std::string("\x00\x0F\x70\x08\x1E\x00", 6));
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(page->rate_is_60, 0);
    EXPECT_EQ(cardTiming(), QStringLiteral("3840x2160@30Hz"));
    EXPECT_TRUE(widget<QFrame>(page, "frame_add")->isHidden());
    EXPECT_EQ(page->card()->styleSheet(), kCardLevel0);
}

TEST_F(EdidTest, RefreshChoiceBackRestoresAndOkKeeps) {
    EDIDset* page = openPage();
    // The choice is entered twice. The first time LEFT switches to 30 and BACK puts 60 back; the
    // second time RIGHT switches to 30 and OK keeps it. Both directions therefore switch, and both
    // ways out return to the form.
    panel::run(
        cat({toLine(2),
             {panel::key(panel::KEY_OK), panel::check([&] {
                  // The refresh has a level of its own, so BACK here ends the choice and leaves
                  // the form open.
                  EXPECT_EQ(page->ui_seltype, EDIDset::LEVEL_RATE);
                  EXPECT_EQ(widget(page, "label_rate")->styleSheet(), kRed);
              }),
              panel::key(panel::KEY_LEFT), panel::check([] { EXPECT_EQ(rate(), QStringLiteral("30")); }),
              panel::key(panel::KEY_BACK), panel::check([&] {
                  EXPECT_EQ(rate(), QStringLiteral("60"));
                  EXPECT_EQ(page->ui_seltype, EDIDset::LEVEL_FORM);
                  EXPECT_EQ(widget(page, "label_rate")->styleSheet(), kFieldFocused);
              }),
              panel::key(panel::KEY_OK), panel::key(panel::KEY_RIGHT), panel::key(panel::KEY_OK), panel::check([&] {
                  EXPECT_EQ(rate(), QStringLiteral("30"));
                  EXPECT_EQ(page->rate_is_60, 0);
                  EXPECT_EQ(page->ui_seltype, EDIDset::LEVEL_FORM);
              })}}));
    EXPECT_EQ(flag(), 0);  // nothing stored until SAVE
}

// A refresh the PC stored (50) is shown and written back as it is; the
// first switch shows 60.
TEST_F(EdidTest, AStoredRefreshOtherThan60Or30IsKept) {
    EDIDset* page = openPage();
    panel::press(panel::KEY_LEFT);  // EXT, stored at 50 Hz
    // Opens the form on EXT and goes straight to SAVE, so the refresh is written back without
    // having been touched.
    panel::run(cat({toLine(0),
                    {panel::check([] { EXPECT_EQ(rate(), QStringLiteral("50")); })},
                    {panel::keys({panel::KEY_LEFT}), panel::key(panel::KEY_OK)}}));
    EXPECT_EQ(ram->word(RAM_EDID_TABLE + 4), 50);
    EXPECT_EQ(flag(), 1);  // SAVE of an unchanged form still raises the flag
    // rate_is_60 says just whether the refresh is 60. It is 0 for 50 as well as for 30, so the
    // stored number cannot be recovered from it.
    EXPECT_EQ(page->rate_is_60, 0);
    // SAVE closed the form but left the knob on EXT, so the form opens again on the same record.
    // BACK must restore 50, not the 60 that was shown in between.
    panel::run(cat({toLine(2),
                    {panel::key(panel::KEY_OK), panel::key(panel::KEY_RIGHT),
                     panel::check([] { EXPECT_EQ(rate(), QStringLiteral("60")); }), panel::key(panel::KEY_BACK),
                     panel::check([] { EXPECT_EQ(rate(), QStringLiteral("50")); })}}));
}

// Delete (line 3) and Cancel (line 4) and back leave the record alone.
TEST_F(EdidTest, CancelDeleteAndBackWriteNothing) {
    EDIDset* page = openPage();
    // Taken once before the loop, so every round is compared with the untouched record.
    const std::string before = recordBytes(SRC_HDMI1);
    // The value -1 stands for leaving with BACK. The casts give the list one element type, which
    // the loop over a braced list needs.
    for (int line : {int(EDIDset::LINE_DELETE), int(EDIDset::LINE_CANCEL), -1}) {
        std::vector<panel::Step> steps =
            cat({toLine(0), {panel::key(panel::KEY_OK), panel::typeOnKeypad(QStringLiteral("800"))}});
        if (line < 0) {
            steps.push_back(panel::key(panel::KEY_BACK));
        } else {
            for (int i = 0; i < line; ++i) steps.push_back(panel::key(panel::KEY_RIGHT));
            steps.push_back(panel::key(panel::KEY_OK));
        }
        panel::run(steps);
        EXPECT_EQ(recordBytes(SRC_HDMI1), before) << line;
        EXPECT_EQ(flag(), 0);
        EXPECT_EQ(cardTiming(), QStringLiteral("1922x1080@60Hz"));
        EXPECT_TRUE(widget<QFrame>(page, "frame_add")->isHidden());
        EXPECT_EQ(page->ui_seltype, EDIDset::LEVEL_SOURCE);
        EXPECT_EQ(page->highlight()->styleSheet(), kHighlightLevel0);
    }
    // The last round left 800 in the field. Reading 1922 now shows that opening the form loads the
    // record afresh.
    panel::run(toLine(0));  // the form is reloaded from the record
    EXPECT_EQ(field("lineEdit_W"), QStringLiteral("1922"));
}

TEST_F(EdidTest, KeypadTitlesByLanguage) {
    EDIDset* page = openPage();
    (void)page;
    const struct {
        uint8_t language;
        const char* w;
        const char* h;
    } rows[] = {
        {LANG_CHINESE, "宽", "高"}, {LANG_ENGLISH, "W", "H"}, {LANG_RUSSIAN, "W", "H"}, {LANG_VIETNAMESE, "W", "H"}};
    for (const auto& r : rows) {
        // The language changes under an open page, with no refresh sent. The keypad has to pick
        // its title when it opens.
        g_language = r.language;
        // The round visits the width keypad and then the height keypad. Of the two BACK presses at
        // the end, the first closes the keypad and the second the form, so the next language
        // starts again from the source row.
        panel::run(cat(
            {toLine(0),
             {panel::key(panel::KEY_OK),
              panel::check([&] { EXPECT_EQ(g_numberkeyboard->titleText(), QString::fromUtf8(r.w)); }),
              panel::key(panel::KEY_BACK), panel::key(panel::KEY_RIGHT), panel::key(panel::KEY_OK), panel::check([&] {
                  EXPECT_EQ(g_numberkeyboard->titleText(), QString::fromUtf8(r.h));
                  // The keypad opens with the number already in the field.
                  EXPECT_EQ(g_numberkeyboard->shownText(), QStringLiteral("1080"));
              }),
              panel::key(panel::KEY_BACK), panel::key(panel::KEY_BACK)}}));
    }
}

// SAVE takes W and H only as decimal numbers 1..4095: anything else writes
// nothing and keeps the form open on the bad field, marked red.
struct SideCase {
    // True puts the text in the width field, false in the height field. The other one keeps its
    // valid number, so a refusal can come only from the field under test.
    bool width;
    const char* text;
    bool stored;
};

// Adds the table parameter to EdidTest, so each case gets fresh records and its own page.
class EdidSides : public EdidTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(EdidSides, SaveChecksTheField) {
    const SideCase& c = GetParam();
    EDIDset* page = openPage();
    const std::string before = recordBytes(SRC_HDMI1);
    panel::run(
        cat({toLine(0),
             {panel::check([&] {
                  // The text is set on the field directly, not typed, so that cases such as
                  // letters or an empty field reach SAVE whatever the keypad accepts.
                  widget<QLineEdit>(page, c.width ? "lineEdit_W" : "lineEdit_H")->setText(QString::fromLatin1(c.text));
              }),
              panel::keys({panel::KEY_LEFT}), panel::key(panel::KEY_OK)}}));
    if (c.stored) {
        // Width lies at offset 0 of the record and height at offset 2.
        EXPECT_EQ(ram->word(ramEdid(SRC_HDMI1) + (c.width ? 0 : 2)), QString::fromLatin1(c.text).toUInt());
        EXPECT_EQ(flag(), 1);
        EXPECT_EQ(page->ui_seltype, EDIDset::LEVEL_SOURCE);
        // The checks below apply to refused input alone.
        return;
    }
    EXPECT_EQ(recordBytes(SRC_HDMI1), before);
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(page->ui_seltype, EDIDset::LEVEL_FORM);
    EXPECT_FALSE(widget<QFrame>(page, "frame_add")->isHidden());
    // The knob had been on SAVE. The refusal moves it back to the bad field, so that the user can
    // correct it at once.
    EXPECT_EQ(page->ui_line_select, c.width ? EDIDset::LINE_W : EDIDset::LINE_H);
    EXPECT_EQ(widget<QWidget>(page, c.width ? "lineEdit_W" : "lineEdit_H")->styleSheet(), kRed);
    // The refused text stays in the field as entered, while the card goes on showing the stored
    // record.
    EXPECT_EQ(field(c.width ? "lineEdit_W" : "lineEdit_H"), QString::fromLatin1(c.text));
    EXPECT_EQ(cardTiming(), QStringLiteral("1922x1080@60Hz"));
}

// The cases sit on both sides of the limits: 0 is refused and 1 stored, 4095 is stored and 4096
// refused. 70000 does not fit a 16-bit word and would turn into 4464 if it were cut down to one.
INSTANTIATE_TEST_SUITE_P(Table, EdidSides,
                         ::testing::Values(SideCase{true, "", false}, SideCase{true, "abc", false},
                                           SideCase{true, "0", false}, SideCase{true, "4096", false},
                                           SideCase{true, "70000", false}, SideCase{false, "", false},
                                           SideCase{false, "4096", false}, SideCase{true, "3840", true},
                                           SideCase{true, "4095", true}, SideCase{false, "1", true}));

TEST_F(EdidTest, BackReturnsToTheSourceSwitchPage) {
    openPage();
    panel::press(panel::KEY_BACK);
    EXPECT_EQ(g_edidset, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_INPUT_CHOOSE);
    EXPECT_EQ(panel::activePage(), g_inputchoose);
}

TEST_F(EdidTest, ModeKeyClosesThePageAndTheSourceSwitchPage) {
    // Both pages are open here. The mode key is pressed from inside the form, so it must leave the
    // form, the EDID page and the source switch page in one go.
    openPage();
    panel::run({panel::key(panel::KEY_OK), panel::key(panel::KEY_MODE)});  // from the edit form
    EXPECT_EQ(g_edidset, nullptr);
    EXPECT_EQ(g_inputchoose, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_EQ(panel::activePage(), g_custommode);
}

TEST_F(EdidTest, Screens) {
    openPage();
    // openPage() serves to put the source switch page underneath. Its EDID page is removed because
    // openEdid builds a new one for the pictures.
    delete g_edidset;
    panel::shootLanguages(QStringLiteral("edidset"), openEdid);
    // Builds the page and opens its form, for use by both the form pictures and the keypad
    // pictures.
    const auto openForm = [] {
        EDIDset* page = openEdid();
        panel::run({panel::key(panel::KEY_OK)});
        return page;
    };
    panel::shootLanguages(QStringLiteral("edidset_form"), openForm);
    panel::shootKeypadLanguages(QStringLiteral("edidset_keypad"), openForm, {"lineEdit_W", "lineEdit_H"});
}

// ---- screen layout ----

class LayoutTest : public PanelTest {
protected:
    // The windows get different numbers, so a value taken from the wrong window shows. Window 5,
    // for example, has X 50, Y 100, W 105, H 205 and mirror 5 % 4 = 1. Flags of 0 leave
    // point-to-point off.
    void SetUp() override {
        PanelTest::SetUp();
        g_language = LANG_ENGLISH;
        for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
            set(k, RAM_WIN_ENABLE, 1);
            set(k, RAM_WIN_SOURCE, uint16_t(k));  // source id k
            set(k, RAM_WIN_X, uint16_t(10 * k));
            set(k, RAM_WIN_Y, uint16_t(20 * k));
            set(k, RAM_WIN_W, uint16_t(100 + k));
            set(k, RAM_WIN_H, uint16_t(200 + k));
            set(k, RAM_WIN_MIRROR, uint16_t(k % 4));
            set(k, RAM_WIN_FLAGS, 0);
        }
    }
    void TearDown() override {
        // The combo's pop-up is a window of its own: the page goes first so
        // that the fixture does not delete the pop-up twice.
        delete g_imagelayout;
        g_option = nullptr;
        PanelTest::TearDown();
    }
    void set(unsigned window, unsigned field, uint16_t v) { ram->setWord(ramWin(window) + field, v); }
    // Opens the page directly over the panel. g_option is not involved, so the tests for BACK and
    // the mode key go through the menu instead.
    ImageLayout* openPage() {
        openPanel();
        g_imagelayout = new ImageLayout();
        g_page_focus = PAGE_IMAGE_LAYOUT;
        g_imagelayout->show();
        panel::settle();
        return g_imagelayout;
    }
    static QString text(const char* name) { return widget(g_imagelayout, name)->text(); }
    static QString edit(const char* name) { return widget<QLineEdit>(g_imagelayout, name)->text(); }
    static int combo() { return widget<QComboBox>(g_imagelayout, "comboBox_P2P")->currentIndex(); }
    // Lists the four mirror icons in order, so index m - 1 is icon m.
    static QStringList mirrors() {
        QStringList out;
        for (const char* m : {"mirror1", "mirror2", "mirror3", "mirror4"})
            out << panel::imageOf(widget(g_imagelayout, m));
        return out;
    }
    // Turns the knob right until the page is on the window. The knob wraps, so windows 0 to 5 are
    // reached from any start; a higher number would keep the loop running for ever.
    static void to(uint8_t window) {
        while (g_imagelayout->ui_select != window) panel::press(panel::KEY_RIGHT);
    }
};

TEST_F(LayoutTest, KnobWrapsAndShowsEachWindow) {
    ImageLayout* page = openPage();
    QFrame* tab = widget<QFrame>(page, "frame_image");
    EXPECT_EQ(page->ui_select, 0);
    EXPECT_EQ(tab->geometry(), QRect(7, 39, 51, 49));
    panel::press(panel::KEY_LEFT);
    EXPECT_EQ(page->ui_select, 5);
    // The tabs are 51 px apart from a start of 7, so window 5 stands at 7 + 255 = 262.
    EXPECT_EQ(tab->geometry(), QRect(262, 39, 51, 49));
    // Without an alias the name is built from the window number counted from 1, while ui_select
    // counts from 0.
    EXPECT_EQ(text("image_name"), QStringLiteral("Name:Image6"));
    EXPECT_EQ(text("image_source"), QStringLiteral("Source:HDMI4"));
    EXPECT_EQ((QStringList{edit("lineEdit_X"), edit("lineEdit_Y"), edit("lineEdit_W"), edit("lineEdit_H")}),
              (QStringList{"50", "100", "105", "205"}));
    panel::press(panel::KEY_RIGHT);
    EXPECT_EQ(page->ui_select, 0);
    EXPECT_EQ(tab->x(), 7);
    EXPECT_EQ(text("image_source"), QStringLiteral("Source:EXT"));
    EXPECT_EQ(text("image_state"), QStringLiteral("Image state:ON"));
    // The page has nothing to open, so OK must leave the selection and the frame's look as they
    // were.
    panel::press(panel::KEY_OK);  // nothing
    EXPECT_EQ(page->ui_select, 0);
    EXPECT_EQ(widget<QFrame>(page, "frame")->styleSheet(), QStringLiteral("#frame{border:1px solid rgb(255,171,84);}"));
}

TEST_F(LayoutTest, ACropWindowShowsItsSourceAndADisabledOneShowsOff) {
    // Crop entry 3 belongs to HDMI2 (source id 3); window 1 shows it.
    ram->setWord(RAM_CROP_TABLE + 10 * 3, uint16_t(0x8000 | SRC_HDMI2));
    set(1, RAM_WIN_SOURCE, uint16_t(RAM_WIN_SOURCE_CROP | 3));
    set(1, RAM_WIN_ENABLE, 0);
    openPage();
    panel::press(panel::KEY_RIGHT);
    EXPECT_EQ(text("image_source"), QStringLiteral("Source:HDMI2"));
    EXPECT_EQ(text("image_state"), QStringLiteral("Image state:OFF"));
    EXPECT_EQ(edit("lineEdit_W"), QStringLiteral("101"));  // still shown
    // SetUp gave window 1 the mirror value 1, and values count from 0, so the second icon is lit
    // even though the window is off.
    EXPECT_EQ(mirrors()[1], QStringLiteral(":/png/mirror2_on.png"));
}

TEST_F(LayoutTest, NamesFromTheAliasFileElidedToTheLabel) {
    const std::string longName = "A window with a name far wider than its label";
    // Ids in the alias file count from 0. Window 0 has no entry here and must fall back to Image1.
    writeFile("/data/configs/alias.json", R"({"namelist": {"win": [{"id": 1, "valid": "on", "name": ")" + longName +
                                              R"("}, {"id": 2, "valid": "on", "name": "<u>Stage</u>"}]}})");
    openPage();
    EXPECT_EQ(text("image_name"), QStringLiteral("Name:Image1"));
    panel::press(panel::KEY_RIGHT);
    // The whole line, its prefix with the name, is cut to the label, which
    // first takes the free room up to the source beside it.
    QWidget* name = widget(g_imagelayout, "image_name");
    EXPECT_GE(name->width(), 120);
    EXPECT_LT(name->geometry().right(), widget(g_imagelayout, "image_source")->x());
    // The expected text is worked out from the label's own font and inner width, so the check
    // holds whichever font is in use.
    const QString elided = QFontMetrics(name->font())
                               .elidedText(QStringLiteral("Name:") + QString::fromStdString(longName), Qt::ElideRight,
                                           name->contentsRect().width());
    // U+2026 is the ellipsis. Finding it proves that the name was really too long for the label,
    // without which the comparison below would say nothing about cutting.
    EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
    EXPECT_TRUE(elided.startsWith(QStringLiteral("Name:A window")));
    EXPECT_EQ(text("image_name"), elided);
    panel::press(panel::KEY_RIGHT);
    EXPECT_EQ(text("image_name"), QStringLiteral("Name:<u>Stage</u>"));   // markup shown as it stands
    // The text alone would be equal even if the label drew it underlined, so the way it is drawn
    // is checked as well.
    EXPECT_TRUE(drawsLiterally(widget(g_imagelayout, "image_name")));
    // No refresh is sent. The next knob step has to build the line with the new language's prefix
    // and default name.
    g_language = LANG_CHINESE;
    panel::press(panel::KEY_RIGHT);
    EXPECT_EQ(text("image_name"), QString::fromUtf8("画面名称:画面4"));
}

// Point-to-point: bit 8 of the flags, then the kind; a kind the combo does
// not list keeps the item the previous window left.
TEST_F(LayoutTest, PointToPointItemsAndMirrorsOfEachWindow) {
    struct Row {
        uint16_t flags, kind, mirror;
        // Index of the combo entry expected for the window, with 0 meaning off.
        int item;
        int lit;  // lit mirror icon 1..4, 0: icons as the previous window left them
    };
    const Row rows[] = {
        {0, 0, 0, 0, 1},                    // window 0
        {RAM_WIN_FLAG_DBD, 0, 1, 1, 2},     // window 1
        {RAM_WIN_FLAG_DBD, 8, 2, 2, 3},     // window 2
        {RAM_WIN_FLAG_DBD, 5, 4, 2, 0},     // window 3: kind and mirror unknown, both kept
        {RAM_WIN_FLAG_DBD, 9, 3, 3, 4},     // window 4
        {RAM_WIN_FLAG_EFFECT, 8, 0, 0, 1},  // window 5: switch off, kind 8 stored
    };
    for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
        set(k, RAM_WIN_FLAGS, rows[k].flags);
        set(k, RAM_WIN_DBD_KIND, rows[k].kind);
        set(k, RAM_WIN_MIRROR, rows[k].mirror);
    }
    openPage();
    // The windows are walked in order from 0 because window 3 depends on what window 2 left
    // behind: combo item 2 and mirror icon 3.
    for (uint8_t k = 0; k < RAM_WIN_COUNT; ++k) {
        to(k);
        SCOPED_TRACE(k);
        EXPECT_EQ(combo(), rows[k].item);
        // A row with lit 0 takes the icon of the row before it. Row 0 must therefore name an icon,
        // and two such rows must not follow each other.
        const int lit = rows[k].lit ? rows[k].lit : rows[k - 1].lit;
        for (int m = 1; m <= 4; ++m)
            EXPECT_EQ(mirrors()[m - 1], QStringLiteral(":/png/mirror%1_%2.png").arg(m).arg(m == lit ? "on" : "off"));
    }
}

TEST_F(LayoutTest, LanguageChangeRelabelsTheTitlesTheComboAndTheDetails) {
    setLanguage(LANG_CHINESE);
    ImageLayout* page = openPage();
    EXPECT_EQ(widget<QComboBox>(page, "comboBox_P2P")->itemText(2), QString::fromUtf8("HD3,HD4水平拼接"));
    // The language goes into RAM and the sync call announces it, so the open page has to relabel
    // itself without being built again.
    ram->setWord(RAM_LANGUAGE, LANG_RUSSIAN);
    SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
    EXPECT_EQ(text("label_title"), QString::fromUtf8("Расположение"));
    EXPECT_EQ(text("label_P2P"), QString::fromUtf8("Пиксель к пикселю"));
    EXPECT_EQ(text("label_mirror"), QString::fromUtf8("Отражение"));
    EXPECT_EQ(widget<QComboBox>(page, "comboBox_P2P")->itemText(2), QString::fromUtf8("Гор HD3,HD4"));
    // The combo's items are replaced, yet the selection must stay on item 0, which now reads as
    // off in Russian.
    EXPECT_EQ(widget<QComboBox>(page, "comboBox_P2P")->currentText(), QString::fromUtf8("Откл"));
    EXPECT_TRUE(text("image_source").startsWith(QString::fromUtf8("Источник:")));
    EXPECT_TRUE(text("image_state").startsWith(QString::fromUtf8("Состояние:")));
}

TEST_F(LayoutTest, OpenedFromTheSettingsMenuBackAndMode) {
    openPanel();
    // Three steps right and OK enter the settings menu; two more steps and OK open the layout
    // page.
    const std::vector<panel::Step> open = {panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_RIGHT}),
                                           panel::key(panel::KEY_OK), panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT}),
                                           panel::key(panel::KEY_OK)};
    std::vector<panel::Step> steps = open;
    steps.push_back(panel::check([] {
        ASSERT_NE(g_imagelayout, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_IMAGE_LAYOUT);
        EXPECT_EQ(g_imagelayout->ui_select, 0);
    }));
    steps.push_back(panel::key(panel::KEY_BACK));
    steps.push_back(panel::check([] {
        EXPECT_EQ(g_imagelayout, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_OPTION);
        // BACK goes up one level to the settings page, not to the main menu.
        EXPECT_EQ(widget(g_option, "label_title")->text(), QStringLiteral("Setting"));
    }));
    // The settings page still stands on the layout entry after BACK, so one OK opens the layout
    // again. The mode key then has to close both pages.
    steps.push_back(panel::key(panel::KEY_OK));
    steps.push_back(panel::key(panel::KEY_MODE));
    panel::run(steps);
    EXPECT_EQ(g_imagelayout, nullptr);
    EXPECT_EQ(g_option, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
    EXPECT_EQ(panel::activePage(), g_custommode);
}

TEST_F(LayoutTest, Screens) {
    set(2, RAM_WIN_FLAGS, RAM_WIN_FLAG_DBD);
    set(2, RAM_WIN_DBD_KIND, 8);
    openPanel();
    panel::shootLanguages(QStringLiteral("imagelayout"), [] {
        g_imagelayout = new ImageLayout();
        g_page_focus = PAGE_IMAGE_LAYOUT;
        g_imagelayout->show();
        // Moves to window 2, the one given point-to-point with kind 8, so that the pictures show a
        // combo entry other than off.
        panel::press({panel::KEY_RIGHT, panel::KEY_RIGHT});
        return g_imagelayout;
    });
}

// The captions X, Y, W and H stand on the line of their fields' numbers, in
// every language.
TEST_F(LayoutTest, CaptionsStandOnTheLineOfTheirFields) {
    openPanel();
    for (uint8_t language : panel::languages()) {
        // The language is set before the page is built, so the captions are measured as they are
        // first laid out in that language.
        g_language = language;
        g_imagelayout = new ImageLayout();
        g_page_focus = PAGE_IMAGE_LAYOUT;
        g_imagelayout->show();
        panel::settle();
        // Pairs a caption with its field. g_imagelayout is global, so the lambda needs no capture
        // and uses the page of the current round.
        auto row = [](const char* caption, const char* field) {
            return std::make_pair(g_imagelayout->findChild<QLabel*>(QString::fromLatin1(caption)),
                                  g_imagelayout->findChild<QWidget*>(QString::fromLatin1(field)));
        };
        panel::expectCaptionsOnTheirFieldsLines({row("label_X", "lineEdit_X"), row("label_Y", "lineEdit_Y"),
                                                 row("label_W", "lineEdit_W"), row("label_H", "lineEdit_H")},
                                                panel::inLanguage(QStringLiteral("imagelayout")));
        // The page goes before the next language builds its own, so a single layout page exists at
        // a time.
        delete g_imagelayout;
        g_imagelayout = nullptr;
        panel::settle();
    }
}

// Window names a PC gave, with marks that need more than the page's size: a
// hook over a circumflex (11 px), an acute over one (13 px).
TEST_F(LayoutTest, ScreensWithPcNames) {
    writeFile("/data/configs/alias.json",
              R"({"namelist": {"win": [{"id": 0, "valid": "on", "name": "Kiểm tra"},)"
              R"({"id": 1, "valid": "on", "name": "Số 1 sân khấu chính"}]}})");
    set(1, RAM_WIN_FLAGS, RAM_WIN_FLAG_DBD);
    set(1, RAM_WIN_DBD_KIND, 9);
    openPanel();
    // Window 0 has the name with the 11 px mark and window 1 the one with the 13 px mark. Window 1
    // also has point-to-point on with kind 9.
    for (uint8_t window : {0, 1}) {
        panel::shootLanguages(QStringLiteral("imagelayout_pc_name%1").arg(window + 1), [window] {
            g_imagelayout = new ImageLayout();
            g_page_focus = PAGE_IMAGE_LAYOUT;
            g_imagelayout->show();
            // The window is captured by value and the page opens on window 0, so the knob walks to
            // the wanted one before the picture is taken.
            to(window);
            return g_imagelayout;
        });
    }
}

// Names a PC gave the six windows (two Chinese and two Russian names alike
// up to their end, a long Chinese and a long Vietnamese name): the knob
// brings them up in the name line's place, each after its prefix keeping
// its first letters and those that tell it apart from the others, in every
// language.
TEST_F(LayoutTest, WindowNamesKeepTheLettersThatTellThemApart) {
    const QStringList names = namesAlikeToTheirEnd();
    std::string list;
    // Builds the JSON list with the index as window id and a comma before each entry except the
    // first.
    for (int w = 0; w < names.size(); ++w)
        list += std::string(w ? ", " : "") + R"({"id": )" + std::to_string(w) + R"(, "valid": "on", "name": ")" +
                names[w].toStdString() + R"("})";
    writeFile("/data/configs/alias.json", R"({"namelist": {"win": [)" + list + "]}}");
    for (uint8_t language : panel::languages()) {
        g_language = language;
        openPage();
        // The prefix is chosen in the round's language. It must appear whole, since cutting
        // applies to the name behind it.
        const QString prefix = panel::text("名称:", "Name:", "Название:", "Tên:");
        QStringList shown;
        for (uint8_t window = 0; window < ImageLayout::kWindows; ++window) {
            const QString line = text("image_name");
            EXPECT_TRUE(line.startsWith(prefix)) << line.toStdString();
            // The prefix is taken off, so that the comparison sees only what is left of the name.
            shown << line.mid(prefix.size());
            panel::shootInLanguage(g_imagelayout, QStringLiteral("imagelayout_names_alike_window%1").arg(window + 1));
            // After the last window this step wraps to window 0, just before the page is deleted.
            panel::press(panel::KEY_RIGHT);
        }
        // The shown names are judged together, because telling them apart depends on the whole set
        // and not on one line.
        expectNamesToldApart(shown, names);
        delete g_imagelayout;
        g_imagelayout = nullptr;
        panel::settle();
    }
}

// The details block keeps one size, and each of its lines one place and
// one number of lines, as the knob walks windows whose names have stacked
// marks (11 and 13 px) and windows with no name.
TEST_F(LayoutTest, DetailsKeepOneSizeWhicheverWindowIsShown) {
    writeFile("/data/configs/alias.json",
              R"({"namelist": {"win": [{"id": 0, "valid": "on", "name": "Kiểm tra"},)"
              R"({"id": 1, "valid": "on", "name": "Số 1 sân khấu chính"}]}})");
    openPanel();
    // The lines of the details block whose font size must agree, whether or not the window has a
    // name of its own.
    const char* const block[] = {"image_name", "image_source", "image_state", "label_P2P", "label_mirror"};
    for (uint8_t language : panel::languages()) {
        g_language = language;
        openPage();
        // The sets start empty for each language, because sizes and places have to agree between
        // windows but not between languages.
        std::set<int> sizes;
        std::set<std::pair<int, int>> captionPlaces;   // label_P2P's top and height
        for (uint8_t window = 0; window < ImageLayout::kWindows; ++window) {
            // QFontInfo reports the size of the font really used, which can differ from the one
            // asked for.
            for (const char* name : block) sizes.insert(QFontInfo(widget(g_imagelayout, name)->font()).pixelSize());
            const QRect caption = widget(g_imagelayout, "label_P2P")->geometry();
            captionPlaces.insert({caption.top(), caption.height()});
            panel::shootInLanguage(g_imagelayout, QStringLiteral("imagelayout_walk_window%1").arg(window + 1));
            panel::press(panel::KEY_RIGHT);
        }
        // The set must hold this one size. A window whose name made a line smaller or larger would
        // add a second member.
        EXPECT_EQ(sizes, std::set<int>{panel::kToneOnCapPixels}) << int(language);   // "Số" of window 2
        // One pair for the six windows means that the caption neither moved nor changed height as
        // the names changed.
        EXPECT_EQ(captionPlaces.size(), 1u) << int(language);
        delete g_imagelayout;
        g_imagelayout = nullptr;
        panel::settle();
    }
}

}  // namespace
