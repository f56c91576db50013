/*
 * Runs the main menu with its tool row and user-mode grid, writes user-mode files, keeps the aging
 * log and serves the periodic tick. Key releases go to the menu, the tool row or the grid,
 * depending on what is open, and end in the same slots that a tap runs. Those slots change
 * parameter RAM under ParaWriteLock, and syncUpdate() brings the icons back in line with it. Three
 * things are shared by nearly all of this: ui_select and focused_ for the focus, l_mode_index for
 * the grid cell, and l_call_state and l_save_state, of which at most one is set. The grid is
 * rebuilt whenever it is shown, so pointers to its cells last only until the next rebuild.
 */
#include "mainwindow.h"

#include <type_traits>

#include <QDateTime>
#include <QDebug>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <cstring>

#include "core/file_store.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"
#include "platform/qpath.h"
#include "ui/frame/firmwareupdate.h"
#include "ui/frame/lockwindow.h"
#include "ui/frame/machinestate.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/option.h"
#include "ui/frame/panel.h"
#include "ui/frame/tip.h"
#include "ui/pages/custommode.h"
#include "ui/frame/mode_key.h"
#include "ui/pages/inputchoose.h"
#include "ui/settings/factoryage.h"
#include "ui_mainwindow.h"

// The cell frames of the current grid, owned by the grid widget. dropGrid() clears them, so test
// an entry for null before using it.
QFrame* g_mode[16] = {};
uint8_t g_mode_blank_check = 0;
// How often the aging register moved by a given step between two records; agelog_append() sorts
// each step into one of these five counters.
unsigned int factoryage_log_diff3 = 0;
unsigned int factoryage_log_diff5 = 0;
unsigned int factoryage_log_diff10 = 0;
unsigned int factoryage_log_diff20 = 0;
unsigned int factoryage_log_diffmore = 0;

namespace {

bool debugOn() { return g_debugSwitch == 254; }

QevRamPara* ram() { return QevRamPara::pInstance(); }

// Window k's audio state: k is the low byte of RAM_AUDIO_WIN, 6 or more read as 0.
unsigned audioWindowRecord() {
    unsigned k = ram()->word(RAM_AUDIO_WIN) & 0xFF;
    if (k >= RAM_WIN_COUNT) k = 0;
    // The result is the start of the window's record in parameter RAM; callers add the offset of
    // the field they want.
    return RAM_WIN_TABLE + k * RAM_WIN_ENTRY_SIZE;
}

constexpr uint8_t kAudioOn = 0x80;
constexpr uint8_t kVolumeFull = 255;

// Tick periods.
constexpr unsigned kRebootAfterTicks = 300;
constexpr unsigned kAgingEveryTicks = 18000;   // 3 minutes
// One record every 3 minutes makes 20 an hour and 480 a day, so 7 days are 3360.
constexpr int kAgingRecordsMax = 3360;         // 7 days of records

// FPGA 0 registers of the aging record: in the order they are read, and in
// the order of the record's fields after the date and time.
constexpr unsigned kAgeRegistersRead[] = {fpga_reg::AGE_LOG, fpga_reg::AGE_LOG + 2, fpga_reg::AGE_LOG + 3};
// Date and time are fields 0 and 1 of a record, so the first register here becomes field 2, the
// one agelog_append() compares. Changing this order changes what the counters measure.
constexpr unsigned kAgeRecordFields[] = {fpga_reg::AGE_LOG + 2, fpga_reg::AGE_LOG, fpga_reg::AGE_LOG + 3};

// Grid geometry.
const QRect kGridGeometry(11, 6, 270, 230);
// Both pointers start at x 281, the first pixel past the grid's right edge (11 + 270); only the
// height tells call from save.
const QPoint kPointerCall(281, 148);
const QPoint kPointerSave(281, 188);
const QSize kPointerSize(9, 12);
// The fourth column starts at 15 + 3 * 63 = 204 and ends at 254, the fourth row ends at 33 + 3 *
// 45 + 40 = 208, both inside the 270 by 230 grid.
constexpr int kCellX = 15, kCellY = 33, kCellDx = 63, kCellDy = 45, kCellW = 50, kCellH = 40;
// A cell's number and in-use mark: 9 px (the form's 7 px is below a readable
// size), the mark across the cell's width under its picture; a mark longer
// than that ("Использовать") takes two lines, broken at its soft hyphen,
// under a smaller picture at the top of the cell. Both stay inside the 2 px
// frame the focus draws over the cell.
constexpr int kGridTextPx = panel::kLeastTextPixels;
const QRect kInUseRect(1, 23, 48, 17);
const QRect kInUseTwoLineRect(1, 16, 48, 22);
const QRect kIcon(17, 12, 16, 16), kIconInUse(17, 7, 16, 16), kIconInUseTwoLines(18, 2, 14, 14);

const QSize kEntryIcon(64, 64);
const QSize kToolIcon(24, 36);
const QSize kSmallIcon(16, 16);

// A text for each language.
struct Texts {
    const char* chinese;
    const char* english;
    const char* russian;
    const char* vietnamese;
    // The text is picked on each call, so these constant tables need no rebuild after a language
    // change; the label only has to be set again.
    QString get() const { return panel::text(chinese, english, russian, vietnamese); }
};
const Texts kCallTitle = {"用户模式调用", "User mode invocation", "Загрузка настроек", "Điều chỉnh chế độ"};
const Texts kSaveTitle = {"用户模式保存", "User mode save", "Сохранение настроек", "Chế độ lưu"};
// A soft hyphen is drawn only where a line breaks at it, which lets the long Russian word split in
// the two-line layout.
const Texts kInUse = {"使用中\u00AD", "Using", "Исполь\u00ADзовать", "sử dụng"};

QSize inputChooseIconSize() {
    switch (g_language) {
    case LANG_CHINESE: return QSize(64, 64);
    case LANG_RUSSIAN:
    case LANG_VIETNAMESE: return QSize(96, 76);
    default: return QSize(90, 64);
    }
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    // The style strings must be set before mode_init() and menulist_init() run below, as both
    // apply them to widgets. The focused variants keep the border width, radius and padding of the
    // plain ones, so a widget does not shift when the orange frame comes and goes.
    style_row_ = QStringLiteral("background-color: rgb(33, 36, 53);border:2px;border-radius:10px;padding:2px 4px");
    style_small_ = QStringLiteral("background-color: rgb(33, 36, 53);border:1px;border-radius:1px;padding:1px 1px");
    style_row_focus_ = QStringLiteral(
        "background-color: rgb(33, 36, 53);border:2px solid rgb(255,171,84);border-radius:10px;padding:2px 4px;");
    style_small_focus_ = QStringLiteral(
        "background-color: rgb(33, 36, 53);border:1px solid rgb(255,171,84);border-radius:1px;padding:1px 1px");
    // The selector ties the background and border to the object named widget_mode, the name
    // mode_init() gives the grid. Without it the rule would pass on to the labels and buttons
    // inside.
    style_grid_ = QStringLiteral(
        "#widget_mode{background-color: rgb(255, 255, 255);border:1px groove gray;border-radius:1px;}");
    // A cell button lies over its frame and must draw nothing of its own:
    // with a background but no border rule the widget style would still draw
    // its opaque push button (a black square on the panel).
    style_cell_ = QStringLiteral("background-color:transparent;border:none;");
    style_cell_focus_ = QStringLiteral("background-color:transparent;border-radius:5px;border:2px solid rgb(255,171,84);");

    ui = new Ui::MainWindow;
    ui->setupUi(this);
    ui->widget->hide();
    mode_init();

    pointer_ = new QLabel(this);
    panel::setPixmap(pointer_, panel::image(QStringLiteral("pointer")));
    pointer_->setScaledContents(true);
    pointer_->hide();

    panel::setPixmap(ui->label_IP, panel::image(QStringLiteral("ip")));
    ui->label_IP->setScaledContents(true);

    panel::setIcon(ui->Button_lock, panel::image(QStringLiteral("unlock")), kSmallIcon);
    panel::setIcon(ui->tools, panel::image(QStringLiteral("tools")), kSmallIcon);
    panel::setIcon(ui->toolButton3, panel::image(QStringLiteral("uncall")), kToolIcon);
    panel::setIcon(ui->toolButton4, panel::image(QStringLiteral("unsave")), kToolIcon);

    // Both pop-ups are made without a parent, so no widget deletes them; the destructor has to.
    g_numberkeyboard = new NumberKeyboard();
    g_numberkeyboard->setWindowFlags(g_numberkeyboard->windowFlags() | Qt::FramelessWindowHint);
    g_tip = new TIP();

    menulist_init();
    language_changed();
    ip_changed();
}

MainWindow::~MainWindow() {
    delete ui;
    // The shared pop-ups this window created go with it.
    delete g_tip;
    // Cleared because the tick tests this pointer before it uses the tip.
    g_tip = nullptr;
    delete g_numberkeyboard;
    g_numberkeyboard = nullptr;
}

void MainWindow::menulist_init() {
    // The position in this list is the value of ui_select and also the index into kMenuActions,
    // and tool_list_ pairs with kToolActions in the same way. Moving an entry in one table means
    // moving it in the other, or OK would run another entry's action.
    QWidget* const menu[kMenuEntries] = {ui->machinestate, ui->inputchoose, ui->custommode,
                                         ui->option,       ui->Button_lock, ui->tools};
    std::copy(menu, menu + kMenuEntries, menu_list_);
    QWidget* const tools[kTools] = {ui->toolButton1, ui->toolButton2, ui->toolButton3, ui->toolButton4};
    std::copy(tools, tools + kTools, tool_list_);
    ui_select = 0;
    l_mode_index = 0;
    // Every entry in its unfocused style from the start, as the focus
    // leaves it: with the form's background alone the lock and tools
    // buttons would be drawn as the widget style's raised button until the
    // focus first passed them.
    for (QWidget* w : menu_list_) w->setStyleSheet(unfocusedStyle(w));
    focused_ = ui->machinestate;
    focused_->setStyleSheet(style_row_focus_);
}

// ---------------------------------------------------------------------------
// Texts, icons and refresh

void MainWindow::para_init() {
    QevRamPara* r = ram();
    // Only the exact value 1 counts as screen off; another nonzero value shows the normal icon.
    const bool off = int16_t(r->word(RAM_SCREEN_OFF)) == 1;
    panel::setIcon(ui->toolButton1, panel::localizedImage(off ? "closeled" : "uncloseled"), kToolIcon);
    // Only the top bit of the flags byte decides the sound icon; the volume byte is not looked at
    // here.
    const bool sound = r->ram_para[audioWindowRecord() + RAM_WIN_AUDIO_FLAGS] & kAudioOn;
    panel::setIcon(ui->toolButton2, panel::localizedImage(sound ? "unslience" : "slience"), kToolIcon);
    // This copy of the lock word is what openPage() and the mode key test, so a lock changed
    // elsewhere takes effect here once para_init() has run.
    l_lock_state = int16_t(r->word(RAM_PANEL_LOCK)) == 1 ? 1 : 0;
    panel::setIcon(ui->Button_lock, panel::image(l_lock_state ? "lock" : "unlock"), kSmallIcon);
}

void MainWindow::language_changed() {
    panel::setIcon(ui->machinestate, panel::localizedImage("machinestate"), kEntryIcon);
    panel::setIcon(ui->inputchoose, panel::localizedImage("inputchoose"), inputChooseIconSize());
    panel::setIcon(ui->custommode, panel::localizedImage("custommode"), kEntryIcon);
    panel::setIcon(ui->option, panel::localizedImage("option"), kEntryIcon);
    // The remembered active flags are passed back in, so the call and save icons change language
    // without changing state.
    setToolIcon(ui->toolButton3, call_tool_active_);
    setToolIcon(ui->toolButton4, save_tool_active_);
    para_init();
    ip_changed();
    // An open grid's title and in-use mark.
    if (widget_mode && widget_mode->isVisible()) showGrid();
}

void MainWindow::ip_changed() {
    constexpr int kFormPoints = 9;
    panel::setFittedText(ui->label_IPaddr, g_str_ip, kFormPoints);
}

void MainWindow::syncUpdate() {
    QevRamPara* r = ram();
    if (r->QevLanguageChanged()) language_changed();
    const unsigned audio = audioWindowRecord() + RAM_WIN_AUDIO_VOLUME;
    // The icons are redrawn only when one of the three values behind them differs from the saved
    // copy, which spares loading pictures on each sync. A new icon in para_init() that depends on
    // another word needs that word compared here too.
    const bool same = r->word(RAM_SCREEN_OFF) == r->savedWord(RAM_SCREEN_OFF) &&
                      r->word(RAM_PANEL_LOCK) == r->savedWord(RAM_PANEL_LOCK) &&
                      r->word(audio) == r->savedWord(audio);
    if (!same) para_init();
    ip_changed();
}

// ---------------------------------------------------------------------------
// Focus

bool MainWindow::isRowEntry(const QWidget* w) const {
    // Only the four large page entries take the row style; lock, tools and the tool buttons take
    // the small one.
    return w == ui->machinestate || w == ui->inputchoose || w == ui->custommode || w == ui->option;
}

QString MainWindow::unfocusedStyle(const QWidget* w) const { return isRowEntry(w) ? style_row_ : style_small_; }

QString MainWindow::focusedStyle(const QWidget* w) const {
    return isRowEntry(w) ? style_row_focus_ : style_small_focus_;
}

void MainWindow::focusOn(QWidget* w) {
    // The old widget gets its plain style back before focused_ is overwritten, as nothing else
    // remembers which one was lit. Focusing the same widget again just repeats its style.
    if (focused_ && focused_ != w) focused_->setStyleSheet(unfocusedStyle(focused_));
    focused_ = w;
    w->setStyleSheet(focusedStyle(w));
}

// ---------------------------------------------------------------------------
// Page openers

template <class Page>
void MainWindow::openPage(Page*& pointer, uint8_t page, bool modal) {
    // The lock stops pages from opening but not the focus from moving, and the lock button does
    // not test it, so a locked panel can still be unlocked with the keys.
    if (l_lock_state == 1) return;
    mode_window_close();
    Page* p = new Page();
    // The shared pointer and the page focus are set before the page is shown, because exec() does
    // not return until the page is left. The page's constructor, however, runs before this
    // assignment and cannot rely on the pointer.
    pointer = p;
    g_page_focus = page;
    // Resolved at compile time, because a page type that is not a QDialog has no exec() to call.
    if constexpr (std::is_base_of<QDialog, Page>::value) {
        if (modal) {
            panel::chainPage(pointer);
            // The page may have deleted itself by the time exec() returns, as the device page
            // does, so neither p nor pointer may be touched after it.
            p->exec();
            return;
        }
    }
    p->show();
}

void MainWindow::on_machinestate_clicked() { openPage(g_machinestate, PAGE_MACHINE_STATE, true); }
void MainWindow::on_inputchoose_clicked() { openPage(g_inputchoose, PAGE_INPUT_CHOOSE, true); }
void MainWindow::on_custommode_clicked() { openPage(g_custommode, PAGE_CUSTOM_MODE, false); }
void MainWindow::on_option_clicked() { openPage(g_option, PAGE_OPTION, true); }

// ---------------------------------------------------------------------------
// Keys

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(MainWindow)[Press]\n");
    if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(MainWindow)[Press]\n");
    // Nothing is done on the press; the action follows on the release. Accepting the event keeps
    // it from being passed on to a parent widget.
    event->accept();
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    event->accept();
    switch (key) {
    case Qt::Key_F4:
        qDebug("this is left-code [MainWindow][Release] ui_select=%#x", ui_select);
        break;
    case Qt::Key_F5:
        qDebug("this is right-code [MainWindow][Release] ui_select=%#x", ui_select);
        break;
    case Qt::Key_F6:
        qDebug("this is OK button(MainWindow)[Release],g_lockwindow=%p\n", static_cast<void*>(g_lockwindow));
        if (debugOn())
            std::printf(ui->widget->isHidden() ? "\n ishidden ui_select = %#x ,l_lock_state = %#x l_call_state=%#x\n"
                                               : "\n unhidden ui_select = %#x ,l_lock_state = %#x ,l_call_state=%#x\n",
                        ui_select, l_lock_state, l_call_state);
        break;
    case Qt::Key_Stop:
        qDebug("this is mode-code [MainWindow][Release]");
        // Set before the page is opened, so the page can already see while it is built that the
        // mode key brought it up.
        g_mode_shortcut_key = 1;
        // A locked panel skips this, because the page will not open and the tool row should stay
        // as the user left it.
        if (l_lock_state != 1 && !ui->widget->isHidden()) backToMenuStart();
        on_custommode_clicked();
        return;
    case Qt::Key_PowerOff:
        qDebug("this is back button(MainWindow)[Release]\n");
        break;
    default:
        return;
    }
    // The tool row decides first: while it is hidden the keys belong to the menu. With the row
    // open, an open grid takes them ahead of the tools.
    if (ui->widget->isHidden())
        menuKey(key);
    else if (l_call_state || l_save_state)
        gridKey(key);
    else
        toolKey(key);
}

namespace {
using Slot = void (MainWindow::*)();
// Indexed by ui_select in listKey(), in the order of menu_list_, so OK on an entry does just what
// a tap on it does.
const Slot kMenuActions[] = {&MainWindow::on_machinestate_clicked, &MainWindow::on_inputchoose_clicked,
                             &MainWindow::on_custommode_clicked,   &MainWindow::on_option_clicked,
                             &MainWindow::on_Button_lock_clicked,  &MainWindow::on_tools_clicked};
const Slot kToolActions[] = {&MainWindow::on_toolButton1_clicked, &MainWindow::on_toolButton2_clicked,
                             &MainWindow::on_toolButton3_clicked, &MainWindow::on_toolButton4_clicked};
}  // namespace

// Left, right and OK in a list of entries: the focus walks it, wrapping at
// both ends; OK runs the focused entry's action.
void MainWindow::listKey(int key, QWidget* const* list, const Slot* actions, int count) {
    switch (key) {
    case Qt::Key_F4:
        // In a list of 6, left goes from 3 to 2 and from 0 to 5. An index left over from a longer
        // list is caught as well: 5 in the list of 4 tools becomes 3.
        ui_select = (ui_select == 0 || ui_select >= count) ? count - 1 : ui_select - 1;
        focusOn(list[ui_select]);
        break;
    case Qt::Key_F5:
        ui_select = ui_select >= count - 1 ? 0 : ui_select + 1;
        focusOn(list[ui_select]);
        break;
    case Qt::Key_F6:
        // Checked because ui_select is shared by two lists of different length; without it a
        // leftover index could read past the action table.
        if (ui_select < count) (this->*actions[ui_select])();
        break;
    }
}

void MainWindow::menuKey(int key) {
    if (key != Qt::Key_PowerOff) {
        listKey(key, menu_list_, kMenuActions, kMenuEntries);
        return;
    }
    // The grid is closed first so that it does not stay open under the home screen, which is shown
    // without a nested loop and returns here at once.
    mode_window_close();
    g_lockwindow = new LockWindow();
    g_page_focus = PAGE_HOME;
    g_lockwindow->show();
}

void MainWindow::toolKey(int key) {
    if (key != Qt::Key_PowerOff) {
        listKey(key, tool_list_, kToolActions, kTools);
        return;
    }
    ui->widget->hide();
    tool_list_[ui_select < kTools ? ui_select : 0]->setStyleSheet(style_small_);
    // The tools button is the last menu entry, so the focus returns to the entry that opened the
    // row.
    ui_select = kMenuEntries - 1;
    focused_ = ui->tools;
    ui->tools->setStyleSheet(style_small_focus_);
    on_toolusermode_clicked();
}

void MainWindow::gridKey(int key) {
    switch (key) {
    case Qt::Key_F4: on_usermodesel_clicked(0); break;
    case Qt::Key_F5: on_usermodesel_clicked(1); break;
    case Qt::Key_F6:
        // OK clicks the cell's button instead of calling the slot, since the slot finds its cell
        // through sender(). A missing button is ignored.
        if (QPushButton* b = modeButton(l_mode_index)) b->click();
        break;
    case Qt::Key_PowerOff:
        on_deletewidgetmode_clicked();
        // Moving in the grid changes l_mode_index only, so ui_select still names a tool and the
        // highlight that openGrid() took away can be put back on it.
        focused_ = tool_list_[ui_select < kTools ? ui_select : 0];
        focused_->setStyleSheet(style_small_focus_);
        break;
    }
}

// ---------------------------------------------------------------------------
// Tool row and lock

// The user-mode page opened by the mode key from the tool row or a grid
// returns through a new home screen: the main window under it goes back to
// how a fresh one shows it (tool row and grid closed with both tools idle,
// the focus drawn on the first entry), so that the next OK acts on the menu
// the user sees. From the menu itself the focus stays on its entry.
void MainWindow::backToMenuStart() {
    // on_tools_clicked() toggles the row, so it may be called only while the row is open;
    // otherwise it would open it.
    if (!ui->widget->isHidden()) on_tools_clicked();
    ui_select = 0;
    l_mode_index = 0;
    focusOn(ui->machinestate);
}

void MainWindow::on_tools_clicked() {
    // One slot for both directions. Opening puts the focus on the first tool; closing drops the
    // grid, clears both grid states and sets both tool icons back to idle, so the next opening
    // starts clear.
    if (ui->widget->isHidden()) {
        ui->widget->show();
        if (focused_) focused_->setStyleSheet(unfocusedStyle(focused_));
        // Every tool flat (a tool without its style is drawn as the widget
        // style's raised button), the first one focused below.
        for (QWidget* t : tool_list_) t->setStyleSheet(style_small_);
        ui_select = 0;
        l_mode_index = 0;
        focused_ = ui->toolButton1;
        focused_->setStyleSheet(style_small_focus_);
        return;
    }
    if (widget_mode) {
        dropGrid();
        pointer_->hide();
    }
    l_call_state = 0;
    l_save_state = 0;
    l_mode_index = 0;
    setToolIdle(ui->toolButton3);
    setToolIdle(ui->toolButton4);
    ui->widget->hide();
}

void MainWindow::on_Button_lock_clicked() {
    QevRamPara* r = ram();
    // Adding one and keeping the lowest bit flips the word: 0 becomes 1 and 1 becomes 0. An even
    // leftover such as 2 counts as unlocked and becomes 1.
    const uint16_t v = (r->word(RAM_PANEL_LOCK) + 1) & 1;
    l_lock_state = l_lock_state ? 0 : 1;
    panel::setIcon(ui->Button_lock, panel::image(l_lock_state ? "lock" : "unlock"), kSmallIcon);
    ParaWriteLock lock;
    lock.cancel();   // persisted with the parameter file; nothing to apply
    r->setWord(RAM_PANEL_LOCK, v);
}

void MainWindow::on_toolButton1_clicked() {
    QevRamPara* r = ram();
    const uint16_t v = (r->word(RAM_SCREEN_OFF) + 1) & 1;
    // The icon follows the value about to be written, using the same picture names as para_init(),
    // so a later refresh shows the same state.
    panel::setIcon(ui->toolButton1, panel::localizedImage(v == 1 ? "closeled" : "uncloseled"), kToolIcon);
    ParaWriteLock lock;
    r->setWord(RAM_SCREEN_OFF, v);
}

void MainWindow::on_toolButton2_clicked() {
    QevRamPara* r = ram();
    const unsigned k = r->word(RAM_AUDIO_WIN) & 0xFF;
    // The selected window is used only if its number is in range and the window is enabled.
    // Otherwise window 0 is switched and RAM_AUDIO_WIN is set to 0 below, so that the selection
    // and the changed record agree.
    const bool useK = k < RAM_WIN_COUNT && r->word(RAM_WIN_TABLE + k * RAM_WIN_ENTRY_SIZE + RAM_WIN_ENABLE) != 0;
    const unsigned rec = RAM_WIN_TABLE + (useK ? k : 0) * RAM_WIN_ENTRY_SIZE;
    const bool soundOn = r->ram_para[rec + RAM_WIN_AUDIO_FLAGS] & kAudioOn;
    panel::setIcon(ui->toolButton2, panel::localizedImage(soundOn ? "slience" : "unslience"), kToolIcon);
    ParaWriteLock lock;
    if (!useK) r->setWord(RAM_AUDIO_WIN, 0);
    // Volume and flag change under the same lock: muting writes 0 to both, unmuting writes 255 and
    // 0x80. The earlier volume is not kept, so sound comes back at full.
    r->ram_para[rec + RAM_WIN_AUDIO_VOLUME] = soundOn ? 0 : kVolumeFull;
    r->ram_para[rec + RAM_WIN_AUDIO_FLAGS] = soundOn ? 0 : kAudioOn;
}

void MainWindow::setToolIdle(QPushButton* tool) { setToolIcon(tool, false); }

void MainWindow::setToolIcon(QPushButton* tool, bool active) {
    // Any button other than toolButton3 is treated as the save tool. The flag is stored along with
    // the icon so that language_changed() can draw the same state again.
    const bool call = tool == ui->toolButton3;
    (call ? call_tool_active_ : save_tool_active_) = active;
    panel::setIcon(tool, panel::localizedImage(call ? (active ? "call" : "uncall") : (active ? "save" : "unsave")),
                   kToolIcon);
}

// Serves both tools: state and other are references to l_call_state and l_save_state, swapped by
// the caller. Setting one clears the other, which keeps the two from being set together.
void MainWindow::openGrid(uint8_t& state, uint8_t& other, QPushButton* tool, QPushButton* otherTool,
                          GridFocus focus) {
    // A tap on a tool whose grid is already open changes nothing. Code that wants the grid
    // reopened must therefore clear the state first, as the cell click does.
    if (state == 1) return;
    state = 1;
    if (other == 1) {
        other = 0;
        setToolIdle(otherTool);
    }
    if (focused_) focused_->setStyleSheet(style_small_);
    const int n = focus == GridFocus::Keep ? l_mode_index : ram()->QevUserModeIndex(char(l_mode_index), 2);
    // An index at or past RAM_USER_MODE_COUNT means no slot was found. The grid still opens, with
    // the index at 0 and the tool's icon left as it was.
    if (n < int(RAM_USER_MODE_COUNT)) {
        l_mode_index = uint8_t(n);
        setToolIcon(tool, true);
    } else {
        l_mode_index = 0;
    }
    showGrid();
}

void MainWindow::on_toolButton3_clicked() { openGrid(l_call_state, l_save_state, ui->toolButton3, ui->toolButton4); }

void MainWindow::on_toolButton4_clicked() { openGrid(l_save_state, l_call_state, ui->toolButton4, ui->toolButton3); }

// ---------------------------------------------------------------------------
// User-mode grid

void MainWindow::showGrid() {
    // Building anew picks up the current saved slots, in-use mark, focus and language in one go.
    // The new grid comes back hidden, hence the geometry, show and raise that follow.
    mode_init();
    widget_mode->setGeometry(kGridGeometry);
    mode_title_->setText(l_save_state ? kSaveTitle.get() : kCallTitle.get());
    widget_mode->show();
    widget_mode->raise();
    pointer_->setGeometry(QRect(l_save_state ? kPointerSave : kPointerCall, kPointerSize));
    pointer_->show();
    // Raised after the grid, so that the pointer lies on top at the edge where the two meet.
    pointer_->raise();
}

// The grid may be dropped from the clicked() of one of its own buttons:
// it is deleted once that signal has returned, and the cell frames are
// forgotten at once.
void MainWindow::dropGrid() {
    if (!widget_mode) return;
    // Hidden at once because the deletion waits for the event loop, and until then the old grid
    // would still be on screen with the new one.
    widget_mode->hide();
    widget_mode->deleteLater();
    widget_mode = nullptr;
    mode_title_ = nullptr;
    std::fill(std::begin(mode_buttons_), std::end(mode_buttons_), nullptr);
    std::fill(std::begin(g_mode), std::end(g_mode), nullptr);
}

void MainWindow::mode_init() {
    dropGrid();
    QevRamPara* r = ram();
    widget_mode = new QWidget(this);
    widget_mode->setObjectName(QStringLiteral("widget_mode"));
    widget_mode->setStyleSheet(style_grid_);
    widget_mode->hide();
    mode_font_.setPointSize(9);

    mode_title_ = new QLabel(widget_mode);
    mode_title_->setObjectName(QStringLiteral("label_mode_title"));
    mode_title_->setGeometry(10, 5, 210, 28);
    mode_title_->setFont(mode_font_);
    mode_title_->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));

    const int current = r->QevGetCurrentModeIndex();
    const QString inUseText = kInUse.get();
    QFont inUseFont = mode_font_;
    inUseFont.setPixelSize(kGridTextPx);
    // Measured with the font the mark is drawn in; a text wider than the 48 px of the one-line
    // mark switches to two lines and to the smaller picture.
    const bool inUseTwoLines = panel::widestLine(inUseFont, inUseText) > kInUseRect.width();
    for (int i = 0; i < kModeCells; ++i) {
        // Four cells to a row: cell 6 has column 2 and row 1, so it lies at x 15 + 2 * 63 = 141
        // and y 33 + 45 = 78.
        const int c = i & 3, row = i >> 2;
        const QRect cell(kCellX + kCellDx * c, kCellY + kCellDy * row, kCellW, kCellH);
        const bool saved = r->QevUserModeSaved(i) == 1;
        // The current mode counts from 1 and the cells from 0: mode 3 marks cell 2, and 0 marks
        // none.
        const bool inUse = current == i + 1;

        auto* frame = new QFrame(widget_mode);
        frame->setGeometry(cell);
        frame->setStyleSheet(saved ? QStringLiteral("background-color: #212435;border-radius:5px;")
                                   : QStringLiteral("background-color: #B2B2B2;border-radius:5px;"));
        g_mode[i] = frame;

        auto* number = new QLabel(widget_mode);
        number->setGeometry(cell.x(), cell.y(), 12, 12);
        number->setText(QString::asprintf("%d", i + 1));
        number->setAlignment(Qt::AlignCenter);
        number->setStyleSheet(QStringLiteral("background-color: #4777FF;color: #FFFFFF;border-radius:3px;font: %1px;")
                                  .arg(kGridTextPx));

        auto* icon = new QLabel(frame);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setGeometry(!inUse ? kIcon : inUseTwoLines ? kIconInUseTwoLines : kIconInUse);
        icon->setScaledContents(true);
        panel::setPixmap(icon, panel::image(saved ? "mode_exist" : "mode_blank"));

        auto* using_ = new QLabel(frame);
        using_->setObjectName(QStringLiteral("in_use"));
        using_->setAlignment(Qt::AlignCenter);
        using_->setGeometry(inUseTwoLines ? kInUseTwoLineRect : kInUseRect);
        using_->setWordWrap(inUseTwoLines);
        panel::setStyledFittedText(using_, inUseText, QStringLiteral("color: rgb(255, 255, 255); font: %1px;"),
                                   kGridTextPx);
        using_->setVisible(inUse);

        // Created after the frame and the number and over the same area, so it lies on top of them
        // and receives the tap.
        auto* button = new QPushButton(widget_mode);
        button->setGeometry(cell);
        // Without this a tapped button would take the keyboard focus, and the keys would no longer
        // come to the main window first.
        button->setFocusPolicy(Qt::NoFocus);
        // The name carries the cell number; qev_button_mode_clicked() reads it back to learn which
        // cell was clicked.
        button->setObjectName(QString::number(i));
        // When saving, any cell can hold the focus; when calling, only a saved one can, so an
        // empty cell at l_mode_index is left without a frame.
        const bool focus = i == l_mode_index && ((saved && (l_call_state || l_save_state)) || (!saved && l_save_state));
        button->setStyleSheet(focus ? style_cell_focus_ : style_cell_);
        connect(button, &QPushButton::clicked, this, &MainWindow::qev_button_mode_clicked);
        mode_buttons_[i] = button;
    }
}

void MainWindow::mode_window_close() {
    if (!widget_mode) return;
    // The states are cleared together with hiding, because the key handling and openGrid() go by
    // them and not by whether the grid is visible.
    l_call_state = 0;
    l_save_state = 0;
    widget_mode->hide();
    pointer_->hide();
}

// A dir of 1 steps right and 0 steps left. Saving walks through all cells and wraps at both ends,
// as an empty slot is a valid target. Calling leaves the step to QevUserModeIndex() and falls back
// to cell 0 when no slot is found.
void MainWindow::on_usermodesel_clicked(char dir) {
    if (l_save_state) {
        if (dir == 1)
            l_mode_index = l_mode_index >= kModeCells - 1 ? 0 : l_mode_index + 1;
        else
            l_mode_index = l_mode_index == 0 ? kModeCells - 1 : l_mode_index - 1;
    } else if (l_call_state) {
        const int n = ram()->QevUserModeIndex(char(l_mode_index), dir);
        l_mode_index = n < int(RAM_USER_MODE_COUNT) ? uint8_t(n) : 0;
    }
    showGrid();
}

void MainWindow::qev_button_mode_clicked() {
    const QObject* from = sender();
    bool ok = false;
    const int cell = from ? from->objectName().toInt(&ok) : -1;
    // A sender whose name is not a cell number is ignored, which keeps the array accesses below in
    // range.
    if (!ok || cell < 0 || cell >= kModeCells) return;
    QevRamPara* r = ram();

    // The cell chosen before loses its green and gets the colour of its saved or empty state, read
    // again because a save may have landed since.
    if (g_mode_select < kModeCells && g_mode[g_mode_select])
        g_mode[g_mode_select]->setStyleSheet(r->QevUserModeSaved(g_mode_select) == 1
                                                 ? QStringLiteral("background-color: #212435;border-radius:5px;")
                                                 : QStringLiteral("background-color: #B2B2B2;border-radius:5px;"));
    g_mode_select = uint8_t(cell);

    if (l_save_state == 1) {
        // Requests count from 1, so cell 4 is requested as 5, and 0 stands for no request. A
        // request already waiting for this slot is not written twice.
        if (g_mode_select + 1 != r->word(RAM_MODE_SAVE_REQ)) {
            ParaWriteLock lock;
            r->setWord(RAM_MODE_SAVE_REQ, uint16_t(g_mode_select + 1));
        }
        // The grid reopens on the slot just saved: the store lands later
        // (the parameter sync carries it out), so the first saved slot
        // from here would not be this one yet.
        l_save_state = 0;
        l_mode_index = g_mode_select;
        openGrid(l_save_state, l_call_state, ui->toolButton4, ui->toolButton3, GridFocus::Keep);
        l_mode_tip = 1;
    } else if (l_call_state == 1 && r->QevUserModeSaved(g_mode_select) == 1) {
        {
            // The recalled parameters, the current mode number and the cleared save request are
            // written under one lock, so other writers that take it cannot come in between. The
            // block ends before the grid is rebuilt, so the lock is not held while drawing.
            ParaWriteLock lock;
            std::memcpy(r->ram_para + RAM_MODE_AREA, r->RAM_USER_MODE_SLOT[g_mode_select] + RAM_USER_MODE_DATA,
                        RAM_MODE_AREA_SIZE);
            r->setWord(RAM_CUR_MODE, uint16_t(g_mode_select + 1));
            r->setWord(RAM_MODE_SAVE_REQ, 0);
        }
        // Cleared so that on_toolButton3_clicked() does not return early; reopening rebuilds the
        // grid and moves the in-use mark to this slot.
        l_call_state = 0;
        l_mode_index = g_mode_select;
        on_toolButton3_clicked();
        l_mode_tip = 1;
    }
    // Must come last: reopening the grid replaces the frames, and a colour set earlier would go
    // with the old ones. In the call grid an empty cell also turns green, though nothing is
    // recalled.
    if (g_mode[g_mode_select]) g_mode[g_mode_select]->setStyleSheet(QStringLiteral("background-color: #00D65B;border-radius:5px;"));
}

void MainWindow::qev_checkbox_mode_clicked() {
    g_mode_blank_check = 0;
    mode_init();
}

void MainWindow::on_deletewidgetmode_clicked() {
    if (l_save_state) {
        l_save_state = 0;
        setToolIdle(ui->toolButton4);
    }
    if (l_call_state) {
        l_call_state = 0;
        setToolIdle(ui->toolButton3);
    }
    // Hidden but not dropped; the next showGrid() replaces it.
    if (widget_mode) widget_mode->hide();
    pointer_->hide();
}

void MainWindow::on_toolusermode_clicked() {
    // With no grid open the icons and the pointer are left alone.
    if (!l_save_state && !l_call_state) return;
    l_save_state = 0;
    l_call_state = 0;
    setToolIdle(ui->toolButton3);
    setToolIdle(ui->toolButton4);
    if (widget_mode) widget_mode->hide();
    pointer_->hide();
}

// ---------------------------------------------------------------------------
// User-mode files

int MainWindow::mode_file_write(int idx, int flag) {
    // Returns 1 once the file is written and 0 for an index out of range or a failed write, the
    // reverse of rc below.
    if (idx < 0 || idx >= int(RAM_USER_MODE_COUNT)) return 0;
    QevRamPara* r = ram();
    const std::string path = QevRamPara::mode_file_path(idx);
    int rc;
    {
        // The slot as it stands, under the writers' lock, which a PC's
        // writes and its commit's recall take; the file from that copy.
        unsigned char record[RAM_USER_MODE_RECORD_SIZE];
        {
            ParaWriteLock writers(ParaWriteLock::Staged{});
            unsigned char* slot = r->RAM_USER_MODE_SLOT[idx];
            // Marked as saved before the copy is taken, so the slot in RAM and the record in the
            // file carry the same mark.
            slot[0] = slot[1] = RAM_USER_MODE_SAVED;
            std::memcpy(record, slot, sizeof record);
        }
        // Taken only after the writers' lock has been released, so a slow file write does not hold
        // up parameter writers and the two locks are never held together here.
        std::lock_guard lock(Utils::_file_deal_mutex);
        rc = file_store::replace(path, record, sizeof record) ? 0 : 1;
    }
    if (rc != 0) {
        writeLogMsg(LOG_ERROR, "user mode file not written: " + path);
        return 0;
    }
    // Only a flag of 0 asks for the OSD copy, and it is made only while the OSD is on.
    if (flag == 0) {
        const std::string osd = QevRamPara::mode_osd_path(idx);
        qDebug() << "OSD copy of the user mode:" << osd.c_str();
        if (debugOn()) std::printf("\n OSD copy %s \n", osd.c_str());
        if (r->word(RAM_OSD_ON) == 1) r->mode_osd_copy(idx);
    }
    // Flushes the file system's buffers, so that the new file reaches storage and does not wait in
    // memory where a power cut would lose it.
    Utils::system_mutex(QStringLiteral("sync"));
    pf::usleep(100);
    return 1;
}

// ---------------------------------------------------------------------------
// Aging log

void MainWindow::getagelog() {
    QString when;
    {
        // Held just for reading the clock and released before the FPGA is accessed.
        std::lock_guard lock(Utils::_system_mutex);
        when = pf::localDateTime().toString(QStringLiteral("MM-dd hh:mm"));
    }
    fpga_manage* fpga = fpga_manage::pInstance();
    // All registers are fetched from FPGA 0 first; reg() then supplies the values for the text. A
    // finished record looks like 05-05 10:03 17 4 0.
    for (unsigned reg : kAgeRegistersRead) fpga->read_from_register(reg, 0);
    QString record = when;
    for (unsigned reg : kAgeRecordFields) record += QLatin1Char(' ') + QString::number(fpga->reg(reg, 0));
    agelog_append(record);
}

void MainWindow::agelog_append(const QString& record) {
    factoryage_log.append(record);
    // One record is added per call, so removing one from the front is enough to hold the limit.
    if (factoryage_log.size() > kAgingRecordsMax) factoryage_log.removeFirst();
    const int n = factoryage_log.size();
    // A step needs two records, so the first one is only stored.
    if (n < 2) return;
    constexpr int kRegister42Field = 2;
    const int p = factoryage_log[n - 2].split(QLatin1Char(' ')).value(kRegister42Field).toInt();
    const int c = factoryage_log[n - 1].split(QLatin1Char(' ')).value(kRegister42Field).toInt();
    int d = c - p;
    // The register is taken as an 8-bit counter that wraps: from 250 to 4 the difference is -246,
    // and adding 256 gives a step of 10, counted in factoryage_log_diff20.
    if (p > c) d += 256;
    struct Bucket {
        int below;
        unsigned int* counter;
    };
    // Must stay in rising order, as the first limit above the step wins: 1 and 2 go to the first
    // counter, 3 and 4 to the second, 5 to 9 to the third, 10 to 19 to the fourth. A step of 20 or
    // more falls through to factoryage_log_diffmore.
    static const Bucket kBuckets[] = {{3, &factoryage_log_diff3},
                                      {5, &factoryage_log_diff5},
                                      {10, &factoryage_log_diff10},
                                      {20, &factoryage_log_diff20}};
    // An unchanged register is not counted anywhere.
    if (d <= 0) return;
    for (const Bucket& b : kBuckets)
        if (d < b.below) {
            ++*b.counter;
            return;
        }
    ++factoryage_log_diffmore;
}

// ---------------------------------------------------------------------------
// The 10 ms tick and the update dialog

void MainWindow::slot_update_timer_ticks() {
    ++G_timeTicks;
    // Flag and pointer are both tested, since the flag alone does not say that the dialog exists.
    if (g_update_flag && g_move_update) g_move_update->update_time_deal();
    if (g_tip_flag && g_tip) g_tip->tip_outtime_deal();
    if (g_app_reset_flag && Utils::getTimeSpace(G_reboot_tickTicks) >= kRebootAfterTicks)
        Utils::system_mutex(QStringLiteral("reboot"));
    // The rest runs only once the aging period is over; anything that must happen on each tick
    // belongs above this line.
    if (Utils::getTimeSpace(G_factoryage_ticks) < kAgingEveryTicks) return;
    G_factoryage_ticks = G_timeTicks;
    // A record is taken only while FPGA 0 is up and no PC command runs; a
    // skipped record still restarts the wait.
    fpga_manage* fpga = fpga_manage::p_fpga_manage;
    if (fpga && !pc_cmd.valid() && fpga->get_fpga_status()) getagelog();
    // The open aging page is refreshed even when no record was taken.
    if (g_factoryage) g_factoryage->update_agelog();
    G_factoryage_ticks = G_timeTicks;
}

void MainWindow::update_start() {
    // Queued, so the call returns at once and the dialog work runs later in the window's own
    // thread, where widgets must be handled. This lets other threads call it.
    QMetaObject::invokeMethod(this, [] { firmware_update_start(); }, Qt::QueuedConnection);
}

void MainWindow::update_over() {
    // Queued in the same way, so a start and an end posted from one thread are carried out in that
    // order.
    QMetaObject::invokeMethod(this, [] { firmware_update_over(); }, Qt::QueuedConnection);
}
