// The OSD engine: properties, the text table, glyph queueing, placement on
// the output channels, scrolling and the drawing into chip memory.
#include <random>

#include "picture_support.h"

namespace {
// In the tests below text and fills go to kOsd, the copy for scrolling to kOsd1 and a stored
// bitmap first to kStage. kFonts is the start of the 32-dot glyphs.
constexpr uint32_t kOsd = 0x725C0000, kOsd1 = 0x74B80000, kStage = 0x70000000, kFonts = 0x7F000000;
}

// Tests set the manager's fields or properties, run one drawing or placement call, and then look
// at three places: the commands the simulated engine recorded, the chip registers, and the
// simulated memory behind `flash`.
class OsdTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        // Fetched after the base set-up, since the tests need the engine of the current
        // simulation. If there is none, the assertion leaves SetUp here and the canvas is not
        // prepared.
        engine = sim::ScalerOsdEngine::current();
        ASSERT_NE(engine, nullptr);
        canvas(2, 1);
    }
    // A canvas of output channels 1920 x 1080, `cols` across and `rows` down.
    void canvas(unsigned cols, unsigned rows) {
        // One output channel shows 1920 x 1080 pixels starting at 176, 82, and the panel is the
        // sum of its channels: 2 by 1 gives 3840 x 1080. The font addresses are set after the two
        // loaders, so the values that the tests compare with hold whatever the loaders put there.
        m->PS_ACTHW = 1920;
        m->PS_ACTVW = 1080;
        m->PS_ACTHST = 176;
        m->PS_ACTVST = 82;
        m->PS_PANEL_HSHAPE = cols;
        m->PS_PANEL_VSHAPE = rows;
        m->PS_PANEL_HW = 1920 * cols;
        m->PS_PANEL_VW = 1080 * rows;
        m->PS_MEM_OSD = kOsd;
        m->PS_MEM_OSD1 = kOsd1;
        m->PS_SFL_ADDR = kStage;
        m->PS_FONT_ADDR = kFonts;
        m->PM_OSD_DATA_MODE = 1;   // character mode, as the mode defaults start
        m->load_char();
        m->load_bmp();
        m->g_font_addr_32ASCII = kFonts;
        m->g_font_addr_64ASCII = 0x7F293000;
    }
    // The bytes queued into the glyph queue port, in order.
    std::vector<unsigned> queued() const {
        // The port is a single address written over and over, so the register alone would show
        // just the last byte. The access log keeps them all in order.
        std::vector<unsigned> out;
        for (const auto& a : chip->accesses())
            if (a.write && a.bank == 0x04 && a.addr == 0x29) out.push_back(a.value);
        return out;
    }
    // Tells an untouched register from one that was written with 0, which reading its value cannot
    // do.
    bool wrote(unsigned bank, unsigned addr) const {
        for (const auto& a : chip->accesses())
            if (a.write && a.bank == bank && a.addr == addr) return true;
        return false;
    }
    // One line of text as the table holds it.
    static std::vector<std::array<char, 2>> line(std::initializer_list<unsigned> codes) {
        std::vector<std::array<char, 2>> l(128, {0, 0});
        size_t i = 0;
        for (unsigned c : codes) l[i++] = {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
        return l;
    }
    void put(const std::vector<std::array<char, 2>>& l, int x, int y, int size64) {
        // The glyph cell is square, 64 or 32 pixels. The 2 and 1 passed on are the palette entries
        // for stroke and background, and they come back in each character's queue bytes.
        const int g = size64 ? 64 : 32;
        m->osd_put_unicode_string(m->spi_fd, reinterpret_cast<const char(*)[2]>(l.data()), x, y, 2, 1, g, g, kOsd,
                                  size64);
    }
    sim::ScalerOsdEngine* engine = nullptr;
};

TEST_F(OsdTest, PropertiesByType) {
    struct Case {
        int type, value, result;
        // Every property lands in another member, so each row brings its own way to read it and
        // one loop can serve all types.
        std::function<int(c331_manage*)> field;
        int expected;
        int winUpdate, redraw;   // marks after the call (-1: not checked)
    };
    // The values show how input is fitted: switches turn any non-zero value into 1, the speed
    // keeps its low byte (300 becomes 44), and colours keep 24 bits (0x12345678 becomes 0x345678).
    // Scroll mode 8 is accepted while 9 falls back to 0. The types at the end return 0 and must
    // leave both marks and the enable flag alone. The row for type 32 packs both marks into one
    // number: 1 * 2 + 1 = 3.
    const std::vector<Case> cases = {
        {0, 5, 1, [](c331_manage* c) { return c->PM_OSD_EN; }, 1, 1, 0},
        {1, 1, 1, [](c331_manage* c) { return c->PM_OSD_HZOOM_EN; }, 1, 1, 0},
        {3, 0, 1, [](c331_manage* c) { return c->PM_OSD_DATA_MODE; }, 0, 0, 1},
        {4, 9, 1, [](c331_manage* c) { return c->PM_OSD_SCROLL_MODE; }, 0, 1, 0},
        {4, 8, 1, [](c331_manage* c) { return c->PM_OSD_SCROLL_MODE; }, 8, 1, 0},
        {4, -10, 1, [](c331_manage* c) { return c->PM_OSD_SCROLL_MODE; }, -1, 1, 0},
        {13, 300, 1, [](c331_manage* c) { return c->PM_OSD_SCROLL_SPEED; }, 44, 1, 0},
        {14, 7, 1, [](c331_manage* c) { return c->PM_OSD_CHAR_64DOT; }, 1, 0, 1},
        {15, 1, 1, [](c331_manage* c) { return c->PM_OSD_UPDATE_BUTTON; }, 1, 0, 1},
        {16, 0x12345678, 1, [](c331_manage* c) { return c->PS_BG_COLOR; }, 0x345678, 0, 0},
        {17, -1, 1, [](c331_manage* c) { return c->PS_CHAR_COLOR; }, 0xFFFFFF, 0, 0},
        {18, 2, 1, [](c331_manage* c) { return c->PS_BG_TRANS; }, 1, 0, 0},
        {11, 30, 1, [](c331_manage* c) { return c->PM_OSD_INPUT_OFFSET[2]; }, 30, 0, 0},
        {22, 40, 1, [](c331_manage* c) { return c->PS_CHAR_VST; }, 40, 0, 0},
        {32, 0xC0, 1, [](c331_manage* c) { return c->osd_win_update * 2 + c->osd_redraw; }, 3, 1, 1},
        {33, 1, 1, [](c331_manage* c) { return c->osd_layer_bottom; }, 1, 0, 0},
        {35, 6, 1, [](c331_manage* c) { return c->osd_line_space; }, 6, 0, 0},
        {23, 1, 0, [](c331_manage* c) { return c->PM_OSD_EN; }, 0, 0, 0},
        {31, 1, 0, [](c331_manage* c) { return c->PM_OSD_EN; }, 0, 0, 0},
        {36, 1, 0, [](c331_manage* c) { return c->PM_OSD_EN; }, 0, 0, 0},
        {-1, 1, 0, [](c331_manage* c) { return c->PM_OSD_EN; }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        // The refused types expect an enable flag of 0, which the first row sets to 1. The marks
        // are cleared as well, so that each row sees only those of its own call.
        m->PM_OSD_EN = 0;
        m->osd_win_update = m->osd_redraw = 0;
        EXPECT_EQ(m->qevApi_OsdSet(c.type, c.value), c.result);
        EXPECT_EQ(c.field(m), c.expected);
        EXPECT_EQ(m->osd_win_update, c.winUpdate);
        EXPECT_EQ(m->osd_redraw, c.redraw);
    }
}

TEST_F(OsdTest, WidthSetsTheRightMarginSoTheOsdIsThatWide) {
    // The position is set before the size because the stored margin depends on both: 3840 - 2000 -
    // 100 = 1740 on the right and 1080 - 500 - 20 = 560 at the bottom.
    m->qevApi_OsdSet(5, 100);
    m->qevApi_OsdSet(6, 2000);
    m->qevApi_OsdSet(7, 20);
    m->qevApi_OsdSet(8, 500);
    EXPECT_EQ(m->PM_OSD_OUTPUT_OFFSET[1], 3840 - 2000 - 100);
    EXPECT_EQ(m->PM_OSD_OUTPUT_OFFSET[3], 1080 - 500 - 20);
    // calc_osd works back from the margins to the window: 3840 - 100 - 1740 is the width of 2000
    // again.
    m->calc_osd(m->osd_pieces);
    EXPECT_EQ(m->OSD_WIN.HST, 100);
    EXPECT_EQ(m->OSD_WIN.HW, 2000);
    EXPECT_EQ(m->OSD_WIN.VW, 500);

    // Positions far outside the canvas give an empty window, never a negative size.
    m->qevApi_OsdSet(5, INT32_MIN);
    // 3840 minus INT32_MIN alone is already more than 32 bits can hold, so the checks ask for
    // bounds and not for an exact window.
    m->qevApi_OsdSet(6, INT32_MAX);
    m->calc_osd(m->osd_pieces);
    EXPECT_GE(m->OSD_WIN.HW, 0);
    EXPECT_LE(m->OSD_WIN.HW, 3840);
    // A piece belongs to one output channel and so can be no wider than its 1920 pixels, even when
    // the whole window may reach 3840.
    for (const auto& p : m->osd_pieces) {
        EXPECT_GE(p.hw, 0);
        EXPECT_LE(p.hw, 1920);
    }
}

TEST_F(OsdTest, TextTableBounds) {
    // Static storage keeps this large table off the stack and starts it at zero. The third
    // character of each line needs a wchar_t of more than 16 bits, as on Linux.
    static wchar_t lines[70][128];
    int lengths[70];
    for (int i = 0; i < 70; ++i) {
        lengths[i] = 3;
        lines[i][0] = L'a' + (i % 26);
        lines[i][1] = 0x4E00 + i;
        lines[i][2] = 0x1F600;   // only the low 16 bits are kept
    }
    EXPECT_EQ(m->qevApi_OsdSetUnicode(64, lengths, lines), 0);
    EXPECT_EQ(m->g_unicode_line, 64);
    // The last row that fits: 0x4E00 + 63 is 0x4E3F, stored as 0x4E and then 63.
    EXPECT_EQ(m->g_unicode_text[63][1][0], 0x4E);
    EXPECT_EQ(m->g_unicode_text[63][1][1], 63);
    // 0x1F600 cut to 16 bits is 0xF600, so the high byte is 0xF6. The cast is needed because the
    // table's char may be signed.
    EXPECT_EQ(static_cast<uint8_t>(m->g_unicode_text[0][2][0]), 0xF6);
    EXPECT_EQ(m->g_unicode_text[0][3][1], 0);

    // One line more than the table has rows: the count stays at 64.
    m->qevApi_OsdSetUnicode(65, lengths, lines);
    EXPECT_EQ(m->g_unicode_line, 64);
    // Zero lines clear the table: besides the count, the text of the first row has to go.
    m->qevApi_OsdSetUnicode(0, lengths, lines);
    EXPECT_EQ(m->g_unicode_line, 0);
    EXPECT_EQ(m->g_unicode_text[0][0][1], 0);

    // A line of 200 characters keeps 127 and its end mark; a length of 0 or
    // less leaves the line empty.
    static wchar_t longLine[1][128];
    // All 128 cells are filled, with no zero to stop at, so only the limit on the length keeps the
    // copy within the row.
    for (auto& c : longLine[0]) c = L'x';
    int len = 200;
    m->qevApi_OsdSetUnicode(1, &len, longLine);
    EXPECT_EQ(m->g_unicode_text[0][126][1], 'x');
    EXPECT_EQ(m->g_unicode_text[0][127][1], 0);
    len = -4;
    m->qevApi_OsdSetUnicode(1, &len, longLine);
    EXPECT_EQ(m->g_unicode_text[0][0][1], 0);
    EXPECT_EQ(m->g_unicode_line, 1);
}

// Sends single lines straight to the drawing call and compares both the raw bytes in the queue
// port and the command that the engine made of them.
TEST_F(OsdTest, GlyphQueue) {
    m->osd_char_space = 2;
    m->g_osd_mwi = 32;   // pitch 4096
    struct Case {
        const char* name;
        std::vector<unsigned> codes;
        int size64;
        // The five bytes are the glyph number, low byte first, then the two palette entries and
        // the advance to the next character.
        std::vector<unsigned> bytes;   // height, then five bytes per character
    };
    // Latin glyphs are numbered from the space: 0x41 - 0x20 = 0x21. Chinese ones follow after 96
    // places, so 0x4E00 is 96 and 0x9FFF is 20991 + 96 = 21087, sent as 0x5F, 0x52. The advance is
    // the cell width, halved for Latin, plus the spacing of 2: 16 + 2 = 18 and 32 + 2 = 34, or 34
    // and 66 with the 64-dot font. A code without a glyph uses number 0 at full width, so the text
    // behind it keeps its place.
    const std::vector<Case> cases = {
        {"Latin A, half advance", {0x41}, 0, {32, 0x21, 0, 2, 1, 18}},
        {"first Chinese glyph, full advance", {0x4E00}, 0, {32, 96, 0, 2, 1, 34}},
        {"64x64", {0x41, 0x4E01}, 1, {64, 0x21, 0, 2, 1, 34, 97, 0, 2, 1, 66}},
        {"last Chinese glyph", {0x9FFF}, 0, {32, (20991 + 96) & 0xFF, (20991 + 96) >> 8, 2, 1, 34}},
        {"no glyph: blank cell", {0x0410, 0xFF01}, 0, {32, 0, 0, 2, 1, 34, 0, 0, 2, 1, 34}},
        {"empty line", {}, 0, {32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records grow with every call, and the comparisons below expect those of one line
        // only.
        chip->clearLog();
        engine->commands.clear();
        std::vector<std::array<char, 2>> l(128, {0, 0});
        for (size_t i = 0; i < c.codes.size(); ++i)
            l[i] = {static_cast<char>(c.codes[i] >> 8), static_cast<char>(c.codes[i] & 0xFF)};
        put(l, 10, 3, c.size64);
        EXPECT_EQ(queued(), c.bytes);
        if (c.codes.empty()) {
            // The height byte is still queued for an empty line, but the drawing must not be
            // started.
            EXPECT_TRUE(engine->commands.empty());
            EXPECT_FALSE(wrote(0x04, 0x08));
        } else {
            ASSERT_EQ(engine->commands.size(), 1u);
            EXPECT_EQ(engine->commands[0].cmd, 3u);
            // The target is the base plus x plus y lines of the pitch, with one byte per pixel: 10
            // + 3 * 4096 = 12298 bytes into the buffer.
            EXPECT_EQ(engine->commands[0].dst, kOsd + 10 + 3 * 4096);
            // The source is the start of the whole font also for Chinese characters, because the
            // glyph number alone selects the glyph.
            EXPECT_EQ(engine->commands[0].src, c.size64 ? 0x7F293000u : kFonts);
            EXPECT_EQ(engine->commands[0].glyphs.size(), c.codes.size());
            // The same register that an empty line leaves unwritten must be back at 0 once the
            // command is done.
            EXPECT_EQ(chip->reg(0x04, 0x08), 0);
        }
    }
}

TEST_F(OsdTest, LongLineStopsAtTheEndOfTheBufferLine) {
    m->g_osd_mwi = 32;   // pitch 4096: 127 glyphs of 64 pixels do not fit
    // Every cell holds the first Chinese character, which advances by the full 64 pixels. 127 of
    // them would need 8128 bytes and run on into the following buffer lines.
    std::vector<std::array<char, 2>> l(128, {0x4E, 0x00});
    l[127] = {0, 0};
    put(l, 0, 0, 1);
    ASSERT_EQ(engine->commands.size(), 1u);
    // 4096 / 64 = 64 glyphs. The quotient is exact only without extra character spacing, which
    // this test does not set.
    EXPECT_EQ(engine->commands[0].glyphs.size(), 4096u / 64);
}

TEST_F(OsdTest, SplitAcrossTwoOutputChannels) {
    // Set by hand because only set_osd runs here; in other tests update_osd works it out from the
    // picture width.
    m->g_osd_mwi = 32;
    m->PM_OSD_EN = 1;
    m->PM_OSD_DATA_MODE = 1;
    m->qevApi_OsdSet(5, 1000);
    m->qevApi_OsdSet(6, 2000);
    m->qevApi_OsdSet(7, 0);
    m->qevApi_OsdSet(8, 100);
    m->set_osd(m->spi_fd, 1);
    // The window covers 1000 to 2999. The first channel ends at 1920 and takes 920 pixels, and the
    // second takes the remaining 1080 from its own left edge. The flags mark the outer ends of the
    // row of pieces.
    EXPECT_EQ(m->osd_pieces[0].hst, 1000);
    EXPECT_EQ(m->osd_pieces[0].hw, 920);
    EXPECT_EQ(m->osd_pieces[1].hst, 0);
    EXPECT_EQ(m->osd_pieces[1].hw, 1080);
    EXPECT_TRUE(m->osd_pieces[0].hfirst);
    EXPECT_TRUE(m->osd_pieces[1].hlast);
    // The start register counts from the channel's active area, less 4 pixels: 176 + 1000 - 4 =
    // 1172. The vertical start is one line after the active area begins, 82 + 1 = 83.
    EXPECT_EQ(reg(0x09, 0x12, 2), 176u + 1000 - 4);
    EXPECT_EQ(reg(0x09, 0x14, 2), 920u);
    EXPECT_EQ(reg(0x19, 0x12, 2), 176u - 4);
    EXPECT_EQ(reg(0x19, 0x14, 2), 1080u);
    EXPECT_EQ(reg(0x09, 0x16, 2), 82u + 1);
    EXPECT_EQ(reg(0x09, 0x18, 2), 100u);
    EXPECT_EQ(reg(0x09, 0x1A, 4), kOsd1);
    // The second channel has to go on where the first one stopped, so its buffer address is
    // further by the first piece's width.
    EXPECT_EQ(reg(0x19, 0x1A, 4) - reg(0x09, 0x1A, 4), 920u);
    EXPECT_EQ(reg(0x09, 0x1E, 1), 32u);
    EXPECT_EQ(reg(0x09, 0x08, 2), 0x4003u);
    EXPECT_EQ(reg(0x29, 0x08, 2), 0u);   // a channel outside the canvas is not touched

    m->PM_OSD_HZOOM_EN = 1;
    m->osd_layer_bottom = 1;
    m->set_osd(m->spi_fd, 1);
    // With horizontal zoom one buffer pixel covers two on the screen, so the 920 pixels of the
    // first channel use up only 460 bytes.
    EXPECT_EQ(reg(0x19, 0x1A, 4) - reg(0x09, 0x1A, 4), 460u);
    EXPECT_EQ(reg(0x19, 0x08, 2), 0x4003u | 0x1000 | 0x8000);
}

TEST_F(OsdTest, ChannelsInTwoRows) {
    // Two rows make the canvas 2160 lines high. Banks 09 and 19 are the upper channels, 29 and 39
    // the lower ones.
    canvas(2, 2);
    m->g_osd_mwi = 32;
    m->qevApi_OsdSet(5, 0);
    m->qevApi_OsdSet(6, 3840);
    m->qevApi_OsdSet(7, 1000);
    m->qevApi_OsdSet(8, 200);
    m->set_osd(m->spi_fd, 1);
    // Rows: (1000, 80) in the first, (0, 120) in the second.
    EXPECT_EQ(reg(0x09, 0x18, 2), 80u);
    EXPECT_EQ(reg(0x29, 0x18, 2), 120u);
    EXPECT_EQ(reg(0x29, 0x16, 2), 83u);
    // The lower row continues 80 buffer lines further down, each 4096 bytes long; its second
    // channel then starts 1920 pixels to the right on the same line.
    EXPECT_EQ(reg(0x29, 0x1A, 4) - reg(0x09, 0x1A, 4), 80u * 4096);
    EXPECT_EQ(reg(0x39, 0x1A, 4) - reg(0x29, 0x1A, 4), 1920u);
}

TEST_F(OsdTest, PitchByPictureWidth) {
    struct Case {
        int width, mwi, shift;
    };
    // The width is counted in started blocks of 256 pixels. Up to 4096 the value is four per
    // block, so 1920 takes 8 blocks and gives 32. Above that the shift is 1 and the value is the
    // block count itself: 4097 gives 17 and 7680 gives 30.
    for (const Case& c : std::vector<Case>{{1920, 32, 0}, {4096, 64, 0}, {4097, 17, 1}, {7680, 30, 1}}) {
        SCOPED_TRACE(c.width);
        m->PS_BG_HACT = c.width;
        m->PS_BG_VACT = 64;
        m->update_osd(m->spi_fd);
        EXPECT_EQ(m->g_osd_mwi, c.mwi);
        EXPECT_EQ(m->g_osd_mwi_shift, c.shift);
    }
}

TEST_F(OsdTest, ScrollControl) {
    struct Case {
        int mode;
        unsigned control;
    };
    // For modes 1 to 8 the control is 0x81 with mode - 1 in bits 4 to 6: mode 2 gives 0x91 and
    // mode 8 gives 0xF1. Mode 9 is already turned into 0 by the property call, hence 0x80.
    for (const Case& c : std::vector<Case>{{0, 0x80}, {1, 0x81}, {2, 0x91}, {8, 0xF1}, {9, 0x80}}) {
        SCOPED_TRACE(c.mode);
        m->qevApi_OsdSet(4, c.mode);
        m->qevApi_OsdSet(13, 77);
        // The window is filled in directly, as set_scroll is called alone; its size has to turn up
        // in the registers of both channels.
        m->OSD_WIN.HW = 1234;
        m->OSD_WIN.VW = 56;
        chip->clearLog();
        m->set_scroll(m->spi_fd);
        for (unsigned o : {0x00u, 0x10u}) {
            EXPECT_EQ(reg(0x09 + o, 0x3C, 1), c.control);
            EXPECT_EQ(reg(0x09 + o, 0x3D, 1), 77u);
            EXPECT_EQ(reg(0x09 + o, 0x40, 2), 1234u);
            EXPECT_EQ(reg(0x09 + o, 0x42, 2), 56u);
        }
        // Each channel is stopped (control 0) before the new control is set.
        std::vector<std::string> ctl;
        // An entry reads bank:address=value, so the four characters from position 2 pick the
        // control register in any bank.
        for (const auto& w : writes())
            if (w.substr(2, 4) == ":3c=") ctl.push_back(w);
        char last[16];
        snprintf(last, sizeof last, "%02x", c.control);
        // Both channels have to be stopped before either one starts again, so the order matters
        // across the channels and not just within each.
        EXPECT_EQ(ctl, (std::vector<std::string>{"09:3c=00", "19:3c=00", std::string("09:3c=") + last,
                                                 std::string("19:3c=") + last}));
    }
}

TEST_F(OsdTest, CharacterRedrawFillsDrawsPaletteAndTilesTheScrollCopy) {
    // A glyph with a diagonal stroke as 'A' in the 32x32 Latin font.
    std::vector<uint8_t> glyph(128, 0);
    // A glyph row is 4 bytes with the lowest bit leftmost, so row r sets bit r % 8 of byte r / 8.
    // With 32 rows a glyph takes 128 bytes, which is why 'A' lies 0x21 * 128 bytes into the font.
    for (int r = 0; r < 32; ++r) glyph[r * 4 + r / 8] = static_cast<uint8_t>(1 << (r % 8));
    flash->memory.write(kFonts + 0x21 * 128, glyph.data(), glyph.size());

    canvas(1, 1);
    m->PS_BG_HACT = 200;   // a small OSD picture
    m->PS_BG_VACT = 40;
    m->PM_OSD_EN = 1;
    m->PM_OSD_DATA_MODE = 1;
    m->PM_OSD_CHAR_64DOT = 0;
    m->PS_CHAR_HST = 4;
    m->PS_CHAR_VST = 2;
    m->PM_OSD_INPUT_OFFSET[0] = 10;   // cut 10 pixels on the left, 5 at the top
    m->PM_OSD_INPUT_OFFSET[2] = 5;
    m->PM_OSD_SCROLL_MODE = 2;
    static wchar_t text[1][128] = {{L'A'}};
    int len = 1;
    m->qevApi_OsdSetUnicode(1, &len, text);
    m->update_osd(m->spi_fd);

    const unsigned pitch = 512;   // 4 x ceil(200 / 256) units of 128 bytes
    EXPECT_EQ(m->g_osd_mwi, 4);
    // One fill, one text line and four copies for the two-by-two tiling. The fill must come first,
    // or it would wipe out the text.
    ASSERT_EQ(engine->commands.size(), 6u);
    EXPECT_EQ(engine->commands[0].cmd, 1u);   // fill with the background entry
    EXPECT_EQ(engine->commands[0].value, 1u);
    EXPECT_EQ(engine->commands[1].cmd, 3u);   // text
    for (int i = 2; i < 6; ++i) EXPECT_EQ(engine->commands[i].cmd, 2u);

    // The glyph's stroke in the drawing buffer: entry 2 on the diagonal.
    EXPECT_EQ(flash->memory.byte(kOsd + 2 * pitch + 4), 2);
    EXPECT_EQ(flash->memory.byte(kOsd + 12 * pitch + 14), 2);
    EXPECT_EQ(flash->memory.byte(kOsd + 12 * pitch + 15), 1);
    EXPECT_EQ(flash->memory.byte(kOsd + 39 * pitch + 199), 1);

    // The palette: background then character colour, each low byte first.
    EXPECT_EQ(std::vector<uint8_t>(flash->palette.begin() + 3, flash->palette.begin() + 9),
              (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0xC0, 0xC0}));

    // Two-by-two tiling of the cut picture (190 x 35) in the scroll buffer.
    const std::vector<uint8_t> cut = flash->memory.bytes(kOsd + 5 * pitch + 10, 190);
    // The copies touch without a gap, each starting where the previous one ends. A window of 190 x
    // 35 can then move across the tiles and always find a whole picture.
    for (uint32_t at : {0u, 190u, 35u * pitch, 35u * pitch + 190}) EXPECT_EQ(flash->memory.bytes(kOsd1 + at, 190), cut);
    const std::vector<uint8_t> row20 = flash->memory.bytes(kOsd + 25 * pitch + 10, 190);
    EXPECT_EQ(flash->memory.bytes(kOsd1 + 20 * pitch + 190, 190), row20);

    // Windows now show the scroll buffer and scroll.
    EXPECT_EQ(reg(0x09, 0x1A, 4), kOsd1);
    EXPECT_EQ(reg(0x09, 0x3C, 1), 0x91u);   // scroll mode 2
}

// Left and right margins of 200 each take more than the 300 pixels of the picture, so nothing is
// left to tile. The scroll copy and the scroll control are then skipped, and the windows show the
// drawing buffer.
TEST_F(OsdTest, MarginsBeyondThePictureLeaveItStill) {
    m->PS_BG_HACT = 300;
    m->PS_BG_VACT = 40;
    m->PM_OSD_DATA_MODE = 1;
    m->PM_OSD_INPUT_OFFSET[0] = 200;
    m->PM_OSD_INPUT_OFFSET[1] = 200;
    m->update_osd(m->spi_fd);
    for (const auto& c : engine->commands) EXPECT_NE(c.cmd, 2u);   // no scroll copy
    EXPECT_FALSE(wrote(0x09, 0x3C));
    EXPECT_EQ(reg(0x09, 0x1A, 4), kOsd + 200);   // the drawing buffer with the margins applied
}

TEST_F(OsdTest, BitmapRedrawCopiesTheStoredBitmapAndPalette) {
    std::mt19937 rng(5);
    // One byte per pixel for a full 1920 x 1080 picture. The fixed seed makes each run use the
    // same data.
    std::vector<uint8_t> bmp(1920 * 1080);
    for (auto& b : bmp) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> pal(816);
    for (auto& b : pal) b = static_cast<uint8_t>(rng());
    flash->load(0xED9800, bmp);
    flash->load(0x10D3C00, pal);

    m->qevApi_OsdSet(3, 0);   // bitmap mode
    m->update_osd(m->spi_fd);
    EXPECT_EQ(flash->memory.bytes(kStage, bmp.size()), bmp);
    const unsigned pitch = 4096;
    // In the staging area the lines lie packed at 1920 bytes, while the drawing buffer needs one
    // every 4096. The first two and the last line show that the copy changes from one spacing to
    // the other.
    for (int y : {0, 1, 539, 1079}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(flash->memory.bytes(kOsd + y * pitch, 1920),
                  std::vector<uint8_t>(bmp.begin() + y * 1920, bmp.begin() + (y + 1) * 1920));
    }
    EXPECT_EQ(std::vector<uint8_t>(flash->palette.begin(), flash->palette.begin() + 816), pal);
    EXPECT_EQ(reg(0x09, 0x08, 2) & 1, 0u);   // not character mode
    EXPECT_EQ(reg(0x09, 0x40, 2), 1920u);    // bitmap scroll wraps at the picture size
    EXPECT_EQ(reg(0x09, 0x42, 2), 1080u);
}

TEST_F(OsdTest, TextOutsideTheDrawingAreaIsSkipped) {
    m->PS_BG_HACT = 400;
    m->PS_BG_VACT = 100;
    m->PM_OSD_DATA_MODE = 1;
    static wchar_t text[3][128] = {{L'a'}, {L'b'}, {L'c'}};
    int lengths[3] = {1, 1, 1};
    m->qevApi_OsdSetUnicode(3, lengths, text);
    struct Case {
        int x, y, lineSpace;
        size_t drawn;
    };
    // A line is drawn only if its start lies inside the 400 x 100 picture, and each one begins 32
    // pixels plus the spacing below the previous one. With y at -40 the lines start at -40, -8 and
    // 24, so just the third is drawn. For INT32_MAX the sum for the next line no longer fits into
    // 32 bits, and nothing may be drawn.
    const std::vector<Case> cases = {
        {0, 0, 0, 3},          // lines at 0, 32, 64
        {0, 50, 0, 2},         // the third starts at 114, below the picture
        {0, 0, 100000, 1},     // spacing pushes the others far below
        {500, 0, 0, 0},        // starts right of the picture
        {-8, 0, 0, 0},
        {0, -40, 0, 1},        // only the line that starts inside
        {0, INT32_MAX, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " spacing " << c.lineSpace);
        m->PS_CHAR_HST = c.x;
        m->PS_CHAR_VST = c.y;
        m->osd_line_space = c.lineSpace;
        engine->commands.clear();
        m->update_osd(m->spi_fd);
        size_t texts = 0;
        for (const auto& cmd : engine->commands) {
            // Fills and scroll copies are recorded as well; only text commands count here.
            if (cmd.cmd != 3) continue;
            ++texts;
            EXPECT_GE(cmd.dst, kOsd);
            // 400 pixels take two blocks of 256 and so a pitch of 1024. Any start past 100 such
            // lines would lie below the picture.
            EXPECT_LT(cmd.dst, kOsd + 100u * 1024);   // pitch 1024 for 400 pixels
        }
        EXPECT_EQ(texts, c.drawn);
    }
}

TEST_F(OsdTest, PaletteWritesFollowTheColours) {
    m->PS_BG_COLOR = 0x112233;
    m->PS_CHAR_COLOR = 0xAABBCC;
    m->set_char_color(m->spi_fd);
    // The index is written once, for entry 1. The six colour bytes follow through one port,
    // background first and each lowest byte first, so the character colour reaches entry 2 without
    // a new index. The first and last writes enclose the transfer.
    EXPECT_EQ(writes(), (std::vector<std::string>{"ff:01=01", "09:1f=01", "09:20=33", "09:20=22", "09:20=11",
                                                  "09:20=cc", "09:20=bb", "09:20=aa", "ff:01=00"}));
}
