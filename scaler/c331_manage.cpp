/*
 * Builds the scaler manager object and fills its parameter tables. The constructor puts the tables
 * in an empty state, construct() adds the multi-window counts, and publish() stores the pointer
 * that the rest of the program shares. load_system_param() sets clocks, timing and memory
 * addresses, and define_param() derives porch sums and canvas size from them, so it has to run
 * second. load_param() copies the built-in mode block into the PM_ fields and marks the windows
 * whose words differ from what was there.
 */
#include "c331_manage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/global.h"
#include "core/logMsg.h"

c331_manage* c331_manage::p_c331_manage = nullptr;
lock_rank::Mutex c331_manage::pending_mutex{"c331_manage::pending_mutex", lock_rank::Rank::ScalerPara};
// Holds a change request until an object is published; publish() reads and clears it under
// pending_mutex.
uint8_t c331_manage::pending_flag = 0;

uint8_t c331_manage::prnEn[PRN_GROUPS] = {0};

// The range test comes first so that a bad group number stops the expression before prnEn is
// indexed. Output needs both bit 7 of the group's byte and g_debugSwitch at 254; a byte of 0x7F,
// for example, stays silent.
bool c331_manage::prn(int group) {
    return group >= 0 && group < PRN_GROUPS && (prnEn[group] & 0x80) && g_debugSwitch == 254;
}

// Returns before va_start when the group is off, so no va_end is owed on that path. The text is
// wrapped in a terminal colour sequence, and the closing reset keeps later output from staying
// blue.
void c331_manage::dbg(int group, const char* fmt, ...) {
    if (!prn(group)) return;
    std::va_list ap;
    va_start(ap, fmt);
    std::fputs("\033[1;34m", stdout);
    std::vprintf(fmt, ap);
    std::fputs("\033[0m", stdout);
    va_end(ap);
}

c331_manage::c331_manage() {
    writeLogMsg(LOG_INFO, "====c331_manage::c331_manage()=====");
    c331drv = new c331_drv();
    for (auto& w : state_word) w = 0;
    font_flags = 0;
    // The 0xFF fill has to come before the loop below, or it would overwrite the no-signal marks
    // set there.
    std::memset(PI_HDMI_INFO, 0xFF, sizeof PI_HDMI_INFO);
    std::memset(PI_PORT_INFO, 0xFF, sizeof PI_PORT_INFO);
    for (int p = 0; p < 6; ++p) {
        PI_HDMI_INFO[p].nosignal = 1;
        PI_PORT_INFO[p][PINFO_NOSIGNAL] = 1;
    }
    // -1 stands for an unused entry, because 0 is a valid index.
    for (auto& l : win_ich) std::fill(std::begin(l), std::end(l), -1);
    for (auto& l : prev_win_ich) std::fill(std::begin(l), std::end(l), -1);
    for (auto& l : win_dbd_blk) std::fill(std::begin(l), std::end(l), -1);
    for (auto& l : ovl_list) std::fill(std::begin(l), std::end(l), -1);
    // Windows are numbered 0 to 5 and so are the inputs in parameters_txt, so 6 means none. In the
    // same way 8 in PM_AREA_NUM lies just past the areas 0 to 7.
    for (int w = 0; w < 6; ++w) PM_INPUT[w] = 6;
    for (int o = 0; o < 8; ++o) {
        PM_WIN_NUM[o] = 6;
        PM_AREA_NUM[o] = 8;
        // Overlay targets count from 1, so channel 0 gets 1 and channel 7 gets 8, the same values
        // parameters_txt holds.
        PM_OVERLAY[o] = static_cast<uint32_t>(o + 1);
        och_use[o] = 255;
        och_borrow[o] = 255;
    }
}

// Returns an object that is not yet visible through p_c331_manage; the caller passes it to
// publish() once it is ready.
c331_manage* c331_manage::construct() {
    auto* m = new c331_manage();
    for (int i = 0; i < 10; ++i) {
        static const uint32_t kCounts[10] = {1, 2, 3, 3, 4, 4, 5, 5, 6, 6};
        m->mwin[i].cnt = kCounts[i];
        m->mwin[i].rect = m->mwin_rect[i];
    }
    m->para_change_flag = 0;
    m->pattern_on = 0;
    return m;
}

// A nonzero pending flag is moved into the new object before the pointer is stored, all under one
// lock, so a request raised earlier is not lost. A zero flag leaves para_change_flag as it was.
void c331_manage::publish(c331_manage* m) {
    std::lock_guard lock(pending_mutex);
    if (pending_flag) m->para_change_flag = pending_flag;
    pending_flag = 0;
    p_c331_manage = m;
}

// ---- system parameter block ------------------------------------------------

namespace {
constexpr uint32_t kMemScField = 0x08800000;   // distance of the five fields
constexpr uint32_t kMemScChannel = 0x2000;     // distance of the channels
constexpr uint32_t kMemDbdBase = 0x2A800000;
constexpr uint32_t kMemDbdStep = 0x0B280000;
// Rows are 0x1EB8800 apart here and in the two tables below, and the second column is 0x339000
// after the first. Moving one row means moving the same row in all three tables.
constexpr uint32_t kMemIpI[4][2] = {{0x65000000, 0x65339000},
                                    {0x66EB8800, 0x671F1800},
                                    {0x68D71000, 0x690AA000},
                                    {0x6AC29800, 0x6AF62800}};
// The second column repeats the first column of kMemIpI, so both tables share that address; the
// first column lies 0x717000 above it.
constexpr uint32_t kMemIpP[4][2] = {{0x65717000, 0x65000000},
                                    {0x675CF800, 0x66EB8800},
                                    {0x69488000, 0x68D71000},
                                    {0x6B340800, 0x6AC29800}};
constexpr uint32_t kMemMwi[4] = {0x65CEA000, 0x67BA2800, 0x69A5B000, 0x6B913800};
}  // namespace

// The timing values must fit their totals: 88 + 88 + 1920 = 2096 of 2200 across, and 10 + 72 +
// 2160 = 2242 of 2250 down.
void c331_manage::load_system_param() {
    PS_SYSCLK = 32000000;
    PS_MEMCLK = 800000000;
    PS_REFCLK = 27000000;
    PS_REFCLK2 = 27000000;
    PS_ACTHW = 1920;
    PS_ACTVW = 2160;
    PS_HTOTAL = 2200;
    PS_VTOTAL = 2250;
    PS_HSW = 88;
    PS_HBP = 88;
    PS_VSW = 10;
    PS_VBP = 72;
    PS_VBOTX_MODE = 0;
    PS_VBOTX_LAYOUT = 0;
    static const uint32_t kPll1[5] = {0, 137, 0, 1, 22};
    static const uint32_t kPll2[4] = {137, 0, 2, 24};
    std::copy(std::begin(kPll1), std::end(kPll1), PS_PLL1);
    std::copy(std::begin(kPll2), std::end(kPll2), PS_PLL2);
    // Channel 1, field 2 gives 0x2000 + 0x11000000 = 0x11002000. Five fields of 0x08800000 end
    // exactly at kMemDbdBase, so a larger field distance would run into the next region.
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t j = 0; j < 5; ++j) PS_MEM_SC[k][j] = k * kMemScChannel + j * kMemScField;
    PS_MEM_PITCH = 64;
    // The last of the five starts at 0x57200000, and its step ends at 0x62480000, below the first
    // address in kMemIpI.
    for (uint32_t j = 0; j < 5; ++j) PS_MEM_DBD[j] = kMemDbdBase + j * kMemDbdStep;
    PS_MEM_DBD_BLK = 0x1DC0000;
    PS_MEM_DBD_CNT = 14;
    // The size comes from the destination, so the member and the table must keep the same 4 x 2
    // shape of 32-bit words.
    std::memcpy(PS_MEM_IP_I, kMemIpI, sizeof PS_MEM_IP_I);
    std::memcpy(PS_MEM_IP_P, kMemIpP, sizeof PS_MEM_IP_P);
    for (int k = 0; k < 4; ++k) {
        PS_MEM_IPYOFF[k] = 207;
        PS_MEM_MWI[k] = kMemMwi[k];
        PS_MWI_IP[k] = 35;
    }
    for (auto& v : PS_IP_RSV) v = 1;
    for (auto& v : PS_RSV) v = 0;
    PS_SFL_ADDR = 0x70000000;
    PS_MEM_OSD = 0x725C0000;
    PS_MEM_OSD1 = 0x74B80000;
    PS_FONT_ADDR = 0x7F000000;
}

// Reads the PS_ values, so load_system_param() must have run. With its numbers the active area
// spans 176 to 2096 across and 82 to 2242 down.
void c331_manage::define_param() {
    PS_MEMCLK4 = PS_MEMCLK / 4;
    const uint32_t hs = PS_HSW + PS_HBP;
    const uint32_t vs = PS_VSW + PS_VBP;
    PS_OAOIHST = PS_ACTHST = hs;
    PS_OAOIHED = hs + PS_ACTHW;
    PS_OAOIVST = PS_ACTVST = vs;
    PS_OAOIVED = vs + PS_ACTVW;

    // Canvas by transmitter mode and layout: channels across and down.
    uint32_t hshape, vshape;
    // Mode 0 drives 4 channels, mode 2 drives 2, and any other mode 8; a nonzero layout splits
    // them over two rows. Mode 0 with layout 0 is 4 x 1, giving a 7680 x 2160 canvas, while its
    // other layout is 2 x 2, giving 3840 x 4320.
    if (PS_VBOTX_MODE == 0) {
        hshape = PS_VBOTX_LAYOUT == 0 ? 4 : 2;
        vshape = PS_VBOTX_LAYOUT == 0 ? 1 : 2;
    } else if (PS_VBOTX_MODE == 2) {
        hshape = PS_VBOTX_LAYOUT == 0 ? 2 : 1;
        vshape = PS_VBOTX_LAYOUT == 0 ? 1 : 2;
    } else {
        hshape = PS_VBOTX_LAYOUT == 0 ? 8 : 4;
        vshape = PS_VBOTX_LAYOUT == 0 ? 1 : 2;
    }
    PS_PANEL_HSHAPE = hshape;
    PS_PANEL_VSHAPE = vshape;
    PS_PANEL_HW = hshape * PS_ACTHW;
    PS_PANEL_VW = vshape * PS_ACTVW;

    // Empty per-window and per-channel tables.
    for (int w = 0; w < 6; ++w) {
        std::fill(std::begin(win_ich[w]), std::end(win_ich[w]), -1);
        std::fill(std::begin(pwinfo[w].ochLst), std::end(pwinfo[w].ochLst), 0xFF);
        std::fill(std::begin(pwinfo[w].ochPos), std::end(pwinfo[w].ochPos), 0xFF);
        // Each window starts as its own stitching partner, which means it is joined to no other.
        PM_WIN_STITCHING[w] = static_cast<uint32_t>(w);
        static const uint8_t kBufNum[5] = {2, 0, 1, 3, 4};
        std::copy(std::begin(kBufNum), std::end(kBufNum), win_fbuf[w]);
        win_fld[w] = 99;
    }
    for (int c = 0; c < 8; ++c) {
        ich_owner[c] = -1;
        // Replaces the 255 from the constructor with a one-to-one mapping: output channel c uses
        // c.
        och_use[c] = static_cast<uint8_t>(c);
    }
    // Noise-reduction levels of the input ports, and an empty OSD text table.
    define_nr_param();
    std::memset(g_unicode_text, 0, sizeof g_unicode_text);
    g_unicode_line = 0;
}

// ---- built-in mode parameters ------------------------------------------------

// Layout of parameters_txt, in words.
namespace {
// Each offset is the previous one plus that field's size, such as 18 + 6 x 4 = 42. Resizing or
// inserting a field shifts every offset after it and the table rows too.
enum : int {
    TXT_WIN_SHAPE = 0,          // 6 x 2
    TXT_INPUT = 12,             // 6
    TXT_WIN_OFFSET = 18,        // 6 x 4
    TXT_INPUT_OFFSET = 42,      // 6 x 4
    TXT_INPUT_OFFSET_EN = 66,   // 6
    TXT_OVERLAY_PRI = 72,       // 6
    TXT_WIN_NUM = 78,           // 8
    TXT_AREA_NUM = 86,          // 8
    TXT_OVERLAY = 94,           // 8
    TXT_FADE_EN = 102,          // 6
    TXT_FADE_IN = 108,          // 6
    TXT_FADE_OUT = 114,         // 6
    TXT_MEM_WMODE = 120,        // 6
    TXT_DBD_MODE = 126,         // 6
    TXT_GLOBAL = 132,           // 4
    TXT_OSD = 136,              // 16
    TXT_END = 152,              // 8 reserved words follow
};
}  // namespace

// Values are grouped by window, so word 13, the second entry of the inputs, is 5 and belongs to
// window 1. The order must match the TXT_ offsets.
const uint32_t c331_manage::parameters_txt[160] = {
    // window shapes
    2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // window inputs
    4, 5, 1, 2, 3, 0,
    // window offsets
    100, 100, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // input crop offsets and enables
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0,
    // overlay priorities, window of each channel, area of each channel, overlay targets
    0, 1, 2, 3, 4, 5,
    6, 6, 6, 6, 6, 6, 6, 6,
    8, 8, 8, 8, 8, 8, 8, 8,
    1, 2, 3, 4, 5, 6, 7, 8,
    // switch effect, fade-in and fade-out steps
    0, 1, 1, 1, 0, 1,
    60, 60, 60, 60, 60, 60,
    60, 60, 60, 60, 60, 60,
    // memory formats, point-to-point modes, global flags
    0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0,
    0, 0, 0, 0,
    // OSD: on, h zoom, v zoom, data mode, update, scroll mode, output offsets,
    // input offsets, scroll speed, 64-dot glyphs
    0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 32, 1,
    // reserved
    0, 0, 0, 0, 0, 0, 0, 0,
};

// Clears the change marks first, then lets the copies below set them again. After construction
// every PM_INPUT is 6, which differs from each table input, so the first load marks all six
// windows. Loading again with nothing altered marks none.
void c331_manage::load_param() {
    dbg(PRN_PARAM, "[load_param]\n");
    for (int w = 0; w < 6; ++w) {
        g_chg_input[w] = 0;
        g_chg_dbd[w] = 0;
        win_setup_mark[w] = 0;
        win_attr_mark[w] = 0;
        win_stitch_mark[w][0] = win_stitch_mark[w][1] = 0;
    }
    chg_all = 0;
    osd_refresh = 0;

    const uint32_t* t = parameters_txt;
    // Copies n words per window; a window whose words change is marked.
    auto perWindow = [&](uint32_t* dst, int base, int n) {
        // Treats the destination as one flat run, so n must equal the row length of a
        // two-dimensional field. Window 2 of the offsets, for example, reads words 18 + 2 x 4 = 26
        // to 29.
        for (int w = 0; w < 6; ++w)
            for (int i = 0; i < n; ++i) {
                uint32_t v = t[base + w * n + i];
                if (dst[w * n + i] != v) {
                    dst[w * n + i] = v;
                    g_chg_input[w] = 1;
                }
            }
    };
    perWindow(&PM_WIN_SHAPE[0][0], TXT_WIN_SHAPE, 2);
    perWindow(PM_INPUT, TXT_INPUT, 1);
    perWindow(&PM_WIN_OFFSET[0][0], TXT_WIN_OFFSET, 4);
    perWindow(&PM_INPUT_OFFSET[0][0], TXT_INPUT_OFFSET, 4);
    perWindow(PM_INPUT_OFFSET_EN, TXT_INPUT_OFFSET_EN, 1);
    perWindow(PM_OVERLAY_PRI, TXT_OVERLAY_PRI, 1);
    perWindow(PM_WIN_FADE_EN, TXT_FADE_EN, 1);
    perWindow(PM_FADE_IN, TXT_FADE_IN, 1);
    perWindow(PM_FADE_OUT, TXT_FADE_OUT, 1);
    perWindow(PM_MEM_WMODE_CFG, TXT_MEM_WMODE, 1);
    perWindow(PM_WIN_DBD_MODE, TXT_DBD_MODE, 1);
    // These tables are indexed by channel rather than window, so they are copied without comparing
    // and set no window mark.
    std::copy(t + TXT_WIN_NUM, t + TXT_WIN_NUM + 8, PM_WIN_NUM);
    std::copy(t + TXT_AREA_NUM, t + TXT_AREA_NUM + 8, PM_AREA_NUM);
    std::copy(t + TXT_OVERLAY, t + TXT_OVERLAY + 8, PM_OVERLAY);
    // Resets the working memory formats to the configured ones just loaded.
    for (int w = 0; w < 6; ++w) PM_MEM_WMODE[w] = PM_MEM_WMODE_CFG[w];

    const uint32_t* o = t + TXT_OSD;
    PM_OSD_EN = static_cast<int32_t>(o[0]);
    PM_OSD_HZOOM_EN = static_cast<int32_t>(o[1]);
    PM_OSD_VZOOM_EN = static_cast<int32_t>(o[2]);
    PM_OSD_DATA_MODE = static_cast<int32_t>(o[3]);
    PM_OSD_UPDATE_BUTTON = static_cast<int32_t>(o[4]);
    PM_OSD_SCROLL_MODE = static_cast<int32_t>(o[5]);
    // Words 6 to 9 of the OSD block are the output offsets and words 10 to 13 the input offsets.
    for (int i = 0; i < 4; ++i) {
        PM_OSD_OUTPUT_OFFSET[i] = static_cast<int32_t>(o[6 + i]);
        PM_OSD_INPUT_OFFSET[i] = static_cast<int32_t>(o[10 + i]);
    }
    PM_OSD_SCROLL_SPEED = static_cast<int32_t>(o[14]);
    PM_OSD_CHAR_64DOT = static_cast<int32_t>(o[15]);
    if (PM_OSD_EN) osd_refresh = 1;

    for (int w = 0; w < 6; ++w) {
        PM_WIN_STITCHING[w] = static_cast<uint32_t>(w);
        dbg(PRN_PARAM, "[load_param] ....data = %#x, [PM_WIN_STITCHING][%#x]=%#x \n", w, w, w);
    }
    for (int i = 0; i < 4; ++i) {
        // Any nonzero flag sets chg_all, even if it has not changed since the last load; the
        // built-in flags are all zero and leave it clear.
        PM_GLOBAL_FLAGS[i] = t[TXT_GLOBAL + i];
        if (PM_GLOBAL_FLAGS[i]) chg_all = 1;
    }
    // Catches a wrong final offset at compile time, but not two fields swapped or missized in
    // between.
    static_assert(TXT_END + 8 == 160, "parameters_txt holds 160 words");

    // Prints on every load, since it does not go through dbg() and its group switch.
    for (int w = 0; w < 6; ++w)
        std::printf("load_param  WIN[%d]  win=%d  dbd=%d  input=%d  pri=%d\n", w,
                    static_cast<int>(PM_WIN_STITCHING[w]), static_cast<int>(PM_WIN_DBD_MODE[w]),
                    static_cast<int>(PM_INPUT[w]), static_cast<int>(PM_OVERLAY_PRI[w]));
}
