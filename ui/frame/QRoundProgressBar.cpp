/*
 * Draws a value within a range as a circular arc with a percentage in the middle, and manages the
 * one ring that pages share during long work. The setters change state and ask for a repaint;
 * painting then derives everything anew from range, value and style, in the order base, value,
 * text. The shared ring lives from create_qround_bar through the para_sync reports until one above
 * 99 closes it or del_qround_bar drops the pointer. A report that finds no ring is ignored.
 */
#include "QRoundProgressBar.h"

#include <QDialog>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>

#include "core/global.h"

// Does not own the ring: the dialog given as parent deletes it, so the pointer has to be cleared
// before that dialog goes.
QRoundProgressBar* g_qround_bar = nullptr;

namespace {
const QColor kBaseRing("#DEE3E7");
const QColor kValue("#2F8DED");
const QColor kText("#606266");
const QColor kOutline("#FFFFFF");
constexpr double kRingWidth = 10;
constexpr double kRingInner = 0.9;   // inner square of the ring style, share of the size
constexpr int kTextPixels = 36;
constexpr int kSixteenths = 16;
const QRect kSharedGeometry(120, 70, 100, 100);
}  // namespace

QRoundProgressBar::QRoundProgressBar(QWidget* parent, BarStyle style) : QWidget(parent), style_(style) {}

void QRoundProgressBar::setStartAngle(double angle) {
    if (angle == startAngle_) return;
    startAngle_ = angle;
    update();
}

void QRoundProgressBar::setOutlinePenWidth(double width) {
    if (width == outlinePenWidth_) return;
    outlinePenWidth_ = width;
    update();
}

void QRoundProgressBar::setDataPenWidth(double width) {
    if (width == dataPenWidth_) return;
    dataPenWidth_ = width;
    update();
}

void QRoundProgressBar::setDecimals(int count) {
    if (count < 0 || count == decimals_) return;
    decimals_ = count;
    update();
}

void QRoundProgressBar::setBarStyle(BarStyle style) {
    if (style == style_) return;
    style_ = style;
    update();
}

// The stored value is clamped again to stay inside the new limits: with value 80, setRange(0, 50)
// leaves 50.
void QRoundProgressBar::setRange(double min, double max) {
    if (std::isnan(min) || std::isnan(max)) return;
    if (min > max) std::swap(min, max);
    min_ = min;
    max_ = max;
    value_ = std::min(std::max(value_, min_), max_);
    update();
}

// A minimum above the current maximum swaps the two: with 0..100, setMinimum(150) gives 100..150,
// and a value of 50 becomes 100.
void QRoundProgressBar::setMinimum(double min) { setRange(min, max_); }

void QRoundProgressBar::setMaximum(double max) { setRange(min_, max); }

void QRoundProgressBar::setValue(double value) {
    // NaN has to be stopped here, because the comparisons inside std::min and std::max are false
    // for it and would let it through into value_.
    if (std::isnan(value) || value == value_) return;
    value_ = std::min(std::max(value, min_), max_);
    update();
}

void QRoundProgressBar::setValue(int value) { setValue(double(value)); }

double QRoundProgressBar::arcLength() const {
    const double range = max_ - min_;
    if (!(range > 0)) return 0;
    return 360.0 / range * value_;
}

QString QRoundProgressBar::percentText() const {
    const double range = max_ - min_;
    const double percent = range > 0 ? (value_ - min_) / range * 100.0 : 0.0;
    return QString::number(percent, 'f', decimals_) + QLatin1Char('%');
}

// Qt counts these arcs in sixteenths of a degree, counterclockwise when positive, so the negated
// span runs clockwise. For 25 in 0..100 with the start angle 90: arc 90, start 1440 (twelve
// o'clock), span -1440. The outputs stay untouched when false is returned.
bool QRoundProgressBar::valueArc(int* start, int* span) const {
    if (value_ == min_ || !(max_ - min_ > 0)) return false;
    const double arc = arcLength();
    if (!std::isfinite(arc)) return false;
    *start = int(startAngle_ * kSixteenths);
    *span = -int(arc * kSixteenths);
    return true;
}

// At width 100 the Ring style gives a 90 px square, 5 px in from each side; the 10 px pen, centred
// on the circle, then reaches just to the widget's border.
QRectF QRoundProgressBar::innerRect() const {
    const double size = width();
    double inner = size;
    if (style_ == Ring) inner = size * kRingInner;
    if (style_ == Arc) inner = size - outlinePenWidth_;
    const double d = (size - inner) * 0.5;
    return QRectF(d, d, inner, inner);
}

void QRoundProgressBar::paintEvent(QPaintEvent*) {
    const double size = width();
    const QRectF base(0, 0, size, size);
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.fillRect(base, QColor(255, 255, 255, 0));
    const QRectF inner = innerRect();
    drawBase(p, base, inner);
    drawValue(p, base, inner);
    drawText(p, inner);
    p.end();
}

void QRoundProgressBar::drawBase(QPainter& p, const QRectF& base, const QRectF& inner) {
    switch (style_) {
    case Ring: {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.moveTo(base.center());
        path.addEllipse(inner);
        p.setPen(QPen(kBaseRing, kRingWidth));
        p.setBrush(Qt::white);
        p.drawPath(path);
        break;
    }
    case Pie:
        p.setPen(QPen(kOutline, outlinePenWidth_));
        p.setBrush(kBaseRing);
        p.drawEllipse(base);
        break;
    case Arc: {
        p.setPen(QPen(kOutline, outlinePenWidth_));
        p.setBrush(Qt::NoBrush);
        const double h = outlinePenWidth_ / 2;
        p.drawEllipse(base.adjusted(h, h, -h, -h));
        break;
    }
    }
}

void QRoundProgressBar::drawValue(QPainter& p, const QRectF& base, const QRectF& inner) {
    int start = 0, span = 0;
    if (!valueArc(&start, &span)) return;
    switch (style_) {
    case Ring: {
        QPen pen(kValue, kRingWidth);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawArc(inner, start, span);
        break;
    }
    case Pie: {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(base.center());
        // arcTo takes degrees, unlike drawArc, so the span is divided back by 16; the line to the
        // centre then closes the wedge.
        path.arcTo(base, startAngle_, span / double(kSixteenths));
        path.lineTo(base.center());
        p.setPen(QPen(kValue, dataPenWidth_));
        p.setBrush(kValue);
        p.drawPath(path);
        break;
    }
    case Arc:
        p.setPen(QPen(kValue, 1));
        p.setBrush(Qt::NoBrush);
        p.drawArc(base, start, span);
        break;
    }
}

void QRoundProgressBar::drawText(QPainter& p, const QRectF& inner) {
    QFont font(QString::fromUtf8("微软雅黑"));
    font.setPixelSize(kTextPixels);
    p.setFont(font);
    p.setPen(kText);
    p.drawText(inner, Qt::AlignHCenter | Qt::AlignVCenter, percentText());
}

void QRoundProgressBar::create_qround_bar(QDialog* parent) {
    // A second call keeps the running ring with its parent and percentage.
    if (g_qround_bar) return;
    g_qround_bar = new QRoundProgressBar(parent, Ring);
    g_qround_bar->setGeometry(kSharedGeometry);
    g_qround_bar->setValue(0);
    g_qround_bar->show();
    if (g_debugSwitch == 254) std::printf("\n create_qround_bar");
}

void QRoundProgressBar::del_qround_bar() { g_qround_bar = nullptr; }

void QRoundProgressBar::para_sync(int percent) {
    QRoundProgressBar* ring = g_qround_bar;
    if (!ring) return;
    // close() just hides the ring, as WA_DeleteOnClose is not set here; its parent still deletes
    // it. Clearing the pointer lets the next operation create a fresh ring.
    if (percent > 99) {
        ring->close();
        g_qround_bar = nullptr;
        return;
    }
    ring->setValue(percent);
    ring->update();
}
