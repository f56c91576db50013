// Picture menu: picture quality and colour temperature. Opened with exec()
// from the settings menu; back returns to it.
#pragma once

#include "ui/settings/submenu.h"

namespace Ui {
class ImageQuality;
}

class ImageQuality : public SubMenu {
    Q_OBJECT
public:
    explicit ImageQuality(QWidget* parent = nullptr);
    ~ImageQuality() override;

    void para_init() {}
    void language_changed() override;

public slots:
    void on_Button_quality_clicked();
    void on_Button_temperature_clicked();

protected:
    void releaseGlobal() override;

private:
    Ui::ImageQuality* ui;
};

// The open menu (0 when none).
extern ImageQuality* g_imagequality;
