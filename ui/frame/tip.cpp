#include "tip.h"

#include <QFrame>
#include <QLabel>
#include <cstdio>

#include "core/global.h"
#include "ui/frame/panel.h"


namespace {

struct TipLayout {
    int kind;
    QRect dialog;
    QRect frame;
    QRect content;
};

const TipLayout kLayouts[] = {
    {TIP::TIP_DONE, {100, 60, 120, 120}, {0, 0, 120, 120}, {20, 20, 80, 80}},
    {TIP::TIP_USB_IN, {50, 60, 220, 120}, {0, 0, 220, 120}, {5, 5, 200, 100}},
    {TIP::TIP_USB_OUT, {50, 60, 220, 120}, {0, 0, 220, 120}, {5, 5, 200, 100}},
    {TIP::TIP_READING, {50, 60, 220, 120}, {0, 0, 220, 120}, {5, 5, 200, 100}},
};

constexpr int kTextPixels = 15;  // the notices' text size where the text fits

QString tipText(int kind) {
    switch (kind) {
    case TIP::TIP_USB_IN:
        return panel::text("U盘已接入\n请稍候…", "USB driver is connected,please wait...",
                           "Драйвер USB подключен,\nпожалуйста,подождите...", "Usb đã truy cập\nxin vui lòng chờ …");
    case TIP::TIP_USB_OUT:
        return panel::text("U盘已拔出", "USB drive is unplugged.", "USB-накопитель отключен \nот сети.",
                           "USB Thì không kết nối.");
    default:
        return panel::text("正在读取中，请稍候…", "Reading the data,pls wait",
                           "Прочитайте данные,\nпожалуйста,подождите", "Đang đọc,xin vui lòng chờ …");
    }
}

}  // namespace

TIP::TIP(QWidget* parent) : QDialog(parent) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("TIP"));
    resize(160, 120);
    setWindowTitle(QStringLiteral("Dialog"));
    QMetaObject::connectSlotsByName(this);
}

QLabel* TIP::build(int kind) {
    delete frame_;
    frame_ = nullptr;
    const TipLayout* layout = nullptr;
    for (const TipLayout& l : kLayouts)
        if (l.kind == kind) layout = &l;
    if (!layout) return nullptr;

    setGeometry(layout->dialog);
    frame_ = new QFrame(this);
    frame_->setGeometry(layout->frame);
    frame_->setStyleSheet(QStringLiteral("background-color:rgb(136, 138, 133);"));
    auto* label = new QLabel(frame_);
    label->setGeometry(layout->content);
    return label;
}

void TIP::tip_create(int kind) {
    if (kind != TIP_DONE) {
        showText(kind, tipText(kind));
        return;
    }
    QLabel* label = build(kind);
    panel::setPixmap(label, panel::image(QStringLiteral("check_180")));
    label->setScaledContents(true);
    frame_->show();
    tip_show();
}

void TIP::tip_message(const QString& text) { showText(TIP_READING, text); }

void TIP::showText(int kind, const QString& text) {
    QLabel* label = build(kind);
    if (!label) return;
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setWordWrap(false);
    panel::setFittedText(label, text, kTextPixels, true);
    frame_->show();
    tip_show();
}

void TIP::tip_show() {
    g_tip_flag = 1;
    if (running_) return;
    running_ = true;
    exec();
    running_ = false;
}

void TIP::tip_outtime_deal() {
    if (++ticks_ < kShowTicks) return;
    hide();
    ticks_ = 0;
    g_tip_flag = 0;
    if (g_debugSwitch == 254) std::printf("\n tip over! ");
}
