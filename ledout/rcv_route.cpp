#include "rcv_route.h"

LINE_TYPE line_type;

namespace {
// One routing pattern. Row-wise patterns fill a line of C cabinets, then the
// next (q = i / C, k = i mod C); column-wise ones a line of R cabinets
// (q = i / R, k = i mod R). Line q is counted from the far edge when
// lineFromEnd (bottom row, right column); the place k along a line from the
// far end when kFromEnd, reversed on odd lines for serpentine patterns.
struct Route {
    bool columns;
    bool lineFromEnd;
    bool kFromEnd;
    bool serpentine;
    bool crossSpan;   // k reversed over the other dimension (pattern 12)
};

const Route kRoutes[RCV_ROUTE_PATTERNS] = {
    {false, true, true, true, false},     // 1  rows bottom to top, from bottom right, serpentine
    {false, true, false, true, false},    // 2  rows bottom to top, from bottom left, serpentine
    {false, false, true, true, false},    // 3  rows top to bottom, from top right, serpentine
    {false, false, false, true, false},   // 4  rows top to bottom, from top left, serpentine
    {true, true, true, true, false},      // 5  columns right to left, from bottom right, serpentine
    {true, true, false, true, false},     // 6  columns right to left, from top right, serpentine
    {true, false, false, true, false},    // 7  columns left to right, from top left, serpentine
    {true, false, true, true, false},     // 8  columns left to right, from bottom left, serpentine
    {false, true, true, false, false},    // 9  rows bottom to top, every row right to left
    {false, false, false, false, false},  // 10 rows top to bottom, every row left to right
    {false, true, false, false, false},   // 11 rows bottom to top, every row left to right
    {true, false, true, false, true},     // 12 columns left to right, row C-1-k
    {true, true, true, false, false},     // 13 columns right to left, every column bottom to top
    {true, false, false, false, false},   // 14 columns left to right, every column top to bottom
    {true, false, true, false, false},    // 15 columns left to right, every column bottom to top
    {true, true, false, false, false},    // 16 columns right to left, every column top to bottom
};
}  // namespace

bool rcv_route_cell(int route, int rows, int cols, unsigned index, int* c, int* r) {
    if (route < 1 || route > RCV_ROUTE_PATTERNS || rows <= 0 || cols <= 0) return false;
    const Route& p = kRoutes[route - 1];
    const unsigned cells = static_cast<unsigned>(rows * cols);
    const unsigned i = index < cells ? index : cells - 1;
    const int lineLen = p.columns ? rows : cols;     // cabinets along a line
    const int lines = p.columns ? cols : rows;
    const int q = static_cast<int>(i / static_cast<unsigned>(lineLen));
    const int k = static_cast<int>(i % static_cast<unsigned>(lineLen));
    const int line = p.lineFromEnd ? lines - 1 - q : q;
    const bool reversed = p.serpentine && (q & 1) ? !p.kFromEnd : p.kFromEnd;
    const int span = p.crossSpan ? lines : lineLen;
    const int along = reversed ? span - 1 - k : k;
    *c = p.columns ? line : along;
    *r = p.columns ? along : line;
    return true;
}

bool get_rcvcard_x_y(unsigned index, uint16_t* x, uint16_t* y) {
    int c = 0, r = 0;
    *x = *y = 0;
    if (!rcv_route_cell(line_type.route_way, line_type.rows, line_type.cols, index, &c, &r)) return false;
    *x = static_cast<uint16_t>(c * line_type.width);
    *y = static_cast<uint16_t>(r * line_type.height);
    return true;
}
