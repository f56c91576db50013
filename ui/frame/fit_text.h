// Long translations on small widgets: the font steps down from the form's
// point size until every line of the widget's text fits inside it.
#pragma once

class QWidget;
class QString;

namespace panel {

// Sets `w`'s font to the largest point size from `formPoints` down to 6 at
// which each line of `text` fits the widget's width less `marginX` and all
// lines fit its height less `marginY` (a single line is not held to the
// height).
void fitFont(QWidget* w, const QString& text, int formPoints, int marginX = 0, int marginY = 0);

}  // namespace panel
