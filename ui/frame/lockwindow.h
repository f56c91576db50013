// The home/status screen: LED size, address, brightness, contrast, audio and
// one tile per output window (number, source or crop name, signal state,
// black and freeze marks). Shown over the main window at start, by the main
// menu's back key and by the user-mode page's back key after the mode key
// opened it. It changes nothing: OK or a tap opens the main menu, the mode
// key the user-mode page.
#pragma once

#include <QDialog>

namespace Ui {
class LockWindow;
}
class QFrame;
class QLabel;

class LockWindow : public QDialog {
    Q_OBJECT
public:
    explicit LockWindow(QWidget* parent = nullptr);
    ~LockWindow() override;

    // LED size, brightness and contrast numbers, audio icon.
    void para_init();
    // Rebuilds the six window tiles from scratch.
    void image_init();
    void language_changed();
    // Refresh after a parameter change (SyncUpdate::para_sync on PAGE_HOME).
    void syncUpdate();
    void ip_changed();
    // 1 when the audio of the window in RAM_AUDIO_WIN is on (window 1 for a
    // value above 5), else 0.
    int volume_check();

    // The tile area of the last build (null before the first).
    QFrame* tileFrame() const { return tile_frame; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private slots:
    void on_main_Button_clicked();

private:
    void ledSizeText();
    // The top line's LED size and address at one size.
    void topLineAsOne();
    // Closes the screen onto the main menu.
    void openMainMenu();
    void buildTile(unsigned window, unsigned screenOff);

    Ui::LockWindow* ui;
    QFrame* tile_frame = nullptr;
    QLabel* tile_number = nullptr;
    QLabel* tile_name = nullptr;
    QLabel* tile_info = nullptr;
    QLabel* tile_freeze = nullptr;
};
