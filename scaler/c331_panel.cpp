// Panel set-up: the LED canvas and splice mode turned into the output side
// (pieces, output-channel arrangement and timing, the report in the parameter
// image), the window table rebuilt from the parameter image, and the output
// channels allocated to the windows.
#include "c331_manage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/global.h"
#include "core/qevrampara.h"

namespace {

// Panel timings are picked so that htt * vtt comes close to this figure, whatever the picture
// size; the blanking takes up the difference.
constexpr int64_t kFramePixels = 9900000;     // pixels per frame of one output channel
constexpr int64_t kOneOchPixels = 9800000;    // a piece up to this size fits one channel
constexpr int kRasterSlack = 4092;            // listed rasters lie this close to kFramePixels
constexpr int kRasterHttFirst = 660;
constexpr int kRasterHttLast = 8280;
constexpr int kRasterHttStep = 4;

// Indexed by the splice number, as are kReport and kRouting below. A new or renumbered splice mode
// needs its row at the same place in each of them, and the modulo by 6 has to grow with them.
const char* const kSpliceName[6] = {"SPLICE MODE: NONE", "SPLICE MODE: HV", "SPLICE MODE: V",
                                    "SPLICE MODE: H",    "SPLICE MODE: CP12", "SPLICE MODE: CP21"};

struct Raster {
    int htt;
    int vtt;
};

// Every (htt, vtt) with htt from 660 to 8280 in steps of 4 whose product lies
// within 4092 pixels of 9,900,000; ascending htt, then ascending vtt.
const std::vector<Raster>& rasterList() {
    // Built once on first use and then shared, so the returned reference stays valid for the rest
    // of the program.
    static const std::vector<Raster> list = [] {
        std::vector<Raster> l;
        for (int h = kRasterHttFirst; h <= kRasterHttLast; h += kRasterHttStep) {
            // The lower bound is rounded up and the upper one down, which keeps both ends inside
            // the slack. For htt 660 this gives vtt 14994 to 15006; an htt above 8184 can end up
            // with no entry at all.
            int lo = static_cast<int>((kFramePixels - kRasterSlack + h - 1) / h);
            int hi = static_cast<int>((kFramePixels + kRasterSlack) / h);
            for (int v = lo; v <= hi; ++v) l.push_back({h, v});
        }
        return l;
    }();
    return list;
}

// CP21 does not count as vertical here, although its report row gives pieces one above the other.
bool isVertical(uint32_t splice) { return splice == SPLICE_HV || splice == SPLICE_V; }

// Arrangement by splice mode and whether one channel carries a piece.
struct ArrangeRow {
    uint8_t hcnt, vcnt;
    uint32_t arrang;
};
// Gives the grid of output channels for both pieces together. When one channel cannot carry a
// piece, the count across doubles; CP21 keeps its two by one grid in either case.
ArrangeRow arrangement(uint32_t splice, bool one) {
    if (isVertical(splice)) return one ? ArrangeRow{1, 2, ARRANG2K4_1x2} : ArrangeRow{2, 2, ARRANG2K4_2x2_8K};
    if (splice == SPLICE_CP21) return {2, 1, ARRANG2K4_2x1};
    return one ? ArrangeRow{2, 1, ARRANG2K4_2x1} : ArrangeRow{4, 1, ARRANG2K4_4x1_8K};
}

// Pieces across and down reported to the FPGA side and the PC.
struct ReportRow {
    uint16_t one[2];
    uint16_t two[2];
};
// The first pair applies when one channel carries a piece, the second when two do; qevApi_WriteRam
// chooses by use1och.
const ReportRow kReport[6] = {
    {{1, 1}, {2, 1}},   // NONE
    {{1, 2}, {2, 2}},   // HV
    {{1, 2}, {2, 2}},   // V
    {{2, 1}, {4, 1}},   // H
    {{1, 1}, {2, 1}},   // CP12
    {{1, 2}, {2, 2}},   // CP21
};

// Transmitter channel routing (bank 0x03, 0x55) by splice mode and use1och.
const uint32_t kRouting[6][2] = {
    {0x03020100, 0x03020100},   // NONE
    {0x00010000, 0x00010000},   // HV
    {0x00010000, 0x03020100},   // V
    {0x00010000, 0x03020100},   // H
    {0x00000000, 0x01000100},   // CP12
    {0x00010000, 0x00010000},   // CP21
};

// Point-to-point mode of a window's kind 0..9.
const uint32_t kDbdOfKind[10] = {DBD_SINGLE_INPUT, DBD_CMOS_IN12,  DBD_CMOS_IN12V,  DBD_CMOS_IN34,
                                 DBD_CMOS_IN34V,   DBD_CMOS_IN123, DBD_CMOS_IN1234, DBD_CMOS_IN1234Q,
                                 DBD_VBO_IN12,     DBD_VBO_IN12V};

constexpr unsigned R(unsigned bank, unsigned addr, unsigned width = 1) { return C331_REG(bank, addr, width); }

}  // namespace

int c331_manage::rasterCount() { return static_cast<int>(rasterList().size()); }

void c331_manage::rasterAt(int i, int* htt, int* vtt) {
    // The index is not checked, so callers must keep it from 0 to rasterCount() - 1.
    const auto& l = rasterList();
    *htt = l[static_cast<size_t>(i)].htt;
    *vtt = l[static_cast<size_t>(i)].vtt;
}

// ---- panel set-up --------------------------------------------------------------

void c331_manage::qevApi_PnlInit2(int ledW, int ledH, int out1w, int out1h, int splice) {
    // The steps build on each other: pieces, then channel timing and offsets, then the window
    // table checked against that canvas, then channels for those windows, and last the per-channel
    // tables. Running one with stale results of an earlier step gives windows on the wrong
    // channels.
    std::memset(&pnl, 0, sizeof pnl);
    use1och = 0;
    // Brings any integer into 0 to 5, negative ones included: -1 gives remainder -1, plus 6 is 5.
    // The name and routing tables are indexed with the result.
    pnl.splice = static_cast<uint32_t>(((splice % 6) + 6) % 6);
    pnl.width = static_cast<uint16_t>(ledW);
    pnl.height = static_cast<uint16_t>(ledH);
    dbg(PRN_PANEL, "[qevApi_PnlInit2] ledW:%d ledH:%d, out1w:%d, out1h:%d, splice:%s\n", ledW, ledH, out1w,
        out1h, kSpliceName[pnl.splice]);

    // The first output's size cannot exceed the canvas: the second piece
    // would otherwise be negative.
    const uint16_t w = pnl.width, h = pnl.height;
    // Example: on a canvas 3840 wide, a first output of 5000 becomes 3840 and leaves a second
    // piece of width 0, while -5 becomes 0 and gives the second piece everything.
    const uint16_t o1w = static_cast<uint16_t>(std::min(std::max(out1w, 0), static_cast<int>(w)));
    const uint16_t o1h = static_cast<uint16_t>(std::min(std::max(out1h, 0), static_cast<int>(h)));
    switch (pnl.splice) {
    case SPLICE_HV:
    case SPLICE_V:
        pnl.w1 = w;
        pnl.w2 = 0;
        pnl.h1 = o1h;
        pnl.h2 = static_cast<uint16_t>(h - o1h);
        break;
    case SPLICE_H:
        pnl.w1 = o1w;
        pnl.w2 = static_cast<uint16_t>(w - o1w);
        pnl.h1 = h;
        pnl.h2 = 0;
        break;
    case SPLICE_NONE:
    case SPLICE_CP12:
        pnl.w1 = w;
        // Both pieces have the full width because each output carries the whole canvas here, so
        // neededPicture must not add them up.
        pnl.w2 = w;
        pnl.h1 = h;
        pnl.h2 = 0;
        break;
    default:   // CP21: no piece
        break;
    }

    qevApi_PnlInitOch3();

    qevApi_initEnvC331();
    // Each field starts at its all-ones value except the no-signal mark, so a port counts as
    // without signal until its information is replaced.
    std::memset(PI_PORT_INFO, 0xFF, sizeof PI_PORT_INFO);
    for (auto& p : PI_PORT_INFO) p[PINFO_NOSIGNAL] = 1;
    qevApi_MultiWinChAlloc(1);
    qevApi_MultiWinChInit();
}

// The picture one output-channel set must carry: pieces side by side for the
// vertical splices, one above the other otherwise.
static void neededPicture(const ST_PANEL& p, int64_t* width, int64_t* height) {
    // The result is the size of the larger piece. A 3840 by 2160 canvas split vertically at 1080
    // needs 3840 by 1080; the second width or height is zero in such a split, so the sum adds
    // nothing.
    if (isVertical(p.splice)) {
        *width = int64_t(p.w1) + p.w2;
        *height = std::max(p.h1, p.h2);
    } else {
        *width = std::max(p.w1, p.w2);
        *height = int64_t(p.h1) + p.h2;
    }
}

void c331_manage::qevApi_PnlInitOch3() {
    int64_t width, height;
    neededPicture(pnl, &width, &height);
    // A 3840 by 2160 piece has 8294400 pixels and fits one channel, while 7680 by 2160 has
    // 16588800 and needs two. CP21 leaves the pieces at zero and always fits.
    use1och = width * height <= kOneOchPixels ? 1 : 0;

    ST_OCH_TIMING& och = pnl.och;
    // Only sync widths and front porches are fixed here. The blanking totals include a back porch
    // as well: 20 - 12 - 4 leaves 4 across and 12 - 3 - 4 leaves 5 down for one channel, and 32
    // each way for two.
    och.hsw = 12;
    int hblank, vblank;
    if (use1och) {
        och.hfp = 4;
        och.vsw = 3;
        och.vfp = 4;
        hblank = 20;
        vblank = 12;
    } else {
        och.hfp = 32;
        och.vsw = 12;
        och.vfp = 32;
        hblank = 76;
        vblank = 76;
    }

    const ArrangeRow a = arrangement(pnl.splice, use1och != 0);
    pnl.och_HCnt = a.hcnt;
    pnl.och_VCnt = a.vcnt;
    pnl.arrang = a.arrang;
    pnl.ochBW = 0;
    dbg(PRN_PANEL, "\t arrang:%u (%ux%u) OCHBW_2K4K30, use1och:%d\n", pnl.arrang, pnl.och_HCnt, pnl.och_VCnt,
        use1och);

    pnl.xoffs = pnl.yoffs = 0;
    // Sets the totals and a provisional active size, namely totals minus blanking. The switch
    // below then corrects the width for SPLICE_H and the height for the other modes; the other
    // dimension stays provisional.
    qevApi_PnlInitOch_diff(&och.htt, &och.vtt, hblank, vblank);

    switch (pnl.splice) {
    case SPLICE_H: {
        // The width is rounded up to a multiple of 4, for example 1918 to 1920.
        och.width = (och.width + 3) & ~3;
        // Listed totals and both blanking values are multiples of 4, so rounding can pass this
        // limit only when the total was calculated instead of taken from the list.
        if (och.width > och.htt - hblank) {
            dbg(PRN_PANEL, "\t SPLICE H: OCH WIDTH:%d OOR, htt:%d, hblank:%d\n", och.width, och.htt, hblank);
            och.width = och.htt - hblank;
        }
        // Places the first piece so that it ends at the middle of the channel grid, where the
        // second begins. With two channels of 1920 and a first piece of 1918, the canvas starts at
        // offset 2.
        pnl.xoffs = static_cast<uint16_t>((och.width * pnl.och_HCnt) / 2 - pnl.w1);
        break;
    }
    case SPLICE_HV:
    case SPLICE_V: {
        const int half = pnl.och_VCnt / 2;
        const int piece = std::max(pnl.h1, pnl.h2);
        // Both pieces get rows of equal height, sized for the taller one and rounded up. Pieces of
        // 900 and 1100 give rows of 1100, and an offset of 200 puts the end of the first piece at
        // the boundary.
        och.height = (piece + half - 1) / half;
        pnl.yoffs = static_cast<uint16_t>(och.height * half - pnl.h1);
        break;
    }
    default:
        och.height = (pnl.height + pnl.och_VCnt - 1) / pnl.och_VCnt;
        break;
    }

    // The report and the registers are written last, since both read the final width, height and
    // offsets.
    qevApi_WriteRam(RAM_SPLICE_MODE);
    qevApi_c331InitRegPanel();
}

int c331_manage::qevApi_PnlInitOch_diff(int* htt, int* vtt, int hblank, int vblank) {
    // Finds the smallest listed raster that holds the picture plus blanking. If one channel per
    // piece has no match, it tries once more with two; with use1och at 0 the loop then ends in
    // either case, so it runs at most twice.
    int64_t width, height;
    neededPicture(pnl, &width, &height);
    use1och = width * height <= kOneOchPixels ? 1 : 0;
    const bool vert = isVertical(pnl.splice);
    const auto& list = rasterList();

    int64_t h = 0, v = 0;
    for (;;) {
        if (use1och) {
            h = width + hblank;
            v = height + vblank;
        } else if (vert) {
            // Two channels share a piece, so one dimension is halved. In the two by two grid the
            // width is halved too.
            v = (height >> 1) + vblank;
            h = (pnl.arrang == ARRANG2K4_2x2_8K ? width >> 1 : width) + hblank;
        } else {
            h = (width >> 1) + hblank;
            v = height + vblank;
        }
        // An oversized picture loses lines, or columns for the vertical splices, until it fits the
        // frame. Totals of 3916 by 4396 make 17214736 pixels, so vtt is cut to 9900000 / 3916 =
        // 2528.
        if (h * v > kFramePixels) {
            if (vert) {
                h = kFramePixels / v;
                dbg(PRN_PANEL, "\t SPLICE_V, oPixels OOR, reduce htt to:%d\n", static_cast<int>(h));
            } else {
                v = kFramePixels / h;
                dbg(PRN_PANEL, "\t SPLICE_H, oPixels OOR, reduce vtt to:%d\n", static_cast<int>(v));
            }
        }
        // The list ascends by htt, so the first hit has the smallest sufficient line length. A
        // need of 3860 by 2172 selects 3860 by 2564; the surplus lines end up in the vertical back
        // porch when the height is reduced later.
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const Raster& r) { return r.htt >= h && r.vtt >= v; });
        if (it != list.end()) {
            h = it->htt;
            v = it->vtt;
            dbg(PRN_PANEL, "\t found htt: %d, vtt:%d\n", it->htt, it->vtt);
            break;
        }
        if (use1och) {
            dbg(PRN_PANEL, "\t not found in list for Use one OCH, continue find for Use TWO OCH");
            use1och = 0;
            continue;
        }
        dbg(PRN_PANEL, "\t not found in list, calc htt: %d -- %04x\n", static_cast<int>(h), static_cast<int>(h));
        break;
    }
    *htt = static_cast<int>(h);
    *vtt = static_cast<int>(v);
    // The active size fills all that the blanking leaves, so it can exceed the size asked for.
    pnl.och.width = *htt - hblank;
    pnl.och.height = *vtt - vblank;
    return 1;
}

void c331_manage::qevApi_WriteRam(int addr) {
    // Only the splice mode address triggers a report; other addresses are ignored, as is a call
    // before the parameter image object exists.
    if (addr != static_cast<int>(RAM_SPLICE_MODE)) return;
    QevRamPara* ram = QevRamPara::p_qevrampara_config;
    if (!ram) return;
    const ReportRow& r = kReport[pnl.splice % 6];
    const uint16_t* pieces = use1och ? r.one : r.two;
    // Each row is an address and a 16-bit value, written one after the other. The offsets and
    // channel size must be final, because nothing here recomputes them.
    const uint16_t words[][2] = {
        {RAM_OUT_OFFSET_X, static_cast<uint16_t>(pnl.xoffs)},
        {RAM_OUT_OFFSET_Y, static_cast<uint16_t>(pnl.yoffs)},
        {RAM_OUT_REPORT + 0, static_cast<uint16_t>(pieces[0] & 0xFF)},
        {RAM_OUT_REPORT + 2, static_cast<uint16_t>(pieces[1] & 0xFF)},
        {RAM_OUT_REPORT + 4, static_cast<uint16_t>(pnl.och.width)},
        {RAM_OUT_REPORT + 6, static_cast<uint16_t>(pnl.och.height)},
        {RAM_OUT_REPORT + 8, static_cast<uint16_t>(pnl.ochBW)},
    };
    for (const auto& w : words) ram->QevScalerWrite(w[0], w[1]);
}

void c331_manage::qevApi_c331InitRegPanel() {
    const ST_OCH_TIMING& och = pnl.och;
    // The back porch takes whatever remains of the total. For a 3860 by 2564 raster showing 3840
    // by 2160 on one channel it is 4 across and 397 down, which puts the first active pixel at 16
    // and the first active line at 400.
    const int hbp = och.htt - och.width - och.hsw - och.hfp;
    const int vbp = och.vtt - och.height - och.vsw - och.vfp;
    PS_ACTHW = static_cast<uint32_t>(och.width);
    PS_ACTVW = static_cast<uint32_t>(och.height);
    PS_HTOTAL = static_cast<uint32_t>(och.htt);
    PS_VTOTAL = static_cast<uint32_t>(och.vtt);
    PS_HSW = static_cast<uint32_t>(och.hsw);
    PS_VSW = static_cast<uint32_t>(och.vsw);
    PS_HBP = static_cast<uint32_t>(hbp);
    PS_VBP = static_cast<uint32_t>(vbp);
    PS_OAOIHST = PS_ACTHST = static_cast<uint32_t>(och.hsw + hbp);
    PS_OAOIHED = static_cast<uint32_t>(och.hsw + hbp + och.width);
    PS_OAOIVST = PS_ACTVST = static_cast<uint32_t>(och.vsw + vbp);
    PS_OAOIVED = static_cast<uint32_t>(och.vsw + vbp + och.height);
    dbg(PRN_PANEL, "width:%4d, hsw:%4d, hfp:%4d, htt:%4d,   height:%4d, vsw:%4d, vfp:%4d, vtt:%4d,\n", och.width,
        och.hsw, och.hfp, och.htt, och.height, och.vsw, och.vfp, och.vtt);

    wr(R(0x03, 0x44), PS_HSW / 2 - 1);
    wr(R(0x03, 0x45), PS_VSW - 1);
    wr(R(0x03, 0x4C), PS_HSW / 2 - 1);
    wr(R(0x03, 0x4D), PS_VSW - 1);

    PS_VBOTX_MODE = 2;
    // Layout 0 is the side by side grid and layout 1 the one with two rows. The shape set from it
    // decides how the OSD code numbers channels and where it cuts its window.
    PS_VBOTX_LAYOUT = (pnl.arrang == ARRANG2K4_2x1 || pnl.arrang == ARRANG2K4_4x1_8K) ? 0 : 1;
    const uint32_t cw = static_cast<uint32_t>(och.width), ch = static_cast<uint32_t>(och.height);
    if (PS_VBOTX_LAYOUT == 0) {
        PS_PANEL_HSHAPE = use1och ? 2 : 4;
        PS_PANEL_VSHAPE = 1;
    } else {
        PS_PANEL_HSHAPE = use1och ? 1 : 2;
        PS_PANEL_VSHAPE = 2;
    }
    // These totals cover all channels together. load_char takes them as the OSD background size
    // and calc_osd as the limit of the OSD window.
    PS_PANEL_HW = PS_PANEL_HSHAPE * cw;
    PS_PANEL_VW = PS_PANEL_VSHAPE * ch;

    // All eight channels get the timing, including those outside the grid, because windows that
    // overlap may borrow them later.
    for (unsigned n = 0; n < 8; ++n) write_och_timing(spi_fd, n, PS_ACTHW);

    // Each hex digit equals its own position, so position 0 holds 0 and position 7 holds 7.
    constexpr uint32_t kStraight = 0x76543210;
    wr(R(0x03, 0x5E, 4), kStraight);
    wr(R(0x03, 0x62, 4), kStraight);
    wr(R(0x03, 0x55, 4), kRouting[pnl.splice % 6][use1och ? 0 : 1]);
    wr(R(0x03, 0x2C, 2), 0);
    wr(R(0x03, 0x2E), 0);
    wr(R(0x03, 0x2F, 2), 0);
    wr(R(0x02, 0x08), 9);
    wr(R(0x03, 0x5E, 4), kStraight);
    wr(R(0x03, 0x36, 2), 0);
    wr(R(0x03, 0x38), 0);
    wr(R(0x03, 0x39, 2), 0);
    wr(R(0x02, 0x78), 9);
    wr(R(0x03, 0x62, 4), kStraight);

    // The values are kept in PS_PLL1 and written to two register groups that lie five addresses
    // apart, so both get the same settings.
    PS_PLL1[4] = 11;
    PS_PLL1[1] = 137;
    wr(R(0x00, 0x47), 33);
    wr(R(0x00, 0x4C), 33);
    wr(R(0x00, 0x4B), PS_PLL1[4]);
    wr(R(0x00, 0x50), PS_PLL1[4]);
    wr(R(0x00, 0x48), PS_PLL1[1]);
    wr(R(0x00, 0x4D), PS_PLL1[1]);
}

void c331_manage::qevApi_SetOutBkg(int) {
    // The argument is not used; the colour depends on g_force_bkcolor alone. och_use and
    // och_borrow must already hold the result of qevApi_MultiWinChOverlay.
    const unsigned color = g_force_bkcolor == 1 ? 0x00FF00 : 0;
    dbg(PRN_PANEL, "[qevApi_SetOutBkg] color:%08X\r\n", color);
    set_rtct(spi_fd, 2);
    for (unsigned o = 0; o < 8; ++o) {
        const unsigned off = 0x10 * o;
        // Idle channels stay black even when the forced colour is on; only channels assigned to a
        // window position or borrowed by one show it.
        wr(R(0x08, 0x49, 3), och_use[o] == 0xFF ? 0 : color, off);
        wr(R(0x08, 0x48), 1, off);
        wr(R(0x0E, 0x0D, 2), och_borrow[o] == 1 ? 0x55 : 0, off);
    }
    set_rtct(spi_fd, 1);
}

// ---- window table ----------------------------------------------------------------

void c331_manage::qevApi_initEnvC331() {
    // Copies the enabled windows of the parameter image into pwinfo without gaps. If windows 0 and
    // 2 are enabled, they become records 0 and 1. A missing image, no enabled window or one
    // invalid record leads to the default window instead.
    const ParaImage ram = image();
    const int canvasW = pnl.och.width * pnl.och_HCnt;
    const int canvasH = pnl.och.height * pnl.och_VCnt;
    const bool namedSplice = pnl.splice == SPLICE_NONE || pnl.splice == SPLICE_CP12;

    wincnt = 0;
    // The count is taken before any record is filled, so that an empty table goes to the default
    // without touching pwinfo first.
    if (ram)
        for (unsigned w = 0; w < RAM_WIN_COUNT; ++w)
            if (ram.word(ramWin(w) + RAM_WIN_ENABLE)) ++wincnt;
    dbg(PRN_WINENV, "\t wincnt:%d\r\n", wincnt);
    if (wincnt == 0) {
        qevApi_initEnvC331Default();
        return;
    }

    int r = 0;
    for (unsigned w = 0; w < RAM_WIN_COUNT; ++w) {
        const unsigned base = ramWin(w);
        if (!ram.word(base + RAM_WIN_ENABLE)) continue;
        ST_WIN_INFO& rec = pwinfo[r];
        std::memset(&rec, 0, sizeof rec);
        // 0xFF means no channel in both lists; a zero would name channel 0.
        std::fill(std::begin(rec.ochLst), std::end(rec.ochLst), 0xFF);
        std::fill(std::begin(rec.ochPos), std::end(rec.ochPos), 0xFF);

        // The priority table is indexed by the window's number in the image, not by its record
        // number.
        unsigned pri = ram.word(RAM_WIN_PRIORITY + 2 * w);
        if (pri > 5) {
            dbg(PRN_WINENV, " WIN%d PRIORITY:%x OOR,reset to %d\n", w, pri, pri % 6);
            pri %= 6;
        }
        rec.pri = static_cast<uint8_t>(pri);
        // Positions and sizes are taken whole (0..65535 each) so that a
        // window beyond the canvas fails the check below instead of wrapping.
        const int x = ram.word(base + RAM_WIN_X) + pnl.xoffs;
        const int y = ram.word(base + RAM_WIN_Y) + pnl.yoffs;
        const int ww = ram.word(base + RAM_WIN_W);
        const int wh = ram.word(base + RAM_WIN_H);
        rec.x = x;
        rec.y = y;
        rec.w = ww;
        rec.h = wh;

        const uint16_t src = ram.word(base + RAM_WIN_SOURCE);
        const unsigned crop = src & 0xFF;
        win_crop[r] = 0;
        // The low byte of the source word means a crop index when the crop bit is set, and the
        // input comes from that crop's entry. Without the bit its lowest three bits name the input
        // directly.
        if ((src & RAM_WIN_SOURCE_CROP) && crop < RAM_CROP_COUNT) {
            win_crop[r] = 1;
            rec.crop = static_cast<uint8_t>(crop);
            rec.src = ram.ram_para[ramCrop(crop) + RAM_CROP_KEY] & 7;
        } else {
            // A crop index past the crop table shows no crop.
            rec.src = src & 7;
        }
        rec.enable = static_cast<uint8_t>(ram.word(base + RAM_WIN_ENABLE) & 0xFF);
        const uint16_t mirror = ram.word(base + RAM_WIN_MIRROR);
        rec.attr = static_cast<uint8_t>(mirror & 0xFF);
        const uint16_t flags = ram.word(base + RAM_WIN_FLAGS);
        rec.flags = static_cast<uint8_t>(flags & (RAM_WIN_FLAG_BLACK | RAM_WIN_FLAG_FREEZE));
        PM_WIN_FADE_EN[r] = (flags & RAM_WIN_FLAG_EFFECT) ? 1 : 0;
        // Without the flag the mode is off whatever the kind word says. With it, a kind from 10 up
        // falls back to the single input mode.
        if (flags & RAM_WIN_FLAG_DBD) {
            const unsigned kind = ram.word(base + RAM_WIN_DBD_KIND);
            if (kind < 10) {
                PM_WIN_DBD_MODE[r] = kDbdOfKind[kind];
            } else {
                dbg(PRN_WINENV, "\t !!!!!!!!DBD_MODE OOR!!!!!!!");
                PM_WIN_DBD_MODE[r] = DBD_SINGLE_INPUT;
            }
        } else {
            PM_WIN_DBD_MODE[r] = DBD_DISABLE;
        }
        PM_FADE_IN[r] = ram.word(RAM_WIN_FADE_TIMES + 4 * w);
        PM_FADE_OUT[r] = ram.word(RAM_WIN_FADE_TIMES + 4 * w + 2);

        // Check the record.
        bool bad = false;
        // A window may end exactly on the canvas edge. On a canvas of 3840, x 2840 with width 1000
        // passes, and x 3000 with the same width does not.
        if (x + ww > canvasW) {
            if (namedSplice)
                dbg(PRN_WINENV, "\t OOR for SPLICE_NONE win:%d x:%d w:%d, pnl->w:%d\r\n", r, x, ww, canvasW);
            else
                dbg(PRN_WINENV, "\t OOR for win:%d x:%d w:%d, pnl->w:%d\r\n", r, x, ww, canvasW);
            bad = true;
        } else if (y + wh > canvasH) {
            if (namedSplice)
                dbg(PRN_WINENV, "\t OOR for SPLICE_CP1TO2 win:%d y:%d h:%d, pnl->h\r\n", r, y, wh);
            else
                dbg(PRN_WINENV, "\t OOR for win:%d y:%d h:%d, pnl->h\r\n", r, y, wh);
            bad = true;
        } else if (rec.src > 5) {
            dbg(PRN_WINENV, "\t OOR for win:%d, input:%s\r\n", r, "unknown");
            // Windows whose enable word is zero were already skipped, so this catches a word that
            // is non-zero only in its high byte, such as 0x0100.
            bad = true;
        } else if (r == 0 && rec.enable == 0) {
            dbg(PRN_WINENV, "\t OOR for win0 disable\r");
            bad = true;
        } else if (rec.attr > 3) {
            dbg(PRN_WINENV, "\t OOR for win%d rotate:%d\r\n", r, rec.attr);
            bad = true;
        }
        // One invalid record discards the whole table, including the records already accepted
        // before it.
        if (bad) {
            dbg(PRN_WINENV, "\t OOR for win RECT\t");
            qevApi_initEnvC331Default();
            return;
        }
        ++r;
    }

    // Layers: a priority already held goes to the lowest free one.
    bool held[6] = {false, false, false, false, false, false};
    for (int i = 0; i < wincnt; ++i) {
        uint8_t p = pwinfo[i].pri;
        if (held[p]) {
            uint8_t f = 0;
            while (f < 6 && held[f]) ++f;
            dbg(PRN_WINENV, "\t\t win%d layer:%d already assigned, reset it to :%d\n", i, p, f);
            p = f;
            pwinfo[i].pri = p;
        }
        held[p] = true;
    }

    for (unsigned w = 0; w < RAM_WIN_COUNT; ++w) {
        const uint16_t mirror = ram.word(ramWin(w) + RAM_WIN_MIRROR);
        pwinfo[w].attr = static_cast<uint8_t>(mirror & 3);
        win_hmirror[w] = mirror & 1;
        win_vmirror[w] = (mirror >> 1) & 1;
    }
}

void c331_manage::qevApi_initEnvC331Default() {
    // The rectangles must be computed for the current canvas before the preset copies them into
    // the records.
    qevApi_MultiWinInit();
    qevApi_MultiWinGet(1);
    wincnt = 1;
    for (int w = 0; w < 6; ++w) {
        win_crop[w] = 0;
        PM_WIN_DBD_MODE[w] = DBD_DISABLE;
    }
    ST_WIN_INFO& rec = pwinfo[0];
    // Preset rectangles are in canvas coordinates, so the splice offsets are added here, as they
    // are for windows read from the image.
    rec.x = mwin_rect[0][0].x + pnl.xoffs;
    rec.y = mwin_rect[0][0].y + pnl.yoffs;
    rec.attr = 0;
    rec.enable = 1;
}

void c331_manage::qevApi_MultiWinInit() {
    // Preset i holds mwin[i].cnt windows side by side in one row, or in two
    // rows when there are more than three.
    for (int i = 0; i < 10; ++i) {
        const int n = static_cast<int>(mwin[i].cnt ? mwin[i].cnt : 1);
        const int rows = n > 3 ? 2 : 1;
        // The columns are rounded up, so the last row may be short. Five windows on 3840 by 2160
        // give cells of 1280 by 1080, with window 3 at (0, 1080) and window 4 at (1280, 1080).
        const int cols = (n + rows - 1) / rows;
        for (int k = 0; k < n && k < 6; ++k) {
            ST_RECT& r = mwin_rect[i][k];
            r.w = pnl.width / cols;
            r.h = pnl.height / rows;
            r.x = (k % cols) * r.w;
            r.y = (k / cols) * r.h;
        }
    }
}

void c331_manage::qevApi_MultiWinGet(int preset) {
    // Presets are numbered from 1 to 10, and any other number selects the first.
    const int i = preset >= 1 && preset <= 10 ? preset - 1 : 0;
    const int n = static_cast<int>(std::min<uint32_t>(mwin[i].cnt, 6));
    for (int k = 0; k < n; ++k) {
        ST_WIN_INFO& rec = pwinfo[k];
        std::memset(&rec, 0, sizeof rec);
        std::fill(std::begin(rec.ochLst), std::end(rec.ochLst), 0xFF);
        std::fill(std::begin(rec.ochPos), std::end(rec.ochPos), 0xFF);
        rec.x = mwin_rect[i][k].x;
        rec.y = mwin_rect[i][k].y;
        rec.w = mwin_rect[i][k].w;
        rec.h = mwin_rect[i][k].h;
        // The index serves as priority, so the records of a preset start with distinct layers.
        rec.pri = static_cast<uint8_t>(k);
        rec.enable = 1;
    }
}

// ---- output-channel allocation ---------------------------------------------------

void c331_manage::qevApi_MultiWinChAlloc(int) {
    // Gives each window the block of grid positions between its top left and bottom right corner.
    // Old lists and counts are cleared for all records first, so a window that gets nothing is
    // left with zero counts instead of an earlier allocation.
    for (auto& rec : pwinfo) {
        std::fill(std::begin(rec.ochLst), std::end(rec.ochLst), 0xFF);
        std::fill(std::begin(rec.ochPos), std::end(rec.ochPos), 0xFF);
        rec.hcnt = rec.vcnt = 0;
    }
    const int hc = pnl.och_HCnt, vc = pnl.och_VCnt;
    const int W = pnl.och.width, H = pnl.och.height;
    const int npos = std::min(hc * vc, 8);
    if (W <= 0 || H <= 0 || npos <= 0) return;
    // With a single row or column in one-channel arrangements, only the direction of the split is
    // tested and the other coordinate is ignored.
    const bool onlyX = pnl.arrang == ARRANG2K4_2x1;
    const bool onlyY = pnl.arrang == ARRANG2K4_1x2;
    // Column limit: one channel carries the whole piece in arrangement 5.
    const int maxCols = (onlyX && use1och) ? hc / 2 : hc;

    for (int r = 0; r < wincnt; ++r) {
        ST_WIN_INFO& rec = pwinfo[r];
        int start = -1, end = -1;
        for (int i = 0; i < npos; ++i) {
            // Positions are numbered row by row; in a grid two wide, position 3 is column 1 of row
            // 1.
            const int px = (i % hc) * W, py = (i / hc) * H;
            const bool inX = rec.x >= px && rec.x < px + W;
            const bool inY = rec.y >= py && rec.y < py + H;
            if ((onlyY || inX) && (onlyX || inY)) {
                start = i;
                break;
            }
        }
        for (int i = 0; i < npos; ++i) {
            const int px = (i % hc) * W, py = (i / hc) * H;
            const int ex = rec.x + rec.w, ey = rec.y + rec.h;
            // The far edge is inclusive, unlike in the search for the start, and the first match
            // wins. A window from 0 to 1920 on channels 1920 wide therefore ends in column 0 and
            // does not claim column 1.
            const bool inX = ex >= px && ex <= px + W;
            const bool inY = ey >= py && ey <= py + H;
            if ((onlyY || inX) && (onlyX || inY)) {
                end = i;
                break;
            }
        }
        if (start < 0 || end < start) continue;   // outside the grid: no channels
        // On a four by one grid with channels of 1920, a window at 1000 with width 2000 starts in
        // position 0 and ends in position 1, which makes two columns and one row.
        const int totalh = std::min(end % hc - start % hc + 1, maxCols);
        const int totalv = end / hc - start / hc + 1;
        // A failure ends the allocation altogether: this window and those after it keep zero
        // counts.
        if (totalh > 8 || totalv > 8 || totalh < 1) {
            if (totalh > 8) std::printf("totalh:%d > 8\n", totalh);
            if (totalv > 8) std::printf("totalv:%d > 8\n", totalv);
            std::printf("win%d alloc och FAIL\n", r);
            if (totalh > 8 || totalh < 1) rec.hcnt = 0;
            else rec.vcnt = 0;
            return;
        }
        int k = 0;
        for (int v = 0; v < totalv; ++v)
            for (int h = 0; h < totalh && k < 8; ++h) {
                const int pos = start + v * hc + h;
                if (pos >= npos) continue;
                // Both lists start out equal. ochPos stays the place on the grid, while
                // qevApi_MultiWinChOverlay may later put a borrowed channel into ochLst.
                rec.ochLst[k] = rec.ochPos[k] = static_cast<uint8_t>(pos);
                ++k;
            }
        rec.hcnt = static_cast<uint8_t>(totalh);
        rec.vcnt = static_cast<uint8_t>(totalv);
        dbg(PRN_PANEL, "\t win%d start:%d end:%d totalh:%d totalv:%d\n", r, start, end, totalh, totalv);
    }
}

void c331_manage::qevApi_MultiWinChOverlay() {
    // Where windows overlap, one channel cannot show both, so the later record borrows an idle
    // channel for the shared position. PM_OVERLAY then ties the channels of one position together.
    // The allocation must have run before.
    for (int c = 0; c < 8; ++c) {
        PM_OVERLAY[c] = static_cast<uint32_t>(c + 1);
        och_use[c] = 0xFF;
        och_borrow[c] = 0xFF;
    }
    auto entries = [](const ST_WIN_INFO& rec) { return std::min(rec.hcnt * rec.vcnt, 8); };
    // All positions of all windows are marked in use before any borrowing starts; otherwise a
    // window could borrow a channel that a later window needs for its own position.
    for (int r = 0; r < wincnt; ++r)
        for (int k = 0; k < entries(pwinfo[r]); ++k)
            if (pwinfo[r].ochPos[k] < 8) och_use[pwinfo[r].ochPos[k]] = pwinfo[r].ochPos[k];

    auto covers = [&](int r, uint8_t pos) {
        for (int k = 0; k < entries(pwinfo[r]); ++k)
            if (pwinfo[r].ochPos[k] == pos) return true;
        return false;
    };
    if (wincnt >= 2) {
        for (int r = 1; r < wincnt; ++r)
            for (int k = 0; k < entries(pwinfo[r]); ++k) {
                const uint8_t pos = pwinfo[r].ochPos[k];
                bool taken = false;
                // Only earlier records count, so record 0 keeps its own channels and each later
                // one gives way. If two windows both cover positions 0 and 1, the second gets
                // channels 2 and 3.
                for (int q = 0; q < r && !taken; ++q) taken = covers(q, pos);
                if (!taken) continue;
                int c = 0;
                while (c < 8 && och_use[c] != 0xFF) ++c;
                // With all eight channels taken, the entry keeps the channel of its own position.
                if (c == 8) {
                    dbg(PRN_PANEL, "\t not found idle CH, !!!!!why!!!!!\r");
                    continue;
                }
                och_use[c] = static_cast<uint8_t>(c);
                och_borrow[c] = 1;
                pwinfo[r].ochLst[k] = static_cast<uint8_t>(c);
            }
        // Each channel that shows a shared position gets that position plus one. In the example of
        // two windows on positions 0 and 1, channels 0 and 2 get 1, and channels 1 and 3 get 2.
        for (uint8_t pos = 0; pos < 8; ++pos) {
            int n = 0;
            for (int r = 0; r < wincnt; ++r) n += covers(r, pos) ? 1 : 0;
            if (n < 2) continue;
            for (int r = 0; r < wincnt; ++r)
                for (int k = 0; k < entries(pwinfo[r]); ++k)
                    if (pwinfo[r].ochPos[k] == pos && pwinfo[r].ochLst[k] < 8)
                        PM_OVERLAY[pwinfo[r].ochLst[k]] = pos + 1u;
        }
    }
    layout_mark[0] = 1;
}

void c331_manage::qevApi_MultiWinChInit() {
    const ParaImage ram = image();
    // This has to come first, because the tables below are filled from the final ochLst with its
    // borrowed channels.
    qevApi_MultiWinChOverlay();
    c331_SetWinPriority1(spi_fd);
    std::memset(PI_HDMI_INFO, 0xFF, sizeof PI_HDMI_INFO);
    for (auto& h : PI_HDMI_INFO) h.nosignal = 1;

    for (int w = 0; w < 6; ++w) {
        // Valid window numbers are 0 to 5, so 6 marks a window without input here and a channel
        // without window in PM_WIN_NUM; PM_AREA_NUM uses 8 in the same way.
        PM_INPUT[w] = 6;
        for (auto& m : PM_WIN_OFFSET[w]) m = 0;
        win_valid[w] = 0;
    }
    for (int r = 0; r < wincnt; ++r) {
        const ST_WIN_INFO& rec = pwinfo[r];
        win_valid[r] = 1;
        PM_WIN_SHAPE[r][0] = rec.hcnt;
        PM_WIN_SHAPE[r][1] = rec.vcnt;
        PM_INPUT[r] = static_cast<uint32_t>(qevApi_inputCvtC331(rec.src));
        for (int t = 0; t < 4; ++t) PM_WIN_OFFSET[r][t] = static_cast<uint32_t>(qevApi_OchGetWinOffset1(&rec, t));
        // The offsets are cleared before a crop is applied, so a window that no longer has one
        // does not keep its old values.
        PM_INPUT_OFFSET_EN[r] = 0;
        for (auto& o : PM_INPUT_OFFSET[r]) o = 0;
        // The crop rectangle is read from the image again, since the record holds only its index.
        // PM_INPUT must already be set, as it is passed on with the rectangle.
        if (win_crop[r] && ram && rec.crop < RAM_CROP_COUNT) {
            const unsigned e = ramCrop(rec.crop);
            ST_RECT crop = {ram.word(e + RAM_CROP_X), ram.word(e + RAM_CROP_Y), ram.word(e + RAM_CROP_W),
                            ram.word(e + RAM_CROP_H)};
            dbg(PRN_CROP, "\t win_%d, crop(%d,%d,%d,%d)\n", r, crop.x, crop.y, crop.w, crop.h);
            setCropOffsets(r, static_cast<int>(PM_INPUT[r]), crop);
        }
    }

    for (int c = 0; c < 8; ++c) {
        PM_WIN_NUM[c] = 6;
        PM_AREA_NUM[c] = 8;
    }
    for (int r = 0; r < wincnt; ++r) {
        const ST_WIN_INFO& rec = pwinfo[r];
        if (!rec.hcnt || !rec.vcnt) continue;
        // The area number is the channel's place within its window, counted row by row, not its
        // place on the grid.
        for (int k = 0; k < rec.hcnt * rec.vcnt && k < 8; ++k) {
            const uint8_t c = rec.ochLst[k];
            // An entry still at 0xFF lands here: the error flag is raised and the rest of this
            // window's channels stay unassigned.
            if (c > 7) {
                dbg(PRN_PANEL, "\t !!!!och:%d OOR\r\n", c);
                alloc_err = 1;
                break;
            }
            PM_WIN_NUM[c] = static_cast<uint32_t>(r);
            PM_AREA_NUM[c] = static_cast<uint32_t>(k);
            dbg(PRN_PANEL, "ochLst[%d]:%d PM_AREA_NUM[%d]:%d\n", k, c, c, k);
        }
    }
    // All eight channels are written, so a channel that lost its window is switched to 0 and does
    // not keep an earlier 1.
    for (unsigned c = 0; c < 8; ++c) wrm(R(0x00, 0x08 + c), PM_WIN_NUM[c] < 6 ? 1 : 0, 1);
}
