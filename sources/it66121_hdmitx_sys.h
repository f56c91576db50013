// The SDI path's HDMI transmitter: mode variables, the sink's capabilities
// read from its EDID, and the transmitter loop that follows hot-plug and
// sets up video, infoframes and audio.
#pragma once

#include <cstdint>

class it66121_hdmitx_drv;

// CEA-861 video identification codes the transmitter can be set to.
enum IT66121_tagHDMI_Video_Type : uint8_t {
    IT66121_VIC_UNKNOWN = 0,
    IT66121_VIC_640x480p60 = 1,
    IT66121_VIC_480p60 = 2,
    IT66121_VIC_480p60_16x9 = 3,
    IT66121_VIC_720p60 = 4,
    IT66121_VIC_1080i60 = 5,
    IT66121_VIC_480i60 = 6,
    IT66121_VIC_480i60_16x9 = 7,
    IT66121_VIC_1080p60 = 16,
    IT66121_VIC_576p50 = 17,
    IT66121_VIC_576p50_16x9 = 18,
    IT66121_VIC_720p50 = 19,
    IT66121_VIC_1080i50 = 20,
    IT66121_VIC_576i50 = 21,
    IT66121_VIC_576i50_16x9 = 22,
    IT66121_VIC_1080p50 = 31,
    IT66121_VIC_1080p24 = 32,
    IT66121_VIC_1080p25 = 33,
    IT66121_VIC_1080p30 = 34,
    IT66121_VIC_720p30 = 61,
};

// Colour argument of HDMITX_ChangeDisplayOption.
enum it66121_tagHDMI_OutputColorMode : uint8_t {
    IT66121_OUT_RGB444 = 0,
    IT66121_OUT_YUV444 = 1,
    IT66121_OUT_YUV422 = 2,
};

// Sink capabilities from the EDID.
struct IT66121_RxCap {
    static constexpr uint8_t MAX_AUD_DES = 4;
    // Flags.
    static constexpr uint8_t VALID_CEA = 0x01;
    static constexpr uint8_t HDMI_VSDB = 0x02;
    static constexpr uint8_t HAS_3D = 0x04;
    // VideoMode bits (byte 3 of the CEA extension).
    static constexpr uint8_t CEA_BASIC_AUDIO = 0x40;
    static constexpr uint8_t CEA_YCBCR444 = 0x20;
    static constexpr uint8_t CEA_YCBCR422 = 0x10;

    uint8_t VideoMode;
    uint8_t NativeVDOMode;
    uint8_t VDOMode[16];                  // bit v: VIC v supported
    uint8_t AUDDesCount;                  // descriptors kept (at most MAX_AUD_DES)
    uint8_t AUDDes[MAX_AUD_DES][3];
    uint32_t IEEEOUI;
    uint8_t PhyAddr[2];
    uint8_t DeepColor;                    // vendor block byte 6 AND 0x70
    uint8_t MaxTMDSClock;                 // vendor block byte 7
    uint8_t SpeakerAllocBlk[3];
    uint8_t Flags;
};

class it66121_hdmitx_sys {
public:
    static constexpr int EDID_BLOCK_SIZE = 128;
    static constexpr int MAX_EDID_EXTENSIONS = 4;
    static constexpr uint8_t INPUT_COLOR_MASK = 0x03;
    static constexpr uint8_t INPUT_BT709 = 0x10;
    static constexpr uint8_t INPUT_LIMITED = 0x20;

    explicit it66121_hdmitx_sys(it66121_hdmitx_drv* drv);

    uint8_t LoopEnable = 0;
    uint8_t HPDStatus = 0;
    uint8_t HPDChanged = 0;
    uint8_t ModeChangePending = 0;
    uint8_t AudioChangePending = 0;
    uint8_t InputSignalType = 0x01;   // bits 1:0 colour mode, 4 BT.709, 5 limited range
    uint8_t OutputColorMode = 0;      // 0 RGB, 1 YCbCr 4:2:2, 2 YCbCr 4:4:4
    uint32_t PixelClock = 0;
    uint8_t VIC = 0;
    uint8_t PixelRepeat = 0;
    uint8_t Aspect169 = 0;
    uint8_t Colorimetry709 = 0;
    uint8_t HDMIMode = 0;
    uint8_t AudioEnable = 0;
    uint8_t AudioType = 0x80;
    uint32_t AudioSampleRate = 48000;
    uint8_t AudioChannels = 2;
    uint8_t ColorDepth = 24;          // bits per pixel sent by HDMITX_ChangeColorDepth

    IT66121_RxCap RxCapability = {};
    uint8_t EDIDBuf[EDID_BLOCK_SIZE] = {};
    struct InfoFrame {
        uint8_t type, version, length;
        uint8_t pb[28];
    } InfoFrameBuf = {};

    void InitHDMITX_Variable();
    void HDMITX_ChangeDisplayOption(IT66121_tagHDMI_Video_Type vic, it66121_tagHDMI_OutputColorMode mode);

    // One pass of the transmitter loop (nothing while LoopEnable is 0).
    void HDMITX_DevLoopProc();
    void HDMITX_SetOutput();
    void HDMITX_SetAudioOutput();
    void ConfigAVIInfoFrame(uint8_t vic, uint8_t pixelRepeat);
    void ConfigAudioInfoFrm();
    void ConfigfHdmiVendorSpecificInfoFrame(uint8_t structure3D);
    // 1 when block 0 is a valid EDID header block, else 0.
    uint8_t ParseEDID();
    // 1 when the CEA extension in `block` (128 bytes) was parsed.
    uint8_t ParseCEAEDID(const uint8_t* block);

    void HDMITX_ChangeAudioOption(uint8_t type, uint8_t channels, uint8_t fsCode);
    void AudioModeDetect();
    void HDMITX_ChangeColorDepth();

    // Level of the AFE for the current pixel clock and repetition.
    uint8_t pixelClockLevel() const;

private:
    void parseVendorBlock(const uint8_t* blk, int len);

    it66121_hdmitx_drv* drv_;
};
