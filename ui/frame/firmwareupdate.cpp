/*
 * Animates a full-panel notice during an update: a picture moving up and down and a centred text
 * with changing dots. firmware_update_start shows the single dialog, update_time_deal moves it
 * according to G_timeTicks, and firmware_update_over closes it and clears g_move_update. That
 * pointer is the shared switch: while it is null, a tick changes nothing.
 */
#include "firmwareupdate.h"

#include <QLabel>
#include <cstdio>

#include "core/global.h"
#include "ui/frame/panel.h"

FirmwareUpdate* g_move_update = nullptr;

namespace {
constexpr int kPanelWidth = 320;
constexpr int kPictureSize = 64;
constexpr int kTextY = 200;
constexpr int kTextHeight = 17;
constexpr int kChineseCharWidth = 13;
constexpr int kOtherCharWidth = 15;
constexpr int kDotCharWidth = 13;          // the text step: 13 px a character in every language
constexpr unsigned kPictureEvery = 2;      // ticks per picture step
constexpr unsigned kTextEvery = 100;       // ticks per text step
}  // namespace

FirmwareUpdate::FirmwareUpdate(QWidget* parent) : QDialog(parent) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("FirmwareUpdate"));
    resize(kPanelWidth, 240);
    setStyleSheet(QStringLiteral("background-color: rgb(16, 16, 28);"));
    setWindowTitle(QStringLiteral("Dialog"));
    picture_ = new QLabel(this);
    panel::setPixmap(picture_, panel::image(QStringLiteral("update")));
    picture_->setScaledContents(true);
    picture_->setGeometry(x_, y_, kPictureSize, kPictureSize);
    text_ = new QLabel(this);
    text_->setStyleSheet(QStringLiteral("color: #FFFFFF;font: 13px"));
    text_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Has to come after text_ is created, since it sets that label's text and geometry.
    language_changed();
}

QString FirmwareUpdate::baseText() const {
    return g_language == LANG_CHINESE ? QString::fromUtf8("升级中，请勿断电 ") : QStringLiteral("Updating ");
}

// The width is estimated from the character count, not measured: "Updating ." has 10 characters,
// at 13 px that is 130, so the label starts at x (320 - 130) / 2 = 95.
void FirmwareUpdate::placeText(const QString& text, int pixelsPerChar) {
    const int width = int(text.size()) * pixelsPerChar;
    text_->setText(text);
    text_->setGeometry((kPanelWidth - width) / 2, kTextY, width, kTextHeight);
}

void FirmwareUpdate::language_changed() {
    placeText(baseText(), g_language == LANG_CHINESE ? kChineseCharWidth : kOtherCharWidth);
}

void FirmwareUpdate::handleTimerID1() {
    if (down_) {
        // The turn is found by equality, so y_ must start within the limits and move by 1.
        if (y_ == kPictureBottom) {
            y_ = kPictureBottom - 1;
            down_ = 0;
        } else {
            ++y_;
        }
    } else {
        if (y_ == kPictureTop) {
            y_ = kPictureTop + 1;
            down_ = 1;
        } else {
            --y_;
        }
    }
    picture_->setGeometry(x_, y_, kPictureSize, kPictureSize);
}

void FirmwareUpdate::handleTimerID2() {
    static const char* const kDots[] = {"...", ".", ".."};
    // Counting first makes the sequence begin with one dot: steps_ 1, 2, 3 pick ".", "..", "...".
    ++steps_;
    placeText(baseText() + QLatin1String(kDots[steps_ % 3]), kDotCharWidth);
}

void FirmwareUpdate::update_time_deal() {
    if (!g_move_update) return;
    const unsigned now = G_timeTicks;
    if (now % kPictureEvery == 0) handleTimerID1();
    if (now % kTextEvery == 0) handleTimerID2();
    repaint();
}

void firmware_update_start() {
    if (!g_move_update) g_move_update = new FirmwareUpdate();
    g_move_update->show();
}

void firmware_update_over() {
    if (!g_move_update) return;
    // Set here so that this close also frees the dialog, which has no parent to do it.
    g_move_update->setAttribute(Qt::WA_DeleteOnClose);
    g_move_update->close();
    g_move_update = nullptr;
    if (g_debugSwitch == 254) std::printf("\n update_over !!!");
}
