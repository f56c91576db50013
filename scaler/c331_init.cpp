// The scaler chip's fixed start-up state: clocks and PLL, input and output
// channel defaults, V-by-One receivers and transmitter, colour matrices and
// frame stores.
#include "c331_manage.h"

#include "platform/pf.h"

namespace {
// A run of one-byte registers from `first` to `last` of a bank, all `value`.
struct Fill {
    // Both ends are included: {0x00, 0x08, 0x0F, 0x11} makes eight writes, at addresses 0x08 to
    // 0x0F.
    unsigned bank, first, last, value;
};

// One register write of a fixed list.
struct RegVal {
    // Already packed by R() with bank, address and width, so one list can mix one-byte and
    // four-byte registers.
    unsigned reg;
    unsigned value;
};

// The width is part of the register code and defaults to one byte. A wider register takes the
// addresses after it as well: R(0x00, 0x39, 2) covers 0x39 and 0x3A.
constexpr unsigned R(unsigned bank, unsigned addr, unsigned width = 1) {
    return C331_REG(bank, addr, width);
}

// Colour-space matrices of every output channel (nine signed 16-bit values).
constexpr int kOutMatrix[9] = {12901, 8192, 0, -3835, 8192, -1534, 0, 8192, 15201};   // bank 0x0C, 1/8192
// The outer rows add up to 0 (16384 - 14883 - 1501), so equal inputs give zero there, and the
// middle row adds up to 32768, which is 1.0. A changed coefficient has to keep these sums, or grey
// picks up a tint.
constexpr int kInMatrix[9] = {16384, -14883, -1501, 6966, 23436, 2366, -3755, -12629, 16384};   // bank 0x10, 1/32768

// Output timing sources of the eight output channels (bank 0x08 + 16 n, 0x08).
constexpr unsigned kOutTimingSrc[8] = {0x201, 0x1211, 0x1211, 0x1211, 0x11, 0x11, 0x11, 0x11};
// Input channel defaults (bank 0x10 + 16 c, 0x09).
constexpr unsigned kIchDefault[8] = {1, 1, 1, 1, 1, 12, 1, 14};

// V-by-One transmitter and PLL, bank 0x01.
const RegVal kVboTx[] = {
    {R(0x01, 0x08), 48},           {R(0x01, 0x09, 4), 0x22222222}, {R(0x01, 0x0D, 4), 0x66663445},
    {R(0x01, 0x11, 4), 0x22222222}, {R(0x01, 0x15), 119},           {R(0x01, 0x16), 119},
    {R(0x01, 0x17), 119},           {R(0x01, 0x18), 119},           {R(0x01, 0x19), 7},
    {R(0x01, 0x1A), 63},            {R(0x01, 0x1B), 63},            {R(0x01, 0x1C), 0},
    {R(0x01, 0x1D), 16},            {R(0x01, 0x1E), 16},            {R(0x01, 0x1F), 14},
    {R(0x01, 0x20), 14},            {R(0x01, 0x21), 48},            {R(0x01, 0x22), 48},
    {R(0x01, 0x23), 79},            {R(0x01, 0x24), 79},            {R(0x01, 0x25), 9},
    {R(0x01, 0x26), 15},            {R(0x01, 0x27), 17},            {R(0x01, 0x28), 1},
    {R(0x01, 0x29, 4), 0x88888888},
};
constexpr unsigned kVboTxPreEmph[9] = {103, 101, 98, 96, 106, 103, 100, 97, 108};   // 0x36..0x3E

// V-by-One receivers' restart, bank 0x02.
const RegVal kVboRxStart[] = {
    {R(0x02, 0x7F), 14}, {R(0x02, 0x7F), 15}, {R(0x02, 0x40), 5}, {R(0x02, 0x4F), 128},
    {R(0x02, 0x4C), 163}, {R(0x02, 0x7F), 13}, {R(0x02, 0x7F), 15}, {R(0x02, 0x5C), 5},
    {R(0x02, 0x6B), 128}, {R(0x02, 0x68), 163}, {R(0x02, 0x7F), 11}, {R(0x02, 0x7F), 15},
};
}  // namespace

// Writes the tables in a fixed order. With pll at 0 only steps 2 to 12 run and the method returns
// before the transmitter, leaving clocks and links as they are. A non-zero pll adds the clock
// writes of step 1 and all of step 13, including the sleeps.
void c331_manage::write_initial_setting(int fd, int pll) {
    // Registers that repeat per channel are written with an offset of 0x10 per channel, passed
    // beside the register code.
    auto w = [&](unsigned reg, unsigned value, unsigned off = 0) { c331drv->write_C331(fd, reg, value, off); };
    auto fill = [&](const Fill& f) {
        for (unsigned a = f.first; a <= f.last; ++a) w(R(f.bank, a), f.value);
    };
    // Writes strictly in list order. kVboRxStart depends on that, since it writes register 0x7F
    // several times with different values.
    auto list = [&](const RegVal* l, size_t n) {
        for (size_t i = 0; i < n; ++i) w(l[i].reg, l[i].value);
    };
    dbg(PRN_INIT, "[write_initial_setting] pll:%d\n", pll);

    // 1. System clocks and the transmitter PLL range.
    unsigned range = 0;
    if (pll) {
        // Registers 0x02 and 0x04 get 200 and 97 here. Step 13 takes both to 0 and then brings
        // them back to these same values.
        w(R(0xFF, 0x00), 8);
        w(R(0xFF, 0x01), 0);
        w(R(0xFF, 0x02), 200);
        w(R(0xFF, 0x03), 0);
        w(R(0xFF, 0x04), 97);
        w(R(0xFF, 0x05, 3), 1);
        pf::msleep(20);
        const uint64_t d = PS_VBOTX_MODE == 1 ? 2000000u : 4000000u;
        const uint64_t div = PS_PLL1[3] ? PS_PLL1[3] : 1;   // a zero divider reads as 1
        // The product is formed in 64 bits because a multiplier times a clock in hertz can pass 32
        // bits: 100 times 100000000 already does.
        const uint64_t r = uint64_t(PS_PLL1[4]) * PS_REFCLK / (d * div);
        // Both limits are strict: 41 gives 76, 40 gives 72, 21 gives 72 and 20 gives 68. The code
        // is held until step 13 writes it into both transmitter links.
        range = r > 40 ? 76 : r > 20 ? 72 : 68;
        dbg(PRN_INIT, "\t tx pll range:%llu code:%u\n", static_cast<unsigned long long>(r), range);
    }

    // 2. Bank 0x00: channel clocks, input selects, PLL words.
    fill({0x00, 0x08, 0x0F, 0x11});
    // These are the select codes set_ichsel uses later: 0, 2, 4 and 6 for ports 0 to 3, 8 for port
    // 4 and 12 for port 5. They hold until a window is given its channels.
    for (unsigned c = 0; c < 8; ++c) w(R(0x00, 0x10 + c), 2 * c);
    w(R(0x00, 0x18, 2), 0);
    fill({0x00, 0x1A, 0x1D, 4});
    // 0x0404 is 1028, the layout set_VBOInput writes for eight lanes, so both receivers start in
    // that layout.
    w(R(0x00, 0x1E, 2), 0x0404);
    w(R(0x00, 0x20, 2), 0x0404);
    w(R(0x00, 0x38), 0);
    // One two-byte write covers 0x39 and 0x3A, the enable bytes of both receivers. 0x02 is again
    // the eight-lane value of set_VBOInput.
    w(R(0x00, 0x39, 2), 0x0202);
    fill({0x00, 0x22, 0x27, 0});
    w(R(0x00, 0x46), 0);
    // Entries 3 and 4 are also the divider and multiplier of the range calculation in step 1, so a
    // change to PS_PLL1 moves the range code too.
    for (unsigned i = 0; i < 5; ++i) w(R(0x00, 0x47 + i), PS_PLL1[i]);
    fill({0x00, 0x4C, 0x50, 0});
    for (unsigned i = 0; i < 4; ++i) w(R(0x00, 0x51 + i), PS_PLL2[i]);
    w(R(0x00, 0x55, 2), 0);
    fill({0x00, 0x59, 0x60, 0x11});
    fill({0x00, 0x61, 0x68, 24});
    fill({0x00, 0x69, 0x78, 0});
    w(R(0x00, 0x79), 46);
    // Each round writes the same register twice, first with bit 0 clear and then set: 0x80, 0x81
    // for k = 0, up to 0x9C, 0x9D for k = 7.
    for (unsigned k = 0; k < 8; ++k) {
        w(R(0x00, 0x7A), 0x80 + 4 * k);
        w(R(0x00, 0x7A), 0x80 + 4 * k + 1);
    }

    // 3. V-by-One receivers (two copies 9 addresses apart) and sync widths.
    for (unsigned k = 0; k < 2; ++k) {
        w(R(0x03, 0x08 + 9 * k), 0);
        w(R(0x03, 0x09 + 9 * k, 2), 0);
        w(R(0x03, 0x0B + 9 * k, 2), 0);
    }
    for (unsigned k = 0; k < 2; ++k) {
        w(R(0x03, 0x1A + 9 * k), 0);
        w(R(0x03, 0x1B + 9 * k, 2), 192);
        w(R(0x03, 0x1D + 9 * k, 2), 0xF00);
    }
    for (unsigned a : {0x2Cu, 0x2Fu, 0x36u, 0x39u}) w(R(0x03, a, 2), 0);
    w(R(0x03, 0x42), 9);
    // The horizontal width is stored as half the pixel count less one, so 44 pixels become 21,
    // while the vertical width is stored in lines less one. PS_HSW must be at least 2 and PS_VSW
    // at least 1, or the value goes negative.
    w(R(0x03, 0x44), PS_HSW / 2 - 1);
    w(R(0x03, 0x45), PS_VSW - 1);
    w(R(0x03, 0x43), 9);
    w(R(0x03, 0x4C), PS_HSW / 2 - 1);
    w(R(0x03, 0x4D), PS_VSW - 1);
    w(R(0x05, 0x7E, 2), 64);

    // 4. Transmitter channel routing by mode.
    if (PS_VBOTX_MODE == 1) {
        for (unsigned a : {0x2Cu, 0x2Fu, 0x36u, 0x39u, 0x46u, 0x4Eu}) w(R(0x03, a, 2), 0);
        for (unsigned a : {0x55u, 0x5Eu, 0x62u}) w(R(0x03, a, 4), 0x76543210);
    } else if (PS_VBOTX_MODE == 2) {
        for (unsigned a : {0x2Cu, 0x2Fu, 0x36u, 0x39u, 0x46u, 0x4Eu}) w(R(0x03, a, 2), 0);
        w(R(0x03, 0x55, 4), 0x10000);
        for (unsigned a : {0x5Eu, 0x62u}) w(R(0x03, a, 4), 0x76543210);
    } else {
        w(R(0x03, 0x2C, 2), 5);
        w(R(0x03, 0x2F, 2), 1920);
        w(R(0x03, 0x36, 2), 5);
        w(R(0x03, 0x39, 2), 1920);
        w(R(0x03, 0x46, 2), 1);
        w(R(0x03, 0x4E, 2), 1);
        // Read from the lowest digit up, this map is 0, 4, 1, 5, 2, 6, 3, 7, so it interleaves the
        // two halves. The 0x76543210 of the other modes is the straight order.
        for (unsigned a : {0x55u, 0x5Eu, 0x62u}) w(R(0x03, a, 4), 0x73625140);
    }

    // 5. Serial-flash window and sync polarities.
    w(R(0x04, 0x2B, 2), (PS_SFL_ADDR >> 16) | 0x8000);
    // These match what set_sypol writes when both polarity bits are 1: 3 | 4 = 7 for each parallel
    // port, and 3 repeated in every digit for the V-by-One ports.
    w(R(0x06, 0x38, 4), 0x07070707);
    w(R(0x06, 0x3C, 4), 0x33333333);

    // 6. Output timing sources.
    for (unsigned n = 0; n < 8; ++n) w(R(0x08 + 0x10 * n, 0x08, 2), kOutTimingSrc[n]);

    // 7. Output mixers.
    for (unsigned k = 0; k < 8; ++k) {
        w(R(0x0E + 0x10 * k, 0x08), 1);
        w(R(0x0E + 0x10 * k, 0x09, 4), 8 + k);
        w(R(0x0E + 0x10 * k, 0x0D, 2), 85);
    }
    for (unsigned k = 0; k < 4; ++k) w(R(0x0E + 0x10 * k, 0x17), 128);

    // 8. Input channels.
    for (unsigned c = 0; c < 8; ++c) w(R(0x10 + 0x10 * c, 0x09), kIchDefault[c]);

    // 9. Frame-buffer numbers of every output channel.
    for (unsigned o = 0; o < 8; ++o) {
        const unsigned off = 0x10 * o;
        w(R(0x16, 0x65), 1, off);
        w(R(0x16, 0x66, 3), 0x043210, off);
        w(R(0x16, 0x6B), 0, off);
        w(R(0x16, 0x6C, 2), 0x2103, off);
    }

    // 10. Output timing and processing of every output channel.
    for (unsigned o = 0; o < 8; ++o) {
        const unsigned off = 0x10 * o;
        // An active width of 0 is written at start-up, together with the real totals and
        // positions.
        write_och_timing(fd, o, 0);

        for (unsigned a : {0x0Au, 0x0Cu, 0x0Eu, 0x10u}) w(R(0x09, a, 2), 255, off);

        for (unsigned a : {0x44u, 0x46u, 0x47u, 0x48u}) w(R(0x0A, a), 0, off);
        w(R(0x0A, 0x49, 2), 0, off);
        w(R(0x0A, 0x4B), 0, off);
        w(R(0x0A, 0x4C), 0, off);
        w(R(0x0A, 0x4D), 0, off);
        w(R(0x0A, 0x4E, 2), 0, off);

        w(R(0x0B, 0x5E), 1, off);

        w(R(0x0C, 0x48), 0, off);
        // The cast keeps the two's complement bits of negative coefficients, so -3835 is written
        // as 61701. In units of 1/8192, 12901 stands for about 1.575.
        for (unsigned i = 0; i < 9; ++i) w(R(0x0C, 0x49 + 2 * i, 2), static_cast<uint16_t>(kOutMatrix[i]), off);

        w(R(0x10, 0x10), 128, off);
        w(R(0x10, 0x11), 128, off);
        w(R(0x10, 0x28), 136, off);
        for (unsigned a : {0x29u, 0x2Bu, 0x2Du}) w(R(0x10, a, 2), 0, off);
        for (unsigned a : {0x2Fu, 0x31u, 0x33u}) w(R(0x10, a, 2), 512, off);
        for (unsigned i = 0; i < 9; ++i) w(R(0x10, 0x35 + 2 * i, 2), static_cast<uint16_t>(kInMatrix[i]), off);
        w(R(0x10, 0x47), 0, off);
        w(R(0x10, 0x48), 4, off);
        w(R(0x10, 0x49), 8, off);

        for (unsigned a = 0x42; a <= 0x46; ++a) w(R(0x11, a), 0, off);
        w(R(0x11, 0x47, 2), 0, off);
        w(R(0x11, 0x49), 0, off);
        w(R(0x11, 0x4A), 0, off);
        w(R(0x11, 0x4B), 0, off);
        w(R(0x11, 0x4C, 2), 0, off);
    }

    // 11. Frame stores of the eight output channels.
    const uint32_t* sc[8] = {PS_MEM_SC[0], PS_MEM_SC[1], PS_MEM_SC[2], PS_MEM_SC[3],
                             PS_MEM_SC[4], PS_MEM_SC[4], PS_MEM_SC[5], PS_MEM_SC[5]};
    // Channels 4 and 5 share one frame store and so do 6 and 7. The odd channel of each pair
    // starts 7680 further on, so the two must be changed together.
    const uint32_t extra[8] = {0, 0, 0, 0, 0, 7680, 0, 7680};
    for (unsigned o = 0; o < 8; ++o)
        for (unsigned j = 0; j < 4; ++j) w(R(0x16 + 0x10 * o, 0x1C + 4 * j, 4), sc[o][j] + extra[o]);
    for (unsigned o = 0; o < 8; ++o) {
        w(R(0x16 + 0x10 * o, 0x30), PS_MEM_PITCH);
        w(R(0x16 + 0x10 * o, 0x31), PS_MEM_PITCH);
    }

    // 12. Deinterlacers of input channels 0..3.
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned b = 0x14 + 0x10 * k;
        w(R(b, 0x0D, 2), 16);
        w(R(b, 0x16), 1);
        w(R(b, 0x17), 1);
        w(R(b, 0x18), 2);
        w(R(b, 0x19), 8);
        w(R(b, 0x22), 0);
        w(R(b, 0x23), 17);
        w(R(0x17 + 0x10 * k, 0x58), PS_MWI_IP[k]);
        w(R(0x17 + 0x10 * k, 0x5B, 4), PS_MEM_MWI[k]);
    }

    // The code below stops the clocks and restarts the links, so a call that only reloads the
    // tables must end here.
    if (!pll) return;

    // 13. V-by-One transmitter and its PLL.
    w(R(0xFF, 0x02), 0);
    w(R(0xFF, 0x04), 0);
    w(R(0x01, 0x26), 0);
    pf::msleep(1);
    list(kVboTx, sizeof kVboTx / sizeof kVboTx[0]);
    for (unsigned a = 0x2D; a <= 0x34; ++a) w(R(0x01, a), 119);
    w(R(0x01, 0x35), 7);
    for (unsigned i = 0; i < 9; ++i) w(R(0x01, 0x36 + i), kVboTxPreEmph[i]);
    w(R(0x01, 0x3F), 8);
    for (unsigned i = 0; i < 8; ++i) w(R(0x01, 0x40 + 3 * i, 3), 0x924924);
    for (unsigned i = 0; i < 8; ++i) w(R(0x01, 0x58 + 3 * i, 3), 0x6DB6DB);
    w(R(0x01, 0x70, 4), 0x33333333);

    pf::msleep(1);
    w(R(0xFF, 0x02), 136);
    pf::msleep(1);
    w(R(0xFF, 0x02), 200);
    pf::msleep(1);
    w(R(0xFF, 0x04), 97);
    pf::msleep(20);

    list(kVboRxStart, sizeof kVboRxStart / sizeof kVboRxStart[0]);

    const unsigned mode = PS_VBOTX_MODE == 1 ? 5 : 9;
    // Transmitter link 1.
    w(R(0x02, 0x1C), 0);
    w(R(0x02, 0x0A, 2), 17);
    w(R(0x02, 0x10), 255);
    w(R(0x02, 0x13), 17);
    w(R(0x02, 0x18), range);
    w(R(0x02, 0x1C), 1);
    w(R(0x02, 0x08), mode);
    w(R(0x02, 0x0A, 2), 0x8011);
    w(R(0x02, 0x7F), 7);
    w(R(0x02, 0x7F), 15);
    // Transmitter link 2: its mode register is 0x78, as the panel set-up
    // writes it too.
    w(R(0x02, 0x34), 0);
    w(R(0x02, 0x7A, 2), 17);
    w(R(0x02, 0x28), 255);
    w(R(0x02, 0x2B), 17);
    w(R(0x02, 0x78), range);
    w(R(0x02, 0x34), 1);
    w(R(0x02, 0x78), mode);
    w(R(0x02, 0x7A, 2), 0x8011);
}

// Writes the timing of one output channel from the panel constants. Only the active width is the
// caller's choice, so start-up can pass 0 and a later call can fill it in.
void c331_manage::write_och_timing(int fd, unsigned och, unsigned acthw) {
    const unsigned off = 0x10 * och;
    auto w = [&](unsigned addr, unsigned value) { c331drv->write_C331(fd, R(0x08, addr, 2), value, off); };
    // The totals are stored less two, so a total of 2200 is written as 2198.
    w(0x0A, PS_HTOTAL - 2);
    w(0x0C, PS_VTOTAL - 2);
    w(0x1D, 64);
    // The same four window limits go into two register sets, at 0x28 and 0x30, which have to stay
    // equal.
    for (unsigned a : {0x28u, 0x30u}) {
        w(a, PS_OAOIHST);
        w(a + 2, PS_OAOIHED);
        w(a + 4, PS_OAOIVST);
        w(a + 6, PS_OAOIVED);
    }
    w(0x40, PS_ACTHST);
    w(0x42, acthw);
    w(0x44, PS_ACTVST);
    w(0x46, PS_ACTVW + 1);
}

// A fixed set-up for one V-by-One input of 4240 x 1360 on input channels 5
// and 6, shown rotated as 1360 x 4240 on one output channel.
void c331_manage::VBORX1_4240x1360IN_ICH56_OCH1_1360x4240_setting(int fd) {
    // 0x550 is 1360, stored divided by 16 as 85, and 0x1090 is 4240. The list goes out in order
    // with offset 0, so it touches only the first channel's registers.
    static const RegVal kList[] = {
        {R(0x0A, 0x44), 0},           {R(0x0A, 0x46), 0},
        {R(0x11, 0x42), 0},           {R(0x11, 0x47, 2), 0},
        {R(0x16, 0x1C, 4), 0x2A800000}, {R(0x16, 0x20, 4), 0x22008000},
        {R(0x16, 0x30), 0x550 >> 4},  {R(0x16, 0x31), 0x550 >> 4},
        {R(0x16, 0x32, 2), 0x1090},   {R(0x16, 0x34, 2), 0x578},
        {R(0x16, 0x65), 1},           {R(0x16, 0x66, 3), 0x043210},
        {R(0x16, 0x6C, 2), 0x2103},
    };
    for (const auto& r : kList) c331drv->write_C331(fd, r.reg, r.value, 0);
}
