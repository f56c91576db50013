// Puts a panel image (":/png/<name>") on a label or a button and records the
// name on the widget (property "panelImage"), so tests can tell which image a
// widget shows.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QVariant>

namespace panel_image {

constexpr const char* kProperty = "panelImage";

inline void setLabel(QLabel* label, const QString& path) {
    label->setPixmap(QPixmap(path));
    label->setProperty(kProperty, path);
}

inline void setButton(QAbstractButton* button, const QString& path) {
    button->setIcon(QIcon(path));
    button->setProperty(kProperty, path);
}

inline QString of(const QWidget* w) { return w->property(kProperty).toString(); }

}  // namespace panel_image
