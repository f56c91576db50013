// Port output view: the 16 output ports of FPGA 0, four at a time, each with
// its link icon, and the loaded area (x, y, width, height) of the selected
// port from the FPGA's parameter RAM image. Read-only; opened with exec()
// from the output menu; back returns to it.
#pragma once

#include <QDialog>

#include <cstdint>

namespace Ui {
class netset;
}
class QLabel;
class QPushButton;

class netset : public QDialog {
    Q_OBJECT
public:
    explicit netset(QWidget* parent = nullptr);
    ~netset() override;

    static constexpr uint8_t kSlots = 4;
    static constexpr uint8_t kPorts = 16;

    void initMenu();
    void para_init() {}
    // Area fields of `port` and the slots' port names.
    void wlan_para_get(unsigned short port);
    // Link icons of the four slots.
    void initWlan();
    void menulist_init();
    void language_changed();
    void syncUpdate();
    void slot_Button_back_clicked();

    uint8_t ui_select = 0;       // selected port
    uint8_t ui_sel = 0;          // its slot
    uint8_t ui_min_select = 0;   // port of slot 0

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void selectSlot(uint8_t slot);
    void placeMarker();
    // The names of the four ports shown, in g_language.
    void portNames();

    Ui::netset* ui;
    QPushButton* slots_[kSlots] = {};
    QPushButton* current_ = nullptr;
};

// The open page (0 when none).
extern netset* g_netset;
