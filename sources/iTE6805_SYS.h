// System layer of the two iTE6805 HDMI receivers of inputs 4 and 5 (device 0
// = input 4, device 1 = input 5). Both chips answer at the same I2C address;
// the source manager selects one through the receiver multiplexer before it
// calls in. Everything here runs in the source thread.
//
// One object serves both devices. It identifies each chip, initialises it
// once and then, on every pass (iTE6805_FSM), serves the chip's interrupts,
// the equaliser and CEC, the video and audio state machines, sets up the
// V-by-One output when the input becomes stable and publishes the input's
// timing (HdmiInfo record, RAM_SOURCE_INFO, the scaler's PI_CHECK_NOSIG word).
#pragma once

#include <cstdint>

#include "hdminfo.h"

// ---- states ------------------------------------------------------------------

enum STATEV_Type : uint32_t {
    STATEV_VideoOff = 0,
    STATEV_Unplug = 1,
    STATEV_WaitSync = 2,
    STATEV_CheckSync = 3,
    STATEV_VidStable = 4,
    STATEV_Unknown = 5,
};

enum STATEA_Type : uint32_t {
    STATEA_AudioOff = 0,
    STATEA_RequestAudio = 1,
    STATEA_WaitForReady = 2,
    STATEA_AudioOn = 3,
};

enum STATEEQ_Type : uint32_t {
    STATEEQ_Idle = 0,
    STATEEQ_Start = 1,
    STATEEQ_WaitEQ = 2,
    STATEEQ_Report = 3,
    STATEEQ_CheckErr = 4,
    STATEEQ_NextStep = 5,
    STATEEQ_Retry = 6,
    STATEEQ_KeepEQStateUntil5VOff = 7,
    STATEEQ_Unused8 = 8,
    STATEEQ_EQDone = 9,
};

enum STATECEC_Type : uint32_t {
    STATECEC_Idle = 0,
    STATECEC_TXDone = 2,
    STATECEC_TXInt = 3,
    STATECEC_RXCheck = 4,
};

// AVI infoframe values.
enum : uint32_t {
    Color_Format_RGB = 0,
    Color_Format_YUV422 = 1,
    Color_Format_YUV444 = 2,
    Color_Format_YUV420 = 3,
};
enum : uint32_t {
    Colormetry_None = 0,
    Colormetry_ITU601 = 1,
    Colormetry_ITU709 = 2,
    Colormetry_Extend = 3,
};
enum : uint32_t {
    RGB_RANGE_DEPENDED_ON_VIC = 0,
    RGB_RANGE_LIMIT = 1,
    RGB_RANGE_FULL = 2,
};

enum : uint8_t { MODE_HDMI = 0, MODE_MHL = 1, MODE_DVI = 2 };

constexpr uint8_t ITE6805_DEVICES = 2;

// ---- per-device records ----------------------------------------------------------

struct iTE6805_DATA_Type {
    uint8_t ChipID;                 // revision byte (register 0x04)
    uint8_t TwoSectionMode;
    STATEV_Type STATEV;
    STATEA_Type STATEA;
    STATEEQ_Type STATEEQ;
    uint8_t CurrentPort;            // HDMI port in use, 0 or 1
    uint8_t Force_Sampling_Frequency;
    uint32_t US_Output_ColorFormat;
    uint32_t AVIInfoFrame_Input_ColorFormat;
    uint32_t AVIInfoFrame_Colorimetry;
    uint32_t AVIInfoFrame_RGBQuantizationRange;
    uint32_t AVIInfoFrame_YUVQuantizationRange;
    uint8_t AVIInfoFrame_VIC;
    uint8_t AVIInfoFrame_ExtendedColorimetry;
    uint8_t Flag_VidStable_Done;
    uint8_t Flag_InputMode;         // MODE_HDMI, MODE_MHL, MODE_DVI
    uint8_t Flag_Is_YUV420;
    uint8_t PixelRepetition;        // 1, 2 or 4
    uint8_t VBO_LaneCount;          // 0..3 = 1, 2, 4, 8 lanes
    uint8_t VBO_ByteMode;
    uint8_t VBO_LaneCount_Prev;     // 7 = no set-up yet
    STATECEC_Type STATECEC;
};

struct iTE6805_VTiming_Type {
    uint16_t HActive;
    uint16_t VActive;
    uint16_t HTotal;
    uint16_t VTotal;
    uint32_t PCLK;       // kHz
    uint32_t TMDSCLK;    // kHz
    uint32_t FrameRate;  // Hz
    uint16_t HFrontPorch;
    uint16_t HSyncWidth;
    uint16_t HBackPorch;
    uint16_t VFrontPorch;
    uint16_t VSyncWidth;
    uint16_t VBackPorch;
    uint16_t ScanMode;   // 1 interlaced
    uint16_t VSyncPol;   // 1 positive
    uint16_t HSyncPol;
    uint16_t ColorDepthCode;   // register 0x98 bits 4-7
};

// Run-time counters and flags of one device.
struct iTE6805_Counters {
    uint8_t IdentifyFailCount;
    uint8_t prevAVIDB;              // last AVI data byte 1
    uint8_t Flag_NewAVIInfoFrame;
    uint8_t Flag_FirstAudioCheck;
    uint8_t AudioStatus[3];         // saved audio status bytes
    uint8_t DeskewErrCount;
    uint8_t EQRestartCount;
    uint8_t SymbolLockRstCount[3];
    uint8_t VidStablePassCount;
    uint8_t ECCErrorCount;
    uint8_t ECCErrorCycles;
    uint8_t Current_SCDTCheck_Count;
    uint8_t AudioWaitCount;
    uint8_t AudioCheckCount;
    uint8_t Current_AudioSamplingFreq_ErrorCount;
    uint8_t ClkStableCount;
    uint8_t LastSCDT;
    // re-detect watch and publication stamp (G_timeTicks values, 0 = not started)
    uint32_t ReDetectCount;
    uint32_t ReDetectTick;
    uint32_t ReDetectHtt;
    uint32_t ReDetectVtt;
    uint32_t timeTicks_stb;
    STATEV_Type old_statev;
};

// Status text to standard output while the debug switch is 254.
void ite6805_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

class ite6805_i2c_rdwr;
class ite6805_drv;
class ite6805_cec_sys;
class ite6805_eq;
class ite6805_cec_drv;
class ite6805_cec_feture;

class ite6805_sys {
public:
    ite6805_sys();
    ~ite6805_sys();
    ite6805_sys(const ite6805_sys&) = delete;
    ite6805_sys& operator=(const ite6805_sys&) = delete;

    // The I2C descriptor the source manager opened (first member).
    int i2c_fd = -1;
    // The source manager's six timing records (varkosource::hdminfo); the
    // devices write records 4 and 5 under Utils::_source_hdminfo_mutex.
    HdmiInfo* hdminfo = nullptr;
    HdmiInfo& hdminfo_of(unsigned char device);

    // Layers, created in this order and deleted in the same order.
    ite6805_i2c_rdwr* p_i2c_rdwr = nullptr;
    ite6805_drv* p_drv = nullptr;
    ite6805_cec_sys* p_cec_sys = nullptr;
    ite6805_eq* p_eq = nullptr;
    ite6805_cec_drv* p_cec_drv = nullptr;
    ite6805_cec_feture* p_cec_feture = nullptr;

    iTE6805_DATA_Type iTE6805_DATA[ITE6805_DEVICES];
    iTE6805_VTiming_Type iTE6805_VTiming[ITE6805_DEVICES];
    iTE6805_Counters cnt[ITE6805_DEVICES];
    // 0 = identify (and initialise), 1 = running. The source manager sets it
    // back to 0 after an EDID rewrite and on hot-plug commands.
    uint8_t main_state[ITE6805_DEVICES];

    // ---- entry points of the source thread ----
    void ite6805_sys_reset_init();
    void iTE6805_FSM(unsigned char device);

    // ---- operations ----
    unsigned char iTE6805_Identify_Chip(unsigned char device);
    void iTE6805_MainBody(unsigned char device);
    void iTE6805_Port_Select_Body(unsigned char port, unsigned char device);
    void iTE6805_hdmirx_port0_SYS_irq(unsigned char device);
    void iTE6805_hdmirx_port1_SYS_irq(unsigned char device);
    void iTE6805_hdmirx_common_irq(unsigned char device);
    void iTE6805_INT_5VPWR_Chg(unsigned char port, unsigned char device);
    void iTE6805_INT_SCDT_Chg(unsigned char device);
    void iTE6805_INT_HDMI_DVI_Mode_Chg(unsigned char port, unsigned char device);
    void iTE6805_INT_ECC_ERROR(unsigned char device);
    void iTE6805_vid_fsm(unsigned char device);
    void iTE6805_vid_chg(STATEV_Type state, unsigned char device);
    void iTE6805_aud_fsm(unsigned char device);
    void iTE6805_aud_chg(STATEA_Type state, unsigned char device);
    void iTE6807_Video_Output_Setting(unsigned char device);
    void iTE6805_Enable_Video_Output(unsigned char device);
    void iTE6805_Enable_Audio_Output(unsigned char device);
    void iTE6805_Set_Audio_Tristate(unsigned char on, unsigned char device);

    // Blocking wait of the source thread (virtual time in tests).
    static void delay1ms(unsigned int ms);

    // Status texts go to standard output while this is set and the debug
    // switch is 254.
    static bool print_enabled;
    static bool printing();

    // Scaler V-by-One port fed by a device: 5 for device 0, 4 for device 1.
    static unsigned port_of(unsigned char device) { return device == 0 ? 5u : 4u; }
    // Revision families: 0x10 and 0xE0 take the second timing-register
    // layout; the output checks treat 0x10 and every value from 0xE0 up alike.
    bool rev_10_or_E0(unsigned char device) const;
    bool rev_10_or_E0_up(unsigned char device) const;

    // Sets STATEEQ and runs the equaliser's entry action.
    void set_eq_state(STATEEQ_Type state, unsigned char device);

private:
    unsigned char rd(unsigned char reg, unsigned char device);
    void wr(unsigned char reg, unsigned char value, unsigned char device);
    void set(unsigned char reg, unsigned char mask, unsigned char value, unsigned char device);
    void bank(unsigned char b, unsigned char device);
    void pulse_bit(unsigned char reg, unsigned char mask, unsigned char device);
    void port_sys_irq(unsigned char port, unsigned char device);
    void publish_and_watch(unsigned char device);
    void restart_source_bringup();
    static void clear_counters(iTE6805_Counters& c);
};
