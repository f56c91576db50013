/*
 * Equalises the current port of a receiver by trying settings and measuring bit errors per channel
 * until the channels pass. iTE6805_EQ_fsm is the polled half: it waits and times out, while
 * iTE6805_EQ_chg runs the entry action of a new state and often calls itself to go further. The
 * interrupt handlers mainly raise flags in the device's DevState, which the wait state consumes on
 * a later pass. Error samples go into ErrHistory at slot EQStep: slot 0 for runs the chip does
 * itself, slot n for the nth code of the table. Work on equaliser registers selects the port's
 * bank 3 or 7 and ends in bank 0, so a caller must reselect that bank afterwards.
 */
#include "iTE6805_EQ.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "iTE6805_DRV.h"

using namespace ite6805eq;

namespace {
constexpr unsigned char CLEAN_LIMIT = 239;        // first check: low byte at most 239
constexpr unsigned char RECHECK_LIMIT = 240;      // re-check: low byte at most 240
// Compared with the whole port status byte: 0xBF has bit 6 (MHL) clear and the other seven bits
// set, among them 5 V, HDMI, clock valid, clock stable and symbol lock.
constexpr unsigned char PARITY_CLOCK_STATUS = 0xBF;
// The test is "at most 30" from a count of 0, so 31 passes wait and the 32nd gives up.
constexpr uint8_t WAIT_PASSES = 30;
constexpr uint8_t CHECK_PERIOD_MAX = 32;
constexpr unsigned SAMPLE_MS = 100;
constexpr unsigned char DFE_DEFAULT_ROW = 4;
// Starting value of the minimum search; a count must be below it to be chosen.
constexpr unsigned NO_COUNT = 0x7FFF;
constexpr unsigned char E5_HDMI20 = 0x10;
constexpr unsigned char E5_HDMI14 = 0x1C;

// SAR EQ set-up of an HDMI 2.0 run: registers 0x30-0x35.
const iTE6805_INI_REG kSarSetup[] = {
    {0x30, 0xFF, 0x8C}, {0x31, 0xFF, 0xB0}, {0x32, 0xFF, 0x43}, {0x33, 0xFF, 0x47},
    {0x34, 0xFF, 0x4B}, {0x35, 0xFF, 0x53}, {iTE6805_INI_REG_END, 0, 0},
};

// Half the distance between two readings, capped at limit so that it cannot spill into the bits
// above the magnitude. The int casts keep a smaller first value from wrapping: 0x20 and 0x50 give
// 48 / 2 = 24, or 15 with a limit of 15.
unsigned char half_diff(unsigned char a, unsigned char b, unsigned limit) {
    unsigned d = static_cast<unsigned>(std::abs(int(a) - int(b))) / 2;
    return static_cast<unsigned char>(d < limit ? d : limit);
}
}  // namespace

ite6805_eq::ite6805_eq(ite6805_sys* sys) : ite6805_layer(sys) {
    // Zeroing also leaves EQTable null, which table() covers, and the DFE table at 0 until
    // iTE6805_Get_DFE fills it.
    std::memset(st, 0, sizeof(st));
    for (DevState& s : st) s.CheckPeriod = 1;
}

// The mask keeps the index inside the two-entry port table whatever CurrentPort holds.
const iTE6805_PortRegs& ite6805_eq::port(unsigned char dev) { return iTE6805_PORT[data(dev).CurrentPort & 1]; }

void ite6805_eq::eq_bank(unsigned char dev) { bank(port(dev).eq_bank, dev); }

// Falls back to the HDMI 1.0 table until the Start state has picked one, so callers can index the
// result without a null check.
const unsigned char* ite6805_eq::table(unsigned char dev) {
    return st[dev].EQTable ? st[dev].EQTable : iTE6805_EQ_Table_Hdmi10;
}

// Must run before a new trigger; a flag left from the previous run would end the next wait at
// once.
void ite6805_eq::clear_int_flags(unsigned char dev) {
    DevState& s = st[dev];
    s.EQDone = s.EQFail = s.SAREQDone = s.RSSkewDone = 0;
}

// Acknowledges pending equaliser interrupts before the reset pulse, so that old events are not
// taken for results of the next run. Blocks for waitMs and leaves bank 0 selected.
void ite6805_eq::pulse_eq_reset(unsigned char dev, unsigned waitMs) {
    const iTE6805_PortRegs& p = port(dev);
    bank(0, dev);
    wr(p.eq_int, 0xFF, dev);
    wr(p.eq_reset, 0xB0, dev);
    ite6805_sys::delay1ms(waitMs);
    wr(p.eq_reset, 0xA0, dev);
}

// ---- state changes and passes ---------------------------------------------------------

void ite6805_eq::iTE6805_EQ_chg(STATEEQ_Type state, unsigned char dev) {
    // Enters a state and performs its action at once. Actions call this method again for the
    // following state, so one call may run through a whole table of codes, blocking at least 100
    // ms per measurement, and the state on return can differ from the one requested.
    iTE6805_DATA_Type& d = data(dev);
    DevState& s = st[dev];
    // This state is a latch: once it is set, requests for another state are ignored, nested ones
    // included, so it can only be left by writing STATEEQ directly.
    if (d.STATEEQ == STATEEQ_KeepEQStateUntil5VOff) return;
    d.STATEEQ = state;
    switch (state) {
    case STATEEQ_Idle:
        iTE6805_Reset_EQ(dev);
        break;
    case STATEEQ_Start: {
        bool high = sys_->p_drv->iTE6805_Check_HDMI2(dev) || sys_->p_drv->iTE6805_Check_TMDS_Bigger_Than_1G(dev);
        eq_bank(dev);
        set(HIGH_RATE, 0x40, high ? 0x40 : 0x00, dev);
        bank(0, dev);
        break;
    }
    case STATEEQ_WaitEQ:
        s.WaitCount = 0;
        break;
    case STATEEQ_Report:
        // RSSkewMode is left alone here, so if the check that follows fails during a skew run, the
        // skew equaliser is triggered again instead of stepping through the table.
        if (s.RSSkewDone) {
            iTE6805_Report_EQ(dev);
            iTE6805_EQ_chg(STATEEQ_CheckErr, dev);
        }
        if (s.EQDone) {
            // An EQDone that belongs to a skew run ends skew mode; if the error check then fails,
            // the table is walked from its first code again.
            if (s.RSSkewMode == 1) {
                s.RSSkewMode = 0;
                iTE6805_Report_Skew(dev);
            } else {
                iTE6805_Report_EQ(dev);
                iTE6805_Report_Skew(dev);
                // SARResultPending is set once per HDMI 2.0 start, so the SAR result is judged and
                // the DFE values are read only for the first EQDone after it.
                if (s.SARResultPending == 1) {
                    iTE6805_Set_EQResult_Flag(dev);
                    if (s.EQResultInvalid) {
                        eq_bank(dev);
                        set(CTRL, 0x40, 0x00, dev);
                        bank(0, dev);
                        iTE6805_EQ_chg(STATEEQ_NextStep, dev);
                    } else {
                        // Has to follow iTE6805_Set_EQResult_Flag, since iTE6805_Get_DFE returns
                        // without reading when the result is marked invalid.
                        for (unsigned char ch = 0; ch < CHANNELS; ++ch) iTE6805_Get_DFE(ch, dev);
                        eq_bank(dev);
                        set(CTRL, 0x40, 0x40, dev);
                        bank(0, dev);
                    }
                    s.SARResultPending = 0;
                }
            }
            iTE6805_EQ_chg(STATEEQ_CheckErr, dev);
        }
        break;
    case STATEEQ_CheckErr: {
        if (iTE6805_BitErr_Check(dev)) {
            s.RSSkewMode = 0;
            iTE6805_EQ_chg(STATEEQ_EQDone, dev);
            break;
        }
        // Same slot expression as in iTE6805_BitErr_Get, so this is the sample just taken; EQStep
        // must not change in between.
        const Sample* h = s.ErrHistory[s.EQStep < HISTORY ? s.EQStep : 0];
        if (h[0].hi == 0 && h[1].hi == 0 && h[2].hi == 0) {
            // No valid count at all: switch the SCDC setting and start over.
            eq_bank(dev);
            // Alternates between two settings on successive failures: with bit 4 set, bits 2-4 are
            // cleared; with it clear, they become 0x10 for HDMI 2.0 or 0x1C otherwise. The polled
            // half does nothing in Idle, so a new Start has to be requested from outside it.
            unsigned char e5 = rd(SCDC_FORCE, dev);
            set(SCDC_FORCE, 0x1C, (e5 & 0x10) ? 0x00 : (s.HDMI20Mode ? E5_HDMI20 : E5_HDMI14), dev);
            bank(0, dev);
            iTE6805_EQ_chg(STATEEQ_Idle, dev);
        } else if (s.RSSkewMode == 1) {
            iTE6805_Trigger_RSSKEW_EQ(dev);
            iTE6805_EQ_chg(STATEEQ_WaitEQ, dev);
        } else {
            iTE6805_EQ_chg(STATEEQ_NextStep, dev);
        }
        break;
    }
    case STATEEQ_NextStep:
        // Slot 0 is already taken by the chip's own run, so the step is raised first: step 1 tries
        // table entry 0 and its errors land in slot 1.
        ++s.EQStep;
        if (s.EQStep < HISTORY) {
            unsigned char code = table(dev)[s.EQStep - 1];
            eq_bank(dev);
            wr(SAR2C, 0x00, dev);
            wr(SAR2D, 0x07, dev);
            for (unsigned char ch = 0; ch < CHANNELS; ++ch) {
                // Channels that already passed keep their code; only the failing ones get the next
                // one.
                if (s.ChannelPass[ch]) continue;
                // Needed inside the loop because iTE6805_Set_DFE leaves bank 0 selected, and the
                // next channel's code would otherwise be written there.
                eq_bank(dev);
                wr(static_cast<unsigned char>(RS_CH0 + ch), static_cast<unsigned char>(code | 0x80), dev);
                // The code now in force: a channel that passes with it keeps it.
                s.CurrentRS[ch] = code;
                if (s.HDMI20Mode && !s.EQResultInvalid) iTE6805_Set_DFE(code, ch, dev);
            }
            bank(0, dev);
            iTE6805_EQ_chg(STATEEQ_CheckErr, dev);
            break;
        }
        // The table is used up without all channels passing: settle for the codes with the fewest
        // errors. HDMI 2.0 then refines them with a skew run, while HDMI 1.4 writes them and
        // measures once more. Step 0 sends that measurement to slot 0 and makes a retry begin at
        // the first code.
        s.EQStep = 0;
        choose_best_codes(dev);
        if (s.HDMI20Mode) {
            s.RSSkewMode = 1;
            iTE6805_Trigger_RSSKEW_EQ(dev);
            iTE6805_EQ_chg(STATEEQ_WaitEQ, dev);
        } else {
            write_manual_rs(dev);
            iTE6805_EQ_chg(iTE6805_BitErr_Check_Again(dev) ? STATEEQ_EQDone : STATEEQ_Retry, dev);
        }
        break;
    case STATEEQ_EQDone:
        iTE6805_Report_EQ(dev);
        if (s.HDMI20Mode) iTE6805_Report_Skew(dev);
        break;
    case STATEEQ_Retry:
    case STATEEQ_KeepEQStateUntil5VOff:
    case STATEEQ_Unused8:
        break;
    default:
        bank(0, dev);
        break;
    }
}

// Picks, for the channels that have not passed, the code with the lowest valid error count. Slot t
// + 1 belongs to code t, so counts of 500, 120 and 120 in slots 1 to 3 select table entry 1. A
// channel without a usable count gets code 0.
void ite6805_eq::choose_best_codes(unsigned char dev) {
    DevState& s = st[dev];
    const unsigned char* codes = table(dev);
    for (unsigned char ch = 0; ch < CHANNELS; ++ch) {
        if (s.ChannelPass[ch]) continue;
        unsigned best = NO_COUNT;
        unsigned char code = 0;
        for (int t = 0; t < iTE6805_EQ_TABLE_SIZE; ++t) {
            const Sample& smp = s.ErrHistory[t + 1][ch];
            // Only a strictly lower count replaces: ties keep the earlier code.
            if (valid(smp) && count(smp) < best) {
                best = count(smp);
                code = codes[t];
            }
        }
        s.CurrentRS[ch] = code;
    }
}

// The XOR sets bit 7 as long as the stored code has it clear, which iTE6805_Report_EQ ensures by
// its mask: 0x1F is written as 0x9F.
void ite6805_eq::write_manual_rs(unsigned char dev) {
    eq_bank(dev);
    for (unsigned char ch = 0; ch < CHANNELS; ++ch)
        wr(static_cast<unsigned char>(RS_CH0 + ch), static_cast<unsigned char>(st[dev].CurrentRS[ch] ^ 0x80), dev);
    bank(0, dev);
}

// One polling pass. Call it regularly: the wait limit and the re-check interval are counted in
// passes, not in time.
void ite6805_eq::iTE6805_EQ_fsm(unsigned char dev) {
    iTE6805_DATA_Type& d = data(dev);
    DevState& s = st[dev];
    switch (d.STATEEQ) {
    case STATEEQ_Start:
        if (!sys_->p_drv->iTE6805_Check_CLK_Vaild(dev)) break;
        s.HDMI14Mode = s.HDMI20Mode = 0;
        if (sys_->p_drv->iTE6805_Check_HDMI2(dev)) {
            s.EQTable = iTE6805_EQ_Table_Hdmi20;
            s.HDMI20Mode = 1;
            s.SARResultPending = 1;
            // An HDMI 2.0 link that is already good with its present settings skips equalisation.
            if (iTE6805_BitErr_Check(dev)) {
                iTE6805_EQ_chg(STATEEQ_EQDone, dev);
            } else {
                iTE6805_Trigger_SAREQ(dev);
                iTE6805_EQ_chg(STATEEQ_WaitEQ, dev);
            }
        } else {
            s.EQTable = iTE6805_EQ_Table_Hdmi10;
            s.HDMI14Mode = 1;
            iTE6805_Trigger_EQ(dev);
            iTE6805_EQ_chg(STATEEQ_WaitEQ, dev);
        }
        break;
    case STATEEQ_WaitEQ:
        // Completion is tested before the time limit, so a result that arrives on the last pass
        // still counts.
        if (s.RSSkewDone || s.EQDone) {
            // The wait ends early on EQFail in HDMI 1.4 mode or on SAREQDone in HDMI 2.0 mode.
            // That path, like the time-out, marks the result invalid, so the table steps run
            // without DFE values.
            iTE6805_EQ_chg(STATEEQ_Report, dev);
        } else if (s.WaitCount <= WAIT_PASSES && !(s.EQFail && s.HDMI14Mode) && !(s.SAREQDone && s.HDMI20Mode)) {
            ++s.WaitCount;
        } else {
            s.WaitCount = 0;
            s.EQFail = 0;
            s.SAREQDone = 0;
            s.EQResultInvalid = 1;
            iTE6805_EQ_chg(STATEEQ_NextStep, dev);
        }
        break;
    case STATEEQ_Retry:
        // The entry action of Retry does nothing, so the new walk through the table starts on the
        // next pass rather than nested in the last one.
        iTE6805_EQ_chg(STATEEQ_NextStep, dev);
        break;
    case STATEEQ_EQDone:
        // Measures only when the count is 0. With a period of P that is one check in P + 1 passes,
        // and P grows by one per round up to 32, so a link that stays good is disturbed less
        // often.
        if (s.CheckCount == 0) {
            if (s.HDMI20Mode) {
                // For HDMI 2.0 the sample is only recorded; a bad one does not restart
                // equalisation, as it does for HDMI 1.4 below.
                if (d.Flag_VidStable_Done == 1) iTE6805_BitErr_Get(dev);
            } else if (!iTE6805_BitErr_Check_Again(dev)) {
                iTE6805_EQ_chg(STATEEQ_Start, dev);
            }
        }
        if (s.CheckCount != s.CheckPeriod) {
            ++s.CheckCount;
        } else {
            s.CheckCount = 0;
            if (s.CheckPeriod < CHECK_PERIOD_MAX) ++s.CheckPeriod;
        }
        break;
    default:
        break;
    }
}

// ---- interrupts ------------------------------------------------------------------------------

void ite6805_eq::eq_irq(unsigned char value, unsigned char dev) {
    // Flags are only added here; the triggers, the reset and the wait state take them away.
    DevState& s = st[dev];
    if (value & 0x10) s.EQDone = 1;
    if (value & 0x20) s.SAREQDone = 1;
    if (value & 0x40) s.RSSkewDone = 1;
    if (value & 0x80) s.EQFail = 1;
}

void ite6805_eq::iTE6805_hdmirx_port0_EQ_irq(unsigned char dev) {
    unsigned char v = rd(ite6805reg::P0_EQ_INT, dev);
    // Bit 3 is left out of the acknowledge, so that event is not cleared here.
    wr(ite6805reg::P0_EQ_INT, static_cast<unsigned char>(v & ~0x08), dev);
    if (!v) return;
    eq_irq(v, dev);
    if (v & 0xF0) {
        // Port 0 stops the trigger on every EQ event.
        bank(3, dev);
        set(CTRL, 0x04, 0x00, dev);
        bank(0, dev);
    }
    // Judged after the trigger has been stopped, and for the port in CurrentPort.
    if (v & 0x20) iTE6805_Set_EQResult_Flag(dev);
}

void ite6805_eq::iTE6805_hdmirx_port1_EQ_irq(unsigned char dev) {
    unsigned char v = rd(ite6805reg::P1_EQ_INT, dev);
    wr(ite6805reg::P1_EQ_INT, v, dev);
    // Unlike port 0, the trigger bit stays as it is and the SAR result is not read here.
    eq_irq(v, dev);
}

// ---- triggers -------------------------------------------------------------------------------

void ite6805_eq::iTE6805_Trigger_EQ(unsigned char dev) {
    clear_int_flags(dev);
    pulse_eq_reset(dev, 10);
    // Relies on pulse_eq_reset having left bank 0 selected, where the lock register is read.
    bool above1G = rd(port(dev).lock, dev) & ite6805reg::LK_ABOVE_1G;
    eq_bank(dev);
    wr(SETUP20, above1G ? 0x36 : 0x1B, dev);
    wr(SETUP21, above1G ? 0x0E : 0x03, dev);
    for (unsigned char r = RS_CLR; r <= RS_CH0 + 2; ++r) wr(r, 0x00, dev);
    wr(CTRL, 0x38, dev);
    set(CTRL, 0x04, 0x04, dev);
    // Trigger bit 2 is a 1 ms pulse here, whereas the SAR and skew runs leave it set.
    ite6805_sys::delay1ms(1);
    set(CTRL, 0x04, 0x00, dev);
    bank(0, dev);
}

void ite6805_eq::iTE6805_Trigger_SAREQ(unsigned char dev) {
    clear_int_flags(dev);
    eq_bank(dev);
    wr(SETUP20, 0x1B, dev);
    wr(SETUP21, 0x03, dev);
    set(SETUP20, 0x80, 0x00, dev);
    // Clears the trigger bit before the reset pulse, so that setting it as the last step starts
    // the run with the whole set-up in place.
    wr(CTRL, 0x00, dev);
    pulse_eq_reset(dev, 10);
    bank(port(dev).ctr_bank, dev);
    wr(CNT_CTRL, 0x23, dev);
    eq_bank(dev);
    wr(RS_CLR, 0x00, dev);
    for (unsigned char ch = 0; ch < CHANNELS; ++ch) wr(static_cast<unsigned char>(RS_CH0 + ch), 0x1F, dev);
    set(SAR2C, 0xC0, 0xC0, dev);
    set(SAR2D, 0xF7, 0x20, dev);
    sys_->p_i2c_rdwr->hdimrx_write_init(kSarSetup, dev);
    set(DFE_ROW, 0xC0, 0x00, dev);
    wr(CH_SEL, 0x0B, dev);
    wr(0x38, 0xF2, dev);
    wr(0x39, 0x0D, dev);
    set(DFE_EN_4A, 0x80, 0x00, dev);
    set(DFE_TAP, 0x80, 0x00, dev);
    set(CTRL54, 0x80, 0x80, dev);
    wr(CTRL55, 0x40, dev);
    set(CTRL, 0x04, 0x04, dev);
    bank(0, dev);
}

void ite6805_eq::iTE6805_Trigger_RSSKEW_EQ(unsigned char dev) {
    // Starts the skew run from the codes in CurrentRS, so these must be chosen or reported first.
    // The trigger bit may still be set from the SAR run and is dropped first, which makes setting
    // it at the end a new edge.
    DevState& s = st[dev];
    clear_int_flags(dev);
    eq_bank(dev);
    set(CTRL, 0x04, 0x00, dev);
    for (unsigned char ch = 0; ch < CHANNELS; ++ch)
        wr(static_cast<unsigned char>(RS_CH0 + ch), static_cast<unsigned char>(s.CurrentRS[ch] ^ 0x80), dev);
    if (!s.EQResultInvalid) {
        for (unsigned char ch = 0; ch < CHANNELS; ++ch) iTE6805_Set_DFE(s.CurrentRS[ch], ch, dev);
        // iTE6805_Set_DFE left bank 0 and rewrote the whole first tap register with a value of at
        // most 0x7F, so bit 7 has to be set after the loop, not before it.
        eq_bank(dev);
        set(DFE_TAP, 0x80, 0x80, dev);
    }
    wr(SAR2D, 0x00, dev);
    wr(SAR30, 0x94, dev);
    wr(SAR30 + 1, 0xB0, dev);
    set(CH_SEL, 0x10, 0x10, dev);
    set(CTRL54, 0x80, 0x00, dev);
    set(CTRL, 0x04, 0x04, dev);
    bank(0, dev);
}

// Returns the port to its starting point. The history, the DFE table, the mode flags and CurrentRS
// are kept. The check period goes to its maximum, so later re-checks come every 33 passes.
void ite6805_eq::iTE6805_Reset_EQ(unsigned char dev) {
    DevState& s = st[dev];
    clear_int_flags(dev);
    s.RSSkewMode = 0;
    std::memset(s.ChannelPass, 0, sizeof(s.ChannelPass));
    std::memset(s.ChannelEverPass, 0, sizeof(s.ChannelEverPass));
    s.WaitCount = 0;
    s.CheckCount = 0;
    s.CheckPeriod = CHECK_PERIOD_MAX;
    s.EQStep = 0;
    eq_bank(dev);
    wr(SAR2C, 0x00, dev);
    wr(SAR2D, 0x07, dev);
    pulse_eq_reset(dev, 1);
    eq_bank(dev);
    for (unsigned char ch = 0; ch < CHANNELS; ++ch) wr(static_cast<unsigned char>(RS_CH0 + ch), 0x9F, dev);
    wr(CTRL, 0x00, dev);
    set(DFE_TAP, 0x80, 0x00, dev);
    bank(0, dev);
}

// ---- measurements ------------------------------------------------------------------------------

void ite6805_eq::iTE6805_Set_EQResult_Flag(unsigned char dev) {
    // Reads the SAR result of the three channels through the selector in bits 6-7 of CH_SEL
    // (channel 2 is 0x80). One channel with the invalid pattern marks the whole result invalid.
    DevState& s = st[dev];
    s.EQResultInvalid = 0;
    eq_bank(dev);
    for (unsigned char ch = 0; ch < CHANNELS; ++ch) {
        set(CH_SEL, 0xC0, static_cast<unsigned char>(ch << 6), dev);
        unsigned char lo = rd(SAR_RES_L, dev);
        unsigned char hi = rd(SAR_RES_H, dev);
        if (lo == 0xFF && hi == SAR_INVALID) s.EQResultInvalid = 1;
    }
    bank(0, dev);
}

// Replaces CurrentRS with the codes the chip reports; the mask drops bit 7, which write_manual_rs
// and the skew trigger put back.
void ite6805_eq::iTE6805_Report_EQ(unsigned char dev) {
    eq_bank(dev);
    for (unsigned char ch = 0; ch < CHANNELS; ++ch)
        st[dev].CurrentRS[ch] = rd(static_cast<unsigned char>(RS_FOUND + ch), dev) & 0x7F;
    bank(0, dev);
}

void ite6805_eq::iTE6805_Report_Skew(unsigned char dev) {
    eq_bank(dev);
    for (unsigned char ch = 0; ch < CHANNELS; ++ch) {
        set(CH_SEL, 0xC0, static_cast<unsigned char>(ch << 6), dev);
        ite6805_print("CH%d skew:", ch);
        for (unsigned char r = SKEW; r <= SKEW + 6; ++r) ite6805_print(" %02X", rd(r, dev));
        ite6805_print("\n");
    }
    bank(0, dev);
}

// Row of the DFE table that belongs to a code; a code missing from RS_Value gets row 4 instead of
// an error.
unsigned char ite6805_eq::iTE6805_Find_indexof_DEF(unsigned char rs) {
    for (unsigned char r = 0; r < iTE6805_RS_VALUE_COUNT; ++r)
        if (RS_Value[r] == rs) return r;
    return DFE_DEFAULT_ROW;
}

void ite6805_eq::iTE6805_Get_DFE(unsigned char ch, unsigned char dev) {
    DevState& s = st[dev];
    if (s.EQResultInvalid) return;
    eq_bank(dev);
    set(CH_SEL, 0xC0, static_cast<unsigned char>(ch << 6), dev);
    for (unsigned char r = 0; r < iTE6805_RS_VALUE_COUNT; ++r) {
        set(DFE_ROW, 0x0F, r, dev);
        unsigned char a = rd(EYE_A, dev), b = rd(EYE_A + 1, dev), c = rd(EYE_A + 2, dev), e = rd(EYE_A + 3, dev);
        uint8_t* tap = s.DFETable[r][ch];
        // Base value, sign bit and magnitude share one byte: 0x40, sign 0x20 when a is larger, and
        // 5 bits of half the difference. With a = 0x50 and b = 0x20 this gives 0x60 + 24 = 0x78.
        // The next two taps have one magnitude bit less each, hence the limits 15 and 7.
        tap[0] = static_cast<uint8_t>((a > b ? 0x60 : 0x40) + half_diff(a, b, 31));
        tap[1] = static_cast<uint8_t>((a > c ? 0x30 : 0x20) + half_diff(a, c, 15));
        tap[2] = static_cast<uint8_t>((a > e ? 0x18 : 0x10) + half_diff(a, e, 7));
    }
    bank(0, dev);
}

void ite6805_eq::iTE6805_Set_DFE(unsigned char rs, unsigned char ch, unsigned char dev) {
    const uint8_t* tap = st[dev].DFETable[iTE6805_Find_indexof_DEF(rs)][ch];
    eq_bank(dev);
    // Three consecutive registers per channel, so channel 2 starts at DFE_TAP + 6.
    for (unsigned char i = 0; i < 3; ++i) wr(static_cast<unsigned char>(DFE_TAP + 3 * ch + i), tap[i], dev);
    bank(0, dev);
}

// Opens the error counters for 100 ms, stops them and then reads them channel by channel, so the
// three counts cover the same interval. Blocks the caller for that time.
void ite6805_eq::iTE6805_BitErr_Get(unsigned char dev) {
    DevState& s = st[dev];
    bank(port(dev).ctr_bank, dev);
    set(CNT_CTRL, 0x08, 0x08, dev);
    eq_bank(dev);
    set(CTRL55, 0x80, 0x00, dev);
    wr(ERR_CTRL, 0x80, dev);
    ite6805_sys::delay1ms(SAMPLE_MS);
    wr(ERR_CTRL, 0x00, dev);
    // A step outside the history falls back to slot 0 instead of writing past the array.
    Sample* h = s.ErrHistory[s.EQStep < HISTORY ? s.EQStep : 0];
    for (unsigned char ch = 0; ch < CHANNELS; ++ch) {
        wr(ERR_CTRL, static_cast<unsigned char>(ch * 0x20), dev);
        h[ch].lo = rd(ERR_L, dev);
        h[ch].hi = rd(ERR_H, dev);
    }
    bank(0, dev);
}

// ---- error checks ---------------------------------------------------------------------------------

unsigned char ite6805_eq::iTE6805_BitErr_Check(unsigned char dev) {
    DevState& s = st[dev];
    iTE6805_BitErr_Get(dev);
    const Sample* h = s.ErrHistory[s.EQStep < HISTORY ? s.EQStep : 0];
    for (unsigned char ch : {0, 2, 1})
        if (clean(h[ch]) && h[ch].lo <= CLEAN_LIMIT) s.ChannelPass[ch] = 1;
    if (s.ChannelPass[0] && s.ChannelPass[1] && s.ChannelPass[2]) {
        eq_bank(dev);
        set(CTRL, 0x08, 0x00, dev);
        bank(0, dev);
        // Acknowledges the equaliser events of both ports, so that a late one does not follow a
        // finished run.
        wr(ite6805reg::P0_EQ_INT, 0xF0, dev);
        wr(ite6805reg::P1_EQ_INT, 0xF0, dev);
        return 1;
    }
    bool any = false;
    for (unsigned char ch = 0; ch < CHANNELS; ++ch) {
        if (s.ChannelPass[ch]) s.ChannelEverPass[ch] = 1;
        any |= s.ChannelEverPass[ch] != 0;
    }
    // The status-based check is a last resort for a link on which no channel has passed since the
    // last reset. Once one has, the error counts alone decide.
    if (any) return 0;
    return iTE6805_BitErr_Check_For_Parity_Error(dev);
}

// Re-check of a link in use. It only takes pass marks away and never sets one. Its limit is one
// higher than in iTE6805_BitErr_Check, so a low byte of 240 fails there but is tolerated here.
unsigned char ite6805_eq::iTE6805_BitErr_Check_Again(unsigned char dev) {
    DevState& s = st[dev];
    iTE6805_BitErr_Get(dev);
    const Sample* h = s.ErrHistory[s.EQStep < HISTORY ? s.EQStep : 0];
    unsigned char result = 1;
    for (unsigned char ch = 0; ch < 2; ++ch) {
        if (!clean(h[ch]) || h[ch].lo > RECHECK_LIMIT) {
            s.ChannelPass[ch] = 0;
            result = 0;
        }
    }
    if (clean(h[2]) && h[2].lo <= RECHECK_LIMIT) {
        if (s.ChannelPass[0] || s.ChannelPass[2]) return result;
        // No channel holds a pass mark, so the counts alone are not enough, even if the three
        // samples are good; lock and parity status decide.
        if (!s.ChannelPass[1]) return iTE6805_BitErr_Check_For_Parity_Error(dev);
        return result;
    }
    s.ChannelPass[2] = 0;
    if (s.ChannelPass[0]) return 0;
    // Even with channel 2 bad, the status check may still accept the link, but only when channels
    // 0 and 1 have no pass mark either.
    if (!s.ChannelPass[1]) return iTE6805_BitErr_Check_For_Parity_Error(dev);
    return 0;
}

unsigned char ite6805_eq::iTE6805_BitErr_Check_For_Parity_Error(unsigned char dev) {
    const iTE6805_PortRegs& p = port(dev);
    bank(0, dev);
    // Exact comparison, so one missing status bit, or MHL mode, is enough to refuse. The three
    // channel lock bits must be set as well.
    bool ok = rd(p.status, dev) == PARITY_CLOCK_STATUS && (rd(p.lock, dev) & ite6805reg::LK_CH_LOCK) == ite6805reg::LK_CH_LOCK;
    bank(p.ctr_bank, dev);
    // Both registers are written even if the status already failed; only the reads are skipped.
    // Each must read 0 right after the write for the link to be accepted.
    wr(PARITY_A, 0xFF, dev);
    ok = ok && rd(PARITY_A, dev) == 0;
    wr(PARITY_B, 0xFF, dev);
    ok = ok && rd(PARITY_B, dev) == 0;
    bank(0, dev);
    ok = ok && (rd(ite6805reg::SYS_STATUS, dev) & ite6805reg::SCDT);
    return ok ? 1 : 0;
}
