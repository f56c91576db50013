// Factory page: the UI language and three resets of the parameter image
// from the default list ("Keep IP", "Keep IP,EDIP", "Reset ALL"), and two
// lines showing which OSD fonts the scaler's flash holds. Opened with exec()
// from the advanced-settings menu; back returns to it.
#pragma once

#include "settings_page.h"

namespace Ui {
class factory;
}

class factory : public SettingsPage {
    Q_OBJECT
public:
    explicit factory(QWidget* parent = nullptr);
    ~factory() override;

    static constexpr uint8_t kLanguageRow = 0;
    static constexpr uint8_t kLanguages = 4;

    void para_init() {}
    void menulist_init();
    void language_changed();
    void syncUpdate();
    void on_Button_lang_clicked();
    void on_Button_reset1_clicked();   // "Keep IP"
    void on_Button_reset2_clicked();   // "Keep IP,EDIP"
    void on_Button_reset3_clicked();   // "Reset ALL"

    uint8_t edit = 0;
    uint8_t language_index = 0;
    QWidget* row(int i) const { return rows_[size_t(i)]; }

public slots:
    void slot_Button_back_clicked();

protected:
    void knob(int step) override;
    void okKey() override;
    void backKey() override { slot_Button_back_clicked(); }
    void modeKey() override;
    void styleRow(int row, RowLook look) override;

private:
    enum class Reset { KeepIp, KeepIpEdid, All };
    void reset(Reset kind);
    void fontLines();
    Ui::factory* ui;
};

// The open page (0 when none).
extern factory* g_factory;
