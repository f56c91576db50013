/*
 * Drives HDMI receiver chips over I2C, with cur choosing which of four inputs the per-input state
 * belongs to. Each IT6602_fsm pass reads and acknowledges the chip's interrupts, advances the
 * video and audio state machines, steps running equaliser searches and finally serves postponed
 * port events. Waits are mostly counted in passes, though some resets sleep in the calling thread.
 * Banked registers are reached by switching the bank and returning to bank 0, which the other
 * accesses rely on. Measured timing goes out through varkosource and the hdminfo records, the
 * latter under a mutex.
 */
#include "varko_it6602.h"

#include <cstdio>
#include <cstring>

#include "core/global.h"
#include "core/utils.h"
#include "drv_i2c.h"
#include "platform/pf.h"
#include "varkosource.h"

// Prints only while g_debugSwitch is 254; otherwise the arguments are not even evaluated, so they
// must not carry needed side effects. The do/while form keeps the macro one statement, which the
// unbraced if/else in tmdsClockOf needs.
#define IT_DBG(...)                                         \
    do {                                                    \
        if (g_debugSwitch == 254) std::printf(__VA_ARGS__); \
    } while (0)

namespace {

// ---- bank 0 registers (0x00-0x0F are the same in every bank) ----
constexpr uint8_t REG_ID0 = 0x00;
// Registers 0x05 to 0x0A are read as one run by the interrupt handler, which indexes its copy by
// the distance from this address.
constexpr uint8_t REG_INT_P0 = 0x05;
constexpr uint8_t REG_INT_P1 = 0x06;
constexpr uint8_t REG_INT_SYS = 0x07;
constexpr uint8_t REG_INT_3D = 0x08;
constexpr uint8_t REG_INT_DESKEW = 0x09;
constexpr uint8_t REG_P0_STATUS = 0x0A;
constexpr uint8_t REG_P1_STATUS = 0x0B;
constexpr uint8_t REG_IPLL = 0x0C;
// Bits 0-1 select the bank. Code that switches to bank 1 or 2 has to come back to bank 0 before it
// returns, because bank 0 accesses do not select their bank first.
constexpr uint8_t REG_BANK = 0x0F;
constexpr uint8_t REG_AUDIO_RST = 0x10;
constexpr uint8_t REG_CSC_CTRL = 0x50;
constexpr uint8_t REG_PORT_SEL = 0x51;
constexpr uint8_t REG_AUDIO_OUT = 0x52;
constexpr uint8_t REG_VIDEO_OUT = 0x53;
constexpr uint8_t REG_AUDIO_PATH = 0x54;
constexpr uint8_t REG_VIDEO_RST = 0x64;
constexpr uint8_t REG_CSC = 0x65;
constexpr uint8_t REG_3D_CTRL = 0x66;
constexpr uint8_t REG_RANGE_CTRL = 0x67;
constexpr uint8_t REG_RANGE_GAIN = 0x68;
constexpr uint8_t REG_VIDEO_WAIT = 0x6A;
constexpr uint8_t REG_DVI_INPUT = 0x71;
constexpr uint8_t REG_AUD_FIFO = 0x74;
constexpr uint8_t REG_PCLK_MEASURE = 0x77;
constexpr uint8_t REG_AUD_STATUS = 0x7B;
constexpr uint8_t REG_HWMUTE = 0x7D;
constexpr uint8_t REG_VIDEO_ON = 0x84;
constexpr uint8_t REG_3D_ENABLE = 0x85;
constexpr uint8_t REG_TMDS_RANGE = 0x90;
constexpr uint8_t REG_VID_MODE = 0x99;
constexpr uint8_t REG_PCLK_COUNT = 0x9A;
// From here to REG_SYNC_POL get_vid_info copies every register into an array and addresses it
// relative to this one, so this must stay the lowest of the group.
constexpr uint8_t REG_HTOTAL_L = 0x9C;
constexpr uint8_t REG_HTOTAL_H = 0x9D;
constexpr uint8_t REG_HACT_L = 0x9E;
constexpr uint8_t REG_HACT_H = 0x9F;
constexpr uint8_t REG_HSYNC_L = 0xA0;
// Shared high bits: bit 0 extends the sync width, bits 4-7 extend the front porch.
constexpr uint8_t REG_H_HIGH = 0xA1;
constexpr uint8_t REG_HFRONT_L = 0xA2;
constexpr uint8_t REG_VTOTAL_L = 0xA3;
// Shared high bits: bits 0-3 extend the vertical total, bits 4-7 the active line count.
constexpr uint8_t REG_V_HIGH = 0xA4;
constexpr uint8_t REG_VACT_L = 0xA5;
constexpr uint8_t REG_VSYNC = 0xA6;
constexpr uint8_t REG_VFRONT = 0xA7;
constexpr uint8_t REG_SYNC_POL = 0xA8;
constexpr uint8_t REG_AUD_CAP_FS = 0xAE;
constexpr uint8_t REG_AUD_CAP_FLAGS = 0xAA;
constexpr uint8_t REG_AUD_CAP_CH = 0xAB;
constexpr uint8_t REG_PORT_CFG = 0xC0;
constexpr uint8_t REG_INT_EQ = 0xD0;
// ---- bank 1 ----
constexpr uint8_t B1_OSC_RANGE = 0x50;
constexpr uint8_t B1_OSC_CTRL = 0x51;
constexpr uint8_t B1_OSC_MODE = 0x53;
constexpr uint8_t B1_OSC_EN = 0x56;
constexpr uint8_t B1_OSC_CLK = 0x57;
constexpr uint8_t B1_OSC_DATA = 0x61;
constexpr uint8_t B1_CSC_MATRIX = 0x70;
constexpr uint8_t B1_HPD = 0xB0;
constexpr uint8_t B1_OPLL_P0 = 0xB2;
constexpr uint8_t B1_ERR_CTRL = 0xB6;
// 3D frame generator (bank 1)
constexpr uint8_t B1_3D_LR_START = 0x8F;
constexpr uint8_t B1_3D_LR_MID = 0x90;
constexpr uint8_t B1_3D_LR_END = 0x91;
constexpr uint8_t B1_3D_ACT_START = 0x92;
constexpr uint8_t B1_3D_ACT_MID = 0x93;
constexpr uint8_t B1_3D_ACT_END = 0x94;
constexpr uint8_t B1_3D_VTOTAL_L = 0x9C;
constexpr uint8_t B1_3D_VTOTAL_H = 0x9D;
constexpr uint8_t B1_3D_SYNC_END = 0x9F;
// ---- bank 2 ----
constexpr uint8_t B2_AVI_DB1 = 0x14;   // bits 5-6 colour mode
constexpr uint8_t B2_AVI_DB2 = 0x15;   // bits 6-7 colorimetry
constexpr uint8_t B2_AVI_DB3 = 0x16;   // bits 4-6 extended colorimetry, bits 2-3 RGB range
constexpr uint8_t B2_AVI_VIC = 0x18;
constexpr uint8_t B2_AVI_DB5 = 0x19;   // bits 6-7 YCC range
constexpr uint8_t B2_VSIF_HB0 = 0x24;
constexpr uint8_t B2_PCLK_0 = 0xC0;

// Port 0 status bits (register 0x0A; 0x0B for port 1).
constexpr uint8_t ST_5V = 0x01;
constexpr uint8_t ST_HDMI = 0x02;
constexpr uint8_t ST_CLOCK = 0x08;
constexpr uint8_t ST_CLOCK_STABLE = 0x40;
constexpr uint8_t ST_SCDT = 0x80;

// Event flags, port 0 in bits 0-2 and port 1 in bits 4-6.
constexpr uint8_t EV_HOLD = 0x01;
// EV_TMDS and EV_EQ are postponed jobs, TMDSCheck and HDMIStartEQDetect. They wait in HDMIIntEvent
// until EV_HOLD has run out and the port has a clock.
constexpr uint8_t EV_TMDS = 0x02;
constexpr uint8_t EV_EQ = 0x04;

// m_bUpHDMIMode bits.
constexpr uint8_t UP_HDMI_MODE = 0x08;
// Set by the interrupt handler when the AVI bytes change and consumed by the video handler while
// video is on; entering VSTATE_SyncWait drops it.
constexpr uint8_t UP_RECONFIGURE = 0x20;

// Input video mode bits.
constexpr uint8_t IN_COLOR_MASK = 0x03;
constexpr uint8_t IN_RGB = 0, IN_YUV422 = 1, IN_YUV444 = 2;
constexpr uint8_t IN_ITU709 = 0x10;
constexpr uint8_t IN_16_235 = 0x20;

// State of an equaliser search that is not running; HDMIStartEQDetect refuses to begin from any
// other state.
constexpr uint8_t EQ_IDLE = 255;
constexpr uint32_t OSC_NOMINAL = 48696;
// Accepted counts run from 24347 to 73045, that is 48696 plus or minus 24349.
constexpr uint32_t OSC_TOLERANCE = 24349;
constexpr uint32_t OSC_WIDE_LIMIT = 4869599;
// Shared by the ECC and deskew counters: the 22nd event triggers the reaction and restarts the
// count.
constexpr uint8_t ECC_EVENTS = 22;
// Compared with "greater than", so the 22nd counted pass without sync starts the recovery.
constexpr uint8_t SCDT_WAIT_PASSES = 21;
constexpr uint8_t MAX_TOGGLES = 16;
constexpr uint8_t IPLL_CHECKS = 16;

// Registers of one HDMI port of the chip.
struct PortRegs {
    uint8_t intReg, status, rsCtrl, eqEnable, eqValue, deskew, laneReset;
    uint8_t ipllOvw;      // bank 1
    uint8_t ipllIntTest;  // register 0x0C bit tested by the clock interrupt
    uint8_t ipllLock;     // register 0x0C bits of a locked IPLL
    uint8_t pllState;     // register 0x4E bit
    uint8_t tmdsCount;
    uint8_t rangeX2, rangeX4;   // register 0x90 bits
    uint8_t errFirst;     // first of five error registers
    uint8_t ampStatus, ampValues, laneCtrl;   // bank 1
    uint8_t eqIntAck;     // written to 0xD0 after an amplitude interrupt
    uint8_t evShift;
};
// Indexed by port number, with members in the order of PortRegs. evShift moves the event flags to
// the port's half of HDMIIntEvent: EV_EQ is 0x04 for port 0 and 0x40 for port 1.
const PortRegs kPort[2] = {
    {REG_INT_P0, REG_P0_STATUS, 0x22, 0x26, 0x27, 0x20, 0x11, 0xB1, 0x40, 0xC0, 0x40, 0x91, 0x01, 0x02, 0xB2, 0xD0, 0xD5, 0xB5, 0x30, 0},
    {REG_INT_P1, REG_P1_STATUS, 0x3A, 0x3E, 0x3F, 0x38, 0x18, 0xC1, 0x80, 0x80, 0x80, 0x92, 0x04, 0x08, 0xB7, 0xD8, 0xDD, 0xC5, 0xC0, 4},
};
constexpr uint8_t REG_PLL_STATE = 0x4E;

// ---- colour-space matrices: three offsets and nine coefficients (s2.10, little-endian) ----
struct CscMatrix {
    uint8_t bytes[21];
};
// Scales by 1024, rounds half away from zero and keeps 13 bits of two's complement. 1.164 becomes
// 1192 = 0x04A8, and -0.213 becomes -218 = 0x1F26. Coefficients must stay within -4 to just under
// 4.
constexpr uint16_t fix10(double c) {
    return static_cast<uint16_t>(static_cast<int16_t>(c < 0 ? c * 1024 - 0.5 : c * 1024 + 0.5)) & 0x1FFF;
}
// Produces the register image that SetColorSpaceConvert writes in one transfer: three offsets,
// then each coefficient low byte first. 1.164 is stored as A8 04.
constexpr CscMatrix makeCsc(uint8_t o0, uint8_t o1, uint8_t o2, double c0, double c1, double c2, double c3, double c4,
                            double c5, double c6, double c7, double c8) {
    const double c[9] = {c0, c1, c2, c3, c4, c5, c6, c7, c8};
    CscMatrix m{{o0, o1, o2}};
    for (int i = 0; i < 9; ++i) {
        m.bytes[3 + 2 * i] = static_cast<uint8_t>(fix10(c[i]) & 0xFF);
        m.bytes[4 + 2 * i] = static_cast<uint8_t>(fix10(c[i]) >> 8);
    }
    return m;
}
// Rows: R (or Y), G (or U), B (or V); columns the three inputs.
constexpr CscMatrix bCSCMtx_RGB_16_235_RGB_0_255 = makeCsc(0x10, 0x10, 0x10, 1.164, 0, 0, 0, 1.164, 0, 0, 0, 1.164);
constexpr CscMatrix bCSCMtx_RGB_0_255_RGB_16_235 = makeCsc(0x10, 0x10, 0x10, 0.859, 0, 0, 0, 0.859, 0, 0, 0, 0.859);
constexpr CscMatrix bCSCMtx_YUV2RGB_ITU709_0_255 =
    makeCsc(0x10, 0x80, 0x80, 1.164, 0, 1.793, 1.164, -0.213, -0.533, 1.164, 2.112, 0);
// Luma offset 0 and gain 1.0 leave the luma range as it is, whereas the 0_255 variant removes the
// offset of 16 and stretches by 1.164, about 255/219.
constexpr CscMatrix bCSCMtx_YUV2RGB_ITU709_16_235 =
    makeCsc(0x00, 0x80, 0x80, 1.0, 0, 1.540, 1.0, -0.183, -0.459, 1.0, 1.816, 0);
constexpr CscMatrix bCSCMtx_YUV2RGB_ITU601_0_255 =
    makeCsc(0x10, 0x80, 0x80, 1.164, 0, 1.596, 1.164, -0.391, -0.813, 1.164, 2.018, 0);
constexpr CscMatrix bCSCMtx_YUV2RGB_ITU601_16_235 =
    makeCsc(0x00, 0x80, 0x80, 1.0, 0, 1.371, 1.0, -0.336, -0.698, 1.0, 1.732, 0);
constexpr CscMatrix bCSCMtx_RGB2YUV_ITU709_0_255 =
    makeCsc(0x10, 0x80, 0x80, 0.183, 0.614, 0.062, -0.101, -0.339, 0.439, 0.439, -0.399, -0.040);
constexpr CscMatrix bCSCMtx_RGB2YUV_ITU709_16_235 =
    makeCsc(0x00, 0x80, 0x80, 0.213, 0.715, 0.072, -0.117, -0.394, 0.511, 0.511, -0.464, -0.047);
constexpr CscMatrix bCSCMtx_RGB2YUV_ITU601_0_255 =
    makeCsc(0x10, 0x80, 0x80, 0.257, 0.504, 0.098, -0.148, -0.291, 0.439, 0.439, -0.368, -0.071);
constexpr CscMatrix bCSCMtx_RGB2YUV_ITU601_16_235 =
    makeCsc(0x00, 0x80, 0x80, 0.299, 0.587, 0.114, -0.172, -0.339, 0.511, 0.511, -0.428, -0.083);

// Output bus of each output mode: colour space (0 RGB, 1 YUV422, 2 YUV444),
// register 0x51 bits 2, 5, 6 (DDR, embedded sync, CCIR656), register 0x65
// bits 6-7 (0 normal, 1 half bus, 2 BTA1004).
struct VOutMode {
    uint8_t colour, reg51, busMode;
    bool ddr, halfBus;
};
// Indexed by the output mode number, in the order of VModeStateStr. Mode 5, for example, has 0x24
// for register 0x51, which is embedded sync (0x20) plus DDR (0x04). The ddr flag repeats bit 2 of
// reg51 and must agree with it.
const VOutMode kVOutModes[16] = {
    {0, 0x00, 0, false, false}, {2, 0x00, 0, false, false}, {0, 0x04, 0, true, false}, {2, 0x04, 0, true, false},
    {1, 0x20, 0, false, false}, {1, 0x24, 0, true, false},  {1, 0x00, 0, false, false}, {1, 0x04, 0, true, false},
    {1, 0x60, 0, false, false}, {1, 0x64, 0, true, false},  {1, 0x40, 0, false, false}, {1, 0x44, 0, true, false},
    {0, 0x00, 1, false, true},  {2, 0x00, 1, false, true},  {1, 0x00, 2, false, false}, {1, 0x04, 2, true, false},
};
constexpr uint8_t REG51_BUS_BITS = 0x64;

// Frame-packing 3D sync generator, one record per VIC, ended by VIC 255.
struct Sync3D {
    uint8_t vic;
    uint16_t vtotal, actStart, actEnd, syncEnd, act2D;
};
// IT6602_DE3DFrame searches this list from the top, and the record with VIC 255 stops the search,
// so it has to stay last.
const Sync3D t_3d_syncgen[] = {
    {1, 524, 559, 514, 526, 480},     {2, 524, 560, 515, 530, 480},     {3, 524, 560, 515, 530, 480},
    {17, 624, 668, 619, 629, 576},    {18, 624, 668, 619, 629, 576},    {60, 749, 774, 744, 754, 720},
    {61, 749, 774, 744, 754, 720},    {62, 749, 774, 744, 754, 720},    {19, 749, 774, 744, 754, 720},
    {4, 749, 774, 744, 754, 720},     {32, 1124, 1165, 1120, 1129, 1080}, {33, 1124, 1165, 1120, 1129, 1080},
    {34, 1124, 1165, 1120, 1129, 1080}, {255, 0, 0, 0, 0, 0},
};

}  // namespace

// Rows are {register, mask, value}, applied in order up to register 0xFF. The 0x0F rows switch the
// bank for the rows after them, and register 0x10 is deliberately written several times in a row
// as a sequence, so rows cannot be sorted or merged. The last 0x0F row returns to bank 0, which
// the code after the table expects.
const IT6602_RegSet varko_it6602::IT6602_HDMI_INIT_TABLE[] = {
    {0x0F, 0x03, 0x00}, {0x10, 0xFF, 0x08}, {0x0F, 0x03, 0x00}, {0x10, 0xFF, 0x17}, {0x11, 0xFF, 0x1F},
    {0x18, 0xFF, 0x1F}, {0x12, 0xFF, 0xF8}, {0x10, 0xFF, 0x10}, {0x11, 0xFF, 0xA0}, {0x18, 0xFF, 0xA0},
    {0x12, 0xFF, 0x00}, {0x0F, 0x03, 0x01}, {0xB0, 0x03, 0x00}, {0x0F, 0x03, 0x00}, {0x17, 0xC0, 0x80},
    {0x1E, 0xC0, 0x00}, {0x16, 0x08, 0x08}, {0x1D, 0x08, 0x08}, {0x2B, 0xFF, 0x07}, {0x31, 0xFF, 0x09},
    {0x49, 0xFF, 0x09}, {0x35, 0x1E, 0x14}, {0x4B, 0x1E, 0x14}, {0x54, 0xFF, 0x11}, {0x6A, 0xFF, 0x81},
    {0x74, 0xFF, 0xA0}, {0x50, 0x1F, 0x12}, {0x65, 0x0C, 0x00}, {0x7A, 0x80, 0x80}, {0x85, 0x02, 0x02},
    {0xC0, 0x03, 0x03}, {0x87, 0xFF, 0x00}, {0x71, 0x08, 0x00}, {0x37, 0xFF, 0xA6}, {0x4D, 0xFF, 0xA6},
    {0x67, 0x80, 0x00}, {0x7A, 0x50, 0x50}, {0x77, 0x80, 0x80}, {0x0F, 0x03, 0x01}, {0xC0, 0x8C, 0x88},
    {0x0F, 0x03, 0x00}, {0x7E, 0x40, 0x40}, {0x52, 0x20, 0x20}, {0x53, 0xCF, 0x4F}, {0x58, 0xFF, 0x33},
    {0x59, 0xFF, 0xAA}, {0x25, 0xFF, 0x1F}, {0x3D, 0xFF, 0x1F}, {0x27, 0xFF, 0x1F}, {0x28, 0xFF, 0x1F},
    {0x29, 0xFF, 0x1F}, {0x3F, 0xFF, 0x1F}, {0x40, 0xFF, 0x1F}, {0x41, 0xFF, 0x1F}, {0x0F, 0x03, 0x01},
    {0xBC, 0xFF, 0x06}, {0xCC, 0xFF, 0x00}, {0xC6, 0x07, 0x03}, {0xB5, 0x03, 0x03}, {0xB8, 0x80, 0x00},
    {0xB6, 0x07, 0x03}, {0x10, 0xFF, 0x00}, {0x11, 0xFF, 0x00}, {0x12, 0xFF, 0x00}, {0x13, 0xFF, 0x00},
    {0x28, 0xFF, 0x00}, {0x29, 0xFF, 0x00}, {0x2A, 0xFF, 0x00}, {0x2B, 0xFF, 0x00}, {0x2C, 0xFF, 0x00},
    {0x0F, 0x03, 0x00}, {0x22, 0xFF, 0x00}, {0x3A, 0xFF, 0x00}, {0x26, 0xFF, 0x00}, {0x3E, 0xFF, 0x00},
    {0x63, 0xFF, 0x3F}, {0x73, 0x08, 0x00}, {0x60, 0x40, 0x00}, {0x2A, 0x01, 0x00}, {0x42, 0x01, 0x00},
    {0x77, 0x0C, 0x08}, {0xFF, 0xFF, 0xFF},
};

// Each value has bit 7 set. JudgeBestEQ reads that bit back to tell a table value from a measured
// amplitude, so a new entry needs it too.
const uint8_t varko_it6602::IT6602EQTable[3] = {0xFF, 0x9F, 0x83};

// Indexed by the state's numeric value for the debug print, so the strings must follow the order
// of _Video_State_Type.
const char* const varko_it6602::VStateStr[14] = {
    "VSTATE_Off",        "VSTATE_TerminationOff", "VSTATE_TerminationOn", "VSTATE_5VOff",
    "VSTATE_SyncWait",   "VSTATE_SWReset",        "VSTATE_SyncChecking",  "VSTATE_Unknown7",
    "VSTATE_Unknown8",   "VSTATE_ModeDetecting",  "VSTATE_VideoOn",       "VSTATE_ColorDetectReset",
    "VSTATE_HDMI_OFF",   "VSTATE_Reserved",
};

const char* const varko_it6602::AStateStr[6] = {
    "ASTATE_AudioOff", "ASTATE_RequestAudio", "ASTATE_ResetAudio",
    "ASTATE_WaitForReady", "ASTATE_AudioOn", "ASTATE_Reserved",
};

const char* const varko_it6602::VModeStateStr[16] = {
    "0 eRGB444_SDR",          "1 eYUV444_SDR",          "2 eRGB444_DDR",          "3 eYUV444_DDR",
    "4 eYUV422_Emb_Sync_SDR", "5 eYUV422_Emb_Sync_DDR", "6 eYUV422_Sep_Sync_SDR", "7 eYUV422_Sep_Sync_DDR",
    "8 eCCIR656_Emb_Sync_SDR", "9 eCCIR656_Emb_Sync_DDR", "10 eCCIR656_Sep_Sync_SDR", "11 eCCIR656_Sep_Sync_DDR",
    "12 eRGB444_Half_Bus",    "13 eYUV444_Half_Bus",    "14 eBTA1004_SDR",        "15 eBTA1004_DDR",
};

// cur itself is the loop counter because hdmirx_Var_init works on the current input. No chip is
// accessed here; the bus descriptor arrives later.
varko_it6602::varko_it6602() {
    for (cur = 0; cur < 4; ++cur) hdmirx_Var_init();
    cur = 0;
}

void varko_it6602::delay1ms(unsigned int n) { pf::msleep(n); }

// ---------------------------------------------------------------------------
// Register access
// ---------------------------------------------------------------------------

uint8_t varko_it6602::hdmirxrd_it6602(uint8_t reg) {
    uint8_t v = 0;
    // A failed transfer reads as 0, so the status tests see no 5 V, no clock and no sync, and a
    // count of 0 is treated as not measured.
    if (!Drv_I2C0::i2c_read(i2c_fd, chip_addr, reg, &v, 1)) return 0;
    return v;
}

// Returns 0 on success and 1 on failure, the reverse of the driver's non-zero for success.
int varko_it6602::hdmirxwr_it6602(uint8_t reg, uint8_t value) {
    return Drv_I2C0::i2c_write(i2c_fd, chip_addr, reg, &value, 1) ? 0 : 1;
}

// Takes two transfers, a read and a write, even for mask 0xFF. It acts on whatever bank is
// selected at the time.
int varko_it6602::hdmirxset_it6602(uint8_t reg, uint8_t mask, uint8_t value) {
    uint8_t old = hdmirxrd_it6602(reg);
    return hdmirxwr_it6602(reg, static_cast<uint8_t>((old & ~mask) | (value & mask)));
}

int varko_it6602::hdmirxbwr_it6602(uint8_t reg, uint8_t n, const uint8_t* data) {
    return Drv_I2C0::i2c_write(i2c_fd, chip_addr, reg, data, n) ? 0 : 1;
}

void varko_it6602::chgbank_it6602(uint8_t bank) { hdmirxset_it6602(REG_BANK, 0x03, bank & 3); }

// The end marker is register 0xFF, so a table cannot address that register itself.
void varko_it6602::hdimrx_write_init_it6602(const IT6602_RegSet* table) {
    for (const IT6602_RegSet* r = table; r->reg != 0xFF; ++r) hdmirxset_it6602(r->reg, r->mask, r->value);
}

// ---------------------------------------------------------------------------
// Identification and reset
// ---------------------------------------------------------------------------

int varko_it6602::IT6602_Identify_Chip(int fd, unsigned char input) {
    static const uint8_t kId[4] = {0x54, 0x49, 0x02, 0x68};
    // Status bit of each input: inputs 0, 1, 2 and 3 use bits 0, 2, 3 and 4.
    static const uint8_t kFoundBit[4] = {0, 2, 3, 4};
    i2c_fd = fd;
    cur = input & 3;
    // Probes both addresses the chip can have and leaves the matching one in chip_addr, which all
    // register access uses. Other code also compares chip_addr with 0x94 to choose steps meant for
    // that chip. Without a match it stays at 0x94.
    for (uint8_t addr : {uint8_t(0x90), uint8_t(0x94)}) {
        chip_addr = addr;
        bool match = true;
        // The read stands before "&& match", so all four identifier bytes are read even after a
        // mismatch.
        for (uint8_t i = 0; i < 4; ++i) match = (hdmirxrd_it6602(REG_ID0 + i) == kId[i]) && match;
        if (match) {
            IT_DBG("I2C Addr %X ok: Can  find IT6602 Chip !!!\n", addr);
            IT_DBG("OK , Find IT6602 Chip I2C Addr %X !!!\n", addr);
            varkosource::setInputStatusBit(RAM_REG_INPUT_STATUS_0, kFoundBit[cur], true);
            return 1;
        }
        // Every missed address clears the found bit and counts once. An absent chip therefore adds
        // two to identify_fail, while a chip at 0x94 adds one and then has its bit set.
        IT_DBG("I2C Addr %X Error: Can not find IT6602 Chip !!!\n", addr);
        varkosource::setInputStatusBit(RAM_REG_INPUT_STATUS_0, kFoundBit[cur], false);
        ++identify_fail[cur];
    }
    return 0;
}

void varko_it6602::hdmirx_Var_init() {
    IT6602_dev_data& d = dev();
    d = IT6602_dev_data();
    // With the Reserved states the first real switch cannot be swallowed by the same-state test of
    // IT6602SwitchVideoState.
    d.m_VState = VSTATE_Reserved;
    d.m_AState = ASTATE_Reserved;
    d.m_VidOutConfigMode = eRGB444_SDR;
    // 255 means that no port has been selected yet. The code compares this field with 1, so until
    // then port 0 counts as the selected one.
    d.m_ucCurrentHDMIPort = 255;
    for (uint8_t p = 0; p < 2; ++p) {
        d.EQPort[p] = IT6602_EQ_data();
        d.EQPort[p].port = p;
    }
    IT6602_VideoOutputConfigure_Init(eRGB444_SDR);
}

// Software state is cleared first, then the register table is loaded, and the oscillator is
// measured on the configured chip. The switch to VSTATE_SWReset comes last because it turns the
// output off, resets the port's front end and raises hot plug when 5 V is present.
void varko_it6602::IT6602_Rst() {
    hdmirx_Var_init();
    hdimrx_write_init_it6602(IT6602_HDMI_INIT_TABLE);
    Cal_oclk();
    IT6602SwitchVideoState(VSTATE_SWReset);
    IT6602SwitchAudioState(ASTATE_AudioOff);
}

// The reset runs whether or not a chip was identified; only the return value tells the caller that
// one was found.
int varko_it6602::IT6602_fsm_init(int fd, unsigned char input) {
    IT_DBG("IT6602_fsm_init(%d )\n", input);
    int found = IT6602_Identify_Chip(fd, input);
    IT6602_Rst();
    return found;
}

// Takes over a chip without identifying or resetting it: it sets the two low bits of the port
// configuration and selects port 0.
void varko_it6602::IT6602_fsm_init_1(int fd, unsigned char input) {
    i2c_fd = fd;
    cur = input & 3;
    hdmirxset_it6602(REG_PORT_CFG, 0x03, 0x03);
    IT6602PortSelect(0);
}

// Selecting port 0 changes only the selector and the recorded port. Another port also restarts the
// wait for sync and sets AviMemory to 0xFFFF, which GetAVIInfoFrame sets back to 0.
void varko_it6602::IT6602PortSelect(uint8_t port) {
    IT6602_dev_data& d = dev();
    hdmirxset_it6602(REG_PORT_SEL, 0x01, port ? 1 : 0);
    d.m_ucCurrentHDMIPort = 0;
    if (port) {
        IT6602SwitchVideoState(VSTATE_SyncWait);
        d.m_ucCurrentHDMIPort = port;
        d.AviMemory = 0xFFFF;
        IT_DBG("IT6602PortSelect = %X\n", port);
    }
}

// Counts the chip's oscillator against its reference; 0 when the count is
// not ready.
uint32_t varko_it6602::CP_OCLK() {
    hdmirxwr_it6602(REG_BANK, 0);
    hdmirxwr_it6602(0x73, 5);
    hdmirxwr_it6602(REG_BANK, 1);
    hdmirxwr_it6602(B1_OSC_CLK, 0x12);
    hdmirxwr_it6602(B1_OSC_CLK, 0x02);
    hdmirxwr_it6602(B1_OSC_EN, 1);
    hdmirxwr_it6602(B1_OSC_RANGE, 0);
    hdmirxwr_it6602(B1_OSC_CTRL, 0);
    hdmirxwr_it6602(B1_OSC_MODE, 4);
    // Status: bit 0 count ready, bit 1 wide range.
    uint8_t s[3];
    // The status is sampled three times, and bit 0 has to be set in all three samples before the
    // count is used.
    for (uint8_t& b : s) b = hdmirxrd_it6602(B1_OSC_DATA);
    uint32_t count = 0;
    if ((s[0] & s[1] & s[2]) & 0x01) {
        // The last sample's bit 1 selects the range for the readout. OSCvalueCompare later
        // recognises wide-range counts by their size alone.
        hdmirxwr_it6602(B1_OSC_RANGE, (s[2] & 0x02) ? 3 : 1);
        hdmirxwr_it6602(B1_OSC_CTRL, 0x60);
        hdmirxwr_it6602(B1_OSC_MODE, 4);
        // The three bytes of the count come from the same register, lowest byte first, so the
        // number and order of the reads matter.
        for (int i = 0; i < 3; ++i) count |= uint32_t(hdmirxrd_it6602(B1_OSC_DATA)) << (8 * i);
    }
    // Restores bank 0 and register 0x73 on both paths, also when no count was ready.
    hdmirxwr_it6602(REG_BANK, 0);
    hdmirxwr_it6602(0x73, 0);
    return count;
}

// Brings a count to the normal scale and replaces implausible ones. 5000000 is above the wide
// limit, becomes 50000 and is accepted; 100000 is not scaled, lies too far off and yields 48696. A
// count of 0, meaning not ready, also yields 48696.
uint32_t varko_it6602::OSCvalueCompare(uint32_t count) {
    uint32_t v = count > OSC_WIDE_LIMIT ? count / 100 : count;
    uint32_t diff = v > OSC_NOMINAL ? v - OSC_NOMINAL : OSC_NOMINAL - v;
    return diff <= OSC_TOLERANCE ? v : OSC_NOMINAL;
}

// Keeps the result per input; it6602_Get_Hdmi uses it to estimate the pixel frequency.
void varko_it6602::Cal_oclk() {
    osc_count[cur] = OSCvalueCompare(CP_OCLK());
}

// ---------------------------------------------------------------------------
// Status
// ---------------------------------------------------------------------------

bool varko_it6602::CheckSCDT() { return (hdmirxrd_it6602(REG_P0_STATUS) & ST_SCDT) != 0; }

bool varko_it6602::CLKCheck(uint8_t port) { return (hdmirxrd_it6602(kPort[port & 1].status) & ST_CLOCK) != 0; }

bool varko_it6602::CheckPlg5VPwr(uint8_t port) { return (hdmirxrd_it6602(kPort[port & 1].status) & ST_5V) != 0; }

// Asks the chip which port is selected instead of using m_ucCurrentHDMIPort, then tests that
// port's own status register.
bool varko_it6602::IsHDMIMode() {
    uint8_t port = hdmirxrd_it6602(REG_PORT_SEL) & 1;
    return (hdmirxrd_it6602(kPort[port].status) & ST_HDMI) != 0;
}

// The source signals AV mute (register 0xA8 bit 1).
bool varko_it6602::CheckAVMute() { return (hdmirxrd_it6602(REG_SYNC_POL) & 0x02) != 0; }

// Controls port 0 only; calls for port 1 return without effect. The two bits written are 3 for 5 V
// present and level high, 1 for 5 V present and level low, and 0 without 5 V, whatever level was
// asked for.
void varko_it6602::IT6602HPDCtrl(uint8_t port, uint8_t level) {
    if (port != 0) return;
    bool fiveV = (hdmirxrd_it6602(REG_P0_STATUS) & ST_5V) != 0;
    uint8_t v = fiveV ? (level ? 3 : 1) : 0;
    chgbank_it6602(1);
    hdmirxset_it6602(B1_HPD, 0x03, v);
    chgbank_it6602(0);
}

// ---------------------------------------------------------------------------
// Video
// ---------------------------------------------------------------------------

void varko_it6602::IT6602SwitchVideoState(_Video_State_Type state) {
    IT6602_dev_data& d = dev();
    // Entry actions run only on a real change. Asking for the current state again does nothing, so
    // a running wait is not restarted.
    if (d.m_VState == state) return;
    d.m_VState = state;
    IT_DBG("+++ %s\n", VStateStr[state]);
    switch (state) {
    case VSTATE_Off:
        IT6602HPDCtrl(0, 0);
        break;
    case VSTATE_SyncWait:
        // Back to waiting for sync: the output goes off, the input is published as without signal,
        // and what belonged to the old signal is dropped, namely a pending reconfiguration, the
        // deskew counts and the 3D result. Clearing de3dframe_done lets the next 3D event be
        // examined again.
        IT6602VideoOutputEnable(false, cur);
        d.m_bUpHDMIMode &= static_cast<uint8_t>(~UP_RECONFIGURE);
        d.m_ucDeskew[0] = d.m_ucDeskew[1] = 0;
        d.de3dframe_done = 0;
        d.de3d_result = 0;
        hdmirxwr_it6602(REG_VIDEO_WAIT, 0x82);
        break;
    case VSTATE_SWReset:
        IT6602VideoOutputEnable(false, cur);
        IT6602_AFE_Rst();
        if (CheckPlg5VPwr(0)) IT6602HPDCtrl(0, 1);
        break;
    case VSTATE_SyncChecking:
        // The video handler takes 100 off per pass: its first call leaves 1 and the second reaches
        // 0 and turns video on. Sync thus has to last for two handler calls. A finished equaliser
        // search on the selected port shortens this by setting the timer to 1.
        d.m_VideoCountingTimer = 101;
        hdmirxwr_it6602(REG_VIDEO_WAIT, 0x82);
        break;
    case VSTATE_VideoOn: {
        // The colour path is set up before the output is enabled, so no picture leaves with the
        // previous signal's settings. Enabling also clears nosignal, which it6602_Get_Hdmi needs
        // in order to fill in the timing below instead of zeros.
        IT6602VideoOutputConfigure();
        IT6602VideoOutputEnable(true, cur);
        IT6602SwitchAudioState(ASTATE_RequestAudio);
        if (get_vid_info(cur)) {
            show_vid_info(cur);
            if (hdminfo) {
                // it6602_Get_Hdmi takes no lock of its own; both of its callers hold this mutex
                // around it, so that a reader using the same mutex does not see a half-written
                // record.
                ScalerHandOffLock lock(&Utils::_source_hdminfo_mutex);
                it6602_Get_Hdmi(cur);
                hdminfo[cur].stable = 1;
                hdminfo[cur].nosignal = 0;
            }
            IT_DBG("\t VSTATE_VideoOn %d stable=1\n", cur);
        } else {
            publishNoTiming(cur);
        }
        hdmirxwr_it6602(REG_VIDEO_ON, 0x8F);
        hdmirxwr_it6602(REG_VIDEO_WAIT, 0x81);
        d.m_ucSCDTOffCount = 0;
        break;
    }
    default:
        break;
    }
}

// A chip that reports no usable timing: publish the input as without signal.
void varko_it6602::publishNoTiming(unsigned char input) {
    IT_DBG("\t input %d: no timing measured\n", input);
    varkosource::publishSourceInfo(input, 0, 0, 0);
    if (!hdminfo) return;
    ScalerHandOffLock lock(&Utils::_source_hdminfo_mutex);
    HdmiInfo& h = hdminfo[input];
    // Must be set before the call below, which zeroes the timing fields only when it finds
    // nosignal at 1.
    h.nosignal = 1;
    it6602_Get_Hdmi(input);
    // stable becomes 1 here too, so it does not by itself say that there is a picture; nosignal
    // does.
    h.stable = 1;
}

void varko_it6602::IT6602VideoOutputEnable(bool enable, unsigned char input) {
    // Set bits in the low half of register 0x53 turn the outputs off. The source is then published
    // with zero size and nosignal is raised; the timing fields and stable stay as they were.
    if (!enable) {
        hdmirxset_it6602(REG_VIDEO_OUT, 0x0F, 0x0F);
        varkosource::publishSourceInfo(input, 0, 0, 0);
        if (hdminfo) {
            ScalerHandOffLock lock(&Utils::_source_hdminfo_mutex);
            hdminfo[input].nosignal = 1;
        }
        return;
    }
    // The video path is reset by pulsing bit 7 and given 10 ms before the outputs are released.
    hdmirxset_it6602(REG_VIDEO_RST, 0x80, 0x80);
    hdmirxset_it6602(REG_VIDEO_RST, 0x80, 0x00);
    delay1ms(10);
    hdmirxset_it6602(REG_VIDEO_OUT, 0x0F, 0x00);
    if (hdminfo) {
        ScalerHandOffLock lock(&Utils::_source_hdminfo_mutex);
        hdminfo[input].nosignal = 0;
    }
}

// Muting works in every state. Unmuting is done only while video is on, and only if the source has
// ended its own AV mute; otherwise just the audio bit 0x20 is set again and the video mute bits
// stay for a later attempt.
void varko_it6602::IT6602_SetVideoMute(bool on) {
    IT6602_dev_data& d = dev();
    if (on) {
        hdmirxset_it6602(REG_VIDEO_OUT, 0xC0, 0xC0);
        hdmirxset_it6602(REG_AUDIO_OUT, 0x20, 0x20);
        hdmirxset_it6602(REG_VIDEO_OUT, 0x0E, 0x00);
        return;
    }
    if (d.m_VState != VSTATE_VideoOn) return;
    hdmirxset_it6602(REG_VIDEO_OUT, 0x0F, 0x00);
    if (!CheckAVMute()) {
        hdmirxset_it6602(REG_VIDEO_RST, 0x80, 0x80);
        hdmirxset_it6602(REG_VIDEO_RST, 0x80, 0x00);
        // The state number doubles as the delay. The state is VSTATE_VideoOn at this point, number
        // 10 by the order of VStateStr, so this waits 10 ms; renumbering the states would change
        // the wait.
        delay1ms(d.m_VState);
        hdmirxset_it6602(REG_VIDEO_OUT, 0x0E, 0x0E);
        hdmirxset_it6602(REG_VIDEO_OUT, 0x0E, 0x00);
        // Clears bit 7 and keeps bit 6 set. The video handler tries to unmute for as long as it
        // reads bit 7 as set, so clearing it ends those attempts.
        hdmirxset_it6602(REG_VIDEO_OUT, 0xC0, 0x40);
    } else {
        hdmirxset_it6602(REG_AUDIO_OUT, 0x20, 0x20);
    }
}

// Ends the sync check early: with the timer at 0 the next handler call moves VSTATE_SyncChecking
// on to video on.
void varko_it6602::IT6602VideoCountClr() { dev().m_VideoCountingTimer = 0; }

// Pulses the lane reset of the selected port for 1 ms, then forgets the port's equaliser overrides
// and pending events, because they were found for the signal before the reset.
void varko_it6602::IT6602_AFE_Rst() {
    IT6602_dev_data& d = dev();
    uint8_t port = d.m_ucCurrentHDMIPort == 1 ? 1 : 0;
    hdmirxset_it6602(kPort[port].laneReset, 0x01, 0x01);
    delay1ms(1);
    hdmirxset_it6602(kPort[port].laneReset, 0x01, 0x00);
    DisableOverWriteRS(port);
    d.m_ucSCDTOffCount = 0;
}

void varko_it6602::IT6602VideoHandler() {
    IT6602_dev_data& d = dev();
    // A timer below 101 expires in this pass, a larger one loses 100. VSTATE_SyncChecking starts
    // it at 101, which gives 1 and then 0.
    if (d.m_VideoCountingTimer < 101) {
        d.m_VideoCountingTimer = 0;
        if (d.m_VState == VSTATE_SyncChecking) IT6602SwitchVideoState(VSTATE_VideoOn);
    } else {
        d.m_VideoCountingTimer = static_cast<uint16_t>(d.m_VideoCountingTimer - 100);
    }
    if (d.m_VState == VSTATE_SyncWait) WaitingForSCDT();
    if (d.m_VState == VSTATE_VideoOn) {
        // The new AVI data is applied here rather than in the interrupt handler, so a change
        // reported before video is on has no effect until this state is reached.
        if (d.m_bUpHDMIMode & UP_RECONFIGURE) {
            IT6602VideoOutputConfigure();
            d.m_bUpHDMIMode &= static_cast<uint8_t>(~UP_RECONFIGURE);
        }
        // Retries the unmute on each pass while the chip still shows bit 7 and the source no
        // longer asks for mute.
        if ((hdmirxrd_it6602(REG_VIDEO_OUT) & 0x80) && !CheckAVMute()) IT6602_SetVideoMute(false);
    }
}

void varko_it6602::WaitingForSCDT() {
    IT6602_dev_data& d = dev();
    // Both status registers are read once at the start, and the decisions below use this snapshot.
    uint8_t st[2] = {hdmirxrd_it6602(REG_P0_STATUS), hdmirxrd_it6602(REG_P1_STATUS)};
    uint8_t port = hdmirxrd_it6602(REG_PORT_SEL) & 1;
    if (port == 1)
        IPLLOvw_chk(1);
    else if (!(st[0] & ST_CLOCK_STABLE))
        IPLLOvw_chk(0);
    // Sync detection is read from port 0's status register whichever port is selected, as in
    // CheckSCDT.
    if (st[0] & ST_SCDT) {
        IT6602SwitchVideoState(VSTATE_SyncChecking);
        return;
    }
    // A running equaliser search is still judging the signal; the recovery below would reset the
    // lanes under it.
    if (d.EQPort[port].running) return;
    if ((st[port] & (ST_5V | ST_CLOCK)) == (ST_5V | ST_CLOCK)) {
        // Only passes with both 5 V and a clock but no sync are counted. The 22nd one drops and
        // raises hot plug, resets the lanes and starts over.
        if (++d.m_ucSCDTOffCount > SCDT_WAIT_PASSES) {
            d.m_ucSCDTOffCount = 0;
            hdmirx_ECCTimingOut(port);
            // Must come before TMDSCheck: it erases all event flags of the port, including the
            // EV_HOLD and EV_EQ flags that TMDSCheck sets to start a new search.
            DisableOverWriteRS(port);
            TMDSCheck(port);
        }
    }
}

// ---------------------------------------------------------------------------
// Output format
// ---------------------------------------------------------------------------

void varko_it6602::IT6602_VideoOutputConfigure_Init(_Video_Output_Configure mode) {
    // An out-of-range mode falls back to eRGB444_SDR, which keeps the index into kVOutModes valid.
    // The output colour stored here is what the conversion setup reads later.
    IT6602_dev_data& d = dev();
    d.m_VidOutConfigMode = mode < eVOMreserve ? mode : eRGB444_SDR;
    out_color_mode[cur] = kVOutModes[d.m_VidOutConfigMode].colour;
}

void varko_it6602::GetAVIInfoFrame() {
    IT6602_dev_data& d = dev();
    // All five bytes are fetched in one visit to bank 2 and decoded after the return to bank 0.
    chgbank_it6602(2);
    uint8_t db1 = hdmirxrd_it6602(B2_AVI_DB1);
    uint8_t db2 = hdmirxrd_it6602(B2_AVI_DB2);
    uint8_t db3 = hdmirxrd_it6602(B2_AVI_DB3);
    uint8_t vic = hdmirxrd_it6602(B2_AVI_VIC);
    uint8_t db5 = hdmirxrd_it6602(B2_AVI_DB5);
    chgbank_it6602(0);
    d.ColorMode = (db1 >> 5) & 0x03;
    d.Colorimetry = (db2 >> 6) & 0x03;
    d.ExtendedColorimetry = (db3 >> 4) & 0x07;
    d.VIC = vic & 0x7F;
    d.RGBQuantizationRange = (db3 >> 2) & 0x03;
    // Range 0 means that the source leaves it to the default for the format: full (2) for VIC 0
    // and 1, limited (1) for the others. RGB with VIC 16 and range 0 is thus handled as limited.
    if (d.RGBQuantizationRange == 0) d.RGBQuantizationRange = d.VIC <= 1 ? 2 : 1;
    d.YCCQuantizationRange = (db5 >> 6) & 0x03;
    // Remembered so that the interrupt handler can tell a real change from a repeated frame and
    // reconfigure only for the former.
    d.prevAVIDB[0] = db1;
    d.prevAVIDB[1] = db2;
    d.AviMemory = 0;
    IT_DBG("AVI ColorMode = %X\n", d.ColorMode);
    IT_DBG("AVI Colorimetry = %X\n", d.Colorimetry);
    IT_DBG("AVI ExtendedColorimetry = %X\n", d.ExtendedColorimetry);
    IT_DBG("AVI RGBQuantizationRange = %X\n", d.RGBQuantizationRange);
    IT_DBG("AVI VIC = %X\n", d.VIC);
    IT_DBG("AVI YCCQuantizationRange = %X\n", d.YCCQuantizationRange);
}

// Colour mode 3 is treated as RGB. The ITU-709 bit is left untouched, since
// SetColorimetryByInfoFrame decides it next. The limited-range bit is set only for RGB input.
void varko_it6602::SetVideoInputFormatWithInfoFrame() {
    IT6602_dev_data& d = dev();
    GetAVIInfoFrame();
    uint8_t mode = d.ColorMode == 1 ? IN_YUV422 : d.ColorMode == 2 ? IN_YUV444 : IN_RGB;
    d.m_bInputVideoMode = static_cast<uint8_t>((d.m_bInputVideoMode & ~(IN_COLOR_MASK | IN_16_235)) | mode);
    if (mode == IN_RGB && d.RGBQuantizationRange == 1) d.m_bInputVideoMode |= IN_16_235;
    in_color_mode[cur] = mode;
}

// Follows the frame for 1 (ITU-601) and 2 (ITU-709). The other two values, 0 for no data and 3 for
// extended, are decided by the video mode.
void varko_it6602::SetColorimetryByInfoFrame() {
    IT6602_dev_data& d = dev();
    if (d.Colorimetry == 2)
        d.m_bInputVideoMode |= IN_ITU709;
    else if (d.Colorimetry == 1)
        d.m_bInputVideoMode &= static_cast<uint8_t>(~IN_ITU709);
    else
        SetColorimetryByMode();
}

// Without a colorimetry of its own, a high-definition mode is ITU-709.
void varko_it6602::SetColorimetryByMode() {
    IT6602_dev_data& d = dev();
    uint8_t vic = d.VIC;
    // The VIC ranges that count as high definition. VIC 16 does and gets ITU-709, while VIC 2 and
    // a missing VIC of 0 get ITU-601.
    bool hd = (vic >= 4 && vic <= 5) || (vic >= 16 && vic <= 20) || (vic >= 31 && vic <= 34) || vic >= 60;
    if (hd)
        d.m_bInputVideoMode |= IN_ITU709;
    else
        d.m_bInputVideoMode &= static_cast<uint8_t>(~IN_ITU709);
}

void varko_it6602::SetVideoInputFormatWithoutInfoFrame() {
    IT6602_dev_data& d = dev();
    hdmirxset_it6602(REG_DVI_INPUT, 0x03, IN_RGB);
    d.m_bInputVideoMode = IN_RGB;
    in_color_mode[cur] = IN_RGB;
    uint8_t count = hdmirxrd_it6602(REG_PCLK_COUNT);
    // The count falls as the pixel clock rises: by the formula in get_vid_info 52 is about 60 MHz
    // and 51 about 62 MHz. Faster signals are taken as high definition, and 0 means no
    // measurement.
    if (count && count < 52) d.m_bInputVideoMode |= IN_ITU709;
    d.RGBQuantizationRange = 2;   // DVI: full range
}

// Picks the matrix from input colour, output colour, colorimetry and range. YUV to RGB uses code 3
// and RGB to YUV code 2. RGB to RGB needs a matrix only when limited input has to be stretched to
// full range, and YUV to YUV uses none. Limited RGB input with ITU-709 and YUV output, for
// instance, takes bCSCMtx_RGB2YUV_ITU709_16_235. The input bits and out_color_mode must therefore
// be current before the call.
void varko_it6602::SetColorSpaceConvert() {
    IT6602_dev_data& d = dev();
    uint8_t in = d.m_bInputVideoMode & IN_COLOR_MASK;
    uint8_t out = static_cast<uint8_t>(out_color_mode[cur]);
    bool outFull = true;   // RGB output at full range
    bool itu709 = (d.m_bInputVideoMode & IN_ITU709) != 0;
    const CscMatrix* m = nullptr;
    uint8_t csc = 0;
    uint8_t rangeCtrl = 0, rangeGain = 0;
    if (in != IN_RGB && out == 0) {
        m = itu709 ? (outFull ? &bCSCMtx_YUV2RGB_ITU709_0_255 : &bCSCMtx_YUV2RGB_ITU709_16_235)
                   : (outFull ? &bCSCMtx_YUV2RGB_ITU601_0_255 : &bCSCMtx_YUV2RGB_ITU601_16_235);
        csc = 3;
    } else if (in == IN_RGB && out != 0) {
        bool limited = (d.m_bInputVideoMode & IN_16_235) != 0;
        m = itu709 ? (limited ? &bCSCMtx_RGB2YUV_ITU709_16_235 : &bCSCMtx_RGB2YUV_ITU709_0_255)
                   : (limited ? &bCSCMtx_RGB2YUV_ITU601_16_235 : &bCSCMtx_RGB2YUV_ITU601_0_255);
        csc = 2;
    } else if (in == IN_RGB) {
        if (d.RGBQuantizationRange == 1 && outFull) {
            m = &bCSCMtx_RGB_16_235_RGB_0_255;
            csc = 2;
            rangeCtrl = 0x0F;
            rangeGain = 0xED;
        } else if (d.RGBQuantizationRange == 2 && !outFull) {
            m = &bCSCMtx_RGB_0_255_RGB_16_235;
            csc = 2;
            rangeCtrl = 0x08;
            rangeGain = 0x10;
        }
    }
    // These two registers and the conversion code are written in every case, so settings for an
    // earlier signal do not survive. 0x0F shifted by 3 fills the whole mask 0x78.
    hdmirxset_it6602(REG_RANGE_CTRL, 0x78, static_cast<uint8_t>(rangeCtrl << 3));
    hdmirxwr_it6602(REG_RANGE_GAIN, rangeGain);
    hdmirxset_it6602(REG_CSC, 0x03, csc);
    // Without a matrix the code stays 0 and the coefficient registers keep their old contents.
    if (m) {
        hdmirxset_it6602(REG_PORT_SEL, 0x80, 0x00);
        hdmirxset_it6602(REG_CSC_CTRL, 0x03, 0x02);
        chgbank_it6602(1);
        // Writes all 21 bytes from 0x70 of bank 1 on in a single transfer.
        hdmirxbwr_it6602(B1_CSC_MATRIX, sizeof m->bytes, m->bytes);
        chgbank_it6602(0);
    }
}

void varko_it6602::SetVideoOutputColorFormat() {
    hdmirxset_it6602(REG_CSC, 0x30, static_cast<uint8_t>((out_color_mode[cur] & 3) << 4));
}

// Takes the depth from the upper half of register 0x99: 5 is 30 bits, 6 is 36 bits, and anything
// else counts as 24. The result is kept per input and also goes into bits 2-3 of register 0x65.
void varko_it6602::SetOutputColorDepth() {
    uint8_t depth = hdmirxrd_it6602(REG_VID_MODE) >> 4;
    if (depth == 5) {
        IT_DBG("\n Output ColorDepth = 30 bits per pixel");
        color_depth[cur] = 1;
    } else if (depth == 6) {
        IT_DBG("\n Output ColorDepth = 36 bits per pixel");
        color_depth[cur] = 2;
    } else {
        IT_DBG("\n Output ColorDepth = 24 bits per pixel");
        color_depth[cur] = 0;
    }
    hdmirxset_it6602(REG_CSC, 0x0C, static_cast<uint8_t>(color_depth[cur] << 2));
}

// Registers 0x51 and 0x65 are shared with the port selection and the conversion setup, so only the
// bus bits are changed through masks.
void varko_it6602::IT6602_VideoOutputModeSet() {
    const VOutMode& m = kVOutModes[dev().m_VidOutConfigMode & 0x0F];
    hdmirxset_it6602(REG_PORT_SEL, REG51_BUS_BITS, m.reg51);
    hdmirxset_it6602(REG_CSC, 0xC0, static_cast<uint8_t>(m.busMode << 6));
    // DDR modes get a video reset pulse after the bus bits have been changed.
    if (m.ddr) {
        hdmirxset_it6602(REG_VIDEO_RST, 0x80, 0x80);
        hdmirxset_it6602(REG_VIDEO_RST, 0x80, 0x00);
    }
    if (m.halfBus) IT6602_HalfPCLKFinetune();
}

// Half-bus output: the output clock is delayed by half a period.
void varko_it6602::IT6602_HalfPCLKFinetune() { hdmirxset_it6602(REG_PORT_SEL, 0x18, 0x08); }

// The order matters: the input format step reads the AVI frame, the colorimetry step may need the
// VIC from it, and the conversion needs both results. DVI input has no such frame and takes fixed
// RGB at full range. Reached on entering video on and again when the AVI bytes change.
void varko_it6602::IT6602VideoOutputConfigure() {
    IT6602_dev_data& d = dev();
    if (IsHDMIMode()) {
        d.m_bUpHDMIMode |= UP_HDMI_MODE;
        SetVideoInputFormatWithInfoFrame();
        SetColorimetryByInfoFrame();
    } else {
        d.m_bUpHDMIMode &= static_cast<uint8_t>(~UP_HDMI_MODE);
        SetVideoInputFormatWithoutInfoFrame();
    }
    SetColorSpaceConvert();
    SetVideoOutputColorFormat();
    SetOutputColorDepth();
    IT6602_VideoOutputModeSet();
}

void varko_it6602::SetNewInfoVideoOutput() {
    IT6602VideoOutputConfigure();
    IT6602VideoOutputEnable(true, cur);
}

// Used when a running picture changes from HDMI to DVI. Unlike the full configuration it leaves
// the colour depth alone and does not touch the mode flags, which the caller has already cleared.
void varko_it6602::SetDVIVideoOutput() {
    SetVideoInputFormatWithoutInfoFrame();
    SetColorSpaceConvert();
    SetVideoOutputColorFormat();
    IT6602_VideoOutputModeSet();
}

// ---------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------

void varko_it6602::IT6602AudioOutputEnable(bool on) { hdmirxset_it6602(REG_AUDIO_OUT, 0x1F, on ? 0x00 : 0x1F); }

// Bit 1 is set and cleared, so the call also releases an audio reset that ASTATE_AudioOff left
// asserted.
void varko_it6602::hdmirx_ResetAudio() {
    hdmirxset_it6602(REG_AUDIO_RST, 0x02, 0x02);
    hdmirxset_it6602(REG_AUDIO_RST, 0x02, 0x00);
}

// Blocks the calling thread for 100 ms between the FIFO reset and the audio reset.
void varko_it6602::aud_fiforst() {
    hdmirxset_it6602(REG_AUD_FIFO, 0x0C, 0x0C);
    hdmirxset_it6602(REG_AUD_FIFO, 0x0C, 0x00);
    delay1ms(100);
    hdmirx_ResetAudio();
}

void varko_it6602::getHDMIRXInputAudio(uint8_t& flags, uint8_t& channels, uint8_t& fs) {
    fs = hdmirxrd_it6602(REG_AUD_CAP_FS) & 0x0F;
    flags = hdmirxrd_it6602(REG_AUD_CAP_FLAGS);
    channels = hdmirxrd_it6602(REG_AUD_CAP_CH);
}

void varko_it6602::hdmirx_SetHWMuteClrMode() { hdmirxset_it6602(REG_HWMUTE, 0x20, 0x20); }
void varko_it6602::hdmirx_SetHWMuteClr() { hdmirxset_it6602(REG_HWMUTE, 0x10, 0x10); }
void varko_it6602::hdmirx_ClearHWMuteClr() { hdmirxset_it6602(REG_HWMUTE, 0x10, 0x00); }

void varko_it6602::IT6602SwitchAudioState(_Audio_State_Type state) {
    IT6602_dev_data& d = dev();
    // There is no same-state test as in the video switch, so asking for the current state repeats
    // its entry actions.
    d.m_AState = state;
    IT_DBG("%s +++\n", AStateStr[state]);
    switch (state) {
    case ASTATE_AudioOff:
        // The audio reset stays asserted for as long as audio is off; hdmirx_ResetAudio releases
        // it once new audio has been found.
        hdmirxset_it6602(REG_AUDIO_RST, 0x02, 0x02);
        IT6602AudioOutputEnable(false);
        break;
    case ASTATE_RequestAudio:
        IT6602AudioOutputEnable(false);
        break;
    case ASTATE_WaitForReady:
        hdmirx_SetHWMuteClr();
        hdmirx_ClearHWMuteClr();
        // The audio handler counts 201 down to 101, 1 and 0, so the output is enabled on the third
        // handler call after this one. The mute clear pulse above comes first.
        d.m_AudioCountingTimer = 201;
        break;
    case ASTATE_AudioOn:
        IT6602AudioOutputEnable(true);
        IT_DBG("Cat6023 Audio--> Audio flag=%02X,Ch No=%02X,Fs=%02X ...\n", d.m_AudioFlags, d.m_AudioChannels,
               d.m_AudioFs);
        break;
    default:
        break;
    }
}

void varko_it6602::IT6602AudioHandler() {
    IT6602_dev_data& d = dev();
    d.m_AudioCountingTimer = d.m_AudioCountingTimer <= 100 ? 0 : static_cast<uint16_t>(d.m_AudioCountingTimer - 100);
    switch (d.m_AState) {
    case ASTATE_WaitForReady:
        if (d.m_AudioCountingTimer == 0) IT6602SwitchAudioState(ASTATE_AudioOn);
        break;
    case ASTATE_AudioOn:
        if (d.m_AudioCountingTimer == 0) {
            // 151 becomes 51 and then 0, so the format is compared on every second pass. A change
            // in flags, channels or sampling rate goes back to ASTATE_RequestAudio, which disables
            // the output first.
            d.m_AudioCountingTimer = 151;
            uint8_t f, c, s;
            getHDMIRXInputAudio(f, c, s);
            if (f != d.m_AudioFlags || c != d.m_AudioChannels || s != d.m_AudioFs) {
                IT6602SwitchAudioState(ASTATE_RequestAudio);
            }
        }
        break;
    case ASTATE_RequestAudio: {
        // Stores the format in the device state, where it later serves as the reference for the
        // comparison in ASTATE_AudioOn.
        getHDMIRXInputAudio(d.m_AudioFlags, d.m_AudioChannels, d.m_AudioFs);
        // Bit 7 reports audio. Without it the state stays and the next pass asks again.
        if (!(d.m_AudioFlags & 0x80)) break;
        hdmirxset_it6602(REG_AUDIO_PATH, 0x70, 0x10);
        // Bit 6 marks high-bit-rate audio, which overrides the path selection written just before.
        if (d.m_AudioFlags & 0x40) {
            hdmirxset_it6602(REG_AUDIO_PATH, 0x70, 0x00);
            IT_DBG("+++++++++++ B_CAP_HBR_AUDIO +++++++++++++++++");
        }
        if (!(d.m_AudioFlags & 0x20)) hdmirxset_it6602(REG_HWMUTE, 0x10, 0x00);
        hdmirx_SetHWMuteClrMode();
        hdmirx_ResetAudio();
        uint8_t st = hdmirxrd_it6602(REG_AUD_STATUS);
        for (int i = 0; i < 4; ++i) hdmirxwr_it6602(REG_AUD_STATUS, st);
        IT6602SwitchAudioState(ASTATE_WaitForReady);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Interrupts
// ---------------------------------------------------------------------------

void varko_it6602::hdmirx_INT_5V_Pwr_Chg(uint8_t port) {
    IT6602_dev_data& d = dev();
    chgbank_it6602(1);
    // A plug change makes any earlier clock override obsolete, so it is withdrawn on both ports
    // and the lock counter starts again.
    hdmirxset_it6602(kPort[0].ipllOvw, 0x60, 0x00);
    hdmirxset_it6602(kPort[1].ipllOvw, 0x60, 0x00);
    chgbank_it6602(0);
    ipll_count[cur] = 0;
    bool present = CheckPlg5VPwr(port);
    // On the selected port the order differs by direction. On plug-in the state goes to waiting
    // for sync before hot plug invites the source; on unplug hot plug falls before the reset state
    // is entered.
    if (port == (d.m_ucCurrentHDMIPort == 1 ? 1 : 0)) {
        if (present) {
            IT6602SwitchVideoState(VSTATE_SyncWait);
            IT6602HPDCtrl(port, 1);
        } else {
            IT6602HPDCtrl(port, 0);
            IT6602SwitchVideoState(VSTATE_SWReset);
        }
    } else if (!present) {
        // The unselected port only loses its overrides and events; the video state belongs to the
        // selected port and is not changed.
        DisableOverWriteRS(port);
        IT6602HPDCtrl(port, 0);
    } else {
        IT6602HPDCtrl(port, 1);
    }
}

// Gained sync starts the short check before video on. Lost sync returns to waiting, which turns
// the video output off, and stops the audio.
void varko_it6602::hdmirx_INT_SCDT_Chg() {
    if (CheckSCDT()) {
        IT6602SwitchVideoState(VSTATE_SyncChecking);
    } else {
        IT6602SwitchVideoState(VSTATE_SyncWait);
        IT6602SwitchAudioState(ASTATE_AudioOff);
    }
}

// A change to DVI stops the audio and, with a running picture, reloads the colour setup. A change
// to HDMI requests audio only while video is on, because entering that state requests it anyway.
void varko_it6602::hdmirx_INT_HDMIMode_Chg() {
    IT6602_dev_data& d = dev();
    if (!IsHDMIMode()) {
        d.m_bUpHDMIMode &= static_cast<uint8_t>(~UP_HDMI_MODE);
        IT6602SwitchAudioState(ASTATE_AudioOff);
        if (d.m_VState == VSTATE_VideoOn) SetDVIVideoOutput();
    } else {
        d.m_bUpHDMIMode |= UP_HDMI_MODE;
        if (d.m_VState == VSTATE_VideoOn) IT6602SwitchAudioState(ASTATE_RequestAudio);
    }
}

// Every 22nd ECC event resets the port through hdmirx_ECCTimingOut. During an equaliser search the
// count restarts without a reset, since the search evaluates the errors itself.
static void eccEvent(varko_it6602& rx, uint8_t port) {
    IT6602_dev_data& d = rx.dev();
    if (++d.m_ucEccCount[port] < ECC_EVENTS) return;
    d.m_ucEccCount[port] = 0;
    if (!d.EQPort[port].running) rx.hdmirx_ECCTimingOut(port);
}

void varko_it6602::hdmirx_INT_P0_ECC() { eccEvent(*this, 0); }
void varko_it6602::hdmirx_INT_P1_ECC() { eccEvent(*this, 1); }

// Every 22nd event flips the deskew register between 0x00 and 0x3F to try the other setting,
// unless an equaliser search is using it.
void varko_it6602::hdmirx_INT_P0_Deskew() {
    IT6602_dev_data& d = dev();
    if (++d.m_ucDeskew[0] < ECC_EVENTS) return;
    d.m_ucDeskew[0] = 0;
    if (d.EQPort[0].running) return;
    uint8_t now = hdmirxrd_it6602(kPort[0].deskew);
    hdmirxwr_it6602(kPort[0].deskew, now ? 0x00 : 0x3F);
}

void varko_it6602::hdmirx_INT_P1_Deskew() { hdmirxwr_it6602(REG_INT_DESKEW, chip_addr == 0x94 ? 0x20 : 0x40); }

void varko_it6602::hdmirx_INT_EQ_FAIL(uint8_t port) {
    IT6602_dev_data& d = dev();
    if (port > 1 || d.EQPort[port].running || !CheckPlg5VPwr(port)) return;
    const uint8_t shift = kPort[port].evShift;
    if (d.HDMIIntEvent & (EV_HOLD << shift)) return;   // still held off
    d.HDMIIntEvent |= static_cast<uint8_t>(EV_HOLD << shift);
    // Holds further failures of the port off for three passes of the event manager, so that the
    // action taken below can show its effect.
    d.HDMIWaitNo[port] = 3;
    const auto& q = eqport[cur][port];
    // While some lane amplitudes are still missing, the polarity is flipped, at most 16 times by
    // this path. After that, or with all three known (0x3F), the search over the equaliser values
    // is started.
    if (d.ToggleCount[port] < MAX_TOGGLES && q.amp_valid != 0x3F) {
        AmpValidCheck(port);
        TogglePolarity(port);
    } else {
        hdmirxwr_it6602(kPort[port].rsCtrl, 0x00);
        HDMIStartEQDetect(port);
    }
}

void varko_it6602::IT6602HDMIInterruptHandler() {
    IT6602_dev_data& d = dev();
    if (d.m_VState == VSTATE_Off) return;
    uint8_t r[6];
    for (uint8_t i = 0; i < 6; ++i) r[i] = hdmirxrd_it6602(REG_INT_P0 + i);
    uint8_t eq = hdmirxrd_it6602(REG_INT_EQ);
    // The five interrupt registers are acknowledged by writing back what was read, before anything
    // is handled, so an event arriving meanwhile is left for the next pass. The sixth register
    // read is port 0's status and is not written.
    for (uint8_t i = 0; i < 5; ++i) hdmirxwr_it6602(REG_INT_P0 + i, r[i]);
    // Acknowledges only the low half; the amplitude and failure bits in the upper half are dealt
    // with per port at the end.
    hdmirxwr_it6602(REG_INT_EQ, eq & 0x0F);
    const uint8_t status = r[REG_P0_STATUS - REG_INT_P0];

    for (uint8_t port = 0; port < 2; ++port) {
        const PortRegs& p = kPort[port];
        const uint8_t v = r[p.intReg - REG_INT_P0];
        const uint8_t shift = p.evShift;
        const bool clock = (hdmirxrd_it6602(p.status) & ST_CLOCK) != 0;
        if (v & 0x80) d.m_ucEccCount[port] = 0;
        if (v & 0x40) port ? hdmirx_INT_P1_ECC() : hdmirx_INT_P0_ECC();
        // The mode bit is looked at only with a clock present.
        if ((v & 0x20) && clock) hdmirx_INT_HDMIMode_Chg();
        if (v & 0x18) {
            // Skipped when amplitudes have already been written by hand or the port is being held
            // off. Otherwise TMDSCheck is scheduled: the event manager counts 3, 2, 1 down to 0,
            // this pass included, and runs it on the following pass if the clock is there.
            if (!eqport[cur][port].rs_overwrite && !(d.HDMIIntEvent & (EV_HOLD << shift))) {
                hdmirxwr_it6602(p.rsCtrl, 0x00);
                d.HDMIIntEvent |= static_cast<uint8_t>((EV_HOLD | EV_TMDS) << shift);
                d.HDMIWaitNo[port] = 3;
            }
        }
        // The clock override is withdrawn when the chip no longer shows the port's test bit in
        // register 0x0C.
        if ((v & 0x04) && !(hdmirxrd_it6602(REG_IPLL) & p.ipllIntTest)) {
            chgbank_it6602(1);
            hdmirxset_it6602(p.ipllOvw, 0x60, 0x00);
            chgbank_it6602(0);
            ipll_count[cur] = 0;
        }
        // A clock change invalidates the error and deskew counts; with a clock present it is
        // measured again at once.
        if (v & 0x02) {
            d.m_ucEccCount[port] = 0;
            d.m_ucDeskew[port] = 0;
            if (clock) TMDSCheck(port);
        }
        if (v & 0x01) hdmirx_INT_5V_Pwr_Chg(port);
    }

    const uint8_t sys = r[REG_INT_SYS - REG_INT_P0];
    if (sys & 0x80) aud_fiforst();
    // Unmute is handled before mute, so when both bits are set the mute is applied last.
    if (sys & 0x20) IT6602_SetVideoMute(false);
    if (sys & 0x10) IT6602_SetVideoMute(true);
    if (sys & 0x02) hdmirx_INT_SCDT_Chg();
    if ((sys & 0x01) && chip_addr == 0x94 && !(status & ST_CLOCK_STABLE)) {
        chgbank_it6602(1);
        hdmirxset_it6602(B1_ERR_CTRL, 0x07, 0x03);
        hdmirxset_it6602(kPort[0].ipllOvw, 0x20, 0x00);
        hdmirxset_it6602(B1_OPLL_P0, 0x07, 0x04);
        chgbank_it6602(0);
    }

    // de3dframe_done limits this to one examination until the next wait for sync.
    if ((r[REG_INT_3D - REG_INT_P0] & 0x04) && !d.de3dframe_done) IT6602_DE3DFrame();

    const uint8_t dsk = r[REG_INT_DESKEW - REG_INT_P0];
    if (dsk & 0x40) hdmirx_INT_P1_Deskew();
    if (dsk & 0x20) hdmirx_INT_P0_Deskew();
    if (dsk & 0x01) {
        chgbank_it6602(2);
        uint8_t a = hdmirxrd_it6602(B2_AVI_DB1), b = hdmirxrd_it6602(B2_AVI_DB2);
        chgbank_it6602(0);
        // Compares only the first two AVI bytes with the last ones seen. A difference sets a flag
        // that the video handler, called next in the same pass, acts on.
        if (a != d.prevAVIDB[0] || b != d.prevAVIDB[1]) {
            d.prevAVIDB[0] = a;
            d.prevAVIDB[1] = b;
            d.m_bUpHDMIMode |= UP_RECONFIGURE;
        }
    }

    // Amplitude events are handled before failures, so a failure finds the lanes just measured and
    // is ignored if the search has already been started.
    for (uint8_t port = 0; port < 2; ++port) {
        const uint8_t ampBit = port ? 0x40 : 0x10, failBit = port ? 0x80 : 0x20;
        if (eq & ampBit) {
            hdmirxwr_it6602(REG_INT_EQ, kPort[port].eqIntAck);
            AmpValidCheck(port);
            HDMIStartEQDetect(port);
        }
        if (eq & failBit) {
            if (port) hdmirxwr_it6602(REG_INT_EQ, 0x80);
            hdmirx_INT_EQ_FAIL(port);
        }
    }
}

// Each port first sits out its hold, then gets at most one job per pass and only with a clock.
// TMDSCheck goes first and itself schedules the equaliser after a new hold, so a clock change
// leads to a search only after both waits.
void varko_it6602::IT6602HDMIEventManager() {
    IT6602_dev_data& d = dev();
    for (uint8_t port = 0; port < 2; ++port) {
        const uint8_t shift = kPort[port].evShift;
        if (d.HDMIIntEvent & (EV_HOLD << shift)) {
            if (d.HDMIWaitNo[port]) --d.HDMIWaitNo[port];
            if (!d.HDMIWaitNo[port]) d.HDMIIntEvent &= static_cast<uint8_t>(~(EV_HOLD << shift));
            continue;
        }
        if (!(d.HDMIIntEvent & ((EV_TMDS | EV_EQ) << shift)) || !CLKCheck(port)) continue;
        if (d.HDMIIntEvent & (EV_TMDS << shift)) {
            d.HDMIIntEvent &= static_cast<uint8_t>(~(EV_TMDS << shift));
            TMDSCheck(port);
        } else {
            d.HDMIIntEvent &= static_cast<uint8_t>(~(EV_EQ << shift));
            HDMIStartEQDetect(port);
        }
    }
}

// ---------------------------------------------------------------------------
// Equaliser
// ---------------------------------------------------------------------------

uint8_t varko_it6602::tmdsClockOf(uint8_t port, bool print) {
    const PortRegs& p = kPort[port & 1];
    uint8_t range = hdmirxrd_it6602(REG_TMDS_RANGE);
    uint8_t count = hdmirxrd_it6602(p.tmdsCount);
    // The count is inversely proportional to the clock, and the range bits say how far the clock
    // was divided. A count of 21 without range bits gives 3072 / 21 = 146; with the x2 bit a count
    // of 41 gives 149.
    unsigned base = (range & p.rangeX2) ? 6144 : (range & p.rangeX4) ? 12288 : 3072;
    unsigned clk = count ? base / count : 0;   // no count: no clock
    // Keeps the value within the 8-bit return type: x2 with a count of 20 would be 307 and is
    // reported as 255.
    if (clk > 255) clk = 255;
    if (print) {
        if (port)
            IT_DBG("Reg51[0] = 1 Active Port 1\n Port 1 TMDS CLK  = %d\n", clk);
        else
            IT_DBG("Reg51[0] = 0 Active Port 0\n Port 0 TMDS CLK  = %d\n", clk);
    }
    return static_cast<uint8_t>(clk);
}

// Measures the clock, adapts the chip at address 0x94 to it and schedules the equaliser search
// after a hold of three event manager passes. The search is not started here, so the new settings
// get time to work.
void varko_it6602::TMDSCheck(uint8_t port) {
    IT6602_dev_data& d = dev();
    port &= 1;
    uint8_t clk = tmdsClockOf(port, false);
    tmds_clock[cur] = clk;
    if (chip_addr == 0x94) {
        // Deskew is enabled for clocks from 35 to 160 and disabled outside that range.
        hdmirxwr_it6602(kPort[port].deskew, (clk >= 35 && clk <= 160) ? 0x3F : 0x00);
        if (port == 0) {
            chgbank_it6602(1);
            hdmirxset_it6602(kPort[0].ipllOvw, 0x20, 0x00);
            hdmirxset_it6602(B1_OPLL_P0, 0x07, 0x04);
            chgbank_it6602(0);
        }
    }
    d.HDMIIntEvent |= static_cast<uint8_t>((EV_HOLD | EV_EQ) << kPort[port].evShift);
    d.HDMIWaitNo[port] = 3;
}

void varko_it6602::IPLLOvw_chk(uint8_t port) {
    const PortRegs& p = kPort[port & 1];
    // Any one of the lock bits is enough, which matters for port 0 with its two bits. Without lock
    // the override is removed and the counter stays as it is.
    if (!(hdmirxrd_it6602(REG_IPLL) & p.ipllLock)) {
        chgbank_it6602(1);
        hdmirxset_it6602(p.ipllOvw, 0x60, 0x00);
        chgbank_it6602(0);
        return;
    }
    IT_DBG("IPLL check %x \n", ipll_count[cur]);
    // Only every 16th check that finds a lock goes on to the test below.
    if (++ipll_count[cur] < IPLL_CHECKS) return;
    ipll_count[cur] = 0;
    uint8_t range = hdmirxrd_it6602(REG_TMDS_RANGE);
    uint8_t count = hdmirxrd_it6602(p.tmdsCount);
    uint8_t div = (range & p.rangeX2) ? 2 : (range & p.rangeX4) ? 4 : 1;
    uint8_t pll = hdmirxrd_it6602(REG_PLL_STATE);
    uint8_t st = hdmirxrd_it6602(p.status);
    // Overrides the clock circuit when the divided count is below 28, the PLL bit is clear and
    // there is still no sync. A count of 50 with the x2 bit gives 25 and qualifies; in tmdsClockOf
    // terms that is a clock above roughly 109.
    if (count / div < 28 && !(pll & p.pllState) && !(st & ST_SCDT)) {
        IT_DBG(" Regsts=%02X, Reg4Eh=%02X, reg0=%02X, reg1=%02X\n", st, pll, range, count);
        IT_DBG("OverWrite IPLL/OPLL ");
        chgbank_it6602(1);
        hdmirxset_it6602(B1_OPLL_P0, 0x05, 0x04);
        hdmirxset_it6602(p.ipllOvw, 0xE0, 0xE0);
        chgbank_it6602(0);
    }
}

// Makes the source start again by taking hot plug low while the lanes are held in reset, for 300
// ms in the calling thread. For port 1 only the lanes are reset, because IT6602HPDCtrl acts on
// port 0 alone.
void varko_it6602::hdmirx_ECCTimingOut(uint8_t port) {
    IT6602HPDCtrl(port, 0);
    hdmirxset_it6602(kPort[port & 1].laneReset, 0x0F, 0x0F);
    delay1ms(300);
    hdmirxset_it6602(kPort[port & 1].laneReset, 0x0F, 0x00);
    IT6602HPDCtrl(port, 1);
}

// Returns a port to automatic operation: amplitudes and overrides are forgotten, a running search
// is cancelled, and counters, hold and pending jobs are cleared. Anything to be scheduled for the
// port must be set after this call.
void varko_it6602::DisableOverWriteRS(uint8_t port) {
    IT6602_dev_data& d = dev();
    port &= 1;
    auto& q = eqport[cur][port];
    q.rs_overwrite = 0;
    q.amp_valid = 0;
    q.eq_written = 0;
    hdmirxwr_it6602(kPort[port].rsCtrl, 0x00);
    hdmirxset_it6602(kPort[port].eqEnable, 0x20, 0x00);
    d.EQPort[port].state = EQ_IDLE;
    d.EQPort[port].running = 0;
    d.m_ucEccCount[port] = 0;
    d.m_ucDeskew[port] = 0;
    d.HDMIWaitNo[port] = 0;
    d.HDMIIntEvent &= static_cast<uint8_t>(~((EV_HOLD | EV_TMDS | EV_EQ) << kPort[port].evShift));
}

void varko_it6602::AmpValidCheck(uint8_t port) {
    port &= 1;
    auto& q = eqport[cur][port];
    chgbank_it6602(1);
    uint8_t valid = hdmirxrd_it6602(kPort[port].ampStatus);
    for (uint8_t ch = 0; ch < 3; ++ch) {
        // Each channel has two status bits, and its amplitude is taken only when both are set. The
        // results add up over several calls: 0x33 supplies channels 0 and 2, and a later 0x0C
        // completes 0x3F.
        uint8_t bits = static_cast<uint8_t>(0x03 << (2 * ch));
        if ((valid & bits) == bits) {
            q.amp[ch] = hdmirxrd_it6602(static_cast<uint8_t>(kPort[port].ampValues + ch));
            q.amp_valid |= bits;
        }
    }
    chgbank_it6602(0);
    // With all three channels known, the amplitudes are written as equaliser values and a search
    // is started, which does nothing if one is already under way.
    if (q.amp_valid == 0x3F) {
        OverWriteAmpValue2EQ(port);
        HDMIStartEQDetect(port);
    }
}

// Switches the port to manual equaliser values and writes the measured amplitudes, raised to at
// least 3. Setting rs_overwrite keeps the interrupt handler from clearing this again, and
// eq_written lets HDMICheckSCDTon end the search early when sync holds.
void varko_it6602::OverWriteAmpValue2EQ(uint8_t port) {
    port &= 1;
    auto& q = eqport[cur][port];
    const PortRegs& p = kPort[port];
    hdmirxset_it6602(p.eqEnable, 0x20, 0x20);
    for (uint8_t ch = 0; ch < 3; ++ch) {
        hdmirxwr_it6602(static_cast<uint8_t>(p.eqValue + ch), q.amp[ch] < 3 ? 3 : q.amp[ch]);
    }
    hdmirxwr_it6602(p.rsCtrl, 0x00);
    hdmirxwr_it6602(REG_INT_EQ, p.eqIntAck);
    q.rs_overwrite = 1;
    q.eq_written = 1;
}

void varko_it6602::TogglePolarity(uint8_t port) {
    IT6602_dev_data& d = dev();
    port &= 1;
    // On the chip at address 0x94 only the selected port may be flipped, since both ports then use
    // register 0xB9.
    if (chip_addr == 0x94 && port != (d.m_ucCurrentHDMIPort == 1 ? 1 : 0)) return;
    const uint8_t polReg = (port == 1 && chip_addr == 0x90) ? 0xC9 : 0xB9;
    chgbank_it6602(1);
    // The lane control bit is off while the polarity changes and is set again afterwards; the
    // writes to rsCtrl then start a new measurement with a pulse of bit 2.
    hdmirxset_it6602(kPort[port].laneCtrl, 0x10, 0x00);
    uint8_t pol = hdmirxrd_it6602(polReg);
    hdmirxwr_it6602(polReg, pol ^ 0x80);
    hdmirxset_it6602(kPort[port].laneCtrl, 0x10, 0x10);
    chgbank_it6602(0);
    hdmirxwr_it6602(kPort[port].rsCtrl, 0x38);
    hdmirxset_it6602(kPort[port].rsCtrl, 0x04, 0x04);
    hdmirxset_it6602(kPort[port].rsCtrl, 0x04, 0x00);
    ++d.ToggleCount[port];
}

void varko_it6602::HDMIStartEQDetect(uint8_t port) {
    IT6602_dev_data& d = dev();
    IT6602_EQ_data& q = d.EQPort[port & 1];
    // A search in progress is left alone, so several events may ask for one without restarting it.
    if (q.state != EQ_IDLE) return;
    uint8_t selected = d.m_ucCurrentHDMIPort == 1 ? 1 : 0;
    q = IT6602_EQ_data();
    q.port = port & 1;
    // The selected port begins with states 0 to 19, which watch for sync. The other port starts at
    // 21 with the error counting.
    q.state = (port & 1) == selected ? 0 : 21;
    q.running = 1;
    HDMIAdjustEQ(port);
    // A setting that is not measured keeps the score 10, so a measured score below 10 is preferred
    // to it.
    for (uint8_t& c : q.stored_ecc) c = 10;
}

// Runs in states 0 to 19 and collects evidence: passes with 5 V and clock but no sync, and the two
// top error bits. The decision falls in state 19 only.
void varko_it6602::HDMICheckSCDTon(uint8_t port) {
    IT6602_dev_data& d = dev();
    IT6602_EQ_data& q = d.EQPort[port & 1];
    const PortRegs& p = kPort[port & 1];
    uint8_t st = hdmirxrd_it6602(p.status);
    if ((st & (ST_5V | ST_CLOCK)) == (ST_5V | ST_CLOCK) && !(hdmirxrd_it6602(REG_P0_STATUS) & ST_SCDT)) {
        ++q.nosync_passes;
        q.err_bits |= hdmirxrd_it6602(p.errFirst) & 0xC0;
        // From the third pass without sync on, deskew is switched on if it was off.
        if (q.nosync_passes > 2 && hdmirxrd_it6602(p.deskew) == 0) hdmirxwr_it6602(p.deskew, 0x3F);
    }
    if (q.state != 19) return;
    const auto& e = eqport[cur][port & 1];
    bool loudAmps = e.amp[0] > 14 && e.amp[1] > 14 && e.amp[2] > 14;
    // Both error bits seen means a reset of the port and the end of the search. Sync in all passes
    // with amplitudes written or all above 14 also ends it. Otherwise error counting follows. The
    // caller adds one, so 155 becomes 156, the end, and 20 becomes 21.
    if ((q.err_bits & 0xC0) == 0xC0) {
        hdmirx_ECCTimingOut(port);
        q.state = 155;
    } else if (q.nosync_passes == 0 && (e.eq_written || loudAmps)) {
        q.state = 155;
    } else {
        q.state = 20;
    }
}

void varko_it6602::HDMIPollingErrorCount(uint8_t port) {
    IT6602_dev_data& d = dev();
    IT6602_EQ_data& q = d.EQPort[port & 1];
    const PortRegs& p = kPort[port & 1];
    uint8_t e[5];
    for (uint8_t i = 0; i < 5; ++i) {
        e[i] = hdmirxrd_it6602(static_cast<uint8_t>(p.errFirst + i));
        // Writing the value back acknowledges it, so the next pass reports new errors only.
        hdmirxwr_it6602(static_cast<uint8_t>(p.errFirst + i), e[i]);
    }
    e[1] &= 0xE0;
    uint8_t err = static_cast<uint8_t>(e[0] | e[1] | e[2] | e[3] | e[4]);
    uint8_t selected = d.m_ucCurrentHDMIPort == 1 ? 1 : 0;
    if ((port & 1) == selected && !CheckSCDT()) {
        // Without sync on the selected port the error registers say little, so the pass is counted
        // as faulty and marked with 0x80.
        err = 0xFF;
        q.err_flags |= 0x80;
    }
    bool saturated = e[2] == 0xFF || e[3] == 0xFF;
    if (saturated) {
        // After more than three saturated passes in a row, from state 31 on, the register is read
        // once more. If it is still full, deskew is flipped and the lanes get a reset pulse. The
        // step count then starts again, with 0x40 recording that this was tried.
        if (++q.err_run > 3 && q.state >= 31) {
            if (hdmirxrd_it6602(static_cast<uint8_t>(p.errFirst + 2)) == 0xFF) {
                uint8_t dsk = hdmirxrd_it6602(p.deskew);
                hdmirxwr_it6602(p.deskew, dsk ? 0x00 : 0x3F);
                hdmirxset_it6602(p.laneReset, 0x0C, 0x0C);
                hdmirxset_it6602(p.laneReset, 0x0C, 0x00);
            }
            q.err_run = 0;
            q.err_flags = static_cast<uint8_t>((q.err_flags & 0xF0) | 0x40);
        }
    } else {
        q.err_run = 0;
    }
    // One pass without errors clears the run of faulty passes and the marks, so only consecutive
    // errors lead to the early exit below.
    if (err == 0) {
        q.err_flags = 0;
        return;
    }
    ++q.ecc_count;
    uint8_t steps = static_cast<uint8_t>((q.err_flags & 0x0F) + 1);
    q.err_flags = static_cast<uint8_t>((q.err_flags & 0xF0) | (steps & 0x0F));
    // The fourth faulty pass in a row gives up on the current setting. While the errors are
    // saturated this waits until the deskew attempt marked by 0x40 has been made.
    if (steps >= 4 && (!saturated || (q.err_flags & 0x40))) {
        // The score is 138 if sync was missing and 10 otherwise. Both are above the limit of 5 in
        // HDMIJudgeECCvalue, so the search moves on. It is stored before the state jumps, for
        // instance from 45 to 60.
        q.ecc_count = (!CheckSCDT() || (q.err_flags & 0x80)) ? 138 : 10;
        StoreEccCount(port);
        q.state = q.state < 30 ? 30 : q.state < 60 ? 60 : q.state < 70 ? 70 : 80;
    }
}

void varko_it6602::StoreEccCount(uint8_t port) {
    IT6602_EQ_data& q = dev().EQPort[port & 1];
    // The limits include 60 and 70 because a setting is judged on arrival there: the score taken
    // at 60 belongs to the value set at 30, the one at 70 to the value set at 60.
    int slot = q.state <= 60 ? 0 : q.state <= 70 ? 1 : 2;
    q.stored_ecc[slot] = q.ecc_count;
}

// Entry into a stage loads its equaliser value: 30 the first, 60 the second, 70 the third. Other
// states change nothing.
void varko_it6602::HDMISwitchEQstate(uint8_t port, uint8_t state) {
    switch (state) {
    case 30: HDMISetEQValue(port, 0); break;
    case 60: HDMISetEQValue(port, 1); break;
    case 70: HDMISetEQValue(port, 2); break;
    default: break;
    }
}

void varko_it6602::HDMISetEQValue(uint8_t port, uint8_t index) {
    const PortRegs& p = kPort[port & 1];
    hdmirxset_it6602(p.eqEnable, 0x20, 0x20);
    hdmirxwr_it6602(p.eqValue, IT6602EQTable[index % 3]);
}

void varko_it6602::HDMIJudgeECCvalue(uint8_t port) {
    IT6602_EQ_data& q = dev().EQPort[port & 1];
    StoreEccCount(port);
    // Fewer than 6 faulty passes keep the present value; 155 becomes 156 in the caller and ends
    // the search. Otherwise the value of the next stage is loaded and counting starts from zero.
    if (q.ecc_count < 6) {
        q.state = 155;   // good enough: keep the value
    } else {
        HDMISwitchEQstate(port, q.state);
    }
    q.ecc_count = 0;
    q.err_flags = 0;
}

// Returns the index of the lowest score, and ties go to the later setting: (3, 5, 9) gives 0, (4,
// 4, 9) gives 1, and (10, 10, 10) gives 2.
uint8_t varko_it6602::bestEqIndex(uint8_t c0, uint8_t c1, uint8_t c2) {
    uint8_t lo = c0 < c1 ? c0 : c1;
    if (c2 <= lo) return 2;
    return c0 < c1 ? 0 : 1;
}

uint8_t varko_it6602::JudgeBestEQ(uint8_t port) {
    IT6602_EQ_data& q = dev().EQPort[port & 1];
    uint8_t best = bestEqIndex(q.stored_ecc[0], q.stored_ecc[1], q.stored_ecc[2]);
    // Bit 7 shows that a table value is in use, so the best of the three is loaded. Otherwise the
    // measured amplitudes are written back.
    if (hdmirxrd_it6602(kPort[port & 1].eqValue) & 0x80)
        HDMISetEQValue(port, best);
    else
        OverWriteAmpValue2EQ(port);
    return best;
}

// One step per call. States below 20 watch for sync, and 20 to 80 count errors with judgements at
// 30, 60, 70 and 80. A port with few errors passes from 21 to 30 in nine steps, is accepted there
// and ends on the next call.
void varko_it6602::HDMIAdjustEQ(uint8_t port) {
    IT6602_dev_data& d = dev();
    IT6602_EQ_data& q = d.EQPort[port & 1];
    if (!q.running) return;
    if (q.state < 20) {
        HDMICheckSCDTon(port);
        ++q.state;
        return;
    }
    if (q.state <= 80) {
        HDMIPollingErrorCount(port);   // may move on to 30, 60, 70 or 80
        switch (q.state) {
        case 30:
        case 60:
        case 70:
            HDMIJudgeECCvalue(port);
            break;
        case 80:
            HDMIJudgeECCvalue(port);
            // Still 80 means that the third value was not good enough either, so the best of the
            // three scores decides. An accepted value has moved the state to 155 and is kept.
            if (q.state == 80) JudgeBestEQ(port);
            q.state = 156;
            return;
        default:
            break;
        }
        ++q.state;
        return;
    }
    // 81 or 156: the run ends.
    q.state = EQ_IDLE;
    q.running = 0;
    // With the timer at 1 the next video handler call expires it, so a pending sync check goes
    // straight to video on.
    if ((port & 1) == (d.m_ucCurrentHDMIPort == 1 ? 1 : 0)) d.m_VideoCountingTimer = 1;
}

// ---------------------------------------------------------------------------
// Timing readout and publication
// ---------------------------------------------------------------------------

bool varko_it6602::get_vid_info(unsigned char input) {
    IT6602_VidInfo& v = vid_info[input & 3];
    // Cleared before any test, so a failed readout leaves no timing of an earlier signal behind.
    v = IT6602_VidInfo();
    uint8_t count = hdmirxrd_it6602(REG_PCLK_COUNT);
    if (count == 0) return false;   // silent or absent chip: no timing
    // Whole megahertz only: a count of 21 gives 31620 / 21 = 1505 and then 150, although a signal
    // of 148.5 MHz was measured. it6602_Get_Hdmi works out a finer value.
    v.PCLK = 31620u / count / 10u;
    tmds_clock[input & 3] = tmdsClockOf(hdmirxrd_it6602(REG_PORT_SEL) & 1, true);

    uint8_t r[REG_SYNC_POL - REG_HTOTAL_L + 1];
    for (uint8_t i = 0; i < sizeof r; ++i) r[i] = hdmirxrd_it6602(static_cast<uint8_t>(REG_HTOTAL_L + i));
    auto R = [&](uint8_t reg) { return static_cast<unsigned>(r[reg - REG_HTOTAL_L]); };
    // The totals and active sizes are joined from a low byte and shared high bits. With 0x10 in
    // REG_H_HIGH and 0xB8 in REG_HFRONT_L the front porch is 0x1B8 = 440 pixels.
    unsigned htotal = (R(REG_HTOTAL_H) & 0x3F) << 8 | R(REG_HTOTAL_L);
    unsigned hact = (R(REG_HACT_H) & 0x3F) << 8 | R(REG_HACT_L);
    unsigned hfront = (R(REG_H_HIGH) & 0xF0) << 4 | R(REG_HFRONT_L);
    unsigned hsync = (R(REG_H_HIGH) & 0x01) << 8 | R(REG_HSYNC_L);
    unsigned vtotal = (R(REG_V_HIGH) & 0x0F) << 8 | R(REG_VTOTAL_L);
    unsigned vact = (R(REG_V_HIGH) & 0xF0) << 4 | R(REG_VACT_L);
    unsigned vfront = R(REG_VFRONT) & 0x3F;
    unsigned vsync = R(REG_VSYNC) & 0x1F;
    // Totals that cannot hold their active part and porches are no timing.
    if (htotal == 0 || vtotal == 0 || hact + hfront + hsync > htotal || vact + vfront + vsync > vtotal) return false;
    v.HTotal = static_cast<uint16_t>(htotal);
    v.HActive = static_cast<uint16_t>(hact);
    v.HFrontPorch = static_cast<uint16_t>(hfront);
    v.HSyncWidth = static_cast<uint16_t>(hsync);
    // Cannot go negative after the check above. For 720p at 50 Hz it is 1980 - 1280 - 440 - 40 =
    // 220.
    v.HBackPorch = static_cast<uint16_t>(htotal - hact - hfront - hsync);
    v.VTotal = static_cast<uint16_t>(vtotal);
    v.VActive = static_cast<uint16_t>(vact);
    v.VFrontPorch = static_cast<uint16_t>(vfront);
    v.VSyncWidth = static_cast<uint16_t>(vsync);
    v.VBackPorch = static_cast<uint16_t>(vtotal - vfront - vsync - vact);
    uint8_t mode = hdmirxrd_it6602(REG_VID_MODE);
    // Bit 0 is set for interlaced video; bits 1 and 2 carry bits 3 and 0 of the sync polarity
    // register.
    v.ScanMode = static_cast<uint8_t>(((mode & 0x02) ? 0x01 : 0) | ((R(REG_SYNC_POL) & 0x08) ? 0x02 : 0) |
                                      ((R(REG_SYNC_POL) & 0x01) ? 0x04 : 0));
    return true;
}

// More than a printout: it writes the colour depth to the chip and publishes the size and rate of
// the source, whatever the debug switch says.
void varko_it6602::show_vid_info(unsigned char input) {
    static const char* const kColour[3] = {"RGB444", "YUV422", "YUV444"};
    const IT6602_VidInfo& v = vid_info[input & 3];
    SetOutputColorDepth();
    IT_DBG("Input ColorMode = %s, Output ColorMode = %s\n", kColour[in_color_mode[input & 3] % 3],
           kColour[out_color_mode[input & 3] % 3]);
    IT_DBG("HActive = %d, VActive = %d, HTotal = %d, VTotal = %d, PCLK = %u MHz\n", v.HActive, v.VActive, v.HTotal,
           v.VTotal, v.PCLK);
    IT_DBG("HFP = %d, HSW = %d, HBP = %d, VFP = %d, VSW = %d, VBP = %d, %s\n", v.HFrontPorch, v.HSyncWidth,
           v.HBackPorch, v.VFrontPorch, v.VSyncWidth, v.VBackPorch, (v.ScanMode & 1) ? "Interlaced" : "Progressive");
    uint64_t frame = uint64_t(v.HTotal) * v.VTotal;
    // PCLK is in whole megahertz, so the rate is approximate: 150 MHz over 2200 x 1125 gives 60.
    long rate = frame ? static_cast<long>(1000000ull * v.PCLK / frame) : 0;
    IT_DBG("FrameRate = %ld Hz\n", rate);
    // Every rate from 55 up is published as 60, which absorbs the rounding of the pixel clock;
    // lower rates go out as calculated.
    varkosource::publishSourceInfo(input, v.HActive, v.VActive, static_cast<uint16_t>(rate >= 55 ? 60 : rate));
}

// The caller holds the hdminfo mutex and has already set nosignal, which decides between clearing
// the record and filling it from vid_info.
void varko_it6602::it6602_Get_Hdmi(unsigned char input) {
    if (!hdminfo) return;
    HdmiInfo& h = hdminfo[input];
    const IT6602_VidInfo& v = vid_info[input & 3];
    if (h.nosignal == 1) {
        h.Hact = h.Hsync = h.Hback = h.Hpol = h.Htotal = 0;
        h.Vact = h.Vsync = h.Vback = h.Vpol = h.Vtotal = 0;
        h.type = h.datamode = h.lane = h.ip = 0;
        return;
    }
    h.Hact = v.HActive;
    h.Hsync = v.HSyncWidth;
    h.Hback = v.HBackPorch;
    h.Htotal = v.HTotal;
    h.Vact = v.VActive;
    h.Vsync = v.VSyncWidth;
    h.Vback = v.VBackPorch;
    h.Vtotal = v.VTotal;
    h.Hpol = 1;
    h.Vpol = 1;
    h.type = 0;
    h.datamode = 0;
    h.lane = 0;
    h.ip = v.ScanMode & 1;

    // Uses the nominal count as long as none has been stored for this input.
    uint32_t osc = osc_count[input & 3] ? osc_count[input & 3] : OSC_NOMINAL;
    uint8_t count = hdmirxrd_it6602(REG_PCLK_COUNT);
    // First estimate, in MHz: 48696 / 400 * 255 / 21 / 10 is about 147.8. It remains in place if
    // the chip's own measurement below reads 0.
    h.pfreq = count ? static_cast<float>(osc) / 400.0f * 255.0f / count / 10.0f : 0.0f;
    hdmirxset_it6602(REG_PCLK_MEASURE, 0x01, 0x01);
    chgbank_it6602(2);
    uint32_t c0 = hdmirxrd_it6602(B2_PCLK_0), c1 = hdmirxrd_it6602(B2_PCLK_0 + 1), c2 = hdmirxrd_it6602(B2_PCLK_0 + 2);
    chgbank_it6602(0);
    // The three bytes are not in plain order. c1 = 0x24, c2 = 0x41 and c0 = 0x40 give 0x24000 +
    // 0x410 + 4 = 148500 kHz, that is 148.5 MHz.
    uint32_t khz = (c1 << 12) + (c2 << 4) + (c0 >> 4);
    if (khz) h.pfreq = static_cast<float>(khz) / 1000.0f;

    IT_DBG(" hdminfo[%d].pfreq:%f\n", input, h.pfreq);
    IT_DBG("\t dev_id:%d, idx:%d\n", input, input);
    IT_DBG("\t type   :%s\n", "IT6602");
    IT_DBG("\t Hact   :%d\n\t Hsync  :%d\n\t Hback  :%d\n\t Hpol   :%d\n\t Htotal :%d\n", h.Hact, h.Hsync, h.Hback,
           h.Hpol, h.Htotal);
    IT_DBG("\t Vact   :%d\n\t Vsync  :%d\n\t Vback  :%d\n\t Vpol   :%d\n\t Vtotal :%d\n", h.Vact, h.Vsync, h.Vback,
           h.Vpol, h.Vtotal);
    IT_DBG("\t scan   :%s\n", h.ip ? "Interlaced" : "Progressive");
    IT_DBG("\t signal :%s\n", h.nosignal ? "No signal" : "Normal");
}

// ---------------------------------------------------------------------------
// 3D frame packing
// ---------------------------------------------------------------------------

void varko_it6602::IT6602_DE3DFrame() {
    IT6602_dev_data& d = dev();
    // Marked as done before the frame is examined, so one that turns out not to be 3D is not read
    // again on each event.
    d.de3dframe_done = 1;
    chgbank_it6602(2);
    uint8_t hb[3], pb[8];
    for (uint8_t i = 0; i < 3; ++i) hb[i] = hdmirxrd_it6602(static_cast<uint8_t>(B2_VSIF_HB0 + i));
    for (uint8_t i = 0; i < 8; ++i) pb[i] = hdmirxrd_it6602(static_cast<uint8_t>(B2_VSIF_HB0 + 3 + i));
    uint8_t vic = hdmirxrd_it6602(B2_AVI_VIC) & 0x7F;
    chgbank_it6602(0);
    // Accepts only a vendor-specific InfoFrame (type 0x81) with the HDMI identifier 0x000C03, sent
    // low byte first.
    if (hb[0] != 0x81 || pb[1] != 0x03 || pb[2] != 0x0C || pb[3] != 0x00) return;
    IT_DBG("\nIT653x - HDMI_DumpDE3DFrameInfo:");
    IT_DBG("\n VIC = %02X", vic);
    for (uint8_t i = 0; i < 3; ++i) IT_DBG("\n HB%d = %02X", i, hb[i]);
    for (uint8_t i = 0; i < 8; ++i) IT_DBG("\n PB%d = %02X", i, pb[i]);
    IT_DBG("\n");
    // Format 2 announces 3D video. Only frame packing, structure 0, needs the sync generator, so
    // the other structures leave here without register changes.
    if (((pb[4] >> 5) & 0x07) != 2) return;
    uint8_t structure = (pb[5] >> 4) & 0x0F;
    if (structure == 6) {
        IT_DBG("it660x - HDMI_3DFORMAT is TOP_AND_BOTTOM\n");
        return;
    }
    if (structure == 8) {
        IT_DBG("it660x - HDMI_3DFORMAT is SIDE_BY_SIDE\n");
        return;
    }
    if (structure != 0) return;
    const Sync3D* s = t_3d_syncgen;
    while (s->vic != 255 && s->vic != vic) ++s;
    d.de3d_result = 1;
    // The switch points lie half a 2D picture to either side of the second active area's start.
    // For VIC 4 that is 774 - 360 = 414 and 774 + 360 = 1134.
    const unsigned half = s->act2D / 2u;
    const unsigned lrStart = s->actStart - half, lrEnd = s->actStart + half;
    chgbank_it6602(1);
    // Pairs of 12-bit numbers share three registers, with the middle one holding a nibble of each.
    // The total 749 = 0x2ED goes out as 0x2E here and as 0xD in the upper half of the next
    // register, whose lower half is kept.
    hdmirxwr_it6602(B1_3D_VTOTAL_H, static_cast<uint8_t>(s->vtotal >> 4));
    hdmirxset_it6602(B1_3D_VTOTAL_L, 0xF0, static_cast<uint8_t>((s->vtotal & 0x0F) << 4));
    hdmirxwr_it6602(B1_3D_ACT_START, static_cast<uint8_t>(s->actStart));
    hdmirxset_it6602(B1_3D_ACT_MID, 0x0F, static_cast<uint8_t>(s->actStart >> 8));
    hdmirxset_it6602(B1_3D_ACT_MID, 0xF0, static_cast<uint8_t>((s->actEnd & 0x0F) << 4));
    hdmirxwr_it6602(B1_3D_ACT_END, static_cast<uint8_t>(s->actEnd >> 4));
    hdmirxset_it6602(B1_3D_SYNC_END, 0xF0, static_cast<uint8_t>((s->syncEnd & 0x0F) << 4));
    hdmirxwr_it6602(B1_3D_LR_START, static_cast<uint8_t>(lrStart));
    hdmirxset_it6602(B1_3D_LR_MID, 0x0F, static_cast<uint8_t>((lrStart >> 8) & 0x0F));
    hdmirxset_it6602(B1_3D_LR_MID, 0xF0, static_cast<uint8_t>((lrEnd & 0x0F) << 4));
    hdmirxwr_it6602(B1_3D_LR_END, static_cast<uint8_t>(lrEnd >> 4));
    chgbank_it6602(0);
    // The two enable bits are set only after the timing has been written, so the generator does
    // not start with old numbers.
    hdmirxset_it6602(REG_3D_CTRL, 0x10, 0x10);
    hdmirxset_it6602(REG_3D_ENABLE, 0x20, 0x20);
    Dump3DReg();
}

void varko_it6602::Dump3DReg() {
    // Returns before touching the bank, so without debugging there is no extra bus traffic.
    if (g_debugSwitch != 254) return;
    chgbank_it6602(1);
    std::printf("\n3D registers of bank 1:");
    for (uint8_t r = B1_3D_LR_START; r <= B1_3D_SYNC_END; ++r) std::printf("\n reg%02X = %02X", r, hdmirxrd_it6602(r));
    chgbank_it6602(0);
    std::printf("\n reg66 = %02X, reg85 = %02X\n", hdmirxrd_it6602(REG_3D_CTRL), hdmirxrd_it6602(REG_3D_ENABLE));
}

// ---------------------------------------------------------------------------
// One pass
// ---------------------------------------------------------------------------

void varko_it6602::IT6602_fsm(int fd, unsigned char input) {
    // Bus and input must be set before anything else, since every helper uses i2c_fd and cur
    // instead of parameters. Interrupts come first so that the handlers see the newest state. The
    // event manager comes last, so a hold set earlier in the pass already loses its first count
    // here.
    i2c_fd = fd;
    cur = input & 3;
    IT6602_dev_data& d = dev();
    IT6602HDMIInterruptHandler();
    IT6602VideoHandler();
    IT6602AudioHandler();
    for (uint8_t port = 0; port < 2; ++port)
        if (d.EQPort[port].running) HDMIAdjustEQ(port);
    IT6602HDMIEventManager();
}
