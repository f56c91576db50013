// Colour-temperature page: the preset (custom, warm, nature, cool) and the
// red, green and blue gains (0..100). Opened with exec() from the picture
// menu; back returns to it.
#pragma once

#include "picture_page.h"

namespace Ui {
class temperature;
}

class temperature : public PicturePage {
    Q_OBJECT
public:
    explicit temperature(QWidget* parent = nullptr);
    ~temperature() override;

    static constexpr uint8_t kPresets = 4;
    static constexpr uint8_t kPresetRow = 0;

    void para_init();
    void menulist_init();
    void language_changed();
    void syncUpdate();
    // Writes the preset index into the low byte of 0x888.
    void on_button_type_clicked();

    uint8_t preset = 0;
    uint8_t remembered_preset = 0;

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
    void showPreset();
    Ui::temperature* ui;
};

// The open page (0 when none).
extern temperature* g_temperature;
