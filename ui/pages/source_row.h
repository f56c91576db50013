// What the source switch page and the input crop page show alike: the row of
// the six inputs (name or user-given name, entry count), the timing of a
// whole input and the names of crop entries.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>

#include "core/ram_layout.h"

class QLabel;

namespace source_row {

// The row of the six inputs: for list positions 0..5 a name label over an
// icon label, standing in the page's rows `top` to `bottom`.
struct Row {
    QLabel* names[RAM_SOURCE_COUNT];
    QLabel* icons[RAM_SOURCE_COUNT];
    int top, bottom;
    // The most height the page can give the names and the icons under them.
    int most = std::numeric_limits<int>::max();
};
// Name labels of the row: the user-given name of each source ("source"
// list), else the built-in name, followed by the source's entry count. The
// row is one list drawn at one size: 9 px, or the size the marks of any of
// its names need. Where every name and its count fit a label on one line
// they take one; else every label takes a line for its name and its count
// the line under it; a user-given name wider than the label takes two
// lines, its count beside the second, or, where those do not hold it, two
// whole lines, broken at a blank where one is in reach (panel::breakName)
// and cut with an ellipsis where they do not hold it, keeping the letters
// that tell it apart from the row's other names (panel::cutName), its count
// on a third line; where the page has no room for a third line (`most`),
// the two lines with its count beside the second, cut where they do not
// hold it. The labels stand on their icons, the icons on one line,
// the marks that rise over a first line having the room over it. Returns
// the height the names and the icons under them need; place() stands them
// in the row.
int fillNames(const Row& row, const uint8_t entryCount[RAM_SOURCE_COUNT]);
// Stands the labels on their icons, the tallest label and the icons
// centred in the row's rows.
void place(const Row& row);
// The row of a form that names its labels sourcelistseq0name..5name and
// sourcelistseq0pixmap..5pixmap.
template <class Form>
Row rowOf(const Form* ui, int top, int bottom) {
    return Row{{ui->sourcelistseq0name, ui->sourcelistseq1name, ui->sourcelistseq2name, ui->sourcelistseq3name,
                ui->sourcelistseq4name, ui->sourcelistseq5name},
               {ui->sourcelistseq0pixmap, ui->sourcelistseq1pixmap, ui->sourcelistseq2pixmap, ui->sourcelistseq3pixmap,
                ui->sourcelistseq4pixmap, ui->sourcelistseq5pixmap},
               top,
               bottom};
}
// "%dx%d@%dHz" of the input's measured timing, or the no-signal text.
QString timing(uint8_t source);
// True when width, height and refresh of the input are all non-zero.
bool online(uint8_t source);
// The user-given name of crop-table entry `index` ("crop" list), else
// `fallback`.
QString cropName(int index, const QString& fallback);
// The names the list of a source's entries can show on the device,
// whichever source it shows: the inputs' names and the user-given names of
// the crop table's entries. A list sized from them (panel::listPixels, the
// marks' rise) keeps its size and its rows whichever source it shows and on
// every page of it.
QStringList entryNames();
// The entry lists' name font: `base` at the one size (from `basePixels`)
// that every name of entryNames needs, and the height of a name's line with
// the room the marks over a capital need above it.
struct EntryNameFont {
    QFont font;
    int lineHeight;
};
EntryNameFont entryNameFont(const QFont& base, int basePixels);
// The names of `source`'s entries in the list's order: the input's name
// (`sourceName`), then each crop's user-given name, else the input's name
// followed by "_crop" and the crop's id.
QStringList listNames(uint8_t source, const QString& sourceName);
// Number of entries of a source: its crops among the 40 table entries, plus 1.
uint8_t entryCount(uint8_t source);

}  // namespace source_row
