// The start-up register set: the whole frame sequence, with and without the
// PLL, against a sequence written out here from the register lists of the
// start-up set (built-in system values), and the built-in mode parameters.
#include "scaler/scaler_fixture.h"

namespace {

// The built-in system values the start-up set uses.
constexpr unsigned kHtotal = 2200, kVtotal = 2250, kHsw = 88, kVsw = 10;
// Start and size of the active area. End registers take the sum: 176 + 1920 = 2096 across and 82 +
// 2160 = 2242 down.
constexpr unsigned kActHst = 176, kActVst = 82, kActHw = 1920, kActVw = 2160;
// Channels lie 0x2000 apart and fields 0x08800000 apart, so channel 1, field 2 gives 0x11002000.
uint32_t memSc(unsigned ch, unsigned field) { return ch * 0x2000 + field * 0x08800000; }

// The start-up register set as its lists give it.
ExpectedFrames expectedInitialSetting(bool pll) {
    // Lists the writes in the order the chip must see them. The order matters twice: the
    // comparison goes frame by frame, and a bank select is added wherever the bank differs from
    // the previous write. Moving a line between banks therefore changes the number of frames as
    // well.
    ExpectedFrames e;
    // Takes the value before the width, the reverse of ExpectedFrames::write, so that single-byte
    // writes can leave the width out.
    auto w = [&](unsigned b, unsigned a, unsigned v, unsigned width = 1) { e.write(b, a, width, v); };
    if (pll) {
        w(0xFF, 0x00, 8);
        w(0xFF, 0x01, 0);
        w(0xFF, 0x02, 200);
        w(0xFF, 0x03, 0);
        w(0xFF, 0x04, 97);
        // Three bytes wide, so it fills 0x05 to 0x07 with 01 00 00.
        w(0xFF, 0x05, 1, 3);
    }
    // Bank 0x00.
    for (unsigned a = 0x08; a <= 0x0F; ++a) w(0x00, a, 0x11);
    const unsigned sel[8] = {0, 2, 4, 6, 8, 10, 12, 14};
    for (unsigned i = 0; i < 8; ++i) w(0x00, 0x10 + i, sel[i]);
    w(0x00, 0x18, 0, 2);
    for (unsigned a = 0x1A; a <= 0x1D; ++a) w(0x00, a, 4);
    w(0x00, 0x1E, 0x0404, 2);
    w(0x00, 0x20, 0x0404, 2);
    w(0x00, 0x38, 0);
    w(0x00, 0x39, 0x0202, 2);
    for (unsigned a = 0x22; a <= 0x27; ++a) w(0x00, a, 0);
    w(0x00, 0x46, 0);
    const unsigned pll1[5] = {0, 137, 0, 1, 22}, pll2[4] = {137, 0, 2, 24};
    for (unsigned i = 0; i < 5; ++i) w(0x00, 0x47 + i, pll1[i]);
    for (unsigned a = 0x4C; a <= 0x50; ++a) w(0x00, a, 0);
    for (unsigned i = 0; i < 4; ++i) w(0x00, 0x51 + i, pll2[i]);
    w(0x00, 0x55, 0, 2);
    for (unsigned a = 0x59; a <= 0x60; ++a) w(0x00, a, 0x11);
    for (unsigned a = 0x61; a <= 0x68; ++a) w(0x00, a, 24);
    for (unsigned a = 0x69; a <= 0x78; ++a) w(0x00, a, 0);
    w(0x00, 0x79, 46);
    const unsigned ox7a[16] = {0x80, 0x81, 0x84, 0x85, 0x88, 0x89, 0x8C, 0x8D,
                               0x90, 0x91, 0x94, 0x95, 0x98, 0x99, 0x9C, 0x9D};
    // All sixteen values go to the same register, so only the sequence of writes can prove them;
    // reading it afterwards could show the last one at most.
    for (unsigned v : ox7a) w(0x00, 0x7A, v);
    // Bank 0x03, V-by-One receivers.
    w(0x03, 0x08, 0);
    w(0x03, 0x09, 0, 2);
    w(0x03, 0x0B, 0, 2);
    w(0x03, 0x11, 0);
    w(0x03, 0x12, 0, 2);
    w(0x03, 0x14, 0, 2);
    w(0x03, 0x1A, 0);
    w(0x03, 0x1B, 192, 2);
    w(0x03, 0x1D, 0xF00, 2);
    w(0x03, 0x23, 0);
    w(0x03, 0x24, 192, 2);
    w(0x03, 0x26, 0xF00, 2);
    w(0x03, 0x2C, 0, 2);
    w(0x03, 0x2F, 0, 2);
    w(0x03, 0x36, 0, 2);
    w(0x03, 0x39, 0, 2);
    w(0x03, 0x42, 9);
    // Half of the sync width less one, 88 / 2 - 1 = 43, while the vertical value is only reduced
    // by one, 10 - 1 = 9.
    w(0x03, 0x44, kHsw / 2 - 1);
    w(0x03, 0x45, kVsw - 1);
    w(0x03, 0x43, 9);
    w(0x03, 0x4C, kHsw / 2 - 1);
    w(0x03, 0x4D, kVsw - 1);
    w(0x05, 0x7E, 64, 2);
    // Transmitter mode 0.
    w(0x03, 0x2C, 5, 2);
    // This register and its neighbours 0x2C, 0x36 and 0x39 were set to 0 further up and now get
    // their mode values. Both rounds are part of the sequence, so neither may be merged away.
    w(0x03, 0x2F, 1920, 2);
    w(0x03, 0x36, 5, 2);
    w(0x03, 0x39, 1920, 2);
    w(0x03, 0x46, 1, 2);
    w(0x03, 0x4E, 1, 2);
    // Goes out low byte first, as 40 51 62 73. Transmitter mode 1 puts 0x76543210 here instead.
    w(0x03, 0x55, 0x73625140, 4);
    w(0x03, 0x5E, 0x73625140, 4);
    w(0x03, 0x62, 0x73625140, 4);
    w(0x04, 0x2B, 0xF000, 2);
    w(0x06, 0x38, 0x07070707, 4);
    w(0x06, 0x3C, 0x33333333, 4);
    const unsigned src[8] = {0x201, 0x1211, 0x1211, 0x1211, 0x11, 0x11, 0x11, 0x11};
    // Banks repeat every 16 per output, so output 2 uses bank 0x28. The same step serves the other
    // per-output blocks.
    for (unsigned n = 0; n < 8; ++n) w(0x08 + 16 * n, 0x08, src[n], 2);
    for (unsigned k = 0; k < 8; ++k) {
        w(0x0E + 16 * k, 0x08, 1);
        w(0x0E + 16 * k, 0x09, 8 + k, 4);
        w(0x0E + 16 * k, 0x0D, 85, 2);
    }
    // A loop of its own, because these four writes come only after all eight banks of the loop
    // above are done.
    for (unsigned k = 0; k < 4; ++k) w(0x0E + 16 * k, 0x17, 128);
    const unsigned ich[8] = {1, 1, 1, 1, 1, 12, 1, 14};
    for (unsigned c = 0; c < 8; ++c) w(0x10 + 16 * c, 0x09, ich[c]);
    for (unsigned o = 0; o < 8; ++o) {
        w(0x16 + 16 * o, 0x65, 1);
        w(0x16 + 16 * o, 0x66, 0x043210, 3);
        w(0x16 + 16 * o, 0x6B, 0);
        w(0x16 + 16 * o, 0x6C, 0x2103, 2);
    }
    const int outM[9] = {12901, 8192, 0, -3835, 8192, -1534, 0, 8192, 15201};
    const int inM[9] = {16384, -14883, -1501, 6966, 23436, 2366, -3755, -12629, 16384};
    for (unsigned o = 0; o < 8; ++o) {
        // Everything for one output, over banks 0x08 to 0x11 plus this step, is written before the
        // next output starts.
        const unsigned b = 16 * o;
        // The totals are written less two: 2198 and 2248.
        w(0x08 + b, 0x0A, kHtotal - 2, 2);
        w(0x08 + b, 0x0C, kVtotal - 2, 2);
        w(0x08 + b, 0x1D, 64, 2);
        // Two register groups, at 0x28 and 0x30, get the same area as start and end pairs: 176,
        // 2096, 82, 2242.
        for (unsigned a : {0x28u, 0x30u}) {
            w(0x08 + b, a, kActHst, 2);
            w(0x08 + b, a + 2, kActHst + kActHw, 2);
            w(0x08 + b, a + 4, kActVst, 2);
            w(0x08 + b, a + 6, kActVst + kActVw, 2);
        }
        w(0x08 + b, 0x40, kActHst, 2);
        w(0x08 + b, 0x42, 0, 2);
        w(0x08 + b, 0x44, kActVst, 2);
        w(0x08 + b, 0x46, kActVw + 1, 2);
        for (unsigned a : {0x0Au, 0x0Cu, 0x0Eu, 0x10u}) w(0x09 + b, a, 255, 2);
        w(0x0A + b, 0x44, 0);
        w(0x0A + b, 0x46, 0);
        w(0x0A + b, 0x47, 0);
        w(0x0A + b, 0x48, 0);
        w(0x0A + b, 0x49, 0, 2);
        w(0x0A + b, 0x4B, 0);
        w(0x0A + b, 0x4C, 0);
        w(0x0A + b, 0x4D, 0);
        w(0x0A + b, 0x4E, 0, 2);
        w(0x0B + b, 0x5E, 1);
        w(0x0C + b, 0x48, 0);
        // Negative entries go out in 16-bit two's complement: -3835 is 0xF105, sent as 05 F1. Nine
        // entries of two bytes fill 0x49 to 0x5A.
        for (unsigned i = 0; i < 9; ++i) w(0x0C + b, 0x49 + 2 * i, static_cast<uint16_t>(outM[i]), 2);
        w(0x10 + b, 0x10, 128);
        w(0x10 + b, 0x11, 128);
        w(0x10 + b, 0x28, 136);
        for (unsigned a : {0x29u, 0x2Bu, 0x2Du}) w(0x10 + b, a, 0, 2);
        for (unsigned a : {0x2Fu, 0x31u, 0x33u}) w(0x10 + b, a, 512, 2);
        for (unsigned i = 0; i < 9; ++i) w(0x10 + b, 0x35 + 2 * i, static_cast<uint16_t>(inM[i]), 2);
        w(0x10 + b, 0x47, 0);
        w(0x10 + b, 0x48, 4);
        w(0x10 + b, 0x49, 8);
        for (unsigned a = 0x42; a <= 0x46; ++a) w(0x11 + b, a, 0);
        w(0x11 + b, 0x47, 0, 2);
        w(0x11 + b, 0x49, 0);
        w(0x11 + b, 0x4A, 0);
        w(0x11 + b, 0x4B, 0);
        w(0x11 + b, 0x4C, 0, 2);
    }
    // Outputs 4 and 5 share channel 4, and outputs 6 and 7 share channel 5. The second of each
    // pair is moved on by 7680, which stays below the 0x2000 between channels. Output 5, field 1
    // gives 0x08800000 + 0x8000 + 0x1E00 = 0x08809E00.
    const unsigned chan[8] = {0, 1, 2, 3, 4, 4, 5, 5};
    const unsigned plus[8] = {0, 0, 0, 0, 0, 7680, 0, 7680};
    for (unsigned o = 0; o < 8; ++o)
        for (unsigned j = 0; j < 4; ++j) w(0x16 + 16 * o, 0x1C + 4 * j, memSc(chan[o], j) + plus[o], 4);
    for (unsigned o = 0; o < 8; ++o) {
        w(0x16 + 16 * o, 0x30, 64);
        w(0x16 + 16 * o, 0x31, 64);
    }
    // Four values at an even distance of 0x01EB8800.
    const uint32_t inFrame[4] = {0x65CEA000, 0x67BA2800, 0x69A5B000, 0x6B913800};
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned b = 0x14 + 16 * k;
        w(b, 0x0D, 16, 2);
        w(b, 0x16, 1);
        w(b, 0x17, 1);
        w(b, 0x18, 2);
        w(b, 0x19, 8);
        w(b, 0x22, 0);
        w(b, 0x23, 17);
        w(0x17 + 16 * k, 0x58, 35);
        w(0x17 + 16 * k, 0x5B, inFrame[k], 4);
    }
    // The rest belongs to the PLL and transmitter set-up, as does the block at the top. Without
    // the PLL, only the part between them is sent.
    if (!pll) return e;
    // These two registers got 200 and 97 at the top. They are taken to 0 while bank 0x01 is set up
    // and raised again after it, 0x02 in two steps, 136 and then 200.
    w(0xFF, 0x02, 0);
    w(0xFF, 0x04, 0);
    w(0x01, 0x26, 0);
    w(0x01, 0x08, 48);
    w(0x01, 0x09, 0x22222222, 4);
    w(0x01, 0x0D, 0x66663445, 4);
    w(0x01, 0x11, 0x22222222, 4);
    for (unsigned a = 0x15; a <= 0x18; ++a) w(0x01, a, 119);
    w(0x01, 0x19, 7);
    w(0x01, 0x1A, 63);
    w(0x01, 0x1B, 63);
    w(0x01, 0x1C, 0);
    w(0x01, 0x1D, 16);
    w(0x01, 0x1E, 16);
    w(0x01, 0x1F, 14);
    w(0x01, 0x20, 14);
    w(0x01, 0x21, 48);
    w(0x01, 0x22, 48);
    w(0x01, 0x23, 79);
    w(0x01, 0x24, 79);
    w(0x01, 0x25, 9);
    w(0x01, 0x26, 15);
    w(0x01, 0x27, 17);
    w(0x01, 0x28, 1);
    w(0x01, 0x29, 0x88888888, 4);
    for (unsigned a = 0x2D; a <= 0x34; ++a) w(0x01, a, 119);
    w(0x01, 0x35, 7);
    const unsigned pre[9] = {103, 101, 98, 96, 106, 103, 100, 97, 108};
    for (unsigned i = 0; i < 9; ++i) w(0x01, 0x36 + i, pre[i]);
    w(0x01, 0x3F, 8);
    // Each write covers three registers, hence the step of 3: eight writes fill 0x40 to 0x57, and
    // the next eight fill 0x58 to 0x6F.
    for (unsigned a = 0x40; a <= 0x55; a += 3) w(0x01, a, 0x924924, 3);
    for (unsigned a = 0x58; a <= 0x6D; a += 3) w(0x01, a, 0x6DB6DB, 3);
    w(0x01, 0x70, 0x33333333, 4);
    w(0xFF, 0x02, 136);
    w(0xFF, 0x02, 200);
    w(0xFF, 0x04, 97);
    // Register 0x7F drops one of its low four bits and restores it before each group of bank 0x02
    // writes: 14, 13, 11 and 7, with 15 after each.
    w(0x02, 0x7F, 14);
    w(0x02, 0x7F, 15);
    w(0x02, 0x40, 5);
    w(0x02, 0x4F, 128);
    w(0x02, 0x4C, 163);
    w(0x02, 0x7F, 13);
    w(0x02, 0x7F, 15);
    w(0x02, 0x5C, 5);
    w(0x02, 0x6B, 128);
    w(0x02, 0x68, 163);
    w(0x02, 0x7F, 11);
    w(0x02, 0x7F, 15);
    // The range code: 22 x 27 MHz / (4 MHz x 1) = 148 -> 76; mode value 9.
    w(0x02, 0x1C, 0);
    w(0x02, 0x0A, 17, 2);
    w(0x02, 0x10, 255);
    w(0x02, 0x13, 17);
    w(0x02, 0x18, 76);
    w(0x02, 0x1C, 1);
    w(0x02, 0x08, 9);
    // The same value as the earlier 17 (0x0011), now with bit 15 set, and written only after the
    // range code and mode value are in place.
    w(0x02, 0x0A, 0x8011, 2);
    w(0x02, 0x7F, 7);
    w(0x02, 0x7F, 15);
    w(0x02, 0x34, 0);
    w(0x02, 0x7A, 17, 2);
    w(0x02, 0x28, 255);
    w(0x02, 0x2B, 17);
    w(0x02, 0x78, 76);
    w(0x02, 0x34, 1);
    w(0x02, 0x78, 9);
    w(0x02, 0x7A, 0x8011, 2);
    return e;
}

using StartUpSet = ScalerTest;

TEST_F(StartUpSet, FramesWithAndWithoutPll) {
    for (int pll : {1, 0}) {
        SCOPED_TRACE(pll ? "with PLL" : "without PLL");
        // The expected sequence starts with no bank known, so the driver must too; otherwise the
        // opening select could be missing.
        m->c331drv->init_reg_acc_param();
        chip->clearLog();
        const uint64_t t0 = pf::clock::nowUs();
        m->write_initial_setting(m->spi_fd, pll);
        // The difference is compared exactly, so it has to come from the simulated clock, which
        // moves by the waits the code asks for.
        const uint64_t slept = pf::clock::nowUs() - t0;
        const auto got = chip->frames();
        const auto want = expectedInitialSetting(pll != 0).frames;
        // Worked out before the size check so that a length mismatch can also report where the
        // sequences part.
        const size_t at = firstDifference(got, want);
        ASSERT_EQ(got.size(), want.size()) << "first difference at frame " << at;
        // With equal sizes, at equals the size only when all frames match. The message is
        // evaluated only on failure, when at is a valid index.
        ASSERT_EQ(at, got.size()) << "got " << hexFrame(got[at]) << " want " << hexFrame(want[at]);
        // The waits: 20 ms, then 1 + 1 + 1 + 1 ms and 20 ms around the transmitter.
        EXPECT_EQ(slept, pll ? 44000u : 0u);
    }
}

TEST_F(StartUpSet, FirstStepsAndCounts) {
    m->c331drv->init_reg_acc_param();
    m->write_initial_setting(m->spi_fd, 1);
    const auto f = chip->frames();
    // The bank is selected explicitly after the bank cache reset; the first
    // data frame of bank 0xFF writes its register 0, the clock mode.
    const std::vector<Frame> head = {{0x80, 0xFF}, {0x80, 0x08}, {0x81, 0x00}, {0x82, 200}, {0x83, 0x00},
                                     {0x84, 97},   {0x85, 0x01}, {0x86, 0x00}, {0x87, 0x00}, {0x80, 0x00},
                                     {0x88, 0x11}};
    // Guards the iterator arithmetic in the next check, which would run past the end of a shorter
    // sequence.
    ASSERT_GE(f.size(), head.size());
    EXPECT_EQ(std::vector<Frame>(f.begin(), f.begin() + static_cast<long>(head.size())), head);
    const size_t withPll = f.size();
    chip->clearLog();
    m->c331drv->init_reg_acc_param();
    m->write_initial_setting(m->spi_fd, 0);
    const size_t without = chip->frames().size();
    EXPECT_EQ(withPll, expectedInitialSetting(true).frames.size());
    EXPECT_EQ(without, expectedInitialSetting(false).frames.size());
    EXPECT_GT(withPll, without);
    // 0x7A of bank 0x00 gets its 16 values in order.
    std::vector<uint8_t> seq;
    // The log was cleared before the second run, so these are the writes of the run without the
    // PLL.
    for (const auto& a : chip->accesses())
        if (a.write && a.bank == 0x00 && a.addr == 0x7A) seq.push_back(a.value);
    EXPECT_EQ(seq, (std::vector<uint8_t>{0x80, 0x81, 0x84, 0x85, 0x88, 0x89, 0x8C, 0x8D, 0x90, 0x91, 0x94, 0x95,
                                          0x98, 0x99, 0x9C, 0x9D}));
}

TEST_F(StartUpSet, TransmitterModeOneGetsItsRangeAndModeValue) {
    m->PS_VBOTX_MODE = 1;
    // The set is worked out from the fields at the time of the call, so changing a field and
    // calling again is enough; define_param is not needed here.
    m->write_initial_setting(m->spi_fd, 1);
    // 22 x 27 MHz / (2 MHz x 1) = 297 -> 76; mode value 5 on both links.
    EXPECT_EQ(reg(0x02, 0x18), 76u);
    EXPECT_EQ(reg(0x02, 0x08), 5u);
    EXPECT_EQ(reg(0x02, 0x78), 5u);
    // Mode 0 has 0x73625140 in this register, so the value also shows that the mode reached bank
    // 0x03.
    EXPECT_EQ(reg(0x03, 0x55, 4), 0x76543210u);
    // Multiplier 2: 2 x 27 MHz / 4 MHz = 13 -> 68; 4 -> 27 / 1 -> 72.
    m->PS_VBOTX_MODE = 0;
    // Entry 4 is the multiplier, 22 in the built-in values. A smaller one lowers the computed
    // frequency and so selects another range code.
    m->PS_PLL1[4] = 2;
    m->write_initial_setting(m->spi_fd, 1);
    EXPECT_EQ(reg(0x02, 0x18), 68u);
    m->PS_PLL1[4] = 4;
    m->write_initial_setting(m->spi_fd, 1);
    EXPECT_EQ(reg(0x02, 0x18), 72u);
}

TEST_F(StartUpSet, BuiltInModeParameters) {
    // The flat list the arrays are checked against: entry 0 is 2 like PM_WIN_SHAPE[0][0], entry 13
    // is 5 like PM_INPUT[1], and entry 21 is 100 like PM_WIN_OFFSET[0][3].
    const uint32_t first[22] = {2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 5, 1, 2, 3, 0, 100, 100, 100, 100};
    for (int i = 0; i < 22; ++i) EXPECT_EQ(c331_manage::parameters_txt[i], first[i]) << i;
    EXPECT_EQ(m->PM_WIN_SHAPE[0][0], 2u);
    EXPECT_EQ(m->PM_INPUT[1], 5u);
    EXPECT_EQ(m->PM_WIN_OFFSET[0][3], 100u);
    // Fading is off for windows 0 and 4 only, yet the fade times below are 60 for all six.
    const uint32_t effect[6] = {0, 1, 1, 1, 0, 1};
    for (int w = 0; w < 6; ++w) {
        EXPECT_EQ(m->PM_WIN_FADE_EN[w], effect[w]);
        EXPECT_EQ(m->PM_FADE_IN[w], 60u);
        EXPECT_EQ(m->PM_FADE_OUT[w], 60u);
        EXPECT_EQ(m->PM_WIN_STITCHING[w], static_cast<uint32_t>(w));
    }
    EXPECT_EQ(m->PM_OSD_DATA_MODE, 1);
    EXPECT_EQ(m->PM_OSD_SCROLL_MODE, 2);
    EXPECT_EQ(m->PM_OSD_SCROLL_SPEED, 32);
    EXPECT_EQ(m->PM_OSD_CHAR_64DOT, 1);
    // Every window differed from the fresh arrays: all marked; a second load
    // changes nothing and marks nothing.
    for (int w = 0; w < 6; ++w) EXPECT_EQ(m->g_chg_input[w], 1u) << w;
    m->load_param();
    // The marks were 1 after the first load, so finding 0 shows that load_param also clears marks
    // and does not just set them.
    for (int w = 0; w < 6; ++w) EXPECT_EQ(m->g_chg_input[w], 0u) << w;
}

TEST_F(StartUpSet, SystemBlockAndDerivedValues) {
    EXPECT_EQ(m->PS_MEMCLK4, 200000000u);
    EXPECT_EQ(m->PS_OAOIHST, 176u);
    // End positions are derived as start plus size, 2096 here and 2242 for the vertical one below.
    EXPECT_EQ(m->PS_OAOIHED, 176u + 1920u);
    EXPECT_EQ(m->PS_OAOIVED, 82u + 2160u);
    // Four panels of 1920 side by side, the shape of mode 0 with layout 0.
    EXPECT_EQ(m->PS_PANEL_HW, 7680u);
    EXPECT_EQ(m->PS_PANEL_VW, 2160u);
    // Field 4 lies beyond the fields 0 to 3 that the start-up list sends, so only this check
    // covers it.
    EXPECT_EQ(m->PS_MEM_SC[7][4], 7u * 0x2000 + 4u * 0x08800000);
    EXPECT_EQ(m->PS_MEM_DBD[4], 0x57200000u);
    // Panel size by transmitter mode and layout.
    struct Row {
        uint32_t mode, layout, hshape, vshape;
    };
    // The mode sets the number of panels, 4, 2 or 8 for modes 0, 2 and 1. Layout 1 halves the
    // columns and doubles the rows, so 8 x 1 becomes 4 x 2.
    const Row rows[] = {{0, 0, 4, 1}, {0, 1, 2, 2}, {2, 0, 2, 1}, {2, 1, 1, 2}, {1, 0, 8, 1}, {1, 1, 4, 2}};
    for (const Row& r : rows) {
        m->PS_VBOTX_MODE = r.mode;
        m->PS_VBOTX_LAYOUT = r.layout;
        // The panel shape and size are derived here, so they follow a changed mode or layout only
        // after this call.
        m->define_param();
        EXPECT_EQ(m->PS_PANEL_HSHAPE, r.hshape);
        EXPECT_EQ(m->PS_PANEL_VSHAPE, r.vshape);
        // Each panel counts as 1920 x 2160, so mode 1 gives 15360 x 2160 in layout 0 and 7680 x
        // 4320 in layout 1.
        EXPECT_EQ(m->PS_PANEL_HW, r.hshape * 1920u);
        EXPECT_EQ(m->PS_PANEL_VW, r.vshape * 2160u);
    }
}

}  // namespace
