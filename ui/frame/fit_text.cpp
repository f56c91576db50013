#include "fit_text.h"

#include <QFontMetrics>
#include <QStringList>
#include <QWidget>

namespace panel {

namespace {
constexpr int kLeastPoints = 6;
}  // namespace

void fitFont(QWidget* w, const QString& text, int formPoints, int marginX, int marginY) {
    QFont font = w->font();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int pt = formPoints; pt >= kLeastPoints; --pt) {
        font.setPointSize(pt);
        const QFontMetrics m(font, w);
        int widest = 0;
        for (const QString& l : lines) widest = qMax(widest, m.horizontalAdvance(l));
        // One line may overhang its widget's height as the form has it; lines
        // below one another must fit.
        const bool tallEnough = lines.size() < 2 || m.height() * lines.size() <= w->height() - marginY;
        if (widest <= w->width() - marginX && tallEnough) break;
    }
    w->setFont(font);
}

}  // namespace panel
