// The smart-mapping wizard's layout (line_type) and where each receiving
// card of a chain lies in it: 16 routing patterns, kept as a table of
// order, start corner and line direction.
#pragma once

#include <cstdint>

// Written by the smart-mapping wizard before it posts smart mapping or a
// scan load (12 bytes on the device).
struct LINE_TYPE {
    uint16_t width = 0;      // cabinet width W in pixels
    uint16_t height = 0;     // cabinet height H
    uint16_t offset_x = 0;   // added to every card x
    uint16_t offset_y = 0;   // added to every card y
    uint8_t port = 0;        // output port 0-15 (also the port of a scan load)
    uint8_t rows = 0;        // cabinet rows R
    uint8_t cols = 0;        // cabinet columns C
    uint8_t route_way = 0;   // routing pattern 1-16
};
extern LINE_TYPE line_type;

constexpr int RCV_ROUTE_PATTERNS = 16;

// Cabinet column c (0 at the left) and row r (0 at the top) of card `index`
// of the chain under pattern `route` for R rows and C columns; false for a
// pattern outside 1-16 or an empty layout. An index at or beyond R x C takes
// the last cabinet the pattern reaches.
bool rcv_route_cell(int route, int rows, int cols, unsigned index, int* c, int* r);

// Position of card `index` in the wizard's layout: x = c x W, y = r x H
// (16-bit). False, with 0 and 0, when the layout gives no position.
bool get_rcvcard_x_y(unsigned index, uint16_t* x, uint16_t* y);
