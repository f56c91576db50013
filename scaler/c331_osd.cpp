// The on-screen display: properties set by type code, the text table, and the
// drawing with the chip's OSD engine (fill, copy and text commands in bank 4)
// into chip memory, the OSD windows of the output channels and the scroll.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "c331_manage.h"

namespace {

constexpr unsigned B_ENGINE = 0x04;
// Channel k is reached by passing kChStep * k as the offset with a window register, so channel 3
// uses 0x30. The palette registers share this bank number and are written without an offset.
constexpr unsigned B_OSDWIN = 0x09;   // + 16 x output channel
constexpr unsigned B_PALETTE = 0x09;
constexpr unsigned B_UPDATE = 0xFF;
constexpr unsigned kChStep = 0x10;
constexpr int kOutChannels = 8;

// OSD drawing engine (bank 4).
constexpr unsigned R_ENG_CMD = C331_REG(B_ENGINE, 0x08, 1);
constexpr unsigned R_ENG_SRC = C331_REG(B_ENGINE, 0x0D, 4);
constexpr unsigned R_ENG_FILL = C331_REG(B_ENGINE, 0x0F, 2);
constexpr unsigned R_ENG_DST = C331_REG(B_ENGINE, 0x11, 4);
constexpr unsigned R_ENG_BUSY = C331_REG(B_ENGINE, 0x17, 1);
constexpr unsigned R_ENG_DPITCH = C331_REG(B_ENGINE, 0x1B, 1);
constexpr unsigned R_ENG_SPITCH = C331_REG(B_ENGINE, 0x1C, 1);
constexpr unsigned R_ENG_W = C331_REG(B_ENGINE, 0x1E, 2);
constexpr unsigned R_ENG_H = C331_REG(B_ENGINE, 0x20, 2);
constexpr unsigned R_ENG_UNITS = C331_REG(B_ENGINE, 0x22, 1);
constexpr unsigned R_ENG_23 = C331_REG(B_ENGINE, 0x23, 1);
constexpr unsigned R_ENG_LAST = C331_REG(B_ENGINE, 0x24, 1);
constexpr unsigned R_ENG_25 = C331_REG(B_ENGINE, 0x25, 1);
constexpr unsigned R_ENG_26 = C331_REG(B_ENGINE, 0x26, 1);
constexpr unsigned R_ENG_QCTL = C331_REG(B_ENGINE, 0x27, 2);
constexpr unsigned R_ENG_QDATA = C331_REG(B_ENGINE, 0x29, 1);
constexpr unsigned R_ENG_GSIZE = C331_REG(B_ENGINE, 0x2A, 1);
constexpr unsigned CMD_FILL = 1, CMD_COPY = 2, CMD_TEXT = 3;
// Pitch registers count in 128-byte units unless these bits select 512-byte units. Destination and
// source have separate bits because a packed source picture can need another unit than the drawing
// buffer.
constexpr unsigned UNITS_DST512 = 0x10, UNITS_SRC512 = 0x20;
constexpr unsigned GSIZE_32 = 0x08, GSIZE_64 = 0x48;
constexpr unsigned QCTL_START = 0x0A00;
constexpr int kPackedWide = 8320;   // packed pictures this wide count their pitch in 512 bytes

// OSD window of an output channel (bank 0x09 + 16 k).
constexpr unsigned R_WIN_CTRL = C331_REG(B_OSDWIN, 0x08, 2);
constexpr unsigned R_WIN_HST = C331_REG(B_OSDWIN, 0x12, 2);
constexpr unsigned R_WIN_HW = C331_REG(B_OSDWIN, 0x14, 2);
constexpr unsigned R_WIN_VST = C331_REG(B_OSDWIN, 0x16, 2);
constexpr unsigned R_WIN_VW = C331_REG(B_OSDWIN, 0x18, 2);
constexpr unsigned R_WIN_ADDR = C331_REG(B_OSDWIN, 0x1A, 4);
constexpr unsigned R_WIN_PITCH = C331_REG(B_OSDWIN, 0x1E, 1);
constexpr unsigned R_SCR_CTRL = C331_REG(B_OSDWIN, 0x3C, 1);
constexpr unsigned R_SCR_SPEED = C331_REG(B_OSDWIN, 0x3D, 1);
constexpr unsigned R_SCR_HWRAP = C331_REG(B_OSDWIN, 0x40, 2);
constexpr unsigned R_SCR_VWRAP = C331_REG(B_OSDWIN, 0x42, 2);
constexpr unsigned CTRL_CHAR = 0x0001, CTRL_ON = 0x0002, CTRL_VZOOM = 0x0800, CTRL_HZOOM = 0x1000;
constexpr unsigned CTRL_PITCH512 = 0x2000, CTRL_FIXED = 0x4000, CTRL_BOTTOM = 0x8000;
constexpr unsigned SCROLL_STILL = 0x80, SCROLL_FIRST = 0x81;

// Palette port and update hold.
constexpr unsigned R_PAL_ENTRY = C331_REG(B_PALETTE, 0x1F, 1);
constexpr unsigned R_PAL_DATA = C331_REG(B_PALETTE, 0x20, 1);
constexpr unsigned R_UPDATE_HOLD = C331_REG(B_UPDATE, 0x01, 1);
// These are colour indexes stored in the OSD memory, not colours. kPaletteChar must stay one above
// kPaletteBg, because set_char_color selects only the first entry and then sends both colours in a
// row.
constexpr int kPaletteBg = 1, kPaletteChar = 2, kTransparent = 255;
constexpr int kBitmapPaletteBytes = 816;

// Text.
constexpr int kLines = 64;
constexpr int kLineChars = 128;
constexpr int kLineCopy = 127;          // characters copied per line (one pair ends it)
// Codes from here on index the second font, which is numbered directly after the Latin glyphs;
// osd_put_unicode_string subtracts this base and adds the Latin glyph count.
constexpr int kChnFirst = 0x4E00;

constexpr int kEnginePollFast = 10000;
constexpr int kEngineSlowMs = 1000;

// The largest drawing area the OSD buffer is laid out for (pitch register).
constexpr int kMaxOsdWidth = 8192;

// Saturates instead of wrapping, so offsets computed in 64 bits from extreme property values keep
// their sign when they are stored in 32-bit fields.
int clampInt(int64_t v) {
    return static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

}  // namespace

// The row order is a contract with the pointer list in load_char, which copies by position. A row
// added or moved here must be added or moved there too.
const int32_t c331_manage::osd_char_txt[13] = {
    0xFF0000,   // PS_BG_COLOR
    0,          // PS_BG_TRANS
    0,          // PS_CHAR_HST
    0,          // PS_CHAR_VST
    0xC0C0FF,   // PS_CHAR_COLOR
    0x23,       // PS_CHAR_ADDR_32ASCII
    0x10023,    // PS_CHAR_ADDR_32CHN
    0x410023,   // PS_CHAR_ADDR_64ASCII
    0x450023,   // PS_CHAR_ADDR_64CHN
    12288,      // PS_CHAR_SIZE_32ASCII
    2686976,    // PS_CHAR_SIZE_32CHN
    49152,      // PS_CHAR_SIZE_64ASCII
    10747904,   // PS_CHAR_SIZE_64CHN
};

// The palette address follows from the other rows: one byte per pixel makes 1920 * 1080 = 2073600
// bytes, and 0xED9800 plus that is 0x10D3C00. A different picture size moves the palette as well.
const int32_t c331_manage::osd_bmp_txt[4] = {
    0xED9800,    // PS_BMP_ADDR
    1920,        // PS_BMP_HACT
    1080,        // PS_BMP_VACT
    0x10D3C00,   // PS_BMPCP_ADDR
};

// ---- properties ---------------------------------------------------------------

int c331_manage::qevApi_OsdSet(int type, int value) {
    // Returns 1 for a known type and 0 otherwise. Some types also raise osd_win_update (the
    // windows change) or osd_redraw (the memory content changes); the rest only store their value
    // and leave both flags as they are.
    const int flag = value != 0;
    dbg(PRN_OSD, "[qevApi_OsdSet] type:%d, val:%x\n", type, value);
    switch (type) {
    case 0:
        PM_OSD_EN = flag;
        osd_win_update = 1;
        dbg(PRN_OSD, "\t OSD display %s\n", flag ? "enable" : "disable");
        break;
    case 1:
        PM_OSD_HZOOM_EN = flag;
        osd_win_update = 1;
        dbg(PRN_OSD, "\t OSD horizontal zoom  %s\n", flag ? "enable" : "disable");
        break;
    case 2:
        PM_OSD_VZOOM_EN = flag;
        osd_win_update = 1;
        dbg(PRN_OSD, "\t OSD vertical zoom %s\n", flag ? "enable" : "disable");
        break;
    case 3:
        PM_OSD_DATA_MODE = flag;
        osd_redraw = 1;
        dbg(PRN_OSD, "\t OSD display data mode %s\n", flag ? "char" : "bmp");
        break;
    case 4:
        // Mode 0 stands still and 1 to 8 select a movement in set_scroll; the remainder maps 9
        // back to 0 and 10 to 1.
        PM_OSD_SCROLL_MODE = value % 9;
        osd_win_update = 1;
        dbg(PRN_OSD, "\t OSD scroll mode %d\n", PM_OSD_SCROLL_MODE);
        break;
    case 5: PM_OSD_OUTPUT_OFFSET[0] = value; break;
    // The value is a window width, stored as the margin left over on the right. With PS_BG_HACT
    // 1920, left offset 100 and value 800 the margin is 1020. Types 5 and 19 must therefore be set
    // first; changing them later does not recompute this.
    case 6: PM_OSD_OUTPUT_OFFSET[1] = clampInt(int64_t(PS_BG_HACT) - value - PM_OSD_OUTPUT_OFFSET[0]); break;
    case 7: PM_OSD_OUTPUT_OFFSET[2] = value; break;
    // Same conversion for the height: the bottom margin depends on the top offset (type 7) and
    // PS_BG_VACT (type 20) as they stand at this call.
    case 8: PM_OSD_OUTPUT_OFFSET[3] = clampInt(int64_t(PS_BG_VACT) - value - PM_OSD_OUTPUT_OFFSET[2]); break;
    case 9: case 10: case 11: case 12: PM_OSD_INPUT_OFFSET[type - 9] = value; break;
    case 13:
        PM_OSD_SCROLL_SPEED = value % 256;
        osd_win_update = 1;
        dbg(PRN_OSD, "\t OSD scroll speed %d\n", PM_OSD_SCROLL_SPEED);
        break;
    case 14:
        PM_OSD_CHAR_64DOT = flag;
        osd_redraw = 1;
        dbg(PRN_OSD, "\t Charater size %s\n", flag ? "64x64" : "32x32");
        break;
    case 15:
        PM_OSD_UPDATE_BUTTON = flag;
        osd_redraw = 1;
        break;
    case 16:
        PS_BG_COLOR = value & 0xFFFFFF;
        dbg(PRN_OSD, "\t background color BBGGRR %08x\n", PS_BG_COLOR);
        break;
    case 17:
        PS_CHAR_COLOR = value & 0xFFFFFF;
        dbg(PRN_OSD, "\t character color BBGGRR %08x\n", PS_CHAR_COLOR);
        break;
    case 18:
        PS_BG_TRANS = flag;
        dbg(PRN_OSD, "\t transparent background color %s\n", flag ? "Enable" : "Disable");
        break;
    case 19: PS_BG_HACT = value; break;
    case 20: PS_BG_VACT = value; break;
    case 21: PS_CHAR_HST = value; break;
    case 22: PS_CHAR_VST = value; break;
    case 32:
        // Both flags are assigned, not just raised: 0xC0 requests both, 0x40 requests a redraw and
        // at the same time cancels a pending window update, and 0 clears both.
        osd_win_update = (value >> 7) & 1;
        osd_redraw = (value >> 6) & 1;
        break;
    case 33: osd_layer_bottom = flag; break;
    case 34: osd_char_space = value; break;
    case 35: osd_line_space = value; break;
    default: return 0;
    }
    return 1;
}

int c331_manage::qevApi_OsdSetUnicode(int count, int* lengths, wchar_t (*lines)[128]) {
    // The count is limited to the 64 rows of the table, which also makes it fit the 8-bit
    // g_unicode_line. Clearing the whole table first removes the tails of longer old lines.
    const int n = std::max(0, std::min(count, kLines));
    std::memset(g_unicode_text, 0, sizeof(g_unicode_text));
    for (int i = 0; i < n && lengths && lines; ++i) {
        // An empty line stays zeroed but still counts, so the lines after it keep their vertical
        // position.
        if (lengths[i] <= 0) continue;
        // At most 127 characters are taken, which leaves the last of the 128 pairs for the zero
        // pair that ends the string.
        const int len = std::min(lengths[i], kLineCopy);
        for (int k = 0; k < len; ++k) {
            // Each character is stored high byte first and cut to 16 bits: 0x4F60 becomes 0x4F,
            // 0x60, while a Latin letter gets a zero high byte. osd_put_unicode_string tells the
            // two fonts apart by that byte.
            const unsigned code = static_cast<unsigned>(lines[i][k]) & 0xFFFF;
            g_unicode_text[i][k][0] = static_cast<char>(code >> 8);
            g_unicode_text[i][k][1] = static_cast<char>(code & 0xFF);
        }
        g_unicode_text[i][len][0] = g_unicode_text[i][len][1] = 0;
    }
    g_unicode_line = static_cast<uint8_t>(n);
    return 0;
}

void c331_manage::load_char() {
    // The order of these pointers must match the rows of osd_char_txt, since the loop below pairs
    // them by index alone.
    int32_t* const fields[13] = {
        &PS_BG_COLOR,          &PS_BG_TRANS,          &PS_CHAR_HST,          &PS_CHAR_VST,
        &PS_CHAR_COLOR,        &PS_CHAR_ADDR_32ASCII, &PS_CHAR_ADDR_32CHN,   &PS_CHAR_ADDR_64ASCII,
        &PS_CHAR_ADDR_64CHN,   &PS_CHAR_SIZE_32ASCII, &PS_CHAR_SIZE_32CHN,   &PS_CHAR_SIZE_64ASCII,
        &PS_CHAR_SIZE_64CHN,
    };
    for (int i = 0; i < 13; ++i) *fields[i] = osd_char_txt[i];
    // The background covers the full output area, so the panel set-up must have filled PS_PANEL_HW
    // and PS_PANEL_VW before this runs.
    PS_BG_HACT = static_cast<int32_t>(PS_PANEL_HW);
    PS_BG_VACT = static_cast<int32_t>(PS_PANEL_VW);
}

void c331_manage::load_bmp() {
    PS_BMP_ADDR = osd_bmp_txt[0];
    PS_BMP_HACT = osd_bmp_txt[1];
    PS_BMP_VACT = osd_bmp_txt[2];
    PS_BMPCP_ADDR = osd_bmp_txt[3];
}

void c331_manage::load_unicode_char() {
    static const wchar_t* const kSample[5] = {
        L"Welcome to LED Display!",          // 23
        L"0123456789ABCDEFGHIJ",             // 20
        L"\x4F60\x597D",                     // 2
        L"The quick brown fox !",            // 21
        L"abcdefghijklmnopqrstuvwxyz12",     // 28
    };
    // The copies below carry no terminator of their own; the length passed with each line marks
    // its end.
    static wchar_t lines[5][128];
    int lengths[5];
    for (int i = 0; i < 5; ++i) {
        lengths[i] = static_cast<int>(wcslen(kSample[i]));
        std::copy(kSample[i], kSample[i] + lengths[i], lines[i]);
    }
    qevApi_OsdSetUnicode(5, lengths, lines);
}

// ---- picture size and layout ----------------------------------------------------

namespace {

// The OSD picture of the current mode, bounded so that it fits the drawing
// buffer between PS_MEM_OSD and PS_MEM_OSD1 at the pitch it is given.
struct OsdArea {
    int w, h;
    int pitch;   // bytes
    int rows;    // rows the drawing buffer holds at this pitch
};

OsdArea osdArea(const c331_manage& m) {
    // Derives size, pitch and row capacity afresh from the properties on each call, so gen_char
    // and calc_osd see the same bounds as update_osd as long as no property changes in between.
    const bool chr = m.PM_OSD_DATA_MODE == 1;
    OsdArea a;
    a.w = std::max(0, std::min(chr ? m.PS_BG_HACT : m.PS_BMP_HACT, kMaxOsdWidth));
    // One pixel is one byte, and the pitch is at least twice the width: 1920 pixels give 8 * 512 =
    // 4096 bytes. The spare half lets update_osd place two copies side by side in one buffer line.
    a.pitch = 512 * ((a.w + 255) / 256);
    // The capacity comes from the distance between the two buffers. An empty width or a
    // PS_MEM_OSD1 not above PS_MEM_OSD gives zero rows, so the height becomes zero and nothing is
    // drawn.
    const int64_t room = int64_t(m.PS_MEM_OSD1) - int64_t(m.PS_MEM_OSD);
    a.rows = a.pitch > 0 && room > 0 ? static_cast<int>(room / a.pitch) : 0;
    a.h = std::max(0, std::min(chr ? m.PS_BG_VACT : m.PS_BMP_VACT, a.rows));
    return a;
}

// Part of [start, start + size) that falls into cell `i` of a grid of cells
// `cell` wide: (start inside the cell, size inside the cell).
void cellSpan(int64_t start, int64_t size, int64_t cell, int i, int32_t* st, int32_t* sz) {
    // For start 3000, size 2000 and cells of 1920, cell 0 gets nothing, cell 1 gets 840 from
    // position 1080, and cell 2 gets the remaining 1160 from position 0. The parts add up to the
    // size when the span lies inside the grid.
    const int64_t rel = start - int64_t(i) * cell;
    const int64_t cellLast = int64_t(i) * cell + cell - 1;
    const int64_t end = start + size;
    if (rel >= cell) {
        *st = 0;
        *sz = 0;
    } else if (rel >= 0) {
        *st = static_cast<int32_t>(rel);
        *sz = static_cast<int32_t>(cellLast < end ? cell - rel : size);
    } else {
        *st = 0;
        *sz = static_cast<int32_t>(end > cellLast ? cell : std::max<int64_t>(end - int64_t(i) * cell, 0));
    }
}

}  // namespace

void c331_manage::calc_osd(_ImageWindowDef2_St* pieces) {
    // Fills OSD_WIN and the pieces. An entry holds two unrelated spans: the horizontal fields
    // belong to column i and the vertical fields to row i, so entry i does not describe channel i.
    // The array must have room for eight entries, because all of them are cleared.
    const OsdArea a = osdArea(*this);
    const int64_t l = PM_OSD_INPUT_OFFSET[0], r = PM_OSD_INPUT_OFFSET[1];
    const int64_t t = PM_OSD_INPUT_OFFSET[2], b = PM_OSD_INPUT_OFFSET[3];
    const int64_t L = PM_OSD_OUTPUT_OFFSET[0], R = PM_OSD_OUTPUT_OFFSET[1];
    const int64_t T = PM_OSD_OUTPUT_OFFSET[2], B = PM_OSD_OUTPUT_OFFSET[3];

    // The input offsets crop the picture before zooming, so the doubled size is that of the
    // visible part. Oversized crops give zero instead of a negative size.
    int64_t dw = std::max<int64_t>(a.w - l - r, 0);
    int64_t dh = std::max<int64_t>(a.h - t - b, 0);
    if (PM_OSD_HZOOM_EN) dw *= 2;
    if (PM_OSD_VZOOM_EN) dh *= 2;
    OSD_WIN.HST = clampInt(L);
    // The window takes the smaller of the space between the margins and the picture. With a panel
    // of 3840, margins 100 and 200, and a 1920 picture zoomed to 3840, the width is 3540.
    OSD_WIN.HW = clampInt(std::max<int64_t>(0, std::min<int64_t>(int64_t(PS_PANEL_HW) - L - R, dw)));
    OSD_WIN.VST = clampInt(T);
    OSD_WIN.VW = clampInt(std::max<int64_t>(0, std::min<int64_t>(int64_t(PS_PANEL_VW) - T - B, dh)));

    std::memset(pieces, 0, sizeof(_ImageWindowDef2_St) * kOutChannels);
    const int cols = static_cast<int>(std::min<uint32_t>(PS_PANEL_HSHAPE, kOutChannels));
    const int rows = static_cast<int>(std::min<uint32_t>(PS_PANEL_VSHAPE, kOutChannels));
    for (int c = 0; c < cols; ++c) cellSpan(OSD_WIN.HST, OSD_WIN.HW, PS_ACTHW, c, &pieces[c].hst, &pieces[c].hw);
    for (int rr = 0; rr < rows; ++rr)
        cellSpan(OSD_WIN.VST, OSD_WIN.VW, PS_ACTVW, rr, &pieces[rr].vst, &pieces[rr].vw);

    // The first and last marks go to columns that really show part of the window, so empty columns
    // at either side are passed over. With one visible column both marks land on the same entry,
    // and with none no mark is set.
    int first = -1, last = -1;
    for (int c = 0; c < cols; ++c)
        if (pieces[c].hw) {
            if (first < 0) first = c;
            last = c;
        }
    if (first >= 0) pieces[first].hfirst = pieces[last].hlast = 1;
    first = last = -1;
    for (int rr = 0; rr < rows; ++rr)
        if (pieces[rr].vw) {
            if (first < 0) first = rr;
            last = rr;
        }
    if (first >= 0) pieces[first].vfirst = pieces[last].vlast = 1;
}

void c331_manage::set_osd(int fd, int mode) {
    // Mode 0 shows the picture as drawn in PS_MEM_OSD, mode 1 the repeated copy in PS_MEM_OSD1.
    // The control word and pitch use g_osd_mwi and g_osd_mwi_shift, which update_osd must have set
    // for the current width.
    unsigned ctrl = CTRL_FIXED;
    if (g_osd_mwi_shift == 1) ctrl |= CTRL_PITCH512;
    if (PM_OSD_VZOOM_EN) ctrl |= CTRL_VZOOM;
    if (PM_OSD_HZOOM_EN) ctrl |= CTRL_HZOOM;
    // The character bit goes in only together with the enable bit, so a disabled OSD carries
    // neither.
    if (PM_OSD_EN) ctrl |= CTRL_ON | (PM_OSD_DATA_MODE == 1 ? CTRL_CHAR : 0);
    if (osd_layer_bottom) ctrl |= CTRL_BOTTOM;

    // This also refreshes OSD_WIN, which set_scroll reads in character mode; set_scroll therefore
    // has to follow this method when the geometry changed.
    calc_osd(osd_pieces);
    const int64_t base = mode == 0 ? PS_MEM_OSD : PS_MEM_OSD1;
    // The input crop is applied through the start address only for the drawing buffer. The copy in
    // PS_MEM_OSD1 was already cut by update_osd, and applying the offsets again would shift it
    // twice.
    const int64_t ox = mode == 0 ? PM_OSD_INPUT_OFFSET[0] : 0;
    const int64_t oy = mode == 0 ? PM_OSD_INPUT_OFFSET[2] : 0;
    const int64_t pitch = osd_pitch();
    if (PS_PANEL_VSHAPE < 1) return;
    const int cols = static_cast<int>(std::min<uint32_t>(PS_PANEL_HSHAPE, kOutChannels));
    const int rows = static_cast<int>(std::min<uint32_t>(PS_PANEL_VSHAPE, kOutChannels));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // Channels are numbered row by row over the panel shape, so with four columns row 1
            // starts at channel 4. Numbers from 8 up have no window registers and are skipped.
            const unsigned k = c + PS_PANEL_HSHAPE * r;
            if (k >= kOutChannels) continue;
            // Sums what earlier rows and columns already showed, so that this channel continues
            // the picture where its neighbour stopped. Zoomed pieces are counted in output pixels,
            // hence the halving: 840 shown pixels have used 420 bytes of source.
            int64_t yacc = 0, xacc = 0;
            for (int i = 0; i < r; ++i) yacc += osd_pieces[i].vw;
            for (int i = 0; i < c; ++i) xacc += osd_pieces[i].hw;
            if (PM_OSD_VZOOM_EN) yacc /= 2;
            if (PM_OSD_HZOOM_EN) xacc /= 2;
            const unsigned off = kChStep * k;
            wfd(fd, R_WIN_HST, static_cast<unsigned>(int64_t(PS_ACTHST) + osd_pieces[c].hst - 4), off);
            wfd(fd, R_WIN_HW, osd_pieces[c].hw, off);
            wfd(fd, R_WIN_VST, static_cast<unsigned>(int64_t(PS_ACTVST) + osd_pieces[r].vst + 1), off);
            wfd(fd, R_WIN_VW, osd_pieces[r].vw, off);
            wfd(fd, R_WIN_ADDR, static_cast<unsigned>(base + ox + (oy + yacc) * pitch + xacc), off);
            wfd(fd, R_WIN_PITCH, g_osd_mwi, off);
            // The control word with the enable bit goes last, after the position, address and
            // pitch of this channel.
            wfd(fd, R_WIN_CTRL, ctrl, off);
        }
    }
}

void c331_manage::set_scroll(int fd) {
    // The wrap lengths are the period after which the picture repeats. Character mode uses the
    // shown window from the last calc_osd; bitmap mode uses the cropped picture size, which may
    // differ from the window.
    int64_t hwrap, vwrap;
    if (PM_OSD_DATA_MODE == 1) {
        hwrap = OSD_WIN.HW;
        vwrap = OSD_WIN.VW;
    } else {
        hwrap = int64_t(PS_BMP_HACT) - PM_OSD_INPUT_OFFSET[0] - PM_OSD_INPUT_OFFSET[1];
        vwrap = int64_t(PS_BMP_VACT) - PM_OSD_INPUT_OFFSET[2] - PM_OSD_INPUT_OFFSET[3];
    }
    hwrap = std::max<int64_t>(hwrap, 0);
    vwrap = std::max<int64_t>(vwrap, 0);
    if (PS_PANEL_VSHAPE < 1) return;
    const unsigned channels = std::min<unsigned>(PS_PANEL_HSHAPE * PS_PANEL_VSHAPE, kOutChannels);
    const int m = PM_OSD_SCROLL_MODE % 9;
    // Moving modes lie 16 apart: mode 1 gives 0x81, mode 3 gives 0xA1 and mode 8 gives 0xF1.
    const unsigned ctrl = m == 0 ? SCROLL_STILL : static_cast<unsigned>(SCROLL_FIRST + 16 * (m - 1));
    // The first pass writes zero to the control register of every channel in use and the second
    // writes the mode, so no channel starts moving before all have been stopped and given their
    // new values.
    for (unsigned pass = 0; pass < 2; ++pass) {
        for (unsigned k = 0; k < channels; ++k) {
            const unsigned off = kChStep * k;
            wfd(fd, R_SCR_SPEED, PM_OSD_SCROLL_SPEED, off);
            wfd(fd, R_SCR_HWRAP, static_cast<unsigned>(hwrap), off);
            wfd(fd, R_SCR_VWRAP, static_cast<unsigned>(vwrap), off);
            wfd(fd, R_SCR_CTRL, pass == 0 ? 0 : ctrl, off);
        }
    }
}

// ---- drawing --------------------------------------------------------------------

void c331_manage::update_osd(int fd) {
    // Redraws into PS_MEM_OSD, shows that buffer, rebuilds PS_MEM_OSD1 while the windows read the
    // first one, then switches the windows over and starts the scroll. Moving a window switch
    // ahead of its drawing would show unfinished content.
    const bool chr = PM_OSD_DATA_MODE == 1;
    // The bitmap properties return to their table values on each redraw, and this has to happen
    // before osdArea reads the picture size.
    if (!chr) load_bmp();
    const OsdArea a = osdArea(*this);
    const int W = a.w, H = a.h;
    // The pitch in 128-byte units, the same length as osdArea gives: 1920 pixels make 32 units or
    // 4096 bytes. Above 64 units it is counted in 512 bytes: 4097 pixels make 68, stored as 17
    // with the shift set. The paint, copy and text calls below depend on both fields.
    const int m = 4 * ((W + 255) / 256);
    if (m > 64) {
        g_osd_mwi = m / 4;
        g_osd_mwi_shift = 1;
    } else {
        g_osd_mwi = m;
        g_osd_mwi_shift = 0;
    }
    const int64_t pitch = osd_pitch();
    const bool drawable = W > 0 && H > 0;

    if (chr) {
        if (drawable) {
            osd_paint(fd, 0, W, 0, H, PS_BG_TRANS == 1 ? kTransparent : kPaletteBg, static_cast<int>(PS_MEM_OSD));
            gen_char(fd);
        }
        wait1_povs(fd, 0);
        set_char_color(fd);
    } else {
        if (drawable) {
            // The picture arrives with its rows packed at W bytes, but the drawing buffer needs
            // rows one pitch apart. It is therefore loaded to a work area first and spread out by
            // a packed copy.
            osd_write_dma_sfl(fd, PS_BMP_ADDR, static_cast<int>(PS_SFL_ADDR), 0, W * H);
            osd_copy(fd, static_cast<int>(PS_SFL_ADDR), static_cast<int>(PS_MEM_OSD), W, H, 1);
        }
        wait1_povs(fd, 0);
        // The palette transfer has to stay between the two hold writes.
        wfd(fd, R_UPDATE_HOLD, 1);
        osd_write_dma_sfl(fd, PS_BMPCP_ADDR, 0, 4, kBitmapPaletteBytes);
        wfd(fd, R_UPDATE_HOLD, 0);
    }

    set_rtct(fd, 2);
    set_osd(fd, 0);
    set_rtct(fd, 1);
    wait1_povs(fd, 0);

    const int64_t l = PM_OSD_INPUT_OFFSET[0], r = PM_OSD_INPUT_OFFSET[1];
    const int64_t t = PM_OSD_INPUT_OFFSET[2], b = PM_OSD_INPUT_OFFSET[3];
    const int64_t cw = W - l - r, ch = H - t - b;
    // Leaving here keeps the windows on PS_MEM_OSD, without the second buffer and without a scroll
    // set-up.
    if (cw < 0 || ch < 0) return;
    // The two-by-two copy needs each tile inside the picture it is cut from.
    if (cw > W || ch > H || !drawable) return;
    // The source skips the cropped margin: l bytes within the line and t whole lines. The tiles
    // thus hold just the visible part.
    const int64_t src = int64_t(PS_MEM_OSD) + l + t * pitch;
    const int64_t dst = PS_MEM_OSD1;
    // Two copies across and two down. For 1920 by 1080 at a pitch of 4096 they start at 0, 1920,
    // 4423680 and 4425600. A view of one tile's size that starts anywhere in the first tile then
    // stays inside the repeated picture, which the scroll relies on.
    const int64_t tiles[4] = {0, cw, ch * pitch, ch * pitch + cw};
    for (int64_t at : tiles)
        osd_copy(fd, static_cast<int>(src), static_cast<int>(dst + at), static_cast<int>(cw), static_cast<int>(ch), 0);

    set_rtct(fd, 2);
    set_osd(fd, 1);
    set_scroll(fd);
    set_rtct(fd, 1);
}

void c331_manage::gen_char(int fd) {
    if (g_unicode_line == 0) return;
    const int g = PM_OSD_CHAR_64DOT == 1 ? 64 : 32;
    const OsdArea a = osdArea(*this);
    const int lines = std::min<int>(g_unicode_line, kLines);
    for (int i = 0; i < lines; ++i) {
        const int64_t x = PS_CHAR_HST;
        const int64_t y = int64_t(PS_CHAR_VST) + int64_t(i) * (g + int64_t(osd_line_space));
        // A line is drawn only where it starts inside the picture and its
        // glyphs stay inside the drawing buffer.
        if (x < 0 || x >= a.w || y < 0 || y >= a.h || y + g > a.rows) {
            dbg(PRN_OSD, "\t line %d at (%lld, %lld) outside the OSD, skipped\n", i, static_cast<long long>(x),
                static_cast<long long>(y));
            continue;
        }
        osd_put_unicode_string(fd, g_unicode_text[i], static_cast<int>(x), static_cast<int>(y), kPaletteChar,
                               PS_BG_TRANS == 1 ? kTransparent : kPaletteBg, g, g, static_cast<int>(PS_MEM_OSD),
                               g == 64);
    }
}

void c331_manage::osd_put_unicode_string(int fd, const char (*text)[2], int x, int y, int fg, int bg, int w,
                                         int h, int base, int size64) {
    // Queues one five-byte entry per character and lets the engine draw the whole line with a
    // single command. The lock covers queueing, start and wait, because the engine has one set of
    // registers that painting and copying use as well.
    const uint32_t font = size64 ? g_font_addr_64ASCII : g_font_addr_32ASCII;
    // Glyphs hold one bit per dot: 32 * 32 / 8 = 128 bytes, 64 * 64 / 8 = 512. The table sizes
    // then give 96 Latin and 20992 further glyphs for either font size.
    const int glyphBytes = size64 ? 512 : 128;
    const int latin = (size64 ? PS_CHAR_SIZE_64ASCII : PS_CHAR_SIZE_32ASCII) / glyphBytes;
    const int chinese = (size64 ? PS_CHAR_SIZE_64CHN : PS_CHAR_SIZE_32CHN) / glyphBytes;
    const int64_t pitch = osd_pitch();
    std::lock_guard lock(sfl_mutex);

    wfd(fd, R_ENG_GSIZE, size64 ? GSIZE_64 : GSIZE_32);
    wfd(fd, R_ENG_QCTL, QCTL_START);
    wfd(fd, R_ENG_QDATA, h);
    wfd(fd, R_ENG_QCTL, 0);

    int queued = 0;
    int64_t pos = x;
    for (int k = 0; k < kLineChars; ++k) {
        const unsigned hi = static_cast<unsigned char>(text[k][0]);
        const unsigned lo = static_cast<unsigned char>(text[k][1]);
        if (hi == 0 && lo == 0) break;
        unsigned index, advance;
        if (hi != 0) {
            // 0x4F60 is 352 codes past 0x4E00 and becomes glyph 352 + 96 = 448. The index travels
            // as two bytes, hence the 16-bit mask.
            index = ((hi * 256 + lo) - kChnFirst + latin) & 0xFFFF;
            advance = (w + osd_char_space) & 0xFF;
        } else {
            index = (lo - 0x20) & 0xFF;
            // Latin glyphs advance by half a cell, 16 dots at size 32, though each is stored in a
            // full cell. The advance is a single byte, so glyph step plus spacing must stay within
            // 0 to 255.
            advance = (w / 2 + osd_char_space) & 0xFF;
        }
        // A character without a glyph in the loaded fonts is drawn as a
        // blank cell rather than from memory behind the fonts.
        if (index >= static_cast<unsigned>(latin + chinese)) index = 0;
        // The glyph cell must end inside the buffer line.
        if (pos + w > pitch) break;
        // The engine takes these bytes in a fixed order: index low, index high, text colour,
        // background colour, advance.
        const unsigned bytes[5] = {index & 0xFF, index >> 8, static_cast<unsigned>(fg) & 0xFF,
                                   static_cast<unsigned>(bg) & 0xFF, advance};
        for (unsigned v : bytes) wfd(fd, R_ENG_QDATA, v);
        ++queued;
        pos += advance;
    }
    // An empty line or one with no room for its first cell must not start the engine, as the count
    // below would become -1.
    if (queued == 0) return;
    wfd(fd, R_ENG_23, 0);
    wfd(fd, R_ENG_LAST, queued - 1);
    wfd(fd, R_ENG_25, 0);
    wfd(fd, R_ENG_26, 0);
    wfd(fd, R_ENG_SRC, font);
    wfd(fd, R_ENG_DST, static_cast<unsigned>(int64_t(base) + x + int64_t(y) * pitch));
    wfd(fd, R_ENG_CMD, CMD_TEXT);
    // The command is cleared only once the busy poll has returned; the lock is still held, so no
    // other drawing call changes the registers meanwhile.
    poll_reg(fd, R_ENG_BUSY, 1, 0, kEnginePollFast, kEngineSlowMs);
    wfd(fd, R_ENG_CMD, 0);
}

void c331_manage::osd_paint(int fd, int x, int w, int y, int h, int value, int base) {
    // Note the parameter order: x with w, then y with h. Both sizes must be at least 1, which
    // update_osd checks, since the registers take the size minus one (1920 is written as 1919).
    std::lock_guard lock(sfl_mutex);
    wfd(fd, R_ENG_FILL, value);
    wfd(fd, R_ENG_W, w - 1);
    wfd(fd, R_ENG_H, h - 1);
    wfd(fd, R_ENG_DST, static_cast<unsigned>(int64_t(base) + x + int64_t(y) * osd_pitch()));
    wfd(fd, R_ENG_SPITCH, g_osd_mwi);
    wfd(fd, R_ENG_DPITCH, g_osd_mwi);
    wfd(fd, R_ENG_UNITS, g_osd_mwi_shift == 1 ? UNITS_DST512 | UNITS_SRC512 : 0);
    wfd(fd, R_ENG_CMD, CMD_FILL);
    poll_reg(fd, R_ENG_BUSY, 1, 0, kEnginePollFast, kEngineSlowMs);
    wfd(fd, R_ENG_CMD, 0);
}

void c331_manage::osd_copy(int fd, int src, int dst, int w, int h, int packed) {
    // With packed set, src has rows of exactly w bytes; otherwise it uses the same pitch as the
    // drawing buffer. The destination uses the buffer pitch in both cases.
    std::lock_guard lock(sfl_mutex);
    unsigned srcPitch, units;
    if (packed) {
        // The division drops the remainder, so a packed width has to be a multiple of 128, or of
        // 512 from 8320 up. A 1920 picture gives 15 units. Widths from update_osd end at 8192 and
        // so use the 128-byte unit.
        srcPitch = w < kPackedWide ? w / 128 : w / 512;
        units = (g_osd_mwi_shift == 1 ? UNITS_DST512 : 0) + (w >= kPackedWide ? UNITS_SRC512 : 0);
    } else {
        srcPitch = g_osd_mwi;
        units = g_osd_mwi_shift == 1 ? UNITS_DST512 | UNITS_SRC512 : 0;
    }
    wfd(fd, R_ENG_SRC, static_cast<unsigned>(src));
    wfd(fd, R_ENG_DST, static_cast<unsigned>(dst));
    wfd(fd, R_ENG_W, w - 1);
    wfd(fd, R_ENG_H, h - 1);
    wfd(fd, R_ENG_SPITCH, srcPitch);
    wfd(fd, R_ENG_DPITCH, g_osd_mwi);
    wfd(fd, R_ENG_UNITS, units);
    wfd(fd, R_ENG_CMD, CMD_COPY);
    poll_reg(fd, R_ENG_BUSY, 1, 0, kEnginePollFast, kEngineSlowMs);
    wfd(fd, R_ENG_CMD, 0);
}

void c331_manage::set_char_color(int fd) {
    // Entry 1 is selected once and six bytes follow: background, then text colour, lowest byte
    // first. 0xC0C0FF is thus sent as FF, C0, C0.
    std::lock_guard lock(sfl_mutex);
    wfd(fd, R_UPDATE_HOLD, 1);
    wfd(fd, R_PAL_ENTRY, kPaletteBg);
    for (int32_t colour : {PS_BG_COLOR, PS_CHAR_COLOR})
        for (int b = 0; b < 3; ++b) wfd(fd, R_PAL_DATA, (static_cast<uint32_t>(colour) >> (8 * b)) & 0xFF);
    wfd(fd, R_UPDATE_HOLD, 0);
}
