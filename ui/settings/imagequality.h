// Picture-quality sub-menu, opened with exec() from the settings menu; back
// returns to it.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class ImageQuality : public StandInPage {
    Q_OBJECT
public:
    explicit ImageQuality(QWidget* parent = nullptr);
    ~ImageQuality() override;

protected:
    void back() override;
};

// The open page (0 when none).
extern ImageQuality* g_imagequality;
