// The input side of the scaler: input ports and their timing, input
// channels, point-to-point memory and crops.
#include "c331_manage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/global.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "platform/pf.h"
#include "sources/varkosource.h"

namespace {

constexpr unsigned R(unsigned bank, unsigned addr, unsigned width = 1) { return C331_REG(bank, addr, width); }

// Source id s enters scaler port kPortOfSource[s]; the map is its own inverse.
constexpr int kPortOfSource[6] = {3, 2, 1, 0, 5, 4};

constexpr unsigned kLatch = R(0x00, 0x29);   // measurement latch: 0x80 hold, 0 release
constexpr unsigned kLatchHold = 0x80;
constexpr unsigned kVboLock = R(0xB2, 0x63);
constexpr uint32_t kCountMax = 65534;        // valid totals and C: 2..65534
constexpr uint32_t kPeriodMax = 0xFFFFFE;    // valid frame periods: 2..0xFFFFFE
constexpr int kVboRetries = 30;              // retry counter runs 0..29

// Measurement registers of a port: horizontal total - 1, vertical total,
// C - 1, frame period - 1, active width.
struct MeasRegs {
    // Register codes, not values. The callers add 1 to htotal, c and period after reading, while
    // vtotal and acthw are used as read.
    unsigned htotal, vtotal, c, period, acthw;
};
// Parallel ports sit side by side in each table. The V-by-One ports take four slots each, one per
// lane group, and the codes returned here are those of group 0. Step 8 of check_input_port reads
// all four groups. The port must be 0 to 5.
MeasRegs measRegs(int port) {
    if (port < 4)
        return {R(0xAE, 0x08 + 2 * port, 2), R(0xAE, 0x20 + 2 * port, 2), R(0xAE, 0x38 + 2 * port, 2),
                R(0xAE, 0x50 + 3 * port, 3), R(0xAF, 0x08 + 2 * port, 2)};
    const unsigned k = static_cast<unsigned>(port - 4);
    return {R(0xAE, 0x10 + 8 * k, 2), R(0xAE, 0x28 + 8 * k, 2), R(0xAE, 0x40 + 8 * k, 2),
            R(0xAE, 0x5C + 12 * k, 3), R(0xAF, 0x10 + 8 * k, 2)};
}

// The lower limit of 2 rejects a register that read 0, since the callers add 1 first. A 16-bit
// register full of ones becomes 65536 and fails the upper limit.
bool inRange(uint32_t v, uint32_t hi) { return v >= 2 && v <= hi; }

bool isVboPort(int port) { return port == 4 || port == 5; }

// Ports of each multi-input point-to-point mode, 6 = none.
bool multiPorts(uint32_t mode, int ports[6]) {
    // The array is filled with 6 even when false is returned, so callers may scan all six entries.
    // The order of the ports carries no meaning here; it is a set to search.
    for (int i = 0; i < 6; ++i) ports[i] = 6;
    switch (mode) {
    case DBD_CMOS_IN12:
    case DBD_CMOS_IN12V: ports[0] = 0; ports[1] = 1; return true;
    case DBD_CMOS_IN34:
    case DBD_CMOS_IN34V: ports[0] = 2; ports[1] = 3; return true;
    case DBD_CMOS_IN123: ports[0] = 0; ports[1] = 1; ports[2] = 2; return true;
    case DBD_CMOS_IN1234:
    case DBD_CMOS_IN1234Q: ports[0] = 0; ports[1] = 1; ports[2] = 2; ports[3] = 3; return true;
    case DBD_VBO_IN12:
    case DBD_VBO_IN12V: ports[0] = 5; ports[1] = 4; return true;
    default: return false;
    }
}

// Lane mask of a V-by-One receiver by lane count.
unsigned laneMask(int lane) {
    // The lanes are taken from the top bit down: 4 lanes give 0xF0 and 2 give 0xC0. Any other
    // count, 0 included, is treated as a single lane.
    switch (lane) {
    case 8: return 0xFF;
    case 4: return 0xF0;
    case 2: return 0xC0;
    default: return 0x80;
    }
}

}  // namespace

// ---- ports ---------------------------------------------------------------------

int c331_manage::qevApi_inputCvtC331(int DSP_INPUT_PORT) {
    // 255 marks a source outside 0 to 5, which callers must test before using the result as an
    // index.
    if (DSP_INPUT_PORT < 0 || DSP_INPUT_PORT > 5) return 255;
    return kPortOfSource[DSP_INPUT_PORT];
}

// Goes from scaler port back to receiver record. The source table can be reused because it is its
// own inverse: 0 maps to 3 and 3 maps to 0. A port out of range gives 3, the same answer as port
// 0.
int c331_manage::qevApi_GetPortDevId(int port) {
    if (port < 0 || port > 5) return 3;
    return kPortOfSource[port];
}

// Returns 1 only for a mode that multiPorts knows. In the other cases ports is still filled with
// 6, so it can be read whatever the result.
int c331_manage::qevApi_GetWinDbdMultiPort(int win, int ports[6]) {
    if (!qevApi_IsWinValid(win)) {
        for (int i = 0; i < 6; ++i) ports[i] = 6;
        return 0;
    }
    return multiPorts(PM_WIN_DBD_MODE[win], ports) ? 1 : 0;
}

// Whether window w shows port p, directly or as one of its point-to-point
// inputs.
static bool windowUsesPort(c331_manage* m, int w, int p) {
    // In a multi-input mode PM_INPUT is ignored and only the mode's own port set counts.
    int ports[6];
    if (m->PM_WIN_DBD_MODE[w] > DBD_SINGLE_INPUT && m->qevApi_GetWinDbdMultiPort(w, ports)) {
        for (int i = 0; i < 6; ++i)
            if (ports[i] == p) return true;
        return false;
    }
    return static_cast<int>(m->PM_INPUT[w]) == p;
}

// Records attached to this object win over those of the global source. The result is null when
// neither exists, and both callers test for that.
HdmiInfo* c331_manage::source_records() {
    if (hdminfo) return hdminfo;
    return varkosource::p_varko_source ? varkosource::p_varko_source->hdminfo : nullptr;
}

// Copies the receiver's records into PI_HDMI_INFO and flags the windows whose input changed.
// check_input_port works from this copy, so a new timing reaches the scaler only after this method
// has run. A record that is not stable is skipped and the port keeps its former values.
void c331_manage::load_hdmi() {
    HdmiInfo* records = source_records();
    if (!records) return;
    for (int p = 0; p < 6; ++p) {
        const int d = qevApi_GetPortDevId(p);
        HdmiInfo in;
        {
            // The record is copied whole under the lock and compared after the lock is released,
            // so the register writes further down do not hold up the source thread.
            std::lock_guard lock(Utils::_source_hdminfo_mutex);
            if (!records[d].stable) continue;
            in = records[d];
        }
        HdmiInfo& cur = PI_HDMI_INFO[p];
        bool changed = false;
        // Stores a value only when it differs and remembers that something did. One differing
        // field is enough to mark the windows.
        auto field = [&](int32_t& dst, int32_t v) {
            if (dst != v) {
                dst = v;
                changed = true;
            }
        };
        field(cur.Hact, in.Hact);
        field(cur.Hsync, in.Hsync);
        field(cur.Hback, in.Hback);
        field(cur.Hpol, in.Hpol);
        field(cur.Htotal, in.Htotal);
        field(cur.Vact, in.Vact);
        field(cur.Vsync, in.Vsync);
        field(cur.Vback, in.Vback);
        field(cur.Vpol, in.Vpol);
        field(cur.Vtotal, in.Vtotal);
        if (!(cur.pfreq == in.pfreq)) {
            cur.pfreq = in.pfreq;
            changed = true;
        }
        field(cur.type, in.type);
        field(cur.lane, in.lane);
        field(cur.ip, in.ip);
        field(cur.datamode, in.datamode);
        field(cur.nosignal, in.nosignal);
        if (!changed) continue;

        dbg(PRN_INPUT, "[load_hdmi] chg_input, port:%d, dev_id:%d", p, d);
        dbg(PRN_INPUT, "\t hact:%d, hsync:%d, hback:%d, hpol:%d, htt:%d\n", cur.Hact, cur.Hsync, cur.Hback,
            cur.Hpol, cur.Htotal);
        dbg(PRN_INPUT, "\t vact:%d, vsync:%d, vback:%d, vpol:%d, vtt:%d\n", cur.Vact, cur.Vsync, cur.Vback,
            cur.Vpol, cur.Vtotal);
        dbg(PRN_INPUT, "\t pfreq:%f, type:%d, lane:%d, ip:%d, datamode:%d, nosignal:%d\n", cur.pfreq, cur.type,
            cur.lane, cur.ip, cur.datamode, cur.nosignal);
        for (int w = 0; w < 6; ++w) {
            int ports[6];
            if (qevApi_GetWinDbdMultiPort(w, ports)) {
                if (std::find(ports, ports + 6, p) == ports + 6) continue;
                // The flag makes check_input_port derive the port again even if its measured
                // timing stayed the same. The selects are rewritten at once because the second
                // code of a V-by-One pair depends on the lane count.
                g_chg_input[w] = 1;
                set_ichsel(spi_fd, w);
                dbg(PRN_INPUT, "\n[load_hdmi] g_chg_input[%d] = 1 for dbd:%d\n", w,
                    static_cast<int>(PM_WIN_DBD_MODE[w]));
            } else if (static_cast<int>(PM_INPUT[w]) == p) {
                g_chg_input[w] = 1;
                dbg(PRN_INPUT, "\n[load_hdmi] g_chg_input[%d] = 1\n", w);
            }
        }
    }
}

// Resets V-by-One receiver k (port 4 + k) with the given lane mask.
static void resetVboRx(c331_manage* m, int fd, int k, unsigned mask) {
    // Register 0x7F has one bit per receiver: 14 drops bit 0 and 13 drops bit 1, and 15 raises
    // both again. The receiver's own registers repeat 0x1C further on, so the lane mask goes to
    // 0x4F or 0x6B.
    m->c331drv->write_C331(fd, R(0x02, 0x7F), k == 0 ? 14 : 13, 0);
    m->c331drv->write_C331(fd, R(0x02, 0x7F), 15, 0);
    m->c331drv->write_C331(fd, R(0x02, 0x40 + 0x1C * k), 5, 0);
    m->c331drv->write_C331(fd, R(0x02, 0x4F + 0x1C * k), mask, 0);
}

// A lighter check than check_input_port: it only keeps bit 0 of PI_CHECK_NOSIG up to date and
// derives no timing. Ports are first collected from all windows, so a port shown twice is measured
// once.
void c331_manage::check_port_valid(int fd) {
    bool listed[6] = {false, false, false, false, false, false};
    for (int w = 0; w < 6; ++w) {
        int ports[6];
        if (PM_WIN_DBD_MODE[w] > DBD_SINGLE_INPUT && qevApi_GetWinDbdMultiPort(w, ports)) {
            for (int p : ports)
                if (p < 6) listed[p] = true;
        } else if (PM_INPUT[w] < 6) {
            listed[PM_INPUT[w]] = true;
        }
    }
    for (int p = 0; p < 6; ++p) {
        if (!listed[p]) continue;
        {
            std::lock_guard lock(Utils::_check_nosig_mutex);
            // Bit 7 asks for the check and bit 0 holds its result, 1 for no signal. Ports without
            // bit 7 are left alone.
            if (!(PI_CHECK_NOSIG[p] & 0x80)) continue;
        }
        const MeasRegs m = measRegs(p);
        // The latch is held while the registers are read so that the values belong together, and
        // released straight after. An early exit between the two writes would leave the
        // measurement frozen.
        c331drv->write_C331(fd, kLatch, kLatchHold, 0);
        const uint32_t htotal = c331drv->read_C331(fd, m.htotal, 0) + 1;
        const uint32_t c = c331drv->read_C331(fd, m.c, 0) + 1;
        const uint32_t period = c331drv->read_C331(fd, m.period, 0) + 1;
        c331drv->write_C331(fd, kLatch, 0, 0);
        const bool valid = inRange(c, kCountMax) && inRange(htotal, kCountMax) && inRange(period, kPeriodMax);
        {
            // The lock is taken again only for the update. It is not held during the register
            // reads, so bit 0 is changed in place and the other bits keep what others wrote
            // meanwhile.
            std::lock_guard lock(Utils::_check_nosig_mutex);
            if (valid)
                PI_CHECK_NOSIG[p] &= ~1u;
            else
                PI_CHECK_NOSIG[p] |= 1u;
        }
        // A V-by-One receiver without a signal is restarted on one lane, and its range bit is
        // flipped, so repeated passes try both ranges in turn.
        if (!valid && isVboPort(p)) {
            resetVboRx(this, fd, p - 4, 0x80);
            set_VBORXfrange(fd, p - 4, 1, 0);
        }
    }
}

// Measures each port in use, compares it with the previous pass and derives state, frame rate and
// active area again only when needed. PI_UPDATE tells later steps which ports changed. A lost
// signal is handled on a path of its own that ends the round for that port.
void c331_manage::check_input_port(int fd) {
    for (int p = 0; p < 6; ++p) {
        // 1. Only ports a window shows, and only once the receiver is stable.
        int firstWin = -1;
        // Only the first window showing the port is kept, and its change flag is the one that can
        // force a new derivation below.
        for (int w = 0; w < 6 && firstWin < 0; ++w)
            if (windowUsesPort(this, w, p)) firstWin = w;
        if (firstWin < 0) continue;
        HdmiInfo info;
        {
            std::lock_guard lock(Utils::_source_hdminfo_mutex);
            HdmiInfo* records = source_records();
            if (!records || !records[qevApi_GetPortDevId(p)].stable) continue;
        }
        // This is the copy load_hdmi made, not the shared record, so it can be read without the
        // lock.
        info = PI_HDMI_INFO[p];
        const bool vbo = isVboPort(p);
        const int k = p - 4;

        // 2. Previous measurement.
        PI_UPDATE[p] = 0;
        // The old values are taken out before the new ones overwrite them; the signal test and the
        // tolerance test both need them.
        uint32_t* pi = PI_PORT_INFO[p];
        const uint32_t prevH = pi[PINFO_HTOTAL], prevV = pi[PINFO_VTOTAL], prevC = pi[PINFO_C];
        const uint32_t prevP = pi[PINFO_PERIOD], prevW = pi[PINFO_ACTHW];
        const bool prevNoSignal = pi[PINFO_NOSIGNAL] != 0;

        // 3. Measure.
        const MeasRegs m = measRegs(p);
        c331drv->write_C331(fd, kLatch, kLatchHold, 0);
        const uint32_t htotal = c331drv->read_C331(fd, m.htotal, 0) + 1;
        const uint32_t vtotal = c331drv->read_C331(fd, m.vtotal, 0);
        const uint32_t c = c331drv->read_C331(fd, m.c, 0) + 1;
        const uint32_t period = c331drv->read_C331(fd, m.period, 0) + 1;
        const uint32_t acthw = c331drv->read_C331(fd, m.acthw, 0);
        c331drv->write_C331(fd, kLatch, 0, 0);

        // 4. No signal: step 9.
        const bool noSignal = !inRange(htotal, kCountMax) || !inRange(period, kPeriodMax) ||
                              !inRange(c, kCountMax) || info.nosignal == 1;
        if (noSignal) {
            // The port was already without a signal, so the state is in place and only a V-by-One
            // receiver gets another try. PI_UPDATE stays 0, which keeps the outputs from being set
            // up again on each pass.
            if (prevNoSignal) {
                if (vbo) {
                    resetVboRx(this, fd, k, 0x80);
                    set_VBORXfrange(fd, k, 1, 0);
                    vbo_retry[k] = static_cast<uint8_t>((vbo_retry[k] + 1) % kVboRetries);
                }
                continue;
            }
            // PI_STATE still holds the old state at this point, so the background is requested
            // through the last argument and not left to the no-signal test inside.
            set_input_bkg(fd, p, 1);
            if (PI_STATE[p] != PORT_NOSIGNAL) PI_UPDATE[p] = 1;
            for (int i = PINFO_HTOTAL; i <= PINFO_ACTHW; ++i) pi[i] = 0;
            pi[PINFO_STATE] = pi[PINFO_INTERLACE] = 0;
            pi[PINFO_NOSIGNAL] = 1;
            PI_HTOTAL[p] = PI_VTOTAL[p] = 0;
            PI_FV[p] = 0;
            PI_STATE[p] = PORT_NOSIGNAL;
            PI_SCAN_MODE[p] = 0;
            // A width and height of 0 make cropBase report no input, so the crop offsets come out
            // as 0 while the signal is away.
            PI_ACT[p] = PI_ACT_FULL[p] = {16, 0, 16, 0};
            if (vbo) {
                resetVboRx(this, fd, k, 0x80);
                set_VBORXfrange(fd, k, 1, 0);
                vbo_retry[k] = static_cast<uint8_t>((vbo_retry[k] + 1) % kVboRetries);
            } else {
                set_pict(fd, 0, p);
            }
            continue;
        }

        // 5. Unchanged within the tolerances?
        auto near = [](uint32_t a, uint32_t b, uint32_t tol) { return (a > b ? a - b : b - a) <= tol; };
        // Small jitter is accepted: 2 counts on the totals and 100 on C and the period, but none
        // on the active width. The first measurement after a loss never counts as unchanged. The
        // stored values are refreshed on every pass, so the next comparison is against this one.
        const bool unchanged = !prevNoSignal && near(htotal, prevH, 2) && near(vtotal, prevV, 2) &&
                               near(c, prevC, 100) && near(period, prevP, 100) && acthw == prevW &&
                               !PI_FORCE_UPD[p];
        pi[PINFO_HTOTAL] = PI_HTOTAL[p] = htotal;
        pi[PINFO_VTOTAL] = PI_VTOTAL[p] = vtotal;
        pi[PINFO_C] = c;
        pi[PINFO_PERIOD] = period;
        pi[PINFO_ACTHW] = acthw;
        pi[PINFO_NOSIGNAL] = 0;
        // A window flag forces the derivation even for a steady signal, for instance after
        // c331_SetInputsource put another window on this port.
        const bool rederive = !unchanged || g_chg_input[firstWin] != 0;
        if (unchanged && rederive)
            dbg(PRN_INPUT, "\t port_info_chg:%d, g_chg_input[win_%d]:%d\n", 0, firstWin,
                static_cast<int>(g_chg_input[firstWin]));

        if (rederive) {
            // 6. Re-derive the port's state and active area.
            PI_FV[p] = static_cast<double>(PS_REFCLK) / period;
            // Combines the totals reported by the receiver with the measured rate: 2200 x 1125 at
            // 60 Hz gives 148.5 MHz.
            const double pixclk = static_cast<double>(info.Htotal) * PI_FV[p] * info.Vtotal;
            uint32_t state;
            uint32_t interlace = 0;
            if (vbo) {
                // A lane count below 1 would divide by zero further down, so it counts as one
                // lane.
                const int lane = info.lane >= 1 ? info.lane : 1;
                resetVboRx(this, fd, k, laneMask(lane));
                // The range depends on the pixel rate per lane. 148.5 MHz on two lanes is 74.25
                // MHz each and clears the low-range bit; on four lanes it is 37.125 MHz and sets
                // it.
                set_VBORXfrange(fd, k, 0, static_cast<float>(pixclk / lane));
                set_VBOInput(fd, k);
                // All three limits must hold for the single-channel state. A 1920-wide picture at
                // 148.5 MHz on two lanes passes, but the same picture on four lanes becomes a
                // pair.
                state = (info.Hact <= 2176 && pixclk <= 324000000.0 && lane < 4) ? PORT_PROGRESSIVE : PORT_VBO_PAIR;
            } else {
                set_pict(fd, info.datamode, p);
                set_sypol(fd, 0, p);
                state = info.datamode == 1 ? PORT_DDR : PORT_PROGRESSIVE;
                // An interlaced source is sorted by its lines per field: 1125, 525 and 625 lines
                // per frame give about 562, 262 and 312. A field height outside the three ranges
                // keeps the state chosen above and is not marked as interlaced.
                if (info.ip) {
                    if (vtotal >= 560 && vtotal <= 565) {
                        state = PI_FV[p] >= 55.0 ? PORT_1080I_HI : PORT_1080I_LO;
                        interlace = 1;
                    } else if (vtotal >= 260 && vtotal <= 265) {
                        state = PORT_525I;
                        interlace = 1;
                    } else if (vtotal >= 266 && vtotal <= 350) {
                        state = PORT_625I;
                        interlace = 1;
                    }
                }
            }
            PI_STATE[p] = pi[PINFO_STATE] = state;
            PI_SCAN_MODE[p] = pi[PINFO_INTERLACE] = interlace;
            // The active area starts after sync and back porch in both directions.
            const _ImageWindowDef_st act = {info.Hsync + info.Hback, info.Hact, info.Vsync + info.Vback, info.Vact};
            PI_ACT_FULL[p] = act;
            PI_ACT[p] = act;
            // For these states the channels count half the pixels, so start and width are halved
            // in PI_ACT, for example 3840 to 1920. PI_ACT_FULL keeps the full figures, which the
            // point-to-point code uses.
            if (state < PORT_PROGRESSIVE) {
                PI_ACT[p].hst >>= 1;
                PI_ACT[p].hw >>= 1;
            }
            PI_UPDATE[p] = 1;

            // 7.
            dbg(PRN_INPUT, "PortInfo Updated.  port=%d  STATE=%d  IP=%d  HTOTAL=%4d  VTOTAL=%4d\n", p, state, interlace,
                htotal, vtotal);
            dbg(PRN_INPUT, "                   ACTHW=%4d  ACTVW=%4d  FV=%8.4f  FPICLK=%.4f\n", act.hw, act.vw, PI_FV[p],
                pixclk);
            // Must come after PI_ACT is set, because the crop offsets are measured against the new
            // width and height.
            qevApi_updateCrop(p);
        }

        // 8. Lane groups of a V-by-One receiver.
        if (vbo) {
            uint32_t hc[4], pc[4];
            c331drv->write_C331(fd, kLatch, kLatchHold, 0);
            for (int g = 0; g < 4; ++g) hc[g] = c331drv->read_C331(fd, R(0xAE, 0x40 + 8 * k + 2 * g, 2), 0) + 1;
            for (int g = 0; g < 4; ++g) pc[g] = c331drv->read_C331(fd, R(0xAE, 0x5C + 12 * k + 3 * g, 3), 0) + 1;
            c331drv->write_C331(fd, kLatch, 0, 0);
            // One lane group is checked for up to two lanes, two for four and four for eight.
            // Groups beyond that carry nothing and would fail the range test.
            const int pairs = info.lane == 8 ? 4 : info.lane == 4 ? 2 : 1;
            bool ok = true;
            for (int g = 0; g < pairs; ++g) ok = ok && inRange(hc[g], kCountMax) && inRange(pc[g], kPeriodMax);
            // The retry counter goes back to 0 only when every group in use measures properly. One
            // bad group restarts the whole receiver with the mask of its lane count, without
            // touching the range bit.
            if (ok) {
                vbo_retry[k] = 0;
            } else {
                vbo_retry[k] = static_cast<uint8_t>((vbo_retry[k] + 1) % kVboRetries);
                resetVboRx(this, fd, k, laneMask(info.lane));
            }
        }
    }
}

// ---- crops ----------------------------------------------------------------------

// The input width and height a crop is measured against.
static void cropBase(const c331_manage* m, int port, int* w0, int* h0) {
    *w0 = *h0 = 0;
    if (port < 0 || port > 5) return;
    *w0 = m->PI_ACT[port].hw;
    if (isVboPort(port) && m->PI_STATE[port] < PORT_PROGRESSIVE) *w0 *= 2;
    *h0 = m->PI_ACT[port].vw;
}

// Turns a crop into the amount cut from one side: 0 left, 1 right, 2 top, 3 bottom. With an input
// 1920 wide, x = 100 and w = 800 give 100 on the left and 1020 on the right. A missing rectangle,
// missing input or unknown side gives 0.
int c331_manage::qevApi_CropGetOffset(int port, const ST_RECT* rect, int side) {
    int w0, vw;
    cropBase(this, port, &w0, &vw);
    if (!rect || w0 == 0 || vw == 0) {
        dbg(PRN_CROP, "\t no signal, return 0\n");
        return 0;
    }
    int v;
    switch (side) {
    case 0: v = rect->x; break;
    case 1: v = w0 - (rect->x + rect->w); break;
    case 2: v = rect->y; break;
    case 3: v = vw - (rect->y + rect->h); break;
    default: return 0;
    }
    // The result is stored unsigned by setCropOffsets, so a negative value would turn into a huge
    // cut.
    if (v < 0) {
        dbg(PRN_CROP, "[qevApi_CropGetOffset] offset:%d < 0, reset to zeruo\n", v);
        v = 0;
    }
    return v;
}

// A crop that runs past the input's right or bottom edge shows the input's
// whole width or height from 0; every path that turns a crop into offsets
// (a crop switched on, the window table rebuilt, the input's timing changed)
// goes through here, so the same crop cuts the same way whichever ran last.
void c331_manage::setCropOffsets(int win, int port, ST_RECT r) {
    // The rectangle is passed by value, so the correction below stays local and the user's crop
    // survives. After a change to a larger input the original crop applies again.
    int w0, h0;
    cropBase(this, port, &w0, &h0);
    // Each direction is judged on its own. With an input of 1920 x 1080, x = 1500 and w = 800
    // reach 2300, so the full width is shown while a valid y and h still cut the height.
    if (r.x + r.w > w0) {
        dbg(PRN_CROP, "    x:%d + w:%d OOR, reset it to C331input\r\n", r.x, r.w);
        r.x = 0;
        r.w = w0;
    }
    if (r.y + r.h > h0) {
        dbg(PRN_CROP, "    y:%d + h:%d OOR, reset it to C331input\r\n", r.y, r.h);
        r.y = 0;
        r.h = h0;
    }
    PM_INPUT_OFFSET_EN[win] = 1;
    for (int s = 0; s < 4; ++s) PM_INPUT_OFFSET[win][s] = static_cast<uint32_t>(qevApi_CropGetOffset(port, &r, s));
}

// Works on the global instance and applies the result at once through set_output. Switching the
// crop off, or passing no rectangle, clears all four offsets.
void c331_manage::c331_SetCrop(int win, int enable, ST_RECT* rect) {
    c331_manage* m = p_c331_manage;
    if (!m) return;
    if (win < 0 || win > 5) {
        dbg(PRN_CROP, "  not found win:%d\r\n", win);
        return;
    }
    if (enable && rect) {
        m->setCropOffsets(win, static_cast<int>(m->PM_INPUT[win]), *rect);
    } else {
        m->PM_INPUT_OFFSET_EN[win] = 0;
        for (auto& o : m->PM_INPUT_OFFSET[win]) o = 0;
    }
    m->set_output(m->spi_fd);
}

// Recomputes the offsets of the windows whose crop is on and whose main input is this port. The
// rectangle is read from the parameter image each time, since the stored offsets only fit the
// former timing.
void c331_manage::qevApi_updateCrop(int port) {
    const ParaImage ram = image();
    if (!ram) return;
    for (int w = 0; w < wincnt && w < 6; ++w) {
        if (static_cast<int>(PM_INPUT[w]) != port || !PM_INPUT_OFFSET_EN[w]) continue;
        const unsigned idx = pwinfo[w].crop;
        // An index outside the crop table means there is no entry to read, so the window keeps its
        // offsets.
        if (idx >= RAM_CROP_COUNT) continue;
        const unsigned e = ramCrop(idx);
        const ST_RECT crop = {ram.word(e + RAM_CROP_X), ram.word(e + RAM_CROP_Y), ram.word(e + RAM_CROP_W),
                              ram.word(e + RAM_CROP_H)};
        setCropOffsets(w, port, crop);
        dbg(PRN_CROP, "[qevApi_updateCrop] win:%d, port:%d, cropWin:(%d,%d,%d,%d), PM_INPUT_OFFSET(%d,%d,%d,%d)\n", w,
            port, crop.x, crop.y, crop.w, crop.h, PM_INPUT_OFFSET[w][0], PM_INPUT_OFFSET[w][1], PM_INPUT_OFFSET[w][2],
            PM_INPUT_OFFSET[w][3]);
    }
}

// Records the source, then measures and sets up the outputs straight away. The order matters: the
// flag must be set before check_input_port so that the port is derived again, and set_output needs
// the outcome.
void c331_manage::c331_SetInputsource(int win, int source) {
    c331_manage* m = p_c331_manage;
    if (!m) return;
    if (win < 0 || win >= m->wincnt || win > 5) {
        dbg(PRN_INPUT, "    win:%d OOR, wincnt:%d\r\n", win, m->wincnt);
        return;
    }
    // Wraps any number into 0 to 5, negative ones too: 7 becomes 1, and -1 becomes 5, which is
    // port 4.
    const int s = ((source % 6) + 6) % 6;
    const int port = qevApi_inputCvtC331(s);
    if (port == 255) {
        dbg(PRN_INPUT, "    input:%d OOR\r\n", source);
        return;
    }
    m->pwinfo[win].src = static_cast<uint8_t>(s);
    m->PM_INPUT[win] = static_cast<uint32_t>(port);
    m->g_chg_input[win] = 1;
    dbg(PRN_INPUT, "[c331_SetInputsource] win_%d, port_%d\n", win, port);
    m->check_input_port(m->spi_fd);
    m->set_output(m->spi_fd);
}

// ---- input channels -------------------------------------------------------------

static bool winUsable(const c331_manage* m, int w) {
    // A window with zero width or height counts as switched off. It needs no channels, and those
    // it still holds may be taken back.
    return w >= 0 && w < 6 && m->PM_WIN_SHAPE[w][0] != 0 && m->PM_WIN_SHAPE[w][1] != 0;
}

// Channels a window needs: one per parallel input, a pair per V-by-One input,
// one per input of a multi-input mode.
static int channelsNeeded(const c331_manage* m, int w) {
    const uint32_t mode = m->PM_WIN_DBD_MODE[w];
    if (mode < 2) return isVboPort(static_cast<int>(m->PM_INPUT[w])) ? 2 : 1;
    if (mode <= 29) return 2;
    if (mode <= 39) return 3;
    if (mode <= 51) return 4;
    return 0;
}

// ich_owner is the master record and win_ich is derived from it, in rising channel order. Call
// this after every change of ownership, or the later steps work with old lists. Each list has nine
// places, so even eight channels are followed by a -1.
void c331_manage::rebuild_ich_lists() {
    for (int w = 0; w < 6; ++w) {
        int n = 0;
        for (int c = 0; c < 8; ++c)
            if (ich_owner[c] == w) win_ich[w][n++] = c;
        for (; n < 9; ++n) win_ich[w][n] = -1;
    }
}

// Gives back the channels of a window that is no longer usable; a window that still has a size
// keeps them.
void c331_manage::reset_ich(int win) {
    if (win < 0 || win > 5 || winUsable(this, win)) return;
    for (int c = 0; c < 8; ++c)
        if (ich_owner[c] == win) ich_owner[c] = -1;
    rebuild_ich_lists();
}

// Adds up what all usable windows need and frees the channels of this window and of unusable ones,
// ready for a new assignment. Above 8 it returns -1 before anything is freed, so the existing
// assignment stays in force.
int c331_manage::check_ich_all(int win) {
    int total = 0;
    for (int w = 0; w < 6; ++w)
        if (winUsable(this, w)) total += channelsNeeded(this, w);
    if (total > 8) {
        dbg(PRN_ICH, "check_ich_all ret=%d\n", -1);
        return -1;
    }
    for (int c = 0; c < 8; ++c)
        if (ich_owner[c] >= 0 && (!winUsable(this, ich_owner[c]) || ich_owner[c] == win)) ich_owner[c] = -1;
    rebuild_ich_lists();
    dbg(PRN_ICH, "check_ich_all ret=%d\n", total);
    return total;
}

// Looks for a free channel without taking it; set_input records the owner. For V-by-One the result
// is the even channel of a free pair, tried in the order 4, 6, 2, 0, which leaves the low channels
// to parallel inputs as long as possible. -1 means that no channel fits.
int c331_manage::check_ich(int interlaced, int vbo) {
    auto freeCh = [&](int c) { return ich_owner[c] < 0; };
    if (vbo) {
        for (int c : {4, 6, 2, 0})
            if (freeCh(c) && freeCh(c + 1)) return c;
        return -1;
    }
    // If channel 2 is already taken and 3 is free, 3 is used, so that 0 and 1 stay together as a
    // pair for a V-by-One input.
    if (freeCh(0)) return (!freeCh(2) && freeCh(3)) ? 3 : 0;
    if (freeCh(1)) return 1;
    if (freeCh(2)) return 2;
    if (freeCh(3)) return 3;
    // The deinterlacers belong to channels 0 to 3, so an interlaced input cannot go higher.
    if (interlaced) return -1;
    // The upper channels follow the same idea: a half-used pair is filled before a whole one is
    // broken. With 4 and 5 free and 6 taken, 7 is chosen if it is free.
    if (freeCh(4) && freeCh(6)) return 4;
    if (freeCh(4)) return freeCh(7) ? 7 : 4;
    if (!freeCh(6)) return freeCh(5) ? 5 : freeCh(7) ? 7 : -1;
    return freeCh(5) ? 5 : 6;
}

// Number of channels window w holds.
static int heldChannels(const c331_manage* m, int w) {
    int n = 0;
    for (int c = 0; c < 8; ++c) n += m->ich_owner[c] == w ? 1 : 0;
    return n;
}

// Second attempt when check_ich found nothing: makes room by moving another window's single
// channel. Returns 0 when win has been given its channels and the lists are rebuilt, and -1 when
// nothing could be moved.
int c331_manage::adjust_ich(int interlaced, int vbo, int win) {
    auto freeCh = [&](int c) { return ich_owner[c] < 0; };
    // Moves the single channel `from` of its window to the first free channel
    // of `to`, marking the window as moved.
    auto move = [&](int from, std::initializer_list<int> to) {
        // The 2 in g_chg_input marks the owner as moved, because its registers still describe the
        // old channel and have to be written again for the new one.
        const int owner = ich_owner[from];
        for (int t : to)
            if (freeCh(t)) {
                ich_owner[t] = owner;
                ich_owner[from] = -1;
                g_chg_input[owner] = 2;
                return true;
            }
        return false;
    };
    if (!vbo) {
        if (!interlaced) {
            for (int c = 0; c < 8; ++c)
                if (freeCh(c)) {
                    ich_owner[c] = win;
                    rebuild_ich_lists();
                    return 0;
                }
        } else {
            // An interlaced input needs one of channels 0 to 3, so a progressive window there is
            // moved to 4 to 7. Only when no progressive window is found on the low channels does
            // the input take a high one.
            bool allInterlaced = true;
            for (int c = 0; c < 4; ++c) {
                const int o = ich_owner[c];
                if (o < 0 || o > 5) continue;
                const int port = static_cast<int>(PM_INPUT[o]);
                const bool progressive = port > 5 || !PI_SCAN_MODE[port];
                if (!progressive) continue;
                allInterlaced = false;
                // Only a window on a single channel can be moved alone.
                if (heldChannels(this, o) == 1 && move(c, {4, 5, 6, 7})) {
                    ich_owner[c] = win;
                    rebuild_ich_lists();
                    return 0;
                }
            }
            if (allInterlaced) {
                dbg(PRN_ICH, "ICH1-4 is not available!!!");
                for (int c = 4; c < 8; ++c)
                    if (freeCh(c)) {
                        ich_owner[c] = win;
                        rebuild_ich_lists();
                        return 0;
                    }
            }
        }
    } else {
        struct PairRule {
            int first;
            std::initializer_list<int> targets;
        };
        // For each pair, the channels its single occupant may move to. The pair itself is never
        // listed. Example: 4 and 7 are held by separate windows, 5 and 6 are free. The window on 4
        // moves to 6, and 4 and 5 become the new pair.
        const PairRule rules[3] = {{4, {6, 7, 0, 1, 2, 3}}, {6, {0, 1, 2, 3}}, {0, {2, 3}}};
        for (const auto& r : rules) {
            const int a = r.first, b = r.first + 1;
            if (freeCh(a) == freeCh(b)) continue;   // both free is no case here, both held no room
            const int held = freeCh(a) ? b : a;
            const int owner = ich_owner[held];
            // A window on two or more channels is left in place, since moving one of them would
            // tear its picture apart.
            if (owner < 0 || owner > 5 || heldChannels(this, owner) != 1) continue;
            if (!move(held, r.targets)) continue;
            ich_owner[a] = ich_owner[b] = win;
            rebuild_ich_lists();
            return 0;
        }
    }
    dbg(PRN_ICH, "adjust_ich NG!!!");
    return -1;
}

// Gives a window its input channels. 0 means it has them, 1 that adjust_ich had to help and other
// windows may have moved, and 2 that nothing usable was assigned.
int c331_manage::set_input(int win, int port) {
    if (win < 0 || win > 5) return 2;
    int ports[6];
    // A multi-input window that already has channels and no pending mode change keeps them.
    // Assigning again could shift it to other channels for no reason.
    if (qevApi_GetWinDbdMultiPort(win, ports) && g_chg_dbd[win] == 0 && win_ich[win][0] >= 0) return 0;
    if (!winUsable(this, win)) {
        dbg(PRN_ICH, "[set_input] win_%d, port_%d, window is unavailable\n", win, port);
        return 2;
    }
    // This call also frees the window's own channels, so the search below starts without them.
    if (check_ich_all(win) < 0) {
        dbg(PRN_ICH, "[set_input] win_%d, check_ich_all(win) fail\n", win);
        return 2;
    }
    const uint32_t mode = PM_WIN_DBD_MODE[win];
    int result = 0;
    auto rareCase = [&]() {
        dbg(PRN_ICH, "set_input Dot-By-Dot Rare Case!!!   win=%d  port=%d\n", win, port);
        rebuild_ich_lists();
        return 2;
    };
    if (mode < 2) {
        if (port < 0 || port > 5) return 2;
        const int il = PI_SCAN_MODE[port] ? 1 : 0;
        const int vbo = isVboPort(port) ? 1 : 0;
        const int c = check_ich(il, vbo);
        if (c >= 0) {
            ich_owner[c] = win;
            // check_ich returns only the first channel of the pair, so the second is claimed here.
            if (vbo) ich_owner[c + 1] = win;
        } else if (adjust_ich(il, vbo, win) == 0) {
            result = 1;
        } else {
            result = 2;
        }
    } else if (mode <= 39) {
        const int need = mode <= 29 ? 2 : 3;
        int got = 0;
        for (; got < need; ++got) {
            const int c = check_ich(0, 0);
            if (c < 0) break;
            ich_owner[c] = win;
        }
        if (got < need) {
            if (adjust_ich(0, 0, win) != 0) return rareCase();
            result = 1;
        }
    } else if (mode <= 51) {
        for (int i = 0; i < 4; ++i) {
            const int c = check_ich(0, 0);
            if (c >= 0) {
                ich_owner[c] = win;
                result = 0;
            } else if (adjust_ich(0, 0, win) == 0) {
                result = 1;
            } else {
                return rareCase();
            }
        }
    } else {
        return rareCase();
    }
    rebuild_ich_lists();
    return result;
}

// Writes which input each of the window's channels receives. It reads win_ich, so the lists must
// be current, and a window without channels is left untouched.
void c331_manage::set_ichsel(int fd, int win) {
    if (win < 0 || win > 5) return;
    const uint32_t mode = PM_WIN_DBD_MODE[win];
    dbg(PRN_ICH, "[set_ichsel] PM_WIN_DBD_MODE[win_%d]:%d\n", win, static_cast<int>(mode));
    const int* list = win_ich[win];
    if (list[0] < 0) return;
    auto sel = [&](int c, unsigned code) {
        if (c >= 0 && c < 8) c331drv->write_C331(fd, R(0x00, 0x10 + c), code, 0);
    };
    // Select code of a V-by-One input's second channel. Port 4 starts at 8, so its second channel
    // gets 9 with up to four lanes and 10 with eight; port 5 gives 13 and 14.
    auto vboSecond = [&](int port) {
        const int lane = PI_HDMI_INFO[port].lane;
        dbg(PRN_ICH, lane > 4 ? "\t port_%d 8 lane\n" : "\t port_%d 4 lane\n", port);
        return static_cast<unsigned>(4 * (port - 2) + (lane > 4 ? 2 : 1));
    };
    if (mode < 2) {
        const int port = static_cast<int>(PM_INPUT[win]);
        if (port < 0 || port > 5) return;
        if (!isVboPort(port)) {
            sel(list[0], 2u * port);
        } else {
            sel(list[0], 4u * (port - 2));
            sel(list[1], vboSecond(port));
        }
        return;
    }
    unsigned codes[4];
    int n = 0;
    switch (mode) {
    case DBD_CMOS_IN12:
    case DBD_CMOS_IN12V: codes[0] = 0; codes[1] = 2; n = 2; break;
    case DBD_CMOS_IN34:
    case DBD_CMOS_IN34V: codes[0] = 4; codes[1] = 6; n = 2; break;
    case DBD_CMOS_IN123: codes[0] = 0; codes[1] = 2; codes[2] = 4; n = 3; break;
    case DBD_CMOS_IN1234:
    case DBD_CMOS_IN1234Q: codes[0] = 0; codes[1] = 2; codes[2] = 4; codes[3] = 6; n = 4; break;
    case DBD_VBO_IN12:
    case DBD_VBO_IN12V:
        codes[0] = 8;
        codes[1] = vboSecond(4);
        codes[2] = 12;
        codes[3] = vboSecond(5);
        n = 4;
        break;
    default: return;
    }
    // Stops at the end of the window's list, so a window with fewer channels than the mode has
    // codes gets only the first ones.
    for (int i = 0; i < n && list[i] >= 0; ++i) sel(list[i], codes[i]);
}

void c331_manage::set_idual(int fd, int ich, int on, int port) {
    if (ich < 0 || ich > 7) return;
    // One register set serves two neighbouring channels, so channels 4 and 5 both reach set 2 and
    // a change for one applies to both.
    const unsigned q = static_cast<unsigned>(ich / 2);
    if (on && port >= 0 && port <= 5) {
        c331drv->write_C331(fd, R(0x03, 0x08 + 9 * q), 3, 0);
        c331drv->write_C331(fd, R(0x03, 0x09 + 9 * q, 2), static_cast<unsigned>(PI_ACT[port].hst), 0);
        // For states below PORT_PROGRESSIVE the width in PI_ACT is halved, and doubling it gives
        // the full line again.
        c331drv->write_C331(fd, R(0x03, 0x0B + 9 * q, 2), static_cast<unsigned>(2 * PI_ACT[port].hw), 0);
    } else {
        c331drv->write_C331(fd, R(0x03, 0x08 + 9 * q), 0, 0);
    }
}

// ---- point-to-point memory ------------------------------------------------------

int c331_manage::check_dbd_input(int, int port) {
    if (port < 0 || port > 5) return 0;
    // A picture wider than 2560, or 5120 on V-by-One, or higher than 2176 lines does not fit a
    // channel's normal store and needs point-to-point blocks.
    const int maxW = isVboPort(port) ? 5120 : 2560;
    return (PI_ACT_FULL[port].hw > maxW || PI_ACT_FULL[port].vw > 2176) ? 1 : 0;
}

// Frees the blocks in the owner table and clears the window's own list, so the two views stay in
// step.
void c331_manage::reset_dbd_mem(int win) {
    for (int b = 0; b < 6; ++b)
        if (dbd_blk_owner[b] == win) dbd_blk_owner[b] = -1;
    if (win >= 0 && win < 6)
        for (auto& b : win_dbd_blk[win]) b = -1;
}

// Total width of a point-to-point picture: the inputs side by side (or the
// first of a column for the vertical modes).
static int dbdTotalWidth(const c331_manage* m, uint32_t mode, int port) {
    // Full widths are used because the halved PI_ACT would make the line too short.
    auto w = [&](int p) { return m->PI_ACT_FULL[p].hw; };
    switch (mode) {
    case DBD_CMOS_IN12: return w(0) + w(1);
    case DBD_CMOS_IN34: return w(2) + w(3);
    case DBD_CMOS_IN123: return w(0) + w(1) + w(2);
    case DBD_CMOS_IN1234: return w(0) + w(1) + w(2) + w(3);
    case DBD_VBO_IN12: return w(4) + w(5);
    case DBD_CMOS_IN12V: return w(0);
    case DBD_CMOS_IN34V: return w(2);
    case DBD_CMOS_IN1234Q: return w(0) + w(1);
    case DBD_VBO_IN12V: return w(4);
    default: return port >= 0 && port <= 5 ? w(port) : 0;
    }
}

// Chooses the memory a point-to-point window writes to and leaves addresses and line length in
// win_dbd_addr and win_dbd_line. Nothing is written to the chip here. The window's old blocks are
// freed first, so they can be picked again. Returns -1 when there are too few free blocks.
int c331_manage::set_dbd_mem(int fd, int win) {
    if (win < 0 || win > 5) return -1;
    reset_dbd_mem(win);
    const uint32_t mode = PM_WIN_DBD_MODE[win];
    const int port = static_cast<int>(PM_INPUT[win]);
    int need;
    bool down = false;
    if (mode == DBD_SINGLE_INPUT) {
        if (!check_dbd_input(fd, port)) {
            const int c = win_ich[win][0];
            const int sc = c >= 0 && c < 8 ? c : 0;
            for (int j = 0; j < 5; ++j) win_dbd_addr[win][j] = PS_MEM_SC[sc][j];
            win_dbd_line[win] = PS_MEM_PITCH;
            return 0;
        }
        need = isVboPort(port) ? 2 : 1;
    } else if (mode <= 29) {
        need = 2;
    } else if (mode <= 39) {
        need = 3;
    } else {
        need = 4;
    }
    // Modes that stack inputs in rows take blocks from the top down, the others from the bottom
    // up. With all six free, a stacked mode that needs two gets 5 and 4, and its base address is
    // that of block 4.
    down = mode == DBD_CMOS_IN12V || mode == DBD_CMOS_IN34V || mode == DBD_CMOS_IN1234Q || mode == DBD_VBO_IN12V;

    int got = 0;
    for (int i = 0; i < 6 && got < need; ++i) {
        const int b = down ? 5 - i : i;
        if (dbd_blk_owner[b] >= 0) continue;
        dbd_blk_owner[b] = win;
        win_dbd_blk[win][got++] = b;
    }
    if (got < need) {
        // Gives back the blocks already claimed, so a failed request does not keep memory from
        // other windows.
        reset_dbd_mem(win);
        std::printf("Dot-By-Dot memory assignment error!!!   win=%d  mode=%d  mem_cnt=%d  blk_cnt=%d\n", win,
                    static_cast<int>(mode), need, got);
        return -1;
    }
    const int lowest = *std::min_element(win_dbd_blk[win], win_dbd_blk[win] + got);
    for (int j = 0; j < 5; ++j) win_dbd_addr[win][j] = PS_MEM_DBD[j] + PS_MEM_DBD_BLK * static_cast<uint32_t>(lowest);
    const int total = dbdTotalWidth(this, mode, port);
    // The line length counts units of 320 pixels, rounded up: 3840 gives 12 and 3841 gives 13. A
    // negative total is treated as 0.
    win_dbd_line[win] = static_cast<uint32_t>((std::max(total, 0) + 319) / 320);
    return 0;
}

// Bytes taken by n pixels in memory format f. The results serve as line pitch and as the
// horizontal offset of a picture part, so both must come from the same format.
int c331_manage::line_bytes(int f, int n) {
    switch (f) {
    // Five pixels share 16 bytes and each left-over pixel adds 3: n = 7 gives 16 + 6 = 22.
    case 1: return 16 * (n / 5) + 3 * (n % 5);
    // The count is first raised to a multiple of three, since three pixels take 8 bytes: n = 10
    // becomes 12 and gives 32.
    case 2: return (n + (3 - n % 3) % 3) * 8 / 3;
    case 3: return 2 * n;
    default: return 4 * n;
    }
}

// Sets up the channels of a point-to-point window so that each writes its input into the right
// place of one shared picture. The areas follow the mode argument, while set_dbd_mem and
// set_ichsel read PM_WIN_DBD_MODE, so both must name the same mode. The channel lists must already
// be built.
void c331_manage::set_display_window_ich_dbd(int fd, int win, int mode) {
    if (win < 0 || win > 5) return;
    const int* list = win_ich[win];
    if (list[0] < 0) return;
    const int port = static_cast<int>(PM_INPUT[win]);
    for (int i = 0; i < 8 && list[i] >= 0; ++i) set_idual(fd, list[i], 0, port);

    if (set_dbd_mem(fd, win) != 0) {
        // Without memory the change flags are cleared and set_mct is called with 0, and the
        // channel windows are not touched.
        g_chg_input[win] = 0;
        g_chg_dbd[win] = 0;
        dbg(PRN_DBD, "[set_display_window_ich_dbd] g_chg_dbd[%d]:%d\n", win, 0);
        set_mct(fd, win, 0);
        return;
    }
    set_ichsel(fd, win);

    // The area each channel takes (port, which half of a split input) and
    // where its part lies in the shared picture (pixels across, lines down).
    struct Area {
        int port;
        int half;   // -1 whole, 0 first half, 1 second half
        int x;
        int y;
    };
    Area areas[4];
    int n = 0;
    auto w = [&](int p) { return PI_ACT_FULL[p].hw; };
    auto h = [&](int p) { return PI_ACT_FULL[p].vw; };
    // One input at (x, y); a V-by-One input below state 4 on two channels.
    auto add = [&](int p, int x, int y, bool pair) {
        // The input is split down the middle. With a width of 3840 each channel takes 1920 pixels,
        // and the second one starts at x = 1920 in the shared picture.
        if (pair && PI_STATE[p] < PORT_PROGRESSIVE) {
            areas[n++] = {p, 0, x, y};
            areas[n++] = {p, 1, x + w(p) / 2, y};
        } else if (pair) {
            areas[n++] = {p, -1, x, y};
            areas[n++] = {p, -1, x, y};
        } else {
            areas[n++] = {p, -1, x, y};
        }
    };
    switch (mode) {
    case DBD_CMOS_IN12: add(0, 0, 0, false); add(1, w(0), 0, false); break;
    case DBD_CMOS_IN12V: add(0, 0, 0, false); add(1, 0, h(0), false); break;
    case DBD_CMOS_IN34: add(2, 0, 0, false); add(3, w(2), 0, false); break;
    case DBD_CMOS_IN34V: add(2, 0, 0, false); add(3, 0, h(2), false); break;
    case DBD_CMOS_IN123: add(0, 0, 0, false); add(1, w(0), 0, false); add(2, w(0) + w(1), 0, false); break;
    case DBD_CMOS_IN1234:
        add(0, 0, 0, false);
        add(1, w(0), 0, false);
        add(2, w(0) + w(1), 0, false);
        add(3, w(0) + w(1) + w(2), 0, false);
        break;
    case DBD_CMOS_IN1234Q:
        add(0, 0, 0, false);
        add(1, w(0), 0, false);
        add(2, 0, h(0), false);
        add(3, w(0), h(0), false);
        break;
    case DBD_VBO_IN12: add(4, 0, 0, true); add(5, w(4), 0, true); break;
    case DBD_VBO_IN12V: add(4, 0, 0, true); add(5, 0, h(4), true); break;
    default:
        if (port < 0 || port > 5) return;
        // A single V-by-One input in a state from PORT_PROGRESSIVE up needs only one area, so just
        // the first channel is programmed.
        add(port, 0, 0, isVboPort(port) && PI_STATE[port] < PORT_PROGRESSIVE);
        break;
    }
    // Each area needs a channel of its own. With too few, the method ends before any channel
    // window is written.
    int held = 0;
    while (held < 8 && list[held] >= 0) ++held;
    if (held < n) return;

    const int fmt = win_mem_format(win);
    // The pitch is worked out from the rounded line length, not the picture width, so that the
    // second row of a stacked mode starts exactly on a memory line.
    const uint32_t pitchBytes = static_cast<uint32_t>(line_bytes(fmt, static_cast<int>(win_dbd_line[win]) * 320));
    for (int i = 0; i < n; ++i) {
        const int c = list[i];
        const unsigned off = 0x10 * static_cast<unsigned>(c);
        const _ImageWindowDef_st& a = PI_ACT_FULL[areas[i].port];
        int hst = a.hst - 7, hw = a.hw;
        if (areas[i].half >= 0) {
            // Both halves use the same halved window; what separates them is the select code and
            // the memory offset.
            hst = a.hst / 2 - 7;
            hw = a.hw / 2;
        }
        const uint32_t memOff = static_cast<uint32_t>(line_bytes(fmt, areas[i].x)) +
                                pitchBytes * static_cast<uint32_t>(areas[i].y);

        c331drv->write_C331(fd, R(0x10, 0x17, 2), static_cast<unsigned>(hst), off);
        c331drv->write_C331(fd, R(0x10, 0x19, 2), static_cast<unsigned>(hw), off);
        c331drv->write_C331(fd, R(0x10, 0x1B, 2), static_cast<unsigned>(a.vst + 1), off);
        c331drv->write_C331(fd, R(0x10, 0x1D, 2), static_cast<unsigned>(a.vw), off);
        for (unsigned reg : {R(0x11, 0x42), R(0x11, 0x43), R(0x11, 0x44), R(0x11, 0x47, 2), R(0x11, 0x49),
                             R(0x11, 0x4A), R(0x11, 0x4B), R(0x11, 0x4C, 2)})
            c331drv->write_C331(fd, reg, 0, off);
        // Each of the five base addresses is moved by the same offset, so a channel's part sits at
        // the same place in every one of them.
        for (unsigned j = 0; j < 5; ++j)
            c331drv->write_C331(fd, R(0x16, 0x1C + 4 * j, 4), win_dbd_addr[win][j] + memOff, off);
        c331drv->write_C331(fd, R(0x16, 0x31), win_dbd_line[win], off);
        c331drv->write_C331(fd, R(0x16, 0x66, 3), packed_fbuf(win), off);
        static const unsigned kMemMode[4] = {0, 128, 1, 17};
        c331drv->write_C331(fd, R(0x00, 0x71 + static_cast<unsigned>(c)), kMemMode[fmt & 3], 0);
    }
    set_mct(fd, win, 1);
    if (mode == DBD_SINGLE_INPUT) set_ip(fd, list[0]);
}

// ---- register helpers -----------------------------------------------------------

void c331_manage::set_rtct(int fd, int mode) {
    static const uint8_t kModes[5][7] = {
        {0, 0, 0, 0, 0, 0, 0},
        {0x99, 0x99, 0x21, 0x43, 0x55, 0x77, 0x99},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0xFF, 0xFF, 0x21, 0x43, 0x55, 0x77, 0xFF},
        {0x99, 0x99, 0xFF, 0xFF, 0xFF, 0xFF, 0x99},   // any other mode
    };
    const uint8_t* v = kModes[mode >= 0 && mode <= 3 ? mode : 4];
    // Bit 0 of the latch register is set around the seven writes. The masked write leaves bit 7,
    // the measurement hold, as it is.
    c331drv->write_c331_mask(fd, kLatch, 1, 1, 0);
    for (unsigned i = 0; i < 7; ++i) c331drv->write_C331(fd, R(0x00, 0x22 + i), v[i], 0);
    c331drv->write_c331_mask(fd, kLatch, 0, 1, 0);
}

void c331_manage::set_pict(int fd, int ddr, int port) {
    if (port < 0 || port > 3) return;
    // Each port has a digit of its own in the register: port 2 uses bit 8. Ports outside 0 to 3
    // are ignored.
    const unsigned bit = 1u << (4 * port);
    c331drv->write_c331_mask(fd, R(0x00, 0x18, 2), ddr ? bit : 0, bit, 0);
}

void c331_manage::set_sypol(int fd, int vbo, int port) {
    if (!vbo) {
        if (port < 0 || port > 3) return;
        const HdmiInfo& h = PI_HDMI_INFO[port];
        // Vertical polarity is bit 0 and horizontal bit 1. Only the lowest bit of each field
        // counts.
        const unsigned v = static_cast<unsigned>((h.Vpol & 1) | (h.Hpol & 1) << 1);
        c331drv->write_C331(fd, R(0x06, 0x38 + static_cast<unsigned>(port)), v | 4, 0);
    } else {
        if (port < 0 || port > 1) return;
        const HdmiInfo& h = PI_HDMI_INFO[4 + port];
        const unsigned v = static_cast<unsigned>((h.Vpol & 1) | (h.Hpol & 1) << 1);
        // The multiplication repeats the value in all four digits, one write for the whole
        // receiver: 3 becomes 0x3333.
        c331drv->write_C331(fd, R(0x06, 0x3C + 2 * static_cast<unsigned>(port), 2), v * 0x1111, 0);
    }
}

// Sets polarity, lane layout and enable of receiver k from the lane count in PI_HDMI_INFO. A count
// other than 2, 4 or 8 writes 0 to both registers.
void c331_manage::set_VBOInput(int fd, int k) {
    if (k < 0 || k > 1) return;
    set_sypol(fd, 1, k);
    unsigned layout, enable;
    switch (PI_HDMI_INFO[4 + k].lane) {
    case 2: layout = 1; enable = 0x10; break;
    case 4: layout = 17; enable = 0x04; break;
    case 8: layout = 1028; enable = 0x02; break;
    default: layout = 0; enable = 0; break;
    }
    c331drv->write_C331(fd, R(0x00, 0x1E + 2 * static_cast<unsigned>(k), 2), layout, 0);
    c331drv->write_C331(fd, R(0x00, 0x39 + static_cast<unsigned>(k)), enable, 0);
}

void c331_manage::set_VBORXfrange(int fd, int k, int toggle, float rate) {
    if (k < 0 || k > 1) return;
    const unsigned reg = R(0x02, 0x4C + 0x1C * static_cast<unsigned>(k));
    // Without a signal there is no rate to go by, so the range bit is simply flipped and the
    // method returns without waiting for a lock.
    if (toggle) {
        const unsigned v = c331drv->read_C331(fd, reg, 0);
        c331drv->write_C331(fd, reg, v ^ 0x08, 0);
        return;
    }
    c331drv->write_c331_mask(fd, reg, rate < 50000000.0f ? 0x08 : 0, 0x08, 0);
    // Receiver 0 reports its lock in bit 5 and receiver 1 in bit 7.
    const unsigned lockBit = 1u << (5 + 2 * k);
    if (c331drv->read_C331(fd, kVboLock, 0) & lockBit) return;
    const unsigned period = R(0xAE, 0x5C + 12 * static_cast<unsigned>(k), 3);
    // Waits for a lock or for a frame period that is no longer all ones, whichever comes first.
    // The loop is bounded by 250 rounds, so the caller goes on even if neither arrives.
    for (int i = 0; i < 250; ++i) {
        if (c331drv->read_C331(fd, period, 0) < 0xFFFFFF) break;
        if (c331drv->read_C331(fd, kVboLock, 0) & lockBit) break;
    }
}

// Switches the background colour of all output channels that show this port. The writes are
// enclosed by set_rtct modes 2 and 1.
void c331_manage::set_input_bkg(int fd, int port, int on) {
    dbg(PRN_INPUT, "[set_input_bkg] port_%d, onoff:%d\n", port, on);
    set_rtct(fd, 2);
    const bool force = g_force_bkcolor == 1;
    const unsigned color = force ? 0x00FF00 : 0;
    const bool noSig = port >= 0 && port <= 5 && PI_STATE[port] == PORT_NOSIGNAL;
    for (int w = 0; w < 6; ++w) {
        if (static_cast<int>(PM_INPUT[w]) != port) continue;
        // A forced background applies to each window on this port. Otherwise it shows only where
        // the mode is DBD_DISABLE, and in the remaining cases the 0 switches off a background left
        // from before.
        const unsigned enable = force ? 1 : ((on || noSig) && PM_WIN_DBD_MODE[w] == DBD_DISABLE) ? 1 : 0;
        for (unsigned o = 0; o < 8; ++o) {
            if (static_cast<int>(PM_WIN_NUM[o]) != w) continue;
            c331drv->write_C331(fd, R(0x08, 0x49, 3), color, 0x10 * o);
            c331drv->write_C331(fd, R(0x08, 0x48), enable, 0x10 * o);
        }
    }
    set_rtct(fd, 1);
}

void c331_manage::set_input_bkg2(int fd, int win, int on) {
    if (win < 0 || win > 5) return;
    dbg(PRN_INPUT, "[set_input_bkg2] win_%d, onoff:%d\n", win, on);
    const int port = static_cast<int>(PM_INPUT[win]);
    const bool noSig = port >= 0 && port <= 5 && PI_STATE[port] == PORT_NOSIGNAL;
    // The window flag counts just as the argument does, so a call with on = 0 does not uncover a
    // window whose flag is set. While the pattern generator runs, a missing signal alone does not
    // turn the background on.
    const unsigned enable = (on || (pwinfo[win].flags & 1) || (!qevApi_IsPatternGen() && noSig)) ? 1 : 0;
    const unsigned color = g_force_bkcolor == 1 ? 0x00FF00 : 0;
    for (unsigned o = 0; o < 8; ++o) {
        if (static_cast<int>(PM_WIN_NUM[o]) != win) continue;
        c331drv->write_C331(fd, R(0x08, 0x49, 3), color, 0x10 * o);
        c331drv->write_C331(fd, R(0x08, 0x48), enable, 0x10 * o);
    }
}

// ---- waits ----------------------------------------------------------------------------

namespace {
constexpr unsigned kInVsArm = R(0x05, 0x08);
constexpr unsigned kOutVsArm = R(0x05, 0x09);
constexpr unsigned kInVsStat = R(0x05, 0x22);
constexpr unsigned kOutVsStat = R(0x05, 0x23);
}  // namespace

// Waits for the next vertical sync of an input channel: arms its bit, polls the status and disarms
// again. The latch is held during the loop, so both closing writes must always be reached.
void c331_manage::wait1_pivs(int fd, int ich) {
    if (ich < 0 || ich > 7) return;
    const unsigned bit = 1u << ich;
    c331drv->write_C331(fd, kInVsArm, bit, 0);
    c331drv->write_C331(fd, kLatch, kLatchHold, 0);
    for (int i = 0; i < 45; ++i) {
        if (c331drv->read_C331(fd, kInVsStat, 0) & bit) break;
        // A reading of 0xFF ends the wait early instead of using up all 45 reads.
        if (c331drv->read_C331(fd, R(0xA8, 0x3F + 5 * static_cast<unsigned>(ich)), 0) == 0xFF) break;
    }
    c331drv->write_C331(fd, kInVsArm, 0, 0);
    c331drv->write_C331(fd, kLatch, 0, 0);
}

// Picks the slowest input among the windows being changed and waits for its sync, the longest wait
// of the group. Only rates below 120 Hz are considered. If no window qualifies or it has no
// channel, a fixed sleep of 45 ms takes its place.
void c331_manage::wait1_pivs2(int fd) {
    int best = -1;
    double bestFv = 120.0;
    for (int w = 0; w < 6; ++w) {
        if (!g_chg_input[w] && !win_setup_mark[w]) continue;
        const int port = static_cast<int>(PM_INPUT[w]);
        if (port < 0 || port > 5) continue;
        if (PI_FV[port] < bestFv) {
            bestFv = PI_FV[port];
            best = w;
        }
    }
    const int ich = best >= 0 ? win_ich[best][0] : -1;
    if (ich < 0 || ich >= 8) {
        pf::msleep(45);
        return;
    }
    wait1_pivs(fd, ich);
}

// The output counterpart of wait1_pivs, with its own arm and status registers. It sleeps between
// reads and does not touch the measurement latch.
void c331_manage::wait1_povs(int fd, int och) {
    if (och < 0 || och > 7) return;
    const unsigned bit = 1u << och;
    c331drv->write_C331(fd, kOutVsArm, bit, 0);
    for (int i = 0; i < 70000; ++i) {
        if (c331drv->read_C331(fd, kOutVsStat, 0) & bit) break;
        pf::usleep(1000);
    }
    c331drv->write_C331(fd, kOutVsArm, 0, 0);
}

// Waits for a new field in bits `shift`..`shift`+1 of register `reg`.
static int waitField(c331_drv* d, int fd, unsigned reg, int shift, int tries) {
    int last = static_cast<int>(d->read_C331(fd, reg, 0) >> shift) & 3;
    for (int i = 0; i < tries; ++i) {
        const int f = static_cast<int>(d->read_C331(fd, reg, 0) >> shift) & 3;
        if (f != last) return f;
    }
    // If no change is seen, the field that would come next is returned, so the caller still gets a
    // value different from the first: 3 wraps to 0.
    return (last + 1) & 3;
}

int c331_manage::wait_ifld_change(int fd, int port) {
    if (port < 0 || port > 5) return 0;
    // Ports 0 to 3 have consecutive registers, but the V-by-One ports are two apart: port 4 is at
    // 0x4B and port 5 at 0x4D.
    const unsigned addr = port < 4 ? 0x47 + static_cast<unsigned>(port) : 0x47 + 2 * static_cast<unsigned>(port - 2);
    return waitField(c331drv, fd, R(0xAB, addr), 2, 90);
}

int c331_manage::wait_ofld_change(int fd, int och) {
    if (och < 0 || och > 7) return 0;
    // Input and output fields share a register: the output field is in bits 0 and 1, the input
    // field in bits 2 and 3.
    return waitField(c331drv, fd, R(0xAB, 0x47 + static_cast<unsigned>(och)), 0, 70);
}
