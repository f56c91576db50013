// Debug commands of the scaler manager: moving bars on the pattern
// generators, V-by-One receiver resets, register and parameter dumps. The PC
// starts them through processor register bytes 34 to 36 (run by the next
// pass) or register 161 (the register print, at once).
#include "c331_manage.h"

#include <cstdio>

#include "sources/varkosource.h"

namespace {

// Builds a descriptor with a width of one byte unless stated: R(0x08, 0x40, 2) is 0x084002. The
// prints below add to the address byte of such values, so they depend on this layout.
constexpr unsigned R(unsigned bank, unsigned addr, unsigned width = 1) { return C331_REG(bank, addr, width); }

// Distance between the banks of neighbouring channels: a register of bank 0x08 for the fourth
// channel (index 3) is in bank 0x08 + 3 * 0x10 = 0x38.
constexpr unsigned kChStep = 0x10;
constexpr int kOutChannels = 8;
constexpr int kInChannels = 8;

// ---- moving bars ----
// Registers of one pattern generator (banks 0x08/0x18/0x28/0x38 for output
// channels 1 to 4, 0x48/0x58 for the input side).
constexpr unsigned kBarMode = 0x57;    // 0 off
constexpr unsigned kBarClear = 0x58;   // 0x58..0x5A
constexpr unsigned kBarWidth = 0x5B;   // 2 bytes
constexpr unsigned kBarStart = 0x5D;   // 2 bytes
constexpr unsigned kBarStep = 0x5F;    // 2 bytes
constexpr unsigned kBarSpan = 0x61;    // 2 bytes
constexpr unsigned kBarColor = 0x63;   // 0x63..0x65, one byte a component
constexpr unsigned kBarSpeed = 0x66;   // 0x66..0x68, one byte a component

// Holds what differs between generators; width, start and step are the same for all and are
// constants in writeBars.
struct MovingBar {
    unsigned bank;
    unsigned mode;
    unsigned span;
    uint8_t color[3];
    uint8_t speed[3];
};

// In both tables a component has speed 3 where its colour is 0xFF and speed 0 where its colour is
// 0.
constexpr MovingBar kOutputBars[] = {
    {0x08, 9, 1376, {0xFF, 0xFF, 0xFF}, {3, 3, 3}},
    {0x18, 9, 1376, {0xFF, 0, 0}, {3, 0, 0}},
    {0x28, 9, 1376, {0, 0xFF, 0}, {0, 3, 0}},
    {0x38, 9, 1376, {0, 0, 0xFF}, {0, 0, 3}},
};
// Compared with the output rows, the mode has bit 7 added (137 is 0x89, 9 is 0x09) and the span is
// doubled, 2 * 1376 = 2752.
constexpr MovingBar kInputBars[] = {
    {0x48, 137, 2752, {0xFF, 0xFF, 0xFF}, {3, 3, 3}},
    {0x58, 137, 2752, {0, 0xFF, 0}, {0, 3, 0}},
};
// Must name the bank of every row in the two tables above: disable_slidebar walks this list, so a
// generator added to a table alone would keep its bars running.
constexpr unsigned kBarBanks[] = {0x08, 0x18, 0x28, 0x38, 0x48, 0x58};

// Programs one generator per table row with 14 register writes, the mode first. The array is taken
// by reference so that N comes from the table and a new row needs no change here.
template <size_t N>
void writeBars(c331_manage* m, int fd, const MovingBar (&bars)[N]) {
    for (const MovingBar& b : bars) {
        m->wfd(fd, R(b.bank, kBarMode), b.mode);
        // Component registers are one byte each, so i is added to the address before the
        // descriptor is built.
        for (unsigned i = 0; i < 3; ++i) m->wfd(fd, R(b.bank, kBarClear + i), 0);
        m->wfd(fd, R(b.bank, kBarWidth, 2), 160);
        m->wfd(fd, R(b.bank, kBarStart, 2), 0);
        m->wfd(fd, R(b.bank, kBarStep, 2), 32);
        m->wfd(fd, R(b.bank, kBarSpan, 2), b.span);
        for (unsigned i = 0; i < 3; ++i) m->wfd(fd, R(b.bank, kBarColor + i), b.color[i]);
        for (unsigned i = 0; i < 3; ++i) m->wfd(fd, R(b.bank, kBarSpeed + i), b.speed[i]);
    }
}

// ---- V-by-One receiver reset sequences (bank 0x02) ----
struct RegValue {
    unsigned reg;
    unsigned value;
};
// The rows must stay in this order and register 0x7F must stay listed twice: 14 clears its bit 0,
// 15 sets it again, and the three other values follow that pulse.
constexpr RegValue kVboRx1Seq[] = {
    {R(0x02, 0x7F), 14}, {R(0x02, 0x7F), 15}, {R(0x02, 0x40), 5}, {R(0x02, 0x4F), 0xFF}, {R(0x02, 0x4C), 0xAB},
};
// The same steps for the second receiver: 13 clears bit 1 of the shared register 0x7F instead of
// bit 0, and the other three addresses are 0x1C higher than the first receiver's (0x40 becomes
// 0x5C).
constexpr RegValue kVboRx2Seq[] = {
    {R(0x02, 0x7F), 13}, {R(0x02, 0x7F), 15}, {R(0x02, 0x5C), 5}, {R(0x02, 0x6B), 0xFF}, {R(0x02, 0x68), 0xAB},
};

// ---- registers the b174 check reads ----
struct NamedReg {
    unsigned reg;
    const char* name;
};
// The first four registers are two bytes wide and the last four three bytes; a wrong width would
// cut the value or pull in the neighbouring register.
constexpr NamedReg kB174Regs[] = {
    {R(0xAE, 0x40, 2), "B174_VI11FHM"}, {R(0xAE, 0x42, 2), "B174_VI13FHM"}, {R(0xAE, 0x44, 2), "B174_VI15FHM"},
    {R(0xAE, 0x46, 2), "B174_VI17FHM"}, {R(0xAE, 0x5C, 3), "B174_VI11FVM"}, {R(0xAE, 0x5F, 3), "B174_VI13FVM"},
    {R(0xAE, 0x62, 3), "B174_VI15FVM"}, {R(0xAE, 0x65, 3), "B174_VI17FVM"},
};
constexpr unsigned kIdualCtCh56 = R(0x03, 0x1A);
constexpr unsigned kIactHstCh5 = R(0x50, 0x17, 2);

// ---- per-channel registers of the register-group print ----
// Output side (bank offset 0x10 x channel).
constexpr unsigned kOsFld = R(0x16, 0x08, 4);    // five fields, 4 bytes apart
// Follows directly on the output fields: five times 4 bytes from 0x08 end at 0x1B, and five from
// 0x1C end at 0x2F, just below kOmwi.
constexpr unsigned kIsFld = R(0x16, 0x1C, 4);
constexpr unsigned kOmwi = R(0x16, 0x30);
constexpr unsigned kImwi = R(0x16, 0x31);
constexpr unsigned kOact[4] = {R(0x08, 0x40, 2), R(0x08, 0x42, 2), R(0x08, 0x44, 2), R(0x08, 0x46, 2)};
constexpr unsigned kIact[4] = {R(0x10, 0x17, 2), R(0x10, 0x19, 2), R(0x10, 0x1B, 2), R(0x10, 0x1D, 2)};
// Global bank, one register per channel.
constexpr unsigned kIchSel = R(0x00, 0x10);
// Channels lie at successive addresses here, not in successive banks: channel index 3 is at 0x74
// of bank 0. kOscwct takes the eight addresses just below, 0x69 to 0x70.
constexpr unsigned kIscwct = R(0x00, 0x71);
constexpr unsigned kOscwct = R(0x00, 0x69);

// ---- the debug input changes of the parameter dump ----
constexpr unsigned kIchBkgEnable = R(0x50, 0x4A);
constexpr unsigned kIchBkgColor = R(0x50, 0x4B, 3);
constexpr unsigned kHzoomMode = R(0x0A, 0x46);
constexpr unsigned kVzoomMode = R(0x0A, 0x4B);
constexpr unsigned kOutTimingCtrl = R(0x00, 0x55, 2);

// Register blocks printed by c331_print: every byte register from `first`
// to `last` of the bank, and of the banks `step` apart up to `count` copies.
struct PrintBlock {
    // Bank of the first copy; copy k is read from bank + 0x10 * k.
    unsigned bank;
    unsigned count;   // per-channel copies
    unsigned first;
    // Inclusive, so 0x08 to 0x7F prints 120 registers.
    unsigned last;
};
constexpr PrintBlock kPrintBlocks[] = {
    {0x00, 1, 0x08, 0x7F},   // global
    {0x01, 1, 0x08, 0x7F},   // clocks and PLLs
    {0x02, 1, 0x08, 0x7F},   // V-by-One receivers
    {0x03, 1, 0x08, 0x7F},   // input ports
    {0x04, 1, 0x08, 0x7F},   // serial flash and OSD engine
    {0x05, 1, 0x08, 0x3F},   // interrupts and sync status
    {0x06, 1, 0x08, 0x7F},   // input formats
    {0x08, 8, 0x08, 0x6F},   // output timing, active area, patterns
    {0x09, 8, 0x08, 0x1F},   // output crop
    {0x0A, 8, 0x40, 0x7F},   // zoom
    {0x0B, 8, 0x40, 0x7F},   // output processing
    {0x0C, 8, 0x08, 0x7F},   // picture quality
    {0x0E, 8, 0x08, 0x3F},   // output mixers
    {0x10, 8, 0x08, 0x7F},   // input channels
    {0x11, 8, 0x40, 0x7F},   // shrink
    {0x14, 4, 0x08, 0x7F},   // deinterlacers
    {0x16, 8, 0x08, 0x6F},   // frame stores
    {0xAE, 1, 0x08, 0x7F},   // port measurements
    {0xAF, 1, 0x08, 0x3F},
    {0xB2, 1, 0x08, 0x0F},   // identification
};

// Indexed by the wrapped dump number, so the 14 entries have to match the modulus in
// qevDbg_c331_param(int). "none" is a label and does not mean that nothing happens: 6, 8 and 9
// write registers and 10 prints two source records.
const char* const kParamNames[14] = {"c331_param", "c331_win", "c331_mem", "c331_mwi", "c331_mw1s",
                                     "c331_PI",    "none",     "none",     "none",     "none",
                                     "none",       "none",     "none",     "none"};

// Converts each element to int, so byte arrays come out as numbers rather than characters. The
// caller answers for n; it is not checked against the array.
template <typename T>
void printList(const char* name, const T* v, int n) {
    std::printf("%-20s:", name);
    for (int i = 0; i < n; ++i) std::printf(" %d", static_cast<int>(v[i]));
    std::printf("\n");
}

void printAct(const char* name, int p, const _ImageWindowDef_st& a) {
    std::printf("%s[%d]  HST=%4d  HW=%4d  VST=%4d  VW=%4d\n", name, p, a.hst, a.hw, a.vst, a.vw);
}

// Any nonzero type prints as IT6807. "Nosignal" appears for the value 1 alone; other values print
// as "Normal".
void printHdmi(int p, const HdmiInfo& h) {
    std::printf("PI_HDMI_INFO[%d] %s %s  hact:%d hsync:%d hback:%d hpol:%d htt:%d  vact:%d vsync:%d vback:%d vpol:%d "
                "vtt:%d  pfreq:%f lane:%d ip:%d datamode:%d\n",
                p, h.type ? "IT6807" : "IT6602", h.nosignal == 1 ? "Nosignal" : "Normal", h.Hact, h.Hsync, h.Hback,
                h.Hpol, h.Htotal, h.Vact, h.Vsync, h.Vback, h.Vpol, h.Vtotal, static_cast<double>(h.pfreq), h.lane,
                h.ip, h.datamode);
}

}  // namespace

// ---- moving bars and receiver resets -----------------------------------------------

void c331_manage::output_slidebar(int fd) {
    writeBars(this, fd, kOutputBars);
    dprint("\n output_slidebar over \n");
}

void c331_manage::input_slidebar(int fd) {
    writeBars(this, fd, kInputBars);
    dprint("\n input_slidebar over \n");
}

// Switches the generators off through the mode register alone; the size, colour and speed
// registers are left as they are, and writeBars sets them anew on the next start.
void c331_manage::disable_slidebar(int fd) {
    for (unsigned bank : kBarBanks) wfd(fd, R(bank, kBarMode), 0);
    dprint("\n disable_slidebar over \n");
}

// Writes the table from first to last row with no pause and no read-back; the second receiver's
// method does the same with its own table.
void c331_manage::vbyone_rx_ch1_seq(int fd) {
    for (const RegValue& s : kVboRx1Seq) wfd(fd, s.reg, s.value);
    dprint("\n vbyone_rx_ch1_seq over \n");
}

void c331_manage::vbyone_rx_ch2_seq(int fd) {
    for (const RegValue& s : kVboRx2Seq) wfd(fd, s.reg, s.value);
    dprint("\n vbyone_rx_ch2_seq over \n");
}

// The eight measurements are printed one higher than the register holds, 2199 as 2200, while
// B3_IDUALCTCH56 is printed as read.
void c331_manage::read_c331_b174bug(int fd) {
    for (const NamedReg& r : kB174Regs) {
        const unsigned v = rfd(fd, r.reg) + 1;
        dprint("\n read_c331_b174bug(%s=%u ) over \n", r.name, v);
    }
    dprint("\n read_c331_b174bug(B3_IDUALCTCH56=%u ) over \n", rfd(fd, kIdualCtCh56));
}

// Adds 100 to the register and does not restore it, so repeated calls add up: 40 becomes 140, then
// 240. The second message shows a fresh read, not the computed sum.
void c331_manage::write_read_c331_b80_iacthstch5(int fd) {
    const unsigned before = rfd(fd, kIactHstCh5);
    dprint("\n write_read_c331_b80_iacthstch5(B80_IACTHSTCH5=%u ) \n", before);
    wfd(fd, kIactHstCh5, before + 100);
    const unsigned after = rfd(fd, kIactHstCh5);
    dprint("\n write_read_c331_b80_iacthstch5(B80_IACTHSTCH5=%u ) over \n", after);
}

// ---- parameter dumps -----------------------------------------------------------------

void c331_manage::qevDbg_c331_param(int index) {
    // The C++ remainder keeps the sign: -1 % 14 is -1, and adding 14 before the second remainder
    // gives 13, while 15 gives 1. The result is always a valid index into kParamNames.
    const int n = ((index % 14) + 14) % 14;
    dprint("[qevDbg_c331_param] %s\n", kParamNames[n]);
    switch (n) {
    // The overload without an argument checks dbgOn() itself. The other cases that use printf
    // check it here, and the register writes of 6, 8 and 9 do not depend on it.
    case 0: qevDbg_c331_param(); break;
    case 1:
        if (!dbgOn()) break;
        for (int p = 0; p < 6; ++p) {
            std::printf("port %d  PI_UPDATE=%u  PI_STATE=%u  PI_HTOTAL=%u  PI_VTOTAL=%u\n", p, PI_UPDATE[p],
                        PI_STATE[p], PI_HTOTAL[p], PI_VTOTAL[p]);
            printAct("PI_ACT", p, PI_ACT[p]);
            printList("PI_PORT_INFO", PI_PORT_INFO[p], PINFO_WORDS);
        }
        break;
    case 2:
        if (!dbgOn()) break;
        for (int w = 0; w < 6; ++w) {
            std::printf("win %d  x=%d y=%d w=%d h=%d src=%d  input port=%u\n", w, pwinfo[w].x, pwinfo[w].y,
                        pwinfo[w].w, pwinfo[w].h, pwinfo[w].src, PM_INPUT[w]);
            printList("  input channels", win_ich[w], 9);
            printList("  output channels", pwinfo[w].ochLst, 8);
        }
        printList("output layers", PM_OVERLAY, 8);
        printList("PM_OVERLAY_PRI", PM_OVERLAY_PRI, 6);
        break;
    case 5:
        if (!dbgOn()) break;
        for (int p = 0; p < 6; ++p) {
            std::printf("port %d  PI_UPDATE=%u  PI_STATE=%u\n", p, PI_UPDATE[p], PI_STATE[p]);
            printList("PI_PORT_INFO", PI_PORT_INFO[p], PINFO_WORDS);
            printHdmi(p, PI_HDMI_INFO[p]);
            printAct("PI_ACT", p, PI_ACT[p]);
        }
        break;
    case 6:
        for (int och = 0; och < kOutChannels; ++och) {
            // Reaches the eight output channels through the bank offset, from bank 0x08 to bank
            // 0x78. The old values are not kept, so the change stays until these registers are
            // written again.
            wr(R(0x08, 0x49, 3), 0xFFFFFF, kChStep * och);
            wr(R(0x08, 0x48), 1, kChStep * och);
        }
        break;
    case 8:
        dprint("\n .........input change........... ");
        for (int c = 0; c < kInChannels; ++c) {
            wr(kIchBkgEnable, 1, kChStep * c);
            wr(kIchBkgColor, 0x80FF80, kChStep * c);
        }
        break;
    case 9:
        dprint("\n .........B10_HZOOMCTCH1/B10_VZOOMCTCH1 change........... ");
        // No bank offset is passed, unlike in case 6, so the two writes name bank 0x0A alone.
        wr(kHzoomMode, 3);
        wr(kVzoomMode, 3);
        break;
    case 10:
        if (!dbgOn()) break;
        // source_records() may give null, and then nothing is printed. Of the records, 4 and 5
        // alone are shown.
        if (HdmiInfo* rec = source_records())
            for (int s = 4; s < 6; ++s) printHdmi(s, rec[s]);
        break;
    // Numbers 3, 4, 7 and 11 to 13 end here; for them the name line above is the whole output.
    default: break;
    }
}

// Prints values held in memory and reads no chip register, so the output shows the program's
// settings and can differ from what c331_print reads.
void c331_manage::qevDbg_c331_param() {
    if (!dbgOn()) return;
    std::printf("PS_SYSCLK=%u PS_MEMCLK=%u PS_MEMCLK4=%u PS_REFCLK=%u PS_REFCLK2=%u\n", PS_SYSCLK, PS_MEMCLK,
                PS_MEMCLK4, PS_REFCLK, PS_REFCLK2);
    std::printf("PS_ACTHW=%u PS_ACTVW=%u PS_HTOTAL=%u PS_VTOTAL=%u PS_HSW=%u PS_HBP=%u PS_VSW=%u PS_VBP=%u\n",
                PS_ACTHW, PS_ACTVW, PS_HTOTAL, PS_VTOTAL, PS_HSW, PS_HBP, PS_VSW, PS_VBP);
    std::printf("PS_VBOTX_MODE=%u PS_VBOTX_LAYOUT=%u PS_PANEL_HW=%u PS_PANEL_VW=%u PS_PANEL_HSHAPE=%u "
                "PS_PANEL_VSHAPE=%u\n",
                PS_VBOTX_MODE, PS_VBOTX_LAYOUT, PS_PANEL_HW, PS_PANEL_VW, PS_PANEL_HSHAPE, PS_PANEL_VSHAPE);
    std::printf("PS_OAOIHST=%u PS_OAOIHED=%u PS_OAOIVST=%u PS_OAOIVED=%u PS_ACTHST=%u PS_ACTVST=%u\n", PS_OAOIHST,
                PS_OAOIHED, PS_OAOIVST, PS_OAOIVED, PS_ACTHST, PS_ACTVST);
    std::printf("PS_SFL_ADDR=%08x PS_MEM_OSD=%08x PS_MEM_OSD1=%08x PS_FONT_ADDR=%08x\n", PS_SFL_ADDR, PS_MEM_OSD,
                PS_MEM_OSD1, PS_FONT_ADDR);
    for (int w = 0; w < 6; ++w) {
        std::printf("win %d:", w);
        printList(" PM_WIN_SHAPE", PM_WIN_SHAPE[w], 2);
        printList("       PM_WIN_OFFSET", PM_WIN_OFFSET[w], 4);
    }
    printList("PM_INPUT", PM_INPUT, 6);
    printList("PM_INPUT_OFFSET_EN", PM_INPUT_OFFSET_EN, 6);
    printList("PM_WIN_NUM", PM_WIN_NUM, 8);
    printList("PM_AREA_NUM", PM_AREA_NUM, 8);
    printList("PM_OVERLAY", PM_OVERLAY, 8);
    std::printf("PM_OSD_EN=%d HZOOM=%d VZOOM=%d DATA_MODE=%d UPDATE=%d SCROLL_MODE=%d SCROLL_SPEED=%d CHAR_64DOT=%d\n",
                PM_OSD_EN, PM_OSD_HZOOM_EN, PM_OSD_VZOOM_EN, PM_OSD_DATA_MODE, PM_OSD_UPDATE_BUTTON,
                PM_OSD_SCROLL_MODE, PM_OSD_SCROLL_SPEED, PM_OSD_CHAR_64DOT);
    printList("PM_OSD_OUTPUT_OFFSET", PM_OSD_OUTPUT_OFFSET, 4);
    printList("PM_OSD_INPUT_OFFSET", PM_OSD_INPUT_OFFSET, 4);
    std::printf("fonts: 32ASCII=%06x 32CHN=%06x 64ASCII=%06x 64CHN=%06x\n", g_font_addr_32ASCII, g_font_addr_32CHN,
                g_font_addr_64ASCII, g_font_addr_64CHN);
    // Stops after 64 lines even when g_unicode_line is larger. A line ends after 128 characters or
    // at the first one whose two bytes are both zero; k < 128 is tested first so that nothing
    // behind the last character is read. The cast to uint8_t keeps a signed char such as 0xE4 from
    // printing as ffffffe4.
    for (int line = 0; line < g_unicode_line && line < 64; ++line) {
        std::printf("osd line %d:", line);
        for (int k = 0; k < 128 && (g_unicode_text[line][k][0] || g_unicode_text[line][k][1]); ++k)
            std::printf(" %02x%02x", static_cast<uint8_t>(g_unicode_text[line][k][0]),
                        static_cast<uint8_t>(g_unicode_text[line][k][1]));
        std::printf("\n");
    }
    std::printf("PS_BMP_ADDR=%x PS_BMP_HACT=%d PS_BMP_VACT=%d PS_BMPCP_ADDR=%x\n", PS_BMP_ADDR, PS_BMP_HACT,
                PS_BMP_VACT, PS_BMPCP_ADDR);
    std::printf("PS_BG_HACT=%d PS_BG_VACT=%d PS_BG_COLOR=%06x PS_BG_TRANS=%d PS_CHAR_HST=%d PS_CHAR_VST=%d "
                "PS_CHAR_COLOR=%06x\n",
                PS_BG_HACT, PS_BG_VACT, PS_BG_COLOR, PS_BG_TRANS, PS_CHAR_HST, PS_CHAR_VST, PS_CHAR_COLOR);
    std::printf("PS_CHAR_ADDR 32ASCII=%x 32CHN=%x 64ASCII=%x 64CHN=%x  SIZE %d %d %d %d\n", PS_CHAR_ADDR_32ASCII,
                PS_CHAR_ADDR_32CHN, PS_CHAR_ADDR_64ASCII, PS_CHAR_ADDR_64CHN, PS_CHAR_SIZE_32ASCII,
                PS_CHAR_SIZE_32CHN, PS_CHAR_SIZE_64ASCII, PS_CHAR_SIZE_64CHN);
    for (int p = 0; p < 6; ++p) printHdmi(p, PI_HDMI_INFO[p]);
}

// Group 0 is the one group handled; any other number prints the message and reads nothing. The
// window lists come from memory, the channel lines after them from registers.
void c331_manage::qevDbg_c331_print_regGrp(int group) {
    if (!dbgOn()) return;
    if (group != 0) {
        std::printf("\t not found valid grp!!!!!!!\n");
        return;
    }
    for (int w = 0; w < 6; ++w) {
        printList("win input channels", win_ich[w], 9);
        printList("win output channels", pwinfo[w].ochLst, 8);
    }
    for (int c = 0; c < kOutChannels; ++c) {
        // Passed to rd as a bank offset, so that one descriptor serves all channels: with c = 2,
        // kOact[0] is read from bank 0x28.
        const unsigned off = kChStep * static_cast<unsigned>(c);
        std::printf("ch%d OSFLD", c);
        // The multiplication binds tighter than the shift, so 4 * j lands in the descriptor's
        // address byte: for j = 2, 0x160804 becomes 0x161004, which is address 0x10 with the width
        // still 4.
        for (unsigned j = 0; j < 5; ++j) std::printf(" %08x", rd(kOsFld + (4 * j << 8), off));
        std::printf("  ISFLD");
        for (unsigned j = 0; j < 5; ++j) std::printf(" %08x", rd(kIsFld + (4 * j << 8), off));
        std::printf("\n    OMWI=%u IMWI=%u", rd(kOmwi, off), rd(kImwi, off));
        std::printf("  OACT %u %u %u %u", rd(kOact[0], off), rd(kOact[1], off), rd(kOact[2], off), rd(kOact[3], off));
        std::printf("  IACT %u %u %u %u", rd(kIact[0], off), rd(kIact[1], off), rd(kIact[2], off), rd(kIact[3], off));
        // These registers step by address within bank 0, so c goes into the address byte and no
        // bank offset is passed: channel index 3 reads kIchSel at address 0x13.
        std::printf("\n    ICHSEL=%u ISCWCT=%u OSCWCT=%u\n", rd(kIchSel + (static_cast<unsigned>(c) << 8)),
                    rd(kIscwct + (static_cast<unsigned>(c) << 8)), rd(kOscwct + (static_cast<unsigned>(c) << 8)));
    }
}

// One call makes 7200 single-byte reads in table order, so the values are not a snapshot of one
// moment.
void c331_manage::c331_print() {
    for (const PrintBlock& b : kPrintBlocks)
        for (unsigned k = 0; k < b.count; ++k)
            for (unsigned a = b.first; a <= b.last; ++a) {
                // The printed number is the whole descriptor, width included: bank 0x38, address
                // 0x40 appears as 384001.
                const unsigned reg = R(b.bank + kChStep * k, a);
                const unsigned v = rd(reg);
                dprint("%06X  %08Xh\n", reg, v);
            }
}

// Prints what the two bytes mean, then writes them as one two-byte register. With low = 0x0B and
// high = 0, output 1 prints as enabled, XTALCLK, VS 1, FLD 0, output 2 as disabled with PIPLLCLK,
// and the register gets 0x000B.
void c331_manage::c331_outputTimmingCtrlReg(char low, char high) {
    // Per output (low byte output 1, high byte output 2): bit 0 sync enable,
    // bits 1-2 clock, bits 3-4 vertical sync source, bits 5-7 field source.
    static const char* const kClock[4] = {"PIPLLCLK", "XTALCLK", "CLK", "CLK"};
    // Where char is signed, a low byte of 0x80 would otherwise widen to 0xFFFFFF80 and fill the
    // high byte with ones in the final write.
    const uint8_t b[2] = {static_cast<uint8_t>(low), static_cast<uint8_t>(high)};
    for (int o = 0; o < 2; ++o) {
        dprint("POSY%dEN: %s\n", o + 1, (b[o] & 1) ? "Enable" : "Disable");
        dprint("PO%dCLK: %s\n", o + 1, kClock[(b[o] >> 1) & 3]);
        dprint("PO%dVS: %d\n", o + 1, (b[o] >> 3) & 3);
        dprint("PO%dFLD: %d\n", o + 1, (b[o] >> 5) & 7);
    }
    wr(kOutTimingCtrl, static_cast<unsigned>(b[0]) | static_cast<unsigned>(b[1]) << 8);
}

// Lists, for both clocks, the values of htt from 100 to 17407 that divide the clock without
// remainder; no register is touched. 352 is listed for 9900000 (352 * 28125) but not for 4950000,
// which would need 14062.5.
void c331_manage::c331_calc_PixelCLK() {
    static const struct {
        unsigned clock;
        const char* name;
    } kClocks[] = {{9900000, "9.9MHz"}, {4950000, "4.95MHz"}};
    for (const auto& c : kClocks) {
        dprint("[c331_calc_PixelCLK] %s\n", c.name);
        for (unsigned htt = 100; htt <= 17407; ++htt)
            if (c.clock % htt == 0) dprint("htt:%u\n", htt);
    }
}

void c331_manage::c331_debugEnv() {}
