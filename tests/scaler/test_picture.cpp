// Picture quality, test patterns and the per-window output bits: the register
// writes of each operation, built here from the register lists.
#include "picture_support.h"

namespace {

// Every output channel gets the same registers, 16 banks apart.
Frames perOch(const std::function<void(Frames&, unsigned off)>& body) {
    // The body appends to one shared list, so a channel's writes all come before those of the next
    // channel. The offsets run from 0x00 to 0x70, which turns bank 0x0C into 0x0C, 0x1C and so on
    // up to 0x7C.
    Frames f;
    for (unsigned och = 0; och < 8; ++och) body(f, och * 0x10);
    return f;
}

Frames brightness(uint32_t data) {
    Frames f;
    // rtct(2) holds and rtct(1) releases, and the channel writes must stay between them because
    // the test compares the whole list in order.
    f.rtct(2).append(perOch([&](Frames& g, unsigned o) {
        g.w(0x0C + o, 0x3A, 2, data).w(0x0C + o, 0x3C, 2, data).w(0x0C + o, 0x3E, 2, data);
    }));
    return f.rtct(1);
}

Frames contrast(uint32_t data) {
    Frames f;
    f.rtct(2).append(perOch([&](Frames& g, unsigned o) {
        // The enable at 0x21 is expected again on each channel, ahead of the three values. In the
        // table 100 gives 1023 and 50 gives 511, which is 1023 * 50 / 100 with the fraction
        // dropped.
        g.w(0x0C + o, 0x21, 1, 1).w(0x0C + o, 0x28, 2, data).w(0x0C + o, 0x2A, 2, data).w(0x0C + o, 0x2C, 2, data);
    }));
    return f.rtct(1);
}

Frames saturation(uint32_t data) {
    Frames f;
    f.rtct(2).append(perOch([&](Frames& g, unsigned o) {
        g.w(0x0C + o, 0x14, 1, 1).w(0x0C + o, 0x1B, 2, data).w(0x0C + o, 0x1D, 2, data).w(0x0C + o, 0x1F, 2, data);
    }));
    return f.rtct(1);
}

Frames colorTemp(uint32_t r, uint32_t g, uint32_t b) {
    Frames f;
    f.rtct(2);
    // These eight registers in bank 0x00 are expected once, ahead of the channel loop, so they
    // stay outside perOch.
    for (unsigned a = 0x59; a <= 0x60; ++a) f.w(0x00, a, 1, 0x20);
    f.append(perOch([&](Frames& x, unsigned o) {
        // A 3x3 matrix in row order with the gains on the diagonal and no mixing between colours.
        // Entry i lands at 0x5B + 2 * i, so r goes to 0x5B, g to 0x63 and b to 0x6B. A custom
        // colour of 100 is expected as 100 * 64 = 6400.
        const uint32_t m[9] = {r, 0, 0, 0, g, 0, 0, 0, b};
        for (int i = 0; i < 9; ++i) x.w(0x0C + o, 0x5B + 2 * i, 2, m[i]);
    }));
    return f.rtct(1);
}

// Sharpness on the window's channels 0 and 1.
Frames sharpness(int enable, std::vector<int> h, std::vector<int> v, int gain) {
    Frames f;
    // The picture block enable is written once, for the first channel only, and both it and the
    // two 0x08 writes come before the hold.
    f.w(0x0C, 0x21, 1, 1);
    for (unsigned o : {0x00u, 0x10u}) f.w(0x0B + o, 0x08, 1, enable);
    f.rtct(2);
    // The fifth horizontal address skips 0x10, so this group needs a list where the vertical one
    // can count up from 0x16. Both h and v are indexed up to 4 without a check and must hold five
    // values.
    const unsigned hAddr[5] = {0x0C, 0x0D, 0x0E, 0x0F, 0x11};
    for (unsigned o : {0x00u, 0x10u}) {
        for (int i = 0; i < 5; ++i) f.w(0x0B + o, hAddr[i], 1, h[i]);
        f.w(0x0B + o, 0x09, 2, gain).w(0x0B + o, 0x12, 1, enable);
    }
    for (unsigned o : {0x00u, 0x10u}) {
        // This write stays 1 even in the cases where sharpness is off; only 0x08 and 0x12 follow
        // the enable argument.
        f.w(0x0B + o, 0x5E, 1, 1);
        for (int i = 0; i < 5; ++i) f.w(0x0B + o, 0x16 + i, 1, v[i]);
        f.w(0x0B + o, 0x13, 2, gain);
    }
    return f.rtct(1);
}

// The pattern generator cleared on the window's channels 0 and 1, then
// `regs` written on each (a 0x5B of -1 stands for the solid-colour start: 0
// on the first channel, 3 on the others).
struct PReg {
    unsigned addr, width;
    int value;
};
Frames pattern(std::vector<PReg> regs) {
    Frames f;
    f.rtct(2);
    // Both channels are cleared completely before either gets its new values, so the clearing and
    // the writing need separate loops. The three address groups together cover 0x57 to 0x68
    // without a gap.
    for (unsigned o : {0x00u, 0x10u}) {
        for (unsigned a = 0x57; a <= 0x5A; ++a) f.w(0x08 + o, a, 1, 0);
        for (unsigned a : {0x5Bu, 0x5Du, 0x5Fu, 0x61u}) f.w(0x08 + o, a, 2, 0);
        for (unsigned a = 0x63; a <= 0x68; ++a) f.w(0x08 + o, a, 1, 0);
    }
    bool first = true;
    for (unsigned o : {0x00u, 0x10u}) {
        // The test looks at the value and not at the address, so -1 cannot be used as a real
        // register value in any list.
        for (const PReg& r : regs) f.w(0x08 + o, r.addr, r.width, r.value == -1 ? (first ? 0 : 3) : r.value);
        first = false;
    }
    return f.rtct(1);
}
std::vector<PReg> white3() {
    return {{0x63, 1, 255}, {0x64, 1, 255}, {0x65, 1, 255}, {0x66, 1, 3}, {0x67, 1, 3}, {0x68, 1, 3}};
}
std::vector<PReg> solid(int r, int g, int b) {
    // The order of the entries is the order of the expected writes: for a solid colour 0x5B comes
    // before 0x57, while the colour bar starts with 0x57.
    return {{0x5B, 2, -1}, {0x57, 1, 4}, {0x63, 1, r}, {0x64, 1, g}, {0x65, 1, b},
            {0x66, 1, 3},  {0x67, 1, 3}, {0x68, 1, 3}};
}
std::vector<PReg> operator+(std::vector<PReg> a, const std::vector<PReg>& b) {
    // Joins two lists with the second one's writes last. A bare braced list cannot be an operand
    // of +, which is why the table spells out std::vector<PReg> on the left.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<PReg> row(int m57, int m58, int m59, int m5a, int m5b, int m5f, int m61) {
    // The digits in the parameter names are the hex register addresses. Unlike the shorter lists,
    // this one also writes the registers that stay 0, and 0x5D has no parameter because it is 0 in
    // each pattern built this way.
    return {{0x57, 1, m57}, {0x58, 1, m58}, {0x59, 1, m59}, {0x5A, 1, m5a},
            {0x5B, 2, m5b}, {0x5D, 2, 0},   {0x5F, 2, m5f}, {0x61, 2, m61}};
}
std::vector<PReg> green0() {
    return {{0x63, 1, 0}, {0x64, 1, 120}, {0x65, 1, 0}, {0x66, 1, 0}, {0x67, 1, 0}, {0x68, 1, 0}};
}

struct Case {
    const char* name;
    std::function<void(c331_manage*)> op;
    Frames expected;
};

// Background writes of the window set-up helpers are not followed here.
bool background(unsigned bank, unsigned addr) { return (bank & 0x0F) == 0x08 && addr >= 0x48 && addr <= 0x4B; }

}  // namespace

TEST_F(PictureTest, OperationsSendTheirRegisterLists) {
    // Out-of-range input wraps instead of being clamped. Brightness and contrast wrap by 101, so
    // 151 becomes 50 and -1 becomes 100. Patterns wrap by 20: 21 and -19 both become 1, while 20
    // remains a pattern of its own and 0 clears. Custom colours pack red, green and blue into the
    // upper three bytes; a red of 128 or more would reach the sign bit of a 32-bit int.
    const std::vector<Case> cases = {
        {"brightness 50 is neutral", [](c331_manage* c) { c->c331_SetBrightness(50); }, brightness(0)},
        {"brightness 0", [](c331_manage* c) { c->c331_SetBrightness(0); }, brightness(0xC00)},
        {"brightness 100", [](c331_manage* c) { c->c331_SetBrightness(100); }, brightness(1024)},
        {"brightness 101 folds to 0", [](c331_manage* c) { c->c331_SetBrightness(101); }, brightness(0xC00)},
        {"contrast 100", [](c331_manage* c) { c->c331_SetContrast(100); }, contrast(1023)},
        {"contrast 50", [](c331_manage* c) { c->c331_SetContrast(50); }, contrast(511)},
        {"contrast 151 folds to 50", [](c331_manage* c) { c->c331_SetContrast(151); }, contrast(511)},
        {"contrast -1 folds to 100", [](c331_manage* c) { c->c331_SetContrast(-1); }, contrast(1023)},
        {"saturation 100", [](c331_manage* c) { c->c331_SetSaturation(100); }, saturation(1023)},
        {"colour temperature nature", [](c331_manage* c) { c->c331_SetColorTemp(2); }, colorTemp(8192, 8192, 8192)},
        {"colour temperature warm", [](c331_manage* c) { c->c331_SetColorTemp(1); }, colorTemp(8845, 8113, 7056)},
        {"colour temperature cool", [](c331_manage* c) { c->c331_SetColorTemp(3); }, colorTemp(6944, 8282, 10978)},
        {"custom 64, 64, 64", [](c331_manage* c) { c->c331_SetColorTemp(64 << 24 | 64 << 16 | 64 << 8 | 0); },
         colorTemp(4096, 4096, 4096)},
        {"custom 100, 0, 255", [](c331_manage* c) { c->c331_SetColorTemp(100 << 24 | 0 << 16 | 255 << 8 | 4); },
         colorTemp(6400, 0, 16320)},
        {"sharpness 9 is off", [](c331_manage* c) { c->c331_SetSharpness(9); },
         sharpness(0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0)},
        {"sharpness 10 is off", [](c331_manage* c) { c->c331_SetSharpness(10); },
         sharpness(0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0)},
        {"sharpness 20 on a 3x window", [](c331_manage* c) { c->c331_SetSharpness(20); },
         sharpness(6, {36, 43, 58, 4, 5}, {42, 48, 59, 0, 0}, 128)},
        {"sharpness 50 on a 3x window", [](c331_manage* c) { c->c331_SetSharpness(50); },
         sharpness(6, {36, 43, 58, 4, 5}, {42, 48, 59, 0, 0}, 512)},
        {"pattern 0 clears", [](c331_manage* c) { c->c331_SetPattern(0); }, pattern({})},
        {"pattern 1 red", [](c331_manage* c) { c->c331_SetPattern(1); }, pattern(solid(255, 0, 0))},
        {"pattern 21 folds to 1", [](c331_manage* c) { c->c331_SetPattern(21); }, pattern(solid(255, 0, 0))},
        {"pattern 5 black", [](c331_manage* c) { c->c331_SetPattern(5); }, pattern(solid(0, 0, 0))},
        {"pattern 6 colour bar", [](c331_manage* c) { c->c331_SetPattern(6); },
         pattern(std::vector<PReg>{{0x57, 1, 1}, {0x5B, 2, 0x8000}, {0x5F, 2, 480}} + white3())},
        {"pattern 7 vertical lines", [](c331_manage* c) { c->c331_SetPattern(7); },
         pattern(std::vector<PReg>{{0x57, 1, 14}, {0x5F, 2, 1}, {0x5B, 2, 14}} + white3())},
        {"pattern 8 horizontal lines", [](c331_manage* c) { c->c331_SetPattern(8); },
         pattern(std::vector<PReg>{{0x57, 1, 15}, {0x61, 2, 1}, {0x5B, 2, 15}} + white3())},
        {"pattern 9 stays cleared", [](c331_manage* c) { c->c331_SetPattern(9); }, pattern({})},
        {"pattern 11", [](c331_manage* c) { c->c331_SetPattern(11); }, pattern(row(8, 48, 0, 0, 0x8000, 32, 32) + white3())},
        {"pattern 15", [](c331_manage* c) { c->c331_SetPattern(15); }, pattern(row(3, 0, 1, 0, 0x8000, 36863, 0) + green0())},
        {"pattern 16", [](c331_manage* c) { c->c331_SetPattern(16); },
         pattern(row(3, 2, 1, 1, 0x8000, 36863, 36863) + green0())},
        {"pattern 18", [](c331_manage* c) { c->c331_SetPattern(18); }, pattern(row(9, 0, 0, 0, 0x8095, 4, 3840) + white3())},
        {"pattern 20", [](c331_manage* c) { c->c331_SetPattern(20); }, pattern(row(3, 1, 1, 1, 0x8000, 0, 20479) + white3())},
        {"pattern -19 folds to 1", [](c331_manage* c) { c->c331_SetPattern(-19); }, pattern(solid(255, 0, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves the whole table, so the window, its port and its sizes are set again
        // for each case. Window 0 takes port 3, hence the signal state is placed in PI_STATE[3].
        oneWindow({0, 1});
        m->PM_INPUT[0] = 3;
        m->PI_STATE[3] = 4;
        // 640 x 360 shown at 1920 x 1080 is the 3x enlargement that the sharpness cases name;
        // other sizes may call for other coefficients.
        m->IWIN[0] = {0, 640, 0, 360};
        m->OWIN[0] = {0, 1920, 0, 1080};
        // Clearing comes after the set-up and right before the operation, so the log holds the
        // writes of the operation alone.
        chip->clearLog();
        c.op(m);
        EXPECT_EQ(writes(background), c.expected.v);
    }
}

TEST_F(PictureTest, PatternOnAWideWindowUsesWideMode) {
    oneWindow({0, 1}, 3840);
    m->c331_SetPattern(2);
    // At this width both channels get 0x8000, where the narrower window of the table above expects
    // 0 on the first channel and 3 on the second.
    EXPECT_EQ(reg(0x08, 0x5B, 2), 0x8000u);
    EXPECT_EQ(reg(0x18, 0x5B, 2), 0x8000u);
    EXPECT_EQ(reg(0x18, 0x64, 1), 255u);
    EXPECT_EQ(m->pattern_on, 1u);
    m->c331_SetPattern(0);
    EXPECT_EQ(m->pattern_on, 0u);
    EXPECT_EQ(reg(0x08, 0x57, 1), 0u);
}

TEST_F(PictureTest, PatternWithTwoWindowsIsRefused) {
    oneWindow({0});
    m->wincnt = 2;
    EXPECT_EQ(m->c331_SetPattern(6), -1);
    // The refusal has to come before any bus traffic. The log is not cleared after oneWindow, so
    // the set-up must leave it empty too.
    EXPECT_TRUE(chip->accesses().empty());
    EXPECT_EQ(m->pattern_on, 0u);
}

TEST_F(PictureTest, SharpnessSkipsWindowsWithoutSignal) {
    oneWindow({0});
    m->PM_INPUT[0] = 2;
    m->PI_STATE[2] = 0;
    m->c331_SetSharpness(60);
    // Only the enable bit of the picture block and the hold/release.
    EXPECT_EQ(writes(), (std::vector<std::string>{"0c:21=01", "rtct(2)", "rtct(1)"}));
}

TEST_F(PictureTest, PriorityGivesLayersAndFoldsOutOfRange) {
    m->wincnt = 3;
    m->c331_SetWinPriority(0, 0);
    m->c331_SetWinPriority(1, 5);
    m->c331_SetWinPriority(2, 7);    // folds to 1: the layer stays 0..5
    m->c331_SetWinPriority(9, 1);    // no such window: nothing
    // The layers are checked only after this call. The expected layer is 5 minus the priority
    // wrapped by 6: priority 0 gives 5, 5 gives 0, and 7 wraps to 1 and gives 4.
    m->c331_SetWinPriority1(m->spi_fd);
    EXPECT_EQ(m->PM_OVERLAY_PRI[0], 5u);
    EXPECT_EQ(m->PM_OVERLAY_PRI[1], 0u);
    EXPECT_EQ(m->PM_OVERLAY_PRI[2], 4u);
    EXPECT_EQ(m->PM_OVERLAY_PRI[3], 0u);
}

TEST_F(PictureTest, WindowOutputBits) {
    oneWindow({0});
    m->win_ich[0][0] = 2;
    // The channel list of a window ends at -1, so this window has input channel 2 alone. Its
    // registers lie 2 * 0x10 higher, which makes bank 0x10 into 0x30.
    m->win_ich[0][1] = -1;
    m->PM_INPUT[0] = 1;

    // Freeze on a window with signal: freeze register of its first input channel, and nothing further.
    m->PI_PORT_INFO[1][PINFO_NOSIGNAL] = 0;
    m->c331_SetWinOutput(m->spi_fd, 0, 0x0002);
    EXPECT_EQ(reg(0x10 + 0x20, 0x09, 1), 2u);
    EXPECT_EQ(m->pwinfo[0].flags & 2, 2);
    EXPECT_EQ(m->win_setup_mark[0], 0);

    // Freeze off again.
    m->c331_SetWinOutput(m->spi_fd, 0, 0x0000);
    EXPECT_EQ(reg(0x30, 0x09, 1), 1u);

    // No signal: the freeze is not applied, the effect and point-to-point bits still are.
    m->PI_PORT_INFO[1][PINFO_NOSIGNAL] = 1;
    para->setWord(ramWin(0) + RAM_WIN_DBD_KIND, 8);
    // The freeze register holds 2 for on and 1 for off, so starting from 0 shows a write of either
    // kind.
    chip->setReg(0x30, 0x09, 0);
    // 0x0106 is the freeze bit 0x0002 together with 0x0100 and 0x0004, so one call asks for all
    // three outputs and only the freeze depends on the signal.
    m->c331_SetWinOutput(m->spi_fd, 0, 0x0106);
    EXPECT_EQ(m->pwinfo[0].flags & 2, 0);
    EXPECT_EQ(chip->reg(0x30, 0x09), 0);
    EXPECT_EQ(m->PM_WIN_FADE_EN[0], 1u);
    EXPECT_EQ(m->PM_WIN_DBD_MODE[0], static_cast<uint32_t>(DBD_VBO_IN12));

    // A window number beyond the table does not reach any record.
    m->c331_SetWinOutput(m->spi_fd, 40, 0x0001);
}

TEST_F(PictureTest, PointToPointKindIsStoredWhileOff) {
    m->wincnt = 1;
    // With the window flags at 0 the point-to-point output is off. The kind must still be stored
    // for later, and the set-up mark must stay 0.
    para->setWord(ramWin(0) + RAM_WIN_FLAGS, 0);
    m->c331_SetWinDbdMode(m->spi_fd, 0, 3);
    EXPECT_EQ(m->PM_WIN_DBD_MODE[0], static_cast<uint32_t>(DBD_CMOS_IN34));
    EXPECT_EQ(m->win_setup_mark[0], 0);
    m->c331_SetWinDbdMode(m->spi_fd, 0, 12);   // out of range: single input
    EXPECT_EQ(m->PM_WIN_DBD_MODE[0], static_cast<uint32_t>(DBD_SINGLE_INPUT));
    m->c331_SetWinDbdMode(m->spi_fd, 0, -3);
    EXPECT_EQ(m->PM_WIN_DBD_MODE[0], static_cast<uint32_t>(DBD_SINGLE_INPUT));
}

TEST_F(PictureTest, CropSourceIsBoundedByTheCropTable) {
    m->wincnt = 2;
    // The low part of 0x8007 is the crop index 7, and the key stored in that entry leads on to the
    // real source: 0x8004 gives source 4.
    para->setWord(ramCrop(7) + RAM_CROP_KEY, 0x8004);
    m->c331_SetInputsourceCrop(1, 0x8007);
    EXPECT_EQ(m->pwinfo[1].crop, 7);
    EXPECT_EQ(m->pwinfo[1].src, 4);

    para->setWord(ramCrop(8) + RAM_CROP_KEY, 0x80FE);   // a source id the device has not
    m->c331_SetInputsourceCrop(1, 0x8008);
    EXPECT_LT(m->pwinfo[1].src, 6);

    m->c331_SetInputsourceCrop(1, 0x8028);   // index 40: refused
    // Still 8 from the call before, which shows two things: the refused index changed nothing, and
    // entry 8 was accepted although its key names an absent source.
    EXPECT_EQ(m->pwinfo[1].crop, 8);
    m->c331_SetInputsourceCrop(2, 0x8001);   // window beyond the count: refused
    EXPECT_EQ(m->pwinfo[2].crop, 0);
}

TEST_F(PictureTest, ForcedBackgroundOffFollowsSignal) {
    oneWindow({0, 1});
    m->PM_INPUT[0] = 0;
    m->PI_PORT_INFO[0][PINFO_NOSIGNAL] = 1;
    m->qevApi_forceColorDisable(m->spi_fd);
    EXPECT_EQ(g_force_bkcolor.load(), 2);
    // The three colour bytes 0x49 to 0x4B are cleared on all eight channels, but the background
    // switch at 0x48 is expected to stay on for the window's two channels because port 0 has no
    // signal.
    for (unsigned o = 0; o < 8; ++o) EXPECT_EQ(reg(0x08 + 0x10 * o, 0x49, 3), 0u);
    EXPECT_EQ(reg(0x08, 0x48, 1), 1u);
    EXPECT_EQ(reg(0x18, 0x48, 1), 1u);
}
