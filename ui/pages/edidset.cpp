/*
 * Edits the EDID timing (width, height, refresh) of one input at a time, driven by the panel's
 * keys. ui_seltype says what the keys act on: the row of inputs, the lines of the edit form, or
 * the 60/30 choice of the refresh; OK goes a level in and Back a level out. Choosing an input
 * rebuilds its card from live RAM, opening the form loads the same record into the fields, and
 * Save checks the sides, writes the record and rebuilds the card. Numbers are typed on the shared
 * number keyboard, whose result returns through confirmString.
 */
#include "edidset.h"

#include <QDebug>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <iterator>

#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/panel.h"
#include "ui/frame/sourceinfo.h"
#include "ui/pages/inputchoose.h"
#include "ui/frame/mode_key.h"
#include "ui_edidset.h"

EDIDset* g_edidset = nullptr;

namespace {

// Indices into the row widgets.
enum RowWidget { ROW_DELETE = 0, ROW_CANCEL = 1, ROW_SAVE = 2, ROW_W = 3, ROW_H = 4 };

// The frame round the chosen input starts at 52 * position + 4: position 0 is at x 4, position 5
// at 264, ending at 314.
constexpr int kPositionStep = 52, kHighlightX = 4, kHighlightY = 38, kHighlightW = 50, kHighlightH = 43;
// The buttons are 10 px wider than the form's, about the same centres: the
// Russian "Сохранить" needs 51 px in their 9 px font, and 2 px clear of the
// frame at each side.
constexpr int kButtonY = 214, kButtonW = 60, kButtonH = 20;
// Indexed by ROW_DELETE, ROW_CANCEL and ROW_SAVE; a pitch of 70 with 60 px buttons leaves 10 px
// between them.
constexpr int kButtonX[3] = {60, 130, 200};   // Delete, Cancel, SAVE
constexpr int kButtonPixels = 9, kCardPixels = 10;
constexpr int kFormPoints = 7;   // the edit form's labels
// The edit form's row: each caption before its field, wide enough for the
// captions at one size where they are drawn at the form's 7 points
// ("Ширина" needs 43 px); the rate at the frame's right.
struct FormCell {
    int captionX, captionW, fieldX;
};
// Each field starts 2 px after its caption's cell (46 to 48, 248 to 250), and the next caption
// starts 42 px after the field before it, at 90 and at 180.
constexpr FormCell kFormW = {0, 46, 48}, kFormH = {90, 46, 138}, kFormRate = {180, 68, 250};
// Where a caption is wider than its cell (the 13 px the marks of "Tần số
// quét" need), the row is packed from the left instead: each caption as
// wide as its text, its field right after it.
constexpr int kFormCaptionMargin = 2, kFormGap = 2;
constexpr unsigned kRate60 = 60, kRate30 = 30;

// The 9px repeats kButtonPixels: the focus styles that later replace this sheet name no font, so
// from then on the size given with setFont() is what counts.
const char kButtonStyle[] = "color: rgb(255, 255, 255);border:1px solid rgb(255, 255, 255);font:9px";

// A field's text as a side of the EDID timing: a number in 1..4095, else -1.
int validSide(const QString& text) {
    // Empty text, text that is no number and a number too big for int all leave ok false; 0 and
    // 4096 parse but fail the range. -1 can't be a real side, so callers test for a negative
    // result.
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok && v >= EDIDset::kMinSide && v <= EDIDset::kMaxSide ? v : -1;
}

}  // namespace

// Builds the page with the first input chosen and the form hidden. The styles come in pairs,
// orange for what the keys act on and blue or white for the rest, and red marks the refresh being
// chosen or a refused side.
EDIDset::EDIDset(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::EDIDset),
      highlight_form_(QStringLiteral(
          "border:1px solid;border-bottom-color:rgb(16,16,28);border-left-color:rgb(71, 119, 255);border-right-color:rgb(71, "
          "119, 255);border-top-color:rgb(71, 119, 255);")),
      highlight_level0_(QStringLiteral(
          "border:1px solid;border-bottom-color:rgb(16,16,28);border-left-color:rgb(255,171,84);border-right-color:rgb(255,"
          "171,84);border-top-color:rgb(255,171,84);")),
      card_form_(QStringLiteral("#frame_source{border:1px solid rgb(71, 119, 255);}")),
      card_level0_(QStringLiteral("#frame_source{border:1px solid rgb(255,171,84);}")),
      field_normal_(QStringLiteral(
          "color:rgb(255,255,255);background-color: rgb(33, 36, 53) ; border:1px solid rgb(255,255,255);")),
      field_focused_(QStringLiteral(
          "color:rgb(255,255,255);background-color: rgb(33, 36, 53); border:1px solid rgb(255,171,84);")),
      button_normal_(QStringLiteral(
          "color: rgb(255, 255, 255);background-color: rgb(33, 36, 53) ; border:1px solid rgb(255,255,255);;")),
      button_focused_(QStringLiteral(
          "color: rgb(255, 255, 255);background-color: rgb(33, 36, 53); border:1px solid rgb(255,171,84);")),
      rate_choosing_(QStringLiteral(
          "color:rgb(255,255,255);background-color: rgb(33, 36, 53); border:1px solid rgb(255,0,0);")) {
    field_names_[0] = QStringLiteral("lineEdit_W");
    field_names_[1] = QStringLiteral("lineEdit_H");
    // The card and the form read the timing by this id but show source_name_, taken below from
    // list position 0, so the two must stand for the same input.
    edid_source = SRC_HDMI1;
    ui->setupUi(this);
    // Kept before any layout moves the label: placeFormInCells takes the y and height of all three
    // captions from it.
    caption_row_ = ui->label_W->geometry();
    panel::setNumberRange(ui->lineEdit_W, kMinSide, kMaxSide);
    panel::setNumberRange(ui->lineEdit_H, kMinSide, kMaxSide);
    panel::standApart(ui->label_rate);   // the rate, a value beside its caption

    // The array index is the position in the source list, so the order here must follow the order
    // of the tiles on the form.
    QLabel* const names[kPositions] = {ui->sourcelistseq0name, ui->sourcelistseq1name, ui->sourcelistseq2name,
                                       ui->sourcelistseq3name, ui->sourcelistseq4name, ui->sourcelistseq5name};
    QLabel* const icons[kPositions] = {ui->sourcelistseq0pixmap, ui->sourcelistseq1pixmap, ui->sourcelistseq2pixmap,
                                       ui->sourcelistseq3pixmap, ui->sourcelistseq4pixmap, ui->sourcelistseq5pixmap};
    for (uint8_t p = 0; p < kPositions; ++p) {
        const unsigned char s = sourceinfo::get_source_id_by_listseq(p);
        // The style text carries a %1 marker, which arg() replaces with the input's name.
        names[p]->setText(sourceinfo::get_source_specialstyle0_by_sourceid(s).arg(sourceinfo::get_source_name_by_listseq(p)));
        sourceinfo::set_source_pixmap(icons[p], s);
        icons[p]->setScaledContents(true);
    }

    highlight_ = new QFrame(this);
    highlight_->setObjectName(QStringLiteral("frame_highlight"));
    highlight_->setGeometry(kHighlightX, kHighlightY, kHighlightW, kHighlightH);
    highlight_->setStyleSheet(highlight_level0_);
    source_name_ = sourceinfo::get_source_name_by_listseq(0);
    // A widget created after setupUi stacks above the form's own, so the frame is sent behind the
    // icons and names it surrounds.
    highlight_->lower();
    ui->frame_add->hide();

    font_.setPixelSize(kButtonPixels);
    const char* const chinese[3] = {"删除", "取消", "保存"};
    for (int i = ROW_DELETE; i <= ROW_SAVE; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(chinese[i]), this);
        b->setObjectName(i == ROW_DELETE ? QStringLiteral("Button_delete")
                                         : i == ROW_CANCEL ? QStringLiteral("Button_cancel") : QStringLiteral("Button_save"));
        b->setFont(font_);
        b->setStyleSheet(QString::fromLatin1(kButtonStyle));
        // Without focus the buttons take no key events; the page's own key handlers move the focus
        // look and run the actions.
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
        rows_[i] = b;
    }

    connect(ui->lineEdit_W, &My_lineEdit::send_show, this, &EDIDset::show_numberkeyboard_ui);
    connect(ui->lineEdit_H, &My_lineEdit::send_show, this, &EDIDset::show_numberkeyboard_ui);
    // Connected only here, so the keyboard must exist before this page is built; otherwise what is
    // typed on it never reaches confirmString.
    if (g_numberkeyboard)
        connect(g_numberkeyboard, &NumberKeyboard::sendKeyBoardUIDataToLineEdit, this, &EDIDset::confirmString);
    // The order matters: menulist_init completes rows_ and sets the level, by which source_init
    // picks the card's look. The three buttons must already be in rows_, as menulist_init styles
    // one and language_changed labels them all.
    menulist_init();
    source_init();
    language_changed();
}

// ui holds only pointers to the widgets; the widgets themselves, like the highlight, card and
// buttons, are children of the page and go with the QWidget base.
EDIDset::~EDIDset() {
    delete ui;
    panel::release(g_edidset, this);
}

// Maps the form's last lines to the first three entries of rows_, so Delete, Cancel and Save must
// stand in the same order in both enums. Other lines give null.
QPushButton* EDIDset::button(uint8_t line) const {
    return line >= LINE_DELETE && line <= LINE_SAVE ? static_cast<QPushButton*>(rows_[line - LINE_DELETE]) : nullptr;
}

// Puts the selection back to the start. focused_button_ and focused_field_ must point at real
// widgets from here on, since closeForm restyles both without a check.
void EDIDset::menulist_init() {
    rows_[ROW_W] = ui->lineEdit_W;
    rows_[ROW_H] = ui->lineEdit_H;
    focused_button_ = static_cast<QPushButton*>(rows_[ROW_DELETE]);
    focused_field_ = ui->lineEdit_W;
    focused_button_->setStyleSheet(button_normal_);
    focused_field_->setStyleSheet(button_normal_);
    ui_select = ui_line_select = ui_seltype = rate_is_60 = 0;
}

void EDIDset::language_changed() {
    ui->label_title->setText(panel::text("设置EDID", "EDID Settings", "Настройка EDID", "Cài đặt EDID"));
    showSourceName();
    // The captions are fitted in their cells, from the form's row, whatever
    // an earlier language's fit and packing left of them: a page relabelled
    // shows them as a page opened anew does.
    placeFormInCells();
    panel::setFittedText(ui->label_W, panel::text("宽", "W", "Ширина", "Rộng"), kFormPoints);
    panel::setFittedText(ui->label_H, panel::text("高", "H", "Высота", "Cao"), kFormPoints);
    panel::setFittedText(ui->label_freq, panel::text("刷新率", "Refresh rate", "Частота", "Tần số quét"), kFormPoints);
    // The three captions are first fitted one by one, then brought to a common size, so that a
    // long one doesn't stand smaller than its neighbours.
    panel::fitAsOne({ui->label_W, ui->label_H, ui->label_freq});
    // Comes last because it measures the captions in the font the fitting left them with.
    layOutForm();
    button(LINE_CANCEL)->setText(panel::text("取消", "Cancle", "Отмена", "Hủy bỏ"));
    button(LINE_SAVE)->setText(panel::text("保存", "SAVE", "Сохранить", "lưu"));
    button(LINE_DELETE)->setText(panel::text("删除", "Delete", "Удалить", "Xoá bỏ"));
}

namespace {

// One caption, the widget with its value, and their cell. Both layout functions list the row from
// left to right, which layOutForm needs because it adds up x as it goes.
struct Cell {
    QLabel* caption;
    QWidget* field;
    const FormCell& cell;
};

}  // namespace

void EDIDset::placeFormInCells() {
    const Cell row[] = {{ui->label_W, ui->lineEdit_W, kFormW},
                        {ui->label_H, ui->lineEdit_H, kFormH},
                        {ui->label_freq, ui->label_rate, kFormRate}};
    for (const Cell& c : row) {
        c.caption->setGeometry(c.cell.captionX, caption_row_.y(), c.cell.captionW, caption_row_.height());
        c.field->move(c.cell.fieldX, c.field->y());
    }
}

// Keeps the fixed cells if every caption fits, else packs the whole row. With needs of 30, 20 and
// 70 px and fields 40 px wide, the 70 exceeds its 68 px cell, so captions go to 0, 74 and 138 and
// fields to 32, 96 and 210.
void EDIDset::layOutForm() {
    const Cell row[] = {{ui->label_W, ui->lineEdit_W, kFormW},
                        {ui->label_H, ui->lineEdit_H, kFormH},
                        {ui->label_freq, ui->label_rate, kFormRate}};
    auto need = [](const QLabel* caption) {
        return panel::widestLine(caption->font(), caption->text()) + kFormCaptionMargin;
    };
    // One caption too wide is enough to move all three: widening a single cell would push it into
    // the field beside it.
    const bool cellsHold = std::all_of(std::begin(row), std::end(row), [&](const Cell& c) { return need(c.caption) <= c.cell.captionW; });
    int x = 0;
    for (const Cell& c : row) {
        const int captionX = cellsHold ? c.cell.captionX : x;
        const int captionW = cellsHold ? c.cell.captionW : need(c.caption);
        const int fieldX = cellsHold ? c.cell.fieldX : captionX + captionW + kFormGap;
        c.caption->setGeometry(captionX, c.caption->y(), captionW, c.caption->height());
        c.field->move(fieldX, c.field->y());
        x = fieldX + c.field->width() + kFormGap;
    }
}

// Stepping through the inputs changes source_name_ without calling this; qev_button_source_clicked
// brings the line up to date when the form opens.
void EDIDset::showSourceName() {
    panel::setFittedText(ui->label_edid_source,
                         panel::text("EDID信源:", "EDID source:", "Источник EDID:", "Tín hiệu EDID:") + source_name_,
                         kFormPoints);
}

// Only texts and the form's layout are redone, so numbers typed but not yet saved survive a
// language change.
void EDIDset::syncUpdate() {
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
}

// Expects ui_select to be already moved. The id and the name are set before source_init, which
// draws the card from both.
void EDIDset::qev_button_input_clicked() {
    highlight_->setGeometry(kPositionStep * ui_select + kHighlightX, kHighlightY, kHighlightW, kHighlightH);
    edid_source = sourceinfo::get_source_id_by_listseq(ui_select);
    source_name_ = sourceinfo::get_source_name_by_listseq(ui_select);
    source_init();
}

// Builds the card anew for edid_source rather than updating it. Deleting the old frame deletes its
// labels too, and on the first call card_ is null, which delete accepts.
void EDIDset::source_init() {
    delete card_;
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("frame_source"));
    card_->setGeometry(4, 80, 310, 120);
    card_->setStyleSheet(ui_seltype == LEVEL_SOURCE ? card_level0_ : card_form_);
    // The new frame would otherwise stack above its siblings and cover what is drawn over the same
    // area.
    card_->lower();

    auto* box = new QLabel(card_);
    box->setGeometry(10, 10, 120, 50);
    box->setStyleSheet(QStringLiteral("background-color: #212435;border:1px solid #CCCCCC;"));
    auto* state = new QLabel(card_);
    state->setObjectName(QStringLiteral("card_state"));
    state->setGeometry(15, 13, 7, 7);
    state->setScaledContents(true);
    panel::setPixmap(state, panel::image(QStringLiteral("state_on")));
    auto* icon = new QLabel(card_);
    icon->setObjectName(QStringLiteral("card_icon"));
    icon->setGeometry(25, 13, 25, 8);
    icon->setStyleSheet(QStringLiteral("background-color: #212435;"));
    icon->setScaledContents(true);
    // The picture is one of two, 1 for DVI and 0 for the other inputs, not the input's own id.
    sourceinfo::set_source_pixmap(icon, edid_source == SRC_DVI ? 1 : 0);

    QFont cardFont = font_;
    cardFont.setPixelSize(kCardPixels);
    const QString style = QStringLiteral("background-color:#212435;color:#FFFFFF");
    auto* name = new QLabel(source_name_, card_);
    name->setObjectName(QStringLiteral("card_name"));
    name->setGeometry(15, 24, 60, 12);
    name->setStyleSheet(style);
    name->setFont(cardFont);
    panel::fitHeight(name);
    const QevRamPara* ram = QevRamPara::pInstance();
    const unsigned rec = ramEdid(edid_source);
    auto* timing = new QLabel(QStringLiteral("%1x%2@%3Hz")
                                  .arg(int16_t(ram->word(rec + RAM_TIMING_WIDTH)))
                                  .arg(int16_t(ram->word(rec + RAM_TIMING_HEIGHT)))
                                  .arg(int16_t(ram->word(rec + RAM_TIMING_HZ))),
                              card_);
    timing->setObjectName(QStringLiteral("card_timing"));
    panel::standApart(timing);   // the source's timing under its name
    timing->setGeometry(15, 39, 88, 12);
    timing->setStyleSheet(style);
    timing->setFont(cardFont);
    panel::setFittedText(timing, timing->text(), kCardPixels, true);
    // A child added to a parent that is already on screen stays hidden until it is shown, as
    // happens each time the card is rebuilt.
    card_->show();
}

// Orange while the keys step through the inputs, blue while the form has them. This changes only
// the look; ui_seltype is set by the callers.
void EDIDset::setLevel0Look(bool level0) {
    highlight_->setStyleSheet(level0 ? highlight_level0_ : highlight_form_);
    if (card_) card_->setStyleSheet(level0 ? card_level0_ : card_form_);
}

// Loads the stored timing on each opening, which is why cancelling needn't restore the fields. The
// caller sets the level and the focused line.
void EDIDset::qev_button_source_clicked() {
    setLevel0Look(false);
    showSourceName();
    const QevRamPara* ram = QevRamPara::pInstance();
    const unsigned rec = ramEdid(edid_source);
    ui->lineEdit_W->setText(QString::number(ram->word(rec + RAM_TIMING_WIDTH)));
    ui->lineEdit_H->setText(QString::number(ram->word(rec + RAM_TIMING_HEIGHT)));
    const unsigned hz = ram->word(rec + RAM_TIMING_HZ);
    ui->label_rate->setText(QString::number(hz));
    // The flag knows only 60 and not 60: a stored 50 gives 0 while the label goes on showing 50.
    rate_is_60 = hz == kRate60 ? 1 : 0;
    for (int i = ROW_DELETE; i <= ROW_SAVE; ++i) {
        rows_[i]->setGeometry(kButtonX[i], kButtonY, kButtonW, kButtonH);
        rows_[i]->show();
    }
    ui->frame_add->show();
}

// Writes the flag's rate over the label. Save reads the label, not the flag, so the label has to
// be right.
void EDIDset::on_Button_freq_clicked() { ui->label_rate->setText(QString::number(rate_is_60 ? kRate60 : kRate30)); }

// Works only as the slot of a field's signal: sender() tells which field asked, and a direct call
// finds none and returns. The argument isn't used.
void EDIDset::show_numberkeyboard_ui(QString) {
    auto* edit = qobject_cast<My_lineEdit*>(sender());
    if (!edit || !g_numberkeyboard) return;
    // Set before exec(), which blocks until the keyboard closes: the typed text arrives in
    // confirmString meanwhile and goes to this field.
    g_lineedit = edit;
    if (edit->objectName() == field_names_[0])
        g_numberkeyboard->label_show(NumberKeyboard::kWidthTitle, edit->text());
    else if (edit->objectName() == field_names_[1])
        g_numberkeyboard->label_show(NumberKeyboard::kHeightTitle, edit->text());
    g_numberkeyboard->exec();
}

// g_lineedit is global and may point at another page's field, so text is taken only for this
// page's two. Its range isn't checked until Save.
void EDIDset::confirmString(QString text) {
    if (g_lineedit && (g_lineedit == ui->lineEdit_W || g_lineedit == ui->lineEdit_H)) g_lineedit->setText(text);
}

// Resets the look of the last focused field and button and of the rate, whichever had the focus,
// red marks included. The level and the line are left to the callers.
void EDIDset::closeForm() {
    setLevel0Look(true);
    focused_field_->setStyleSheet(field_normal_);
    focused_button_->setStyleSheet(button_normal_);
    ui->label_rate->setStyleSheet(button_normal_);
    ui->frame_add->hide();
    for (int i = ROW_DELETE; i <= ROW_SAVE; ++i) rows_[i]->hide();
}

void EDIDset::qev_button_ok_clicked() {
    const int w = validSide(ui->lineEdit_W->text());
    const int h = validSide(ui->lineEdit_H->text());
    if (w < 0 || h < 0) {
        // Nothing is written: the bad field takes the focus, marked in red.
        moveLine(w < 0 ? LINE_W : LINE_H);
        // After moveLine, whose orange it replaces. The next move restyles the field as unfocused,
        // which also clears the red.
        lineWidget(ui_line_select)->setStyleSheet(rate_choosing_);
        ui_seltype = LEVEL_FORM;
        return;
    }
    // Both sides are at most 4095 by now, so the casts to short below lose nothing.
    const short hz = ui->label_rate->text().toShort(nullptr, 10);
    QevRamPara::pInstance()->QevSetEDIDPara(edid_source, short(w), short(h), hz);
    rate_is_60 = hz == short(kRate60) ? 1 : 0;
    // Set before source_init, which chooses the card's border by the level; the record is written
    // before it too, since the card reads the timing back from RAM.
    ui_seltype = LEVEL_SOURCE;
    ui_line_select = LINE_W;
    closeForm();
    source_init();
}

void EDIDset::qev_button_cancel_clicked() { closeForm(); }

// Gives null for a line outside the form. moveLine uses the result unchecked, so it must be given
// a valid line.
QWidget* EDIDset::lineWidget(uint8_t line) const {
    switch (line) {
        case LINE_W: return rows_[ROW_W];
        case LINE_H: return rows_[ROW_H];
        case LINE_RATE: return ui->label_rate;
        default: return button(line);
    }
}

// Relies on the enum placing width, height and rate before the buttons.
QString EDIDset::lineStyle(uint8_t line, bool focused) const {
    if (line <= LINE_RATE) return focused ? field_focused_ : field_normal_;
    return focused ? button_focused_ : button_normal_;
}

// The old line is restyled before the new one, so moving to the line already focused leaves it
// focused. The rate is remembered in neither pointer; closeForm resets its style separately.
void EDIDset::moveLine(uint8_t line) {
    lineWidget(ui_line_select)->setStyleSheet(lineStyle(ui_line_select, false));
    ui_line_select = line;
    lineWidget(line)->setStyleSheet(lineStyle(line, true));
    if (line <= LINE_H) focused_field_ = static_cast<QLineEdit*>(lineWidget(line));
    else if (line >= LINE_DELETE) focused_button_ = button(line);
}

void EDIDset::slot_Button_back_clicked() {
    // With this attribute close() only schedules the deletion, so the lines after it still run on
    // a live object.
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    panel::release(g_edidset, this);
    if (g_inputchoose) {
        g_inputchoose->language_changed();
        g_inputchoose->initSource();
        g_page_focus = PAGE_INPUT_CHOOSE;
    }
}

// Presses are only logged; the work is done on release. As QDialog's handler isn't called, its own
// keys, such as Escape to close, do nothing here.
void EDIDset::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(ledset)[Press]\n");
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(ledset)[Press]\n");
}

// Acts by key and level: left and right step through inputs, lines or rates, OK enters or
// confirms, Back leaves the current level.
void EDIDset::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_F4 || key == Qt::Key_F5) {
        const bool right = key == Qt::Key_F5;
        qDebug(right ? "this is right-code [ledset][Release] ui_select=%#x" : "this is left-code [ledset][Release] ui_select=%#x",
               ui_select);
        if (ui_seltype == LEVEL_SOURCE) {
            // The count is added before taking 1 so that the remainder can't be negative: with six
            // inputs, left from 0 gives (0 + 6 - 1) % 6 = 5.
            ui_select = right ? uint8_t((ui_select + 1) % kPositions) : uint8_t((ui_select + kPositions - 1) % kPositions);
            qev_button_input_clicked();
        } else if (ui_seltype == LEVEL_FORM) {
            moveLine(right ? uint8_t((ui_line_select + 1) % kLines) : uint8_t((ui_line_select + kLines - 1) % kLines));
        } else {
            // There are just two rates, so left and right do the same.
            rate_is_60 = rate_is_60 ? 0 : 1;
            on_Button_freq_clicked();
        }
        return;
    }
    switch (key) {
        case Qt::Key_F6:
            qDebug("this is OK button(ledset)[Release] ui_seltype = %d ,ui_line_select=%d \n", ui_seltype, ui_line_select);
            if (ui_seltype == LEVEL_SOURCE) {
                qev_button_source_clicked();
                // Each way out of the form sets ui_line_select back to LINE_W, so this marks the
                // width field, the one recorded below as focused.
                lineWidget(ui_line_select)->setStyleSheet(field_focused_);
                focused_field_ = ui->lineEdit_W;
                ui_line_select = LINE_W;
                ui_seltype = LEVEL_FORM;
            } else if (ui_seltype == LEVEL_FORM) {
                // Emitted as the field's own signal rather than calling the slot, which needs
                // sender() to be the field.
                if (ui_line_select == LINE_W) emit ui->lineEdit_W->send_show(field_names_[0]);
                else if (ui_line_select == LINE_H) emit ui->lineEdit_H->send_show(field_names_[1]);
                else if (ui_line_select == LINE_RATE) {
                    ui_seltype = LEVEL_RATE;
                    // Both are kept for Back, because the flag alone can't bring back a rate such
                    // as 50.
                    saved_rate_is_60 = rate_is_60;
                    saved_rate_text_ = ui->label_rate->text();
                    ui->label_rate->setStyleSheet(rate_choosing_);
                } else if (ui_line_select == LINE_SAVE) {
                    // Sets the level itself, since a refused side keeps the form open.
                    qev_button_ok_clicked();
                } else {
                    ui_seltype = LEVEL_SOURCE;
                    qev_button_cancel_clicked();
                    ui_line_select = LINE_W;
                }
            } else {
                on_Button_freq_clicked();
                ui->label_rate->setStyleSheet(field_focused_);
                ui_seltype = LEVEL_FORM;
            }
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(ledset)[Release]\n");
            if (ui_seltype == LEVEL_SOURCE) {
                slot_Button_back_clicked();
            } else if (ui_seltype == LEVEL_FORM) {
                ui_seltype = LEVEL_SOURCE;
                ui_line_select = LINE_W;
                qev_button_cancel_clicked();
            } else {
                // Back restores the refresh shown before, a stored one other
                // than 60 or 30 included.
                rate_is_60 = saved_rate_is_60;
                ui_seltype = LEVEL_FORM;
                on_Button_freq_clicked();
                // Must follow on_Button_freq_clicked(), which has just overwritten the label: for
                // a stored 50 the flag is 0, so the label reads 30 until this puts 50 back.
                ui->label_rate->setText(saved_rate_text_);
                ui->label_rate->setStyleSheet(field_focused_);
            }
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [OutputSet][Release]");
            mode_key_to_user_modes();
            break;
        default:
            break;
    }
}
