// Screen layout page: a read-only view of the six output windows. For the
// window chosen with the knob: its name, its source (a crop window shows the
// crop's source), whether it is on, its rectangle, its mirror mode and its
// point-to-point setting. Opened with exec() from the settings menu; back
// returns to it.
#pragma once

#include <QDialog>

#include <cstdint>

namespace Ui {
class ImageLayout;
}

class ImageLayout : public QDialog {
    Q_OBJECT
public:
    explicit ImageLayout(QWidget* parent = nullptr);
    ~ImageLayout() override;

    static constexpr uint8_t kWindows = 6;

    void language_changed();
    void syncUpdate();
    void menulist_init();
    // State line of the shown window; restyles the tab highlight.
    void image_init();
    // Name, source, rectangle, mirror icons and point-to-point of the shown window.
    void image_para_update();
    // Lights mirror icon m + 1 (m 0..3) and darkens the others; m >= 4 leaves them.
    void mirror_select(int m);

    uint8_t ui_select = 0;   // the window shown

public slots:
    void qev_image_button_clicked() {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private slots:
    void slot_Button_back_clicked();

private:
    void showWindow(uint8_t window);
    // The window's name, source and state and the captions under them, each
    // fitted to its label, drawn at one size.
    void fitInfo();
    // The source line's place in the form.
    QRect source_place_;

    Ui::ImageLayout* ui;
};

// The open page (0 when none).
extern ImageLayout* g_imagelayout;
