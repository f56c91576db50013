// The LED size page (entries clamped on the keypad, Apply and its hand-off)
// and the port output view (four ports at a time, link icons, areas).
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ledout/fpga_manage.h"
#include "panel_fixture.h"
#include "sim/fpga/fpga_chip.h"
#include "support/keypad_shots.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/settings/ledset.h"
#include "ui/settings/netset.h"
#include "ui/settings/outputset.h"

namespace {

// The LED size page's item styles.
const QString kEditNormal =
    QStringLiteral("color:rgb(255, 255, 255);background-color:rgb(33, 36, 53);border:1px solid rgb(255,255,255);");
// styleSheet() gives back the text that was set, so these strings are compared character by
// character, spaces included. kButtonNormal has a space before its semicolons and kButtonFocused
// has none; tidying either one here alone would fail the style checks.
const QString kEditFocused = QStringLiteral(
    "color:rgb(255, 255, 255);background-color: rgb(33, 36, 53);border:1px solid rgb(255,171,84);");
const QString kEditBad = QStringLiteral(
    "color:rgb(255, 255, 255);background-color: rgb(33, 36, 53);border:1px solid rgb(255,0,0);");
const QString kButtonNormal = QStringLiteral(
    "color: rgb(255, 255, 255);background-color: rgb(33, 36, 53) ; border:1px solid rgb(255,255,255) ;");
const QString kButtonFocused = QStringLiteral(
    "color: rgb(255, 255, 255);background-color: rgb(33, 36, 53); border:1px solid rgb(255,171,84);");

// Offers two ways to a page: openLedset() builds it by hand with no menu behind it, while
// runFromOutputMenu() walks there with keys, for tests about what happens on leaving the page.
class LedPagesTest : public PanelTest {
protected:
    void TearDown() override {
        // The manager and the hand-off flags are globals that outlive a test.
        // WithoutTheFpgaManagerZerosAndOfflineIcons relies on finding p_fpga_manage null, so each
        // test has to give its manager up here.
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        g_set_led_para = g_set_led_setup = 0;
        g_option = nullptr;
        PanelTest::TearDown();
    }
    // FPGA 0 out of reset and in state 3 (up) or not.
    static void fpga(bool up) {
        // Even fpga(false) creates the manager and sets the pad HIGH; only the state register
        // differs. That makes it another case than not calling fpga() at all, where no manager
        // exists.
        fpga_manage* f = fpga_manage::pInstance();
        f->pad_s5p210_a = fpga_pad::HIGH;
        f->set_reg(fpga_reg::FPGA_STATE, up ? fpga_reg::STATE_UP : fpga_reg::STATE_STARTING, 0);
    }
    // findChild() returns null when either the name or the type W does not match, and callers use
    // the result unchecked. Labels and buttons therefore need W spelled out, as the default finds
    // only line edits.
    template <class W = QLineEdit>
    static W* widget(QWidget* page, const char* name) {
        return page->findChild<W*>(QString::fromLatin1(name));
    }
    // The LED size page alone on the panel.
    ledset* openLedset() {
        // The page fills its fields from the parameter RAM when it is opened, so a test that wants
        // a certain size stored must write it before this call. No menu has led here, hence
        // g_page_focus is set by hand.
        openPanel();
        g_ledset = new ledset();
        g_page_focus = PAGE_LED_SET;
        g_ledset->show();
        panel::settle();
        return g_ledset;
    }
    // The main menu's settings (entry 3), its output menu (entry 0), then the
    // output menu's row `row`.
    void runFromOutputMenu(int row, std::vector<panel::Step> steps) {
        // Row 0 leads to the LED size page and row 1 to the port output view. The caller's steps
        // start with that page open and should also lead out of the menus again, by KEY_BACK for
        // each level or by the mode key.
        openPanel();
        std::vector<panel::Step> all = {panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_RIGHT}),
                                        panel::key(panel::KEY_OK), panel::key(panel::KEY_OK)};
        for (int i = 0; i < row; ++i) all.push_back(panel::key(panel::KEY_RIGHT));
        all.push_back(panel::key(panel::KEY_OK));
        all.insert(all.end(), steps.begin(), steps.end());
        panel::run(all);
    }
    QString w() const { return widget(g_ledset, "lineEdit_ledw")->text(); }
    QString h() const { return widget(g_ledset, "lineEdit_ledh")->text(); }
};

// ---- entries ----

struct ClampCase {
    bool width;          // entry for the width field, else the height field
    // Text rather than a number, so that a row can also hold entries that do not parse, such as
    // "abc" or an empty one.
    const char* typed;
    const char* other;   // the other field before the entry
    const char* self;    // the field after
    const char* otherAfter;
};

class Clamp : public LedPagesTest, public ::testing::WithParamInterface<ClampCase> {};

// Opens the keypad from the page, delivers one entry through the keypad's signal and then looks at
// both fields: the typed one is limited to its own range, and the other may shrink to keep the
// product of the two within bounds.
TEST_P(Clamp, EntryIsClampedWithTheOtherSide) {
    const ClampCase& c = GetParam();
    ledset* page = openLedset();
    QLineEdit* self = widget(page, c.width ? "lineEdit_ledw" : "lineEdit_ledh");
    QLineEdit* other = widget(page, c.width ? "lineEdit_ledh" : "lineEdit_ledw");
    // Set directly, so this value does not pass through the keypad's clamping and stands as the
    // starting point for the entry.
    other->setText(QString::fromLatin1(c.other));
    const uint16_t before = ram->word(RAM_LED_WIDTH);
    std::vector<panel::Step> steps;
    // The focus starts on the width field; one step to the right reaches the height field.
    if (!c.width) steps.push_back(panel::key(panel::KEY_RIGHT));
    steps.push_back(panel::key(panel::KEY_OK));   // the keypad opens for the field
    // The lambda captures locals by reference, which holds because panel::run() below executes the
    // steps while they are still in scope.
    steps.push_back(panel::check([&] {
        // A failing ASSERT returns from this lambda only; the steps queued after it still run.
        ASSERT_EQ(panel::activePage(), g_numberkeyboard);
        EXPECT_EQ(g_lineedit, self);
        // Emitting the signal skips the digit keys, so texts that the knob could not enter reach
        // the field as well.
        emit g_numberkeyboard->sendKeyBoardUIDataToLineEdit(QString::fromLatin1(c.typed));
    }));
    // The entry was already taken over by the signal, so closing the keypad with KEY_BACK must not
    // undo it.
    steps.push_back(panel::key(panel::KEY_BACK));   // the keypad closes
    panel::run(steps);
    EXPECT_EQ(self->text(), QString::fromLatin1(c.self));
    EXPECT_EQ(other->text(), QString::fromLatin1(c.otherAfter));
    EXPECT_EQ(ram->word(RAM_LED_WIDTH), before);   // an entry writes nothing
    EXPECT_EQ(flag(), 0);
}

// After a width entry the height shrinks to the largest that fits: 4000 x 2621 is 10,484,000, and
// 2622 would give 10,488,000; 3000 x 3495 is 10,485,000, and 3496 would again give 10,488,000.
// With 1200 the product is only 9,825,600, so the height stays. A height entry allows more: 5000 x
// 3000 is cut to 5000 x 2600, which is 13,000,000. Entries that are too small, empty or not a
// number end as 64.
INSTANTIATE_TEST_SUITE_P(
    Table, Clamp,
    ::testing::Values(ClampCase{true, "9000", "1300", "8188", "1280"}, ClampCase{true, "9000", "1200", "8188", "1200"},
                      ClampCase{true, "4000", "3000", "4000", "2621"}, ClampCase{true, "3000", "4000", "3000", "3495"},
                      ClampCase{false, "4000", "3000", "4000", "3000"},   // 12,000,000: within the height limit
                      ClampCase{false, "5000", "3000", "5000", "2600"}, ClampCase{false, "9000", "1300", "8188", "1280"},
                      ClampCase{true, "64", "8188", "64", "8188"}, ClampCase{true, "8188", "1280", "8188", "1280"},
                      ClampCase{true, "30", "1080", "64", "1080"}, ClampCase{false, "30", "1920", "64", "1920"},
                      ClampCase{true, "abc", "1080", "64", "1080"}, ClampCase{false, "", "1920", "64", "1920"}));

// Types 1200 with the knob alone. The result must be exactly "1200" although the keypad opens
// showing the field's old text, so the first digit replaces that text instead of being appended to
// it.
TEST_F(LedPagesTest, KeypadTitlesAndTypedDigits) {
    ledset* page = openLedset();
    const struct {
        uint8_t language;
        bool width;
        const char* title;
    } rows[] = {{LANG_CHINESE, true, "宽"}, {LANG_CHINESE, false, "高"}, {LANG_RUSSIAN, true, "W"},
                {LANG_VIETNAMESE, false, "H"}};
    for (const auto& r : rows) {
        // The page stays open from row to row, so the title has to follow the language in force
        // when the keypad is opened, not the one the page was built with.
        g_language = r.language;
        const char* field = r.width ? "lineEdit_ledw" : "lineEdit_ledh";
        // A step can be called like a function, which lets these loops press a key until the
        // wanted item has the focus. Going from the height field back to the width field works
        // only because KEY_RIGHT wraps round past Cancel.
        panel::run({panel::check([&] {
                        while (page->ui_select != (r.width ? 0 : 1)) panel::key(panel::KEY_RIGHT)();
                    }),
                    panel::key(panel::KEY_OK),
                    panel::check([&] {
                        EXPECT_EQ(g_numberkeyboard->titleText(), QString::fromUtf8(r.title));
                        EXPECT_EQ(g_numberkeyboard->shownText(), widget(page, field)->text());
                        // 1, 2, 0, 0 with the knob, then the keypad's OK
                        for (uint8_t k : {uint8_t(NumberKeyboard::KEY_1), uint8_t(NumberKeyboard::KEY_1 + 1),
                                          uint8_t(NumberKeyboard::KEY_0), uint8_t(NumberKeyboard::KEY_0),
                                          uint8_t(NumberKeyboard::KEY_OK)}) {
                            while (g_numberkeyboard->ui_select != k) panel::key(panel::KEY_RIGHT)();
                            panel::key(panel::KEY_OK)();
                        }
                    })});
        EXPECT_EQ(widget(page, field)->text(), QStringLiteral("1200"));
    }
}

// The order is width, height, Apply, Cancel, closed to a ring: one step left from the width lands
// on Cancel, and three steps right from there pass width and height and end on Apply. An item that
// loses the focus must get its normal style back.
TEST_F(LedPagesTest, KnobWalksTheFourItemsWithTheirStyles) {
    ledset* page = openLedset();
    EXPECT_EQ(page->item(0)->styleSheet(), kEditFocused);
    panel::press(panel::KEY_LEFT);
    EXPECT_EQ(page->ui_select, ledset::ITEM_CANCEL);
    EXPECT_EQ(page->item(ledset::ITEM_CANCEL)->styleSheet(), kButtonFocused);
    EXPECT_EQ(page->item(0)->styleSheet(), kEditNormal);
    panel::press({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_RIGHT});
    EXPECT_EQ(page->ui_select, ledset::ITEM_APPLY);
    EXPECT_EQ(page->item(ledset::ITEM_APPLY)->styleSheet(), kButtonFocused);
}

// ---- Apply ----

constexpr uint16_t kSavedW = 1920, kSavedH = 1080;

struct ApplyCase {
    const char* name;
    uint16_t w, h;
    bool fpgaUp;
    // True when w x h differs from the size SetUp stores. It decides whether the tip, the window
    // changes and the hand-off are expected.
    bool newSize;
};

class Apply : public LedPagesTest, public ::testing::WithParamInterface<ApplyCase> {
protected:
    // Fills the words that Apply may touch with values it would not write itself, so that a
    // written word can be told from one left alone: splice mode 3, each window enabled, and its
    // rectangle filled with 100 plus the window's index.
    void SetUp() override {
        LedPagesTest::SetUp();
        ram->setWord(RAM_LED_WIDTH, kSavedW);
        ram->setWord(RAM_LED_HEIGHT, kSavedH);
        ram->setWord(RAM_SPLICE_MODE, 3);
        for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
            ram->setWord(ramWin(k) + RAM_WIN_ENABLE, 1);
            for (unsigned f : {RAM_WIN_X, RAM_WIN_Y, RAM_WIN_W, RAM_WIN_H}) ram->setWord(ramWin(k) + f, uint16_t(100 + k));
        }
        // Copied after all the words above are set; earlier, the saved image would lack them and
        // differ from the parameters before Apply has run.
        std::memcpy(ram->RAM_SAVED_IMAGE, ram->ram_para, RAM_IMAGE_SIZE);
    }
};

// Applying the size already stored still resets the splice mode, rewrites canvas and output
// rectangles and raises the change flag. Only a new size also touches the windows and shows the
// tip, and only with the FPGA up does it leave g_set_led_para set.
TEST_P(Apply, WritesTheCanvasAndHandsOff) {
    const ApplyCase& c = GetParam();
    fpga(c.fpgaUp);
    ledset* page = openLedset();
    // setText() goes round the keypad, so the sizes arrive at Apply exactly as the table gives
    // them.
    widget(page, "lineEdit_ledw")->setText(QString::number(c.w));
    widget(page, "lineEdit_ledh")->setText(QString::number(c.h));
    // Two steps right lead from width over height to Apply.
    std::vector<panel::Step> steps = {panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT}), panel::key(panel::KEY_OK)};
    if (c.newSize) {
        // The tip shows after the hand-off flags and the change flag are up.
        steps.push_back(panel::check([&] {
            EXPECT_TRUE(g_tip->isVisible());
            EXPECT_EQ(flag(), 1);
            EXPECT_EQ(g_set_led_para, c.fpgaUp ? 1 : 0);
        }));
        // Wrapped last, so that the check above runs while the tip is still showing and the tip is
        // gone by the time the run ends.
        steps = withTipTimeOut(steps);
    }
    panel::run(steps);
    EXPECT_EQ(flag(), 1);
    // Three consecutive 16-bit words, hence the step of 2 bytes: the splice mode, which goes from
    // 3 to 0, then width and height.
    const uint16_t canvas[] = {0, c.w, c.h};
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(ram->word(RAM_SPLICE_MODE + 2 * i), canvas[i]) << i;
    const uint16_t rect[] = {0, 0, c.w, c.h};
    // Eight words are two rectangles in a row; i % 4 expects the same full-canvas rectangle in
    // both, so word 6 is compared with the width like word 2.
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(ram->word(RAM_OUT1_RECT + 2 * i), rect[i % 4]) << i;
    const unsigned win0 = ramWin(0);
    EXPECT_EQ(ram->word(win0 + RAM_WIN_ENABLE), 1);   // window 0's enable and source stay
    // A new size stretches window 0 over the whole canvas from 0,0. Otherwise its four words keep
    // the 100 from SetUp, the value for index 0.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(ram->word(win0 + RAM_WIN_X + 2 * i), c.newSize ? rect[i] : uint16_t(100)) << i;
    // Written as plain numbers, 0x1A apart, so the check does not lean on ramWin(). With the saved
    // size these words keep the 1 from SetUp; a new size clears them.
    for (unsigned addr : {0x8FAu, 0x914u, 0x92Eu, 0x948u, 0x962u}) EXPECT_EQ(ram->word(addr), c.newSize ? 0 : 1) << addr;
    EXPECT_EQ(g_set_led_para, c.newSize && c.fpgaUp ? 1 : 0);
    EXPECT_EQ(g_set_led_setup, 0);
    EXPECT_FALSE(g_tip->isVisible());
    EXPECT_NE(g_ledset, nullptr);   // the page stays open
}

// The last argument names each instance after its row. GoogleTest requires such names to be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, Apply,
                         ::testing::Values(ApplyCase{"NewSizeFpgaUp", 1280, 1080, true, true},
                                           ApplyCase{"NewSizeFpgaDown", 3840, 2160, false, true},
                                           ApplyCase{"SavedSize", kSavedW, kSavedH, true, false}),
                         [](const ::testing::TestParamInfo<ApplyCase>& i) { return std::string(i.param.name); });

// A size the PC stored outside 64..8188 (read as signed 16 bits it would be
// negative) is shown as stored; Apply then writes nothing and marks the first
// bad field: it takes the focus with a red border, which it loses with the
// focus.
TEST_F(LedPagesTest, ApplyRefusesFieldsOutsideTheSideLimits) {
    // The rows sit on and around the limits: 8189 is one too many, 63 one too few, and the 64
    // beside it is still valid, so the width is marked. 40000 read as signed 16 bits would be
    // -25536, below the lower limit instead of above the upper one.
    const struct {
        uint16_t w, h;
        const char* marked;
        const char* other;
    } rows[] = {{10000, 1080, "lineEdit_ledw", "lineEdit_ledh"},
                {40000, 1080, "lineEdit_ledw", "lineEdit_ledh"},
                {1920, 0, "lineEdit_ledh", "lineEdit_ledw"},
                {8189, 1080, "lineEdit_ledw", "lineEdit_ledh"},
                {63, 64, "lineEdit_ledw", "lineEdit_ledh"},
                {640, 9000, "lineEdit_ledh", "lineEdit_ledw"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        ram->setWord(RAM_LED_WIDTH, r.w);
        ram->setWord(RAM_LED_HEIGHT, r.h);
        // A marker value: a successful Apply puts the width into this word, so 77 still being
        // there shows that nothing was written.
        ram->setWord(RAM_OUT1_RECT + 4, 77);
        ledset* page = openLedset();
        EXPECT_EQ(widget(page, "lineEdit_ledw")->text(), QString::number(r.w));
        panel::press({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_OK});   // OK on Apply
        EXPECT_EQ(flag(), 0);
        EXPECT_EQ(ram->word(RAM_OUT1_RECT + 4), 77);
        EXPECT_EQ(ram->word(RAM_LED_WIDTH), r.w);
        QLineEdit* marked = widget(page, r.marked);
        // The focus has moved from Apply to the bad field by itself, which is why the button is
        // expected in its normal style below.
        EXPECT_EQ(page->item(page->ui_select), marked);
        EXPECT_EQ(marked->styleSheet(), kEditBad);
        EXPECT_EQ(widget(page, r.other)->styleSheet(), kEditNormal);
        EXPECT_EQ(widget<QPushButton>(page, "Button_apply")->styleSheet(), kButtonNormal);
        // Leaving the field is enough to drop the red border; the value is still out of range at
        // this point.
        panel::press(panel::KEY_LEFT);
        EXPECT_EQ(marked->styleSheet(), kEditNormal);
        // The next row calls openLedset() again, which opens the panel anew, so the page and the
        // main window of this row have to go first.
        delete g_ledset;
        delete g_mainwindow;
        g_mainwindow = nullptr;
    }
}

// From the main window: a new size applied on the LED size page shows on the
// output menu's line once back there.
TEST_F(LedPagesTest, OutputMenuShowsTheAppliedSizeOnReturn) {
    g_language = LANG_ENGLISH;
    ram->setWord(RAM_LED_WIDTH, 1920);
    ram->setWord(RAM_LED_HEIGHT, 1080);
    std::memcpy(ram->RAM_SAVED_IMAGE, ram->ram_para, RAM_IMAGE_SIZE);
    // The tip's time-out comes before the KEY_BACK steps added below, so those keys reach the page
    // and not the tip.
    std::vector<panel::Step> steps = withTipTimeOut({panel::check([] {
                                                         ASSERT_NE(g_ledset, nullptr);
                                                         EXPECT_EQ(g_page_focus, PAGE_LED_SET);
                                                         widget(g_ledset, "lineEdit_ledw")->setText(QStringLiteral("1280"));
                                                     }),
                                                     panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT}),
                                                     panel::key(panel::KEY_OK)});
    // The first KEY_BACK closes the LED size page, and the check then looks at the output menu.
    // Only the width was changed, so the line combines the new 1280 with the stored 1080. Two more
    // lead through the settings menu to the main window.
    for (const panel::Step& s : {panel::key(panel::KEY_BACK), panel::check([] {
                                     EXPECT_EQ(g_ledset, nullptr);
                                     EXPECT_EQ(g_page_focus, PAGE_OUTPUT_SET);
                                     EXPECT_EQ(widget<QLabel>(g_outputset, "label_info")->text(),
                                               QStringLiteral("LED Screen can be set:1280x1080"));
                                 }),
                                 panel::key(panel::KEY_BACK), panel::key(panel::KEY_BACK)})
        steps.push_back(s);
    runFromOutputMenu(0, steps);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
}

// The mode key on either page closes it, the output menu and the settings
// menu; the user-mode page takes the next keys.
TEST_F(LedPagesTest, ModeKeyLeavesNoMenuRunning) {
    // Row 0 is the LED size page, row 1 the port output view.
    for (int row : {0, 1}) {
        runFromOutputMenu(row, {panel::key(panel::KEY_MODE)});
        EXPECT_EQ(g_ledset, nullptr);
        EXPECT_EQ(g_netset, nullptr);
        EXPECT_EQ(g_outputset, nullptr);
        EXPECT_EQ(g_option, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
        ASSERT_NE(g_custommode, nullptr);
        EXPECT_EQ(panel::activePage(), g_custommode);
        // This key must reach the user-mode page and close it, which a menu still running
        // underneath would prevent.
        panel::press(panel::KEY_BACK);
        EXPECT_EQ(g_custommode, nullptr);
        // Both windows are deleted and their pointers cleared so that the second row starts from a
        // newly opened panel.
        delete g_mainwindow;
        g_mainwindow = nullptr;
        delete g_lockwindow;
        g_lockwindow = nullptr;
        panel::settle();
    }
}

// ---- port output view ----

class PortViewTest : public LedPagesTest {
protected:
    // As with openLedset(), the port areas and links have to be in place before the call, since
    // the tests read them from the page as first shown.
    netset* openNetset() {
        openPanel();
        g_netset = new netset();
        g_page_focus = PAGE_NET_SET;
        g_netset->show();
        panel::settle();
        return g_netset;
    }
    // The slot is a position on the screen, 0 to 3, not a port number; the widget names count from
    // 1. The text behind qPrintable() is a temporary that lasts to the end of the full expression,
    // so the lookup has to stay within it.
    static QString name(int slot) { return widget<QLabel>(g_netset, qPrintable(QStringLiteral("LED%1label").arg(slot + 1)))->text(); }
    static QString icon(int slot) {
        return panel::imageOf(widget<QLabel>(g_netset, qPrintable(QStringLiteral("L%1label").arg(slot + 1))));
    }
    // Returned in the order x, y, width, height, the same order in which
    // AreasAndLinksOfTheShownPorts fills the addresses.
    static QStringList area() {
        QStringList out;
        for (const char* f : {"x_lineEdit", "y_lineEdit", "w_lineEdit", "h_lineEdit"}) out << widget(g_netset, f)->text();
        return out;
    }
};

// Three numbers move together: ui_select is the chosen port, ui_min_select the port in the first
// slot and ui_sel the slot of the marker, with ui_select = ui_min_select + ui_sel. At the end of
// the list that is 15 = 12 + 3.
TEST_F(PortViewTest, RightScrollsFourAtATimeAndStopsAtTheEnds) {
    g_language = LANG_ENGLISH;
    netset* page = openNetset();
    QFrame* marker = widget<QFrame>(page, "net_frame");
    EXPECT_EQ(marker->geometry(), QRect(24, 40, 58, 41));
    // While the choice stays within the four slots only the marker moves, 68 pixels per slot.
    for (int i = 1; i <= 3; ++i) {
        panel::press(panel::KEY_RIGHT);
        EXPECT_EQ(page->ui_sel, i);
        EXPECT_EQ(marker->x(), 24 + 68 * i);
    }
    // The fourth step has no slot left, so the list scrolls by one port and the marker stays at 24
    // + 68 * 3 = 228. The slots now show ports 1 to 4, named LED2 to LED5.
    panel::press(panel::KEY_RIGHT);
    EXPECT_EQ(page->ui_select, 4);
    EXPECT_EQ(page->ui_min_select, 1);
    EXPECT_EQ(page->ui_sel, 3);
    EXPECT_EQ(marker->x(), 228);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(name(k), QStringLiteral("LED%1").arg(k + 2));
    // Changed with the page open: the next key must redraw the names in the new language. The list
    // does not scroll back, as port 3 is still visible in slot 2.
    g_language = LANG_CHINESE;
    panel::press(panel::KEY_LEFT);   // back into slot 2, names in Chinese
    EXPECT_EQ(page->ui_select, 3);
    EXPECT_EQ(page->ui_sel, 2);
    EXPECT_EQ(name(0), QString::fromUtf8("网口LED2"));
    // From port 3 twelve steps reach port 15; the other eight must change nothing. The way back
    // likewise has five steps more than it needs.
    for (int i = 0; i < 20; ++i) panel::press(panel::KEY_RIGHT);
    EXPECT_EQ(page->ui_select, 15);
    EXPECT_EQ(page->ui_min_select, 12);
    EXPECT_EQ(page->ui_sel, 3);
    for (int i = 0; i < 20; ++i) panel::press(panel::KEY_LEFT);
    EXPECT_EQ(page->ui_select, 0);
    EXPECT_EQ(page->ui_min_select, 0);
    EXPECT_EQ(page->ui_sel, 0);
    EXPECT_EQ(marker->x(), 24);
    panel::press(panel::KEY_OK);   // nothing
    EXPECT_EQ(page->ui_select, 0);
}

// Each port's area from FPGA 0's parameter RAM image at its addresses, and
// the link icons of the four ports shown.
TEST_F(PortViewTest, AreasAndLinksOfTheShownPorts) {
    // Has to come first, as it creates the manager that the next line takes from p_fpga_manage
    // without a check.
    fpga(true);
    fpga_manage* f = fpga_manage::p_fpga_manage;
    for (unsigned p = 0; p < 16; ++p) {
        unsigned a[4];
        fpga_manage::get_eth_param_addr(p, &a[0], &a[1], &a[2], &a[3]);
        // The thousands tell the field and the rest tells the port, so a mixed-up address shows at
        // once: 3004 is the width of port 4.
        for (unsigned i = 0; i < 4; ++i) f->set_para16(0, a[i], uint16_t(1000 * (i + 1) + p));
        board().fpga->setLink(p, p == 1 || p == 4 || p == 15);
    }
    netset* page = openNetset();
    EXPECT_EQ(area(), (QStringList{"1000", "2000", "3000", "4000"}));
    const QString on = QStringLiteral(":/png/online_up.png"), off = QStringLiteral(":/png/offline_up.png");
    EXPECT_EQ((QStringList{icon(0), icon(1), icon(2), icon(3)}), (QStringList{off, on, off, off}));
    for (int i = 0; i < 4; ++i) panel::press(panel::KEY_RIGHT);   // ports 1..4 shown, port 4 chosen
    EXPECT_EQ(area(), (QStringList{"1004", "2004", "3004", "4004"}));
    // The icons follow the ports, not the slots: port 1 has moved from slot 1 to slot 0, and port
    // 4 has come into slot 3.
    EXPECT_EQ((QStringList{icon(0), icon(1), icon(2), icon(3)}), (QStringList{on, off, off, on}));
    // 4 + 11 = 15, the last port, which stands in slot 3 with ports 12 to 14 before it.
    for (int i = 0; i < 11; ++i) panel::press(panel::KEY_RIGHT);
    EXPECT_EQ(area(), (QStringList{"1015", "2015", "3015", "4015"}));
    EXPECT_EQ(icon(3), on);
    EXPECT_EQ(page->ui_select, 15);
}

// fpga() is deliberately not called, so p_fpga_manage is null both when the page opens and when a
// key makes it read the next port.
TEST_F(PortViewTest, WithoutTheFpgaManagerZerosAndOfflineIcons) {
    openNetset();
    EXPECT_EQ(area(), (QStringList{"0", "0", "0", "0"}));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(icon(k), QStringLiteral(":/png/offline_up.png"));
    panel::press(panel::KEY_RIGHT);
    EXPECT_EQ(area(), (QStringList{"0", "0", "0", "0"}));
}

TEST_F(PortViewTest, FpgaNotUpShowsEveryPortOffline) {
    fpga(false);
    // The link itself is on, so the offline icon can only come from the FPGA's state.
    board().fpga->setLink(0, true);
    openNetset();
    EXPECT_EQ(icon(0), QStringLiteral(":/png/offline_up.png"));
}

TEST_F(PortViewTest, BackReturnsToTheOutputMenu) {
    runFromOutputMenu(1, {panel::check([] {
                              ASSERT_NE(g_netset, nullptr);
                              EXPECT_EQ(g_page_focus, PAGE_NET_SET);
                              // Switched while the port view covers the output menu, so the
                              // Russian title below shows that the menu renews its texts on
                              // return.
                              g_language = LANG_RUSSIAN;
                          }),
                          panel::key(panel::KEY_BACK),
                          panel::check([] {
                              EXPECT_EQ(g_netset, nullptr);
                              EXPECT_EQ(g_page_focus, PAGE_OUTPUT_SET);
                              EXPECT_EQ(widget<QLabel>(g_outputset, "label_title")->text(), QString::fromUtf8("Выход"));
                          }),
                          panel::key(panel::KEY_BACK), panel::key(panel::KEY_BACK)});
}

// The captions W and H stand on the line of their fields' numbers, in
// every language.
TEST_F(LedPagesTest, CaptionsStandOnTheLineOfTheirFields) {
    // The panel is opened once, but the page is built anew for each language and deleted before
    // the next one.
    openPanel();
    for (uint8_t language : panel::languages()) {
        g_language = language;
        g_ledset = new ledset();
        g_page_focus = PAGE_LED_SET;
        g_ledset->show();
        panel::settle();
        panel::expectCaptionsOnTheirFieldsLines(
            {{widget<QLabel>(g_ledset, "label_ledw"), widget<QWidget>(g_ledset, "lineEdit_ledw")},
             {widget<QLabel>(g_ledset, "label_ledh"), widget<QWidget>(g_ledset, "lineEdit_ledh")}},
            panel::inLanguage(QStringLiteral("ledset")));
        delete g_ledset;
        g_ledset = nullptr;
        panel::settle();
    }
}

TEST_F(LedPagesTest, Screens) {
    // Port 0 gets a link and the others none, so that the port view's pictures contain both kinds
    // of icon.
    fpga(true);
    board().fpga->setLink(0, true);
    ram->setWord(RAM_LED_WIDTH, 1920);
    ram->setWord(RAM_LED_HEIGHT, 1080);
    openPanel();
    const auto openLedsetPage = [] {
        g_ledset = new ledset();
        g_page_focus = PAGE_LED_SET;
        g_ledset->show();
        panel::settle();
        return g_ledset;
    };
    panel::shootLanguages(QStringLiteral("ledset"), openLedsetPage);
    // The keypad over each field, the fields holding the largest size.
    ram->setWord(RAM_LED_WIDTH, 8188);
    // Set only after the first series of pictures; openLedsetPage builds a new page, which then
    // picks up this size.
    ram->setWord(RAM_LED_HEIGHT, 1280);
    panel::shootKeypadLanguages(QStringLiteral("ledset_keypad"), openLedsetPage, {"lineEdit_ledw", "lineEdit_ledh"});
    panel::shootLanguages(QStringLiteral("netset"), [] {
        g_netset = new netset();
        g_page_focus = PAGE_NET_SET;
        g_netset->show();
        // Moves the marker off the first slot, so the pictures show port 1 chosen.
        panel::press(panel::KEY_RIGHT);
        return g_netset;
    });
}

}  // namespace
