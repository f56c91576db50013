#include "panel_shots.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>
#include <QPixmap>
#include <QWidget>

#include "core/global.h"
#include "ui/frame/panel.h"

#include <gtest/gtest.h>

#ifndef VP_SHOTS_DIR
#define VP_SHOTS_DIR "shots"
#endif

namespace panel {

QString shoot(QWidget* w, const QString& name) {
    const QString dir = QStringLiteral(VP_SHOTS_DIR);
    QDir().mkpath(dir);
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    // Rendered as it stands: running events here could run a page's next
    // key in the middle of a test's step.
    w->grab().save(file, "PNG");
    return file;
}

void expectTextsFit(QWidget* w, const QString& name) {
    for (QLabel* label : w->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(w) || label->wordWrap() || label->text().isEmpty()) continue;
        if (Qt::mightBeRichText(label->text()) || label->textFormat() == Qt::RichText) continue;
        const int needed = panel::widestLine(label->font(), label->text());
        const int room = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
        EXPECT_LE(needed, room) << name.toStdString() << ": \"" << label->text().toStdString() << "\" in "
                                << label->objectName().toStdString() << " is clipped";
    }
}

void shootLanguages(QWidget* w, const QString& name, const std::function<void()>& relabel) {
    struct Variant {
        uint8_t language;
        const char* suffix;
    };
    static const Variant kVariants[] = {
        {LANG_CHINESE, "_zh"}, {LANG_ENGLISH, "_en"}, {LANG_RUSSIAN, "_ru"}, {LANG_VIETNAMESE, "_vn"}};
    const uint8_t saved = g_language;
    for (const Variant& v : kVariants) {
        g_language = v.language;
        if (relabel) relabel();
        shoot(w, name + QLatin1String(v.suffix));
        expectTextsFit(w, name + QLatin1String(v.suffix));
    }
    g_language = saved;
    if (relabel) relabel();
}

}  // namespace panel
