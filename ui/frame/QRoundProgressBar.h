// Circular progress indicator shown by the receiving-card pages while the
// FPGA manager runs a long operation. One ring at a time, in g_qround_bar;
// progress arrives as a percentage through para_sync (queued from the
// worker thread); at 100 % the ring closes itself.
#pragma once

#include <QWidget>

class QDialog;
class QPainter;

class QRoundProgressBar : public QWidget {
    Q_OBJECT
public:
    enum BarStyle { Ring = 0, Pie = 1, Arc = 2 };

    QRoundProgressBar(QWidget* parent = nullptr, BarStyle style = Ring);

    double minimum() const { return min_; }
    double maximum() const { return max_; }
    double value() const { return value_; }
    int decimals() const { return decimals_; }
    double startAngle() const { return startAngle_; }
    BarStyle barStyle() const { return style_; }

    void setStartAngle(double angle);
    void setOutlinePenWidth(double width);
    void setDataPenWidth(double width);
    void setDecimals(int count);            // a negative count is ignored
    void setBarStyle(BarStyle style);
    void setRange(double min, double max);  // swapped when min > max
    void setMinimum(double min);
    void setMaximum(double max);
    void setValue(double value);            // clamped; NaN ignored
    void setValue(int value);

    // The percentage text and the value arc (start and span in 1/16 degree;
    // false when no arc is drawn) as the next paint draws them.
    QString percentText() const;
    bool valueArc(int* start, int* span) const;

    // Creates the shared ring on `parent` when there is none.
    static void create_qround_bar(QDialog* parent);
    // Forgets the shared ring without closing it.
    static void del_qround_bar();

public slots:
    // Works on g_qround_bar: above 99 closes it and clears the pointer; else
    // shows the percentage.
    void para_sync(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawBase(QPainter& p, const QRectF& base, const QRectF& inner);
    void drawValue(QPainter& p, const QRectF& base, const QRectF& inner);
    void drawText(QPainter& p, const QRectF& inner);
    // Degrees of arc for the value; 0 when the range is empty.
    double arcLength() const;
    QRectF innerRect() const;

    double min_ = 0;
    double max_ = 100;
    double value_ = 0;
    BarStyle style_;
    int decimals_ = 0;
    double startAngle_ = 90;
    double outlinePenWidth_ = 0;
    double dataPenWidth_ = 0;
};

extern QRoundProgressBar* g_qround_bar;
