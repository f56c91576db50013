// User-mode page, shown with show() from the main menu or by the mode key of
// any page. Back returns to the main menu, or, when the mode key opened it
// (g_mode_shortcut_key 1), to a new home screen.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class CustomMode : public StandInPage {
    Q_OBJECT
public:
    explicit CustomMode(QWidget* parent = nullptr);
    ~CustomMode() override;

protected:
    void back() override;
};

// The open page (0 when none).
extern CustomMode* g_custommode;
