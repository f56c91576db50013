// Test-pattern page, opened with exec() from the settings menu; back returns
// to it.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class test_chart : public StandInPage {
    Q_OBJECT
public:
    explicit test_chart(QWidget* parent = nullptr);
    ~test_chart() override;

protected:
    void back() override;
};

// The open page (0 when none).
extern test_chart* g_test_chart;
