// Input crop page, opened with exec() from the settings menu or the source
// switch page; back returns to whichever opened it.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class InputCut : public StandInPage {
    Q_OBJECT
public:
    explicit InputCut(QWidget* parent = nullptr);
    ~InputCut() override;

protected:
    void back() override;
};

// The open page (0 when none).
extern InputCut* g_inputcut;
