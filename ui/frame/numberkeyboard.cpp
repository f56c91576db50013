/*
 * A dialog for entering a number by touch or with the panel's keys. A caller sets the title and
 * starting value through label_show; digits then build up in l_str, which is copied to the line
 * edit after each one. OK emits the text in the line edit, not l_str, so an untouched starting
 * value is sent as it stands. Left and right keys move ui_select and the focused pointer together
 * over the key table, and OK on release runs the same handlers the buttons use.
 */
#include "numberkeyboard.h"

#include <QDebug>
#include <QFontInfo>
#include <QKeyEvent>

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui_numberkeyboard.h"

namespace {

// The digits typed since the keypad was last opened; outlives each use.
QString l_str;

struct KeypadTexts {
    const char* close;
    const char* ok;
};

const KeypadTexts kEnglish = {"Cancle", "OK"};

const KeypadTexts& textsFor(uint8_t language) {
    static const KeypadTexts chinese = {"取消", "确定"};
    static const KeypadTexts russian = {"Отмена", "OK"};
    static const KeypadTexts vietnamese = {"Hủy bỏ", "Đồng ý"};
    switch (language) {
        case LANG_CHINESE: return chinese;
        case LANG_RUSSIAN: return russian;
        case LANG_VIETNAMESE: return vietnamese;
        default: return kEnglish;
    }
}

}  // namespace

NumberKeyboard::NumberKeyboard(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::NumberKeyboard),
      digit_normal_(QStringLiteral("background-color: rgb(255, 255, 255);border:1px ;")),
      digit_focused_(QStringLiteral("background-color: rgb(255, 255, 255);border:1px solid rgb(255,171,84);")),
      ok_normal_(QStringLiteral("background-color: rgb(71, 119, 255);border:1px ;")),
      ok_focused_(QStringLiteral("background-color: rgb(71, 119, 255);border:1px solid rgb(255,171,84);")) {
    ui->setupUi(this);
    // Read before a title is fitted, so that each later fit starts from the form's size and not
    // from an already reduced one.
    title_pixels_ = QFontInfo(ui->label->font()).pixelSize();
    value_font_ = ui->lineEdit->font();
    panel::setIcon(ui->ButtonX, panel::image(QStringLiteral("delete")), QSize(20, 20));
    menulist_init();
}

NumberKeyboard::~NumberKeyboard() { delete ui; }

void NumberKeyboard::menulist_init() {
    // The order must match the KEY_ constants, because ui_select indexes this table and is also
    // compared with those constants.
    QPushButton* const table[KEY_COUNT] = {ui->Button1, ui->Button2, ui->Button3, ui->Button4, ui->Button5,
                                           ui->Button6, ui->Button7, ui->Button8, ui->Button9, ui->Button0,
                                           ui->ButtonC, ui->ButtonX, ui->Button_close, ui->Button_ok};
    std::copy(std::begin(table), std::end(table), keys_);
    ui_select = KEY_1;
    focused = keys_[ui_select];
    setFocusedStyle(true);
}

void NumberKeyboard::label_show(QString title, QString value) {
    showTitle([title] { return title; }, value);
}

// Keeps both texts and picks one whenever language_changed() runs, so an open keypad can switch
// its title; the QString overload keeps one fixed text.
void NumberKeyboard::label_show(Title title, QString value) {
    showTitle([title] { return QString::fromUtf8(g_language == LANG_CHINESE ? title.chinese : title.other); }, value);
}

void NumberKeyboard::showTitle(std::function<QString()> title, QString value) {
    title_ = std::move(title);
    // The starting value is only shown, not taken into l_str, so the first digit replaces it: with
    // 120 shown, typing 5 gives 5.
    l_str.clear();
    showValue(value);
    language_changed();
}

void NumberKeyboard::language_changed() {
    // Titles are the pages' field names, some longer than the room beside
    // the value ("Horizontal", "水平偏移"): fitted from the form's size.
    if (title_) panel::setFittedText(ui->label, title_(), title_pixels_, true);
    const KeypadTexts& t = textsFor(g_language);
    ui->Button_close->setText(QString::fromUtf8(t.close));
    ui->Button_ok->setText(QString::fromUtf8(t.ok));
}

QString NumberKeyboard::shownText() const { return ui->lineEdit->text(); }
QString NumberKeyboard::titleText() const { return ui->label->text(); }

// A value wider than the field (the access code's ten stars, many digits)
// is drawn smaller rather than scrolled out of sight.
void NumberKeyboard::showValue(const QString& value) {
    ui->lineEdit->setText(value);
    panel::fitFieldFont(ui->lineEdit, value_font_);
}

// Shows 0 but leaves l_str empty, so typing 5 next gives 5 and not 05, while OK straight away
// sends 0.
void NumberKeyboard::on_ButtonC_clicked() {
    showValue(QStringLiteral("0"));
    l_str.clear();
}

// Works on the shown text and copies the rest into l_str, which turns a starting value into one
// that can be extended: 120 becomes 12, then typing 5 gives 125. Deleting the last character
// leaves an empty field, and OK then sends an empty string.
void NumberKeyboard::on_ButtonX_clicked() {
    QString text = ui->lineEdit->text();
    text.chop(1);
    showValue(text);
    l_str = text;
}

void NumberKeyboard::on_Button_ok_clicked() {
    // Emitted before hiding, so directly connected slots run while the keypad is still up. Hiding
    // also ends a running exec() without destroying the dialog.
    emit sendKeyBoardUIDataToLineEdit(ui->lineEdit->text());
    hide();
}

void NumberKeyboard::on_Button_close_clicked() { hide(); }

// Uses both focused and ui_select, so the two must name the same key when it is called.
void NumberKeyboard::setFocusedStyle(bool focus) {
    const bool ok = ui_select == KEY_OK;
    focused->setStyleSheet(ok ? (focus ? ok_focused_ : ok_normal_) : (focus ? digit_focused_ : digit_normal_));
}

// Every digit, 0 included, is appended: the keypad must be able to take "90".
void NumberKeyboard::appendDigit(char digit) {
    l_str.append(QLatin1Char(digit));
    showValue(l_str);
    qDebug() << "NumberKeyboard digits" << l_str;
}

// The base class is not called, which keeps QDialog's own Escape and Enter handling out; the keys
// act on release.
void NumberKeyboard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(NumberKeyboard)[Press]\n");
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(NumberKeyboard)[Press]\n");
}

void NumberKeyboard::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F5:
        case Qt::Key_F4: {
            const bool right = event->key() == Qt::Key_F5;
            qDebug(right ? "this is right-code [NumberKeyboard][Release] ui_select=%#x"
                         : "this is left-code [NumberKeyboard][Release] ui_select=%#x",
                   ui_select);
            // The old key must be restored before ui_select changes, since the index decides
            // between the OK style and the digit style.
            setFocusedStyle(false);
            // Wraps at both ends; adding KEY_COUNT - 1 steps left without going negative, so with
            // 14 keys index 0 goes to 13.
            ui_select = right ? (ui_select + 1) % KEY_COUNT : (ui_select + KEY_COUNT - 1) % KEY_COUNT;
            focused = keys_[ui_select];
            setFocusedStyle(true);
            break;
        }
        case Qt::Key_F6:
            qDebug("this is OK button(NumberKeyboard)[Release]\n");
            // Relies on keys 1 to 9 holding indexes 0 to 8, directly before KEY_0: index 4 gives
            // '5'.
            if (ui_select < KEY_0) appendDigit(char('1' + ui_select));
            else if (ui_select == KEY_0) appendDigit('0');
            else if (ui_select == KEY_CLEAR) on_ButtonC_clicked();
            else if (ui_select == KEY_DELETE) on_ButtonX_clicked();
            else if (ui_select == KEY_CLOSE) on_Button_close_clicked();
            else on_Button_ok_clicked();
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(NumberKeyboard)[Release]\n");
            on_Button_close_clicked();
            break;
        default:
            break;
    }
}
