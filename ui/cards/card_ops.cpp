#include "card_ops.h"

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>

#include "core/global.h"
#include "ui/frame/panel.h"

namespace cards {

namespace {
constexpr int kButtonPadding = 8;
constexpr int kIconSpacing = 4;
}  // namespace

int languageColumn() { return g_language <= LANG_VIETNAMESE ? int(g_language) : int(LANG_ENGLISH); }

QString pick(const Text& t) { return QString::fromUtf8(t.text[languageColumn()]); }

void apply(QWidget* w, const Text& t, int formPoints) {
    const QString text = pick(t);
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    const int points = t.points[languageColumn()];
    QFont font = w->font();
    font.setPointSize(points ? points : formPoints);
    w->setFont(font);
    fit(w);
}

void fit(QWidget* w) {
    QString text;
    int room = w->width();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->wordWrap() || label->textFormat() == Qt::RichText) return;
        text = label->text();
        room -= 2 * label->margin() + 2;
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        text = button->text();
        // Frame and padding; an icon beside the text takes its width.
        room -= kButtonPadding;
        auto* tool = qobject_cast<QToolButton*>(w);
        const bool under = tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
        if (!button->icon().isNull() && !under) room -= button->iconSize().width() + kIconSpacing;
    } else {
        return;
    }
    QFont font = w->font();
    while (font.pointSize() > kMinPoints && panel::widestLine(font, text) > room) font.setPointSize(font.pointSize() - 1);
    w->setFont(font);
}


}  // namespace cards
