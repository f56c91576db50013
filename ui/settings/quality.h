// Picture page: brightness, sharpness, contrast and saturation (0..100) and
// a Reset row that puts the picture block back to its defaults. Opened with
// exec() from the picture menu; back returns to it.
#pragma once

#include "picture_page.h"

namespace Ui {
class quality;
}

class quality : public PicturePage {
    Q_OBJECT
public:
    explicit quality(QWidget* parent = nullptr);
    ~quality() override;

    static constexpr uint8_t kValueRows = 4;
    static constexpr uint8_t kResetRow = 4;

    void para_init();
    void menulist_init();
    void language_changed();
    void syncUpdate();
    // The picture block (0x880..0x88F) from the default list, then the
    // fields re-read.
    void on_Button_reset_clicked();

public slots:
    void slot_Button_back_clicked();

protected:
    QLineEdit* field(int row) const override;
    unsigned offset(int row) const override;
    void knob(int step) override;
    void okKey() override;
    void backKey() override;
    void modeKey() override;
    void styleRow(int row, RowLook look) override;

private:
    Ui::quality* ui;
};

// The open page (0 when none).
extern quality* g_quality;
