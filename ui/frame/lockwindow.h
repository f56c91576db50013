// Home screen, shown over the main window at start, by the main menu's back
// key and by the user-mode page's back key after the mode key opened it.
// Until the screen is built it covers the panel with its title and follows
// the home screen's keys: OK closes it onto the main menu, mode opens the
// user-mode page, the knob and back do nothing.
#pragma once

#include <QDialog>

class QLabel;

class LockWindow : public QDialog {
    Q_OBJECT
public:
    explicit LockWindow(QWidget* parent = nullptr);
    ~LockWindow() override;

    void language_changed();
    // Refresh after a change from elsewhere (SyncUpdate::para_sync).
    void syncUpdate();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void leave();
    QLabel* title_;
};
