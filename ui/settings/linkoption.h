// Communication menu: serial port and network address. Opened with exec()
// from the settings menu; back returns to it without refreshing its texts.
#pragma once

#include "ui/settings/submenu.h"

namespace Ui {
class LinkOption;
}

class LinkOption : public SubMenu {
    Q_OBJECT
public:
    explicit LinkOption(QWidget* parent = nullptr);
    ~LinkOption() override;

    void para_init() {}
    void language_changed() override;

    // The rows' pages (the buttons' clicks are connected to them).
    void on_Button_linkcom_clicked();
    void on_Button_linkwlan_clicked();

protected:
    void releaseGlobal() override;
    bool refreshesOptionOnBack() const override { return false; }

private:
    Ui::LinkOption* ui;
};

// The open menu (0 when none).
extern LinkOption* g_linkoption;
