// The read-only device-information page: serial number, the link state of
// the 16 output ports, the online state of the six inputs, the program and
// FPGA versions. Opened from the main menu with exec(); back returns there.
#pragma once

#include <QDialog>

namespace Ui {
class MachineState;
}
class QFrame;
class QLabel;

class MachineState : public QDialog {
    Q_OBJECT
public:
    explicit MachineState(QWidget* parent = nullptr);
    ~MachineState() override;

    // Output ports shown on the page.
    static constexpr unsigned kPorts = 16;

    void version_changed();
    // Rebuilds the port row from the FPGA manager's link word (all offline
    // when there is no FPGA manager).
    void initWlan();
    void source_check();
    void language_changed();
    // Refresh: language, input icons on every code, the ports on SYNC_LINK_STATE.
    void syncUpdate(int code);

    QFrame* portFrame() const { return port_frame; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private slots:
    void on_Button_back_clicked();

private:
    QLabel* sourceIcon(unsigned source) const;
    void leave();

    Ui::MachineState* ui;
    QFrame* port_frame = nullptr;
};
