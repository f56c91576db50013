// Receive equaliser of the iTE6805 receivers: a state machine per device,
// driven by the system layer (state requests, the chip's EQ interrupts and
// one pass per polling pass). HDMI 2.0 links use the chip's SAR EQ and then
// an RS/skew EQ with DFE taps from the chip's eye measurements; HDMI 1.x
// links use the chip's automatic EQ. Both fall back to stepping a table of
// four RS codes and keeping, per channel, the code with the fewest errors.
// All state, the table in use and its step included, is kept per device.
#pragma once

#include <cstdint>

#include "iTE6805_DRV.h"

// EQ-bank registers (bank 3 for port 0, bank 7 for port 1).
namespace ite6805eq {
constexpr unsigned char SETUP20 = 0x20;
constexpr unsigned char SETUP21 = 0x21;
constexpr unsigned char CTRL = 0x22;         // bit 2 trigger, 3 all pass, 6 DFE taps measured
constexpr unsigned char RS_CLR = 0x26;
constexpr unsigned char RS_CH0 = 0x27;       // 0x27-0x29: RS code per channel, bit 7 manual
constexpr unsigned char SAR2C = 0x2C;
constexpr unsigned char SAR2D = 0x2D;
constexpr unsigned char SAR30 = 0x30;        // 0x30-0x39 SAR EQ set-up
constexpr unsigned char DFE_ROW = 0x36;      // bits 3:0 row select
constexpr unsigned char CH_SEL = 0x37;       // bits 7:6 channel select
constexpr unsigned char DFE_EN_4A = 0x4A;
constexpr unsigned char DFE_TAP = 0x4B;      // 0x4B-0x53: three taps per channel; 0x4B bit 7 DFE enable
constexpr unsigned char CTRL54 = 0x54;
constexpr unsigned char CTRL55 = 0x55;
constexpr unsigned char EYE_A = 0x5D;        // 0x5D-0x60 eye measurements
constexpr unsigned char SAR_RES_L = 0x63;
constexpr unsigned char SAR_RES_H = 0x64;
constexpr unsigned char SKEW = 0x74;         // 0x74-0x7A skew readings
constexpr unsigned char HIGH_RATE = 0xA7;    // bit 6
constexpr unsigned char RS_FOUND = 0xD5;     // 0xD5-0xD7 RS code found per channel
constexpr unsigned char SCDC_FORCE = 0xE5;   // bits 4:2
constexpr unsigned char ERR_CTRL = 0xE9;     // 0x80 reset, 0x00/0x20/0x40 channel
constexpr unsigned char ERR_L = 0xEA;
constexpr unsigned char ERR_H = 0xEB;        // bit 7 valid, bits 6:0 count bits 14:8
// counter-control bank (0 / 4)
constexpr unsigned char CNT_CTRL = 0x3B;
constexpr unsigned char PARITY_A = 0xB9;
constexpr unsigned char PARITY_B = 0xBE;

constexpr int CHANNELS = 3;
constexpr int HISTORY = 5;                   // sample before the table, then one per table code
constexpr unsigned char SAR_INVALID = 0x3F;  // high byte of an invalid SAR result 0x3FFF
}  // namespace ite6805eq

class ite6805_eq : public ite6805_layer {
public:
    explicit ite6805_eq(ite6805_sys* sys);

    // ---- called by the system layer ----
    void iTE6805_EQ_chg(STATEEQ_Type state, unsigned char dev);
    void iTE6805_EQ_fsm(unsigned char dev);
    void iTE6805_hdmirx_port0_EQ_irq(unsigned char dev);
    void iTE6805_hdmirx_port1_EQ_irq(unsigned char dev);
    unsigned char iTE6805_BitErr_Check_Again(unsigned char dev);

    // ---- internal operations (public for tests) ----
    void iTE6805_Reset_EQ(unsigned char dev);
    void iTE6805_Trigger_EQ(unsigned char dev);
    void iTE6805_Trigger_SAREQ(unsigned char dev);
    void iTE6805_Trigger_RSSKEW_EQ(unsigned char dev);
    void iTE6805_Set_EQResult_Flag(unsigned char dev);
    void iTE6805_Report_EQ(unsigned char dev);
    void iTE6805_Report_Skew(unsigned char dev);
    void iTE6805_BitErr_Get(unsigned char dev);
    unsigned char iTE6805_BitErr_Check(unsigned char dev);
    unsigned char iTE6805_BitErr_Check_For_Parity_Error(unsigned char dev);
    static unsigned char iTE6805_Find_indexof_DEF(unsigned char rs);
    void iTE6805_Set_DFE(unsigned char rs, unsigned char ch, unsigned char dev);
    void iTE6805_Get_DFE(unsigned char ch, unsigned char dev);

    // ---- state, per device (and per channel) ----
    struct Sample {
        unsigned char lo;   // count low byte
        unsigned char hi;   // bit 7 valid, bits 6:0 count bits 14:8
    };
    struct DevState {
        uint8_t EQDone, SAREQDone, RSSkewDone, EQFail;
        uint8_t RSSkewMode;
        uint8_t SARResultPending;
        uint8_t EQResultInvalid;
        uint8_t HDMI14Mode, HDMI20Mode;
        uint8_t CurrentRS[ite6805eq::CHANNELS];
        uint8_t ChannelPass[ite6805eq::CHANNELS];
        uint8_t ChannelEverPass[ite6805eq::CHANNELS];
        uint8_t WaitCount;
        uint8_t CheckCount, CheckPeriod;
        const unsigned char* EQTable;   // table of the current run
        uint8_t EQStep;                 // 0 before any table code, 1..4 after code 0..3
        Sample ErrHistory[ite6805eq::HISTORY][ite6805eq::CHANNELS];
        uint8_t DFETable[iTE6805_RS_VALUE_COUNT][ite6805eq::CHANNELS][3];
    };
    DevState st[ITE6805_DEVICES];

private:
    const iTE6805_PortRegs& port(unsigned char dev);
    void eq_bank(unsigned char dev);
    void clear_int_flags(unsigned char dev);
    void pulse_eq_reset(unsigned char dev, unsigned waitMs);
    const unsigned char* table(unsigned char dev);
    static bool clean(const Sample& s) { return s.hi == 0x80; }
    static bool valid(const Sample& s) { return (s.hi & 0x80) != 0; }
    static unsigned count(const Sample& s) { return s.lo + (s.hi & 0x7Fu) * 256u; }
    void choose_best_codes(unsigned char dev);
    void write_manual_rs(unsigned char dev);
    void eq_irq(unsigned char value, unsigned char dev);
};
