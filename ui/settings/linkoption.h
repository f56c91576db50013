// Communication sub-menu, opened with exec() from the settings menu; back
// returns to it without refreshing its texts.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class LinkOption : public StandInPage {
    Q_OBJECT
public:
    explicit LinkOption(QWidget* parent = nullptr);
    ~LinkOption() override;

protected:
    void back() override;
};

// The open page (0 when none).
extern LinkOption* g_linkoption;
