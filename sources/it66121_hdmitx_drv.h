// Register driver of the SDI path's HDMI transmitter: register tables, power,
// hot-plug and interrupt check, video output and AFE, colour-space
// conversion, the DDC master (EDID reads), infoframes and audio.
//
// Every operation leaves register bank 0 selected.
#pragma once

#include <cstddef>
#include <cstdint>

#include "it66121_tables.h"

class sdi_it66121;

// Registers (bank 0 unless marked).
namespace it66121_reg {
constexpr uint8_t VENDOR_ID_LO = 0x00;
constexpr uint8_t VENDOR_ID_HI = 0x01;
constexpr uint8_t SW_RST = 0x04;          // resets: bit 0 DDC, 2 audio FIFO, 3 video, 4 audio, 5 AFE
constexpr uint8_t INT_STAT1 = 0x06;       // bit 7 audio FIFO, 4 DDC FIFO, 2 DDC bus hang, 0 hot-plug change
constexpr uint8_t INT_STAT2 = 0x07;       // bit 1 key fail, bit 0 DDC no-ack
constexpr uint8_t INT_MASK1 = 0x09;
constexpr uint8_t INT_MASK2 = 0x0A;
constexpr uint8_t INT_CLR0 = 0x0C;
constexpr uint8_t INT_CLR1 = 0x0D;
constexpr uint8_t SYS_STATUS = 0x0E;      // bit 7 interrupt pending, 6 hot-plug; bits 1:0 clear
constexpr uint8_t BANK_CTRL = 0x0F;       // bit 0 bank, bit 4 colour conversion bypass
constexpr uint8_t DDC_MASTER = 0x10;
constexpr uint8_t DDC_HEADER = 0x11;
constexpr uint8_t DDC_OFFSET = 0x12;
constexpr uint8_t DDC_COUNT = 0x13;
constexpr uint8_t DDC_SEGMENT = 0x14;
constexpr uint8_t DDC_CMD = 0x15;
constexpr uint8_t DDC_STATUS = 0x16;      // bit 7 done, bits 5:3 error
constexpr uint8_t DDC_FIFO = 0x17;
constexpr uint8_t AUDIO_CLK = 0x58;       // written before an audio set-up
constexpr uint8_t AFE_DRV = 0x61;
constexpr uint8_t AFE_XP = 0x62;
constexpr uint8_t AFE_ISW = 0x64;
constexpr uint8_t AFE_IP = 0x68;
constexpr uint8_t INPUT_MODE = 0x70;
constexpr uint8_t CSC_CTRL = 0x72;
constexpr uint8_t CSC_MATRIX = 0x73;      // 21 bytes to 0x87
constexpr uint8_t HDMI_MODE = 0xC0;
constexpr uint8_t AV_MUTE = 0xC1;         // bit 0 mute, bits 6:4 colour depth
constexpr uint8_t GCP_CTRL = 0xC6;
constexpr uint8_t AVI_INFOFRM_CTRL = 0xCD;
constexpr uint8_t AUD_INFOFRM_CTRL = 0xCE;
constexpr uint8_t SPD_MPG_INFOFRM_CTRL = 0xCF;
constexpr uint8_t GEN_PKT_CTRL = 0xD0;
constexpr uint8_t VS_INFOFRM_CTRL = 0xD2;
constexpr uint8_t AUDIO_CTRL0 = 0xE0;     // bits 7:6 word length, 4 S/PDIF, 3:0 channel enable
constexpr uint8_t AUDIO_CTRL1 = 0xE1;
constexpr uint8_t AUDIO_FIFOMAP = 0xE2;
constexpr uint8_t AUDIO_CTRL3 = 0xE3;     // bit 4 S/PDIF
constexpr uint8_t AUDIO_SRC_FLAT = 0xE4;
constexpr uint8_t AUDIO_TYPE = 0xE5;      // bit 1 non-LPCM, 3 high bit rate, 4 DSD
constexpr uint8_t INT_STAT3 = 0xEE;       // cleared by writing back its value
// bank 1
constexpr uint8_t B1_N_VALUE = 0x33;      // N, 20 bits over 0x33 to 0x35
constexpr uint8_t B1_GEN_PKT = 0x38;      // general packet: header 3 bytes, payload 28
constexpr uint8_t B1_AVI_PB1 = 0x58;      // checksum at 0x5D
constexpr uint8_t B1_AUD_PB1 = 0x68;      // checksum at 0x6D
constexpr uint8_t B1_SPD_SUM = 0x70;      // payload 0x71 to 0x89
constexpr uint8_t B1_VS_PB4 = 0x80;       // checksum at 0x83
constexpr uint8_t B1_MPG_FLAGS = 0x8A;    // payload 0x8B to 0x8E, checksum 0x8F
constexpr uint8_t B1_CH_STAT = 0x91;      // channel status bytes 0-2 at 0x91..0x93
constexpr uint8_t B1_CH_NUMBER = 0x94;
constexpr uint8_t B1_CH_STAT_FS = 0x98;   // byte 3 (sample-rate code), 0x99 byte 4
}  // namespace it66121_reg

constexpr uint16_t IT66121_VENDOR_ID = 0x4954;

enum IT66121_VIDEOPCLKLEVEL : uint8_t {
    IT66121_PCLK_LOW = 0,     // up to 20 MHz
    IT66121_PCLK_MEDIUM = 1,  // up to 80 MHz
    IT66121_PCLK_HIGH = 2,    // above 80 MHz
};

// Audio types (`AudioType`).
enum IT66121_AudioType : uint8_t {
    IT66121_AUDIO_LPCM = 0x80,
    IT66121_AUDIO_NLPCM = 0x90,
    IT66121_AUDIO_DSD = 0xA0,
    IT66121_AUDIO_HBR = 0xC0,
};

// Audio input interface of HDMITX_EnableAudioOutput.
enum IT66121_AudioInterface : uint8_t {
    IT66121_AUDIO_I2S = 0,
    IT66121_AUDIO_SPDIF = 1,
};

// Infoframe and packet sizes.
namespace it66121 {
constexpr int AVI_INFOFRAME_LEN = 13;
constexpr int AUDIO_INFOFRAME_LEN = 10;
constexpr int VS_INFOFRAME_MAX = 6;
constexpr int SPD_INFOFRAME_LEN = 25;
constexpr int MPEG_INFOFRAME_LEN = 10;
constexpr int GEN_PKT_HEADER_LEN = 3;
constexpr int GEN_PKT_PAYLOAD_LEN = 28;
constexpr int CH_STAT_LEN = 5;
}  // namespace it66121

class it66121_hdmitx_drv {
public:
    static constexpr int DEV_DESC_LEN = 20;
    // The device description the driver starts from (I2C address 0x98 in
    // its second byte).
    static const uint8_t InstanceData[DEV_DESC_LEN];

    // TxFlags bits.
    static constexpr uint8_t TXF_HDMI = 0x02;
    static constexpr uint8_t TXF_HPD = 0x08;

    explicit it66121_hdmitx_drv(sdi_it66121* io);

    uint8_t DevDesc[DEV_DESC_LEN] = {};
    uint8_t TxFlags = 0;
    uint8_t AudioChannelEnable = 0;   // register 0xE0 value restored when audio starts
    uint8_t AudFs = 2;                // IEC 60958 sample-rate code of the running audio
    uint8_t AudioRestartCount = 0;
    uint8_t VideoSignalType = 0;      // input signal type bits for hdmitx_SetInputMode

    // ---- set-up ----
    void HDMITX_InitTxDev(const uint8_t* description);
    void InitHDMITX();
    // Runs a table up to its end row (and never beyond maxRows rows).
    void hdmitx_LoadRegSetting(const structRegSetEntry* table, int maxRows = 256);
    template <size_t N>
    void hdmitx_LoadRegSetting(const structRegSetEntry (&table)[N]) {
        hdmitx_LoadRegSetting(table, static_cast<int>(N));
    }
    void Switch_HDMITX_Bank(uint8_t bank);
    uint8_t HDMITX_OrReg_Byte(uint8_t reg, uint8_t bits);
    uint8_t HDMITX_AndReg_Byte(uint8_t reg, uint8_t bits);

    // ---- power and hot-plug ----
    void HDMITX_PowerOn();
    void HDMITX_PowerDown();
    // Reads the hot-plug state and serves pending interrupts; returns the
    // hot-plug bit.
    uint8_t CheckHDMITX(uint8_t* hotPlug, uint8_t* changed);

    // ---- video ----
    void HDMITX_EnableVideoOutput(IT66121_VIDEOPCLKLEVEL level, uint8_t inputMode, uint8_t outputMode,
                                  uint8_t hdmi);
    void HDMITX_DisableVideoOutput();
    void hdmitx_SetInputMode(uint8_t inputMode, uint8_t signalType);
    void hdmitx_SetCSCScale(uint8_t inputMode, uint8_t outputMode);
    void hdmitx_SetupAFE(IT66121_VIDEOPCLKLEVEL level);
    void hdmitx_FireAFE();
    void setHDMITX_VideoSignalType(uint8_t type);
    void setHDMITX_AVMute(uint8_t on);
    void setHDMITX_ColorDepth(uint8_t bitsPerPixel);

    // ---- DDC and EDID ----
    // Block n of the sink's EDID (128 bytes). 1 ok, 0 failed.
    uint8_t getHDMITX_EDIDBlock(int block, uint8_t* buffer);
    uint8_t getHDMITX_EDIDBytes(uint8_t* buffer, uint8_t segment, uint8_t offset, int count);
    void hdmitx_ClearDDCFIFO();
    void hdmitx_GenerateDDCSCLK();
    void hdmitx_AbortDDC();

    // ---- infoframes (payload PB1.. in pb) ----
    void HDMITX_EnableAVIInfoFrame(uint8_t enable, const uint8_t* pb = nullptr);
    void HDMITX_EnableAudioInfoFrame(uint8_t enable, const uint8_t* pb = nullptr);
    // pb: PB1..PB6 (PB1-PB3 the OUI); length 5 or 6.
    void HDMITX_EnableVSInfoFrame(uint8_t enable, const uint8_t* pb = nullptr, uint8_t length = 5);
    void hdmitx_SetSPDInfoFrame(const uint8_t* pb);
    void hdmitx_SetMPEGInfoFrame(const uint8_t* pb);
    void hdmitx_Set_GeneralPurpose_PKT(const uint8_t* header, const uint8_t* payload);

    // ---- audio ----
    void HDMITX_EnableAudioOutput(uint8_t audioType, uint8_t interface, uint32_t sampleRate,
                                  uint8_t channels, const uint8_t* chStat, uint32_t tmdsClock);
    void HDMITX_DisableAudioOutput();
    void setHDMITX_NCTS(uint8_t fsCode);
    void setHDMITX_LPCMAudio(uint8_t channels, uint8_t interface);
    void setHDMITX_NLPCMAudio(uint8_t interface);
    void setHDMITX_HBRAudio(uint8_t interface);
    void setHDMITX_DSDAudio();
    void setHDMITX_ChStat(const uint8_t* chStat);
    void setHDMITX_UpdateChStatFs(uint8_t fsCode);
    void setHDMITX_AudioChannelEnable(uint8_t enable);
    void hdmitx_AutoAdjustAudio();
    uint8_t hdmitx_IsAudioChang();

    // IEC 60958 sample-rate code of a rate in Hz (2, 48 kHz, for unknown rates).
    static uint8_t sampleRateCode(uint32_t hz);
    // Rate in Hz of a sample-rate code (48000 for an unknown code).
    static uint32_t sampleRateOf(uint8_t fsCode);
    // HDMI N value of a sample-rate code.
    static uint32_t nValue(uint8_t fsCode);

private:
    uint8_t read(uint8_t reg);
    uint8_t write(uint8_t reg, uint8_t value);
    uint8_t set(uint8_t reg, uint8_t mask, uint8_t value);
    // Polls the DDC status up to `tries` times, `gapMs` apart: 1 done,
    // 0 error bits, -1 neither.
    int waitDDC(int tries, unsigned gapMs, bool watchBusHang);
    // Writes n payload bytes to consecutive bank-1 registers from `first`,
    // stepping over `skip`, then the checksum of header and payload.
    void writeInfoFrame(const uint8_t header[3], const uint8_t* pb, int n, uint8_t first, uint8_t skip,
                        uint8_t sumReg, uint8_t enableReg);
    void holdAudioReset(bool hold);
    // Audio interface registers for a format whose channel-enable value
    // (register 0xE0) is ctrl0; the channels stay off until the release.
    void writeAudioFormat(uint8_t ctrl0, bool spdif, uint8_t type);

    sdi_it66121* io_;
};
