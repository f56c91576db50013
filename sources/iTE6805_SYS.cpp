/*
 * Runs the HDMI receivers, one polling pass per device through iTE6805_FSM. A pass identifies and
 * initialises the chip until that succeeds; later passes handle port and common interrupts, then
 * CEC, equaliser, video and audio in that order. The _chg functions do the work of entering a
 * state, while the _fsm functions and the interrupt handlers decide when to move. Register banks
 * are chip state shared by all of them, so functions that switch banks go back to bank 0 before
 * returning. Once video is stable, the result is reported to the scaler manager, whose measured
 * totals are then watched for a link that keeps changing.
 */
#include "iTE6805_SYS.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/global.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "iTE6805_CEC_DRV.h"
#include "iTE6805_CEC_FETURE.h"
#include "iTE6805_CEC_SYS.h"
#include "iTE6805_DRV.h"
#include "iTE6805_EQ.h"
#include "iTE6805_I2C_RDWR.h"
#include "platform/pf.h"
#include "scaler/c331_manage.h"
#include "varkosource.h"

using namespace ite6805reg;

bool ite6805_sys::print_enabled = true;

namespace {

constexpr unsigned char ID_BYTES[4] = {0x54, 0x49, 0x05, 0x68};
constexpr unsigned char ID_BYTE2_ALT = 0x07;
constexpr int INPUT_STATUS_BIT[ITE6805_DEVICES] = {5, 6};   // bits of RAM_REG_INPUT_STATUS byte 37

constexpr uint8_t SCDT_CHECKS = 6;
constexpr uint8_t CLK_STABLE_CHECKS = 7;
constexpr uint8_t DESKEW_LIMIT = 6;
constexpr uint8_t EQ_RESTARTS_BEFORE_RESET = 3;
constexpr uint8_t SYMBOL_LOCK_RESETS = 21;
constexpr uint8_t ECC_COUNT_START = 6;
constexpr uint8_t ECC_COUNT_LIMIT = 11;
constexpr uint8_t ECC_HPD_CYCLES = 2;
constexpr unsigned ECC_HPD_PULSE_MS = 300;
constexpr uint8_t VIDSTABLE_PASS_PERIOD = 50;
constexpr uint8_t FS_ERROR_RESET_BELOW = 6;
constexpr uint8_t FS_FORCE_AFTER = 16;
constexpr uint8_t AUDIO_WAIT_PASSES = 4;
constexpr uint8_t AUDIO_CHECK_PASSES = 3;
constexpr unsigned VBO_CLOCK_RETRIES = 500;
constexpr uint16_t TWO_SECTION_MAX_HACT = 2176;
constexpr uint32_t TWO_SECTION_MAX_PCLK = 159999;
constexpr uint32_t LANE_PCLK_8 = 320000;
constexpr uint32_t LANE_PCLK_4 = 160000;
constexpr uint32_t LANE_PCLK_2 = 80000;
constexpr uint32_t VBO_SLOW_PCLK = 29999;

constexpr uint32_t PUBLISH_TICKS = 500;
constexpr uint32_t REDETECT_TICKS = 100;
constexpr uint32_t REDETECT_LIMIT = 10;
constexpr uint32_t NOSIG_NEW_SIGNAL = 129;   // bit 7 new signal reported, bit 0 port not yet valid
constexpr uint32_t NOSIG_INVALID = 0x01;
constexpr uint32_t NOSIG_REPORTED = 0x80;

const char* const kStateName[] = {"STATEV_VideoOff", "STATEV_Unplug", "STATEV_WaitSync",
                                  "STATEV_CheckSync", "STATEV_VidStable", "STATEV_Unknown"};
// The table follows the order of the enumeration, so a new state needs an entry at the matching
// place; values past STATEV_Unknown get a fixed text instead of an index out of range.
const char* state_name(STATEV_Type s) { return s <= STATEV_Unknown ? kStateName[s] : "STATEV_Invalid"; }

// Per port: the registers written by the port selection (port 1 / port 0 values).
struct PortSelect {
    unsigned char sel35;        // register 0x35 bit 0
    unsigned char hpdOffPort;   // the other port, whose hot plug goes low
    unsigned char r26, r27, r2A, r2D, r2E, r2F, r32;
    unsigned char a8Bank3, a8Bank7;   // register 0xA8 bit 3 in banks 3 and 7
    unsigned char pulseBank;          // bank of the register 0xC5 bit 4 pulse
};
// Indexed by the port being selected, so row 0 names port 1 as the one whose hot plug drops, sets
// bit 3 of 0xA8 in bank 3 and clears it in bank 7. Row 1 is the reverse.
const PortSelect kPortSelect[2] = {
    {0x00, 1, 0x00, 0x00, 0x01, 0x6F, 0xFF, 0xFF, 0x3E, 0x08, 0x00, 0},
    {0x01, 0, 0xFF, 0xFF, 0x3A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 4},
};

}  // namespace

// ---- construction --------------------------------------------------------------------

ite6805_sys::ite6805_sys() {
    std::memset(iTE6805_DATA, 0, sizeof(iTE6805_DATA));
    std::memset(iTE6805_VTiming, 0, sizeof(iTE6805_VTiming));
    for (unsigned d = 0; d < ITE6805_DEVICES; ++d) {
        // clear_counters keeps old_statev, so that field is given its start value separately
        // below.
        clear_counters(cnt[d]);
        cnt[d].Flag_FirstAudioCheck = 1;
        cnt[d].old_statev = STATEV_Unknown;
        main_state[d] = 0;
        // Lane codes run from 0 to 3, so 7 means no earlier setting and makes the first
        // iTE6807_Video_Output_Setting reset the video logic.
        iTE6805_DATA[d].VBO_LaneCount_Prev = 7;
    }
    // The register helpers of the layers reach the chip through this object, so it is created
    // before them.
    p_i2c_rdwr = new ite6805_i2c_rdwr(this);
    p_drv = new ite6805_drv(this);
    p_cec_sys = new ite6805_cec_sys(this);
    p_eq = new ite6805_eq(this);
    p_cec_drv = new ite6805_cec_drv(this);
    p_cec_feture = new ite6805_cec_feture(this);
}

ite6805_sys::~ite6805_sys() {
    delete p_i2c_rdwr;
    delete p_drv;
    delete p_cec_sys;
    delete p_eq;
    delete p_cec_drv;
    delete p_cec_feture;
}

// old_statev survives the clearing because iTE6805_vid_chg compares against it to notice that
// STATEV_VidStable is being left.
void ite6805_sys::clear_counters(iTE6805_Counters& c) {
    STATEV_Type old = c.old_statev;
    std::memset(&c, 0, sizeof(c));
    c.old_statev = old;
}

// Sends both devices back to identification and initialisation on their next pass. Only the fields
// listed are reset; old_statev, for one, keeps its value, so the next iTE6805_vid_chg still does
// the work of leaving a stable state.
void ite6805_sys::ite6805_sys_reset_init() {
    for (unsigned d = 0; d < ITE6805_DEVICES; ++d) {
        iTE6805_Counters& c = cnt[d];
        main_state[d] = 0;
        c.Flag_NewAVIInfoFrame = 0;
        c.Flag_FirstAudioCheck = 1;
        std::memset(c.SymbolLockRstCount, 0, sizeof(c.SymbolLockRstCount));
        c.VidStablePassCount = 0;
        c.ECCErrorCount = 0;
        c.ECCErrorCycles = 0;
        c.Current_SCDTCheck_Count = 0;
        c.AudioWaitCount = 0;
        c.AudioCheckCount = 0;
        c.Current_AudioSamplingFreq_ErrorCount = 0;
        c.LastSCDT = 0;
        c.IdentifyFailCount = 0;
    }
}

void ite6805_sys::delay1ms(unsigned int ms) { pf::msleep(ms); }

// Both conditions must hold: the flag and a debug switch of exactly 254.
bool ite6805_sys::printing() { return print_enabled && g_debugSwitch == 254; }

// Arguments are evaluated even when printing is off, so a register read placed in a print call
// still goes over the bus.
void ite6805_print(const char* fmt, ...) {
    if (!ite6805_sys::printing()) return;
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

unsigned char ite6805_sys::rd(unsigned char reg, unsigned char device) { return p_i2c_rdwr->hdmirxrd(reg, device); }
void ite6805_sys::wr(unsigned char reg, unsigned char value, unsigned char device) {
    p_i2c_rdwr->hdmirxwr(reg, value, device);
}
void ite6805_sys::set(unsigned char reg, unsigned char mask, unsigned char value, unsigned char device) {
    p_i2c_rdwr->hdmirxset(reg, mask, value, device);
}
void ite6805_sys::bank(unsigned char b, unsigned char device) { p_drv->chgbank(b, device); }
void ite6805_sys::pulse_bit(unsigned char reg, unsigned char mask, unsigned char device) {
    set(reg, mask, mask, device);
    set(reg, mask, 0x00, device);
}

bool ite6805_sys::rev_10_or_E0(unsigned char device) const {
    uint8_t id = iTE6805_DATA[device].ChipID;
    return id == 0x10 || id == 0xE0;
}

// Wider than rev_10_or_E0: an ID of 0xE1 passes here but not there. 0x10 needs its own test
// because it is numerically below 0xE0.
bool ite6805_sys::rev_10_or_E0_up(unsigned char device) const {
    uint8_t id = iTE6805_DATA[device].ChipID;
    return id == 0x10 || id >= 0xE0;
}

// Writes STATEEQ before making the request, which overrides STATEEQ_KeepEQStateUntil5VOff. Code
// that calls iTE6805_EQ_chg directly leaves that hold in force, so the choice between the two
// matters.
void ite6805_sys::set_eq_state(STATEEQ_Type state, unsigned char device) {
    iTE6805_DATA[device].STATEEQ = state;
    p_eq->iTE6805_EQ_chg(state, device);
}

// ---- top level -------------------------------------------------------------------------

void ite6805_sys::iTE6805_FSM(unsigned char device) {
    if (device >= ITE6805_DEVICES) return;
    // Identification is tried again on every pass until the ID matches. The pass that initialises
    // the chip stops here, so iTE6805_MainBody first runs on the following one.
    if (main_state[device] == 0) {
        if (iTE6805_Identify_Chip(device)) {
            p_drv->iTE6805_Init_fsm(device);
            main_state[device] = 1;
        }
        return;
    }
    iTE6805_MainBody(device);
}

HdmiInfo& ite6805_sys::hdminfo_of(unsigned char device) {
    // The pointer is fetched once and kept. The two devices use entries 4 and 5 of the source
    // manager's table.
    if (!hdminfo) hdminfo = varkosource::pInstance()->hdminfo;
    return hdminfo[4 + (device & 1)];
}

unsigned char ite6805_sys::iTE6805_Identify_Chip(unsigned char device) {
    unsigned char id[4];
    for (unsigned char i = 0; i < 4; ++i) id[i] = rd(static_cast<unsigned char>(ID0 + i), device);
    // A failed register read gives 0, which matches none of the expected bytes, so an absent chip
    // fails here. The third byte has two accepted values.
    bool present = id[0] == ID_BYTES[0] && id[1] == ID_BYTES[1] && (id[2] == ID_BYTES[2] || id[2] == ID_BYTE2_ALT) &&
                   id[3] == ID_BYTES[3];
    // The status bit is written on each attempt, so it is cleared again when a chip stops
    // answering during identification.
    varkosource::setInputStatusBit(RAM_REG_INPUT_STATUS_0, INPUT_STATUS_BIT[device], present);
    if (!present) ++cnt[device].IdentifyFailCount;
    return present ? 1 : 0;
}

void ite6805_sys::iTE6805_MainBody(unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    // Relies on the order of the states: in STATEV_VideoOff and STATEV_Unplug the port and common
    // interrupts are not read. The return of 5 V is found by polling in iTE6805_vid_fsm instead.
    if (d.STATEV > STATEV_Unplug) {
        if (d.CurrentPort == 0) {
            iTE6805_hdmirx_port0_SYS_irq(device);
            p_eq->iTE6805_hdmirx_port0_EQ_irq(device);
        } else {
            iTE6805_hdmirx_port1_SYS_irq(device);
            p_eq->iTE6805_hdmirx_port1_EQ_irq(device);
        }
        iTE6805_hdmirx_common_irq(device);
    }
    p_cec_sys->iTE6805_hdmirx_CEC_irq(device);
    // The state machines run after the interrupt handlers, so a state requested by an interrupt is
    // acted on in the same pass.
    p_eq->iTE6805_EQ_fsm(device);
    iTE6805_vid_fsm(device);
    iTE6805_aud_fsm(device);

    // The guard below is only for chips whose ID is neither 0x10 nor 0xE0 and above.
    if (rev_10_or_E0_up(device)) return;
    // V-by-One output guard
    bank(5, device);
    unsigned char out = rd(B5_VBO_OUT, device);
    // Bit 0 set means the output is off. Each branch writes only when the register disagrees with
    // the video state, so a settled link costs reads alone.
    if (d.Flag_VidStable_Done == 1 && (out & 0x01)) {
        wr(B5_VBO_OUT, B5_VBO_ON, device);
        ite6805_print("Video Stable Done but VB1 output off, need to turn on! \r\n");
    } else if (d.Flag_VidStable_Done == 0 && d.STATEV != STATEV_VidStable && !(out & 0x01)) {
        wr(B5_VBO_OUT, B5_VBO_OFF, device);
        ite6805_print("Video is not stable, need to turn of VB1 otuput! \r\n");
    }
    bank(0, device);
}

// ---- port selection and interrupts ---------------------------------------------------

void ite6805_sys::iTE6805_Port_Select_Body(unsigned char port, unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    ite6805_print("\n\nCustomer Setting Current Port = %d ! \n\n", port);
    // Choosing the port already in use returns before any register is touched, so it cannot be
    // used to restart a link.
    if (d.CurrentPort == port) return;
    const PortSelect& s = kPortSelect[port & 1];
    set(PORT_SEL, 0x01, s.sel35, device);
    // The port being left loses its hot plug before CurrentPort changes.
    p_drv->Set_HPD_Ctrl_Selected(s.hpdOffPort, 0, device);

    d.CurrentPort = port & 1;
    // Banks 3 and 7 are the equaliser banks of ports 0 and 1. Clearing bits 4:2 in both removes a
    // forced SCDC setting that port_sys_irq may have made on either port.
    for (unsigned char b : {3, 7}) {
        bank(b, device);
        set(B3_SCDC_FORCE, 0x1C, 0x00, device);
    }
    bank(0, device);
    wr(0x25, 0x00, device);

    wr(0x26, s.r26, device);
    wr(0x27, s.r27, device);
    wr(0x2A, s.r2A, device);
    set(0x2D, 0x6F, s.r2D, device);
    wr(0x2E, s.r2E, device);
    wr(0x2F, s.r2F, device);
    wr(0x32, s.r32, device);
    bank(3, device);
    set(0xA8, 0x08, s.a8Bank3, device);
    bank(7, device);
    set(0xA8, 0x08, s.a8Bank7, device);
    // Bit 4 is held for 1 ms and then dropped, in bank 0 for port 0 and bank 4 for port 1.
    bank(s.pulseBank, device);
    set(CAOF_STATUS_SEL, 0x10, 0x10, device);
    delay1ms(1);
    set(CAOF_STATUS_SEL, 0x10, 0x00, device);
    bank(0, device);

    // The equaliser is idled first, then the 5 V level of the new port decides whether it starts
    // in STATEV_Unplug or STATEV_WaitSync.
    set_eq_state(STATEEQ_Idle, device);
    iTE6805_INT_5VPWR_Chg(d.CurrentPort, device);
}

void ite6805_sys::iTE6805_INT_5VPWR_Chg(unsigned char port, unsigned char device) {
    // Without 5 V, hot plug drops first, and set_eq_state also ends an equaliser hold left by
    // iTE6805_INT_ECC_ERROR.
    if (!p_drv->iTE6805_Check_5V_State(port, device)) {
        p_drv->Set_HPD_Ctrl_Selected(port, 0, device);
        iTE6805_vid_chg(STATEV_Unplug, device);
        set_eq_state(STATEEQ_Idle, device);
    } else {
        // The state moves to STATEV_WaitSync before hot plug rises. In STATEV_Unplug the port
        // interrupts are not read, so the link events that follow hot plug would have to wait.
        iTE6805_vid_chg(STATEV_WaitSync, device);
        p_drv->Set_HPD_Ctrl_Selected(port, 1, device);
    }
}

void ite6805_sys::iTE6805_hdmirx_port0_SYS_irq(unsigned char device) { port_sys_irq(0, device); }
void ite6805_sys::iTE6805_hdmirx_port1_SYS_irq(unsigned char device) { port_sys_irq(1, device); }

// Handles one port's three interrupt registers. Each is read and written back at once; the status
// registers are then read a single time, so all decisions below work on one snapshot. A failed
// read gives 0, which counts as no event.
void ite6805_sys::port_sys_irq(unsigned char port, unsigned char device) {
    const iTE6805_PortRegs& p = iTE6805_PORT[port & 1];
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    iTE6805_Counters& c = cnt[device];
    unsigned char a = rd(p.int_a, device);
    // Writing back the value that was read acknowledges just the events this pass is about to
    // handle.
    wr(p.int_a, a, device);
    unsigned char b = rd(p.int_b, device);
    wr(p.int_b, b, device);
    unsigned char cc = rd(p.int_c, device);
    wr(p.int_c, cc, device);
    unsigned char status = rd(p.status, device);
    unsigned char lock = rd(p.lock, device);
    unsigned char scdc = rd(p.scdc, device);
    // Port 0 in MHL mode does not count the CH2 and CH1 symbol-lock resets.
    bool countCh21 = port == 1 || !(status & ST_MHL);

    if (a) {
        if ((a & 0x10) && (status & ST_CLK_VALID)) iTE6805_INT_HDMI_DVI_Mode_Chg(port, device);
        if (a & 0x20) {
            ite6805_print(port == 0 ? "# Port 0 ECC Error # \n" : "# Port 1 ECC Error # \n");
            iTE6805_INT_ECC_ERROR(device);
        }
        if (a & 0x40) {
            ++c.DeskewErrCount;
            ite6805_print("# Port %d Deskew Error #  deskewerrcnt=%d\n", port, c.DeskewErrCount);
            // The limit is 6 and the test is "greater", so on a link that is not HDMI 2.0 the
            // seventh error restarts the equaliser. Every third restart also resets the port
            // logic: 21 errors, if nothing clears the count in between. Entering STATEV_WaitSync
            // or STATEV_Unplug clears DeskewErrCount but not EQRestartCount.
            if (c.DeskewErrCount > DESKEW_LIMIT && !p_drv->iTE6805_Check_HDMI2(device)) {
                c.DeskewErrCount = 0;
                ite6805_print("# Deskew Error > %d #  EQ Restart \n", DESKEW_LIMIT);
                p_eq->iTE6805_EQ_chg(STATEEQ_Start, device);
                if (++c.EQRestartCount >= EQ_RESTARTS_BEFORE_RESET) {
                    c.EQRestartCount = 0;
                    p_drv->iTE6805_Reset_ALL_Logic(port, device);
                }
            }
        }
        if (a & 0x80) ite6805_print("# H2V Skew Fail #\n");
        if (a & 0x04) {
            // The symbol-lock resets were counted on the clock that has just changed, so counting
            // starts again.
            std::memset(c.SymbolLockRstCount, 0, sizeof(c.SymbolLockRstCount));
            if (!(status & ST_CLK_STABLE)) {
                ite6805_print("# Clock NOT Stable\t#\n");
                p_eq->iTE6805_EQ_chg(STATEEQ_Idle, device);
                p_eq->iTE6805_EQ_chg(STATEEQ_Start, device);
            } else {
                ite6805_print("# Clock Stable\t\t#\n");
            }
        }
        // This event ends a run of ECC errors, so the count towards recovery in
        // iTE6805_INT_ECC_ERROR restarts from 0.
        if (a & 0x02) c.ECCErrorCount = 0;
        if (a & 0x01) {
            if (port == 0) ite6805_print("# Port 0 5V state change INT #\n");
            iTE6805_INT_5VPWR_Chg(port, device);
        }
    }

    if (b) {
        if (b & 0x80) ite6805_print("# FSM Error  #\n");
        if ((b & 0x40) && countCh21) ++c.SymbolLockRstCount[2];
        if ((b & 0x20) && countCh21) ++c.SymbolLockRstCount[1];
        if (b & 0x10) {
            ++c.SymbolLockRstCount[0];
            // Reached only on a channel 0 event, with all three counts at 21 or more, the
            // equaliser idle and no HDMI 2.0 link. In MHL mode on port 0 the counts of channels 1
            // and 2 do not rise, so channel 0 alone cannot lead here.
            if (c.SymbolLockRstCount[0] >= SYMBOL_LOCK_RESETS && c.SymbolLockRstCount[1] >= SYMBOL_LOCK_RESETS &&
                c.SymbolLockRstCount[2] >= SYMBOL_LOCK_RESETS && d.STATEEQ == STATEEQ_Idle &&
                !p_drv->iTE6805_Check_HDMI2(device)) {
                ite6805_print("# Force set SCDC to 1/40#\n");
                // The force bits lie in the port's equaliser bank. They stay set until
                // STATEV_Unplug or a port change clears them.
                bank(p.eq_bank, device);
                set(B3_SCDC_FORCE, 0x1C, 0x1C, device);
                bank(0, device);
            }
        }
        if (b & 0x0E) ite6805_print("# CDR FIFO Auto Reset #\n");
        if (b & 0x01) {
            // Starts the equaliser only from idle, so a symbol-lock event does not interrupt a run
            // in progress.
            if ((lock & LK_CH_LOCK) && d.STATEEQ == STATEEQ_Idle) {
                p_eq->iTE6805_EQ_chg(STATEEQ_Idle, device);
                p_eq->iTE6805_EQ_chg(STATEEQ_Start, device);
            }
            ite6805_print((status & ST_SYMBOL_LOCK) ? "# Symbol Lock #\n" : "# Symbol NOT Lock #\n");
        }
    }

    if (cc) {
        if (cc & 0x01) {
            // A new clock ratio invalidates both the sync and the equaliser result, so both start
            // over.
            iTE6805_vid_chg(STATEV_WaitSync, device);
            p_eq->iTE6805_EQ_chg(STATEEQ_Idle, device);
            p_eq->iTE6805_EQ_chg(STATEEQ_Start, device);
            ite6805_print((lock & LK_HDMI2) ? "SCDC CLK Ratio 1/40 \n" : "SCDC CLK Ratio 1/10 \n");
        }
        if (cc & 0x0E) ite6805_print("# SCDC scramble / EDID bus event %02X #\n", cc & 0x0E);
        if (cc & 0x80) {
            ite6805_print("HDMI2 Det State=%x \n", (scdc >> 2) & 0x0F);
            set(HDMI2_CTRL, 0x80, 0x80, device);
        }
    }

    // Only for port 0 outside MHL mode: a clock change together with resets on all three channels
    // in the same pass means that sync has to be acquired again.
    if (port == 0 && (a & 0x04) && countCh21 && (b & 0x70) == 0x70) {
        ite6805_print("# Symbol lock call STATEV_WaitSync #\n");
        iTE6805_vid_chg(STATEV_WaitSync, device);
    }
}

void ite6805_sys::iTE6805_hdmirx_common_irq(unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    iTE6805_Counters& c = cnt[device];
    unsigned char a = rd(COM_INT_A, device);
    wr(COM_INT_A, a, device);
    unsigned char b = rd(COM_INT_B, device);
    // Bit 6 is left out of the acknowledgement. In the next register bits 7 and 5 are left out:
    // 0x81 is written back as 0x01, and 0x80 follows only after the handler has read the change
    // codes.
    wr(COM_INT_B, static_cast<unsigned char>(b & ~0x40), device);
    unsigned char cc = rd(COM_INT_C, device);
    wr(COM_INT_C, static_cast<unsigned char>(cc & ~0xA0), device);

    // On these chips the output goes off as soon as SCDT changes, before the new level is known.
    // iTE6805_INT_SCDT_Chg, called further down, turns it on again if the level proves unchanged.
    if (!rev_10_or_E0_up(device) && (a & 0x02)) {
        ite6805_print("SCDT change INT happened, trun off VB1 output \r\n");
        wr(BANK, 5, device);
        wr(B5_VBO_OUT, B5_VBO_OFF, device);
        wr(BANK, 0, device);
    }
    if ((a & 0x80) && d.STATEV == STATEV_VidStable) {
        p_drv->iTE6805_Reset_Audio_Logic(device);
        iTE6805_Enable_Audio_Output(device);
    }
    if ((a & 0x20) && d.Flag_VidStable_Done) {
        ite6805_print("# PKT Left Mute #\n");
        p_drv->iTE6805_Set_AVMute(0, device);
    }
    if ((a & 0x10) && d.Flag_VidStable_Done) {
        ite6805_print("# Set Mute PKT Received #\n");
        p_drv->iTE6805_Set_AVMute(1, device);
    }
    if (a & 0x0D) ite6805_print("# Common INT %02X #\n", a & 0x0D);
    if (a & 0x02) {
        ite6805_print("# SCDT Change #\n");
        iTE6805_INT_SCDT_Chg(device);
    }

    if (b & 0x38) ite6805_print("# Common INT B %02X #\n", b & 0x38);
    if (b & 0x02) wr(COM_INT_B, 0x02, device);
    if (b & 0x01) wr(COM_INT_B, 0x01, device);

    if (cc & 0x80) {
        ite6805_print("# Video Parameters Change #  %02X %02X\n", rd(VID_CHG_CODE, device) & 0x07,
                      rd(VID_CHG_STATUS, device));
        wr(COM_INT_C, 0x80, device);
    }
    if (cc & 0x5E) ite6805_print("# Common INT C %02X #\n", cc & 0x5E);
    if (cc & 0x01) {
        bank(2, device);
        unsigned char db1 = rd(B2_AVI_DB1, device);
        bank(0, device);
        // Until video is stable the byte is only stored as the reference. After that a different
        // value sets Flag_NewAVIInfoFrame, which iTE6805_vid_fsm picks up to read the infoframe
        // and configure the output again.
        if (d.Flag_VidStable_Done != 1) {
            c.prevAVIDB = db1;
            ite6805_print("Flag_VidStable_Done!=TRUE, Save AVI Infoframe to variable. \n");
        } else if (db1 != c.prevAVIDB) {
            c.prevAVIDB = db1;
            c.Flag_NewAVIInfoFrame = 1;
        }
    }
}

void ite6805_sys::iTE6805_INT_SCDT_Chg(unsigned char device) {
    iTE6805_Counters& c = cnt[device];
    unsigned char scdt = p_drv->iTE6805_Check_SCDT(device) ? 1 : 0;
    // The interrupt reports a change, but only the level compared with LastSCDT shows whether it
    // lasted. If sync dropped and came back between passes, the levels are equal and no state
    // changes.
    if (scdt != c.LastSCDT) {
        c.LastSCDT = scdt;
        if (!scdt) {
            iTE6805_vid_chg(STATEV_WaitSync, device);
            iTE6805_aud_chg(STATEA_AudioOff, device);
        } else {
            if (rev_10_or_E0(device) && (rd(SCDT_CLR, device) & 0x80)) set(SCDT_CLR, 0x80, 0x80, device);
            iTE6805_vid_chg(STATEV_CheckSync, device);
        }
        return;
    }
    // The level is as before, so only the side effects of the short loss are undone: a latched bit
    // on the newer chips, the output switched off by the common interrupt handler on the others.
    if (rev_10_or_E0_up(device)) {
        if (rd(SCDT_CLR, device) & 0x80) set(SCDT_CLR, 0x80, 0x80, device);
    } else if (scdt) {
        bank(5, device);
        // Writes only when the register holds exactly the value used to switch the output off.
        if (rd(B5_VBO_OUT, device) == B5_VBO_OFF) wr(B5_VBO_OUT, B5_VBO_ON, device);
        bank(0, device);
    }
}

void ite6805_sys::iTE6805_INT_HDMI_DVI_Mode_Chg(unsigned char port, unsigned char device) {
    bool stable = iTE6805_DATA[device].STATEV == STATEV_VidStable;
    // A true result means DVI: audio goes off, and the output is configured again only if video is
    // already stable. For HDMI before that point nothing is needed, since entering
    // STATEV_VidStable sets up video and requests audio.
    if (p_drv->iTE6805_Check_HDMI_OR_DVI_Mode(port, device)) {
        iTE6805_aud_chg(STATEA_AudioOff, device);
        if (stable) iTE6805_Enable_Video_Output(device);
    } else if (stable) {
        iTE6805_Enable_Video_Output(device);
        iTE6805_aud_chg(STATEA_RequestAudio, device);
    }
}

void ite6805_sys::iTE6805_INT_ECC_ERROR(unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    iTE6805_Counters& c = cnt[device];
    // Recovery in steps. Errors 1 to 6 are only counted, errors 7 and 10 (counts 6 and 9) also set
    // bit 2 of ECC_CTRL, and error 12 finds the count at 11 and closes a cycle. The first two
    // cycles pulse hot plug; the third resets the port logic and starts the cycles anew.
    if (c.ECCErrorCount < ECC_COUNT_START) {
        ++c.ECCErrorCount;
        return;
    }
    if (c.ECCErrorCount % 3 == 0) set(ECC_CTRL, 0x04, 0x04, device);
    if (c.ECCErrorCount < ECC_COUNT_LIMIT) {
        ++c.ECCErrorCount;
        return;
    }
    c.ECCErrorCount = 0;
    ++c.ECCErrorCycles;
    if (c.ECCErrorCycles <= ECC_HPD_CYCLES) {
        // Held until 5 V goes off: the equaliser ignores requests meanwhile.
        d.STATEEQ = STATEEQ_KeepEQStateUntil5VOff;
        // Hot plug stays low for 300 ms in either branch, and the polling pass blocks for that
        // time. The reset bit is pulsed only if it was clear, so a reset that was already being
        // held is not released here.
        p_drv->Set_HPD_Ctrl_Selected(d.CurrentPort, 0, device);
        unsigned char reg = iTE6805_PORT[d.CurrentPort & 1].eq_reset;
        if (!(rd(reg, device) & 0x02)) {
            set(reg, 0x02, 0x02, device);
            delay1ms(ECC_HPD_PULSE_MS);
            set(reg, 0x02, 0x00, device);
        } else {
            delay1ms(ECC_HPD_PULSE_MS);
        }
        p_drv->Set_HPD_Ctrl_Selected(d.CurrentPort, 1, device);
    } else {
        c.ECCErrorCycles = 0;
        // Goes through set_eq_state because the hold set by an earlier cycle may still be in force
        // and would swallow a plain request.
        set_eq_state(STATEEQ_Idle, device);
        p_drv->iTE6805_Reset_ALL_Logic(d.CurrentPort, device);
    }
}

// ---- video state machine ----------------------------------------------------------------

void ite6805_sys::iTE6805_vid_chg(STATEV_Type state, unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    iTE6805_Counters& c = cnt[device];
    // The entry work in the switch below runs on each call, even for the state already held; only
    // the work of leaving a state depends on old_statev.
    d.STATEV = state;
    if (state != c.old_statev) {
        ite6805_print("[iTE6805_vid_chg] dev_id:%d old_statev: %s ==> %s\n", device, state_name(c.old_statev),
                      state_name(state));
        if (c.old_statev == STATEV_VidStable) {
            if (g_debugSwitch == 254)
                ite6805_print("leave %s dev_id:%d new:%s\n", state_name(c.old_statev), device, state_name(state));
            // Withdraws the stable mark of the device while holding the mutex of the shared source
            // information, and only when STATEV_VidStable is really being left.
            ScalerHandOffLock lock(&Utils::_source_hdminfo_mutex);
            p_drv->iTE6805_Set_Stable(device, 0);
        }
        c.old_statev = state;
    }

    switch (state) {
    case STATEV_Unplug:
        bank(iTE6805_PORT[d.CurrentPort & 1].eq_bank, device);
        set(B3_SCDC_FORCE, 0x1C, 0x00, device);
        // Back to bank 0 before the writes that follow, whose registers are used in that bank.
        bank(0, device);
        d.Flag_VidStable_Done = 0;
        d.Flag_Is_YUV420 = 0;
        c.prevAVIDB = 0;
        std::memset(c.AudioStatus, 0, sizeof(c.AudioStatus));
        c.DeskewErrCount = 0;
        std::memset(c.SymbolLockRstCount, 0, sizeof(c.SymbolLockRstCount));
        c.ClkStableCount = 0;
        wr(P0_INT_C, 0x04, device);
        wr(P1_INT_C, 0x04, device);
        // Bit 1 is raised and dropped while bit 4 stays set. The masked writes after it pulse bits
        // 3, 2 and 0 of both ports' reset registers, keep bits 7 and 5 set and, with mask 0xFD,
        // leave bit 1 alone.
        wr(LOGIC_RESET, 0x12, device);
        wr(LOGIC_RESET, 0x10, device);
        set(P0_EQ_RESET, 0xFD, 0xAD, device);
        set(P0_EQ_RESET, 0xFD, 0xA0, device);
        set(P1_EQ_RESET, 0xFD, 0xAD, device);
        set(P1_EQ_RESET, 0xFD, 0xA0, device);
        p_cec_sys->iTE6805_CEC_INIT(device);
        ite6805_print("VidState change to STATEV_Unplug state\n");
        p_drv->iTE6805_Set_Video_Tristate(1, device);
        break;
    case STATEV_WaitSync:
        // Clearing the flag also stops the reporting in publish_and_watch on its next call.
        d.Flag_VidStable_Done = 0;
        c.DeskewErrCount = 0;
        c.ClkStableCount = 0;
        ite6805_print("VidState change to STATEV_WaitSync state\n");
        p_drv->iTE6805_Set_Video_Tristate(1, device);
        break;
    case STATEV_CheckSync:
        ite6805_print("VidState change to STATEV_CheckSync state\n");
        c.Current_SCDTCheck_Count = SCDT_CHECKS;
        break;
    case STATEV_VidStable:
        ite6805_print("VidState change to STATEV_VidStable state\n");
        wr(VID_CTRL90, 0x8F, device);
        // The order matters from here on: the output setting works from the timing that
        // iTE6805_Get_VID_Info has just measured. The mute is set before the video output is
        // released from tristate, and iTE6805_vid_fsm lifts it later.
        p_drv->iTE6805_Get_AVIInfoFrame_Info(device);
        p_drv->iTE6805_Get_VID_Info(device);
        iTE6807_Video_Output_Setting(device);
        p_drv->iTE6805_Set_1B0_By_PixelClock(device);
        iTE6805_Enable_Video_Output(device);
        p_drv->iTE6805_Set_AVMute(1, device);
        iTE6805_aud_chg(STATEA_RequestAudio, device);
        p_drv->iTE6805_Set_Video_Tristate(0, device);
        // Set last, because this flag lets the mute handling, the infoframe comparison and the
        // reporting to the scaler begin.
        d.Flag_VidStable_Done = 1;
        // A stable picture ends the hold as well, not just the loss of 5 V.
        if (d.STATEEQ == STATEEQ_KeepEQStateUntil5VOff) {
            ite6805_print("Release state STATEEQ_KeepEQStateUntil5VOff to normal state(STATEEQ_EQDone)!!!\n");
            set_eq_state(STATEEQ_EQDone, device);
        }
        p_drv->iTE6805_Show_VID_Info(device);
        break;
    default:
        ite6805_print("ERROR: VidState change to Unknown state !!!\n");
        break;
    }
}

void ite6805_sys::iTE6805_vid_fsm(unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    iTE6805_Counters& c = cnt[device];
    switch (d.STATEV) {
    case STATEV_VideoOff:
        break;
    case STATEV_Unplug:
        // Polled because the 5 V interrupt is not read in this state.
        if (p_drv->iTE6805_Check_5V_State(d.CurrentPort, device)) iTE6805_INT_5VPWR_Chg(d.CurrentPort, device);
        break;
    case STATEV_WaitSync:
        if (p_drv->iTE6805_Check_SCDT(device)) {
            iTE6805_vid_chg(STATEV_CheckSync, device);
        } else if (p_drv->iTE6805_Check_CLK_Stable(device)) {
            // On every seventh pass that finds a stable clock but no SCDT, iTE6805_Set_47_By_TMDS
            // is tried again. Passes with an unstable clock leave the count as it is.
            if (++c.ClkStableCount >= CLK_STABLE_CHECKS) {
                c.ClkStableCount = 0;
                p_drv->iTE6805_Set_47_By_TMDS(device);
            }
        }
        break;
    case STATEV_CheckSync: {
        if (c.Current_SCDTCheck_Count == 0) {
            iTE6805_vid_chg(STATEV_VidStable, device);
            break;
        }
        bank(2, device);
        unsigned char db1 = rd(B2_AVI_DB1, device);
        bank(0, device);
        // The first read only sets the reference; each later read equal to the one before uses up
        // a check. A different byte becomes the new reference without using one and without
        // starting over. Reads A, A, B, B, B, B, B take the count from 6 to 5, 4, 4, 3, 2, 1, 0,
        // and the eighth pass enters STATEV_VidStable.
        if (c.Current_SCDTCheck_Count == SCDT_CHECKS || db1 == c.prevAVIDB) {
            c.prevAVIDB = db1;
            --c.Current_SCDTCheck_Count;
        } else {
            c.prevAVIDB = db1;
        }
        break;
    }
    case STATEV_VidStable:
        if (c.Flag_NewAVIInfoFrame == 1) {
            ite6805_print("!!! New AVI InfoFrmae in STATEV_VidStable !!!\n");
            // Repeats the read and output set-up done on entry to the state, without muting or
            // requesting audio again.
            p_drv->iTE6805_Get_AVIInfoFrame_Info(device);
            p_drv->iTE6805_Get_VID_Info(device);
            p_drv->iTE6805_Show_VID_Info(device);
            iTE6807_Video_Output_Setting(device);
            p_drv->iTE6805_Set_1B0_By_PixelClock(device);
            iTE6805_Enable_Video_Output(device);
            c.Flag_NewAVIInfoFrame = 0;
            p_drv->iTE6805_Set_Video_Tristate(0, device);
        }
        // Lifts the mute once the source no longer asks for it; this also removes the one set on
        // entry to the state.
        if ((rd(AVMUTE_CTRL, device) & 0x20) && !p_drv->iTE6805_Check_AVMute(device))
            p_drv->iTE6805_Set_AVMute(0, device);
        if (++c.VidStablePassCount >= VIDSTABLE_PASS_PERIOD) {
            c.VidStablePassCount = 0;
            // Every 50 passes a handful of sampling-frequency mismatches is forgotten. A count of
            // 6 or more is kept, so it can still reach the 16 at which iTE6805_Enable_Audio_Output
            // forces the frequency.
            if (c.Current_AudioSamplingFreq_ErrorCount < FS_ERROR_RESET_BELOW) c.Current_AudioSamplingFreq_ErrorCount = 0;
        }
        break;
    default:
        ite6805_print("Video State Error !!!\n");
        break;
    }
    // Called in every state, so its counters are also reset while video is not stable.
    publish_and_watch(device);
}

void ite6805_sys::publish_and_watch(unsigned char device) {
    iTE6805_Counters& c = cnt[device];
    if (!iTE6805_DATA[device].Flag_VidStable_Done) {
        c.ReDetectCount = c.ReDetectHtt = c.ReDetectVtt = 0;
        c.timeTicks_stb = 0;
        return;
    }
    if (!(rd(SYS_STATUS, device) & OUT_STABLE)) {
        c.ReDetectCount = c.ReDetectTick = c.ReDetectHtt = c.ReDetectVtt = 0;
        c.timeTicks_stb = 0;
        return;
    }

    // The scaler manager is created at start-up just after the source thread
    // starts: until it exists there is nobody to report to.
    c331_manage* scaler = c331_manage::p_c331_manage;
    if (!scaler) return;
    const unsigned p = port_of(device);
    // Zero means that this signal has not been reported yet. The time noted here starts the wait
    // before the details are published.
    if (c.timeTicks_stb == 0) {
        c.timeTicks_stb = G_timeTicks;
        ScalerHandOffLock lock(&Utils::_check_nosig_mutex);
        scaler->PI_CHECK_NOSIG[p] = NOSIG_NEW_SIGNAL;
    } else if (Utils::getTimeSpace(c.timeTicks_stb) > PUBLISH_TICKS) {
        // The scaler clears bit 0 once it has measured the port valid.
        uint32_t nosig;
        {
            // The value is copied and the mutex released, so iTE6805_update_hdmi does not run
            // while it is held.
            std::lock_guard lock(Utils::_check_nosig_mutex);
            nosig = scaler->PI_CHECK_NOSIG[p];
        }
        if (!(nosig & NOSIG_INVALID)) {
            p_drv->iTE6805_update_hdmi(device);
            // Zero makes the next pass report the signal again, so the exchange with the scaler
            // repeats for as long as the output stays stable.
            c.timeTicks_stb = 0;
            ScalerHandOffLock lock(&Utils::_check_nosig_mutex);
            scaler->PI_CHECK_NOSIG[p] &= ~NOSIG_REPORTED;
        }
    }

    // Re-detect watch on the scaler's measured totals of the port.
    uint32_t htt = __atomic_load_n(&scaler->PI_PORT_INFO[p][PINFO_HTOTAL], __ATOMIC_RELAXED);
    // Each relaxed load yields a whole value, but the two totals may come from different
    // measurements. That is enough here, as they are only compared for change.
    uint32_t vtt = __atomic_load_n(&scaler->PI_PORT_INFO[p][PINFO_VTOTAL], __ATOMIC_RELAXED);
    if (c.ReDetectTick == 0) {
        c.ReDetectCount = 0;
        c.ReDetectTick = G_timeTicks;
        c.ReDetectHtt = htt;
        c.ReDetectVtt = vtt;
        return;
    }
    // Totals are compared at most once per 100 ticks. One unchanged sample resets the count, so
    // only 11 changed samples in a row exceed the limit of 10 and restart the bring-up.
    if (Utils::getTimeSpace(c.ReDetectTick) > REDETECT_TICKS) {
        if (htt == c.ReDetectHtt && vtt == c.ReDetectVtt) {
            c.ReDetectCount = 0;
        } else {
            ++c.ReDetectCount;
            c.ReDetectHtt = htt;
            c.ReDetectVtt = vtt;
        }
        c.ReDetectTick = G_timeTicks;
    }
    if (c.ReDetectCount > REDETECT_LIMIT) restart_source_bringup();
}

void ite6805_sys::restart_source_bringup() {
    ite6805_print("iTE6805 link keeps changing: restart the source bring-up\n");
    varkosource* src = varkosource::p_varko_source;
    if (!src) return;
    std::lock_guard lock(Utils::_source_init_mutex);
    // State, tick and reset request are changed together under the initialisation mutex. The
    // restart concerns the source manager as a whole, hence no device argument.
    src->source_init_state = 0;
    src->source_init_tick = G_timeTicks;
    src->rx_reset_req[4] = 1;
}

// ---- audio ------------------------------------------------------------------------------------

void ite6805_sys::iTE6805_Set_Audio_Tristate(unsigned char on, unsigned char device) {
    bank(1, device);
    wr(B1_AUD_TRI, on ? 0x7F : 0x00, device);
    bank(0, device);
}

void ite6805_sys::iTE6805_aud_chg(STATEA_Type state, unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    iTE6805_Counters& c = cnt[device];
    // Unlike iTE6805_vid_chg, a request for the current state does nothing, so a repeated request
    // cannot restart the wait counters.
    if (d.STATEA == state) return;
    d.STATEA = state;
    switch (state) {
    // Both states silence the output in the same way. They differ in iTE6805_aud_fsm, which stays
    // in STATEA_AudioOff but moves on from STATEA_RequestAudio at the next pass.
    case STATEA_AudioOff:
    case STATEA_RequestAudio:
        ite6805_print("AudState change to STATEA_RequestAudio state !!!\n");
        c.Current_AudioSamplingFreq_ErrorCount = 0;
        set(AUD_FS_CTRL, 0x40, 0x00, device);
        iTE6805_Set_Audio_Tristate(1, device);
        break;
    case STATEA_WaitForReady:
        ite6805_print("AudState change to STATEA_WaitForReady state !!!\n");
        pulse_bit(AUD_CTRL8C, 0x10, device);
        c.AudioWaitCount = AUDIO_WAIT_PASSES;
        break;
    case STATEA_AudioOn:
        p_drv->iTE6805_Show_AUD_Info(device);
        ite6805_print("AudState change to STATEA_AudioOn state !!!\n");
        iTE6805_Enable_Audio_Output(device);
        iTE6805_Set_Audio_Tristate(0, device);
        break;
    default:
        ite6805_print("ERROR: AudState change to Unknown state !!!\n");
        break;
    }
}

void ite6805_sys::iTE6805_aud_fsm(unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    iTE6805_Counters& c = cnt[device];
    switch (d.STATEA) {
    case STATEA_AudioOff:
        break;
    case STATEA_RequestAudio:
        c.Flag_FirstAudioCheck = 1;
        std::memset(c.AudioStatus, 0, sizeof(c.AudioStatus));
        iTE6805_aud_chg(STATEA_WaitForReady, device);
        break;
    case STATEA_WaitForReady: {
        // Four passes are spent counting down after the reset pulse, so the fifth is the first to
        // look at the audio status. If SCDT or audio is missing then, another four passes follow.
        if (c.AudioWaitCount > 0) {
            --c.AudioWaitCount;
            break;
        }
        bool p1 = d.CurrentPort == 1;
        // For port 1 the error register is read in bank 4; the checks below need bank 0 again.
        if (p1) bank(4, device);
        unsigned char err = rd(AUD_ERR, device);
        if (p1) bank(0, device);
        if (err & 0xC0) p_drv->iTE6805_Reset_Audio_Logic(device);
        if (!p_drv->iTE6805_Check_SCDT(device) || !p_drv->iTE6805_Check_AUDT(device))
            c.AudioWaitCount = AUDIO_WAIT_PASSES;
        else
            iTE6805_aud_chg(STATEA_AudioOn, device);
        break;
    }
    case STATEA_AudioOn: {
        // Audio is sampled on one pass in four.
        if (c.AudioCheckCount > 0) {
            --c.AudioCheckCount;
            break;
        }
        c.AudioCheckCount = AUDIO_CHECK_PASSES;
        bank(0, device);
        unsigned char now[3] = {static_cast<unsigned char>(rd(AUD_TYPE, device) & 0xF0), rd(AUD_STATUS, device),
                                static_cast<unsigned char>(rd(AUD_STATUS2, device) & 0x02)};
        // The first sample after a request becomes the reference. A later difference in the bits
        // kept by the masks goes back to STATEA_RequestAudio, which clears the reference and runs
        // the start-up again.
        if (c.Flag_FirstAudioCheck) {
            std::memcpy(c.AudioStatus, now, sizeof(now));
            c.Flag_FirstAudioCheck = 0;
            set(AUD_CTRL8C, 0x08, 0x08, device);
        } else if (std::memcmp(c.AudioStatus, now, sizeof(now)) != 0) {
            iTE6805_aud_chg(STATEA_RequestAudio, device);
        }
        break;
    }
    default:
        ite6805_print("Audio State Error !!!\n");
        break;
    }
}

void ite6805_sys::iTE6805_Enable_Audio_Output(unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    iTE6805_Counters& c = cnt[device];
    set(AUD_CTRL86, 0x01, 0x01, device);
    bank(2, device);
    unsigned char r[5];
    for (unsigned i = 0; i < 5; ++i) r[i] = rd(static_cast<unsigned char>(B2_N_0 + i), device);
    bank(0, device);
    // N and CTS are 20-bit values sharing the third byte: its low nibble ends N, its high nibble
    // ends CTS. Bytes 01 80 40 24 41 give N = 4096 + 2048 + 0 = 6144 and CTS = 4 + 147456 + 1040 =
    // 148500. With a TMDS clock of 148500 the frequency below becomes 6144 / 128 = 48.
    uint32_t n = (uint32_t(r[0]) << 12) + (uint32_t(r[1]) << 4) + (r[2] & 0x0F);
    uint32_t cts = ((r[2] >> 4) & 0x0F) + (uint32_t(r[3]) << 12) + (uint32_t(r[4]) << 4);
    uint32_t tmds = p_drv->iTE6805_Get_TMDS(10, device);
    ite6805_print("N = %lu, CTS = %lu, TMDSCLK = %lu, N x TMDSCLK = %llu\n", static_cast<unsigned long>(n),
                  static_cast<unsigned long>(cts), static_cast<unsigned long>(tmds),
                  static_cast<unsigned long long>(uint64_t(n) * tmds));
    // Avoids a division by zero and leaves the stored frequency code and the error count
    // untouched.
    if (cts == 0) return;
    // 64-bit: the product of the TMDS clock and N passes 32 bits.
    uint16_t fs = static_cast<uint16_t>(uint64_t(tmds) * n / (uint64_t(cts) * 128));
    // The lower bound belongs to a range, the upper one does not. If no range fits, the code found
    // earlier stays in use for the comparison below.
    for (const iTE6805_FS_Range& range : iTE6805_FS_RANGES) {
        if (fs >= range.low && fs < range.high) {
            d.Force_Sampling_Frequency = range.code;
            break;
        }
    }
    unsigned char cs = rd(AUD_CH_STATUS, device);
    // Moves bits 7:6 down to 5:4 and keeps the low nibble: 0xC2 becomes 0x30 | 0x02 = 0x32, the
    // layout of the codes in the range table.
    unsigned char code = static_cast<unsigned char>(((cs >> 2) & 0x30) | (cs & 0x0F));
    // The channel status agrees with the calculated code, so a forced frequency is no longer
    // needed. The audio logic is reset only if forcing was really on.
    if (code == d.Force_Sampling_Frequency) {
        ite6805_print("Audio_CH_Status == iTE6805_DATA.Force_Sampling_Frequency reset Audio \r\n");
        if (rd(AUD_FS_CTRL, device) & 0x40) {
            set(AUD_FS_CTRL, 0x40, 0x00, device);
            p_drv->iTE6805_Reset_Audio_Logic(device);
        }
        c.Current_AudioSamplingFreq_ErrorCount = 0;
        return;
    }
    ++c.Current_AudioSamplingFreq_ErrorCount;
    ite6805_print("Current_AudioSamplingFreq_ErrorCount=%d\n", c.Current_AudioSamplingFreq_ErrorCount);
    // Only the sixteenth mismatch forces the calculated code, so brief disagreement is tolerated;
    // iTE6805_vid_fsm clears small counts meanwhile.
    if (c.Current_AudioSamplingFreq_ErrorCount >= FS_FORCE_AFTER) {
        set(AUD_FS_CTRL, 0x40, 0x40, device);
        set(AUD_FS_SET, 0x3F, d.Force_Sampling_Frequency, device);
        c.Current_AudioSamplingFreq_ErrorCount = 0;
        p_drv->iTE6805_Reset_Audio_Logic(device);
        ite6805_print("ForceAudio Mode\r\n");
    }
}

// ---- video output ---------------------------------------------------------------------------

void ite6805_sys::iTE6805_Enable_Video_Output(unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    if (p_drv->iTE6805_Check_HDMI_OR_DVI_Mode(d.CurrentPort, device)) {
        d.Flag_InputMode = MODE_DVI;
        ite6805_print("---- CSC DVI mode ----\n");
        set(CSC_IN, 0x30, 0x10, device);
        set(CSC_IN, 0x01, 0x01, device);
        bool p1 = d.CurrentPort == 1;
        // The clock count of port 1 is read in bank 4.
        if (p1) bank(4, device);
        unsigned char count = rd(TMDS_CNT, device);
        if (p1) bank(0, device);
        // DVI carries no AVI infoframe, so the colorimetry is chosen from the clock count: 51
        // gives ITU709, 52 gives ITU601.
        d.AVIInfoFrame_Colorimetry = count < 52 ? Colormetry_ITU709 : Colormetry_ITU601;
    } else {
        ite6805_print("---- CSC HDMI mode ----\n");
        // Read again here because the colour format and colorimetry used below come from it, and
        // this function is also called straight from the mode-change interrupt.
        p_drv->iTE6805_Get_AVIInfoFrame_Info(device);
        p_drv->iTE6805_Show_AVIInfoFrame_Info(device);
        p_drv->iTE6805_GET_InputType(device);
        set(CSC_IN, 0x30, static_cast<unsigned char>((d.AVIInfoFrame_Input_ColorFormat & 3) << 4), device);
        set(CSC_IN, 0x01, 0x00, device);
    }
    wr(CSC_CTRL6E, 0xE0, device);
    bank(1, device);
    // Written with bank 1 selected, whereas iTE6805_Enable_Audio_Output uses this register number
    // in bank 0.
    wr(AUD_CTRL86, 0x00, device);
    bank(0, device);

    if (d.AVIInfoFrame_Input_ColorFormat == Color_Format_RGB) {
        ite6805_print("---- YUV to YUV or RGB to RGB ----\n");
        set(CSC_SEL, 0x03, 0x00, device);
        bank(1, device);
        wr(B1_CSC_OFF, 0x00, device);
        bank(0, device);
    } else {
        ite6805_print("---- input YUV to output RGB ----\n");
        set(CSC_SEL, 0x03, 0x03, device);
        // Matrix 5 is the fallback; ITU709 takes 7, and extended colorimetry takes 8 only for the
        // values 5 and 6.
        int id = 5;
        if (d.AVIInfoFrame_Colorimetry == Colormetry_ITU709)
            id = 7;
        else if (d.AVIInfoFrame_Colorimetry == Colormetry_Extend &&
                 (d.AVIInfoFrame_ExtendedColorimetry == 5 || d.AVIInfoFrame_ExtendedColorimetry == 6))
            id = 8;
        // The matrix table must hold ids 5, 7 and 8, because the result is used without a further
        // test.
        const iTE6805_CSC_Matrix* m = iTE6805_CSC_Find(id);
        ite6805_print("--- CSC_TABLE != NULL --- \n");
        ite6805_print("--- Using CSC_TABLE = %d --- \n", id);
        bank(1, device);
        p_i2c_rdwr->hdmirxbwr(B1_CSC_MATRIX, iTE6805_CSC_BYTES, m->bytes, device);
        bank(0, device);
    }
    p_drv->iTE6805_Set_ColorDepth(device);
}

void ite6805_sys::iTE6807_Video_Output_Setting(unsigned char device) {
    iTE6805_DATA_Type& d = iTE6805_DATA[device];
    // The timing must have been measured by iTE6805_Get_VID_Info beforehand, since section mode
    // and lane count both follow from it.
    const iTE6805_VTiming_Type& t = iTE6805_VTiming[device];
    ite6805_print("iTE6807_Video_Output_Setting called \n");
    ite6805_print("start 6807 VBO output setting ! \n");
    set(VBO_CTRL64, 0x04, 0x00, device);
    pulse_bit(VBO_CTRL64, 0x02, device);
    bank(5, device);
    set(0x20, 0x40, 0x40, device);
    set(B5_VBO_CB, 0x01, 0x00, device);
    pulse_bit(0xD3, 0x80, device);
    wr(B5_VBO_C7, t.PCLK > VBO_SLOW_PCLK ? 0x00 : 0x49, device);
    bank(1, device);
    set(B1_MODE, 0x01, 0x00, device);
    bank(0, device);

    // One section needs both values within their limits: 1920 active pixels at 148500 give 0,
    // while 3840 pixels, or 1920 at 297000, give 1.
    d.TwoSectionMode = (t.HActive <= TWO_SECTION_MAX_HACT && t.PCLK <= TWO_SECTION_MAX_PCLK) ? 0 : 1;
    ite6805_print("\t iTE6807_Video_Output_Setting:dev_id:%d hact:%d,pclk=%d,_iTE6807_EnableTwoSectionMode_=%d\n",
                  device, t.HActive, static_cast<int>(t.PCLK), d.TwoSectionMode);
    if (d.TwoSectionMode) {
        ite6805_print("!! Enable _iTE6807_EnableTwoSectionMode_ !!\n");
        bank(5, device);
        set(B5_VBO_CB, 0x01, 0x01, device);
        bank(0, device);
        set(VBO_CTRL64, 0x04, 0x04, device);
        pulse_bit(0x33, 0x02, device);
    } else {
        ite6805_print("!! _iTE6807_EnableTwoSectionMode_ Disabled !!\n");
        bank(5, device);
        set(B5_VBO_CB, 0x01, 0x00, device);
        bank(0, device);
        set(VBO_CTRL64, 0x04, 0x00, device);
    }

    // Lane count, first rule that applies.
    if (p_drv->iTE6805_Check_4K_Resolution(device) || t.PCLK > LANE_PCLK_8) {
        // The code is the base-2 logarithm of the lane count: 0, 1, 2 and 3 stand for 1, 2, 4 and
        // 8 lanes.
        d.VBO_LaneCount = 3;
        ite6805_print("!!!!!! Set VBO_LaneCount = 8 Lan (variable iTE6805_DATA.VBO_LaneCount = 3)!!!!!!\n");
    } else if (t.PCLK > LANE_PCLK_2 && t.PCLK <= LANE_PCLK_4) {
        // Up to a pixel clock of 160000 the width decides: 1920 pixels at 148500 use two lanes, a
        // line wider than 2176 uses four. By the rules around this one, 74250 needs one lane and
        // 297000 four, unless the 4K check has already chosen eight.
        if (t.HActive > TWO_SECTION_MAX_HACT) {
            d.VBO_LaneCount = 2;
            ite6805_print("!!!!!! (MY 3c31)Set VBO_LaneCount = 4 Lan (variable iTE6805_DATA.VBO_LaneCount = 2)!!!!!!\n");
        } else {
            d.VBO_LaneCount = 1;
            ite6805_print("!!!!!! (MY 3c31)Set VBO_LaneCount = 2 Lan (variable iTE6805_DATA.VBO_LaneCount = 1)!!!!!!\n");
        }
    } else if (t.PCLK > LANE_PCLK_4) {
        d.VBO_LaneCount = 2;
        ite6805_print("!!!!!! Set VBO_LaneCount = 4 Lan (variable iTE6805_DATA.VBO_LaneCount = 2)!!!!!!\n");
    } else {
        d.VBO_LaneCount = 0;
        ite6805_print("!!!!!! Set VBO_LaneCount = 1 Lan (variable iTE6805_DATA.VBO_LaneCount = 0)!!!!!!\n");
    }
    // The low two bits of the combined value are zero only if each of the five is a multiple of 4.
    // A sync width of 2 is enough to bring four lanes down to two.
    if (d.VBO_LaneCount == 2 && ((t.HTotal | t.HActive | t.HBackPorch | t.HFrontPorch | t.HSyncWidth) & 0x03)) {
        d.VBO_LaneCount = 1;
        ite6805_print("!!!!!! Set VBO_LaneCount = 2 Lan because of H parameter need devided by 4!!!!!!\n");
    }

    bank(1, device);
    set(B1_VBO_BD, 0x30, d.VBO_LaneCount ? 0x10 : 0x00, device);

    // Goes into the upper nibble of B5_VBO_C0 together with the lane code: eight lanes give (1 * 4
    // + 3) << 4 = 0x70.
    d.VBO_ByteMode = 1;
    ite6805_print("Force ByteMode = 4B (variable iTE6805_DATA.VBO_ByteMode = 1)\n");
    bank(5, device);
    set(B5_VBO_C0, 0xF0, static_cast<unsigned char>((d.VBO_ByteMode * 4 + d.VBO_LaneCount) << 4), device);
    set(B5_VBO_D2, 0x10, 0x00, device);
    set(B5_VBO_D2, 0x10, 0x10, device);
    delay1ms(10);
    unsigned char db = rd(B5_VBO_STATUS, device);
    // Bit 4 reports a stable transmitter clock. Each retry drops and raises the enable bit again
    // and waits 10 ms, so a clock that never settles blocks the pass for about 5 seconds; the
    // set-up then carries on regardless.
    for (unsigned i = 0; !(db & 0x10) && i < VBO_CLOCK_RETRIES; ++i) {
        ite6805_print("Wait VBOTX Clock Stable! i = %d\n", i);
        set(B5_VBO_D2, 0x10, 0x00, device);
        set(B5_VBO_D2, 0x10, 0x10, device);
        delay1ms(10);
        db = rd(B5_VBO_STATUS, device);
    }
    set(B5_VBO_C6, 0x07, ((db >> 2) & 0x03) < 3 ? 3 : 4, device);
    set(B5_VBO_C1, 0x04, 0x00, device);
    // Called with bank 5 still selected.
    if (rev_10_or_E0(device)) p_drv->iTE6805_VBO_Rev10_Tuning(device);

    // The reset is needed on the first run and when the output changes between one lane and
    // several: code 0 to 2 resets, 1 to 3 does not. The previous code is stored only then, which
    // is enough because only zero against non-zero is compared.
    if (d.VBO_LaneCount_Prev == 7 || ((d.VBO_LaneCount_Prev == 0) != (d.VBO_LaneCount == 0))) {
        ite6805_print("Lane Count Changed, need reset video logic \r\n");
        d.VBO_LaneCount_Prev = d.VBO_LaneCount;
        // The reset runs in bank 0. Bank 5 is selected again afterwards, since the last write
        // clears bit 0 of B5_VBO_OUT there and so turns the output on.
        bank(0, device);
        p_drv->iTE6805_Reset_Video_Logic(device);
        delay1ms(1);
        bank(5, device);
    }
    set(B5_VBO_OUT, 0x01, 0x00, device);
    bank(0, device);
}
