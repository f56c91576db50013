// Screen layout page, opened with exec() from the settings menu; back
// returns to it.
// Until the page is built it shows its title only.
#pragma once

#include "ui/frame/standin_page.h"

class ImageLayout : public StandInPage {
    Q_OBJECT
public:
    explicit ImageLayout(QWidget* parent = nullptr);
    ~ImageLayout() override;

protected:
    void back() override;
};

// The open page (0 when none).
extern ImageLayout* g_imagelayout;
