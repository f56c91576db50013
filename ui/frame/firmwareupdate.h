// Full-panel dialog shown while the PC protocol runs an update: a picture
// bouncing between y 60 and 116 and a "do not power off" text whose dots
// grow once a second, both moved by the 10 ms tick (update_time_deal) while
// g_update_flag is set. At most one instance, in g_move_update.
#pragma once

#include <QDialog>

class QLabel;

class FirmwareUpdate : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPictureX = 128;
    static constexpr int kPictureTop = 60;
    static constexpr int kPictureBottom = 116;

    explicit FirmwareUpdate(QWidget* parent = nullptr);

    // Base text for g_language without dots.
    void language_changed();
    // One tick: picture step on even ticks, text step every 100 ticks, repaint.
    void update_time_deal();
    void handleTimerID1();   // picture step
    void handleTimerID2();   // text step

    QLabel* picture() const { return picture_; }
    QLabel* text() const { return text_; }
    int pictureY() const { return y_; }

private:
    QString baseText() const;
    void placeText(const QString& text, int pixelsPerChar);

    QLabel* picture_;
    QLabel* text_;
    int x_ = kPictureX;
    int y_ = kPictureTop;
    unsigned steps_ = 0;
    uint8_t down_ = 1;
};

extern FirmwareUpdate* g_move_update;

// Shows the dialog, creating it when there is none (GUI thread).
void firmware_update_start();
// Closes and forgets the dialog; nothing when there is none (GUI thread).
void firmware_update_over();
