// Driver of the IT6602 HDMI receivers of inputs 0-3. One object serves the
// four chips: the source manager selects an input's chip through the
// receiver multiplexer before each call and passes the bus descriptor and
// the input index. Per input it identifies the chip and loads its register
// set, then on every polling pass serves the interrupts and runs the video,
// audio and equaliser state machines; when the video becomes stable it reads
// the input timing and publishes it (the input's HdmiInfo record and its
// RAM_SOURCE_INFO entry).
#pragma once

#include <cstdint>

#include "hdminfo.h"

enum _Video_State_Type {
    VSTATE_Off = 0,
    VSTATE_TerminationOff = 1,
    VSTATE_TerminationOn = 2,
    VSTATE_5VOff = 3,
    VSTATE_SyncWait = 4,
    VSTATE_SWReset = 5,
    VSTATE_SyncChecking = 6,
    VSTATE_ModeDetecting = 9,
    VSTATE_VideoOn = 10,
    VSTATE_ColorDetectReset = 11,
    VSTATE_HDMI_OFF = 12,
    VSTATE_Reserved = 13,
};

enum _Audio_State_Type {
    ASTATE_AudioOff = 0,
    ASTATE_RequestAudio = 1,
    ASTATE_ResetAudio = 2,
    ASTATE_WaitForReady = 3,
    ASTATE_AudioOn = 4,
    ASTATE_Reserved = 5,
};

enum _Video_Output_Configure {
    eRGB444_SDR = 0,
    eYUV444_SDR,
    eRGB444_DDR,
    eYUV444_DDR,
    eYUV422_Emb_Sync_SDR,
    eYUV422_Emb_Sync_DDR,
    eYUV422_Sep_Sync_SDR,
    eYUV422_Sep_Sync_DDR,
    eCCIR656_Emb_Sync_SDR,
    eCCIR656_Emb_Sync_DDR,
    eCCIR656_Sep_Sync_SDR,
    eCCIR656_Sep_Sync_DDR,
    eRGB444_Half_Bus,
    eYUV444_Half_Bus,
    eBTA1004_SDR,
    eBTA1004_DDR,
    eVOMreserve,
};

// Equaliser run of one port.
struct IT6602_EQ_data {
    uint8_t state = 255;        // 255 idle
    uint8_t ecc_count = 0;      // errors counted in the current period
    uint8_t err_flags = 0;      // bit 7 SCDT lost, bit 6 error seen, bits 0-3 step count
    uint8_t err_run = 0;        // consecutive passes with a saturated counter
    uint8_t port = 0;
    uint8_t running = 0;
    uint8_t stored_ecc[3] = {0, 0, 0};   // error counts of EQ values 0, 1, 2
    uint8_t nosync_passes = 0;  // passes with 5 V and clock but no SCDT
    uint8_t err_bits = 0;       // error bits 6-7 seen while waiting for SCDT
};

struct IT6602_dev_data {
    _Video_State_Type m_VState;
    _Audio_State_Type m_AState;
    uint8_t m_AudioFlags;       // bit 7 present, bit 6 HBR, bit 5 DSD, bit 0 PCM
    uint8_t m_AudioChannels;
    uint8_t m_AudioFs;
    uint16_t m_VideoCountingTimer;
    uint16_t m_AudioCountingTimer;
    uint8_t m_ucCurrentHDMIPort;   // expected value of register 0x51 bit 0; 255 none
    uint8_t m_bInputVideoMode;     // bits 0-1 colour space, bit 4 ITU-709, bit 5 limited range
    _Video_Output_Configure m_VidOutConfigMode;
    uint8_t m_ucSCDTOffCount;
    uint8_t m_ucEccCount[2];
    uint8_t m_ucDeskew[2];
    IT6602_EQ_data EQPort[2];
    uint8_t HDMIIntEvent;          // bit 0/4 hold-off, bit 1/5 TMDS check, bit 2/6 EQ start
    uint8_t HDMIWaitNo[2];         // hold-off countdowns
    uint8_t ToggleCount[2];
    uint8_t ColorMode, Colorimetry, ExtendedColorimetry, RGBQuantizationRange, VIC, YCCQuantizationRange;
    uint8_t prevAVIDB[2];          // bank 2 0x14, 0x15 as last seen
    uint16_t AviMemory;            // 0xFFFF = forget the stored infoframe
    uint8_t m_bUpHDMIMode;         // bit 3 HDMI mode, bit 5 output must be reconfigured
    uint8_t de3dframe_done;        // 3D frame read since the last SyncWait
    uint8_t de3d_result;
};

// Timing as read from the chip.
struct IT6602_VidInfo {
    uint16_t HActive, VActive, HTotal, VTotal;
    uint32_t PCLK;   // MHz
    uint16_t HFrontPorch, HSyncWidth, HBackPorch;
    uint16_t VFrontPorch, VSyncWidth, VBackPorch;
    uint8_t ScanMode;   // bit 0 interlaced, bit 1 V sync positive, bit 2 H sync positive
};

// One row of the register set: read-modify-write of the bits in mask.
struct IT6602_RegSet {
    uint8_t reg, mask, value;
};

class varko_it6602 {
public:
    varko_it6602();

    int i2c_fd = -1;
    uint8_t identify_fail[4] = {0, 0, 0, 0};
    IT6602_dev_data it6602data[4];
    uint8_t ipll_count[4] = {0, 0, 0, 0};
    struct EqPortState {
        uint8_t rs_overwrite = 0;   // amplitudes written as EQ override the chip's own
        uint8_t amp_valid = 0;      // channels whose amplitude was taken (bits 0-1, 2-3, 4-5)
        uint8_t amp[3] = {0, 0, 0};
        uint8_t eq_written = 0;
    } eqport[4][2];
    uint8_t chip_addr = 0x94;
    uint32_t tmds_clock[4] = {0, 0, 0, 0};
    IT6602_VidInfo vid_info[4] = {};
    uint32_t in_color_mode[4] = {0, 0, 0, 0};
    uint32_t out_color_mode[4] = {0, 0, 0, 0};
    uint32_t color_depth[4] = {0, 0, 0, 0};
    uint32_t osc_count[4] = {0, 0, 0, 0};
    // Where the timing records are published: the source manager's six records.
    HdmiInfo* hdminfo = nullptr;

    static const IT6602_RegSet IT6602_HDMI_INIT_TABLE[];
    static const uint8_t IT6602EQTable[3];
    static const char* const VStateStr[14];
    static const char* const AStateStr[6];
    static const char* const VModeStateStr[16];

    // ---- entry points of the source manager ----
    int IT6602_fsm_init(int fd, unsigned char input);
    void IT6602_fsm_init_1(int fd, unsigned char input);
    void IT6602_fsm(int fd, unsigned char input);

    // ---- register access (the chip of the selected input) ----
    uint8_t hdmirxrd_it6602(uint8_t reg);
    int hdmirxwr_it6602(uint8_t reg, uint8_t value);
    int hdmirxset_it6602(uint8_t reg, uint8_t mask, uint8_t value);
    int hdmirxbwr_it6602(uint8_t reg, uint8_t n, const uint8_t* data);
    void chgbank_it6602(uint8_t bank);
    void hdimrx_write_init_it6602(const IT6602_RegSet* table);

    // ---- identification and reset ----
    int IT6602_Identify_Chip(int fd, unsigned char input);
    void hdmirx_Var_init();
    void IT6602_Rst();
    void IT6602PortSelect(uint8_t port);
    uint32_t CP_OCLK();
    void Cal_oclk();
    static uint32_t OSCvalueCompare(uint32_t count);

    // ---- status ----
    bool CheckSCDT();
    bool CLKCheck(uint8_t port);
    bool CheckPlg5VPwr(uint8_t port);
    bool IsHDMIMode();
    bool CheckAVMute();
    void IT6602HPDCtrl(uint8_t port, uint8_t level);

    // ---- video ----
    void IT6602SwitchVideoState(_Video_State_Type state);
    void IT6602VideoHandler();
    void WaitingForSCDT();
    void IT6602VideoOutputEnable(bool enable, unsigned char input);
    void IT6602_SetVideoMute(bool on);
    void IT6602VideoCountClr();
    void IT6602_AFE_Rst();

    // ---- output format ----
    void IT6602VideoOutputConfigure();
    void IT6602_VideoOutputConfigure_Init(_Video_Output_Configure mode);
    void GetAVIInfoFrame();
    void SetNewInfoVideoOutput();
    void SetDVIVideoOutput();
    void SetVideoInputFormatWithInfoFrame();
    void SetVideoInputFormatWithoutInfoFrame();
    void SetColorimetryByInfoFrame();
    void SetColorimetryByMode();
    void SetColorSpaceConvert();
    void SetVideoOutputColorFormat();
    void SetOutputColorDepth();
    void IT6602_VideoOutputModeSet();
    void IT6602_HalfPCLKFinetune();

    // ---- audio ----
    void IT6602SwitchAudioState(_Audio_State_Type state);
    void IT6602AudioHandler();
    void IT6602AudioOutputEnable(bool on);
    void hdmirx_ResetAudio();
    void aud_fiforst();
    void getHDMIRXInputAudio(uint8_t& flags, uint8_t& channels, uint8_t& fs);
    void hdmirx_SetHWMuteClrMode();
    void hdmirx_SetHWMuteClr();
    void hdmirx_ClearHWMuteClr();

    // ---- interrupts ----
    void IT6602HDMIInterruptHandler();
    void hdmirx_INT_5V_Pwr_Chg(uint8_t port);
    void hdmirx_INT_SCDT_Chg();
    void hdmirx_INT_HDMIMode_Chg();
    void hdmirx_INT_P0_ECC();
    void hdmirx_INT_P1_ECC();
    void hdmirx_INT_P0_Deskew();
    void hdmirx_INT_P1_Deskew();
    void hdmirx_INT_EQ_FAIL(uint8_t port);
    void IT6602HDMIEventManager();

    // ---- equaliser ----
    void HDMIStartEQDetect(uint8_t port);
    void HDMIAdjustEQ(uint8_t port);
    void HDMICheckSCDTon(uint8_t port);
    void HDMIPollingErrorCount(uint8_t port);
    void HDMIJudgeECCvalue(uint8_t port);
    void StoreEccCount(uint8_t port);
    uint8_t JudgeBestEQ(uint8_t port);
    void HDMISwitchEQstate(uint8_t port, uint8_t state);
    void HDMISetEQValue(uint8_t port, uint8_t index);
    void AmpValidCheck(uint8_t port);
    void OverWriteAmpValue2EQ(uint8_t port);
    void DisableOverWriteRS(uint8_t port);
    void TogglePolarity(uint8_t port);
    void TMDSCheck(uint8_t port);
    void IPLLOvw_chk(uint8_t port);
    void hdmirx_ECCTimingOut(uint8_t port);

    // ---- timing readout ----
    bool get_vid_info(unsigned char input);
    void show_vid_info(unsigned char input);
    void it6602_Get_Hdmi(unsigned char input);
    // Best index for the stored error counts c0, c1, c2.
    static uint8_t bestEqIndex(uint8_t c0, uint8_t c1, uint8_t c2);

    // ---- 3D ----
    void IT6602_DE3DFrame();
    void Dump3DReg();

    void delay1ms(unsigned int n);

    // The input the current call works on.
    unsigned char cur = 0;
    IT6602_dev_data& dev() { return it6602data[cur & 3]; }

private:
    uint8_t tmdsClockOf(uint8_t port, bool print);
    void publishNoTiming(unsigned char input);
};
