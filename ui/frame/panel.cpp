#include "panel.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QVariant>

#include "core/global.h"
#include "platform/panel_screen.h"

#include <algorithm>

// The images live in a static library: register them before the first load.
// (The resource macro must be used outside any namespace.)
static int initPanelResources() {
    Q_INIT_RESOURCE(panel);
    return 1;
}

// Registered when the program starts, so that every loader finds them.
static const int g_panel_resources = initPanelResources();

static void ensureResources() { (void)g_panel_resources; }

namespace {
constexpr const char* kImageProperty = "panelImage";
}  // namespace

namespace panel {

QString languagePrefix() {
    switch (g_language) {
    case LANG_CHINESE: return QString();
    case LANG_RUSSIAN: return QStringLiteral("ru_");
    case LANG_VIETNAMESE: return QStringLiteral("vn_");
    default: return QStringLiteral("en_");
    }
}

QString image(const QString& base) { return QStringLiteral(":/png/") + base + QStringLiteral(".png"); }

QString localizedImage(const QString& base) { return image(languagePrefix() + base); }

void setPixmap(QLabel* label, const QString& name) {
    ensureResources();
    label->setPixmap(QPixmap(name));
    label->setProperty(kImageProperty, name);
}

void setIcon(QAbstractButton* button, const QString& name, const QSize& size) {
    ensureResources();
    button->setIcon(QIcon(name));
    button->setIconSize(size);
    button->setProperty(kImageProperty, name);
}

QString text(const char* chinese, const char* english, const char* russian, const char* vietnamese) {
    switch (g_language) {
    case LANG_CHINESE: return QString::fromUtf8(chinese);
    case LANG_RUSSIAN: return QString::fromUtf8(russian);
    case LANG_VIETNAMESE: return QString::fromUtf8(vietnamese);
    default: return QString::fromUtf8(english);
    }
}

int widestLine(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

void setFittedText(QLabel* label, const QString& text, int formSize, bool pixels, int leastSize) {
    label->setText(text);
    QFont font = label->font();
    auto resize = [&](int size) { pixels ? font.setPixelSize(size) : font.setPointSize(size); };
    int size = formSize;
    resize(size);
    while (size > leastSize && widestLine(font, text) > label->contentsRect().width()) resize(--size);
    label->setFont(font);
}

QString imageOf(const QWidget* w) { return w ? w->property(kImageProperty).toString() : QString(); }

QPixmap grabScreen() { return pf::grabPanelScreen(); }

}  // namespace panel
