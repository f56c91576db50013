// Device-information page, opened with exec() from the main menu; back
// returns to the main menu.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class MachineState : public StandInPage {
    Q_OBJECT
public:
    explicit MachineState(QWidget* parent = nullptr);
    ~MachineState() override;

protected:
    void back() override;
};
