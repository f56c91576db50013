// EDID settings page: for each of the six inputs the timing its EDID
// announces (width, height, refresh 60 or 30 Hz). Level 0 walks the inputs
// with a card of the stored timing, level 1 is the edit form (W and H on the
// keypad, the refresh, Delete, Cancel, SAVE), level 2 chooses the refresh.
// Opened with exec() from the source switch page; back returns to it.
#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>

namespace Ui {
class EDIDset;
}
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class EDIDset : public QDialog {
    Q_OBJECT
public:
    explicit EDIDset(QWidget* parent = nullptr);
    ~EDIDset() override;

    enum Level : uint8_t { LEVEL_SOURCE = 0, LEVEL_FORM = 1, LEVEL_RATE = 2 };
    enum Line : uint8_t { LINE_W = 0, LINE_H = 1, LINE_RATE = 2, LINE_DELETE = 3, LINE_CANCEL = 4, LINE_SAVE = 5 };
    static constexpr uint8_t kLines = 6;
    static constexpr uint8_t kPositions = 6;
    // What SAVE accepts for W and H (what the input's EDID can carry).
    static constexpr int kMinSide = 1;
    static constexpr int kMaxSide = 4095;

    void syncUpdate();
    void language_changed();
    void menulist_init();
    void source_init();
    void on_Button_freq_clicked();
    // SAVE: refused unless W and H are decimal numbers in 1..4095 (nothing
    // written, the form stays open with the bad field focused in red).
    void qev_button_ok_clicked();
    void qev_button_cancel_clicked();

    uint8_t ui_select = 0;
    uint8_t ui_line_select = 0;
    uint8_t ui_seltype = 0;
    uint8_t rate_is_60 = 0;
    uint8_t saved_rate_is_60 = 0;
    uint8_t edid_source = 2;   // SRC_HDMI1

    QFrame* highlight() const { return highlight_; }
    QFrame* card() const { return card_; }
    QPushButton* button(uint8_t line) const;

public slots:
    void qev_button_input_clicked();
    void qev_button_source_clicked();
    void show_numberkeyboard_ui(QString);
    void confirmString(QString text);
    void slot_Button_back_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // The widget of a form line (field, refresh value or button).
    QWidget* lineWidget(uint8_t line) const;
    QString lineStyle(uint8_t line, bool focused) const;
    void moveLine(uint8_t line);
    void closeForm();
    void setLevel0Look(bool level0);
    // "EDID source:" and the name of the source chosen, fitted to its label.
    void showSourceName();
    // Puts the edit form's captions and fields in their cells, the captions
    // in the form's row (as the form gives it, before any fit).
    void placeFormInCells();
    // Places the edit form's captions and fields: in their cells where each
    // caption fits its cell at its size, else packed from the left.
    void layOutForm();

    Ui::EDIDset* ui;
    QWidget* rows_[5] = {};   // Delete, Cancel, SAVE, lineEdit_W, lineEdit_H
    QString field_names_[2];
    QLineEdit* focused_field_ = nullptr;
    QPushButton* focused_button_ = nullptr;
    QFrame* highlight_ = nullptr;
    QFrame* card_ = nullptr;
    QString source_name_;
    QRect caption_row_;   // the captions' row as the form gives it
    QString saved_rate_text_;   // the refresh shown when its choice began
    QFont font_;
    const QString highlight_form_, highlight_level0_, card_form_, card_level0_;
    const QString field_normal_, field_focused_, button_normal_, button_focused_, rate_choosing_;
};

// The open page (0 when none).
extern EDIDset* g_edidset;
