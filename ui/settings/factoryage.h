// Aging-log page: the records the main window's tick takes every three
// minutes, 16 a page with Next and Priv, the number of records, the page
// number and five counters of how far FPGA register 42 advanced between two
// records. Read-only; its texts are fixed. Opened with exec() from the
// advanced-settings menu after the aging access code; back returns to it.
#pragma once

#include <QFont>
#include <QString>

#include "settings_page.h"

namespace Ui {
class factoryage;
}
class QLabel;

class factoryage : public SettingsPage {
    Q_OBJECT
public:
    explicit factoryage(QWidget* parent = nullptr);
    ~factoryage() override;

    static constexpr int kRecordsPerPage = 16;

    void para_init() {}
    void menulist_init();
    // Builds the log view: the idle text (the time and "aging") or the page.
    void ageloginit();
    // Renders the current page, the counters, the record count and the page number.
    void update_agelog();
    void syncUpdate() {}

    // Pages of the log as it is now.
    static int pages();
    // One record as a line of the page; empty when it has not five fields.
    static QString recordLine(const QString& record);

    uint8_t page_index = 0;
    QLabel* logLabel() const { return log_label_; }
    QWidget* row(int i) const { return rows_[size_t(i)]; }

public slots:
    void on_ButtonNext_clicked();
    void on_ButtonPriv_clicked();
    void slot_Button_back_clicked();

protected:
    void knob(int step) override { moveFocus(step); }
    void okKey() override;
    void backKey() override { slot_Button_back_clicked(); }
    void modeKey() override;
    void styleRow(int row, RowLook look) override;

private:
    void showCounters(bool zero);
    Ui::factoryage* ui;
    QFont font_;
    QWidget* log_view_ = nullptr;
    QLabel* log_label_ = nullptr;
    QString page_text_;
};

// The open page (0 when none).
extern factoryage* g_factoryage;
