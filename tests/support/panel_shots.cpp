#include "panel_shots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "core/global.h"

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
    }
    g_language = saved;
    if (relabel) relabel();
}

}  // namespace panel
