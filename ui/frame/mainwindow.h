// The front panel's main window and the 10 ms tick.
#pragma once

#include <QMainWindow>

#include <cstdint>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Refreshes the main menu from the parameter image (SyncUpdate::para_sync).
    void syncUpdate();
    // Set after a user mode was called or stored from the mode grid: the next
    // refresh shows the check-mark tip and clears it.
    uint8_t mode_tip_pending = 0;

public slots:
    void slot_update_timer_ticks();
};
