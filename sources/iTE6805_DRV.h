// Register driver of the iTE6805 receivers: bank selection, the one-time
// initialisation with its calibrations, status checks, clock and timing
// measurement, hot-plug control, logic resets, AVI infoframe readout and the
// video and audio output controls. Every operation takes the device (0 or 1)
// last and leaves bank 0 selected.
#pragma once

#include <cstdint>

#include "iTE6805_I2C_RDWR.h"

// Receiver registers (bank 0 unless said).
namespace ite6805reg {
constexpr unsigned char ID0 = 0x00;            // 0x00-0x03: 0x54 0x49 0x05/0x07 0x68
constexpr unsigned char REVISION = 0x04;
constexpr unsigned char P0_INT_A = 0x05;       // port 0 interrupts (5 V, clock, ECC, deskew, mode)
constexpr unsigned char P0_INT_B = 0x06;       // port 0 symbol lock / CDR interrupts
constexpr unsigned char P0_EQ_INT = 0x07;      // port 0 equaliser interrupts
constexpr unsigned char P0_INT_C = 0x08;       // port 0 SCDC / CAOF interrupts
constexpr unsigned char P1_INT_A = 0x0A;
constexpr unsigned char P1_INT_B = 0x0B;
constexpr unsigned char P1_EQ_INT = 0x0C;
constexpr unsigned char P1_INT_C = 0x0D;
constexpr unsigned char BANK = 0x0F;           // bits 0-2
constexpr unsigned char COM_INT_A = 0x10;      // audio, AV mute, SCDT change
constexpr unsigned char COM_INT_B = 0x11;
constexpr unsigned char COM_INT_C = 0x12;      // video parameter change, new AVI infoframe
constexpr unsigned char P0_STATUS = 0x13;      // bit 0 5 V, 1 HDMI, 3 clock valid, 4 clock stable, 6 MHL, 7 symbol lock
constexpr unsigned char P0_LOCK = 0x14;        // bit 0 above 1 GHz, 1, 3-5 channel lock, 6 ratio 1/40
constexpr unsigned char P0_SCDC = 0x15;        // bit 1 scramble, bits 2-5 HDMI 2 detect state
constexpr unsigned char P1_STATUS = 0x16;
constexpr unsigned char P1_LOCK = 0x17;
constexpr unsigned char P1_SCDC = 0x18;
constexpr unsigned char SYS_STATUS = 0x19;     // bit 7 SCDT, bit 1 output stable
constexpr unsigned char VID_CHG_STATUS = 0x1A;
constexpr unsigned char VID_CHG_CODE = 0x1B;   // bits 0-2 change, bits 4-5 pixel repetition
constexpr unsigned char SCDT_CLR = 0x1C;       // bit 7
constexpr unsigned char LOGIC_RESET = 0x22;    // bit 0 video, bit 1 audio
constexpr unsigned char P0_EQ_RESET = 0x23;
constexpr unsigned char P1_EQ_RESET = 0x2B;
constexpr unsigned char P0_CAOF_CTRL = 0x2A;
constexpr unsigned char P1_CAOF_CTRL = 0x32;
constexpr unsigned char PORT_SEL = 0x35;       // bit 0: port 1
constexpr unsigned char OUT_STATUS = 0x36;     // bits 2-3 LVPCLK_HS
constexpr unsigned char TMDS_CNT_SCALE = 0x43; // bits 5-7: count scale
constexpr unsigned char REG_47 = 0x47;
constexpr unsigned char TMDS_CNT = 0x48;       // (bank 4 for port 1)
constexpr unsigned char HDMI2_CTRL = 0x4C;
constexpr unsigned char AVMUTE_CTRL = 0x4F;    // bit 5 mute applied, bit 7
constexpr unsigned char VBO_CTRL64 = 0x64;
constexpr unsigned char CSC_IN = 0x6B;         // bits 0-1, 2-3 output format, 4-5 input format
constexpr unsigned char CSC_SEL = 0x6C;
constexpr unsigned char CSC_CTRL6E = 0x6E;
constexpr unsigned char AUD_FS_CTRL = 0x81;    // bit 6 forced sampling frequency
constexpr unsigned char AUD_CTRL86 = 0x86;
constexpr unsigned char AUD_FS_SET = 0x8A;     // bits 0-5 forced code
constexpr unsigned char AUD_CTRL8C = 0x8C;
constexpr unsigned char VID_CTRL90 = 0x90;
constexpr unsigned char VID_MODE = 0x98;       // bit 1 interlaced, bits 4-7 colour depth
constexpr unsigned char PCLK_CNT_L = 0x99;
constexpr unsigned char PCLK_CNT_H = 0x9A;     // bits 0-1 count high, bit 7 latch
constexpr unsigned char HTOTAL_L = 0x9B;
constexpr unsigned char HACT_L = 0x9D;
constexpr unsigned char TIMING_9F = 0x9F;      // start of the revision-dependent timing block
constexpr unsigned char SYNC_POL = 0xAA;       // bit 3 AV mute, 5 H polarity, 6 V polarity (bank 4 for port 1)
constexpr unsigned char AUD_TYPE = 0xB0;       // bits 4-7 packet type
constexpr unsigned char AUD_STATUS = 0xB1;     // bit 7 audio present
constexpr unsigned char AUD_STATUS2 = 0xB2;
constexpr unsigned char AUD_CH_STATUS = 0xB5;  // channel-status sampling frequency
constexpr unsigned char AUD_ERR = 0xB9;        // bits 6-7 (bank 4 for port 1)
constexpr unsigned char CAOF_STATUS_SEL = 0xC5;
constexpr unsigned char ECC_CTRL = 0xD9;
constexpr unsigned char PROTECT = 0xF8;
// bank 1
constexpr unsigned char B1_OSC_DATA = 0x50;    // 0x50/0x51 word address, 0x54 trigger, 0x61/0x62 data
constexpr unsigned char B1_OSC_READY = 0x60;
constexpr unsigned char B1_CSC_MATRIX = 0x70;  // 22 bytes 0x70-0x85
constexpr unsigned char B1_CSC_OFF = 0x85;
constexpr unsigned char B1_CLK_B0 = 0xB0;
constexpr unsigned char B1_VBO_BD = 0xBD;
constexpr unsigned char B1_MODE = 0xC0;        // bit 0 dual, bits 6-7 output mode
constexpr unsigned char B1_OUT_C5 = 0xC5;
constexpr unsigned char B1_OUT_C6 = 0xC6;
constexpr unsigned char B1_AUD_TRI = 0xC7;
// bank 2
constexpr unsigned char B2_AVI_DB1 = 0x15;     // bits 5-6 colour format
constexpr unsigned char B2_AVI_DB2 = 0x16;     // bits 6-7 colorimetry
constexpr unsigned char B2_AVI_DB3 = 0x17;     // bits 4-6 extended colorimetry, 2-3 RGB range
constexpr unsigned char B2_AVI_VIC = 0x18;
constexpr unsigned char B2_AVI_DB5 = 0x19;     // bits 6-7 YUV range
constexpr unsigned char B2_AUD_INFO = 0x46;
constexpr unsigned char B2_N_0 = 0xBE;         // N and CTS, 0xBE-0xC2
// bank 3 / 7 (port 0 / 1)
constexpr unsigned char B3_HPD = 0xAB;         // bits 6-7
constexpr unsigned char B3_HPD_AC = 0xAC;
constexpr unsigned char B3_SCDC_FORCE = 0xE5;  // bits 2-4
// bank 5
constexpr unsigned char B5_VBO_C0 = 0xC0;
constexpr unsigned char B5_VBO_C1 = 0xC1;
constexpr unsigned char B5_VBO_C6 = 0xC6;
constexpr unsigned char B5_VBO_C7 = 0xC7;
constexpr unsigned char B5_VBO_OUT = 0xC9;     // bit 0: output off
constexpr unsigned char B5_VBO_CB = 0xCB;
constexpr unsigned char B5_VBO_D2 = 0xD2;
constexpr unsigned char B5_VBO_STATUS = 0xDB;  // bit 4 transmitter clock stable
constexpr unsigned char B5_VBO_ON = 0x78;
constexpr unsigned char B5_VBO_OFF = 0x79;

// port status bits
constexpr unsigned char ST_5V = 0x01;
constexpr unsigned char ST_HDMI = 0x02;
constexpr unsigned char ST_CLK_VALID = 0x08;
constexpr unsigned char ST_CLK_STABLE = 0x10;
constexpr unsigned char ST_MHL = 0x40;
constexpr unsigned char ST_SYMBOL_LOCK = 0x80;
// lock register bits
constexpr unsigned char LK_ABOVE_1G = 0x01;
constexpr unsigned char LK_47 = 0x02;
constexpr unsigned char LK_CH_LOCK = 0x38;
constexpr unsigned char LK_HDMI2 = 0x40;
constexpr unsigned char SCDT = 0x80;
constexpr unsigned char OUT_STABLE = 0x02;
}  // namespace ite6805reg

// The registers of one HDMI port.
struct iTE6805_PortRegs {
    unsigned char int_a, int_b, int_c, eq_int;
    unsigned char status, lock, scdc;
    unsigned char eq_reset;     // EQ reset control, pulsed 0xB0 then 0xA0
    unsigned char eq_bank;      // bank of the equaliser and HPD registers (3 / 7)
    unsigned char ctr_bank;     // bank of the port's counters (0 / 4)
};
extern const iTE6805_PortRegs iTE6805_PORT[2];

class ite6805_drv : public ite6805_layer {
public:
    explicit ite6805_drv(ite6805_sys* sys);

    uint8_t CEC_timeunit[ITE6805_DEVICES];   // RCLK / 160
    uint32_t RCLK[ITE6805_DEVICES];          // reference clock, kHz

    void chgbank(unsigned char bank, unsigned char device);

    // ---- initialisation ----
    void iTE6805_Init_fsm(unsigned char device);
    void iTE6805_Init_CAOF(unsigned char device);
    uint32_t iTE6805_OCLK_Load(unsigned char device);
    void iTE6805_OCLK_Cal(unsigned char device);
    void iTE6805_Init_TTL_VideoOutputConfigure(unsigned char device);
    void iTE6805_Set_TTL_Video_Path(unsigned char device);

    // ---- checks ----
    unsigned char iTE6805_Check_5V_State(unsigned char port, unsigned char device);
    unsigned char iTE6805_Check_CLK_Vaild(unsigned char device);
    unsigned char iTE6805_Check_CLK_Stable(unsigned char device);
    unsigned char iTE6805_Check_HDMI_OR_DVI_Mode(unsigned char port, unsigned char device);
    unsigned char iTE6805_Check_PORT0_IS_MHL_Mode(unsigned char port, unsigned char device);
    unsigned char iTE6805_Check_SCDT(unsigned char device);
    unsigned char iTE6805_Check_AUDT(unsigned char device);
    unsigned char iTE6805_Check_HDMI2(unsigned char device);
    unsigned char iTE6805_Check_TMDS_Bigger_Than_1G(unsigned char device);
    unsigned char iTE6805_Check_AVMute(unsigned char device);
    unsigned char iTE6805_Check_Single_Dual_Mode(unsigned char device);
    unsigned char iTE6805_Check_4K_Resolution(unsigned char device);

    // ---- measurement ----
    // Both return 0 ("no timing") when the chip's counts sum to 0.
    uint32_t iTE6805_Get_TMDS(unsigned char samples, unsigned char device);
    uint32_t iTE6805_Get_PCLK(unsigned char device);
    void iTE6805_Get_VID_Info(unsigned char device);
    void iTE6805_Get_AVIInfoFrame_Info(unsigned char device);
    void iTE6805_GET_InputType(unsigned char device);

    // ---- hot plug and publication ----
    // Selects the device's multiplexer channel around the chip access, so a
    // command from the register bytes reaches this chip and nothing else.
    void iTE6805_Set_HPD_Ctrl(unsigned short port, unsigned short level, unsigned char device);
    // The same for callers that already hold the device's channel.
    void Set_HPD_Ctrl_Selected(unsigned short port, unsigned short level, unsigned char device);
    void iTE6805_Set_Stable(unsigned char device, unsigned char value);
    void iTE6805_Get_Hdmi(unsigned char device);
    void iTE6805_update_hdmi(unsigned char device);
    void iTE6805_Show_VID_Info(unsigned char device);

    // ---- resets and output controls ----
    void iTE6805_Reset_ALL_Logic(unsigned char port, unsigned char device);
    void iTE6805_Reset_Video_Logic(unsigned char device);
    void iTE6805_Reset_Audio_Logic(unsigned char device);
    void iTE6805_Set_Video_Tristate(unsigned char on, unsigned char device);
    void iTE6805_Set_AVMute(unsigned char on, unsigned char device);
    void iTE6805_Set_ColorDepth(unsigned char device);
    void iTE6805_Set_1B0_By_PixelClock(unsigned char device);
    void iTE6805_Set_47_By_TMDS(unsigned char device);
    // Bank-5 V-by-One tuning of revisions 0x10 and 0xE0.
    void iTE6805_VBO_Rev10_Tuning(unsigned char device);

    // ---- diagnostics ----
    void iTE6805_Show_AUD_Info(unsigned char device);
    void iTE6805_Show_AVIInfoFrame_Info(unsigned char device);

    // Published width (HActive, doubled for a 4:2:0 input) and refresh (the
    // frame rate when at most 54, else 60).
    static uint16_t published_width(const iTE6805_VTiming_Type& t, bool yuv420);
    static uint16_t published_refresh(uint32_t frameRate);

private:
    const iTE6805_PortRegs& port_regs(unsigned char device);
    unsigned char port_status(unsigned char port, unsigned char device);
    void caof_prepare(unsigned char port, unsigned char device);
    void caof_run(unsigned char port, unsigned char device);
    uint16_t osc_read_word(uint16_t addr, unsigned char* b0, unsigned char* b1, unsigned char device);
    void publish_no_signal(unsigned char device);
};
