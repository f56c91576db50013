// What the source switch page and the input crop page show alike: the row of
// the six inputs (name or user-given name, entry count), the timing of a
// whole input and the names of crop entries.
#pragma once

#include <QString>

#include <cstdint>

#include "core/ram_layout.h"

class QFont;
class QLabel;

namespace source_row {

// Name labels of list positions 0..5: the user-given name of each source
// ("source" list), elided to the label's width less 16 pixels in a 9-pixel
// font, else the built-in name; followed by the source's entry count.
void fillNames(QLabel* const labels[RAM_SOURCE_COUNT], const uint8_t entryCount[RAM_SOURCE_COUNT]);
// "%dx%d@%dHz" of the input's measured timing, or the no-signal text.
QString timing(uint8_t source);
// True when width, height and refresh of the input are all non-zero.
bool online(uint8_t source);
// The name of crop-table entry `index` ("crop" list) elided to `width` in
// `font`, else `fallback`.
QString cropName(int index, const QString& fallback, int width, const QFont& font);
// Number of entries of a source: its crops among the 40 table entries, plus 1.
uint8_t entryCount(uint8_t source);

}  // namespace source_row
