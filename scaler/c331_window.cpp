// Window geometry and scaling: input and output windows, pieces per output
// channel, shrink and zoom, the input- and output-channel sides of a window,
// overlay of overlapping windows, freeze and fade around a set-up.
#include "c331_manage.h"

#include <algorithm>
#include <cstring>

#include "core/global.h"

namespace {

constexpr unsigned R(unsigned bank, unsigned addr, unsigned width = 1) { return C331_REG(bank, addr, width); }

constexpr int kOne = 0x10000;          // 1:1 in 16.16
constexpr int kWideLimit = 2176;       // widest input one channel scales vertically
constexpr unsigned kMemPitchUnit = 128;   // bytes per unit of the memory line pitch

// Frame-memory format: bytes per group of pixels.
struct MemGroup {
    // A group is the smallest unit that starts on a byte boundary, so a pixel position becomes an
    // address by dividing by pixels first and multiplying by bytes after.
    int bytes, pixels;
};
MemGroup memGroup(int fmt) {
    switch (fmt) {
    case 1: return {16, 5};
    case 2: return {8, 3};
    case 3: return {2, 1};
    default: return {4, 1};
    }
}

// Shrink ratio of `in` onto `out`, or 1:1 when there is nothing to shrink.
int shrinkRatio(int in, int out) {
    // The ratio is built from the distances between first and last pixel, and the +1 rounds it up
    // so the last input pixel still lands on output out - 1. For 1920 onto 960 this is (959 << 16)
    // / 1919 + 1 = 32751, and 1919 * 32751 >> 16 is 959. Since in > out >= 1, the divisor is at
    // least 1.
    if (out < in && out > 0 && in > 0) return static_cast<int>((int64_t(out - 1) << 16) / (in - 1) + 1);
    return kOne;
}

// Index of the highest set bit of a 4-bit layer set, -1 when empty.
int topLayer(int set) {
    // Scans downwards, so set 0b0101 yields 2.
    for (int j = 3; j >= 0; --j)
        if (set & (1 << j)) return j;
    return -1;
}

}  // namespace

// ---- small helpers ----------------------------------------------------------------

int c331_manage::win_mem_format(int win) const {
    // PM_MEM_WMODE is filled in by set_display_window_ich, which may choose another format than
    // the configured one; the output-channel side therefore has to run after it. A window number
    // outside 0..5 reads as format 0.
    return win >= 0 && win < 6 ? static_cast<int>(PM_MEM_WMODE[win] & 3) : 0;
}

bool c331_manage::win_marked(int win) const {
    // These marks select the windows for set_freeze and for both sides of set_output, so they have
    // to survive until the end of the set-up, where set_output clears them.
    return g_chg_input[win] != 0 || g_chg_dbd[win] != 0 || win_setup_mark[win] != 0;
}

unsigned c331_manage::packed_fbuf(int win) const {
    unsigned v = 0;
    // Each entry takes one nibble, with entry 0 lowest: the order 0, 1, 2, 3, 4 packs to 0x43210.
    // The mask keeps a stray value from spilling into its neighbour.
    for (int j = 0; j < 5; ++j) v |= static_cast<unsigned>(win_fbuf[win][j] & 7) << (4 * j);
    return v;
}

int c331_manage::qevApi_OchGetWinOffset1(const ST_WIN_INFO* win, int type) {
    // The result is the gap between the window and the edge of the channel positions it covers:
    // types 0 to 3 are left, right, top and bottom. With W = 1920, x = 1000, w = 2000 and hcnt =
    // 2, the left gap is 1000 and the right gap 3840 - 3000 = 840. A null window or an empty
    // timing gives 0.
    const int W = static_cast<int>(PS_ACTHW), H = static_cast<int>(PS_ACTVW);
    if (!win || W <= 0 || H <= 0) return 0;
    switch (type) {
    case 0: return win->x % W;
    case 1: return W * win->hcnt - (win->w + win->x % W);
    case 2: return win->y % H;
    case 3: return H * win->vcnt - (win->h + win->y % H);
    default:
        dbg(PRN_WINDOW, "\t not found type:%d\r\n", type);
        return 0;
    }
}

void c331_manage::get_och(int win, int och[8]) {
    // Inverts the per-channel tables PM_WIN_NUM and PM_AREA_NUM into a list indexed by position
    // within the window. Positions without a channel stay -1, and if two channels claim the same
    // position the higher channel number is kept.
    for (int k = 0; k < 8; ++k) {
        och[k] = -1;
        for (int o = 0; o < 8; ++o)
            if (static_cast<int>(PM_WIN_NUM[o]) == win && static_cast<int>(PM_AREA_NUM[o]) == k) och[k] = o;
    }
}

// ---- input and output windows -----------------------------------------------------

void c331_manage::calc_iwin2(int win) {
    _ImageWindowDef_st& iw = IWIN[win];
    // Cleared first, so the early returns below leave an empty window, which calc_scaling treats
    // as nothing to scale.
    iw = {0, 0, 0, 0};
    const int p = static_cast<int>(PM_INPUT[win]);
    // The port range is tested before the port indexes PI_ACT on the next line, so the two checks
    // must stay in this order.
    if (!PM_WIN_SHAPE[win][0] || !PM_WIN_SHAPE[win][1] || p < 0 || p > 5) return;
    if (PI_ACT[p].hw == 0 || PI_ACT[p].vw == 0) return;
    // The point-to-point modes measure with PI_ACT_FULL, while the DBD_DISABLE case works from
    // PI_ACT and the window's own input offsets.
    auto w = [&](int q) { return PI_ACT_FULL[q].hw; };
    auto h = [&](int q) { return PI_ACT_FULL[q].vw; };
    const int firstIch = win_ich[win][0];
    const bool lowIch = firstIch >= 0 && firstIch <= 3;
    const bool il = PI_SCAN_MODE[p] != 0;
    switch (PM_WIN_DBD_MODE[win]) {
    // PI_ACT_FULL holds field height for an interlaced port, so on input channels 0 to 3 the
    // height is doubled to a frame: 540 lines become 1080.
    case DBD_SINGLE_INPUT: iw.hw = w(p); iw.vw = (il && lowIch) ? 2 * h(p) : h(p); break;
    // Side-by-side modes add the widths and take the height of their first port; the V modes add
    // heights instead, and the Q mode adds one width pair and one height pair for a 2x2 block.
    case DBD_CMOS_IN12: iw.hw = w(0) + w(1); iw.vw = h(0); break;
    case DBD_CMOS_IN34: iw.hw = w(2) + w(3); iw.vw = h(2); break;
    case DBD_CMOS_IN123: iw.hw = w(0) + w(1) + w(2); iw.vw = h(0); break;
    case DBD_CMOS_IN1234: iw.hw = w(0) + w(1) + w(2) + w(3); iw.vw = h(0); break;
    case DBD_VBO_IN12: iw.hw = w(4) + w(5); iw.vw = h(4); break;
    case DBD_CMOS_IN12V: iw.hw = w(0); iw.vw = h(0) + h(1); break;
    case DBD_CMOS_IN34V: iw.hw = w(2); iw.vw = h(2) + h(3); break;
    case DBD_CMOS_IN1234Q: iw.hw = w(0) + w(1); iw.vw = h(0) + h(2); break;
    case DBD_VBO_IN12V: iw.hw = w(4); iw.vw = h(4) + h(5); break;
    case DBD_DISABLE: {
        // A port in state PORT_VBO_PAIR reports half of the picture width, so 1920 measured here
        // means a 3840 wide input.
        const int fullW = PI_STATE[p] == PORT_VBO_PAIR ? 2 * PI_ACT[p].hw : PI_ACT[p].hw;
        if (!PM_INPUT_OFFSET_EN[win]) {
            iw = {0, fullW, 0, (il && lowIch) ? 2 * PI_ACT[p].vw : PI_ACT[p].vw};
            break;
        }
        const int fullH = il ? 2 * PI_ACT[p].vw : PI_ACT[p].vw;
        const int l = static_cast<int>(PM_INPUT_OFFSET[win][0]), r = static_cast<int>(PM_INPUT_OFFSET[win][1]);
        const int t = static_cast<int>(PM_INPUT_OFFSET[win][2]), b = static_cast<int>(PM_INPUT_OFFSET[win][3]);
        // The offsets trim the picture from both ends: a width of 1920 with 100 off the left and
        // 20 off the right gives hst = 100 and hw = 1800.
        iw.hst = l >= fullW ? 0 : l;
        iw.hw = fullW - l - r;
        if (iw.hw < 1) iw.hw = fullW;
        iw.vst = t >= fullH ? 0 : t;
        iw.vw = fullH - t - b;
        if (iw.vw < 1) iw.vw = fullH;
        break;
    }
    default: break;
    }
    dbg(PRN_WINDOW, "IWIN[%d]  HST=%4d  HW=%4d  VST=%4d  VW=%4d\n", win, iw.hst, iw.hw, iw.vst, iw.vw);
}

void c331_manage::calc_owin2(int win) {
    _ImageWindowDef_st& ow = OWIN[win];
    ow = {0, 0, 0, 0};
    const int cols = static_cast<int>(PM_WIN_SHAPE[win][0]), rows = static_cast<int>(PM_WIN_SHAPE[win][1]);
    // The window starts as the full area of its channel grid and is then trimmed by its offsets:
    // two columns of 1920 with offsets 100 and 50 give hst = 100 and hw = 3690.
    if (cols > 0) ow.hw = static_cast<int>(PS_ACTHW) * cols;
    if (rows > 0) ow.vw = static_cast<int>(PS_ACTVW) * rows;
    const int l = static_cast<int>(PM_WIN_OFFSET[win][0]), r = static_cast<int>(PM_WIN_OFFSET[win][1]);
    const int t = static_cast<int>(PM_WIN_OFFSET[win][2]), b = static_cast<int>(PM_WIN_OFFSET[win][3]);
    ow.hst = l;
    ow.hw -= l + r;
    ow.vst = t;
    ow.vw -= t + b;
    // IWIN is changed below, so calc_iwin2 has to run for the window first, and scaling may be
    // worked out only after both calls.
    _ImageWindowDef_st& iw = IWIN[win];
    if (PM_WIN_DBD_MODE[win] == DBD_DISABLE) {
        // Offsets larger than the grid would leave a negative size; it becomes 0, which calc_oact
        // turns into pieces without width or height.
        ow.hw = std::max(ow.hw, 0);
        ow.vw = std::max(ow.vw, 0);
    } else if (PM_WIN_DBD_SYM[win] == 0) {
        // Input and output are cut to the same, smaller size, so calc_scaling finds equal lengths
        // and picks mode 0: pixels go through one to one.
        ow.hw = iw.hw = std::min(iw.hw, ow.hw);
        ow.vw = iw.vw = std::min(iw.vw, ow.vw);
    } else {
        // Here the input is cut to what the output can hold, but the output keeps its own size
        // unless the input is empty.
        iw.hw = std::min(iw.hw, ow.hw);
        iw.vw = std::min(iw.vw, ow.vw);
        if (iw.hw < 1) ow.hw = iw.hw;
        if (iw.vw < 1) ow.vw = iw.vw;
    }
    dbg(PRN_WINDOW, "OWIN[%d]  HST=%4d  HW=%4d  VST=%4d  VW=%4d\n", win, ow.hst, ow.hw, ow.vst, ow.vw);
}

void c331_manage::calc_scaling(_ImageWindowDef_st in, _ImageWindowDef_st out, _ScalingSt* s) {
    // Both ratios are the smaller length over the larger one, so they stay below 1.0: shrink is
    // output per input pixel, zoom is the source step per output pixel. Zooming 960 to 1920 gives
    // (959 << 16) / 1919 + 1 = 32751, about half a source pixel per step.
    auto axis = [](int i, int o, int32_t* mode, int32_t* shrink, int32_t* zoom) {
        *mode = 0;
        *shrink = *zoom = 0;
        // Besides skipping equal sizes, this keeps the divisors below from reaching zero: past
        // this point the longer side is at least 2.
        if (i <= 0 || o <= 0 || i == o) return;
        if (i > o) {
            *mode = 1;
            *shrink = static_cast<int32_t>((int64_t(o - 1) << 16) / (i - 1) + 1);
        } else {
            *mode = 2;
            *zoom = static_cast<int32_t>((int64_t(i - 1) << 16) / (o - 1) + 1);
        }
    };
    axis(in.hw, out.hw, &s->hmode, &s->hshrink, &s->hzoom);
    axis(in.vw, out.vw, &s->vmode, &s->vshrink, &s->vzoom);
}

void c331_manage::calc_oact(_ImageWindowDef_st owin, _ImageWindowDef2_St* pieces, int win) {
    // The caller must pass room for eight pieces. Entry i describes column i in its h fields and
    // row i in its v fields, not grid cell i, so a cell at row r and column c combines pieces[c]
    // with pieces[r].
    std::memset(pieces, 0, sizeof(_ImageWindowDef2_St) * 8);
    const int cols = std::min(static_cast<int>(PM_WIN_SHAPE[win][0]), 8);
    const int rows = std::min(static_cast<int>(PM_WIN_SHAPE[win][1]), 8);
    const int W = static_cast<int>(PS_ACTHW), H = static_cast<int>(PS_ACTVW);
    if (W <= 0 || H <= 0) return;
    // One axis: start and length of the window's part in cell i of size S.
    auto cut = [](int st, int len, int i, int S, int32_t* pst, int32_t* plen) {
        // x0 is the window start relative to cell i. With cells of 1920, a start of 1000 and a
        // length of 2000, cell 0 gets start 1000 and length 920, and cell 1, where x0 is -920,
        // gets start 0 and length 3000 - 1920 = 1080.
        const int x0 = st - i * S;
        if (x0 >= S) {
            *pst = *plen = 0;
        } else if (x0 < 0) {
            *pst = 0;
            *plen = st + len > i * S + S - 1 ? S : std::max(st + len - i * S, 0);
        } else {
            *pst = x0;
            *plen = x0 + len > S ? S - x0 : len;
        }
    };
    for (int i = 0; i < cols; ++i) cut(owin.hst, owin.hw, i, W, &pieces[i].hst, &pieces[i].hw);
    for (int i = 0; i < rows; ++i) cut(owin.vst, owin.vw, i, H, &pieces[i].vst, &pieces[i].vw);
    // The edge flags go to the first and last pieces that have a size, which need not be the outer
    // columns when offsets empty a whole column. A window inside one column gets both flags on the
    // same piece.
    int first = -1, last = -1;
    for (int i = 0; i < 8; ++i)
        if (pieces[i].hw) {
            if (first < 0) first = i;
            last = i;
        }
    if (first >= 0) {
        pieces[first].hfirst = 1;
        pieces[last].hlast = 1;
    }
    first = last = -1;
    for (int i = 0; i < 8; ++i)
        if (pieces[i].vw) {
            if (first < 0) first = i;
            last = i;
        }
    if (first >= 0) {
        pieces[first].vfirst = 1;
        pieces[last].vlast = 1;
    }
}

// ---- input-channel side -------------------------------------------------------------

void c331_manage::set_display_window_ich(int fd, int win, _ImageWindowDef_st iwin, _ImageWindowDef_st owin) {
    const int c = win_ich[win][0];
    const int p = static_cast<int>(PM_INPUT[win]);
    // A channel of -1 means the window got no input channel; nothing is written then, and
    // PM_MEM_WMODE keeps its former value.
    if (c < 0 || c > 7 || p < 0 || p > 5) return;
    const bool il = PI_SCAN_MODE[p] != 0;
    // Interlaced input is stored in format 2 whatever the configuration says.
    int fmt = il ? 2 : static_cast<int>(PM_MEM_WMODE_CFG[win] & 3);

    const int hratio = shrinkRatio(iwin.hw, owin.hw);
    const int vratio = shrinkRatio(iwin.vw, owin.vw);
    const bool hshr = hratio != kOne, vshr = vratio != kOne;

    // A split input (DDR, or a V-by-One input on a pair) goes to both channels
    // of the pair, left half and right half.
    const int partner = win_ich[win][1];
    // The partner test accepts just an even channel with the odd one after it, such as 2 and 3, so
    // a window holding a single channel is not split.
    const bool split = PI_STATE[p] <= PORT_DDR && partner == (c | 1) && partner != c;
    if (split) set_idual(fd, c, 1, p);
    const int start = PI_ACT[p].hst + iwin.hst - 7;
    struct Half {
        int start, width;
    };
    Half halves[2] = {{start, iwin.hw}, {0, 0}};
    if (split) {
        // With an odd width the right half takes the extra pixel: 1921 splits into 960 and 961,
        // and the right half starts where the left one ends.
        halves[0].width = iwin.hw / 2;
        halves[1] = {start + halves[0].width, iwin.hw - halves[0].width};
    }

    // Horizontal initial phase and shrunk width of one half; the memory
    // format may change with the extra input pixels the shrink needs.
    int hphase = 0;
    if (hshr) {
        // The phase is the distance, in 1/256 pixel, from the scaled start to the next whole
        // pixel. For hst = 100 and ratio 32751 the fraction is 249, so the phase is 256 - 249 = 7.
        // A fraction of 0 would give 256, which the next line folds back to 0.
        hphase = 256 - static_cast<int>((int64_t(owin.hst) * hratio >> 8) & 255);
        if (hphase == 256) hphase = 0;
    }
    auto shrunk = [&](int width) {
        const int on = hphase ? 1 : 0;
        // Counts the pixels left after shrinking, then rounds up to an even number. A width of
        // 1920 at ratio 32751 without a phase gives 960; with phase 7 it gives 959, rounded to
        // 960.
        int n = static_cast<int>((int64_t(hratio) * (width - 1) + (int64_t(1 - on) << 16) + (int64_t(hphase) << 8)) >> 16);
        return (n + 1) & ~1;
    };
    if (hshr) {
        const int n = shrunk(halves[0].width);
        // Works backwards from the n stored pixels to the input pixels needed for them, rounding
        // up. For n = 960 at ratio 32751 this is 1919 + 1 = 1920, so e below is 0. When rounding n
        // up asks for three or more pixels beyond the half's width, the window falls back to
        // format 0.
        const int back = static_cast<int>((int64_t(n - 1) * 65536 + hratio - 1) / hratio) + 1;
        const int e = std::max(back, halves[0].width) - halves[0].width;
        const int cfg = static_cast<int>(PM_MEM_WMODE_CFG[win] & 3);
        int next = fmt;
        if (fmt == 0 && cfg != 0 && e < 3) next = cfg;
        else if (fmt != 0 && e >= 3) next = 0;
        if (next != fmt) {
            dbg(PRN_WINDOW, "\n *** YUV CHG DET win=%d [%d] to ", win, fmt);
            dbg(PRN_WINDOW, "[%d]\n", next);
            fmt = next;
        }
    }
    // Published here for win_mem_format, from which the output-channel side takes its group size
    // and format code. The configured value in PM_MEM_WMODE_CFG is left alone, so the next set-up
    // starts from it again.
    PM_MEM_WMODE[win] = static_cast<uint32_t>(fmt);
    // Length in memory of the left half's line after shrinking, so it depends on the final format
    // chosen above. The right half is stored directly behind it.
    const int firstLine = line_bytes(fmt, hshr ? shrunk(halves[0].width) : halves[0].width);

    int vphase = 0;
    if (vshr) {
        // Same calculation as the horizontal phase, taken from the window's vertical start.
        vphase = 256 - static_cast<int>(((int64_t(owin.vst) * vratio) & 0xFFFF) >> 8);
        if (vphase == 256) vphase = 0;
    }
    // A non-zero vertical phase sets bit 3 and a non-zero horizontal phase bit 7, so both together
    // give 0x88.
    const unsigned ctl42 = 8u * ((vphase ? 1u : 0u) + 16u * (hphase ? 1u : 0u));

    for (int k = 0; k < (split ? 2 : 1); ++k) {
        const int ch = k == 0 ? c : partner;
        // The registers of neighbouring channels lie 0x10 apart, so one register address plus this
        // offset reaches the same register of another channel.
        const unsigned off = 0x10 * static_cast<unsigned>(ch);
        // The left half's channel gets 1; the right half's gets the even channel number of the
        // pair plus 8, for example 10 for channels 2 and 3.
        c331drv->write_C331(fd, R(0x10, 0x09), k == 0 ? 1u : static_cast<unsigned>((c & ~1) + 8), off);
        c331drv->write_C331(fd, R(0x10, 0x17, 2), static_cast<unsigned>(halves[k].start), off);
        c331drv->write_C331(fd, R(0x10, 0x19, 2), static_cast<unsigned>(halves[k].width), off);
        c331drv->write_C331(fd, R(0x10, 0x1B, 2), static_cast<unsigned>(PI_ACT[p].vst + iwin.vst + 1), off);
        c331drv->write_C331(fd, R(0x10, 0x1D, 2), static_cast<unsigned>(PI_ACT[p].vw), off);
        c331drv->write_C331(fd, R(0x11, 0x42), ctl42, off);
        c331drv->write_C331(fd, R(0x11, 0x43), 2, off);
        c331drv->write_C331(fd, R(0x11, 0x44), hshr ? 199 : 0x80, off);
        // A 1:1 axis is written as ratio 0 together with its own control value, not as 0x10000,
        // which would not fit in two bytes.
        c331drv->write_C331(fd, R(0x11, 0x47, 2), hshr ? static_cast<unsigned>(hratio) : 0, off);
        c331drv->write_C331(fd, R(0x11, 0x49), vshr ? 0x84 : 0x80, off);
        c331drv->write_C331(fd, R(0x11, 0x4C, 2), vshr ? static_cast<unsigned>(vratio) : 0, off);
        c331drv->write_C331(fd, R(0x11, 0x4A), static_cast<unsigned>(vphase), off);
        c331drv->write_C331(fd, R(0x11, 0x4B), static_cast<unsigned>(vphase), off);
        const uint32_t memOff = k == 0 ? 0 : static_cast<uint32_t>(firstLine);
        // Both halves use the buffer addresses of the first channel c. The partner adds just the
        // left half's line length, so the two halves join into one picture in the same five
        // buffers.
        for (unsigned j = 0; j < 5; ++j)
            c331drv->write_C331(fd, R(0x16, 0x1C + 4 * j, 4), PS_MEM_SC[c][j] + memOff, off);
        c331drv->write_C331(fd, R(0x16, 0x31), PS_MEM_PITCH, off);
        c331drv->write_C331(fd, R(0x16, 0x66, 3), packed_fbuf(win), off);
    }
    set_lut_hshrnk(fd, hratio, c, split ? 1 : 0);
    set_lut_vshrnk_4sym(fd, vratio, c, split ? 1 : 0);
    set_iscwct(fd, win);
    set_mct(fd, win, 1);
    set_ip(fd, c);
    set_ichsel(fd, win);
}

// ---- output-channel side ------------------------------------------------------------

void c331_manage::set_display_window_och(int fd, int win, _ImageWindowDef_st iwin, _ImageWindowDef_st owin) {
    int head = win, partner = -1;
    // For a stitched window this moves head to the leading window of its group. Format, input
    // channel and buffer addresses are then taken from the head, while position and scaling stay
    // those of win.
    check_stitching_win(&head, &partner);
    const int p = static_cast<int>(PM_INPUT[win]);
    const bool dbd = PM_WIN_DBD_MODE[win] != DBD_DISABLE;
    // A single-input window for which check_dbd_input returns false reads the ordinary channel
    // buffers instead of win_dbd_addr. set_output uses the same test when it calls reset_dbd_mem,
    // so the two must agree.
    const bool sharesFirst = PM_WIN_DBD_MODE[win] == DBD_SINGLE_INPUT && !check_dbd_input(fd, p);

    _ImageWindowDef2_St pieces[8];
    calc_oact(owin, pieces, win);
    _ScalingSt s;
    calc_scaling(iwin, owin, &s);

    const int fmt = win_mem_format(head);
    const MemGroup g = memGroup(fmt);
    // Size of the picture as it lies in memory, used for the log line below; the register values
    // are derived from s and the pieces.
    const int srcW = s.hmode == 1 ? static_cast<int>((int64_t(iwin.hw - 1) * s.hshrink >> 16) + 1) : iwin.hw;
    const int srcH = s.vmode == 1 ? static_cast<int>((int64_t(iwin.vw - 1) * s.vshrink >> 16) + 1) : iwin.vw;
    dbg(PRN_WINDOW, "[set_display_window_och] win:%d src %dx%d (%d bytes) fmt:%d\n", win, srcW, srcH,
        srcW * g.bytes / g.pixels, fmt);

    const int cols = std::min(static_cast<int>(PM_WIN_SHAPE[win][0]), 8);
    const int rows = std::min(static_cast<int>(PM_WIN_SHAPE[win][1]), 8);
    int och[8];
    get_och(win, och);

    // Where each column starts in the source picture, and the phase of its
    // first output pixel when zooming.
    int hzmempos[8] = {0}, hphase[8] = {0}, vzmempos[8] = {0}, vphase[8] = {0};
    int total = 0;
    for (int i = 0; i < cols; ++i) {
        if (s.hmode == 2) {
            // total is the number of output pixels in the columns to the left. For total = 920 and
            // hzoom = 32751, t is 459 whole source pixels plus a fraction of 49896. That is at
            // least one step, so the previous output pixel already fell on source pixel 459 and
            // this column starts at 460, with phase 49896 >> 8 = 194.
            const int64_t t = int64_t(total) * s.hzoom;
            hzmempos[i] = static_cast<int>(t >> 16) + ((t & 0xFFFF) >= s.hzoom ? 1 : 0);
            hphase[i] = static_cast<int>((t & 0xFFFF) >> 8);
            dbg(PRN_WINDOW, "\t hzmempos:%d, sub_pix_st:%d, width_total:%d, hz_scl:%d\n", hzmempos[i], hphase[i],
                total, s.hzoom);
        } else {
            hzmempos[i] = s.hmode == 1 ? static_cast<int>(int64_t(total) * s.hshrink >> 16) : total;
        }
        // Added after use, so column 0 starts at 0 and later columns continue where the one before
        // ended, without a seam.
        total += pieces[i].hw;
    }
    total = 0;
    for (int i = 0; i < rows; ++i) {
        if (s.vmode == 2) {
            // Rows follow the same rule as columns, with vzoom as the step and a separate running
            // total.
            const int64_t t = int64_t(total) * s.vzoom;
            vzmempos[i] = static_cast<int>(t >> 16) + ((t & 0xFFFF) >= s.vzoom ? 1 : 0);
            vphase[i] = static_cast<int>((t & 0xFFFF) >> 8);
        } else {
            vzmempos[i] = s.vmode == 1 ? static_cast<int>(int64_t(total) * s.vshrink >> 16) : total;
        }
        total += pieces[i].vw;
    }

    // Cells that start too close to the channel's edge show nothing.
    bool hZero = false, vZero = false;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols && r * cols + c < 8; ++c) {
            if (static_cast<int>(PS_ACTHST) + pieces[c].hst < 10) hZero = true;
            if (static_cast<int>(PS_ACTVST) + pieces[r].vst < 3) vZero = true;
        }

    const int firstIch = win_ich[head][0] >= 0 ? win_ich[head][0] : 0;
    const uint32_t pitch = PS_MEM_PITCH * kMemPitchUnit;
    int firstOch = -1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols && r * cols + c < 8; ++c) {
            const int o = och[r * cols + c];
            // Positions without a channel are skipped before firstOch is set, so the leading
            // channel is the first one present, not necessarily the one at position 0.
            if (o < 0 || o > 7) continue;
            const unsigned off = 0x10 * static_cast<unsigned>(o);
            const unsigned sync = o == 0 ? 0x01 : 0x11;
            unsigned srcSel;
            if (firstOch < 0) {
                firstOch = o;
                // The first channel names the input channel in its high byte; later ones name that
                // first output channel and add 0x1000. With input channel 2 on output channels 0
                // and 1, the values are 0x0201 and 0x1011.
                srcSel = static_cast<unsigned>(firstIch) << 8 | sync;
            } else {
                srcSel = static_cast<unsigned>(firstOch) << 8 | 0x1000 | sync;
            }
            c331drv->write_C331(fd, R(0x08, 0x08, 2), srcSel, off);

            // Dividing before multiplying keeps the address on the start of a pixel group: in
            // format 1, position 962 gives 962 / 5 * 16 = 3072 bytes.
            const uint32_t memOff = static_cast<uint32_t>(vzmempos[r]) * pitch +
                                    static_cast<uint32_t>(hzmempos[c] / g.pixels * g.bytes);
            for (unsigned j = 0; j < 5; ++j) {
                const uint32_t base = (dbd && !sharesFirst) ? win_dbd_addr[head][j] : PS_MEM_SC[firstIch][j];
                c331drv->write_C331(fd, R(0x16, 0x08 + 4 * j, 4), base + memOff, off);
            }

            c331drv->write_C331(fd, R(0x08, 0x40, 2), PS_ACTHST + static_cast<unsigned>(pieces[c].hst), off);
            c331drv->write_C331(fd, R(0x08, 0x42, 2), hZero ? 0 : static_cast<unsigned>(pieces[c].hw), off);
            c331drv->write_C331(fd, R(0x08, 0x44, 2), PS_ACTVST + static_cast<unsigned>(pieces[r].vst), off);
            c331drv->write_C331(fd, R(0x08, 0x46, 2), vZero ? 0 : static_cast<unsigned>(pieces[r].vw), off);

            c331drv->write_C331(fd, R(0x0A, 0x44), static_cast<unsigned>(hphase[c]), off);
            c331drv->write_C331(fd, R(0x0A, 0x46), s.hmode == 2 ? 3 : 0, off);
            // Without zoom, hzoom and the phase are both 0, so values from an earlier zoom do not
            // stay in the registers.
            c331drv->write_C331(fd, R(0x0A, 0x49, 2), static_cast<unsigned>(s.hzoom), off);
            c331drv->write_C331(fd, R(0x0A, 0x4B), s.vmode == 2 ? 3 : 0, off);
            c331drv->write_C331(fd, R(0x0A, 0x4C), static_cast<unsigned>(vphase[r]), off);
            c331drv->write_C331(fd, R(0x0A, 0x4E, 2), static_cast<unsigned>(s.vzoom), off);

            set_oscwct(fd, o);
            set_lut_vzoom_4sym(fd, s.vzoom, o);
        }
}

void c331_manage::set_oscwct(int fd, int och) {
    if (och < 0 || och > 7) return;
    // The window is looked up through PM_WIN_NUM, so the channel map must be current. A stitched
    // window uses the format of its head, and a channel without a window gets the code of format
    // 0.
    int win = static_cast<int>(PM_WIN_NUM[och]);
    int fmt = 0;
    if (win >= 0 && win < 6) {
        int partner = -1;
        check_stitching_win(&win, &partner);
        fmt = win_mem_format(win);
    }
    static const unsigned kCode[4] = {0, 128, 1, 17};
    // These registers are consecutive, one per channel, so the channel goes into the address and
    // the offset is 0, unlike the registers spaced 0x10 apart.
    c331drv->write_C331(fd, R(0x00, 0x69 + static_cast<unsigned>(och)), kCode[fmt & 3], 0);
}

const int c331_manage::lut_set_lut_vzoom_4sym[24] = {0, 0,   0,   0,   0,   0,   0, 0, 0,  255, 254, 253,
                                                     252, 252, 253, 0, 5, 13, 24, 35, 46, 56, 62, 64};

void c331_manage::set_lut_vzoom_4sym(int fd, int vzoom, int och) {
    if (och < 0 || och > 7) return;
    for (unsigned i = 0; i < 24; ++i) {
        unsigned v;
        // When nothing is zoomed the table is ignored: the first coefficient gets 64 and the other
        // 23 get 0. calc_scaling delivers 0 for this case.
        if (vzoom < 1) v = i == 0 ? 64 : 0;
        else v = static_cast<unsigned>(lut_set_lut_vzoom_4sym[i]);
        c331drv->write_C331(fd, R(0x0A, 0x68 + i), v, 0x10 * static_cast<unsigned>(och));
    }
}

// ---- overlay and layers -------------------------------------------------------------

void c331_manage::update_overlay_info() {
    auto priority = [&](int c) {
        const int w = static_cast<int>(PM_WIN_NUM[c]);
        // Channels without a valid window get -1 and sort below those with priorities 0 to 5.
        return w >= 0 && w < 6 ? static_cast<int>(pwinfo[w].pri) : -1;
    };
    for (int t = 0; t < 8; ++t) {
        int n = 0;
        for (int c = 0; c < 8 && n < 8; ++c)
            if (static_cast<int>(PM_OVERLAY[c]) == t + 1) ovl_list[t][n++] = c;
        ovl_cnt[t] = n;
        // Ascending order puts the highest priority at the highest layer index, which topLayer
        // then picks as the visible one. The stable sort keeps channels of equal priority in
        // channel order, so the result does not change between runs.
        std::stable_sort(ovl_list[t], ovl_list[t] + n, [&](int a, int b) { return priority(a) < priority(b); });
        // Unused places must hold -1, because set_layer_coef looks up layers by index without
        // consulting ovl_cnt.
        for (int k = n; k < 8; ++k) ovl_list[t][k] = -1;
    }
}

void c331_manage::set_overlay(int fd) {
    for (int t = 0; t < 8; ++t) {
        uint32_t v = 0;
        // Each layer is one nibble holding 8 plus the channel, so an empty layer reads 0 and
        // differs from channel 0. Channels 2 and 5, lowest first, give 0xDA.
        for (int k = 0; k < ovl_cnt[t] && k < 8; ++k) v |= static_cast<uint32_t>(8 + ovl_list[t][k]) << (4 * k);
        c331drv->write_C331(fd, R(0x0E, 0x09, 4), v, 0x10 * static_cast<unsigned>(t));
    }
}

void c331_manage::reset_layer_coef(int fd) {
    for (unsigned u = 0; u < 4; ++u)
        for (unsigned i = 0; i < 16; ++i) {
            // i stands for a combination of present layers. Its topmost layer gets the full weight
            // 0x80 and the others 0, so nothing is blended: for i = 0b0110 layer 2 alone is shown.
            const int top = topLayer(static_cast<int>(i));
            for (unsigned j = 0; j < 4; ++j)
                c331drv->write_C331(fd, R(0x0E, 0x12 + 5 * i + j), static_cast<int>(j) == top ? 0x80 : 0, 0x10 * u);
        }
}

void c331_manage::set_layer_coef(int fd, int win, int steps, int dir) {
    dbg(PRN_OVERLAY, "set_layer_coef  win=%d  cnt=%d  dir=%d\n", win, steps, dir);
    // Runs steps + 1 times, both ends included: four steps give a = 0, 32, 64, 96, 128. With zero
    // or negative steps there is one pass with a = 128, which sets the end state directly and
    // avoids a division by zero.
    for (int k = 0; k <= std::max(steps, 0); ++k) {
        const int a = steps > 0 ? k * 128 / steps : 128;
        c331drv->write_C331(fd, R(0x00, 0x22), 0xFF, 0);
        c331drv->write_C331(fd, R(0x00, 0x23), 0xFF, 0);
        for (unsigned u = 0; u < 4; ++u)
            for (unsigned i = 0; i < 16; ++i) {
                unsigned coef[4] = {0, 0, 0, 0};
                const int top = topLayer(static_cast<int>(i));
                if (top >= 0) {
                    // The lists come from update_overlay_info, so they must be up to date before a
                    // fade. A place holding -1 counts as another window and gets full weight.
                    const int ch = ovl_list[u][top];
                    const bool mine = ch >= 0 && ch < 8 && static_cast<int>(PM_WIN_NUM[ch]) == win;
                    if (mine) {
                        coef[top] = static_cast<unsigned>(dir == 0 ? 128 - a : a);
                        // The mask keeps the layers under top: for i = 0b1101 and top = 3 it
                        // leaves 0b0101, so layer 2 is revealed. The pair of weights adds up to
                        // 128, for example 96 and 32; with no layer below, the window fades
                        // against nothing.
                        const int below = topLayer(static_cast<int>(i) & ((1 << top) - 1));
                        if (below >= 0) coef[below] = 128 - coef[top];
                    } else {
                        coef[top] = 0x80;
                    }
                }
                for (unsigned j = 0; j < 4; ++j)
                    c331drv->write_C331(fd, R(0x0E, 0x12 + 5 * i + j), coef[j], 0x10 * u);
            }
        // One wait per step paces the fade, so the step count also sets its duration.
        wait1_povs(fd, 0);
    }
}

// ---- freeze and active areas ----------------------------------------------------------

void c331_manage::set_freeze(int fd, int on) {
    if (on) {
        int chans[6];
        int ports[6];
        int n = 0;
        for (int w = 0; w < 6; ++w) {
            if (!win_marked(w)) continue;
            // set_output has already assigned new input channels by now, so the channel from the
            // previous set-up is preferred: it is the one still feeding the shown picture.
            const int c = prev_win_ich[w][0] >= 0 ? prev_win_ich[w][0] : win_ich[w][0];
            if (c < 0 || c > 7) continue;
            chans[n] = c;
            ports[n] = static_cast<int>(PM_INPUT[w]);
            ++n;
            // Remembers which windows were frozen, so the release call handles exactly these.
            win_freeze_mark[w] = 1;
        }
        set_rtct(fd, 0);
        if (n > 0) {
            auto field = [&](int port) {
                if (port < 0 || port > 5) return 0;
                // The status registers are not evenly spaced: ports 0 to 3 use 0x47 to 0x4A, ports
                // 4 and 5 use 0x4B and 0x4D. Bits 2 and 3 hold a counter value of 0..3.
                const unsigned a = port < 4 ? 0x47 + static_cast<unsigned>(port) : 0x47 + 2 * static_cast<unsigned>(port - 2);
                return static_cast<int>(c331drv->read_C331(fd, R(0xAB, a), 0) >> 2) & 3;
            };
            // The first channel is stopped at once and its field value becomes the reference; the
            // others are stopped when their own port reaches the same value, so the frozen windows
            // match.
            c331drv->write_C331(fd, R(0x10, 0x09), 2, 0x10 * static_cast<unsigned>(chans[0]));
            freeze_field = field(ports[0]);
            bool done[6] = {true, false, false, false, false, false};
            int left = n - 1;
            // The loop is bounded, so a port whose value does not come round cannot hang the
            // set-up; its channel is then left without this write.
            for (int t = 0; t < 251 && left > 0; ++t)
                for (int i = 1; i < n; ++i) {
                    if (done[i] || field(ports[i]) != freeze_field) continue;
                    c331drv->write_C331(fd, R(0x10, 0x09), 2, 0x10 * static_cast<unsigned>(chans[i]));
                    done[i] = true;
                    --left;
                }
        }
        for (int w = 0; w < 6; ++w) {
            if (!win_marked(w)) continue;
            for (int i = 0; i < 8 && win_ich[w][i] >= 0; ++i)
                c331drv->write_C331(fd, R(0x00, 0x08 + static_cast<unsigned>(win_ich[w][i])), 1, 0);
        }
        return;
    }
    wait1_povs(fd, 0);
    // Steps one back modulo 4 from the frozen field: 2 gives 1, and 0 wraps to 3.
    const int pick = (freeze_field + 3) & 3;
    for (int w = 0; w < 6; ++w) {
        if (!win_freeze_mark[w]) continue;
        int head = w, partner = -1;
        check_stitching_win(&head, &partner);
        uint8_t* fb = win_fbuf[head];
        // Swapping instead of copying keeps the same five buffer numbers in the table, so no
        // buffer is listed twice. The new order is then sent to the output channels that draw the
        // window.
        std::swap(fb[4], fb[pick]);
        win_fld[w] = freeze_field;
        for (unsigned o = 0; o < 8; ++o)
            if (static_cast<int>(PM_WIN_NUM[o]) == w) c331drv->write_C331(fd, R(0x16, 0x66, 3), packed_fbuf(head), 0x10 * o);
        win_freeze_mark[w] = 0;
    }
}

void c331_manage::reset_act(int fd, int mode) {
    // Mode 0 clears the input channels, mode 1 the output channels, mode 2 both. A channel is
    // switched off by giving it width 0.
    if (mode == 0 || mode == 2)
        for (unsigned c = 0; c < 8; ++c)
            if (ich_owner[c] < 0) c331drv->write_C331(fd, R(0x10, 0x19, 2), 0, 0x10 * c);
    if (mode == 1 || mode == 2)
        for (unsigned o = 0; o < 8; ++o) {
            const int w = static_cast<int>(PM_WIN_NUM[o]);
            // The range test comes first because w indexes PM_WIN_SHAPE. A channel also counts as
            // unused when its position lies outside the grid: in a 2x1 window, positions from 2
            // upwards.
            const bool unused = w < 0 || w > 5 ||
                                PM_AREA_NUM[o] >= PM_WIN_SHAPE[w][0] * PM_WIN_SHAPE[w][1];
            if (unused) c331drv->write_C331(fd, R(0x08, 0x42, 2), 0, 0x10 * o);
        }
}

// ---- stitching --------------------------------------------------------------------------

int c331_manage::check_stitching_win(int* win, int* partner) {
    // Returns 0 for a window that stands alone, 1 for a head and 2 for a member, in which case
    // *win is replaced by the head. *partner is left untouched on 0, so callers preset it.
    if (*win < 0 || *win > 5) return 0;
    auto lastMember = [&](int head) {
        // Later matches overwrite earlier ones, so a head with several members reports the
        // highest-numbered one.
        int m = -1;
        for (int w = 0; w < 6; ++w)
            if (w != head && static_cast<int>(PM_WIN_STITCHING[w]) == head) m = w;
        return m;
    };
    const int head = static_cast<int>(PM_WIN_STITCHING[*win]);
    // A window pointing to itself or outside 0..5 belongs to no other head, but may still be the
    // head of others.
    if (head == *win || head < 0 || head > 5) {
        const int m = lastMember(*win);
        if (m < 0) return 0;
        *partner = m;
        return 1;
    }
    *win = head;
    const int m = lastMember(head);
    if (m < 0) return 0;
    *partner = m;
    return 2;
}

void c331_manage::check_stitching_chg() {
    // Turns stitching changes into ordinary set-up marks. This has to happen before set_output
    // decides on fading and before set_freeze, since both read win_setup_mark.
    for (int w = 0; w < 6; ++w)
        if (win_stitch_mark[w][0] || win_stitch_mark[w][1]) {
            win_setup_mark[w] = 1;
            win_stitch_mark[w][1] = 0;
        }
}

// ---- the window set-up ------------------------------------------------------------------

void c331_manage::set_output(int fd) {
    // 1-2. Input channels.
    for (int w = 0; w < 6; ++w) reset_ich(w);
    for (int w = 0; w < 6; ++w) {
        const bool want = g_chg_input[w] == 1 || g_chg_input[w] == 3 || g_chg_dbd[w] ||
                          (win_setup_mark[w] && win_ich[w][0] < 0);
        if (!want) continue;
        // On a result of 2 the input marks are dropped, so the window takes part in the rest of
        // the set-up only if another mark is still set.
        if (set_input(w, static_cast<int>(PM_INPUT[w])) == 2) {
            g_chg_input[w] = 0;
            g_chg_dbd[w] = 0;
        }
    }

    // 3. One changed window with the switch effect fades; otherwise freeze.
    int fadeCount = 0, fadeWin = -1;
    for (int w = 0; w < 6; ++w)
        if (g_chg_input[w] == 1 && PM_WIN_FADE_EN[w]) {
            ++fadeCount;
            fadeWin = w;
        }
    check_stitching_chg();
    // A fade replaces the freeze just when one window changes its input and nothing else is
    // pending; another kind of change on one of the six windows turns it off again below.
    bool fade = fadeCount == 1 && !layout_mark[0];
    for (int w = 0; w < 6 && fade; ++w)
        if (g_chg_input[w] == 2 || g_chg_input[w] == 3 || g_chg_dbd[w] == 1 || win_setup_mark[w] ||
            (g_chg_input[w] == 1 && !PM_WIN_FADE_EN[w]))
            fade = false;
    if (fade)
        set_layer_coef(fd, fadeWin, static_cast<int>(PM_FADE_OUT[fadeWin]), 0);
    else
        set_freeze(fd, 1);

    // 4. Input-channel side of every marked window.
    for (int w = 0; w < 6; ++w) {
        if (!win_marked(w)) continue;
        calc_iwin2(w);
        calc_owin2(w);
        if (PM_WIN_DBD_MODE[w] != DBD_DISABLE) {
            set_display_window_ich_dbd(fd, w, static_cast<int>(PM_WIN_DBD_MODE[w]));
            continue;
        }
        _ImageWindowDef_st out = OWIN[w];
        // For a wide picture that must also grow in height, the input side shrinks the width to
        // 2176 and the output side widens it again: 3840x1080 shown at 3840x2160 is stored 2176
        // wide. out is a copy, so OWIN keeps the real size.
        win_limit2176[w] = scl_path_mode == 2 && IWIN[w].hw > kWideLimit && OWIN[w].hw > kWideLimit &&
                           OWIN[w].vw > IWIN[w].vw;
        if (win_limit2176[w]) out.hw = kWideLimit;
        set_display_window_ich(fd, w, IWIN[w], out);
    }

    // 5.
    reset_act(fd, 0);
    // These waits separate the new input-channel settings from the output-channel writes that
    // follow, so the order of the two stages must stay.
    wait1_pivs2(fd);
    wait1_pivs2(fd);
    set_rtct(fd, 2);

    // 6. Output-channel side.
    for (int w = 0; w < 6; ++w) {
        // Windows with just an attribute change join here: they skip the input side and reuse the
        // IWIN and OWIN of an earlier set-up.
        if (!win_marked(w) && !win_attr_mark[w]) continue;
        _ImageWindowDef_st in = IWIN[w];
        // Must match the width stored in step 4, otherwise the zoom would be worked out for a
        // picture wider than the one in memory.
        if (win_limit2176[w]) in.hw = kWideLimit;
        set_display_window_och(fd, w, in, OWIN[w]);
        set_input_bkg2(fd, w, 0);
    }

    // 7. Overlay after a layout change.
    if (layout_mark[0] || layout_mark[1]) {
        // The lists are rebuilt before set_overlay sends them, and before step 8, where
        // set_layer_coef reads them.
        update_overlay_info();
        set_overlay(fd);
        reset_layer_coef(fd);
        layout_mark[0] = layout_mark[1] = 0;
    }

    // 8.
    reset_act(fd, 1);
    if (fade)
        set_layer_coef(fd, fadeWin, static_cast<int>(PM_FADE_IN[fadeWin]), 1);
    else
        set_freeze(fd, 0);
    set_rtct(fd, 1);

    // 9.
    std::copy(std::begin(PM_WIN_NUM), std::end(PM_WIN_NUM), prev_win_num);
    // Snapshot for the next set-up, where set_freeze needs the channels that were in use before
    // the new assignment.
    std::memcpy(prev_win_ich, win_ich, sizeof prev_win_ich);
    for (int w = 0; w < 6; ++w) {
        const int p = static_cast<int>(PM_INPUT[w]);
        if (PM_WIN_DBD_MODE[w] == DBD_DISABLE || (PM_WIN_DBD_MODE[w] == DBD_SINGLE_INPUT && !check_dbd_input(fd, p)))
            reset_dbd_mem(w);
        // The marks are cleared last because the freeze, both channel sides and the release above
        // depend on them.
        g_chg_input[w] = 0;
        g_chg_dbd[w] = 0;
        win_setup_mark[w] = 0;
        win_attr_mark[w] = 0;
        win_stitch_mark[w][0] = win_stitch_mark[w][1] = 0;
        win_limit2176[w] = 0;
    }
}
