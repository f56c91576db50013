// Source switch page, opened from the main menu with exec(). Back returns
// to the main menu unless a layout page is open.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class InputChoose : public StandInPage {
    Q_OBJECT
public:
    explicit InputChoose(QWidget* parent = nullptr);
    ~InputChoose() override;

protected:
    void back() override;
};

// The open page (0 when none).
extern InputChoose* g_inputchoose;
