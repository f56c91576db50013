// Register lists as data: one row per register of a bank, with the value for
// each level (or state) of the setting the list belongs to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaler/c331_drv.h"

struct C331RegRow {
    uint8_t addr;
    uint8_t width;
    int32_t v[4];   // value by column (level 1..3 or state 5..8)
};

// Writes column `col` of every row to bank `bank` (plus `bank_offset`), in
// row order.
template <size_t N>
inline void c331_write_rows(c331_drv* drv, int fd, unsigned bank, unsigned bank_offset,
                            const C331RegRow (&rows)[N], int col) {
    for (const C331RegRow& r : rows)
        drv->write_C331(fd, C331_REG(bank, r.addr, r.width), static_cast<unsigned>(r.v[col]),
                        bank_offset);
}

// Writes `value` to every register from `first` to `last` (width 1).
inline void c331_write_span(c331_drv* drv, int fd, unsigned bank, unsigned bank_offset,
                            unsigned first, unsigned last, unsigned value) {
    for (unsigned a = first; a <= last; ++a)
        drv->write_C331(fd, C331_REG(bank, a, 1), value, bank_offset);
}
