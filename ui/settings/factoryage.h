// Aging-log viewer, opened from the advanced-settings menu; back returns to
// it. Until the page is built it shows its title, the number of records and
// the last record.
#pragma once

#include "ui/frame/standin_page.h"

class QLabel;

class factoryage : public StandInPage {
    Q_OBJECT
public:
    explicit factoryage(QWidget* parent = nullptr);
    ~factoryage() override;

    // Redraws the page from factoryage_log.
    void update_agelog();

protected:
    void back() override;

private:
    QLabel* records_;
};

// The open page (0 when none).
extern factoryage* g_factoryage;
