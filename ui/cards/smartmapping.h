// The smart-mapping page as the settings menu, the USB watcher and the FPGA
// manager see it: opened from the settings menu, refreshed by the sync codes
// (100 and 101 a stick arriving and leaving, 102 the stick's files read
// again), left by back unless an operation runs (the progress ring is up),
// and the progress signal of the FPGA manager's operations. The wizard's own
// pages are not here yet: the page shows its title.
#pragma once

#include <QStringList>

#include "ui/frame/standin_page.h"

class SmartMapping : public StandInPage {
    Q_OBJECT
public:
    explicit SmartMapping(QWidget* parent = nullptr);
    ~SmartMapping() override;

    // Leaves the page onto the settings menu; nothing while g_qround_bar is
    // set. GUI thread.
    void Button_back_clicked();
    void syncUpdate(int code);
    // Toggles the mapping display of the LED wall: bit 7 of FPGA 0's
    // register 0, read anew first.
    void on_Button_mapping_state_clicked();

    // Files of the USB stick ("/mnt/usb1/"), read at construction and on 102.
    QStringList usb_files;

signals:
    // Progress 0..100 of the running operation (emitted by the FPGA manager).
    void sig_qround_bar_update(int percent);

protected:
    void back() override;

private:
    void readUsbFiles();
};

// The open page (0 when none).
extern SmartMapping* g_smartmapping;
