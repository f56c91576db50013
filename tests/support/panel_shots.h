// Screens of the pages a test drives, saved as PNG under build/shots/ so a
// person can look at them.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace panel {

// Saves the widget as <build>/shots/<name>.png; returns the file path.
QString shoot(QWidget* w, const QString& name);
// Fails the running test for every visible one-line plain-text label of `w`
// whose text is wider than the label (clipped on the panel).
void expectTextsFit(QWidget* w, const QString& name);
// Saves the widget once per language as <name>_zh, _en, _ru and _vn: sets
// g_language to each, calls `relabel` (the page's language_changed()), and
// restores the language and the texts afterwards. Each
// language's texts must fit their labels (expectTextsFit).
void shootLanguages(QWidget* w, const QString& name, const std::function<void()>& relabel);

}  // namespace panel
