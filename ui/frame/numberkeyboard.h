// The shared on-screen keypad: one instance for the whole run (created by the
// main window, placed on the right half of the panel), worked with the knob
// and OK. A page calls label_show(), runs it with exec() and receives the
// confirmed text through sendKeyBoardUIDataToLineEdit.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>

namespace Ui {
class NumberKeyboard;
}
class QPushButton;

class NumberKeyboard : public QDialog {
    Q_OBJECT
public:
    explicit NumberKeyboard(QWidget* parent = nullptr);
    ~NumberKeyboard() override;

    // Keys in walking order (ui_select).
    enum Key : uint8_t {
        KEY_1 = 0,        // KEY_1 .. KEY_1 + 8: digits 1..9
        KEY_0 = 9,
        KEY_CLEAR = 10,
        KEY_DELETE = 11,
        KEY_CLOSE = 12,
        KEY_OK = 13,
        KEY_COUNT = 14,
    };

    void menulist_init();
    // Title, value shown, a fresh accumulator and the texts of g_language.
    void label_show(QString title, QString value);
    // A field's name as a title: in Chinese, and in the panel's other
    // languages. Shown in g_language, and in the new language when it
    // changes while the keypad is up.
    struct Title {
        const char* chinese;
        const char* other;
    };
    static constexpr Title kWidthTitle = {"宽", "W"};
    static constexpr Title kHeightTitle = {"高", "H"};
    void label_show(Title title, QString value);
    void language_changed();

    uint8_t ui_select = 0;
    QPushButton* focused = nullptr;

    // For tests and the pages' look: the widgets of the form.
    QString shownText() const;
    QString titleText() const;
    QPushButton* key(uint8_t index) const { return keys_[index]; }

signals:
    void sendKeyBoardUIDataToLineEdit(QString text);

public slots:
    void on_ButtonC_clicked();
    void on_ButtonX_clicked();
    void on_Button_ok_clicked();
    void on_Button_close_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void showTitle(std::function<QString()> title, QString value);
    void setFocusedStyle(bool focus);
    void appendDigit(char digit);
    void showValue(const QString& value);

    Ui::NumberKeyboard* ui;
    // The title's size in the form, in pixels: each title is fitted from it.
    int title_pixels_ = 0;
    std::function<QString()> title_;
    // The value's font in the form, stepped down for a value wider than the field.
    QFont value_font_;
    const QString digit_normal_;
    const QString digit_focused_;
    const QString ok_normal_;
    const QString ok_focused_;
    QPushButton* keys_[KEY_COUNT] = {};
};
