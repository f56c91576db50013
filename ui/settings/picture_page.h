// The two picture pages, `quality` (brightness, sharpness, contrast,
// saturation, Reset) and `temperature` (colour preset and the red, green and
// blue gains): rows browsed with the knob, a value edited in place between
// two OKs. Every value is 0..100 and is written into the low byte of its
// field of the picture block (the high byte keeps its value).
#pragma once

#include "settings_page.h"

class QComboBox;
class QLineEdit;

class PicturePage : public SettingsPage {
    Q_OBJECT
public:
    // Edit steps of updownset_sel_value.
    enum EditOp : char { OP_UP = 0, OP_DOWN = 1, OP_KEEP = 2, OP_RESTORE = 3 };
    static constexpr int kMin = 0;
    static constexpr int kMax = 100;

    // Enters edit on the focused row: value and saved value from its text.
    void get_sel_value();
    // One edit step. A knob step (up, down) is dropped while the scaler has
    // not taken the previous change (para_change_flag set); keeping or
    // restoring the value always writes it.
    void updownset_sel_value(char op);

    uint8_t edit = 0;
    int value = 0;
    int saved_value = 0;

    // Field styles: white text on rgb(33, 36, 53), 1 px border by look.
    static QString fieldStyle(RowLook look);
    static QString comboStyle(RowLook look);

protected:
    using SettingsPage::SettingsPage;
    // The field shown on `row` and its image offset (0: no value).
    virtual QLineEdit* field(int row) const = 0;
    virtual unsigned offset(int row) const = 0;
    // Shows the field of `offset` as the decimal text of its signed 16-bit value.
    static void showField(QLineEdit* field, unsigned offset);

    // Edit-mode keys of a value row.
    void editKnob(int step) { updownset_sel_value(step < 0 ? OP_DOWN : OP_UP); }
    void endEdit(char op);
};
