#include "tip.h"

#include <QFrame>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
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
    {TIP::TIP_SAVE_FAILED, {50, 60, 220, 120}, {0, 0, 220, 120}, {5, 5, 200, 100}},
};

constexpr int kTextPixels = 15;   // the notices' text size where the text fits

// A notice's text in the four languages.
struct NoticeTexts {
    const char* chinese;
    const char* english;
    const char* russian;
    const char* vietnamese;
};

const NoticeTexts& noticeTexts(int kind) {
    static const NoticeTexts usbIn = {"U盘已接入\n请稍候…", "USB driver is connected,please wait...",
                                      "Драйвер USB подключен,\nпожалуйста,подождите...",
                                      "Usb đã truy cập\nxin vui lòng chờ …"};
    static const NoticeTexts usbOut = {"U盘已拔出", "USB drive is unplugged.", "USB-накопитель отключен \nот сети.",
                                       "USB Thì không kết nối."};
    static const NoticeTexts reading = {"正在读取中，请稍候…", "Reading the data,pls wait",
                                        "Прочитайте данные,\nпожалуйста,подождите", "Đang đọc,xin vui lòng chờ …"};
    static const NoticeTexts saveFailed = {"保存失败!", "Save failed!", "Сохранение не удалось!", "Lưu thất bại!"};
    switch (kind) {
    case TIP::TIP_USB_IN: return usbIn;
    case TIP::TIP_USB_OUT: return usbOut;
    case TIP::TIP_SAVE_FAILED: return saveFailed;
    default: return reading;
    }
}

QString tipText(int kind) {
    const NoticeTexts& t = noticeTexts(kind);
    return panel::text(t.chinese, t.english, t.russian, t.vietnamese);
}

// `text` with the blank before a word of punctuation alone ("chờ …") made
// one that does not break: a line never starts with "…" on its own.
QString keepPunctuationWithItsWord(QString text) {
    static const QRegularExpression kLonePunctuation(QStringLiteral(" (?=[\\p{P}]+(\\s|$))"));
    return text.replace(kLonePunctuation, QString(QChar(0x00A0)));
}

// Whether `text`, its lines wrapped at blanks where they are wider than
// `room`, fits it in `font`.
bool fitsWrapped(const QFont& font, const QString& text, const QSize& room) {
    return panel::wordsFit(font, text, room.width()) && panel::wrappedHeight(font, text, room.width()) <= room.height();
}

// The size in pixels of a notice's box: the notices' size, stepped down
// until each of `texts` fits the box wrapped at its blanks, never below the
// least size of any of them.
int boxPixels(const QFont& base, const QStringList& texts, const QSize& room) {
    int least = 0;
    for (const QString& t : texts) least = std::max(least, panel::leastPixels(t));
    QFont font = base;
    for (int px = kTextPixels; px > least; --px) {
        font.setPixelSize(px);
        if (std::all_of(texts.begin(), texts.end(), [&](const QString& t) { return fitsWrapped(font, t, room); }))
            return px;
    }
    return least;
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
        showText(kind, [kind] { return tipText(kind); });
        return;
    }
    text_ = nullptr;
    QLabel* label = build(kind);
    panel::setPixmap(label, panel::image(QStringLiteral("check_180")));
    label->setScaledContents(true);
    frame_->show();
    tip_show();
}

void TIP::tip_message(const QString& text) {
    tip_message([text] { return text; });
}

void TIP::tip_message(std::function<QString()> text) { showText(kPageMessage, std::move(text)); }

void TIP::showText(int kind, std::function<QString()> text) {
    kind_ = kind;
    text_ = std::move(text);
    placeText();
    if (frame_) tip_show();
}

void TIP::language_changed() {
    if (text_ && isVisible()) placeText();
}

void TIP::placeText() {
    QLabel* label = build(kind_ == kPageMessage ? TIP_READING : kind_);
    if (!label) return;
    const QString text = keepPunctuationWithItsWord(text_());
    QStringList sizedBy = {text};
    if (kind_ != kPageMessage) {
        // One notice, one size in every language.
        const NoticeTexts& t = noticeTexts(kind_);
        sizedBy.clear();
        for (const char* each : {t.chinese, t.english, t.russian, t.vietnamese})
            sizedBy << keepPunctuationWithItsWord(QString::fromUtf8(each));
    }
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // A line wider than the box takes another line at a blank, rather than
    // smaller letters.
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(boxPixels(font, sizedBy, label->contentsRect().size()));
    label->setFont(font);
    label->setText(text);
    panel::fitHeight(label);
    frame_->show();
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
