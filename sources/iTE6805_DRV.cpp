/*
 * Drives the receiver chip through banked registers: it calibrates the front end and the internal
 * clock, reports the state of the ports, measures the incoming video and publishes the result.
 * Init_fsm comes first, because the clock found by iTE6805_OCLK_Cal scales the TMDS and pixel
 * clock measurements and the CEC time unit. Measurements land in the per-device timing record,
 * which the output setup, the debug prints and the publishing methods then read. Bank 0 is the
 * resting bank: a method that selects another bank for its own work returns to it, and reads
 * without a bank switch count on that.
 */
#include "iTE6805_DRV.h"

#include "core/global.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "iTE6805_CEC_SYS.h"
#include "iTE6805_SYS.h"
#include "varkosource.h"

using namespace ite6805reg;

// Indexed by port number, so that code for the current port needs no branches. The last two
// numbers of a row agree with the banks used for that port elsewhere here: 3 and 0 for port 0, 7
// and 4 for port 1.
const iTE6805_PortRegs iTE6805_PORT[2] = {
    {P0_INT_A, P0_INT_B, P0_INT_C, P0_EQ_INT, P0_STATUS, P0_LOCK, P0_SCDC, P0_EQ_RESET, 3, 0},
    {P1_INT_A, P1_INT_B, P1_INT_C, P1_EQ_INT, P1_STATUS, P1_LOCK, P1_SCDC, P1_EQ_RESET, 7, 4},
};

namespace {

// Used when the clock value read from the chip lies outside RCLK_MIN to RCLK_MAX, both limits
// included.
constexpr uint32_t RCLK_TYPICAL = 19000;   // kHz
constexpr uint32_t RCLK_MIN = 13000;
constexpr uint32_t RCLK_MAX = 27000;
constexpr unsigned char OSC_FUSE_READY = 0x19;
constexpr unsigned OSC_FUSE_POLLS = 5000;
// One port gets at most 6 + 5 x 5 = 31 polls of 10 ms before the sixth failure ends its run.
constexpr unsigned CAOF_FIRST_POLLS = 6;
constexpr unsigned CAOF_RESTART_POLLS = 5;
constexpr unsigned CAOF_MAX_FAILURES = 6;
constexpr unsigned PCLK_READINGS = 20;
constexpr uint32_t PCLK_4K = 320000;        // kHz
constexpr uint32_t PCLK_4K_YUV420 = 160000;
constexpr uint32_t PUBLISH_RATE_LIMIT = 54;

// Port-dependent places of the CAOF calibration.
struct CaofPort {
    unsigned char bank;         // 3 / 7
    unsigned char status;       // 0x08 / 0x0D, bit 4 done
    unsigned char ctrl;         // 0x2A / 0x32, bit 6 pulsed
    const char* wait;
    const char* reg;
    const char* done;
};
const CaofPort kCaof[2] = {
    {3, P0_INT_C, P0_CAOF_CTRL, "Wait for PORT0 CAOF Done!!!!!!\n", "Reg08h=%x\n", "PORT0 CAOF Done!!!!!!\n"},
    {7, P1_INT_C, P1_CAOF_CTRL, "Wait for PORT1 CAOF Done!!!!!!\n", "Reg0Dh=%x\n", "PORT1 CAOF Done!!!!!!\n"},
};

// The bank-3 / bank-7 preparation of a port's CAOF run.
const iTE6805_INI_REG kCaofBankPrep[] = {
    {0x3A, 0x80, 0x00}, {0xA0, 0x80, 0x80}, {0xA1, 0x80, 0x80}, {0xA2, 0x80, 0x80}, {0xA4, 0x08, 0x08},
    {0x3B, 0xC0, 0x00}, {0xA7, 0x10, 0x10}, {0x48, 0x80, 0x80}, {iTE6805_INI_REG_END, 0, 0},
};
// Bank 0 after the first pulse of port 0 / port 1.
const iTE6805_INI_REG kCaofPort0Bank0[] = {
    {0x24, 0x04, 0x04}, {0x25, 0xFF, 0x00}, {0x26, 0xFF, 0x00}, {0x27, 0xFF, 0x00},
    {0x28, 0xFF, 0x00}, {0x3C, 0x10, 0x00}, {iTE6805_INI_REG_END, 0, 0},
};
const iTE6805_INI_REG kCaofPort1Bank0[] = {
    {0x2C, 0x04, 0x04}, {0x2D, 0x6F, 0x00}, {0x2E, 0xFF, 0x00}, {0x2F, 0xFF, 0x00},
    {0x30, 0xFF, 0x00}, {iTE6805_INI_REG_END, 0, 0},
};
// Finish, bank 0.
const iTE6805_INI_REG kCaofFinish[] = {
    {0x08, 0x30, 0x30}, {0x0D, 0x30, 0x30}, {0x29, 0x01, 0x00}, {0x24, 0x04, 0x00},
    {0x3C, 0x10, 0x10}, {0x2C, 0x04, 0x00}, {iTE6805_INI_REG_END, 0, 0},
};
const iTE6805_INI_REG kCaofBankFinish[] = {
    {0x3A, 0x80, 0x00}, {0xA0, 0x80, 0x00}, {0xA1, 0x80, 0x00}, {0xA2, 0x80, 0x00}, {iTE6805_INI_REG_END, 0, 0},
};

// Joins a 14-bit count from two registers and drops the top two bits of the high byte: 0x07 and
// 0x80 give 1920, and so do 0xC7 and 0x80.
uint16_t word14(unsigned char hi, unsigned char lo) { return static_cast<uint16_t>(((hi & 0x3F) << 8) | lo); }

}  // namespace

// With RCLK at 0, both clock measurements return 0 until iTE6805_OCLK_Cal has run for the device.
ite6805_drv::ite6805_drv(ite6805_sys* sys) : ite6805_layer(sys) {
    for (unsigned d = 0; d < ITE6805_DEVICES; ++d) {
        CEC_timeunit[d] = 0;
        RCLK[d] = 0;
    }
}

// The mask keeps the index inside the two-row table whatever CurrentPort holds.
const iTE6805_PortRegs& ite6805_drv::port_regs(unsigned char device) { return iTE6805_PORT[data(device).CurrentPort & 1]; }

void ite6805_drv::chgbank(unsigned char b, unsigned char device) { bank(b, device); }

// ---- initialisation ---------------------------------------------------------------

void ite6805_drv::iTE6805_Init_fsm(unsigned char device) {
    iTE6805_DATA_Type& d = data(device);
    d.ChipID = rd(REVISION, device);
    ite6805_print("iTE6805_DATA.ChipID = %X !!!\n", d.ChipID);
    d.STATEV = STATEV_Unplug;
    d.STATEA = STATEA_AudioOff;
    d.STATEEQ = STATEEQ_Idle;
    d.VBO_LaneCount_Prev = 7;

    // The general table goes in before the individual settings below, which adjust single
    // registers on top of it.
    sys_->p_i2c_rdwr->hdimrx_write_init(iTE6805_INIT_HDMI_TABLE, device);

    set(0x3E, 0x20, sys_->rev_10_or_E0(device) ? 0x00 : 0x20, device);
    set(0x3D, 0x02, 0x02, device);
    wr(0x3F, 0x57, device);
    set(0x41, 0xC0, 0x40, device);

    iTE6805_Init_CAOF(device);
    wr(0x28, 0x88, device);
    iTE6805_Set_Video_Tristate(1, device);
    // Has to precede iTE6805_CEC_INIT further down, which writes the CEC time unit computed here
    // into the CEC block.
    iTE6805_OCLK_Cal(device);

    set(CAOF_STATUS_SEL, 0x01, 0x01, device);
    chgbank(4, device);
    set(CAOF_STATUS_SEL, 0x01, 0x01, device);
    chgbank(0, device);

    iTE6805_Init_TTL_VideoOutputConfigure(device);
    sys_->p_cec_sys->iTE6805_CEC_INIT(device);

    // The other port first, so that the selection always runs in full.
    if (!iTE6805_Check_5V_State(0, device) && iTE6805_Check_5V_State(1, device)) {
        d.CurrentPort = 0;
        sys_->iTE6805_Port_Select_Body(1, device);
    } else {
        // Port 0 is the default: it is chosen when it has 5V and also when neither port has. Port
        // 1 is chosen only when it alone has 5V.
        d.CurrentPort = 1;
        sys_->iTE6805_Port_Select_Body(0, device);
    }
    sys_->iTE6805_INT_5VPWR_Chg(d.CurrentPort, device);
}

// Readies one port for calibration without starting it; caof_run starts it by setting bit 7 of
// register 0x3A in the port's bank. Ends in bank 0.
void ite6805_drv::caof_prepare(unsigned char port, unsigned char device) {
    chgbank(kCaof[port].bank, device);
    sys_->p_i2c_rdwr->hdimrx_write_init(kCaofBankPrep, device);
    chgbank(0, device);
    if (port == 0) set(0x29, 0x01, 0x01, device);
    set(kCaof[port].ctrl, 0x41, 0x41, device);
    // Bit 6 of the control register is held for 10 ms and then dropped. Bit 0, set by the same
    // write, stays set because the second write masks bit 6 alone.
    ite6805_sys::delay1ms(10);
    set(kCaof[port].ctrl, 0x40, 0x00, device);
    sys_->p_i2c_rdwr->hdimrx_write_init(port == 0 ? kCaofPort0Bank0 : kCaofPort1Bank0, device);
    // Register 0x3C is banked: port 0 uses the one in bank 0, port 1 the one in bank 4. The bit
    // cleared here is set again at the end of iTE6805_Init_CAOF.
    if (port == 1) chgbank(4, device);
    set(0x3C, 0x10, 0x00, device);
    chgbank(0, device);
}

// Starts the calibration and polls its done bit. There is no return value: after a success or a
// final failure the caller carries on in the same way, with bank 0 selected.
void ite6805_drv::caof_run(unsigned char port, unsigned char device) {
    const CaofPort& p = kCaof[port];
    chgbank(p.bank, device);
    set(0x3A, 0x80, 0x80, device);
    chgbank(0, device);
    unsigned polls = CAOF_FIRST_POLLS;
    for (unsigned failures = 0;;) {
        for (unsigned i = 0; i < polls; ++i) {
            ite6805_sys::delay1ms(10);
            ite6805_print("%s", p.wait);
            unsigned char v = rd(p.status, device);
            ite6805_print(p.reg, v);
            // Bit 4 of the port's status register reports completion. The start bit stays set on
            // this path; iTE6805_Init_CAOF clears it with kCaofBankFinish.
            if (v & 0x10) {
                ite6805_print("%s", p.done);
                return;
            }
        }
        // The counter covers the whole run. On the sixth failure the start bit is withdrawn and
        // the control bit pulsed once more, so initialisation continues instead of hanging.
        if (++failures >= CAOF_MAX_FAILURES) {
            ite6805_print("CAOF Fail !! \n");
            chgbank(p.bank, device);
            set(0x3A, 0x80, 0x00, device);
            chgbank(0, device);
            pulse(p.ctrl, 0x40, device, 10);
            return;
        }
        ite6805_print("CAOF Fail to Finish!! \n");
        // A failed wait restarts the calibration with another pulse of bit 6, followed by a
        // slightly shorter series of polls.
        pulse(p.ctrl, 0x40, device, 10);
        polls = CAOF_RESTART_POLLS;
    }
}

// Both ports are prepared before either one runs, and both have finished before the clean-up,
// because kCaofFinish writes registers of both ports in one go.
void ite6805_drv::iTE6805_Init_CAOF(unsigned char device) {
    caof_prepare(0, device);
    caof_prepare(1, device);
    caof_run(0, device);
    caof_run(1, device);

    ite6805_print("CAOF     CAOF    CAOF     CAOF    CAOF     CAOF\n");
    for (unsigned char port = 0; port < 2; ++port) {
        chgbank(kCaof[port].bank, device);
        unsigned char r59 = rd(0x59, device);
        unsigned char r5a = rd(0x5A, device);
        ite6805_print(port == 0 ? "Port 0 CAOF Int =%x , CAOF Status=%3x\n" : "Port 1 CAOF Int =%x , CAOF Status=%3x\n",
              (r59 >> 6) & 3, ((r5a << 4) + (r59 & 0x0F)) & 0xFF);
    }
    chgbank(0, device);
    sys_->p_i2c_rdwr->hdimrx_write_init(kCaofFinish, device);
    chgbank(4, device);
    set(0x3C, 0x10, 0x10, device);
    for (unsigned char port = 0; port < 2; ++port) {
        chgbank(kCaof[port].bank, device);
        sys_->p_i2c_rdwr->hdimrx_write_init(kCaofBankFinish, device);
    }
    chgbank(0, device);
}

// Reads one 16-bit word at a word address, with bank 1 already selected by the caller. The address
// goes out high byte first; the result comes back low byte first, in b0 and b1 as well as in the
// return value.
uint16_t ite6805_drv::osc_read_word(uint16_t addr, unsigned char* b0, unsigned char* b1, unsigned char device) {
    wr(B1_OSC_DATA, static_cast<unsigned char>(addr >> 8), device);
    wr(B1_OSC_DATA + 1, static_cast<unsigned char>(addr & 0xFF), device);
    wr(B1_OSC_DATA + 4, 0x04, device);
    *b0 = rd(0x61, device);
    *b1 = rd(0x62, device);
    return static_cast<uint16_t>(*b0 | (*b1 << 8));
}

// Reads the chip's stored clock value in kHz and falls back to RCLK_TYPICAL if it is implausible,
// so callers get a number between 13000 and 27000. Ends in bank 0.
uint32_t ite6805_drv::iTE6805_OCLK_Load(unsigned char device) {
    chgbank(0, device);
    wr(PROTECT, 0xC3, device);
    wr(PROTECT, 0xA5, device);
    wr(0x34, 0x00, device);
    chgbank(1, device);
    wr(0x5F, 0x04, device);
    wr(0x5F, 0x05, device);
    wr(0x58, 0x12, device);
    wr(0x58, 0x02, device);

    // If the first start did not bring the ready code, the sequence is issued again and polled for
    // up to 5000 x 1 ms. A timeout is not reported; the range check further down catches a value
    // that makes no sense.
    if (rd(B1_OSC_READY, device) != OSC_FUSE_READY) {
        wr(PROTECT, 0xC3, device);
        wr(PROTECT, 0xA5, device);
        wr(0x5F, 0x04, device);
        wr(0x58, 0x12, device);
        wr(0x58, 0x02, device);
        for (unsigned i = 0; i < OSC_FUSE_POLLS; ++i) {
            ite6805_sys::delay1ms(1);
            if (rd(B1_OSC_READY, device) == OSC_FUSE_READY) break;
        }
        ite6805_sys::delay1ms(10);
        chgbank(0, device);
        set(0xCF, 0x01, 0x01, device);
        chgbank(1, device);
    }

    wr(0x57, 0x01, device);
    unsigned char a, b, c, e;
    osc_read_word(0x0000, &a, &b, device);
    osc_read_word(0x0001, &c, &e, device);
    // Words 0 and 1 decide which block holds the value: if they read 0xFFFF and 0x0000, the block
    // at 0x0400 is used, otherwise the one at 0x0000.
    uint16_t base = (c == 0 && e == 0 && (a & b) == 0xFF) ? 0x0400 : 0x0000;
    unsigned char v[4];
    osc_read_word(static_cast<uint16_t>(base | 0xB0), &v[0], &v[1], device);
    osc_read_word(static_cast<uint16_t>(base | 0xB1), &v[2], &v[3], device);
    for (unsigned char x : v) ite6805_print("read 0x61=0x%02X, \n", x);

    uint32_t value = v[2] * 65536u + v[1] * 256u + v[0];
    // Both top bits of the fourth byte mark a value in units a hundred times finer. Bytes 0x38,
    // 0x4A, 0x00 give 19000 directly; 0xE0, 0xFD, 0x1C give 1900000, which becomes 19000 after the
    // division.
    if ((v[3] & 0xC0) == 0xC0) value /= 100;
    if (value >= RCLK_MIN && value <= RCLK_MAX) {
        ite6805_print(" Readback value valid: 0x%08lX(%ldKHz)\n", static_cast<unsigned long>(value), static_cast<long>(value));
    } else {
        ite6805_print(" Readback value invalid: 0x%08lX, use typical value instead.\n", static_cast<unsigned long>(value));
        value = RCLK_TYPICAL;
    }
    wr(0x5F, 0x00, device);
    chgbank(0, device);
    wr(PROTECT, 0x00, device);
    return value;
}

// Derives the chip's timer and threshold registers from the measured clock. RCLK and CEC_timeunit
// are kept per device because later measurements and the CEC setup need them.
void ite6805_drv::iTE6805_OCLK_Cal(unsigned char device) {
    uint32_t rclk = iTE6805_OCLK_Load(device);
    RCLK[device] = rclk;
    ite6805_print("CPRCLK=%ld.%03ldMHz\n", static_cast<long>(rclk / 1000), static_cast<long>(rclk % 1000));
    chgbank(3, device);
    set(0xAA, 0x1F, 0x0C, device);
    ite6805_print("adjust AA from 0x0C to 0x%02X\n", rd(0xAA, device) & 0x1F);
    chgbank(0, device);
    uint32_t osc = 2 * rclk;
    // At 19000 kHz this is 118. The upper clock limit of 27000 gives 168, so the result fits into
    // the byte.
    CEC_timeunit[device] = static_cast<uint8_t>(rclk / 160);
    ite6805_print("iTE6807 , OSCCLK=%ld.%03ldMHz \n", static_cast<long>(osc / 1000), static_cast<long>(osc % 1000));
    ite6805_print("CEC_timeunit (T100us) = %X\n", CEC_timeunit[device]);
    ite6805_print("RCLKVALUE_6805=%ld.%02ldMHz\n", static_cast<long>(rclk / 1000), static_cast<long>((rclk % 1000) / 10));

    // The 1 us timer takes the clock in MHz as a whole part and a fraction in 256ths: 19500 kHz
    // becomes 19 and 128.
    unsigned char r91 = static_cast<unsigned char>(rclk / 1000);
    unsigned char r92 = static_cast<unsigned char>((rclk % 1000) * 256 / 1000);
    set(0x91, 0x3F, r91, device);
    wr(0x92, r92, device);
    ite6805_print("1us Timer reg91=%02X, reg92=%02X \n", r91 & 0x3F, r92);
    chgbank(3, device);
    wr(0xE1, static_cast<unsigned char>(rclk / 100), device);
    chgbank(0, device);
    wr(0x45, static_cast<unsigned char>(osc / 312), device);
    wr(0x44, static_cast<unsigned char>(osc / 1560), device);
    wr(0x46, static_cast<unsigned char>(osc / 2320), device);
    wr(0x47, static_cast<unsigned char>(osc / 5312), device);
    chgbank(5, device);
    // With a clock of 19000, osc is 38000 and t is 2560 x 9500 / 1000000 = 24, so 0xD3 gets 48 and
    // 0xD4 gets 24.
    uint32_t t = 2560u * (osc / 4) / 1000000u;
    wr(0xD3, static_cast<unsigned char>((2 * t) & 0xFE), device);
    wr(0xD4, static_cast<unsigned char>(t), device);
    chgbank(0, device);
}

void ite6805_drv::iTE6805_Init_TTL_VideoOutputConfigure(unsigned char device) {
    data(device).US_Output_ColorFormat = Color_Format_RGB;
    iTE6805_Set_TTL_Video_Path(device);
}

// Places the two-bit output colour format in bits 3:2 of CSC_IN. Bank 0 must be selected, and
// US_Output_ColorFormat must be set before the call.
void ite6805_drv::iTE6805_Set_TTL_Video_Path(unsigned char device) {
    set(CSC_IN, 0x0C, static_cast<unsigned char>((data(device).US_Output_ColorFormat & 3) << 2), device);
}

// ---- checks -------------------------------------------------------------------------

unsigned char ite6805_drv::port_status(unsigned char port, unsigned char device) {
    return rd(iTE6805_PORT[port & 1].status, device);
}

unsigned char ite6805_drv::iTE6805_Check_5V_State(unsigned char port, unsigned char device) {
    return (port_status(port, device) & ST_5V) ? 1 : 0;
}

// Returns the masked bit itself and not 1, so compare the result with zero. The stable check and
// the SCDT check do the same.
unsigned char ite6805_drv::iTE6805_Check_CLK_Vaild(unsigned char device) {
    return rd(port_regs(device).status, device) & ST_CLK_VALID;
}

unsigned char ite6805_drv::iTE6805_Check_CLK_Stable(unsigned char device) {
    return rd(port_regs(device).status, device) & ST_CLK_STABLE;
}

// A port number above 1 counts as DVI and does not reach the registers.
unsigned char ite6805_drv::iTE6805_Check_HDMI_OR_DVI_Mode(unsigned char port, unsigned char device) {
    if (port > 1) return MODE_DVI;
    return (port_status(port, device) & ST_HDMI) ? MODE_HDMI : MODE_DVI;
}

unsigned char ite6805_drv::iTE6805_Check_PORT0_IS_MHL_Mode(unsigned char port, unsigned char device) {
    return port == 0 ? (rd(P0_STATUS, device) & ST_MHL) : 0;
}

unsigned char ite6805_drv::iTE6805_Check_SCDT(unsigned char device) { return rd(SYS_STATUS, device) & SCDT; }

// Audio counts as present only if the status bit is set and bit 7 of COM_INT_A is not set at the
// same time.
unsigned char ite6805_drv::iTE6805_Check_AUDT(unsigned char device) {
    return ((rd(AUD_STATUS, device) & 0x80) && !(rd(COM_INT_A, device) & 0x80)) ? 1 : 0;
}

unsigned char ite6805_drv::iTE6805_Check_HDMI2(unsigned char device) {
    return (rd(port_regs(device).lock, device) & LK_HDMI2) ? 1 : 0;
}

unsigned char ite6805_drv::iTE6805_Check_TMDS_Bigger_Than_1G(unsigned char device) {
    return (rd(port_regs(device).lock, device) & LK_ABOVE_1G) ? 1 : 0;
}

unsigned char ite6805_drv::iTE6805_Check_AVMute(unsigned char device) {
    bool p1 = data(device).CurrentPort == 1;
    // Port 1 has its own copy of this register in bank 4. For port 0 the read relies on bank 0
    // being selected already.
    if (p1) chgbank(4, device);
    unsigned char v = rd(SYNC_POL, device) & 0x08;
    if (p1) chgbank(0, device);
    return v;
}

unsigned char ite6805_drv::iTE6805_Check_Single_Dual_Mode(unsigned char device) {
    chgbank(1, device);
    unsigned char v = rd(B1_MODE, device) & 0x01;
    chgbank(0, device);
    return v;
}

// Takes a fresh pixel clock measurement, so it is slow and overwrites the stored PCLK.
// Flag_Is_YUV420 must be up to date, which is the work of iTE6805_Get_AVIInfoFrame_Info.
unsigned char ite6805_drv::iTE6805_Check_4K_Resolution(unsigned char device) {
    uint32_t pclk = iTE6805_Get_PCLK(device);
    ite6805_print("PCLK = %ld.%03ldMHz\n", static_cast<long>(pclk / 1000), static_cast<long>(pclk % 1000));
    // YUV420 carries two pixels per clock, which halves the limit: 297000 kHz counts as 4K with
    // YUV420 and as not 4K otherwise.
    bool fourK = pclk > PCLK_4K || (pclk > PCLK_4K_YUV420 && data(device).Flag_Is_YUV420);
    ite6805_print(fourK ? "iTE6805_Check_4K_Resolution = TRUE!!!\n" : "iTE6805_Check_4K_Resolution = FALSE!!!\n");
    return fourK ? 1 : 0;
}

// ---- measurement ----------------------------------------------------------------------

uint32_t ite6805_drv::iTE6805_Get_TMDS(unsigned char samples, unsigned char device) {
    chgbank(data(device).CurrentPort == 1 ? 4 : 0, device);
    uint32_t sum = 0;
    for (unsigned i = 0; i < samples; ++i) {
        if (i) ite6805_sys::delay1ms(3);
        // The cast wraps a reading of 0xFF to 0, so a chip that returns all ones adds nothing to
        // the sum.
        sum += static_cast<unsigned char>(rd(TMDS_CNT, device) + 1);
    }
    unsigned char scale = rd(TMDS_CNT_SCALE, device);
    chgbank(0, device);
    // The three flag bits select the multiplier, the highest one first. With RCLK 19000, one
    // sample of 64 and bit 7 set, the clock is 19000 x 1024 / 65 = 299323 kHz.
    uint32_t k = (scale & 0x80) ? 1024 : (scale & 0x40) ? 512 : (scale & 0x20) ? 256 : 128;
    // A silent chip counts nothing: no timing rather than a division by zero.
    uint32_t tmds = sum ? static_cast<uint32_t>(uint64_t(RCLK[device]) * samples * k / sum) : 0;
    vt(device).TMDSCLK = tmds;
    return tmds;
}

// Averages 20 readings of a 10-bit counter and stores the result in kHz in the timing record. A
// sum of 0 gives 0.
uint32_t ite6805_drv::iTE6805_Get_PCLK(unsigned char device) {
    chgbank(0, device);
    uint32_t sum = 0;
    for (unsigned k = 1; k <= PCLK_READINGS; ++k) {
        // The waits grow from 10 ms to 200 ms and add up to 2100 ms, so each call blocks its
        // thread for more than two seconds.
        ite6805_sys::delay1ms(10 * k);
        set(PCLK_CNT_H, 0x80, 0x00, device);
        unsigned char hi = rd(PCLK_CNT_H, device);
        unsigned char lo = rd(PCLK_CNT_L, device);
        set(PCLK_CNT_H, 0x80, 0x80, device);
        sum += (hi & 0x03) * 256u + lo;
    }
    // 10240 is 512 x 20 readings. With RCLK 19000 and readings of 64 the sum is 1280 and the clock
    // 152000 kHz; a larger count means a slower clock.
    uint32_t pclk = sum ? static_cast<uint32_t>(10240ull * RCLK[device] / sum) : 0;
    vt(device).PCLK = pclk;
    return pclk;
}

// Fills the complete timing record of the current port: clocks first, then the counts from the
// chip, and last the values computed from both.
void ite6805_drv::iTE6805_Get_VID_Info(unsigned char device) {
    iTE6805_VTiming_Type& t = vt(device);
    bool p1 = data(device).CurrentPort == 1;
    chgbank(p1 ? 4 : 0, device);
    // Both measurements leave bank 0 selected, so the timing counters below are read from bank 0
    // whichever port is current.
    iTE6805_Get_TMDS(1, device);
    iTE6805_Get_PCLK(device);

    t.ScanMode = (rd(VID_MODE, device) & 0x02) ? 1 : 0;
    t.HTotal = word14(rd(HTOTAL_L + 1, device), rd(HTOTAL_L, device));
    t.HActive = word14(rd(HACT_L + 1, device), rd(HACT_L, device));
    // The two register layouts differ between chip revisions, in addresses as well as in field
    // widths, so the branches cannot be merged.
    if (!sys_->rev_10_or_E0(device)) {
        // One register carries the high parts of two values: bits 7:4 belong to the front porch
        // and bit 0 to the sync width. With 0x10 here and 0x58 in register 0xA0 the front porch is
        // 256 + 88 = 344.
        unsigned char a1 = rd(0xA1, device);
        t.HFrontPorch = static_cast<uint16_t>(((a1 >> 4) & 0x0F) * 256 + rd(0xA0, device));
        t.HSyncWidth = static_cast<uint16_t>((a1 & 0x01) * 256 + rd(TIMING_9F, device));
        t.VTotal = word14(rd(0xA3, device), rd(0xA2, device));
        t.VActive = word14(rd(0xA5, device), rd(0xA4, device));
        unsigned char a8 = rd(0xA8, device);
        t.VFrontPorch = static_cast<uint16_t>(((a8 >> 4) & 0x0F) * 256 + rd(0xA7, device));
        t.VSyncWidth = static_cast<uint16_t>((a8 & 0x01) * 256 + rd(0xA6, device));
    } else {
        t.HFrontPorch = word14(rd(0xA2, device), rd(0xA1, device));
        t.HSyncWidth = word14(rd(0xA0, device), rd(TIMING_9F, device));
        t.VTotal = word14(rd(0xA4, device), rd(0xA3, device));
        t.VActive = word14(rd(0xA6, device), rd(0xA5, device));
        t.VFrontPorch = word14(rd(0xAB, device), rd(0xA9, device));
        t.VSyncWidth = word14(rd(0xA8, device), rd(0xA7, device));
    }
    // The sync polarities are kept per port, so port 1 needs bank 4 for this one read.
    if (p1) chgbank(4, device);
    unsigned char pol = rd(SYNC_POL, device);
    t.HSyncPol = (pol & 0x20) ? 1 : 0;
    t.VSyncPol = (pol & 0x40) ? 1 : 0;
    chgbank(0, device);

    // The chip gives no back porch, so it is what remains of the total: 2200 - 1920 - 88 - 44 =
    // 148. Readings that do not fit together wrap around in 16 bits.
    t.HBackPorch = static_cast<uint16_t>(t.HTotal - t.HActive - t.HFrontPorch - t.HSyncWidth);
    t.VBackPorch = static_cast<uint16_t>(t.VTotal - t.VActive - t.VFrontPorch - t.VSyncWidth);
    uint32_t pixels = uint32_t(t.HTotal) * t.VTotal;
    // Whole frames per second, rounded down: 148500 kHz with 2200 x 1125 gives 60, a slightly
    // lower clock gives 59. Totals of 0 give 0 instead of a division by zero.
    t.FrameRate = pixels ? static_cast<uint32_t>(1000ull * t.PCLK / pixels) : 0;
}

// Unpacks the stored AVI InfoFrame from bank 2. Flag_Is_YUV420 is set here, and the 4K check, the
// published widths and the debug output depend on it, so call this before them.
void ite6805_drv::iTE6805_Get_AVIInfoFrame_Info(unsigned char device) {
    iTE6805_DATA_Type& d = data(device);
    chgbank(2, device);
    d.AVIInfoFrame_Input_ColorFormat = (rd(B2_AVI_DB1, device) >> 5) & 0x03;
    d.AVIInfoFrame_Colorimetry = (rd(B2_AVI_DB2, device) >> 6) & 0x03;
    unsigned char db3 = rd(B2_AVI_DB3, device);
    d.AVIInfoFrame_ExtendedColorimetry = (db3 >> 4) & 0x07;
    d.AVIInfoFrame_RGBQuantizationRange = (db3 >> 2) & 0x03;
    d.AVIInfoFrame_VIC = rd(B2_AVI_VIC, device) & 0x7F;
    d.AVIInfoFrame_YUVQuantizationRange = (rd(B2_AVI_DB5, device) >> 6) & 0x03;
    chgbank(0, device);
    // A range that depends on the video code is resolved at once: codes 0 and 1 mean full range,
    // higher ones limited. Later readers do not need the code for this.
    if (d.AVIInfoFrame_RGBQuantizationRange == RGB_RANGE_DEPENDED_ON_VIC)
        d.AVIInfoFrame_RGBQuantizationRange = d.AVIInfoFrame_VIC <= 1 ? RGB_RANGE_FULL : RGB_RANGE_LIMIT;
    d.Flag_Is_YUV420 = d.AVIInfoFrame_Input_ColorFormat == Color_Format_YUV420 ? 1 : 0;
}

void ite6805_drv::iTE6805_GET_InputType(unsigned char device) {
    iTE6805_DATA_Type& d = data(device);
    // MHL is tested first and for port 0 alone, since it takes priority over the HDMI or DVI
    // indication.
    if (d.CurrentPort == 0 && iTE6805_Check_PORT0_IS_MHL_Mode(0, device))
        d.Flag_InputMode = MODE_MHL;
    else if (iTE6805_Check_HDMI_OR_DVI_Mode(d.CurrentPort, device))
        d.Flag_InputMode = MODE_DVI;
    else
        d.Flag_InputMode = MODE_HDMI;
}

// ---- hot plug and publication -----------------------------------------------------------

void ite6805_drv::iTE6805_Set_HPD_Ctrl(unsigned short port, unsigned short level, unsigned char device) {
    if (port != 0) {   // port 1 has no hot-plug line of its own here: the chip is not touched
        Set_HPD_Ctrl_Selected(port, level, device);
        return;
    }
    // The chip is reached over a shared channel, so the previous selection is remembered and put
    // back after the registers have been written.
    int previous = sys_->p_i2c_rdwr->select_device(device);
    Set_HPD_Ctrl_Selected(port, level, device);
    sys_->p_i2c_rdwr->restore_channel(previous);
}

// Does the hot-plug work for a device whose channel is already selected; iTE6805_Reset_ALL_Logic
// calls it directly for that reason.
void ite6805_drv::Set_HPD_Ctrl_Selected(unsigned short port, unsigned short level, unsigned char device) {
    ite6805_print("iTE6805_Set_HPD_Ctrl PORT%d_HPD = %d \r\n", port, level);
    iTE6805_DATA_Type& d = data(device);
    if (port != 0) {
        d.Flag_InputMode = MODE_HDMI;
        return;
    }
    // Without 5V from the source both control bits are cleared whatever level was asked for. A
    // request for low then also means that the source is gone, so the loss of signal is published.
    if (!iTE6805_Check_5V_State(0, device)) {
        chgbank(3, device);
        set(B3_HPD, 0xC0, 0x00, device);
        chgbank(0, device);
        if (level == 0) publish_no_signal(device);
        return;
    }
    // An MHL connection keeps its hot-plug setting and its input mode untouched.
    if (iTE6805_Check_PORT0_IS_MHL_Mode(0, device)) return;
    d.Flag_InputMode = MODE_HDMI;
    chgbank(3, device);
    set(B3_HPD, 0xC0, level ? 0xC0 : 0x40, device);
    set(B3_HPD_AC, 0x7C, 0x40, device);
    chgbank(0, device);
}

// Tells the other parts of the system that this input has no picture. The two shared records have
// separate mutexes, taken one after the other and never together, and the signal is sent once both
// are free.
void ite6805_drv::publish_no_signal(unsigned char device) {
    QevRamPara* ram = QevRamPara::pInstance();
    ram->source_info_mutex.lock();
    // Device d is source 4 + d in the shared image, the same numbering iTE6805_Show_VID_Info uses
    // when it publishes.
    for (unsigned i = 0; i < RAM_TIMING_ENTRY_SIZE; ++i) ram->ram_para[ramSourceInfo(4 + device) + i] = 0;
    ram->source_info_mutex.unlock();
    {
        ScalerHandOffLock lock(&Utils::_source_hdminfo_mutex);
        iTE6805_Set_Stable(device, 0);
        // Must be set before iTE6805_Get_Hdmi, which uses this flag to decide between an empty
        // record and the measured timing.
        sys_->hdminfo_of(device).nosignal = 1;
        iTE6805_Get_Hdmi(device);
        iTE6805_Set_Stable(device, 1);
    }
    ram->test_signal(SYNC_PARA_CHANGED);
}

void ite6805_drv::iTE6805_Set_Stable(unsigned char device, unsigned char value) {
    sys_->hdminfo_of(device).stable = value != 0;
}

// Fills the shared HdmiInfo record. The callers here hold the source mutex and keep stable at 0
// meanwhile, so that readers can tell a half-written record.
void ite6805_drv::iTE6805_Get_Hdmi(unsigned char device) {
    HdmiInfo& h = sys_->hdminfo_of(device);
    const iTE6805_VTiming_Type& t = vt(device);
    // Saved because the assignment of an empty HdmiInfo below would overwrite the flag that the
    // caller manages.
    int32_t stable = h.stable;
    if (h.nosignal == 1) {
        h = HdmiInfo{};
        h.type = 1;
        h.datamode = 1;
        h.lane = 1;
        h.nosignal = 1;
        h.stable = stable;
        return;
    }
    // Horizontal values are doubled for YUV420, because the chip counts clocks that carry two
    // pixels each: 1920 active becomes 3840. Vertical values and the pixel clock stay as measured.
    int32_t k = data(device).Flag_Is_YUV420 ? 2 : 1;
    h.Hact = t.HActive * k;
    h.Hsync = t.HSyncWidth * k;
    h.Hback = t.HBackPorch * k;
    h.Htotal = t.HTotal * k;
    h.Hpol = t.HSyncPol;
    h.Vact = t.VActive;
    h.Vsync = t.VSyncWidth;
    h.Vback = t.VBackPorch;
    h.Vpol = t.VSyncPol;
    h.Vtotal = t.VTotal;
    h.pfreq = static_cast<float>(t.PCLK) / 1000.0f;
    h.type = 1;
    h.datamode = 1;
    // The lane setting is a power of two: 0 gives 1 lane, 1 gives 2, 2 gives 4 and 3 gives 8.
    h.lane = 1 << (data(device).VBO_LaneCount & 3);
    h.ip = t.ScanMode;
    h.nosignal = 0;
}

// Publishes the measured timing; iTE6805_Get_VID_Info has to fill the timing record first, as no
// video timing is measured here.
void ite6805_drv::iTE6805_update_hdmi(unsigned char device) {
    rd(SYS_STATUS, device);
    rd(OUT_STATUS, device);
    ScalerHandOffLock lock(&Utils::_source_hdminfo_mutex);
    iTE6805_Set_Stable(device, 0);
    // Cleared first, since a flag left from an earlier signal loss would make iTE6805_Get_Hdmi
    // write the empty record again.
    sys_->hdminfo_of(device).nosignal = 0;
    iTE6805_Get_Hdmi(device);
    iTE6805_Set_Stable(device, 1);
}

uint16_t ite6805_drv::published_width(const iTE6805_VTiming_Type& t, bool yuv420) {
    return static_cast<uint16_t>(yuv420 ? t.HActive * 2 : t.HActive);
}

// Rates up to 54 are published as measured, all others as 60: 50 stays 50, a truncated 59 becomes
// 60, and 120 becomes 60 too.
uint16_t ite6805_drv::published_refresh(uint32_t frameRate) {
    return static_cast<uint16_t>(frameRate <= PUBLISH_RATE_LIMIT ? frameRate : 60);
}

// Not just a debug print: the end of the method publishes size and rate for the rest of the
// system, so it has to run even when printing is off.
void ite6805_drv::iTE6805_Show_VID_Info(unsigned char device) {
    const iTE6805_DATA_Type& d = data(device);
    const iTE6805_VTiming_Type& t = vt(device);
    const iTE6805_PortRegs& p = port_regs(device);
    bool yuv420 = d.Flag_Is_YUV420 != 0;
    unsigned k = yuv420 ? 2 : 1;

    ite6805_print("\n\n dev_id:%d -------Video Timing-------\n", device);
    ite6805_print((rd(p.scdc, device) & 0x02) ? "HDMI2 Scramble Enable !! \n" : "HDMI2 Scramble Disable !! \n");
    ite6805_print((rd(p.lock, device) & LK_HDMI2) ? "HDMI2 CLK Ratio 1/40 !! \n" : "HDMI CLK Ratio 1/10  !! \n");
    ite6805_print("TMDSCLK = %lu.%03luMHz\n", static_cast<unsigned long>(t.TMDSCLK / 1000),
          static_cast<unsigned long>(t.TMDSCLK % 1000));
    ite6805_print("PCLK = %ld.%03ldMHz\n", static_cast<long>(t.PCLK / 1000), static_cast<long>(t.PCLK % 1000));
    ite6805_print("HActive = %d\n", t.HActive * k);
    ite6805_print("HTotal = %d\n", t.HTotal * k);
    ite6805_print("VActive = %d\n", t.VActive);
    ite6805_print("VTotal = %d\n", t.VTotal);
    ite6805_print("HFrontPorch = %d\n", t.HFrontPorch * k);
    ite6805_print("HSyncWidth = %d\n", t.HSyncWidth * k);
    ite6805_print("HBackPorch = %d\n", t.HBackPorch * k);
    ite6805_print("VFrontPorch = %d\n", t.VFrontPorch);
    ite6805_print("VSyncWidth = %d\n", t.VSyncWidth);
    ite6805_print("VBackPorch = %d\n", t.VBackPorch);
    ite6805_print("FrameRate = %ld\n", static_cast<long>(t.FrameRate));
    ite6805_print(t.ScanMode ? "ScanMode = InterLaced\n" : "ScanMode = Progressive\n");
    ite6805_print(t.VSyncPol ? "VSyncPol = Positive\n" : "VSyncPol = Negative\n");
    ite6805_print(t.HSyncPol ? "HSyncPol = Positive\n" : "HSyncPol = Negative\n");
    unsigned char st = rd(SYS_STATUS, device);
    unsigned char hs = (rd(OUT_STATUS, device) >> 2) & 0x03;
    ite6805_print((st & OUT_STABLE) ? "Video Output Detect Stable   LVPCLK_HS=%d\n"
                            : "Video Output Detect Non-Stable   LVPCLK_HS=%d\n",
          hs);

    uint16_t width = published_width(t, yuv420);
    QevRamPara* ram = QevRamPara::pInstance();
    // Low bytes of width, height and rate at image bytes 3d .. 3d + 2.
    ram->ram_para[3 * device] = static_cast<unsigned char>(width);
    ram->ram_para[3 * device + 1] = static_cast<unsigned char>(t.VActive);
    ram->ram_para[3 * device + 2] = static_cast<unsigned char>(t.FrameRate);
    // Receives the full width and the adjusted rate, while the three bytes above hold truncated
    // values and the rate as measured.
    varkosource::publishSourceInfo(4 + device, width, t.VActive, published_refresh(t.FrameRate));
}

// ---- resets and output controls -------------------------------------------------------

void ite6805_drv::iTE6805_Reset_ALL_Logic(unsigned char port, unsigned char device) {
    ite6805_print("******* iTE6805_Reset_ALL_Logic *******\n");
    // Uses the variant without channel switching, so the caller must have selected the device.
    // Pulling hot plug low first takes the port away from the source while its logic is reset.
    Set_HPD_Ctrl_Selected(port, 0, device);
    const iTE6805_PortRegs& p = iTE6805_PORT[port & 1];
    wr(p.int_c, 0x04, device);
    wr(LOGIC_RESET, 0x12, device);
    wr(LOGIC_RESET, 0x10, device);
    set(p.eq_reset, 0xFD, 0xAC, device);
    set(p.eq_reset, 0xFD, 0xA0, device);
    // The 5V handling runs again after the reset, so that the port state is built up anew from the
    // present cable state.
    sys_->iTE6805_INT_5VPWR_Chg(port, device);
    chgbank(0, device);
}

void ite6805_drv::iTE6805_Reset_Video_Logic(unsigned char device) {
    pulse(LOGIC_RESET, 0x01, device, 1);
    set(COM_INT_A, 0x02, 0x02, device);
    set(COM_INT_C, 0x80, 0x80, device);
}

void ite6805_drv::iTE6805_Reset_Audio_Logic(unsigned char device) {
    pulse(LOGIC_RESET, 0x02, device);
    // The value is read after the reset pulse and written back unchanged four times.
    unsigned char v = rd(AUD_FS_SET, device);
    for (int i = 0; i < 4; ++i) wr(AUD_FS_SET, v, device);
}

// Switches the video outputs off or on. Switching on depends on the output mode and the colour
// depth, so both are read from the chip on the way.
void ite6805_drv::iTE6805_Set_Video_Tristate(unsigned char on, unsigned char device) {
    chgbank(0, device);
    uint16_t cdc = rd(VID_MODE, device) & 0xF0;
    // Stored in both cases, so the timing record has the current depth code even while the outputs
    // are off.
    vt(device).ColorDepthCode = cdc;
    chgbank(1, device);
    if (on) {
        wr(B1_OUT_C5, 0xFF, device);
        wr(B1_OUT_C6, 0xFF, device);
    } else {
        set(B1_OUT_C5, 0x80, 0x00, device);
        set(B1_OUT_C6, 0x80, 0x00, device);
        unsigned char mode = rd(B1_MODE, device);
        // Bit 0 of the mode register marks dual output, where the depth goes into the second
        // control register. In single mode it goes into the first one.
        if (mode & 0x01) {
            wr(B1_OUT_C6, cdc == 0x10 ? 0x40 : 0x00, device);
        } else {
            unsigned char out = (mode >> 6) & 0x03;
            // With mode 0x80 and depth code 0x10, out is 2 and depth 0x60, so 0x63 is written. An
            // out value of 3 gets no setting beyond the cleared bit 7.
            unsigned char depth = cdc == 0x10 ? 0x60 : cdc == 0x20 ? 0x20 : 0x00;
            if (out == 2)
                wr(B1_OUT_C5, static_cast<unsigned char>(0x03 | depth), device);
            else if (out <= 1)
                wr(B1_OUT_C5, static_cast<unsigned char>(0x18 | depth), device);
        }
    }
    chgbank(0, device);
}

// Muting takes effect at once in any state. Unmuting does not clear bit 7 of B1_OUT_C5, which is
// set here; iTE6805_Set_Video_Tristate does that when it switches the outputs on.
void ite6805_drv::iTE6805_Set_AVMute(unsigned char on, unsigned char device) {
    if (on) {
        set(AVMUTE_CTRL, 0xA0, 0xA0, device);
        chgbank(1, device);
        set(B1_OUT_C5, 0x80, 0x80, device);
        chgbank(0, device);
        return;
    }
    // Before the video is stable an unmute request is dropped and not remembered, so it must be
    // made again once that state is reached.
    if (data(device).STATEV != STATEV_VidStable) return;
    // While the source itself still signals mute, only bit 7 is set and the release steps below
    // are left out.
    if (iTE6805_Check_AVMute(device)) {
        set(AVMUTE_CTRL, 0x80, 0x80, device);
        return;
    }
    chgbank(1, device);
    // The output is pulsed before the mute is released. Bits 7 and 5 are then set together and bit
    // 5 is dropped, which leaves bit 7 set.
    pulse(B1_OUT_C5, 0x01, device);
    chgbank(0, device);
    set(AVMUTE_CTRL, 0xA0, 0xA0, device);
    set(AVMUTE_CTRL, 0x20, 0x00, device);
}

void ite6805_drv::iTE6805_VBO_Rev10_Tuning(unsigned char device) {
    // bank 5 selected by the caller
    set(B5_VBO_OUT, 0xF7, 0x78, device);
    wr(0xD5, 0x80, device);
    wr(0xD7, 0x0C, device);
    wr(0xDF, 0x87, device);
    set(0xE1, 0x80, 0x80, device);
    set(B5_VBO_OUT, 0x02, (rd(B5_VBO_STATUS, device) & 0x08) ? 0x02 : 0x00, device);
}

void ite6805_drv::iTE6805_Set_ColorDepth(unsigned char device) {
    chgbank(5, device);
    // Uses the stored pixel clock, so a measurement must come first: 27000 kHz selects 0x49, 74250
    // kHz selects 0x00, and an unmeasured 0 counts as slow.
    wr(B5_VBO_C7, vt(device).PCLK < 30000 ? 0x49 : 0x00, device);
    chgbank(0, device);
    set(CSC_IN, 0x03, 0x01, device);
    data(device).VBO_ByteMode = 1;
    ite6805_print("Force ByteMode = 4B (variable iTE6805_DATA.VBO_ByteMode = 1)\n");
    if (sys_->rev_10_or_E0(device)) {
        // The tuning method does not select its own bank; this line does it, and bank 0 is
        // restored below on both paths.
        chgbank(5, device);
        iTE6805_VBO_Rev10_Tuning(device);
    }
    chgbank(0, device);
}

void ite6805_drv::iTE6805_Set_1B0_By_PixelClock(unsigned char device) {
    iTE6805_DATA_Type& d = data(device);
    const iTE6805_VTiming_Type& t = vt(device);
    unsigned char code = (rd(VID_CHG_CODE, device) >> 4) & 0x03;
    // Codes 1 and 3 mean each pixel is sent two or four times. Everything else counts as 1, so the
    // divisor below is never zero.
    d.PixelRepetition = code == 1 ? 2 : code == 3 ? 4 : 1;
    // These checks come before bank 1 is selected, because the first one ends by returning to bank
    // 0 and all three need bank 0 for their reads.
    bool dual = iTE6805_Check_Single_Dual_Mode(device) != 0;
    bool above1G = iTE6805_Check_TMDS_Bigger_Than_1G(device) != 0;
    bool mhl = iTE6805_Check_PORT0_IS_MHL_Mode(d.CurrentPort, device) != 0;
    chgbank(1, device);
    set(B1_CLK_B0, 0x01, (t.PCLK / d.PixelRepetition) >= 25000 ? 0x01 : 0x00, device);
    if (!dual) set(B1_CLK_B0, 0x01, 0x00, device);
    set(B1_CLK_B0, 0x01, d.VBO_LaneCount ? 0x01 : 0x00, device);
    chgbank(3, device);
    set(0xB0, 0x08, above1G ? 0x00 : 0x08, device);
    // A special setting for 640 x 480 over MHL; other timings leave the register as it was.
    if (mhl && t.HActive == 640 && t.VActive == 480) wr(0xA7, 0x1F, device);
    chgbank(0, device);
}

void ite6805_drv::iTE6805_Set_47_By_TMDS(unsigned char device) {
    chgbank(0, device);
    unsigned char cnt = rd(TMDS_CNT, device);
    unsigned char scale = rd(TMDS_CNT_SCALE, device);
    // Dividing by 8, 4 or 2 puts the count on one scale, matching the multipliers 1024, 512 and
    // 256 in iTE6805_Get_TMDS.
    unsigned refSum = (scale & 0x80) ? cnt >> 3 : (scale & 0x40) ? cnt >> 2 : (scale & 0x20) ? cnt >> 1 : cnt;
    unsigned char rclk = static_cast<unsigned char>(RCLK[device] / 1000);
    ite6805_print("RefSUM = %d \n", refSum);
    ite6805_print("RCLKVALUE = %d \n", rclk);
    // On that scale the TMDS clock in MHz is about 128 x rclk / refSum, so a refSum below rclk
    // means a clock above roughly 128 MHz. The register is then written with its own current
    // value.
    if (!(rd(port_regs(device).lock, device) & LK_47) && refSum < rclk) {
        ite6805_print("OverWrite IPLL/OPLL \n");
        wr(REG_47, rd(REG_47, device), device);
    }
}

// ---- diagnostics ------------------------------------------------------------------------

void ite6805_drv::iTE6805_Show_AUD_Info(unsigned char device) {
    // Leaves early so that no register is read, and no bank switched, for output that nobody would
    // see.
    if (!ite6805_sys::printing()) return;
    static const char* const kType[4] = {"\n Audio Sample ", "\n High BitRate Audio ", "\n 3D Audio ",
                                         "\n Multi-Stream Audio "};
    unsigned char type = rd(AUD_TYPE, device) >> 4;
    for (int i = 0; i < 4; ++i)
        if (type & (1 << i)) ite6805_print("%s", kType[i]);
    unsigned char layout = rd(AUD_STATUS, device) & 0x0F;
    // The low four bits count channel pairs: 4 prints 8 channels, and 0 is shown as 2.
    ite6805_print("\r\n AudCh=%dCh ", layout ? layout * 2 : 2);
    unsigned char cs = rd(AUD_CH_STATUS, device);
    // Moves bits 7:6 of the channel status down to bits 5:4 and keeps the low four: 0x82 becomes
    // 0x22. The table of sample rates is keyed by this six-bit code.
    unsigned char code = static_cast<unsigned char>(((cs >> 2) & 0x30) | (cs & 0x0F));
    const char* name = nullptr;
    for (const iTE6805_FS_Range& r : iTE6805_FS_RANGES)
        if (r.code == code) name = r.name;
    if (name)
        ite6805_print("=%s\n", name);
    else
        ite6805_print(" Error !!!\n");
    chgbank(2, device);
    unsigned char sf = (rd(B2_AUD_INFO, device) >> 2) & 0x07;
    chgbank(0, device);
    static const char* const kInfo[8] = {"Refer to Stream Header", "32K", "44.1K", "48K", "88.2K", "96K",
                                         "176.4K", "192K"};
    ite6805_print("Audio InfoFrame SampleFreq = %s\n", kInfo[sf]);
}

// Prints the fields stored by iTE6805_Get_AVIInfoFrame_Info and reads no register, so that method
// must run first. The RGB range shown is the one already resolved from the video code.
void ite6805_drv::iTE6805_Show_AVIInfoFrame_Info(unsigned char device) {
    if (!ite6805_sys::printing()) return;
    const iTE6805_DATA_Type& d = data(device);
    static const char* const kFormat[4] = {"- RGB", "- YUV422", "- YUV444", "- YUV420"};
    static const char* const kColorimetry[4] = {" - UNKNOW", " - ITU601", " - ITU709", " - Extend"};
    static const char* const kRgbRange[4] = {" - DEPENDED_ON_VIC", " - RGB_RANGE_LIMIT", " - RGB_RANGE_FULL",
                                             " - UNKNOW"};
    static const char* const kYuvRange[4] = {" - YUV_RANGE_LIMIT", " - YUV_RANGE_FULL", " - UNKNOW", " - UNKNOW"};
    ite6805_print("AVI Info Frame VIC = %d\n", d.AVIInfoFrame_VIC);
    ite6805_print("AVI Info Frame Input ColorFormat = %X %s\n", d.AVIInfoFrame_Input_ColorFormat,
          kFormat[d.AVIInfoFrame_Input_ColorFormat & 3]);
    ite6805_print("AVI Info Frame Colorimetry = %X%s\n", d.AVIInfoFrame_Colorimetry, kColorimetry[d.AVIInfoFrame_Colorimetry & 3]);
    ite6805_print("AVI Info Frame RGBQuantizationRange = %X%s\n", d.AVIInfoFrame_RGBQuantizationRange,
          kRgbRange[d.AVIInfoFrame_RGBQuantizationRange & 3]);
    ite6805_print("AVI Info Frame YUVQuantizationRange = %X%s\n", d.AVIInfoFrame_YUVQuantizationRange,
          kYuvRange[d.AVIInfoFrame_YUVQuantizationRange & 3]);
    ite6805_print("AVI Info Frame ExtendedColorimetry = %X\n", d.AVIInfoFrame_ExtendedColorimetry);
}
