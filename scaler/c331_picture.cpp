// Input-channel filters (deinterlacer, noise reducers, shrink and zoom
// coefficient sets), picture quality on the output channels, the test-pattern
// generator and the per-window output bits.
#include <cstdio>

#include "c331_manage.h"
#include "c331_regtab.h"
#include "core/global.h"
#include "core/qevrampara.h"

namespace {

constexpr int kPorts = 6;
constexpr int kNrChannels = 4;     // only input channels 0..3 have NR and deinterlacer
constexpr int kInChannels = 8;
constexpr int kOutChannels = 8;
constexpr int kWindows = 6;
constexpr unsigned kChStep = 0x10; // bank offset between per-channel copies

// ---- banks of an input channel ----
constexpr unsigned B_GLOBAL = 0x00;
constexpr unsigned B_ICH = 0x10;      // input-channel control
constexpr unsigned B_VSHRNK = 0x11;   // vertical shrink filter
constexpr unsigned B_VSHRNK2 = 0x21;  // its second copy
constexpr unsigned B_TNR = 0x12;
constexpr unsigned B_IP = 0x14;       // deinterlacer
constexpr unsigned B_NR = 0x15;
constexpr unsigned B_FLDMEM2 = 0x16;
constexpr unsigned B_FLDMEM = 0x17;
constexpr unsigned B_MEASURE = 0xA8;

// ---- registers named by the filter code ----
constexpr unsigned R_LATCH = C331_REG(B_GLOBAL, 0x29, 1);
constexpr unsigned R_LUT_SET = C331_REG(B_GLOBAL, 0x79, 1);
constexpr unsigned R_LUT_DEST = C331_REG(B_GLOBAL, 0x7A, 1);
constexpr unsigned R_NR_MODE = C331_REG(B_NR, 0x08, 1);
constexpr unsigned R_NR_MOSQ = C331_REG(B_NR, 0x09, 1);
constexpr unsigned R_NR_BLOCK = C331_REG(B_NR, 0x39, 2);
constexpr unsigned R_NR_HV = C331_REG(B_NR, 0x6B, 1);
constexpr unsigned R_NR_BYPASS = C331_REG(B_NR, 0x70, 1);
constexpr unsigned R_TNR_MODE = C331_REG(B_TNR, 0x08, 1);
// The same bank and offset as R_FREEZE further down, so the register has two writers, set_mct and
// win_freeze_sel, and holds whatever the later of them wrote.
constexpr unsigned R_ICH_MODE = C331_REG(B_ICH, 0x09, 1);
constexpr unsigned R_MVFLT_EN = C331_REG(B_IP, 0x15, 1);
constexpr unsigned R_COMB_EN = C331_REG(B_IP, 0x3B, 1);
constexpr unsigned R_IP_MOTION = C331_REG(B_IP, 0x2A, 1);
constexpr unsigned R_IP_67 = C331_REG(B_IP, 0x67, 1);
constexpr unsigned R_IP_68 = C331_REG(B_IP, 0x68, 1);
constexpr unsigned R_FLD_MWI = C331_REG(B_FLDMEM, 0x5B, 2);
constexpr unsigned R_FLD_IPEN = C331_REG(B_FLDMEM2, 0x5B, 1);

// Bounds levelCol, which turns a level into a column of the level tables. A fourth level needs a
// fourth value in each row as well as a change here.
constexpr int kLevels = 3;   // levels 1..3 of the tabled settings

// Block noise reduction: registers whose value depends on the level.
const C331RegRow kBlockNrLevel[] = {
    {0x39, 2, {8855, 8855, 3223}},
    {0x3B, 1, {144, 160, 176}},
    {0x3C, 1, {64, 64, 64}},
    {0x3D, 1, {80, 80, 80}},
    {0x3E, 1, {96, 96, 96}},
    {0x3F, 1, {128, 128, 128}},
    {0x40, 1, {32, 16, 16}},
    {0x41, 1, {132, 66, 66}},
    {0x42, 1, {65, 51, 51}},
    {0x43, 1, {6, 4, 4}},
    {0x44, 1, {16, 16, 6}},
};

// Block noise reduction by picture size: mode register, block sizes, K.
struct BlockNrSize {
    bool progressive;   // mode register 3 (else 0)
    int ha, va, hb, vb, k;
};
// In the progressive sets hb and vb are twice ha and va; in the interlaced sets they are equal to
// them. k follows ha: ha * 3 / 32 when progressive (384 gives 36, 171 gives 16) and ha / 8 when
// interlaced (384 gives 48, 64 gives 8).
constexpr BlockNrSize kNr1080p = {true, 384, 96, 768, 192, 36};
constexpr BlockNrSize kNr720p = {true, 171, 43, 342, 86, 16};
constexpr BlockNrSize kNr480p = {true, 64, 16, 128, 32, 6};
constexpr BlockNrSize kNr1080i = {false, 384, 96, 384, 96, 48};
constexpr BlockNrSize kNr480i = {false, 64, 16, 64, 16, 8};

// The first row is R_TNR_MODE itself, 3 at each level, so writing a column also switches the block
// on. set_nr_tpx therefore needs no separate enable and only has to write 0 there to switch off.
const C331RegRow kTnrLevel[] = {
    {0x08, 1, {3, 3, 3}},
    {0x09, 1, {49, 49, 49}},
    {0x0A, 1, {117, 117, 117}},
    {0x0B, 1, {185, 185, 185}},
    {0x0C, 1, {253, 253, 253}},
    {0x0D, 1, {18, 17, 0}},
    {0x0E, 1, {20, 18, 8}},
    {0x0F, 1, {24, 20, 12}},
    {0x10, 1, {27, 22, 16}},
    {0x11, 1, {28, 24, 20}},
    {0x12, 1, {29, 26, 24}},
    {0x13, 1, {30, 28, 28}},
    {0x14, 1, {31, 31, 31}},
};

// Row 0x09 is R_NR_MOSQ, the enable, and is 1 in each column. The addresses run from 0x09 to 0x2E
// without 0x27, which the table leaves untouched, so the rows cannot be turned into a plain span
// write.
const C331RegRow kMosqLevel[] = {
    {0x09, 1, {1, 1, 1}},
    {0x0A, 1, {128, 128, 128}},
    {0x0B, 1, {56, 56, 56}},
    {0x0C, 1, {8, 8, 8}},
    {0x0D, 1, {128, 128, 128}},
    {0x0E, 1, {56, 56, 56}},
    {0x0F, 1, {8, 8, 8}},
    {0x10, 1, {63, 127, 127}},
    {0x11, 1, {63, 127, 127}},
    {0x12, 1, {127, 127, 127}},
    {0x13, 1, {127, 127, 127}},
    {0x14, 1, {127, 127, 127}},
    {0x15, 1, {127, 127, 127}},
    {0x16, 1, {63, 127, 127}},
    {0x17, 1, {63, 127, 127}},
    {0x18, 1, {127, 127, 127}},
    {0x19, 1, {127, 127, 127}},
    {0x1A, 1, {127, 127, 127}},
    {0x1B, 1, {127, 127, 127}},
    {0x1C, 1, {252, 252, 252}},
    {0x1D, 1, {32, 63, 255}},
    {0x1E, 1, {213, 217, 217}},
    {0x1F, 1, {127, 255, 111}},
    {0x20, 1, {24, 24, 0}},
    {0x21, 1, {36, 0, 0}},
    {0x22, 1, {0, 0, 0}},
    {0x23, 1, {0, 0, 0}},
    {0x24, 1, {0, 0, 0}},
    {0x25, 1, {0, 0, 0}},
    {0x26, 1, {0, 0, 0}},
    {0x28, 1, {64, 64, 0}},
    {0x29, 1, {81, 0, 0}},
    {0x2A, 1, {0, 0, 0}},
    {0x2B, 1, {0, 0, 0}},
    {0x2C, 1, {0, 0, 0}},
    {0x2D, 1, {0, 0, 0}},
    {0x2E, 1, {0, 0, 0}},
};

// Unlike the comb and mosquito tables, this one has no row that is named as an enable. set_diag
// switches the block off by clearing registers instead.
const C331RegRow kDiagLevel[] = {
    {0x50, 1, {9, 11, 11}},
    {0x51, 1, {255, 127, 127}},
    {0x52, 1, {119, 119, 119}},
    {0x53, 1, {0, 3, 19}},
    {0x54, 1, {4, 4, 9}},
    {0x55, 1, {16, 16, 16}},
    {0x56, 1, {3, 1, 3}},
    {0x57, 1, {8, 4, 8}},
    {0x58, 1, {10, 10, 10}},
    {0x59, 1, {20, 20, 20}},
    {0x5A, 1, {4, 4, 4}},
    {0x5B, 1, {4, 4, 4}},
    {0x5C, 1, {2, 2, 2}},
    {0x5D, 1, {2, 2, 2}},
    {0x5E, 1, {16, 16, 16}},
    {0x5F, 1, {50, 50, 49}},
    {0x60, 1, {0, 0, 0}},
    {0x61, 1, {0, 0, 0}},
    {0x62, 1, {0, 0, 0}},
    {0x63, 1, {0, 0, 0}},
};

// Row 0x3B is R_COMB_EN, so a column brings its own enable. The other two rows matter only while
// that register is 1, which is why set_comb clears nothing else when switching off.
const C331RegRow kCombLevel[] = {
    {0x3B, 1, {1, 1, 1}},
    {0x3C, 1, {16, 20, 112}},
    {0x3D, 1, {128, 128, 160}},
};

// Motion filter by level 0..4: groups A (0x1A, 0x1B, 0x1E, 0x1F), B (0x1C,
// 0x20), C (0x1D, 0x21).
struct MvfltLevel {
    int a, b, c;
};
// The index is PM_MVFLT itself, not level - 1 as in the three-column tables. The default level 3
// gives a = 8, b = 16 and c = 24.
constexpr MvfltLevel kMvflt[5] = {{0, 0, 0}, {4, 8, 8}, {8, 8, 16}, {8, 16, 24}, {16, 24, 31}};

// Deinterlacer registers by port state 5..8 (columns).
const C331RegRow kIpState[] = {
    {0x2E, 1, {26, 26, 13, 13}},
    {0x2F, 1, {16, 16, 3, 3}},
    {0x30, 1, {17, 17, 17, 17}},
    {0x31, 1, {142, 142, 53, 69}},
    {0x32, 1, {6, 6, 2, 2}},
    {0x33, 1, {128, 128, 128, 128}},
    {0x34, 1, {192, 192, 40, 40}},
    {0x35, 1, {193, 0, 196, 0}},
    {0x36, 1, {193, 0, 196, 0}},
    {0x37, 1, {193, 0, 196, 0}},
    {0x38, 1, {0, 0, 196, 0}},
    {0x39, 1, {193, 0, 194, 0}},
    {0x3A, 1, {193, 0, 194, 0}},
    {0x42, 1, {68, 68, 70, 70}},
    {0x43, 1, {0, 0, 0, 0}},
    {0x44, 1, {3, 3, 3, 3}},
    {0x45, 1, {0, 0, 0, 0}},
    {0x46, 1, {0, 0, 0, 0}},
    {0x47, 1, {2, 2, 0, 0}},
    {0x48, 1, {15, 15, 9, 9}},
    {0x49, 1, {0, 0, 0, 0}},
    {0x4A, 1, {0, 0, 0, 0}},
};

// Horizontal and vertical NR strength pairs by level 1..3.
constexpr int kHvPair[3][2] = {{66, 150}, {117, 201}, {168, 252}};

// Filter coefficient set by shrink ratio (16.16): first ratio above each band.
struct LutBand {
    // Inclusive: a ratio equal to this value still belongs to the band.
    int upto;   // last ratio of the band
    int set;
};
// shrinkSet takes the first match, so the bounds must stay in rising order. They lie close to 0.2,
// 0.4, 0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9 and 0.95 of 65536, with a last one just under 1.0. The
// leading entry sends a ratio of 0 or less to set 44, the same set that is used above the last
// band.
constexpr LutBand kShrinkSets[] = {
    {0, 44},      {13107, 1},  {26214, 2},  {32768, 4},  {39321, 6},  {45875, 8},
    {49152, 12},  {52428, 17}, {55705, 22}, {58982, 27}, {62259, 32}, {65000, 38},
};
constexpr int kShrinkSetAbove = 44;
constexpr int kZoomSet = 46;

// Rows of c331_manage::lut by the lowest ratio of each row (rows 9 down to 2).
constexpr int kLutRowFrom[10] = {0, 0, 13108, 26215, 32769, 39322, 45876, 52429, 58983, 62260};

bool validPort(int p) { return p >= 0 && p < kPorts; }

// A ratio of 47185 (0.72) passes the bound 45875 and stops at 49152, giving set 12. Anything above
// 65000, unity (65536) included, falls through to kShrinkSetAbove.
int shrinkSet(int r) {
    for (const LutBand& b : kShrinkSets)
        if (r <= b.upto) return b.set;
    return kShrinkSetAbove;
}

// Column of a level 1..3, or -1 for any other level.
int levelCol(int level) { return level >= 1 && level <= kLevels ? level - 1 : -1; }

}  // namespace

// Vertical-shrink coefficients: six phases of four taps each (sum 64), from
// mild (row 1) to strong (row 9) low-pass. Row 0 is never selected.
const int32_t c331_manage::lut[10][24] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 58, 3, 0, -2, 55, 12, -1, -5, 48, 24, -3, -4, 36, 36, -4, -3, 24, 48, -5, -1, 11, 56, -2},
    {6, 53, 6, -1, 0, 52, 14, -2, -3, 45, 25, -3, -4, 36, 36, -4, -3, 25, 45, -3, -2, 15, 51, 0},
    {8, 49, 8, -1, 3, 47, 16, -2, -1, 42, 25, -2, -2, 34, 34, -2, -2, 25, 42, -1, -2, 16, 47, 3},
    {11, 43, 11, -1, 5, 43, 17, -1, 1, 40, 25, -2, -1, 33, 33, -1, -2, 26, 39, 1, -1, 17, 43, 5},
    {12, 41, 12, -1, 7, 40, 18, -1, 3, 36, 25, 0, 1, 31, 31, 1, 0, 25, 36, 3, -1, 19, 39, 7},
    {14, 36, 14, 0, 9, 36, 19, 0, 5, 34, 24, 1, 3, 29, 29, 3, 1, 25, 33, 5, 0, 19, 36, 9},
    {15, 34, 15, 0, 11, 33, 19, 1, 7, 31, 24, 2, 4, 28, 28, 4, 2, 24, 31, 7, 1, 19, 33, 11},
    {16, 31, 16, 1, 12, 30, 20, 2, 8, 30, 23, 3, 5, 27, 27, 5, 3, 24, 29, 8, 2, 19, 31, 12},
    {16, 31, 16, 1, 13, 29, 20, 2, 9, 28, 23, 4, 7, 25, 25, 7, 4, 23, 28, 9, 2, 20, 29, 13},
};

// Gives each port its starting settings: noise reducers and comb off, deinterlacing on, diagonal
// level 2, motion filter level 3. These are only stored values; set_ip, set_nr and set_mct carry
// them to the registers later.
void c331_manage::define_nr_param() {
    for (int p = 0; p < kPorts; ++p) {
        PM_HNR[p] = PM_VNR[p] = PM_TNR[p] = PM_BNR[p] = PM_MNR[p] = PM_COMB[p] = 0;
        PM_IPEN[p] = 1;
        PM_DIAG[p] = 2;
        PM_MVFLT[p] = 3;
        PM_22PD[p] = PM_23PD[p] = 0;
        PM_22PDSQTH[p] = PM_23PDSQTH[p] = 1;
        PM_24SF[p] = 0;
    }
    // -1 matches none of the modes 0..2 that set_mct works out, so its first comparison for a port
    // always counts as a change.
    for (int& m : nren_old) m = -1;
}

// ---- interlace and noise set-up of one input channel ----------------------

void c331_manage::set_ip(int fd, int ich) {
    if (ich < 0 || ich >= kNrChannels) return;
    const int win = ich_owner[ich];
    if (win < 0 || win >= kWindows) return;
    const int p = static_cast<int>(PM_INPUT[win]);
    if (!validPort(p)) return;
    const unsigned off = kChStep * ich;
    // In port states 0..3 noise reduction counts as off whatever the stored levels say; set_nr
    // applies the same limit.
    const bool nrOn = PI_STATE[p] > 3 && (PM_HNR[p] || PM_VNR[p] || PM_TNR[p] || PM_BNR[p] || PM_MNR[p]);
    const bool interlaced = PI_SCAN_MODE[p] != 0;

    if (!nrOn && !interlaced) {
        wfd(fd, R_NR_BYPASS, 0, off);
        // set_nr still runs with nothing to reduce, because it is what writes the zeros that
        // switch off reducers left on by an earlier setting.
        set_nr(fd, ich, p);
    } else {
        wait1_pivs(fd, ich);
        wait1_pivs(fd, ich);
        // Both measurements are read between writing 128 and writing 0 to the latch register. Code
        // added between the two writes must not return early, or the register would stay at 128.
        wfd(fd, R_LATCH, 128);
        // The measured values are packed six bytes per channel inside one bank instead of using
        // kChStep: channel 2 is read at 0x14 and 0x16.
        const int lines = static_cast<int>(rfd(fd, C331_REG(B_MEASURE, 0x08 + 6 * ich, 2))) + 1;
        const int second = static_cast<int>(rfd(fd, C331_REG(B_MEASURE, 0x0A + 6 * ich, 2)));
        wfd(fd, R_LATCH, 0);

        const int l = interlaced ? lines + 1 : lines;
        const int v = (interlaced ? l / 2 : l) + 32;
        const _ImageWindowDef_st& act = PI_ACT[p];
        wfd(fd, C331_REG(B_IP, 0x08, 2), v, off);
        wfd(fd, C331_REG(B_IP, 0x0A, 2), (second + 16) * 2, off);
        // Three quarters of v + 1 with bit 15 set on top. For v = 313 that is 314 * 3 / 4 = 235,
        // written as 0x80EB. The 0x3FFF mask keeps a large count out of the two top bits.
        wfd(fd, C331_REG(B_IP, 0x6D, 2), ((((v + 1) * 3) / 4) & 0x3FFF) | 0x8000, off);
        wfd(fd, C331_REG(B_IP, 0x0C, 1), 1, off);
        wfd(fd, C331_REG(B_IP, 0x0F, 2), act.hw, off);
        // PI_ACT holds field lines for an interlaced source, so height and start are doubled to
        // frame lines: 540 becomes 1080.
        wfd(fd, C331_REG(B_IP, 0x13, 2), interlaced ? act.vw * 2 : act.vw, off);
        wfd(fd, C331_REG(B_IP, 0x11, 2), (interlaced ? act.vst * 2 : act.vst) | 0x8000, off);

        set_mvflt(fd, ich, p);
        set_diag(fd, ich, p);
        set_ipregs(fd, ich, p);
        set_comb(fd, ich, p);
        set_nr(fd, ich, p);

        // Three cases: 0 for an interlaced source with deinterlacing enabled, 32 for an interlaced
        // source with it switched off by PM_IPEN, and 16 for a progressive source that is here
        // only for noise reduction.
        wfd(fd, R_IP_MOTION, interlaced ? (PM_IPEN[p] ? 0 : 32) : 16, off);
        wfd(fd, R_IP_67, interlaced ? 8 : 0, off);
        wfd(fd, R_IP_68, interlaced ? 4 : 0, off);
    }

    // Field memory: the deinterlacer's two fields with the line offset, or
    // the two progressive frames.
    uint32_t a[4];
    if (interlaced) {
        // The line offset is the low five bits of PS_MEM_IPYOFF in steps of 1024, so 3 becomes
        // 3072 and the largest offset is 31744. Each field contributes a pair of addresses, the
        // one with the offset first and the plain base second.
        const uint32_t y = (PS_MEM_IPYOFF[ich] & 31) << 10;
        const uint32_t i0 = PS_MEM_IP_I[ich][0], i1 = PS_MEM_IP_I[ich][1];
        a[0] = y + i0; a[1] = i0; a[2] = y + i1; a[3] = i1;
    } else {
        // A progressive source has no line offset; the two frame addresses simply alternate across
        // the four slots.
        const uint32_t p0 = PS_MEM_IP_P[ich][0], p1 = PS_MEM_IP_P[ich][1];
        a[0] = p0; a[1] = p1; a[2] = p0; a[3] = p1;
    }
    // Both groups of four registers receive the same four addresses. This part also runs after the
    // short path above, so a plain progressive channel still gets its frame addresses and has the
    // interlace settings cleared.
    static const unsigned kFieldRegs[2][4] = {{0x18, 0x1C, 0x20, 0x24}, {0x08, 0x0C, 0x10, 0x14}};
    for (const auto& regs : kFieldRegs)
        for (int k = 0; k < 4; ++k) wfd(fd, C331_REG(B_FLDMEM, regs[k], 4), a[k], off);
    wfd(fd, R_FLD_MWI, interlaced ? PS_MWI_IP[ich] : 0, off);
    // Set after the addresses and R_FLD_MWI, so a channel that has just become interlaced already
    // has its new memory layout when this turns to 1.
    wfd(fd, R_FLD_IPEN, interlaced ? 1 : 0, off);
}

// ---- noise reduction --------------------------------------------------------

void c331_manage::set_nr(int fd, int ich, int port) {
    // Programs all the reducers of a channel from the port's levels. The four helpers write their
    // own registers and can also be called alone, which is why each repeats the range checks.
    if (ich < 0 || ich >= kNrChannels || !validPort(port)) return;
    const unsigned off = kChStep * ich;
    if (PI_STATE[port] <= 3) {
        // States 0..3 clear the enable of each reducer and the common mode, but leave the strength
        // registers behind them as they were.
        wfd(fd, R_NR_BLOCK, 0, off);
        wfd(fd, R_TNR_MODE, 0, off);
        wfd(fd, R_NR_HV, 0, off);
        wfd(fd, R_NR_MOSQ, 0, off);
        wfd(fd, R_NR_MODE, 0, off);
        return;
    }
    set_nr_block(fd, ich, port);
    set_nr_tpx(fd, ich, port);
    set_nr_hvpx(fd, ich, port);
    set_nr_mosq(fd, ich, port);
    // Worked out last because writeBlockNr also writes R_NR_MODE and the value here has to win.
    // Block reduction takes precedence with 3, any of the other reducers gives 1, and an
    // interlaced source stays at 0 whichever levels are set.
    int mode = 0;
    if (!PI_SCAN_MODE[port]) {
        if (PM_BNR[port]) mode = 3;
        else if (PM_HNR[port] || PM_VNR[port] || PM_TNR[port] || PM_MNR[port]) mode = 1;
    }
    wfd(fd, R_NR_MODE, mode, off);
}

void c331_manage::set_nr_block(int fd, int ich, int port) {
    if (ich < 0 || ich >= kNrChannels || !validPort(port)) return;
    // Switching off only zeroes R_NR_BLOCK, which is also the first row of kBlockNrLevel, so the
    // next column written puts the working value back.
    if (!PM_BNR[port]) {
        wfd(fd, R_NR_BLOCK, 0, kChStep * ich);
        return;
    }
    // The height alone selects the size set. 240 and 540 are the field heights of 480i and 1080i,
    // since PI_ACT counts field lines for interlaced sources. With any other height the block
    // registers keep their earlier contents.
    switch (PI_ACT[port].vw) {
    case 240: set_nr_b_480i(fd, ich, port); break;
    case 480: set_nr_b_480p(fd, ich, port); break;
    case 540: set_nr_b_1080i(fd, ich, port); break;
    case 720: set_nr_b_720p(fd, ich, port); break;
    case 1080: set_nr_b_1080p(fd, ich, port); break;
    default: break;   // no table for this picture height
    }
}

namespace {
// Common body of the five set_nr_b_ methods, which differ only in the size set they pass. It
// writes the mode, then the rows chosen by level, then the rows shared by all levels.
void writeBlockNr(c331_manage* m, int fd, int ich, int port, const BlockNrSize& sz) {
    if (ich < 0 || ich >= kNrChannels || !validPort(port)) return;
    const int col = levelCol(m->PM_BNR[port]);
    // A level outside 1..3 writes nothing at all; switching off is the task of set_nr_block.
    if (col < 0) return;
    const unsigned off = kChStep * ich;
    m->wfd(fd, R_NR_MODE, sz.progressive ? 3 : 0, off);
    c331_write_rows(m->c331drv, fd, B_NR, off, kBlockNrLevel, col);
    // Built on each call because six of the values come from sz or depend on nothing else but the
    // local row list; the rest are constants for all sizes and levels.
    const C331RegRow fixed[] = {
        {0x45, 1, {64}},    {0x46, 1, {0}},     {0x47, 1, {0}},     {0x48, 1, {6}},
        {0x49, 1, {4}},     {0x4A, 1, {64}},    {0x4B, 1, {18}},    {0x4C, 1, {16}},
        {0x4D, 2, {sz.ha}}, {0x4F, 2, {sz.va}}, {0x51, 1, {64}},    {0x52, 1, {18}},
        {0x53, 1, {16}},    {0x54, 2, {sz.hb}}, {0x56, 2, {sz.vb}}, {0x58, 1, {0}},
        {0x59, 1, {0}},     {0x5A, 1, {0}},     {0x5B, 1, {0}},     {0x5C, 2, {0}},
        {0x5E, 2, {0}},     {0x60, 2, {0}},     {0x62, 2, {0}},     {0x64, 1, {18}},
        {0x65, 1, {0}},     {0x66, 1, {0}},     {0x67, 2, {0}},     {0x69, 1, {8}},
        {0x6A, 1, {sz.k}},
    };
    // These rows fill only their first value, so the column must be 0 here and not col; another
    // column would write zeros throughout.
    c331_write_rows(m->c331drv, fd, B_NR, off, fixed, 0);
}
}  // namespace

void c331_manage::set_nr_b_1080i(int fd, int ich, int port) { writeBlockNr(this, fd, ich, port, kNr1080i); }
void c331_manage::set_nr_b_1080p(int fd, int ich, int port) { writeBlockNr(this, fd, ich, port, kNr1080p); }
void c331_manage::set_nr_b_480i(int fd, int ich, int port) { writeBlockNr(this, fd, ich, port, kNr480i); }
void c331_manage::set_nr_b_480p(int fd, int ich, int port) { writeBlockNr(this, fd, ich, port, kNr480p); }
void c331_manage::set_nr_b_720p(int fd, int ich, int port) { writeBlockNr(this, fd, ich, port, kNr720p); }

void c331_manage::set_nr_hvpx(int fd, int ich, int port) {
    if (ich < 0 || ich >= kNrChannels || !validPort(port)) return;
    const unsigned off = kChStep * ich;
    // Vertical reduction is bit 4 and horizontal reduction bit 0, so the two together give 17.
    wfd(fd, R_NR_HV, (PM_VNR[port] ? 16 : 0) + (PM_HNR[port] ? 1 : 0), off);
    // The strengths use separate register pairs, 0x6E and 0x6F for horizontal, 0x6C and 0x6D for
    // vertical. With horizontal level 2 and vertical 0, the first pair gets 117 and 201 and the
    // second gets zeros.
    const int h = levelCol(PM_HNR[port]), v = levelCol(PM_VNR[port]);
    wfd(fd, C331_REG(B_NR, 0x6E, 1), h < 0 ? 0 : kHvPair[h][0], off);
    wfd(fd, C331_REG(B_NR, 0x6F, 1), h < 0 ? 0 : kHvPair[h][1], off);
    wfd(fd, C331_REG(B_NR, 0x6C, 1), v < 0 ? 0 : kHvPair[v][0], off);
    wfd(fd, C331_REG(B_NR, 0x6D, 1), v < 0 ? 0 : kHvPair[v][1], off);
}

void c331_manage::set_nr_tpx(int fd, int ich, int port) {
    if (ich < 0 || ich >= kNrChannels || !validPort(port)) return;
    const unsigned off = kChStep * ich;
    // A level outside 1..3 counts as off, so an unexpected setting clears the mode instead of
    // reading past the table's columns.
    const int col = levelCol(PM_TNR[port]);
    if (col < 0) wfd(fd, R_TNR_MODE, 0, off);
    else c331_write_rows(c331drv, fd, B_TNR, off, kTnrLevel, col);
}

void c331_manage::set_nr_mosq(int fd, int ich, int port) {
    if (ich < 0 || ich >= kNrChannels || !validPort(port)) return;
    const unsigned off = kChStep * ich;
    // As in set_nr_tpx, off needs one write and on needs the whole column, whose first row is the
    // enable.
    const int col = levelCol(PM_MNR[port]);
    if (col < 0) wfd(fd, R_NR_MOSQ, 0, off);
    else c331_write_rows(c331drv, fd, B_NR, off, kMosqLevel, col);
}

// ---- deinterlacer blocks ----------------------------------------------------

void c331_manage::set_diag(int fd, int ich, int port) {
    if (ich < 0 || ich >= kNrChannels || !validPort(port)) return;
    const unsigned off = kChStep * ich;
    const int col = levelCol(PM_DIAG[port]);
    // The table is used only when the port state is above 3 and the level is 1..3; either one
    // failing leads to the clear.
    if (PI_STATE[port] > 3 && col >= 0) c331_write_rows(c331drv, fd, B_IP, off, kDiagLevel, col);
    else c331_write_span(c331drv, fd, B_IP, off, 0x50, 0x5F, 0);
}

void c331_manage::set_comb(int fd, int ich, int port) {
    if (ich < 0 || ich >= kNrChannels || !validPort(port)) return;
    const unsigned off = kChStep * ich;
    const int col = levelCol(PM_COMB[port]);
    // Off clears just the enable. The two rows after it keep their old values, and a later column
    // rewrites them together with the enable.
    if (PI_STATE[port] > 3 && col >= 0) c331_write_rows(c331drv, fd, B_IP, off, kCombLevel, col);
    else wfd(fd, R_COMB_EN, 0, off);
}

// Differs from its neighbours in taking levels 0..4 and in clearing its value registers when the
// port state is below 4.
void c331_manage::set_mvflt(int fd, int ich, int port) {
    if (ich < 0 || ich >= kNrChannels || !validPort(port)) return;
    const unsigned off = kChStep * ich;
    if (PI_STATE[port] < 4) {
        wfd(fd, R_MVFLT_EN, 0, off);
        c331_write_span(c331drv, fd, B_IP, off, 0x1A, 0x21, 0);
        return;
    }
    const int level = PM_MVFLT[port];
    wfd(fd, R_MVFLT_EN, level ? 31 : 0, off);
    if (level < 0 || level > 4) return;   // registers left as they are
    const MvfltLevel& m = kMvflt[level];
    // The groups repeat every four addresses, as a, a, b, c. Level 3 therefore writes 8, 8, 16, 24
    // to 0x1A..0x1D and the same again to 0x1E..0x21.
    const int byAddr[8] = {m.a, m.a, m.b, m.c, m.a, m.a, m.b, m.c};   // 0x1A..0x21
    for (int i = 0; i < 8; ++i) wfd(fd, C331_REG(B_IP, 0x1A + i, 1), byAddr[i], off);
}

void c331_manage::set_ipregs(int fd, int ich, int port) {
    if (ich < 0 || ich >= kNrChannels || !validPort(port)) return;
    const int state = static_cast<int>(PI_STATE[port]);
    // kIpState has columns for states 5..8 only. In any other state the registers keep what the
    // last supported state wrote.
    if (state < 5 || state > 8) return;
    const unsigned off = kChStep * ich;
    c331_write_rows(c331drv, fd, B_IP, off, kIpState, state - 5);
    const bool hd = state <= 6;
    // 50 has bits 0, 6 and 7 clear, so the additions act as independent flags and never carry.
    // State 5 with PM_23PD set and PM_22PD clear gives 50 + 128 + 1 = 179.
    wfd(fd, C331_REG(B_IP, 0x2C, 1), 50 + (PM_22PD[port] ? 64 : 0) + (PM_23PD[port] ? 128 : 0) + (hd ? 1 : 0), off);
    wfd(fd, C331_REG(B_IP, 0x2D, 1), PM_24SF[port] ? 25 : 9, off);
    // Must follow the table write, which also covers 0x30. PM_23PDSQTH fills the low four bits and
    // PM_22PDSQTH the bits above; with both at their default of 1 the result is 17, the value the
    // table holds.
    wfd(fd, C331_REG(B_IP, 0x30, 1), (PM_23PDSQTH[port] | (PM_22PDSQTH[port] << 4)) & 0xFF, off);
}

// ---- memory control and input write control of a window -------------------

void c331_manage::set_mct(int fd, int win, int mode) {
    // Programs the window's first channel from the port's scan mode and noise settings, then ties
    // the window's further channels to it. The combined input modes use a fixed port (2, 4 or 0);
    // only a disabled or single-input mode looks at PM_INPUT.
    if (win < 0 || win >= kWindows) return;
    int p;
    switch (PM_WIN_DBD_MODE[win]) {
    case DBD_CMOS_IN34: case DBD_CMOS_IN34V: p = 2; break;
    case DBD_VBO_IN12: case DBD_VBO_IN12V: p = 4; break;
    case DBD_DISABLE: case DBD_SINGLE_INPUT:
        p = static_cast<int>(PM_INPUT[win]);
        if (!validPort(p)) return;
        break;
    default: p = 0; break;
    }
    const int* ch = win_ich[win];
    const int c0 = ch[0];
    if (c0 < 0 || c0 >= kInChannels) return;
    const unsigned cfg = PI_STATE[p] ? 17 : 1;

    // Ports 4 and 5 skip the noise and interlace choices below; their first channel gets only the
    // basic configuration and mode 1.
    if (p > 3) {
        wfd(fd, C331_REG(B_GLOBAL, 0x08 + c0, 1), cfg);
        wfd(fd, R_ICH_MODE, 1, kChStep * c0);
    } else {
        const bool interlaced = PI_SCAN_MODE[p] != 0;
        // True for an interlaced source when the caller passes mode 0. It makes the channel mode 0
        // instead of 1 and holds back the noise mode write below.
        const bool fieldOnly = mode == 0 && interlaced;
        int m;
        unsigned b;
        if (PM_BNR[p]) {
            m = 2;
            b = 14;
        } else {
            m = (PM_HNR[p] || PM_VNR[p] || PM_TNR[p] || PM_MNR[p]) ? 1 : 0;
            b = (m == 1 || fieldOnly) ? 14 : 0;
        }
        const unsigned e = fieldOnly ? 0 : 1;
        const bool single = PM_WIN_DBD_MODE[win] == DBD_DISABLE || PM_WIN_DBD_MODE[win] == DBD_SINGLE_INPUT;
        // The 14 adds bits 1..3 to cfg, so an active port goes from 17 to 31. They are added only
        // on channels 0..3, which have the noise reducers, and only when the window is not fed by
        // combined inputs.
        wfd(fd, C331_REG(B_GLOBAL, 0x08 + c0, 1), cfg | (c0 <= 3 && single ? b : 0));
        wfd(fd, R_ICH_MODE, e, kChStep * c0);
        // nren_old is kept per port, so the noise mode is rewritten only when its kind changes. m
        // maps to the same register values that set_nr uses: 1 for the simple reducers, 3 for
        // block reduction.
        if (m != nren_old[p]) {
            nren_old[p] = m;
            static const unsigned kNrModeByM[3] = {0, 1, 3};
            if (!fieldOnly) wfd(fd, R_NR_MODE, kNrModeByM[m], kChStep * c0);
        }
    }
    // The channel list ends at the first negative entry. Each further channel stores c0 + 8 as its
    // mode, so with a first channel of 2 the others hold 10 and thereby refer back to it.
    for (int k = 1; k < kInChannels && ch[k] >= 0; ++k) {
        const int c = ch[k];
        if (c >= kInChannels) break;
        wfd(fd, C331_REG(B_GLOBAL, 0x08 + c, 1), cfg);
        wfd(fd, R_ICH_MODE, c0 + 8, kChStep * c);
    }
}

// Applies the window's memory write format to each channel in its list. Formats 0..3 map through
// the table and larger ones are written as 0.
void c331_manage::set_iscwct(int fd, int win) {
    if (win < 0 || win >= kWindows) return;
    static const unsigned kByFormat[4] = {0, 128, 1, 17};
    const uint32_t fmt = PM_MEM_WMODE[win];
    const unsigned v = fmt < 4 ? kByFormat[fmt] : 0;
    for (int k = 0; k < kInChannels && win_ich[win][k] >= 0; ++k) {
        const int c = win_ich[win][k];
        if (c >= kInChannels) break;
        wfd(fd, C331_REG(B_GLOBAL, 0x71 + c, 1), v);
    }
}

// ---- filter coefficient sets ----------------------------------------------

void c331_manage::set_lut_hshrnk(int fd, int ratio, int ich, int both) {
    // The set number is written before the destination, and the other coefficient loaders keep
    // this order. Channel 2 goes to destination 139; with both set, 143 follows under the same set
    // number, which is also the destination of channel 3.
    if (ich < 0 || ich >= kInChannels) return;
    wfd(fd, R_LUT_SET, shrinkSet(ratio));
    wfd(fd, R_LUT_DEST, 4 * ich + 131);
    if (both) wfd(fd, R_LUT_DEST, 4 * ich + 135);
}

void c331_manage::set_lut_vshrnk(int fd, int ratio, int ich) {
    if (ich < 0 || ich > 5) return;
    wfd(fd, R_LUT_SET, shrinkSet(ratio));
    // Destinations are 130, 134, 138 and 142 for channels 0..3, then step by eight to 146 and 154
    // for channels 4 and 5.
    wfd(fd, R_LUT_DEST, ich >= 4 ? (ich - 4) * 8 + 146 : 4 * ich + 130);
}

// The ratio is ignored because zooming always uses one set; only the destination depends on the
// output channel.
void c331_manage::set_lut_hzoom(int fd, int /*ratio*/, int och) {
    if (och < 0 || och >= kOutChannels) return;
    wfd(fd, R_LUT_SET, kZoomSet);
    wfd(fd, R_LUT_DEST, 4 * och + 129);
}

// Writes the coefficients themselves from lut instead of naming a stored set. A ratio of 50000
// lies between 45876 and 52429 and takes row 6.
void c331_manage::set_lut_vshrnk_4sym(int fd, int ratio, int ich, int both) {
    if (ich < 0 || ich >= kInChannels) return;
    int row = 1;
    // The search runs down from row 9 because the limits rise with the row, so the first one
    // reached is the right one. Ratios under 13108, negative ones included, keep row 1.
    for (int r = 9; r >= 2; --r)
        if (ratio >= kLutRowFrom[r]) {
            row = r;
            break;
        }
    const unsigned off = kChStep * ich;
    // The mask turns a negative tap into its byte in two's complement: -5 is written as 0xFB.
    // Without it the sign bits would go beyond the one-byte register.
    for (int i = 0; i < 24; ++i) wfd(fd, C331_REG(B_VSHRNK, 0x68 + i, 1), lut[row][i] & 0xFF, off);
    if (both)
        for (int i = 0; i < 24; ++i) wfd(fd, C331_REG(B_VSHRNK2, 0x68 + i, 1), lut[row][i] & 0xFF, off);
}

// ---- picture quality ----------------------------------------------------------

namespace {

constexpr unsigned B_PQ = 0x0C;       // picture quality of an output channel
constexpr unsigned B_SHARP = 0x0B;    // sharpness of an output channel
constexpr unsigned B_PATTERN = 0x08;  // pattern generator and background

constexpr unsigned R_BRIGHT[3] = {C331_REG(B_PQ, 0x3A, 2), C331_REG(B_PQ, 0x3C, 2), C331_REG(B_PQ, 0x3E, 2)};
constexpr unsigned R_CONTRAST_EN = C331_REG(B_PQ, 0x21, 1);
constexpr unsigned R_CONTRAST[3] = {C331_REG(B_PQ, 0x28, 2), C331_REG(B_PQ, 0x2A, 2), C331_REG(B_PQ, 0x2C, 2)};
constexpr unsigned R_SAT_EN = C331_REG(B_PQ, 0x14, 1);
constexpr unsigned R_SAT[3] = {C331_REG(B_PQ, 0x1B, 2), C331_REG(B_PQ, 0x1D, 2), C331_REG(B_PQ, 0x1F, 2)};
constexpr unsigned R_MATRIX[9] = {
    C331_REG(B_PQ, 0x5B, 2), C331_REG(B_PQ, 0x5D, 2), C331_REG(B_PQ, 0x5F, 2),
    C331_REG(B_PQ, 0x61, 2), C331_REG(B_PQ, 0x63, 2), C331_REG(B_PQ, 0x65, 2),
    C331_REG(B_PQ, 0x67, 2), C331_REG(B_PQ, 0x69, 2), C331_REG(B_PQ, 0x6B, 2)};
constexpr unsigned R_MATRIX_EN_FIRST = 0x59, R_MATRIX_EN_LAST = 0x60;   // bank 0x00, bit 5

constexpr unsigned R_SH_HEN = C331_REG(B_SHARP, 0x08, 1);
constexpr unsigned R_SH_HGAIN = C331_REG(B_SHARP, 0x09, 2);
constexpr unsigned R_SH_HCOEF[5] = {C331_REG(B_SHARP, 0x0C, 1), C331_REG(B_SHARP, 0x0D, 1), C331_REG(B_SHARP, 0x0E, 1),
                                    C331_REG(B_SHARP, 0x0F, 1), C331_REG(B_SHARP, 0x11, 1)};
constexpr unsigned R_SH_HEN2 = C331_REG(B_SHARP, 0x12, 1);
constexpr unsigned R_SH_VGAIN = C331_REG(B_SHARP, 0x13, 2);
constexpr unsigned R_SH_VCOEF[5] = {C331_REG(B_SHARP, 0x16, 1), C331_REG(B_SHARP, 0x17, 1), C331_REG(B_SHARP, 0x18, 1),
                                    C331_REG(B_SHARP, 0x19, 1), C331_REG(B_SHARP, 0x1A, 1)};
constexpr unsigned R_SH_VEN = C331_REG(B_SHARP, 0x5E, 1);

constexpr unsigned R_BKG_COLOR = C331_REG(B_PATTERN, 0x49, 3);
constexpr unsigned R_BKG_EN = C331_REG(B_PATTERN, 0x48, 1);
// This is R_ICH_MODE under a second name. Its bank and channel offset are those of an input
// channel, unlike the output-channel registers around it.
constexpr unsigned R_FREEZE = C331_REG(B_ICH, 0x09, 1);

constexpr int kSettingSpan = 101;   // picture settings fold modulo 101
constexpr int kPatternCount = 20;   // pattern indices wrap every 20

// The remainder of a negative number is negative in C++, hence the added span and second modulo:
// -1 becomes 100, 101 becomes 0 and 150 becomes 49.
int foldSetting(int v) { return ((v % kSettingSpan) + kSettingSpan) % kSettingSpan; }

// Colour-temperature presets: diagonal gains in 1/8192.
struct ColorPreset {
    const char* name;
    int r, g, b;
};
constexpr ColorPreset kColorPresets[4] = {
    {"custom", 0, 0, 0}, {"warm", 8845, 8113, 7056}, {"nature", 8192, 8192, 8192}, {"cool", 6944, 8282, 10978}};

// Sharpness coefficients by scale-up ratio: above 2.5, above 2.0, above 1.25, else.
struct SharpSet {
    // Exclusive limit: a ratio of exactly 2.0 does not take the 2.0 set but the one for 1.25.
    double above;
    int h[5];
    int v[5];
};
// The limits must stay in falling order because sharpSet returns the first set whose limit is
// exceeded. The last limit is low enough to catch any real scaling ratio.
constexpr SharpSet kSharpSets[] = {
    {2.5, {36, 43, 58, 4, 5}, {42, 48, 59, 0, 0}},
    {2.0, {30, 42, 0, 7, 0}, {34, 47, 0, 0, 0}},
    {1.25, {28, 46, 5, 3, 60}, {28, 45, 5, 0, 0}},
    {-1e9, {44, 49, 56, 63, 2}, {44, 50, 56, 0, 0}},
};
const SharpSet& sharpSet(double ratio) {
    for (const SharpSet& s : kSharpSets)
        if (ratio > s.above) return s;
    return kSharpSets[3];
}

}  // namespace

void c331_manage::c331_SetBrightness(unsigned short v) {
    const int b = v % kSettingSpan;
    // Centres the setting on 50: 50 gives 0 and 100 gives 1024. Below 50 the result is negative
    // and is cut to 12 bits of two's complement, so 0 gives -1024, written as 0xC00.
    int data = (b - 50) * 1024 / 50;
    if (b < 50) data &= 0xFFF;
    dbg(PRN_PICTURE, "\r\n[c331_SetBrightness] %d\n", v);
    dbg(PRN_PICTURE, "\t data:%04x\r\n", data);
    // The output-channel writes are enclosed by set_rtct 2 and set_rtct 1, here and in the other
    // setters below. Any new exit between the two calls must restore 1, as c331_SetPattern does on
    // its early return.
    set_rtct(spi_fd, 2);
    for (int och = 0; och < kOutChannels; ++och)
        for (unsigned r : R_BRIGHT) wfd(spi_fd, r, data, kChStep * och);
    set_rtct(spi_fd, 1);
}

void c331_manage::c331_SetContrast(int v) {
    // Scales 0..100 to 0..1023, rounding down: 50 gives 511.
    const int data = foldSetting(v) * 1023 / 100;
    dbg(PRN_PICTURE, "\r\n[c331_SetContrast] val:%d, data:%d\r\n", v, data);
    set_rtct(spi_fd, 2);
    for (int och = 0; och < kOutChannels; ++och) {
        c331drv->write_c331_mask(spi_fd, R_CONTRAST_EN, 1, 1, kChStep * och);
        for (unsigned r : R_CONTRAST) wfd(spi_fd, r, data, kChStep * och);
    }
    set_rtct(spi_fd, 1);
}

void c331_manage::c331_SetSaturation(int v) {
    // The largest result is 1023, so the mask does not alter any folded setting.
    const int data = (foldSetting(v) * 1023 / 100) & 0x7FF;
    dbg(PRN_PICTURE, "[c331_SetSaturation] %d:%04x\r\n", v, data);
    set_rtct(spi_fd, 2);
    for (int och = 0; och < kOutChannels; ++och) {
        c331drv->write_c331_mask(spi_fd, R_SAT_EN, 1, 1, kChStep * och);
        for (unsigned r : R_SAT) wfd(spi_fd, r, data, kChStep * och);
    }
    set_rtct(spi_fd, 1);
}

void c331_manage::c331_SetColorTemp(int packed) {
    // Made unsigned so that a red byte of 128 or more, which makes packed negative, shifts down
    // without sign bits.
    const unsigned u = static_cast<unsigned>(packed);
    // The two low bits choose the preset. Only preset 0 uses the upper bytes, as red, green and
    // blue from the top down; the other three ignore them.
    const int preset = u & 3;
    int gain[3] = {kColorPresets[preset].r, kColorPresets[preset].g, kColorPresets[preset].b};
    if (preset == 0) {
        // value / 128 of unity (8192), rounded; every stored value is exact.
        gain[0] = ((u >> 24) & 0xFF) * 64 & 0xFFFF;
        // A byte of 128 gives 8192, unity, and 255 gives 16320, so the 16-bit mask cuts nothing.
        gain[1] = ((u >> 16) & 0xFF) * 64 & 0xFFFF;
        gain[2] = ((u >> 8) & 0xFF) * 64 & 0xFFFF;
    }
    dbg(PRN_PICTURE, "[c331_SetColorTemp] %8x\r\n", u);
    set_rtct(spi_fd, 2);
    for (unsigned a = R_MATRIX_EN_FIRST; a <= R_MATRIX_EN_LAST; ++a)
        c331drv->write_c331_mask(spi_fd, C331_REG(B_GLOBAL, a, 1), 0x20, 0x20, 0);
    // The gains sit on the diagonal of a 3 x 3 matrix. The six zeros are written too, so no mixing
    // between colours is left over from earlier contents.
    const int matrix[9] = {gain[0], 0, 0, 0, gain[1], 0, 0, 0, gain[2]};
    for (int och = 0; och < kOutChannels; ++och)
        for (int i = 0; i < 9; ++i) wfd(spi_fd, R_MATRIX[i], matrix[i], kChStep * och);
    set_rtct(spi_fd, 1);
}

void c331_manage::c331_SetSharpness(int v) {
    const int setting = foldSetting(v);
    // Settings 0..10 all end as s = 0, which means off. From there the strength is counted from
    // 10: a setting of 60 gives s = 50 and a gain of 640, and 100 gives 90 and 1152.
    const int s = setting <= 9 ? 0 : setting - 10;
    const int gain = static_cast<int>(s * 12.8);
    dbg(PRN_PICTURE, "[c331_SetSharpness] :%04x\r\n", v);
    wrm(R_CONTRAST_EN, 1, 1, 0);

    // The windows sharpened: every shown window whose input has a signal;
    // switching off reaches every shown window, so none keeps an old set.
    auto sharpened = [&](int w) {
        if (s == 0) return true;
        const uint32_t port = PM_INPUT[w];
        return port < kPorts && PI_STATE[port] != 0;
    };
    // Limits the loops to the six window records even if wincnt is larger.
    const int count = wincnt < kWindows ? wincnt : kWindows;
    for (int w = 0; w < count; ++w) {
        if (!sharpened(w)) continue;
        for (uint8_t och : pwinfo[w].ochLst)
            if (och < kOutChannels) wfd(spi_fd, R_SH_HEN, s > 0 ? 6 : 0, kChStep * och);
    }
    set_rtct(spi_fd, 2);
    for (int w = 0; w < count; ++w) {
        if (!sharpened(w)) continue;
        const uint32_t port = PM_INPUT[w];
        const bool interlaced = port < kPorts && PI_SCAN_MODE[port];
        // The input height of an interlaced port is in field lines and is doubled so that it
        // compares with the output height. A 960 x 540 interlaced input shown at 1920 x 1080 has
        // ratios of 2.0 across and 1.0 down. A zero input size gives ratio 1.0 instead of a
        // division by zero.
        const double inW = IWIN[w].hw, inH = IWIN[w].vw * (interlaced ? 2.0 : 1.0);
        const double r = inW > 0 ? OWIN[w].hw / inW : 1.0;
        const double rv = inH > 0 ? OWIN[w].vw / inH : 1.0;
        static const int kZero[5] = {0, 0, 0, 0, 0};
        // Horizontal and vertical coefficients are chosen separately, each by its own ratio. When
        // sharpening is off, both become zeros, so the old sets are overwritten.
        const int* h = s ? sharpSet(r).h : kZero;
        const int* vc = s ? sharpSet(rv).v : kZero;
        for (uint8_t och : pwinfo[w].ochLst) {
            // Entries of ochLst from 8 up name no output channel and are passed over wherever the
            // list is walked.
            if (och >= kOutChannels) continue;
            const unsigned off = kChStep * och;
            for (int i = 0; i < 5; ++i) wfd(spi_fd, R_SH_HCOEF[i], h[i], off);
            wfd(spi_fd, R_SH_HGAIN, gain, off);
            wfd(spi_fd, R_SH_HEN2, s > 0 ? 6 : 0, off);
        }
        for (uint8_t och : pwinfo[w].ochLst) {
            if (och >= kOutChannels) continue;
            const unsigned off = kChStep * och;
            wfd(spi_fd, R_SH_VEN, 1, off);
            for (int i = 0; i < 5; ++i) wfd(spi_fd, R_SH_VCOEF[i], vc[i], off);
            wfd(spi_fd, R_SH_VGAIN, gain, off);
        }
    }
    set_rtct(spi_fd, 1);
}

// ---- test patterns ------------------------------------------------------------

namespace {

// One register of a pattern: value, or one of the markers below.
struct PatternReg {
    uint8_t addr;
    uint8_t width;
    int32_t value;
};
// 0x5B of the solid colours: 0x8000 when wide, else 0 on the window's first
// channel and 3 on the others.
constexpr int32_t kSolidStart = -1;
// 0x5B of the line patterns: 0x8000 when wide, else the value in the low bits.
constexpr int32_t kWideOr = 0x40000000;

// count tells c331_SetPattern how many regs to write, so it must match the entries given; a larger
// count would write zero-filled entries to address 0.
struct PatternDef {
    const char* name;
    uint8_t count;
    PatternReg regs[14];
};

#define PAT_WHITE_LEVEL3 {0x63, 1, 255}, {0x64, 1, 255}, {0x65, 1, 255}, {0x66, 1, 3}, {0x67, 1, 3}, {0x68, 1, 3}
#define PAT_SOLID(r, g, b) \
    {{0x5B, 2, kSolidStart}, {0x57, 1, 4}, {0x63, 1, r}, {0x64, 1, g}, {0x65, 1, b}, {0x66, 1, 3}, {0x67, 1, 3}, {0x68, 1, 3}}
#define PAT_ROW(m57, m58, m59, m5a, m5b, m5f, m61) \
    {{0x57, 1, m57}, {0x58, 1, m58}, {0x59, 1, m59}, {0x5A, 1, m5a}, {0x5B, 2, m5b}, {0x5D, 2, 0}, \
     {0x5F, 2, m5f}, {0x61, 2, m61}, PAT_WHITE_LEVEL3}
#define PAT_ROW_GREEN(m57, m58, m59, m5a, m5b, m5f, m61) \
    {{0x57, 1, m57}, {0x58, 1, m58}, {0x59, 1, m59}, {0x5A, 1, m5a}, {0x5B, 2, m5b}, {0x5D, 2, 0}, \
     {0x5F, 2, m5f}, {0x61, 2, m61}, {0x63, 1, 0}, {0x64, 1, 120}, {0x65, 1, 0}, {0x66, 1, 0}, {0x67, 1, 0}, {0x68, 1, 0}}

// The position is the pattern number less one, so reordering the rows changes what callers get.
// The two rows with count 0 write nothing after the clear.
const PatternDef kPatterns[kPatternCount] = {
    {"red", 8, PAT_SOLID(255, 0, 0)},
    {"green", 8, PAT_SOLID(0, 255, 0)},
    {"blue", 8, PAT_SOLID(0, 0, 255)},
    {"white", 8, PAT_SOLID(255, 255, 255)},
    {"black", 8, PAT_SOLID(0, 0, 0)},
    {"colour bar", 9, {{0x57, 1, 1}, {0x5B, 2, 0x8000}, {0x5F, 2, 480}, PAT_WHITE_LEVEL3}},
    {"vertical lines", 9, {{0x57, 1, 14}, {0x5F, 2, 1}, {0x5B, 2, kWideOr | 14}, PAT_WHITE_LEVEL3}},
    {"horizontal lines", 9, {{0x57, 1, 15}, {0x61, 2, 1}, {0x5B, 2, kWideOr | 15}, PAT_WHITE_LEVEL3}},
    {"none", 0, {}},
    {"none", 0, {}},
    {"pattern 10", 14, PAT_ROW(8, 48, 0, 0, 0x8000, 32, 32)},
    {"pattern 11", 14, PAT_ROW(5, 0, 0, 0, 0x8000, 240, 270)},
    {"pattern 12", 14, PAT_ROW(14, 0, 0, 0, 0x8000, 1, 0)},
    {"pattern 13", 14, PAT_ROW(1, 0, 0, 0, 0x8000, 480, 0)},
    {"pattern 14", 14, PAT_ROW_GREEN(3, 0, 1, 0, 0x8000, 36863, 0)},
    {"pattern 15", 14, PAT_ROW_GREEN(3, 2, 1, 1, 0x8000, 36863, 36863)},
    {"pattern 16", 14, PAT_ROW(6, 0, 0, 0, 0x8000, 960, 0)},
    {"pattern 17", 14, PAT_ROW(9, 0, 0, 0, 0x8095, 4, 3840)},
    {"pattern 18", 14, PAT_ROW(2, 0, 0, 0, 0x8000, 0, 270)},
    {"pattern 19", 14, PAT_ROW(3, 1, 1, 1, 0x8000, 0, 20479)},
};

#undef PAT_ROW_GREEN
#undef PAT_ROW
#undef PAT_SOLID
#undef PAT_WHITE_LEVEL3

// The generator's registers, all cleared before a pattern is set.
const PatternReg kPatternClear[] = {
    {0x57, 1, 0}, {0x58, 1, 0}, {0x59, 1, 0}, {0x5A, 1, 0}, {0x5B, 2, 0}, {0x5D, 2, 0}, {0x5F, 2, 0},
    {0x61, 2, 0}, {0x63, 1, 0}, {0x64, 1, 0}, {0x65, 1, 0}, {0x66, 1, 0}, {0x67, 1, 0}, {0x68, 1, 0},
};

constexpr int kWideWindow = 2048;   // wider windows run the generator in wide mode

}  // namespace

int c331_manage::c331_SetPattern(int p) {
    // Patterns are allowed only with at most one window, since everything below works on the
    // output channels of window 0.
    if (wincnt > 1) {
        dbg(PRN_PICTURE, "\t wincnt:%d OOR, return fail\r\n", wincnt);
        return -1;
    }
    set_rtct(spi_fd, 2);
    const uint8_t* ochs = pwinfo[0].ochLst;
    for (int k = 0; k < 8; ++k) {
        if (ochs[k] >= kOutChannels) continue;
        // Clears the full register set first because many patterns write only some of it; a solid
        // colour, for instance, does not set 0x5F or 0x61.
        for (const PatternReg& r : kPatternClear)
            wfd(spi_fd, C331_REG(B_PATTERN, r.addr, r.width), 0, kChStep * ochs[k]);
    }
    if (p == 0) {
        pattern_on = 0;
        dbg(PRN_PICTURE, "    turn off pattern\r");
        set_input_bkg2(spi_fd, 0, 0);
        set_rtct(spi_fd, 1);
        return 0;
    }
    // Pattern numbers start at 1 because 0 means off. 21 wraps to index 0, and -1 gives -2 and
    // then index 18.
    const int i = (((p - 1) % kPatternCount) + kPatternCount) % kPatternCount;
    dbg(PRN_PICTURE, "    qev pattern Idx:%d \r\n", i);
    const bool wide = pwinfo[0].w > kWideWindow;
    pattern_on = 1;
    set_input_bkg2(spi_fd, 0, 0);
    const PatternDef& def = kPatterns[i];
    bool first = true;
    for (int k = 0; k < 8; ++k) {
        if (ochs[k] >= kOutChannels) continue;
        for (int j = 0; j < def.count; ++j) {
            const PatternReg& r = def.regs[j];
            int32_t v = r.value;
            // The -1 marker must be tested before the kWideOr bit, because -1 has that bit set as
            // well. In a window up to 2048 wide, a solid colour gets 0 on the first valid channel
            // and 3 on the rest, while the vertical lines keep 14; a wider window gets 0x8000 in
            // both cases. Plain values such as 0x8095 match neither test and pass unchanged.
            if (v == kSolidStart) v = wide ? 0x8000 : (first ? 0 : 3);
            else if (v & kWideOr) v = wide ? 0x8000 : (v & ~kWideOr);
            wfd(spi_fd, C331_REG(B_PATTERN, r.addr, r.width), static_cast<unsigned>(v), kChStep * ochs[k]);
        }
        first = false;
    }
    set_rtct(spi_fd, 1);
    return 0;
}

// ---- window priority, attribute and output bits ------------------------------

int c331_manage::dbd_mode_code(int kind) {
    // The position in this list is the stored kind number, so new modes belong at the end, with
    // the range check below raised to match.
    static const int kCodes[10] = {DBD_SINGLE_INPUT, DBD_CMOS_IN12, DBD_CMOS_IN12V, DBD_CMOS_IN34,
                                   DBD_CMOS_IN34V,   DBD_CMOS_IN123, DBD_CMOS_IN1234, DBD_CMOS_IN1234Q,
                                   DBD_VBO_IN12,     DBD_VBO_IN12V};
    if (kind < 0 || kind > 9) {
        dbg(PRN_PICTURE, "\t !!!!!!!!DBD_MODE OOR!!!!!!!, set it to DBD_SINGLE_INPUT");
        return DBD_SINGLE_INPUT;
    }
    return kCodes[kind];
}

// Only records the priority in the window table. The registers follow when c331_SetWinPriority1
// runs.
void c331_manage::c331_SetWinPriority(int win, int priority) {
    if (win < 0 || win >= kWindows) return;
    // A priority outside 0..5 folds as the window table does, so the layer
    // (5 - priority) stays inside the overlay range.
    const int pri = ((priority % kWindows) + kWindows) % kWindows;
    dbg(PRN_PICTURE, "[c331_SetWinPriority] win_%d, pri_%d\n", win, priority);
    pwinfo[win].pri = static_cast<uint8_t>(pri);
}

void c331_manage::c331_SetWinPriority1(int fd) {
    for (int w = 0; w < kWindows; ++w) {
        // Priority 0 becomes layer 5, the highest number, and priority 5 becomes layer 0. Windows
        // beyond wincnt are given layer 0.
        const uint32_t layer = w < wincnt ? 5u - (pwinfo[w].pri % kWindows) : 0u;
        dbg(PRN_PICTURE, "\t win_%d, qev_layer_%d ==> ", w, static_cast<int>(PM_OVERLAY_PRI[w]));
        PM_OVERLAY_PRI[w] = layer;
        dbg(PRN_PICTURE, "layer_%d\n", static_cast<int>(layer));
    }
    // The overlay calls come after the loop so that they run once, with all six entries of
    // PM_OVERLAY_PRI already updated.
    update_overlay_info();
    set_overlay(fd);
    reset_layer_coef(fd);
}

void c331_manage::c331_SetWinAttr(char win, int attr) {
    // Going through unsigned char turns a negative window number into one of 128 or more, so the
    // upper bound check alone rejects it.
    const int w = static_cast<unsigned char>(win);
    if (w >= wincnt || w >= kWindows) return;
    dbg(PRN_PICTURE, "[c331_SetWinAttr] win:%d, data:%x\r\n", w, attr);
    // Bit 0 mirrors horizontally and bit 1 vertically, so 3 does both. The mark and the two mirror
    // fields are set before set_output is called.
    pwinfo[w].attr = attr & 3;
    win_attr_mark[w] = 1;
    win_hmirror[w] = attr & 1;
    win_vmirror[w] = (attr >> 1) & 1;
    set_output(spi_fd);
}

// Applies the changed output bits of a window: bit 0 black, bit 1 freeze, bit 2 the switching
// effect, plus the DBD flag. Black and freeze are compared with the stored flags, so repeating the
// same data does not write them again.
void c331_manage::c331_SetWinOutput(int fd, char win, int data) {
    const int w = static_cast<unsigned char>(win);
    dbg(PRN_PICTURE, "[c331_SetWinOutput] win:%d, data:%x\r\n", w, data);
    if (w >= wincnt) dbg(PRN_PICTURE, "[c331_SetWinOutput], win OOR");
    // A window beyond wincnt but below six is only logged and still handled; the return protects
    // the arrays.
    if (w >= kWindows) return;   // no record for it
    ST_WIN_INFO& rec = pwinfo[w];
    const int d = data & 3;

    if ((rec.flags ^ d) & 1) {
        rec.flags = static_cast<uint8_t>((rec.flags & ~1) | (d & 1));
        dbg(PRN_PICTURE, "\t change win_%d output:%s\n", w, (d & 1) ? "Black" : "Normal");
        set_input_bkg2(fd, w, data & 1);
    }
    if ((rec.flags ^ d) & 2) {
        // The stored bit is cleared first and set again only if the port has a signal. A freeze
        // request without signal therefore stays unrecorded, and a later call with the same data
        // sees the difference again and retries.
        rec.flags &= static_cast<uint8_t>(~2);
        const uint32_t port = PM_INPUT[w];
        if (port < kPorts && PI_PORT_INFO[port][PINFO_NOSIGNAL] == 1) {
            dbg(PRN_PICTURE, "\t change win_%d no signal, disable freeze\n", w);
        } else {
            rec.flags = static_cast<uint8_t>(rec.flags | (d & 2));
            dbg(PRN_PICTURE, "\t change win_%d freeze:%s\n", w, (d & 2) ? "Freeze" : "Normal");
            win_freeze_sel(fd, w, data & 2);
            // A freeze change ends the call, so the effect bit, the DBD flag and set_output below
            // are reached only when no freeze was switched.
            return;
        }
    }
    const uint32_t effect = (data >> 2) & 1;
    if (PM_WIN_FADE_EN[w] != effect) {
        PM_WIN_FADE_EN[w] = effect;
        dbg(PRN_PICTURE, "\t change win_%d SWITCH SRC EFFECT: %s\n", w, effect ? "QuickSwap" : "FadeInOut");
    }
    if (data & RAM_WIN_FLAG_DBD) {
        // data carries only the flag; the kind of combined input is read from the window's record
        // in the memory image, so that record must be up to date before this call.
        PM_WIN_DBD_MODE[w] = dbd_mode_code(image().word(ramWin(w) + RAM_WIN_DBD_KIND));
    } else {
        PM_WIN_DBD_MODE[w] = DBD_DISABLE;
        dbg(PRN_PICTURE, "\t change win_%d DBD_MODE: DBD_DISABLE\n", w);
    }
    win_setup_mark[w] = 1;
    set_output(fd);
}

void c331_manage::c331_SetWinDbdMode(int fd, char win, int kind) {
    const int w = static_cast<unsigned char>(win);
    if (w >= kWindows) return;
    // The mode is stored in any case, but the output is set up again only if the window's flag
    // word has the DBD flag set.
    PM_WIN_DBD_MODE[w] = dbd_mode_code(kind);
    if (image().word(ramWin(w) + RAM_WIN_FLAGS) & RAM_WIN_FLAG_DBD) {
        win_setup_mark[w] = 1;
        set_output(fd);
    }
}

void c331_manage::win_freeze_sel(int fd, int win, int bits) {
    if (win < 0 || win >= kWindows) return;
    // Only the first channel of the window is switched. The register gets 2 to freeze and 1 to
    // run, the whole value being replaced.
    const int ich = win_ich[win][0];
    if (ich < 0 || ich >= kInChannels) return;
    wfd(fd, R_FREEZE, (bits & 2) ? 2 : 1, kChStep * ich);
}

void c331_manage::c331_SetInputsourceCrop(int win, int cropword) {
    // The low byte of cropword is the index of the crop entry; the higher bits appear only in the
    // log.
    const int i = cropword & 0xFF;
    dbg(PRN_PICTURE, "[%s] win:%d , cropIdx:%04X\n", "c331_SetInputsourceCrop", win, cropword);
    if (win < 0 || win >= wincnt || win >= kWindows) {
        dbg(PRN_PICTURE, "[%s] win:%d oor\n", "c331_SetInputsourceCrop", win);
        return;
    }
    if (i >= static_cast<int>(RAM_CROP_COUNT)) {
        dbg(PRN_PICTURE, "\t !!!!!!!!!cropIdx OOR,return !!!!!!!!!!!!!");
        return;
    }
    // The crop key's low byte names the source; a value beyond the six
    // sources folds as every source id does.
    const unsigned src = image().word(ramCrop(i) + RAM_CROP_KEY) & 0xFF;
    // Only the window record changes here: the crop index and the source taken from the crop key,
    // where a key byte of 7 folds to source 1.
    pwinfo[win].crop = static_cast<uint8_t>(i);
    pwinfo[win].src = static_cast<uint8_t>(src % kPorts);
    dbg(PRN_PICTURE, "\t win:%d Input:%d\n", win, pwinfo[win].src);
}

void c331_manage::qevApi_forceColorDisable(int fd) {
    dbg(PRN_PICTURE, "[qevApi_forceColorDisable]");
    // Background colour is cleared on all eight output channels first. The enable is then set per
    // window: it stays on for channels whose port reports no signal and goes off for the others. A
    // port number out of range counts as having a signal.
    g_force_bkcolor = 2;
    for (int och = 0; och < kOutChannels; ++och) wfd(fd, R_BKG_COLOR, 0, kChStep * och);
    const int count = wincnt < kWindows ? wincnt : kWindows;
    for (int w = 0; w < count; ++w) {
        const uint32_t port = PM_INPUT[w];
        const bool nosignal = port < kPorts && PI_PORT_INFO[port][PINFO_NOSIGNAL] == 1;
        for (uint8_t och : pwinfo[w].ochLst) {
            if (och >= kOutChannels) continue;
            dbg(PRN_PICTURE, "\t win_%d, oimgct:%d,och:\t", w, och);
            wfd(fd, R_BKG_EN, nosignal ? 1 : 0, kChStep * och);
        }
    }
}
