// Output sub-menu, opened with exec() from the settings menu; back returns
// to it.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class OutputSet : public StandInPage {
    Q_OBJECT
public:
    explicit OutputSet(QWidget* parent = nullptr);
    ~OutputSet() override;

protected:
    void back() override;
};

// The open page (0 when none).
extern OutputSet* g_outputset;
