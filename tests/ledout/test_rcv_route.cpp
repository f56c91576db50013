// Routing patterns: where each card of a chain lies among R x C cabinets.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ledout/rcv_route.h"

namespace {
using Cell = std::pair<int, int>;   // column, row

// Cards 0-5 of a chain over 2 rows and 3 columns, per pattern, worked out
// from each pattern's order, start corner and line direction.
TEST(RcvRoute, EveryPatternOverTwoRowsAndThreeColumns) {
    // Entry p - 1 belongs to pattern p, as patterns count from 1. Patterns 1-4 turn back at the
    // end of each row and 5-8 at the end of each column; 9-11 start each row from the same side,
    // and 12-16 each column from the same end.
    const std::vector<Cell> expected[RCV_ROUTE_PATTERNS] = {
        {{2, 1}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {2, 0}},   // 1
        {{0, 1}, {1, 1}, {2, 1}, {2, 0}, {1, 0}, {0, 0}},   // 2
        {{2, 0}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {2, 1}},   // 3
        {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}},   // 4
        {{2, 1}, {2, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},   // 5
        {{2, 0}, {2, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}},   // 6
        {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {2, 1}},   // 7
        {{0, 1}, {0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 0}},   // 8
        {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}},   // 9
        {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}},   // 10
        {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}},   // 11
        {{0, 2}, {0, 1}, {1, 2}, {1, 1}, {2, 2}, {2, 1}},   // 12: row C-1-k, off the screen
        {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}},   // 13
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},   // 14
        {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}},   // 15
        {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}},   // 16
    };
    for (int p = 1; p <= RCV_ROUTE_PATTERNS; ++p) {
        std::vector<Cell> got;
        for (unsigned i = 0; i < 6; ++i) {
            int c = -1, r = -1;
            // The call takes rows before columns, while a Cell holds the column first. The outputs
            // start at -1, which is no valid cell, so one left unwritten shows up in the
            // comparison.
            ASSERT_TRUE(rcv_route_cell(p, 2, 3, i, &c, &r)) << p;
            got.emplace_back(c, r);
        }
        EXPECT_EQ(got, expected[p - 1]) << "pattern " << p;
        // Past the last cabinet: the last one the pattern reaches.
        int c = -1, r = -1;
        // Index 9 lies past the six cards 0-5. For pattern 1 the answer stays at (2, 0), the cell
        // of card 5.
        rcv_route_cell(p, 2, 3, 9, &c, &r);
        EXPECT_EQ(Cell(c, r), expected[p - 1].back()) << "pattern " << p;
    }
}

TEST(RcvRoute, PositionsInPixels) {
    // get_rcvcard_x_y takes its layout from the global line_type, so it is cleared here and again
    // at the end to keep the tests independent.
    line_type = LINE_TYPE{};
    line_type.width = 100;
    line_type.height = 50;
    line_type.rows = 2;
    line_type.cols = 3;
    line_type.route_way = 1;
    // Here a Cell holds pixels: column times width, row times height. Card 0 of pattern 1 is in
    // column 2, row 1, which gives 2 * 100 = 200 and 1 * 50 = 50.
    const std::vector<Cell> pattern1 = {{200, 50}, {100, 50}, {0, 50}, {0, 0}, {100, 0}, {200, 0}};
    for (unsigned i = 0; i < 6; ++i) {
        // Starting from 1 proves that an expected 0 was really written.
        uint16_t x = 1, y = 1;
        ASSERT_TRUE(get_rcvcard_x_y(i, &x, &y));
        EXPECT_EQ(Cell(x, y), pattern1[i]) << i;
    }
    // 2 x 2 in pattern 7: down the first column, up the second.
    line_type.rows = line_type.cols = 2;
    line_type.route_way = 7;
    const std::vector<Cell> pattern7 = {{0, 0}, {0, 50}, {100, 50}, {100, 0}};
    for (unsigned i = 0; i < 4; ++i) {
        uint16_t x = 1, y = 1;
        ASSERT_TRUE(get_rcvcard_x_y(i, &x, &y));
        EXPECT_EQ(Cell(x, y), pattern7[i]) << i;
    }
    // 16-bit positions wrap.
    line_type.width = 40000;
    uint16_t x = 0, y = 0;
    ASSERT_TRUE(get_rcvcard_x_y(3, &x, &y));
    EXPECT_EQ(x, static_cast<uint16_t>(40000));

    struct NoPosition {
        int route, rows, cols;
    };
    // Routes 0 and 17 lie just outside 1-16, and 255 is the largest value the field holds. The
    // last two cases have a valid route but no rows or no columns.
    for (const NoPosition& n : {NoPosition{0, 2, 2}, NoPosition{17, 2, 2}, NoPosition{255, 2, 2},
                                NoPosition{1, 0, 2}, NoPosition{1, 2, 0}}) {
        line_type.route_way = static_cast<uint8_t>(n.route);
        line_type.rows = static_cast<uint8_t>(n.rows);
        line_type.cols = static_cast<uint8_t>(n.cols);
        // The preset 7 shows that a refused call still writes 0 to both outputs.
        x = y = 7;
        EXPECT_FALSE(get_rcvcard_x_y(0, &x, &y)) << n.route << " " << n.rows << "x" << n.cols;
        EXPECT_EQ(Cell(x, y), Cell(0, 0));
    }
    line_type = LINE_TYPE{};
}
}  // namespace
