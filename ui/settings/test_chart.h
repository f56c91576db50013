// Test-pattern page: eight pattern tiles and Close, opened with exec() from
// the settings menu. OK on a tile puts its pattern on the LED output (the
// scaler shows RAM_TEST_PATTERN); back or Close turns it off and returns to
// the menu; the mode key leaves the pattern on.
#pragma once

#include "settings_page.h"

namespace Ui {
class test_chart;
}

class test_chart : public SettingsPage {
    Q_OBJECT
public:
    explicit test_chart(QWidget* parent = nullptr);
    ~test_chart() override;

    static constexpr uint8_t kPatterns = 8;
    static constexpr uint8_t kCloseRow = kPatterns;

    void menulist_init();
    void language_changed();
    void syncUpdate();
    QWidget* row(int i) const { return rows_[size_t(i)]; }

public slots:
    // Pattern ui_select + 1 on (0 for Close).
    void slot_Button_on_clicked();
    // Pattern off, page closed onto the settings menu.
    void slot_Button_back_clicked();

protected:
    void knob(int step) override { moveFocus(step); }
    void okKey() override;
    void backKey() override { slot_Button_back_clicked(); }
    void modeKey() override;
    void styleRow(int row, RowLook look) override;

private:
    void writePattern(uint8_t value);
    Ui::test_chart* ui;
};

// The open page (0 when none).
extern test_chart* g_test_chart;
