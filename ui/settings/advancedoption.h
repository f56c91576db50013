// Advanced-settings sub-menu, opened with exec() from the settings menu;
// back returns to it.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class AdvancedOption : public StandInPage {
    Q_OBJECT
public:
    explicit AdvancedOption(QWidget* parent = nullptr);
    ~AdvancedOption() override;

protected:
    void back() override;
};

// The open page (0 when none).
extern AdvancedOption* g_advancedoption;
