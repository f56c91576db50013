// Output menu: LED size and port output. Opened with exec() from the settings
// menu; back returns to it. label_info shows the current LED size.
#pragma once

#include "ui/settings/submenu.h"

namespace Ui {
class OutputSet;
}

class OutputSet : public SubMenu {
    Q_OBJECT
public:
    explicit OutputSet(QWidget* parent = nullptr);
    ~OutputSet() override;

    // Texts and the LED size line.
    void language_changed() override;

public slots:
    void on_Button_ledset_clicked();
    void on_Button_lanset_clicked();

protected:
    void releaseGlobal() override;

private:
    Ui::OutputSet* ui;
};

// The open menu (0 when none).
extern OutputSet* g_outputset;

// Back on a page of the output menu: the page closes with delete-on-close
// (its global cleared by the caller) and the output menu is refreshed and on
// screen again.
void leavePageToOutputSet(QDialog* page);
