// Conventions every front-panel page shares: its images and its texts.
//
// Images: every image is named ":/png/<name>.png" in the program's resources
// (drawn at build time, resources/); pages load them only through these
// helpers, which also record the name on the widget (property "panelImage")
// so that tests can see which image a widget shows.
//
// Texts: literals chosen by g_language: 0 Chinese, 2 Russian, 3 Vietnamese,
// any other value English.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

class QAbstractButton;
class QFont;
class QLabel;
class QWidget;

namespace panel {

// Name prefix of the language variants for g_language: "" Chinese, "en_"
// English (and any value other than 0, 2, 3), "ru_" Russian, "vn_" Vietnamese.
QString languagePrefix();
// ":/png/" + base + ".png", and the same with the language prefix of g_language.
QString image(const QString& base);
QString localizedImage(const QString& base);

// Pixmap of a label, or icon and icon size of a button, from `name`.
void setPixmap(QLabel* label, const QString& name);
void setIcon(QAbstractButton* button, const QString& name, const QSize& size);

// The image last given to `w` through the helpers above ("" when none).
QString imageOf(const QWidget* w);

// The text of g_language among the four (UTF-8 literals).
QString text(const char* chinese, const char* english, const char* russian, const char* vietnamese);

// Width of the widest line of `text` (lines split at '\n') in `font`.
int widestLine(const QFont& font, const QString& text);

// Sets the label's text in its form font (`formSize` points, or pixels when
// `pixels`), stepped down one at a time to no less than `leastSize` while the
// text is wider than the label: the panel's fonts are wider than the forms
// were laid out for, and a clipped address or version is worse than a
// smaller one.
void setFittedText(QLabel* label, const QString& text, int formSize, bool pixels = false, int leastSize = 6);

// What the screen shows now (GUI thread): the board's whole frame buffer; on
// the host the panel's 320x240 area as the device would show it, never the
// host's own desktop.
QPixmap grabScreen();

// A page closing clears its global pointer only while it still points to it
// (a newer instance may have taken the pointer meanwhile).
template <class T>
void release(T*& pointer, const T* self) {
    if (pointer == self) pointer = nullptr;
}

}  // namespace panel
