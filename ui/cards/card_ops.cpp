#include "card_ops.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QToolButton>

#include "core/global.h"
#include "ui/pages/custommode.h"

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
    const QStringList lines = text.split(QLatin1Char('\n'));
    QFont font = w->font();
    while (font.pointSize() > kMinPoints) {
        const QFontMetrics m(font);
        int widest = 0;
        for (const QString& line : lines) widest = qMax(widest, m.horizontalAdvance(line));
        if (widest <= room) break;
        font.setPointSize(font.pointSize() - 1);
    }
    w->setFont(font);
}

void modeKey(QDialog* page, QDialog* menu, void (*clearGlobals)()) {
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->close();
    if (menu) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->close();
    }
    clearGlobals();
    g_mode_shortcut_key = 1;
    g_custommode = new CustomMode();
    g_page_focus = PAGE_CUSTOM_MODE;
    g_custommode->show();
}

}  // namespace cards
