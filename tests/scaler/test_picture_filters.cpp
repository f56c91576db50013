// Input-channel filters: interlace and noise set-up, memory control and the
// shrink and zoom coefficient sets.
#include "picture_support.h"

namespace {

// Writes followed here: the waits for vertical sync (bank 0x05) and the
// measurement latch are left out.
bool waits(unsigned bank, unsigned addr) { return bank == 0x05 || (bank == 0x00 && addr == 0x29); }

// NR registers at their off values for input channel at bank offset `o`.
Frames nrOff(unsigned o) {
    Frames f;
    // The two-byte write also covers 0x3A, which is why raw logs show 15:39 followed by 15:3a. The
    // mode register comes last, after each reducer has been switched off.
    f.w(0x15 + o, 0x39, 2, 0);                                   // block
    f.w(0x12 + o, 0x08, 1, 0);                                   // temporal
    f.w(0x15 + o, 0x6B, 1, 0).w(0x15 + o, 0x6E, 1, 0).w(0x15 + o, 0x6F, 1, 0);
    f.w(0x15 + o, 0x6C, 1, 0).w(0x15 + o, 0x6D, 1, 0);          // horizontal, vertical
    f.w(0x15 + o, 0x09, 1, 0);                                   // mosquito
    return f.w(0x15 + o, 0x08, 1, 0);                            // mode
}

Frames fieldMemory(unsigned o, const uint32_t a[8], uint32_t mwi, uint32_t ipen) {
    Frames f;
    // The first four addresses go to the upper registers 0x18 to 0x24 and the last four to 0x08 to
    // 0x14, in that write order. The two closing writes share address 0x5B but belong to different
    // banks.
    const unsigned regs[8] = {0x18, 0x1C, 0x20, 0x24, 0x08, 0x0C, 0x10, 0x14};
    for (int i = 0; i < 8; ++i) f.w(0x17 + o, regs[i], 4, a[i]);
    return f.w(0x17 + o, 0x5B, 2, mwi).w(0x16 + o, 0x5B, 1, ipen);
}

}  // namespace

class FilterTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        // Channel 1 belongs to window 0 and window 0 shows port 2, so set_ip on channel 1 has to
        // find its format through both steps. That is why the tests below describe port 2 and
        // expect banks that are 0x10 higher.
        m->ich_owner[1] = 0;
        m->PM_INPUT[0] = 2;
        // Each channel gets its own addresses, so a value taken from the wrong channel shows up.
        // Channel 1 has 0x66000000 and 0x66400000 for interlaced input and 0x61000000 and
        // 0x61400000 for progressive input.
        for (int c = 0; c < 4; ++c) {
            m->PS_MEM_IP_I[c][0] = 0x65000000 + c * 0x01000000;
            m->PS_MEM_IP_I[c][1] = 0x65400000 + c * 0x01000000;
            m->PS_MEM_IP_P[c][0] = 0x60000000 + c * 0x01000000;
            m->PS_MEM_IP_P[c][1] = 0x60400000 + c * 0x01000000;
            m->PS_MEM_IPYOFF[c] = 0x23;   // only the low 5 bits count
            m->PS_MWI_IP[c] = 0x1E0 + c;
        }
    }
    void port2(uint32_t state, uint32_t interlaced, _ImageWindowDef_st act) {
        m->PI_STATE[2] = state;
        m->PI_SCAN_MODE[2] = interlaced;
        m->PI_ACT[2] = act;
    }
};

TEST_F(FilterTest, ProgressiveInputWithStartValues) {
    port2(4, 0, {0, 1920, 0, 1080});
    m->set_ip(m->spi_fd, 1);
    Frames f;
    f.w(0x25, 0x70, 1, 0).append(nrOff(0x10));
    const uint32_t p0 = 0x61000000, p1 = 0x61400000;
    // Progressive input uses the two PS_MEM_IP_P buffers in turn with no line offset. The last two
    // values are 0 even though PS_MWI_IP[1] holds 0x1E1, since that value is only expected for
    // interlaced input.
    const uint32_t a[8] = {p0, p1, p0, p1, p0, p1, p0, p1};
    f.append(fieldMemory(0x10, a, 0, 0));
    EXPECT_EQ(rawWrites(waits), f.v);
}

TEST_F(FilterTest, Interlaced1080WithStartValues) {
    port2(5, 1, {0, 1920, 20, 540});
    // The count is spread over two registers, low byte first: 539 is 0x21B, so 0x0E gets 0x1B and
    // 0x0F gets 0x02.
    chip->setReg(0xA8, 0x0E, 539 & 0xFF);   // line count of channel 1, minus one
    chip->setReg(0xA8, 0x0F, 539 >> 8);
    chip->setReg(0xA8, 0x10, 1000 & 0xFF);  // second measurement
    chip->setReg(0xA8, 0x11, 1000 >> 8);
    m->set_ip(m->spi_fd, 1);

    const unsigned o = 0x10, b = 0x14 + o;
    Frames f;
    // With 540 lines this is 541 / 2 = 270 in whole numbers, plus 32 = 302. The value for 0x6D
    // follows from it: 303 * 3 / 4 = 227, with bit 15 set on top, gives 0x80E3.
    const int v = (540 + 1) / 2 + 32;
    f.w(b, 0x08, 2, v).w(b, 0x0A, 2, (1000 + 16) * 2).w(b, 0x6D, 2, (((v + 1) * 3 / 4) & 0x3FFF) | 0x8000);
    // Vertical numbers are doubled from field to frame: a start of 20 becomes 40 and a height of
    // 540 becomes 1080, while the width stays 1920.
    f.w(b, 0x0C, 1, 1).w(b, 0x0F, 2, 1920).w(b, 0x13, 2, 1080).w(b, 0x11, 2, 40 | 0x8000);
    // Motion filter level 3.
    f.w(b, 0x15, 1, 31);
    const int mv[8] = {8, 8, 16, 24, 8, 8, 16, 24};
    for (int i = 0; i < 8; ++i) f.w(b, 0x1A + i, 1, mv[i]);
    // Diagonal interpolation level 2.
    const int diag[20] = {11, 127, 119, 3, 4, 16, 1, 4, 10, 20, 4, 4, 2, 2, 16, 50, 0, 0, 0, 0};
    for (int i = 0; i < 20; ++i) f.w(b, 0x50 + i, 1, diag[i]);
    // Deinterlacer registers of state 5.
    const std::pair<int, int> ip[] = {{0x2E, 26}, {0x2F, 16}, {0x30, 17}, {0x31, 142}, {0x32, 6}, {0x33, 128},
                                      {0x34, 192}, {0x35, 193}, {0x36, 193}, {0x37, 193}, {0x38, 0}, {0x39, 193},
                                      {0x3A, 193}, {0x42, 68}, {0x43, 0}, {0x44, 3}, {0x45, 0}, {0x46, 0},
                                      {0x47, 2}, {0x48, 15}, {0x49, 0}, {0x4A, 0}, {0x2C, 51}, {0x2D, 9}, {0x30, 17}};
    // 0x30 occurs twice in the list and both writes are expected, so the pairs are replayed in
    // order and must not be sorted or merged by address.
    for (const auto& r : ip) f.w(b, r.first, 1, r.second);
    f.w(b, 0x3B, 1, 0);          // comb off
    f.append(nrOff(o));          // NR off, mode 0 for an interlaced port
    f.w(b, 0x2A, 1, 0).w(b, 0x67, 1, 8).w(b, 0x68, 1, 4);
    // PS_MEM_IPYOFF is 0x23 and its low five bits are 3, so the offset is 3 * 1024 = 0xC00. Each
    // buffer appears once with the offset and once without it, for example 0x66000C00 and then
    // 0x66000000.
    const uint32_t y = 3 << 10, i0 = 0x66000000, i1 = 0x66400000;
    const uint32_t a[8] = {y + i0, i0, y + i1, i1, y + i0, i0, y + i1, i1};
    f.append(fieldMemory(o, a, 0x1E1, 1));
    EXPECT_EQ(rawWrites(waits), f.v);
}

TEST_F(FilterTest, BlockNoiseBySize) {
    struct Case {
        const char* name;
        uint32_t state, interlaced;
        int vw, level;
        std::vector<std::pair<unsigned, uint32_t>> regs;   // (address, value) of bank 0x15, width from the list
        bool written;
    };
    const std::vector<Case> cases = {
        {"1080p level 2", 4, 0, 1080, 2, {{0x39, 8855}, {0x3B, 160}, {0x40, 16}, {0x4D, 384}, {0x4F, 96}, {0x54, 768}, {0x56, 192}, {0x6A, 36}, {0x08, 3}}, true},
        {"720p level 3", 4, 0, 720, 3, {{0x39, 3223}, {0x3B, 176}, {0x44, 6}, {0x4D, 171}, {0x54, 342}, {0x6A, 16}, {0x08, 3}}, true},
        {"480p level 1", 4, 0, 480, 1, {{0x3B, 144}, {0x41, 132}, {0x4D, 64}, {0x54, 128}, {0x6A, 6}}, true},
        {"1080i level 1", 5, 1, 540, 1, {{0x39, 8855}, {0x4D, 384}, {0x54, 384}, {0x56, 96}, {0x6A, 48}, {0x08, 0}}, true},
        {"480i level 2", 7, 1, 240, 2, {{0x40, 16}, {0x54, 64}, {0x6A, 8}, {0x08, 0}}, true},
        {"768 lines: no table", 4, 0, 768, 2, {}, false},
        {"level 4: nothing", 4, 0, 1080, 4, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The line count picks the table together with the scan mode: an interlaced field of 540
        // lines belongs to 1080i and one of 240 lines to 480i.
        port2(c.state, c.interlaced, {0, 1920, 0, c.vw});
        m->PM_BNR[2] = c.level;
        chip->clearLog();
        m->set_nr(m->spi_fd, 1, 2);
        for (const auto& r : c.regs) {
            // These five addresses are read as two-byte values and the rest as single bytes; a new
            // two-byte register in the cases has to be added here too.
            const int width = (r.first == 0x39 || r.first == 0x4D || r.first == 0x4F || r.first == 0x54 || r.first == 0x56) ? 2 : 1;
            EXPECT_EQ(reg(0x25, r.first, width), r.second) << std::hex << r.first;
        }
        bool wroteBlock = false;
        // Switching noise reduction off writes 0x39 and 0x3A but nothing at 0x3B, 0x4x or 0x5x, so
        // a write there proves that a table was loaded.
        for (const auto& w : rawWrites())
            if (w.rfind("25:4", 0) == 0 || w.rfind("25:5", 0) == 0 || w.rfind("25:3b", 0) == 0) wroteBlock = true;
        EXPECT_EQ(wroteBlock, c.written);
        if (!c.written && c.level != 0) {
            // Block NR set at a level or size without a table: the mode still says block NR.
            EXPECT_EQ(reg(0x25, 0x08, 1), 3u);
        }
        // Without this a mode of 3 left by one case could satisfy the check of the next one.
        chip->setReg(0x25, 0x08, 0);
    }
}

TEST_F(FilterTest, OtherNoiseReducersByLevel) {
    port2(4, 0, {0, 1920, 0, 1080});
    // The four reducers get different levels, so mixing up their settings would change the values
    // read back. Block noise reduction is not set here, which leaves mode 1 instead of 3.
    m->PM_TNR[2] = 2;
    m->PM_HNR[2] = 3;
    m->PM_VNR[2] = 1;
    m->PM_MNR[2] = 3;
    m->set_nr(m->spi_fd, 0, 2);
    EXPECT_EQ(reg(0x12, 0x08, 1), 3u);
    EXPECT_EQ(reg(0x12, 0x0D, 1), 17u);
    EXPECT_EQ(reg(0x12, 0x13, 1), 28u);
    EXPECT_EQ(reg(0x15, 0x6B, 1), 17u);
    EXPECT_EQ(reg(0x15, 0x6E, 1), 168u);
    EXPECT_EQ(reg(0x15, 0x6F, 1), 252u);
    EXPECT_EQ(reg(0x15, 0x6C, 1), 66u);
    EXPECT_EQ(reg(0x15, 0x6D, 1), 150u);
    EXPECT_EQ(reg(0x15, 0x09, 1), 1u);
    EXPECT_EQ(reg(0x15, 0x1D, 1), 255u);
    EXPECT_EQ(reg(0x15, 0x1F, 1), 111u);
    EXPECT_EQ(reg(0x15, 0x29, 1), 0u);
    EXPECT_EQ(reg(0x15, 0x08, 1), 1u);   // NR mode: other NR
    const auto all = rawWrites();
    EXPECT_EQ(std::count(all.begin(), all.end(), "15:27=00"), 0);   // 0x27 is not in the list

    // Signal state 3 or below: everything off.
    port2(3, 0, {0, 1920, 0, 1080});
    // The levels set above are still in place, so the signal state alone has to switch everything
    // off. This list is shorter than nrOff: 0x6C to 0x6F are not written.
    chip->clearLog();
    m->set_nr(m->spi_fd, 0, 2);
    EXPECT_EQ(rawWrites(), (std::vector<std::string>{"15:39=00", "15:3a=00", "12:08=00", "15:6b=00", "15:09=00", "15:08=00"}));
}

TEST_F(FilterTest, MotionFilterAboveLevelFourLeavesItsGroups) {
    port2(4, 0, {0, 1920, 0, 1080});
    m->PM_MVFLT[2] = 5;
    m->set_mvflt(m->spi_fd, 0, 2);
    // Level 5 still writes 0x15, with the same 31 as level 3, but the eight registers from 0x1A
    // have no values for it and keep what they had.
    EXPECT_EQ(rawWrites(), (std::vector<std::string>{"14:15=1f"}));
    port2(2, 0, {0, 1920, 0, 1080});
    chip->clearLog();
    m->set_mvflt(m->spi_fd, 0, 2);
    EXPECT_EQ(rawWrites().size(), 9u);   // 0x15 and 0x1A..0x21 at 0
}

TEST_F(FilterTest, ChannelsWithoutDeinterlacerAreLeftAlone) {
    port2(5, 1, {0, 1920, 0, 540});
    // Giving channel 4 an owner makes sure it is skipped for its number and not for lacking a
    // window. Each method is called with a channel or port of its own, and one shared log must
    // stay empty for all of them.
    m->ich_owner[4] = 0;
    m->set_ip(m->spi_fd, 4);
    m->set_nr(m->spi_fd, 5, 2);
    m->set_nr_b_1080i(m->spi_fd, 6, 2);
    m->set_diag(m->spi_fd, 7, 2);
    m->set_nr(m->spi_fd, 0, 9);   // no such port
    m->set_ip(m->spi_fd, 0);      // channel without a window
    EXPECT_TRUE(chip->accesses().empty());
}

TEST_F(FilterTest, MemoryControl) {
    // A V-by-One window on channels 4 and 5.
    m->PM_INPUT[1] = 4;
    m->PI_STATE[4] = 1;
    // The channel decides both addresses: 0x08 plus the channel in bank 0x00, and register 0x09 in
    // bank 0x10 plus 0x10 per channel. Channel 4 therefore gives 00:0c and 50:09, and channel 5
    // gives 00:0d and 60:09.
    m->win_ich[1][0] = 4;
    m->win_ich[1][1] = 5;
    m->win_ich[1][2] = -1;
    m->set_mct(m->spi_fd, 1, 1);
    EXPECT_EQ(rawWrites(), (std::vector<std::string>{"00:0c=11", "50:09=01", "00:0d=11", "60:09=0c"}));

    // A parallel port with block NR: the memory bits, the progressive bit and the NR mode once.
    m->PM_INPUT[0] = 1;
    m->PI_STATE[1] = 4;
    m->PM_BNR[1] = 1;
    m->win_ich[0][0] = 2;
    m->win_ich[0][1] = -1;
    chip->clearLog();
    m->set_mct(m->spi_fd, 0, 1);
    EXPECT_EQ(rawWrites(), (std::vector<std::string>{"00:0a=1f", "30:09=01", "35:08=03"}));
    chip->clearLog();
    // Repeating the call unchanged writes the memory bits again but not the noise reduction mode,
    // which is only sent when it differs from the remembered one.
    m->set_mct(m->spi_fd, 0, 1);
    EXPECT_EQ(rawWrites(), (std::vector<std::string>{"00:0a=1f", "30:09=01"}));

    // Interlaced under mode 0: no progressive bit, the mode register is not written.
    m->PM_BNR[1] = 0;
    m->PI_SCAN_MODE[1] = 1;
    m->PI_STATE[1] = 0;
    chip->clearLog();
    m->set_mct(m->spi_fd, 0, 0);
    EXPECT_EQ(rawWrites(), (std::vector<std::string>{"00:0a=0f", "30:09=00"}));
    // The remembered mode goes back to 0 although the register itself was not written.
    EXPECT_EQ(m->nren_old[1], 0);
}

TEST_F(FilterTest, InputWriteControlByFormat) {
    m->win_ich[0][0] = 0;
    m->win_ich[0][1] = 1;
    m->win_ich[0][2] = -1;
    // The unknown format 9 gives the same 00 as format 0. Both channels of the window get the same
    // value, in registers 0x71 and 0x72.
    for (auto [fmt, v] : std::vector<std::pair<uint32_t, std::string>>{{0, "00"}, {1, "80"}, {2, "01"}, {3, "11"}, {9, "00"}}) {
        chip->clearLog();
        m->PM_MEM_WMODE[0] = fmt;
        m->set_iscwct(m->spi_fd, 0);
        EXPECT_EQ(rawWrites(), (std::vector<std::string>{"00:71=" + v, "00:72=" + v})) << fmt;
    }
}

TEST_F(FilterTest, CoefficientSets) {
    struct Case {
        int ratio, set;
    };
    // Ratios are parts of 0x10000 and each step includes its upper end: 13107 is just under a
    // fifth and gives set 1, while 13108 gives set 2. Zero and negative ratios share set 44 with
    // those above 65000.
    const std::vector<Case> sets = {{-5, 44}, {0, 44},      {1, 1},       {13107, 1},   {13108, 2},
                                    {32768, 4}, {32769, 6}, {49152, 12},  {62259, 32},  {65000, 38}, {65001, 44}, {0x10000, 44}};
    for (const Case& c : sets) {
        SCOPED_TRACE(c.ratio);
        chip->clearLog();
        m->set_lut_hshrnk(m->spi_fd, c.ratio, 2, 1);
        char s[16];
        snprintf(s, sizeof s, "00:79=%02x", c.set);
        EXPECT_EQ(rawWrites(), (std::vector<std::string>{s, "00:7a=8b", "00:7a=8f"}));
    }
    chip->clearLog();
    m->set_lut_hzoom(m->spi_fd, 0x20000, 7);
    m->set_lut_vshrnk(m->spi_fd, 30000, 5);
    m->set_lut_hshrnk(m->spi_fd, 30000, 8, 0);   // no such channel
    // The vertical shrink stops one step earlier than the horizontal one was asked to: channel 5
    // is served and channel 6 writes nothing, so the log below holds two pairs for four calls.
    m->set_lut_vshrnk(m->spi_fd, 30000, 6);
    EXPECT_EQ(rawWrites(), (std::vector<std::string>{"00:79=2e", "00:7a=9d", "00:79=04", "00:7a=9a"}));
}

TEST_F(FilterTest, VerticalShrinkRowsByRatio) {
    struct Case {
        int ratio, row;
    };
    for (const Case& c : std::vector<Case>{{0, 1}, {13108, 2}, {45876, 6}, {62259, 8}, {62260, 9}, {0x10000, 9}}) {
        SCOPED_TRACE(c.ratio);
        chip->clearLog();
        // Channel 3 with a last argument of 1 is expected to fill channel 4 too, which gives banks
        // 0x41 and 0x51 with 24 coefficients each.
        m->set_lut_vshrnk_4sym(m->spi_fd, c.ratio, 3, 1);
        const auto w = rawWrites();
        // This has to stop the test on a mismatch, because the loop below reads up to w[47].
        ASSERT_EQ(w.size(), 48u);
        for (int i = 0; i < 24; ++i) {
            char s[16];
            // The mask keeps the low byte only; a negative coefficient would otherwise print as
            // eight hex digits and never match the log.
            snprintf(s, sizeof s, "41:%02x=%02x", 0x68 + i, c331_manage::lut[c.row][i] & 0xFF);
            EXPECT_EQ(w[i], s);
            snprintf(s, sizeof s, "51:%02x=%02x", 0x68 + i, c331_manage::lut[c.row][i] & 0xFF);
            EXPECT_EQ(w[24 + i], s);
        }
    }
    // Each row is a low-pass set: every phase sums to 64.
    for (int r = 1; r < 10; ++r)
        for (int ph = 0; ph < 6; ++ph) {
            int sum = 0;
            for (int t = 0; t < 4; ++t) sum += c331_manage::lut[r][ph * 4 + t];
            EXPECT_EQ(sum, 64) << "row " << r << " phase " << ph;
        }
}
