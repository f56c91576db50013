// LED size page: the width and height of the LED canvas typed on the keypad,
// each entry clamped at once (64..8188 per side and a pixel-count limit);
// Apply writes the new canvas into the parameter image, makes window 0 fill
// it, switches the other windows off and starts the LED-size hand-off to the
// FPGA manager. Opened with exec() from the output menu; back returns to it.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

namespace Ui {
class ledset;
}
class QLineEdit;
class QWidget;

class ledset : public QDialog {
    Q_OBJECT
public:
    explicit ledset(QWidget* parent = nullptr);
    ~ledset() override;

    enum Item : uint8_t { ITEM_WIDTH = 0, ITEM_HEIGHT = 1, ITEM_APPLY = 2, ITEM_CANCEL = 3, ITEM_COUNT = 4 };
    // Side limits and pixel-count limits of an entry.
    static constexpr int kMinSide = 64;
    static constexpr int kMaxSide = 8188;
    static constexpr long kMaxPixels = 10485760;        // 0xA00000
    static constexpr long kMaxPixelsHeightEntry = 13000000;
    static constexpr int kOtherSideAtMax = 1280;        // kMaxPixels / kMaxSide

    void para_init();
    void menulist_init();
    void language_changed();
    void syncUpdate();
    // Apply: nothing unless both fields hold numbers in 64..8188; else the
    // first bad field takes the focus, bordered in red.
    void on_Button_apply1_clicked();
    void slot_Button_back_clicked();

    uint8_t ui_select = 0;
    QWidget* item(uint8_t index) const { return items_[index]; }

public slots:
    void show_numberkeyboard_ui(QString);
    void confirmString(QString text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QString itemStyle(uint8_t index, bool focused) const;
    void moveFocus(uint8_t index);

    Ui::ledset* ui;
    QWidget* items_[ITEM_COUNT] = {};
    QLineEdit* current_edit_ = nullptr;
    QWidget* current_button_ = nullptr;
    QString entry_name_;   // object name of the field the keypad was opened for
    const QString edit_normal_;
    const QString edit_focused_;
    const QString button_normal_;
    const QString button_focused_;
    const QString edit_bad_;
};

// The open page (0 when none).
extern ledset* g_ledset;
