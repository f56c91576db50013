// User-mode page: the 16 stored user modes, one at a time. A list box of the
// slots, a summary of the selected one (name, LED size, brightness, contrast,
// sound, whether it is the mode in force) and a detail area listing its six
// windows or, with the focus on More, its on-screen display. Invoke copies
// the slot into the live image; Delete removes its files.
//
// A top-level widget shown with show() (not modal) from the main menu or by
// the mode key of any page (mode_key_to_user_modes). Back returns to the main
// menu, or, when the mode key opened it (g_mode_shortcut_key 1), to a new
// home screen.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace Ui {
class CustomMode;
}
class QLabel;
class QPushButton;
class qevcontrol;

class CustomMode : public QWidget {
    Q_OBJECT
public:
    explicit CustomMode(QWidget* parent = nullptr);
    ~CustomMode() override;

    enum Button : uint8_t { BUTTON_USE = 0, BUTTON_DELETE = 1, BUTTON_MORE = 2, BUTTON_COUNT = 3 };

    // Slot names of the current language into the list box; selects g_mode_select.
    void init();
    // Summary of slot g_mode_select.
    void lcd_para_init();
    // Visibility of the summary and buttons, and the detail area, of slot g_mode_select.
    void image_para_init();
    void menulist_init();
    // Title, buttons, Using marker and not-saved text for g_language.
    void language_changed();
    // Refresh while the page is on screen: the fixed texts on a language change.
    void syncUpdate();
    // 1 when slot g_mode_select holds a saved mode.
    int get_mode_status();
    // Style of a window number tile for window n.
    void color_fill(QLabel* label, char n);
    // kind 0: focus button `index` and refresh; 1: unfocus `index`; 2: unfocus all.
    void qev_button_selinfo(char kind, char index);

    uint8_t ui_select = 0;
    uint8_t button_level = 0;
    uint8_t button_select = 0;
    uint8_t button_hide = 1;

    // For tests and the page's look.
    qevcontrol* listBox() const { return list_box_; }
    QWidget* detail() const { return detail_; }
    QPushButton* button(uint8_t index) const;

public slots:
    void on_Button_use_clicked();
    void on_Button_delete_clicked();
    void slot_Button_back_clicked();
    // The refresh: g_mode_select := ui_select, ID, summary and detail.
    void qev_button_mode_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Places the summary's lines one under the other, each a line of their
    // font high and the name `nameLine` high (the brightness line beside the
    // picture, or, `pictureBelow`, under it), and the rule under them.
    void layOutSummary(bool pictureBelow, int nameLine);
    // Where the window list or the OSD goes: under the summary's rule, down
    // to the buttons.
    QRect detailRect() const;
    void windowList();
    void osdDetail();
    // The name of slot i (1..16) in the list.
    static QString slotName(unsigned i);
    void listKey(int key);
    void buttonKey(int key);
    void closeToHome();
    void closePage();
    const unsigned char* slot() const;

    Ui::CustomMode* ui;
    qevcontrol* list_box_ = nullptr;
    QWidget* detail_ = nullptr;
    QFont detail_font_;
    const QString style_focused_;
    const QString style_normal_;
};

// The open page (0 when none).
extern CustomMode* g_custommode;
