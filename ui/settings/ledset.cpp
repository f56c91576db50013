/*
 * Dialog for entering the width and height of the LED canvas and writing them to the parameter
 * RAM. An edit emits send_show, show_numberkeyboard_ui runs the shared number keyboard, and
 * confirmString takes the typed text back, clamps it and trims the other side to the pixel limit.
 * Nothing reaches the RAM until on_Button_apply1_clicked has checked both fields again.
 * entry_name_ links the keyboard to its field, and moveFocus keeps ui_select and the styles in
 * step. Keys act on release.
 */
#include "ledset.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/panel.h"
#include "ui/frame/tip.h"
#include "ui/settings/outputset.h"
#include "ui_ledset.h"

ledset* g_ledset = nullptr;

namespace {

// Must equal the object names of the form's two edits: confirmString picks its field by them and
// ignores input for any other name.
const char kWidthEdit[] = "lineEdit_ledw";
const char kHeightEdit[] = "lineEdit_ledh";

// A field's text as a side of the canvas: a number in 64..8188, else -1.
int validSide(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok && v >= ledset::kMinSide && v <= ledset::kMaxSide ? v : -1;
}

// Also false while no fpga_manage exists, so on_Button_apply1_clicked then posts nothing.
bool fpgaUp() {
    const fpga_manage* f = fpga_manage::p_fpga_manage;
    return f && f->reg(fpga_reg::FPGA_STATE, 0) == fpga_reg::STATE_UP;
}

// Point sizes of the form's labels.
constexpr int kFormPoints = 9, kTipPoints = 8;

// Windows 1..5 are switched off by a new canvas size.
constexpr unsigned kFirstOtherWindow = 1;

}  // namespace

ledset::ledset(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::ledset),
      edit_normal_(QStringLiteral(
          "color:rgb(255, 255, 255);background-color:rgb(33, 36, 53);border:1px solid rgb(255,255,255);")),
      edit_focused_(QStringLiteral(
          "color:rgb(255, 255, 255);background-color: rgb(33, 36, 53);border:1px solid rgb(255,171,84);")),
      button_normal_(QStringLiteral(
          "color: rgb(255, 255, 255);background-color: rgb(33, 36, 53) ; border:1px solid rgb(255,255,255) ;")),
      button_focused_(QStringLiteral(
          "color: rgb(255, 255, 255);background-color: rgb(33, 36, 53); border:1px solid rgb(255,171,84);")),
      edit_bad_(QStringLiteral(
          "color:rgb(255, 255, 255);background-color: rgb(33, 36, 53);border:1px solid rgb(255,0,0);")) {
    ui->setupUi(this);
    panel::setPixmap(ui->label_warning, panel::image(QStringLiteral("warning")));
    panel::setNumberRange(ui->lineEdit_ledw, kMinSide, kMaxSide);
    panel::setNumberRange(ui->lineEdit_ledh, kMinSide, kMaxSide);
    connect(ui->lineEdit_ledw, &My_lineEdit::send_show, this, &ledset::show_numberkeyboard_ui);
    connect(ui->lineEdit_ledh, &My_lineEdit::send_show, this, &ledset::show_numberkeyboard_ui);
    if (g_numberkeyboard)
        connect(g_numberkeyboard, &NumberKeyboard::sendKeyBoardUIDataToLineEdit, this, &ledset::confirmString);
    para_init();
    menulist_init();
    language_changed();
}

ledset::~ledset() {
    delete ui;
    panel::release(g_ledset, this);
}

void ledset::para_init() {
    const QevRamPara* ram = QevRamPara::pInstance();
    ui->lineEdit_ledw->setText(QString::number(ram->word(RAM_LED_WIDTH)));
    ui->lineEdit_ledh->setText(QString::number(ram->word(RAM_LED_HEIGHT)));
}

void ledset::menulist_init() {
    // Knob order. itemStyle and moveFocus rely on the two edits coming before the buttons.
    items_[ITEM_WIDTH] = ui->lineEdit_ledw;
    items_[ITEM_HEIGHT] = ui->lineEdit_ledh;
    items_[ITEM_APPLY] = ui->Button_apply;
    items_[ITEM_CANCEL] = ui->Button_cancle;
    ui_select = ITEM_WIDTH;
    current_edit_ = ui->lineEdit_ledw;
    current_button_ = ui->Button_apply;
    ui->lineEdit_ledw->setStyleSheet(edit_focused_);
}

void ledset::language_changed() {
    ui->label_ledset->setText(panel::text("LED设置", "LED Setting", "Настройки LED", "Cài đặt LED"));
    panel::setFittedText(ui->label_note_led_w,
                         panel::text("设置LED屏宽高", "Set LED W&H", "Разрешение LED шир и выс", "Cài đặt thông số led"),
                         kFormPoints);
    panel::setFittedText(ui->label_ledw, panel::text("宽", "W", "Ширина", "Rộng"), kFormPoints);
    panel::setFittedText(ui->label_ledh, panel::text("高", "H", "Высота", "Cao"), kFormPoints);
    panel::fitAsOne({ui->label_ledw, ui->label_ledh});
    panel::alignCaption(ui->label_ledw, ui->lineEdit_ledw);
    panel::alignCaption(ui->label_ledh, ui->lineEdit_ledh);
    panel::setFittedText(ui->label_tip,
                         panel::text("可设LED屏最大点数:%1(宽),%2(高)", "LED max:%1(w),%2(h)",
                                     "Ширина:%1(px)Высота:%2(px)", "Điểm ảnh lớn nhất:%1(ngang),%2(dọc)")
                             .arg(kMaxSide)
                             .arg(kMaxSide),
                         kTipPoints);
    ui->Button_apply->setText(panel::text("应用", "Apply", "OK", "Đồng ý"));
    ui->Button_cancle->setText(panel::text("取消", "Cancle", "Отмена", "Hủy bỏ"));
}

void ledset::syncUpdate() {
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
}

void ledset::show_numberkeyboard_ui(QString) {
    // sender() is set only when this runs as a slot; a direct call would return at the next line.
    // The OK key therefore emits the edit's send_show.
    auto* edit = qobject_cast<My_lineEdit*>(sender());
    if (!edit || !g_numberkeyboard) return;
    g_lineedit = edit;
    // Stored before exec(), which blocks until the keyboard closes: confirmString receives only
    // the text and finds its field through this name.
    entry_name_ = edit->objectName();
    const bool width = entry_name_ == QLatin1String(kWidthEdit);
    g_numberkeyboard->label_show(width ? NumberKeyboard::kWidthTitle : NumberKeyboard::kHeightTitle, edit->text());
    g_numberkeyboard->exec();
}

// Clamps the typed side, then shrinks the other if the area would pass the limit. With sides of 64
// to 8188, 9000 becomes 8188 and 10 becomes 64. In the middle branch the division rounds down, so
// the typed side times the new other side stays within the limit. validSide still checks both
// fields on apply.
void ledset::confirmString(QString text) {
    const bool width = entry_name_ == QLatin1String(kWidthEdit);
    if (!width && entry_name_ != QLatin1String(kHeightEdit)) return;
    QLineEdit* self = width ? static_cast<QLineEdit*>(ui->lineEdit_ledw) : ui->lineEdit_ledh;
    QLineEdit* other = width ? static_cast<QLineEdit*>(ui->lineEdit_ledh) : ui->lineEdit_ledw;
    // Text that is no number, or too large for an int, gives 0 and so ends at kMinSide.
    const long typed = text.toInt(nullptr, 10);
    // Gives 0 when the other field does not hold a short; the area tests then leave that field
    // alone.
    const long otherSide = other->text().toShort(nullptr, 10);
    const long limit = width ? kMaxPixels : kMaxPixelsHeightEntry;
    if (typed > kMaxSide) {
        self->setText(QString::number(kMaxSide));
        if (otherSide * kMaxSide > kMaxPixels) other->setText(QString::number(kOtherSideAtMax));
    } else if (typed >= kMinSide) {
        self->setText(text);
        if (otherSide * typed > limit) other->setText(QString::number(limit / typed));
    } else {
        self->setText(QString::number(kMinSide));
    }
}

// Checks both fields before touching the RAM, then writes everything under one lock. The size,
// both output rectangles and the splice mode are written on each valid apply; the windows, the
// FPGA and the tip follow only when the size differs from the saved one.
void ledset::on_Button_apply1_clicked() {
    const int w = validSide(ui->lineEdit_ledw->text());
    const int h = validSide(ui->lineEdit_ledh->text());
    if (w < 0 || h < 0) {
        // Nothing is written: the first bad field takes the focus, marked in red.
        moveFocus(w < 0 ? ITEM_WIDTH : ITEM_HEIGHT);
        // Comes after moveFocus, which would otherwise paint the normal focus colour over the red;
        // the next focus move clears the mark.
        items_[ui_select]->setStyleSheet(edit_bad_);
        return;
    }
    QevRamPara* ram = QevRamPara::pInstance();
    bool changed = false;
    {
        ParaWriteLock lock;
        ram->setWord(RAM_LED_WIDTH, uint16_t(w));
        ram->setWord(RAM_LED_HEIGHT, uint16_t(h));
        // Each rectangle is four 16-bit words, the position at 0 and 2 and the size at 4 and 6;
        // both outputs get the full canvas.
        for (unsigned rect : {RAM_OUT1_RECT, RAM_OUT2_RECT}) {
            ram->setWord(rect, 0);
            ram->setWord(rect + 2, 0);
            ram->setWord(rect + 4, uint16_t(w));
            ram->setWord(rect + 6, uint16_t(h));
        }
        ram->setWord(RAM_SPLICE_MODE, 0);
        // Compared with the saved copy, because the live words were overwritten a few lines up and
        // would match.
        changed = w != ram->savedWord(RAM_LED_WIDTH) || h != ram->savedWord(RAM_LED_HEIGHT);
        if (changed) {
            // Window 0 is stretched over the new canvas and the others are switched off, so no
            // enabled window keeps a rectangle from the old size.
            const unsigned win0 = ramWin(0);
            ram->setWord(win0 + RAM_WIN_X, 0);
            ram->setWord(win0 + RAM_WIN_Y, 0);
            ram->setWord(win0 + RAM_WIN_W, uint16_t(w));
            ram->setWord(win0 + RAM_WIN_H, uint16_t(h));
            for (unsigned k = kFirstOtherWindow; k < RAM_WIN_COUNT; ++k) ram->setWord(ramWin(k) + RAM_WIN_ENABLE, 0);
            if (fpgaUp()) fpga_manage::post_led_size();
        }
    }
    // The tip runs its own loop for 3 seconds: shown once the scaler's lock
    // is given back, so the scaler and the other writers never wait for it.
    if (changed && g_tip) g_tip->tip_create(TIP::TIP_DONE);
}

void ledset::slot_Button_back_clicked() {
    panel::release(g_ledset, this);
    leavePageToOutputSet(this);
}

QString ledset::itemStyle(uint8_t index, bool focused) const {
    if (index <= ITEM_HEIGHT) return focused ? edit_focused_ : edit_normal_;
    return focused ? button_focused_ : button_normal_;
}

// The old item is set back to normal before the new one is styled, so a call with the current
// index still ends in the focused look. Only one of current_edit_ and current_button_ follows; the
// other keeps its last item.
void ledset::moveFocus(uint8_t index) {
    items_[ui_select]->setStyleSheet(itemStyle(ui_select, false));
    ui_select = index;
    items_[ui_select]->setStyleSheet(itemStyle(ui_select, true));
    if (ui_select <= ITEM_HEIGHT) current_edit_ = static_cast<QLineEdit*>(items_[ui_select]);
    else current_button_ = items_[ui_select];
}

// Only logs, as the work is done on release. The base class is not called, so QDialog's own
// handling of Escape and Enter does not run.
void ledset::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(ledset)[Press]\n");
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(ledset)[Press]\n");
}

void ledset::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F4:
            qDebug("this is left-code [ledset][Release] ui_select=%#x", ui_select);
            // Item 0 wraps by hand: -1 turned into the uint8_t index would be 255, far outside
            // items_.
            moveFocus(ui_select == 0 ? ITEM_COUNT - 1 : ui_select - 1);
            break;
        case Qt::Key_F5:
            qDebug("this is right-code [ledset][Release] ui_select=%#x", ui_select);
            moveFocus((ui_select + 1) % ITEM_COUNT);
            break;
        case Qt::Key_F6:
            qDebug("this is OK button(ledset)[Release]\n");
            if (ui_select == ITEM_WIDTH) emit ui->lineEdit_ledw->send_show(ui->lineEdit_ledw->objectName());
            else if (ui_select == ITEM_HEIGHT) emit ui->lineEdit_ledh->send_show(ui->lineEdit_ledh->objectName());
            else if (ui_select == ITEM_APPLY) on_Button_apply1_clicked();
            else slot_Button_back_clicked();
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(ledset)[Release]\n");
            slot_Button_back_clicked();
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [ledset][Release]");
            mode_key_to_user_modes();
            break;
        default:
            break;
    }
}
