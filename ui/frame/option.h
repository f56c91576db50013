// Settings menu, opened with exec() from the main menu; back returns to the
// main menu.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class Option : public StandInPage {
    Q_OBJECT
public:
    explicit Option(QWidget* parent = nullptr);
    ~Option() override;

protected:
    void back() override;
};
