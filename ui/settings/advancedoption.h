// Advanced menu: LCD display, other settings, receiving-card recovery,
// factory reset and the aging log. Opened with exec() from the settings
// menu; back returns to it. The recovery row is usable only while the
// recovery folder lists a package file; the aging row asks for the access
// code on the keypad at every opening.
#pragma once

#include <QString>

#include "ui/settings/submenu.h"

namespace Ui {
class AdvancedOption;
}

class AdvancedOption : public SubMenu {
    Q_OBJECT
public:
    explicit AdvancedOption(QWidget* parent = nullptr);
    ~AdvancedOption() override;

    enum Row : uint8_t { ROW_LCD = 0, ROW_OTHER = 1, ROW_RECOVERY = 2, ROW_FACTORY = 3, ROW_AGE = 4 };
    static constexpr const char* kAgingCode = "8247";

    void para_init() {}
    // Re-reads the recovery folder, then the texts and the recovery row's look.
    void language_changed() override;

    // Any thread: the menu re-reads the recovery folder and its texts, queued
    // into the GUI thread; acts only while the menu is on screen then.
    static void request_refresh();

    uint8_t recoveryUsable() const { return recovery_usable_; }

public slots:
    void on_Button_LCDshow_clicked();
    void on_Button_other_clicked();
    void on_Button_rcv_recovery_clicked();
    void on_Button_factory_clicked();
    void on_Button_age_clicked();
    // The keypad's entry: the aging page opens on the access code.
    void confirmString(QString text);

protected:
    void releaseGlobal() override;
    QString rowStyle(uint8_t index, bool focused) const override;

private:
    Ui::AdvancedOption* ui;
    const QString style_gray_;
    const QString style_gray_focused_;
    uint8_t recovery_usable_ = 0;
    uint8_t age_access_ = 0;
    // Set while this menu's own code entry runs, so that entries typed on
    // the keypad for the pages above the menu never reach the code check.
    bool asking_code_ = false;
};

// The open menu (0 when none).
extern AdvancedOption* g_advancedoption;
