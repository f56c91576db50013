/*
 * Drives an HDMI transmitter chip through byte register accesses made by io_. Set-up replays
 * register tables. Video and audio are then configured separately, each while its bits in SW_RST
 * are held, and released as the last step. Video comes first, because enabling it puts audio back
 * into reset. Methods that select register bank 1 go back to bank 0 before they return, and those
 * that select no bank rely on that. TxFlags, VideoSignalType, AudioChannelEnable and AudFs carry
 * settings from one call to the next, so a restart can reuse them.
 */
#include "it66121_hdmitx_drv.h"

#include <cstring>

#include "platform/pf.h"
#include "sdi_it66121.h"

using namespace it66121_reg;
using namespace it66121;

const uint8_t it66121_hdmitx_drv::InstanceData[DEV_DESC_LEN] = {
    0x00, sdi_it66121::I2C_ADDR, 0x40, 0x00, 0x01, 0x00, 0x01, 0x02,
};

namespace {

// SW_RST bits.
constexpr uint8_t RST_DDC = 0x01;
constexpr uint8_t RST_AUDIO_FIFO = 0x04;
constexpr uint8_t RST_VIDEO = 0x08;
constexpr uint8_t RST_AUDIO = 0x10;
constexpr uint8_t RST_AFE = 0x20;
constexpr uint8_t RST_AUDIO_ALL = RST_AUDIO | RST_AUDIO_FIFO;
constexpr uint8_t SW_RST_VIDEO_ON = 0x1D;    // video set-up: everything but the AFE held
// This is 0x1D without RST_VIDEO (0x08). Both audio bits stay set, so audio is silent after a
// video set-up until holdAudioReset(false) runs.
constexpr uint8_t SW_RST_VIDEO_RUN = 0x15;   // video released

// Interrupt and status bits.
constexpr uint8_t INT1_AUDIO_FIFO = 0x80;
constexpr uint8_t INT1_DDC_FIFO = 0x10;
constexpr uint8_t INT1_DDC_HANG = 0x04;
constexpr uint8_t INT1_HPD_CHANGE = 0x01;
constexpr uint8_t INT2_KEY_FAIL = 0x02;
constexpr uint8_t INT2_DDC_NOACK = 0x01;
constexpr uint8_t SYS_INT_PENDING = 0x80;
constexpr uint8_t SYS_HPD = 0x40;
constexpr uint8_t SYS_CLEAR_FIRE = 0x01;
constexpr uint8_t SYS_CLEAR_ARM = 0x02;
constexpr uint8_t MASK1_AUDIO_OVERFLOW = 0x80;
constexpr uint8_t MASK2_KEY_FAIL = 0x02;

// Bank register bits.
constexpr uint8_t BANK_BIT = 0x01;
constexpr uint8_t BANK_CSC_BYPASS = 0x10;

// DDC master.
constexpr uint8_t DDC_MASTER_HOST = 0x01;
constexpr uint8_t DDC_EDID_ADDR = 0xA0;
constexpr uint8_t DDC_CMD_EDID_READ = 0x03;
constexpr uint8_t DDC_CMD_FIFO_CLEAR = 0x09;
constexpr uint8_t DDC_CMD_GEN_SCLK = 0x0A;
constexpr uint8_t DDC_CMD_ABORT = 0x0F;
constexpr uint8_t DDC_DONE = 0x80;
constexpr uint8_t DDC_ERROR = 0x38;
// Largest number of bytes requested by one DDC read command; a 128-byte EDID block takes four
// bursts.
constexpr int DDC_BURST = 32;
constexpr int DDC_READY_POLLS = 200;
constexpr int DDC_READ_POLLS = 250;
constexpr int DDC_ABORT_POLLS = 200;
constexpr int EDID_BLOCK = 128;

// AFE.
constexpr uint8_t AFE_DRV_RESET = 0x10;
constexpr uint8_t AFE_DRV_OFF = 0x30;
constexpr uint8_t AFE_XP_BITS = 0x90;     // bits 7 and 4
constexpr uint8_t AFE_ISW_BITS = 0x89;    // bits 7, 3 and 0
constexpr uint8_t AFE_IP_BIT = 0x10;

// Input mode register.
constexpr uint8_t IN_KEEP = 0x03;
constexpr uint8_t IN_ENABLE = 0x01;
constexpr uint8_t IN_YUV422 = 0x40;
constexpr uint8_t IN_YUV444 = 0x80;

// Colour conversion.
constexpr uint8_t CSC_KEEP = 0x1C;
constexpr uint8_t CSC_BYPASS = 0;
constexpr uint8_t CSC_RGB2YUV = 2;
constexpr uint8_t CSC_YUV2RGB = 3;
constexpr uint8_t COLOR_MODE_MASK = 0x03;
constexpr uint8_t COLOR_RGB = 0;

constexpr uint8_t INFOFRAME_ON = 0x03;
constexpr uint8_t GCP_SEND = 0x03;

// Audio.
constexpr uint8_t AUD_WORD_24BIT = 0xC0;
constexpr uint8_t AUD_SPDIF = 0x10;
constexpr uint8_t AUD_CHANNELS = 0x0F;
constexpr uint8_t AUD_CTRL1_DEFAULT = 0x01;
constexpr uint8_t AUD_FIFOMAP_DEFAULT = 0xE4;   // FIFO n takes sample word n
constexpr uint8_t AUD_TYPE_NLPCM = 0x02;
constexpr uint8_t AUD_TYPE_HBR = 0x08;
constexpr uint8_t AUD_TYPE_DSD = 0x10;
constexpr uint8_t AUDIO_CLK_ON = 0x15;
constexpr uint8_t CH_STAT_NON_AUDIO = 0x02;
constexpr uint8_t CH_STAT_MAX_24BIT = 0x0B;

struct RateCode {
    uint32_t hz;
    uint8_t code;
};
// The codes serve two uses: they go into the channel status as the sampling frequency and they
// select N in kNValues. A rate added here needs a row there too, or it gets kDefaultN.
const RateCode kRateCodes[] = {
    {44100, 0}, {48000, 2}, {32000, 3}, {88200, 8}, {768000, 9},
    {96000, 10}, {176400, 12}, {192000, 14},
};
constexpr uint8_t kDefaultRateCode = 2;

struct NByCode {
    uint8_t code;
    uint32_t n;
};
// N from the HDMI audio clock relation, where 128 * rate / N gives the CTS reference rate: 128 *
// 48000 / 6144 = 1000 Hz, and 128 * 44100 / 6272 = 900 Hz.
const NByCode kNValues[] = {
    {0, 6272}, {2, 6144}, {3, 4096}, {8, 12544}, {9, 24576}, {10, 12288}, {12, 25088}, {14, 24576},
};
constexpr uint32_t kDefaultN = 6144;

// Two sample channels per audio sample word, at most four words.
uint8_t sampleWords(uint8_t channels) {
    // Rounds an odd count up, so 3 channels need 2 words. The clamps turn 0 channels into 1 word
    // and anything above 8 into 4.
    int words = (channels + 1) / 2;
    if (words < 1) words = 1;
    if (words > 4) words = 4;
    return static_cast<uint8_t>(words);
}

// Returns the byte that brings the sum of start, the bytes and itself to 0 modulo 256, as
// infoframes require. A sum of 0 gives 0x100, which the cast cuts to 0.
uint8_t checksum(const uint8_t* bytes, int n, uint8_t start = 0) {
    uint8_t sum = start;
    for (int i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(0x100 - sum);
}

}  // namespace

// The pointer is stored unchecked and every register access goes through it, so it must be valid
// before the chip is touched.
it66121_hdmitx_drv::it66121_hdmitx_drv(sdi_it66121* io) : io_(io) {}

uint8_t it66121_hdmitx_drv::read(uint8_t reg) { return io_->HDMITX_ReadI2C_Byte(reg); }
uint8_t it66121_hdmitx_drv::write(uint8_t reg, uint8_t value) { return io_->HDMITX_WriteI2C_Byte(reg, value); }
// The value is given in register position, not shifted down: a field at bits 4 to 6 takes mask
// 0x70 and its code shifted left by 4.
uint8_t it66121_hdmitx_drv::set(uint8_t reg, uint8_t mask, uint8_t value) {
    return io_->HDMITX_SetI2C_Byte(reg, mask, value);
}

// ---- set-up -------------------------------------------------------------------

void it66121_hdmitx_drv::HDMITX_InitTxDev(const uint8_t* description) {
    // Copies DEV_DESC_LEN bytes whatever the caller passes, so a shorter array would be read past
    // its end. Null keeps the present description.
    if (description) std::memcpy(DevDesc, description, DEV_DESC_LEN);
}

void it66121_hdmitx_drv::InitHDMITX() {
    // The tables run in sequence, so a register that occurs in two of them ends with the later
    // value. Only the chip is changed: AudioChannelEnable and AudFs are not set until an audio
    // set-up runs.
    hdmitx_LoadRegSetting(HDMITX_Init_Table);
    hdmitx_LoadRegSetting(HDMITX_DefaultVideo_Table);
    hdmitx_LoadRegSetting(HDMITX_SetHDMI_Table);
    hdmitx_LoadRegSetting(HDMITX_DefaultAVIInfo_Table);
    hdmitx_LoadRegSetting(HDMITX_DeaultAudioInfo_Table);
    hdmitx_LoadRegSetting(HDMITX_Aud_CHStatus_LPCM_20bit_48Khz);
    hdmitx_LoadRegSetting(HDMITX_AUD_SPDIF_2ch_24bit);
}

// Plays rows until the end row or until maxRows, whichever comes first. Wait rows block the
// calling thread.
void it66121_hdmitx_drv::hdmitx_LoadRegSetting(const structRegSetEntry* table, int maxRows) {
    if (!table) return;
    for (int i = 0; i < maxRows; ++i) {
        const structRegSetEntry& row = table[i];
        // A row with no mask and no value cannot change a register, so its reg field is free to
        // hold a wait in milliseconds: {5, 0, 0} sleeps 5 ms, while {0, 0, 0} ends the table.
        if (row.mask == 0 && row.value == 0) {
            if (row.reg == 0) return;   // end row
            pf::msleep(row.reg);        // wait row
        } else if (row.mask == 0xFF) {
            // With all eight bits replaced the old content does not matter, so the register is
            // written without a masked update.
            write(row.reg, row.value);
        } else if (row.mask != 0) {
            set(row.reg, row.mask, row.value);
        }
        // mask 0 with a value: no bits to set
    }
}

// BANK_CTRL also holds the colour conversion bypass bit. The one-bit mask keeps a bank change from
// altering it.
void it66121_hdmitx_drv::Switch_HDMITX_Bank(uint8_t bank) { set(BANK_CTRL, BANK_BIT, bank & BANK_BIT); }

uint8_t it66121_hdmitx_drv::HDMITX_OrReg_Byte(uint8_t reg, uint8_t bits) { return set(reg, bits, bits); }

// Here bits names what to keep, the reverse of the mask given to set(): 0xFE clears bit 0 and
// leaves the others.
uint8_t it66121_hdmitx_drv::HDMITX_AndReg_Byte(uint8_t reg, uint8_t bits) {
    return write(reg, static_cast<uint8_t>(read(reg) & bits));
}

// ---- power and hot-plug ---------------------------------------------------------

void it66121_hdmitx_drv::HDMITX_PowerOn() { hdmitx_LoadRegSetting(HDMITX_PwrOn_Table); }

void it66121_hdmitx_drv::HDMITX_PowerDown() { hdmitx_LoadRegSetting(HDMITX_PwrDown_Table); }

// Poll entry for hot-plug and interrupts. It returns the present hot-plug level and compares it
// with the level saved in TxFlags, so a change is noticed even without a pending interrupt. Either
// output pointer may be null.
uint8_t it66121_hdmitx_drv::CheckHDMITX(uint8_t* hotPlug, uint8_t* changed) {
    const uint8_t sys = read(SYS_STATUS);
    const uint8_t hpd = (sys & SYS_HPD) ? 1 : 0;
    uint8_t hpdChanged = hpd != ((TxFlags & TXF_HPD) ? 1 : 0);

    if (sys & SYS_INT_PENDING) {
        const uint8_t int1 = read(INT_STAT1);
        if (int1 & INT1_AUDIO_FIFO) {
            set(SW_RST, RST_AUDIO_ALL, RST_AUDIO_ALL);
            set(SW_RST, RST_AUDIO_ALL, 0);
        }
        if (int1 & INT1_DDC_FIFO) hdmitx_ClearDDCFIFO();
        if (int1 & INT1_DDC_HANG) hdmitx_AbortDDC();
        // Covers an unplug and replug between two polls: the level then equals the saved one, and
        // only this latched bit shows that the sink went away.
        if (int1 & INT1_HPD_CHANGE) hpdChanged = 1;

        const uint8_t int2 = read(INT_STAT2);
        // A key failure is masked instead of being handled, so a lasting one does not keep raising
        // the interrupt.
        if (int2 & INT2_KEY_FAIL) set(INT_MASK2, MASK2_KEY_FAIL, MASK2_KEY_FAIL);
        if (int2 & INT2_DDC_NOACK) hdmitx_AbortDDC();

        // Acknowledging comes after the status bits were read and acted on; clearing first would
        // lose the events.
        write(INT_STAT3, read(INT_STAT3));
        write(INT_CLR0, 0xFF);
        write(INT_CLR1, 0xFF);
        // The clear is a pulse: the fire bit is raised and then lowered by the next write, with
        // the arm bit set in both. The other bits repeat the value read at the start of the poll.
        write(SYS_STATUS, static_cast<uint8_t>(sys | SYS_CLEAR_FIRE | SYS_CLEAR_ARM));
        write(SYS_STATUS, static_cast<uint8_t>((sys & ~SYS_CLEAR_FIRE) | SYS_CLEAR_ARM));
    }
    // Switches the output drivers off on the change to unplugged, not on every poll without a
    // sink. Plugging in again does not restart them here; that takes a video set-up or
    // hdmitx_FireAFE.
    if (hpdChanged && !hpd) write(AFE_DRV, AFE_DRV_OFF);

    TxFlags = static_cast<uint8_t>(hpd ? (TxFlags | TXF_HPD) : (TxFlags & ~TXF_HPD));
    if (hotPlug) *hotPlug = hpd;
    if (changed) *changed = hpdChanged;
    return hpd;
}

// ---- video ------------------------------------------------------------------------

void it66121_hdmitx_drv::HDMITX_EnableVideoOutput(IT66121_VIDEOPCLKLEVEL level, uint8_t inputMode,
                                                  uint8_t outputMode, uint8_t hdmi) {
    // Writes the whole register, so running audio is stopped as well and has to be enabled again
    // afterwards.
    write(SW_RST, SW_RST_VIDEO_ON);
    TxFlags = static_cast<uint8_t>(hdmi ? (TxFlags | TXF_HDMI) : (TxFlags & ~TXF_HDMI));
    Switch_HDMITX_Bank(1);
    // Clears the colour format of the previous mode from the AVI data. HDMITX_EnableAVIInfoFrame
    // has to supply the new value.
    write(B1_AVI_PB1, 0);
    Switch_HDMITX_Bank(0);
    // Mutes the sink before the format changes. Nothing in this method lifts the mute, so the
    // caller has to call setHDMITX_AVMute(0) once the picture is ready. DVI has no general control
    // packet, hence the condition.
    if (hdmi) setHDMITX_AVMute(1);
    // Uses the stored signal type, so setHDMITX_VideoSignalType must have been called before this
    // set-up to have an effect on it.
    hdmitx_SetInputMode(inputMode, VideoSignalType);
    hdmitx_SetCSCScale(inputMode, outputMode);
    write(HDMI_MODE, hdmi ? 1 : 0);
    hdmitx_SetupAFE(level);
    write(SW_RST, SW_RST_VIDEO_RUN);
    hdmitx_FireAFE();
}

// Holds the video logic in reset before the drivers go off. hdmitx_FireAFE alone does not undo
// this, since it leaves RST_VIDEO set; a full HDMITX_EnableVideoOutput does. Audio is untouched.
void it66121_hdmitx_drv::HDMITX_DisableVideoOutput() {
    set(SW_RST, RST_VIDEO, RST_VIDEO);
    write(AFE_DRV, AFE_DRV_OFF);
    set(AFE_XP, AFE_XP_BITS, 0);
    set(AFE_ISW, AFE_ISW_BITS, 0);
}

void it66121_hdmitx_drv::hdmitx_SetInputMode(uint8_t inputMode, uint8_t signalType) {
    // Bits 0 and 1 survive from the chip, with bit 0 forced on, and the rest is rebuilt. For
    // example, input mode 2 with signal type 0x05 gives 0x01 | 0x80 | 0x04 | 0x10 = 0x95 when bit
    // 1 was clear.
    uint8_t v = static_cast<uint8_t>((read(INPUT_MODE) & IN_KEEP) | IN_ENABLE);
    switch (inputMode & COLOR_MODE_MASK) {
    case 1: v |= IN_YUV422; break;
    case 2: v |= IN_YUV444; break;
    default: break;
    }
    // Signal type bits 2, 1, 0, 3 go to register bits 2, 3, 4, 5.
    if (signalType & 0x04) v |= 0x04;
    if (signalType & 0x02) v |= 0x08;
    if (signalType & 0x01) v |= 0x10;
    if (signalType & 0x08) v |= 0x20;
    write(INPUT_MODE, v);
}

void it66121_hdmitx_drv::hdmitx_SetCSCScale(uint8_t inputMode, uint8_t outputMode) {
    // Matrix by the input type's bits 5:4: BT.601 full, BT.709 full, BT.601
    // limited, BT.709 limited.
    static const CscMatrix* const kYuvToRgb[4] = {
        &bCSCMtx_YUV2RGB_ITU601_0_255, &bCSCMtx_YUV2RGB_ITU709_0_255,
        &bCSCMtx_YUV2RGB_ITU601_16_235, &bCSCMtx_YUV2RGB_ITU709_16_235,
    };
    static const CscMatrix* const kRgbToYuv[4] = {
        &bCSCMtx_RGB2YUV_ITU601_0_255, &bCSCMtx_RGB2YUV_ITU709_0_255,
        &bCSCMtx_RGB2YUV_ITU601_16_235, &bCSCMtx_RGB2YUV_ITU709_16_235,
    };
    // The low two bits give the colour format and bits 5:4 the matrix. Input 0x12 with output 0 is
    // YUV 4:4:4 to RGB with index 1, the BT.709 full range matrix. The output mode contributes
    // only its format.
    const uint8_t in = inputMode & COLOR_MODE_MASK;
    const uint8_t out = outputMode & COLOR_MODE_MASK;
    const bool inYuv = in == 1 || in == 2;
    const bool outYuv = out == 1 || out == 2;
    const int range = (inputMode >> 4) & 0x03;

    uint8_t mode = CSC_RGB2YUV;
    const CscMatrix* matrix = nullptr;
    if (inYuv && out == COLOR_RGB) {
        mode = CSC_YUV2RGB;
        matrix = kYuvToRgb[range];
    } else if (in == COLOR_RGB && outYuv) {
        mode = CSC_RGB2YUV;
        matrix = kRgbToYuv[range];
    } else if ((in == COLOR_RGB && out == COLOR_RGB) || (inYuv && outYuv)) {
        // Both sides are RGB or both are YUV, so no matrix is needed. Going from 4:2:2 to 4:4:4
        // also counts as bypass here.
        mode = CSC_BYPASS;
        set(BANK_CTRL, BANK_CSC_BYPASS, BANK_CSC_BYPASS);
    }
    // The bypass is lifted only after all coefficients are loaded, so pixels do not pass through a
    // half-written matrix.
    if (matrix) {
        Switch_HDMITX_Bank(0);
        for (int i = 0; i < CSC_MATRIX_BYTES; ++i) write(static_cast<uint8_t>(CSC_MATRIX + i), matrix->b[i]);
        set(BANK_CTRL, BANK_CSC_BYPASS, 0);
    }
    // Replaces the mode in bits 0 and 1 and keeps bits 2 to 4 of the register; bits 5 to 7 become
    // 0.
    write(CSC_CTRL, static_cast<uint8_t>((read(CSC_CTRL) & CSC_KEEP) | mode));
}

void it66121_hdmitx_drv::hdmitx_SetupAFE(IT66121_VIDEOPCLKLEVEL level) {
    // The drivers stay in reset while the clock-dependent settings change. Levels other than
    // IT66121_PCLK_HIGH share the second set of values.
    write(AFE_DRV, AFE_DRV_RESET);
    if (level == IT66121_PCLK_HIGH) {
        set(AFE_XP, AFE_XP_BITS, 0x80);
        set(AFE_ISW, AFE_ISW_BITS, 0x80);
        set(AFE_IP, AFE_IP_BIT, 0);
    } else {
        set(AFE_XP, AFE_XP_BITS, 0x10);
        set(AFE_ISW, AFE_ISW_BITS, 0x09);
        set(AFE_IP, AFE_IP_BIT, AFE_IP_BIT);
    }
    set(SW_RST, RST_AFE | RST_VIDEO, 0);
    write(AFE_DRV, 0);
    // Gives the analogue part a millisecond out of reset before the caller goes on to release the
    // outputs.
    pf::msleep(1);
}

// Selects bank 0 itself, so it also works when called on its own, for instance to switch the
// drivers back on after CheckHDMITX turned them off.
void it66121_hdmitx_drv::hdmitx_FireAFE() {
    Switch_HDMITX_Bank(0);
    write(AFE_DRV, 0);
}

// Only stores the value; the chip sees it at the next HDMITX_EnableVideoOutput.
void it66121_hdmitx_drv::setHDMITX_VideoSignalType(uint8_t type) { VideoSignalType = type; }

void it66121_hdmitx_drv::setHDMITX_AVMute(uint8_t on) {
    Switch_HDMITX_Bank(0);
    set(AV_MUTE, 0x01, on ? 1 : 0);
    // Changing the mute bit is not enough: the general control packet that carries it to the sink
    // has to be sent too. The bit shares its register with the colour depth, which the one-bit
    // mask leaves alone.
    write(GCP_CTRL, GCP_SEND);
}

void it66121_hdmitx_drv::setHDMITX_ColorDepth(uint8_t bitsPerPixel) {
    // Colour depth field of the general control packet (0 = not indicated).
    uint8_t code = 0;
    // The argument counts bits of the whole pixel, not of one component: 10 bits per component is
    // 30, which gives code 5 and puts 0x50 in the register. 24 and other values give 0.
    switch (bitsPerPixel) {
    case 30: code = 5; break;
    case 36: code = 6; break;
    case 48: code = 7; break;
    default: break;
    }
    Switch_HDMITX_Bank(0);
    set(AV_MUTE, 0x70, static_cast<uint8_t>(code << 4));
    write(GCP_CTRL, GCP_SEND);
}

// ---- DDC and EDID ----------------------------------------------------------------

void it66121_hdmitx_drv::hdmitx_ClearDDCFIFO() {
    write(DDC_MASTER, DDC_MASTER_HOST);
    write(DDC_CMD, DDC_CMD_FIFO_CLEAR);
}

void it66121_hdmitx_drv::hdmitx_GenerateDDCSCLK() {
    write(DDC_MASTER, DDC_MASTER_HOST);
    write(DDC_CMD, DDC_CMD_GEN_SCLK);
}

// Returns 1 when the transfer is done, 0 on an error and -1 when the tries run out, so a plain
// truth test would take a time-out for success. Done is tested first and wins if error bits are
// set as well.
int it66121_hdmitx_drv::waitDDC(int tries, unsigned gapMs, bool watchBusHang) {
    for (int i = 0; i < tries; ++i) {
        const uint8_t st = read(DDC_STATUS);
        if (st & DDC_DONE) return 1;
        if (st & DDC_ERROR) return 0;
        if (watchBusHang && (read(INT_STAT1) & INT1_DDC_HANG)) return 0;
        if (gapMs) pf::msleep(gapMs);
    }
    return -1;
}

void it66121_hdmitx_drv::hdmitx_AbortDDC() {
    set(SW_RST, RST_DDC, RST_DDC);
    write(DDC_MASTER, DDC_MASTER_HOST);
    // The abort is sent twice and the outcome of each wait is ignored. With 200 polls of 1 ms
    // each, a stuck bus can block the caller for about 400 ms.
    for (int i = 0; i < 2; ++i) {
        write(DDC_CMD, DDC_CMD_ABORT);
        waitDDC(DDC_ABORT_POLLS, 1, false);
    }
}

uint8_t it66121_hdmitx_drv::getHDMITX_EDIDBlock(int block, uint8_t* buffer) {
    // A DDC segment holds 256 bytes, or two EDID blocks, so block 3 is segment 1 at offset 128.
    // The buffer must have room for 128 bytes.
    if (!buffer || block < 0 || block > 255) return 0;
    return getHDMITX_EDIDBytes(buffer, static_cast<uint8_t>(block / 2),
                               static_cast<uint8_t>((block & 1) * EDID_BLOCK), EDID_BLOCK);
}

uint8_t it66121_hdmitx_drv::getHDMITX_EDIDBytes(uint8_t* buffer, uint8_t segment, uint8_t offset, int count) {
    // A read may reach the end of its segment but not cross it: offset 128 with count 128 passes,
    // 129 with 128 does not. This also keeps offset + done within a byte below.
    if (!buffer || count <= 0 || offset + count > 256) return 0;
    if (read(INT_STAT1) & INT1_DDC_HANG) hdmitx_AbortDDC();
    hdmitx_ClearDDCFIFO();
    Switch_HDMITX_Bank(0);

    int done = 0;
    while (done < count) {
        // The last burst takes what is left, so 40 bytes are read as 32 and 8.
        const int burst = count - done < DDC_BURST ? count - done : DDC_BURST;
        hdmitx_ClearDDCFIFO();
        // Only a reported error or bus hang stops the read. A time-out returns -1 and the read
        // command is still sent.
        if (waitDDC(DDC_READY_POLLS, 0, true) == 0) {
            hdmitx_AbortDDC();
            return 0;
        }
        write(DDC_MASTER, DDC_MASTER_HOST);
        write(DDC_HEADER, DDC_EDID_ADDR);
        write(DDC_OFFSET, static_cast<uint8_t>(offset + done));
        write(DDC_COUNT, static_cast<uint8_t>(burst));
        write(DDC_SEGMENT, segment);
        write(DDC_CMD, DDC_CMD_EDID_READ);
        int st = -1;
        // Sleeps before each status read, so a burst takes at least 1 ms and gives up after about
        // 250 ms. When a later burst fails, the earlier ones are already in the buffer, so its
        // content counts only if 1 is returned.
        for (int i = 0; i < DDC_READ_POLLS && st < 0; ++i) {
            pf::msleep(1);
            st = waitDDC(1, 0, false);
        }
        if (st != 1) return 0;   // error bits or time-out
        // The same register is read each time; the FIFO behind it supplies the next byte.
        for (int i = 0; i < burst; ++i) buffer[done + i] = read(DDC_FIFO);
        done += burst;
    }
    return 1;
}

// ---- infoframes --------------------------------------------------------------------

void it66121_hdmitx_drv::writeInfoFrame(const uint8_t header[3], const uint8_t* pb, int n, uint8_t first,
                                        uint8_t skip, uint8_t sumReg, uint8_t enableReg) {
    // Shared path for frames whose data bytes lie in consecutive registers, apart from one
    // optional gap. The body and checksum are written in bank 1, the enable in bank 0 after they
    // are complete.
    Switch_HDMITX_Bank(1);
    uint8_t reg = first;
    for (int i = 0; i < n; ++i, ++reg) {
        // Steps over the register that holds the checksum in the middle of the data. SPD passes 0,
        // which its register count never meets, so it has no gap.
        if (reg == skip) ++reg;
        write(reg, pb[i]);
    }
    // The inner subtraction turns the header's checksum back into its sum. For AVI, 0x82 + 0x02 +
    // 0x0D = 0x91, the checksum is 0x6F, and 0x100 - 0x6F restores 0x91 as the start value for the
    // data bytes.
    write(sumReg, checksum(pb, n, static_cast<uint8_t>(0x100 - checksum(header, 3))));
    Switch_HDMITX_Bank(0);
    write(enableReg, INFOFRAME_ON);
}

void it66121_hdmitx_drv::HDMITX_EnableAVIInfoFrame(uint8_t enable, const uint8_t* pb) {
    // A null pointer switches the frame off just as enable = 0 does.
    if (!enable || !pb) {
        write(AVI_INFOFRM_CTRL, 0);
        return;
    }
    static const uint8_t header[3] = {0x82, 0x02, AVI_INFOFRAME_LEN};
    // PB1-PB5 at 0x58-0x5C, checksum 0x5D, PB6-PB13 at 0x5E-0x65.
    writeInfoFrame(header, pb, AVI_INFOFRAME_LEN, B1_AVI_PB1, B1_AVI_PB1 + 5, B1_AVI_PB1 + 5, AVI_INFOFRM_CTRL);
}

void it66121_hdmitx_drv::HDMITX_EnableAudioInfoFrame(uint8_t enable, const uint8_t* pb) {
    if (!enable || !pb) {
        write(AUD_INFOFRM_CTRL, 0);
        return;
    }
    static const uint8_t header[3] = {0x84, 0x01, AUDIO_INFOFRAME_LEN};
    Switch_HDMITX_Bank(1);
    write(B1_AUD_PB1 + 0, pb[0]);
    write(B1_AUD_PB1 + 1, pb[1]);
    write(B1_AUD_PB1 + 3, pb[3]);
    write(B1_AUD_PB1 + 4, pb[4]);
    // pb[2] is not written, so the third register keeps what it held. The checksum is therefore
    // taken over the values read back and matches what is sent.
    uint8_t sent[5];
    for (int i = 0; i < 5; ++i) sent[i] = read(static_cast<uint8_t>(B1_AUD_PB1 + i));
    write(B1_AUD_PB1 + 5, checksum(sent, 5, static_cast<uint8_t>(0x100 - checksum(header, 3))));
    Switch_HDMITX_Bank(0);
    write(AUD_INFOFRM_CTRL, INFOFRAME_ON);
}

void it66121_hdmitx_drv::HDMITX_EnableVSInfoFrame(uint8_t enable, const uint8_t* pb, uint8_t length) {
    if (!enable || !pb) {
        write(VS_INFOFRM_CTRL, 0);
        return;
    }
    // The length enters only the checksum; it is not written to the chip here.
    const uint8_t header[3] = {0x81, 0x01, length};
    // PB1-PB3 (the OUI) are sent by the chip; PB4, PB5 and, for an extended
    // 3D structure, PB6 are written.
    const int n = (pb[4] & 0x80) ? 6 : 5;
    Switch_HDMITX_Bank(1);
    for (int i = 3; i < n; ++i) write(static_cast<uint8_t>(B1_VS_PB4 + i - 3), pb[i]);
    // The sum starts at pb[0], so the caller must fill in the OUI bytes even though they are not
    // written. The checksum register is the same with or without PB6.
    write(B1_VS_PB4 + 3, checksum(pb, n, static_cast<uint8_t>(0x100 - checksum(header, 3))));
    Switch_HDMITX_Bank(0);
    write(VS_INFOFRM_CTRL, INFOFRAME_ON);
}

void it66121_hdmitx_drv::hdmitx_SetSPDInfoFrame(const uint8_t* pb) {
    // Null leaves the frame as it is, unlike the AVI, audio and vendor frames, where it switches
    // them off.
    if (!pb) return;
    static const uint8_t header[3] = {0x83, 0x01, SPD_INFOFRAME_LEN};
    writeInfoFrame(header, pb, SPD_INFOFRAME_LEN, B1_SPD_SUM + 1, 0, B1_SPD_SUM, SPD_MPG_INFOFRM_CTRL);
}

void it66121_hdmitx_drv::hdmitx_SetMPEGInfoFrame(const uint8_t* pb) {
    if (!pb) return;
    static const uint8_t header[3] = {0x85, 0x01, MPEG_INFOFRAME_LEN};
    Switch_HDMITX_Bank(1);
    // The chip wants the fifth data byte repacked: bit 4 moves to bit 0 and bits 1:0 move to bits
    // 2:1, so 0x12 becomes 0x05. The checksum below still uses the byte in its original form.
    write(B1_MPG_FLAGS, static_cast<uint8_t>(((pb[4] >> 4) & 0x01) | ((pb[4] & 0x03) << 1)));
    for (int i = 0; i < 4; ++i) write(static_cast<uint8_t>(B1_MPG_FLAGS + 1 + i), pb[i]);
    write(B1_MPG_FLAGS + 5, checksum(pb, MPEG_INFOFRAME_LEN, static_cast<uint8_t>(0x100 - checksum(header, 3))));
    Switch_HDMITX_Bank(0);
    write(SPD_MPG_INFOFRM_CTRL, INFOFRAME_ON);
}

void it66121_hdmitx_drv::hdmitx_Set_GeneralPurpose_PKT(const uint8_t* header, const uint8_t* payload) {
    // Sends the caller's bytes unchanged, header first and payload directly behind it. No checksum
    // is added, so a packet type that needs one must bring it in the payload.
    if (!header || !payload) return;
    Switch_HDMITX_Bank(1);
    for (int i = 0; i < GEN_PKT_HEADER_LEN; ++i) write(static_cast<uint8_t>(B1_GEN_PKT + i), header[i]);
    for (int i = 0; i < GEN_PKT_PAYLOAD_LEN; ++i)
        write(static_cast<uint8_t>(B1_GEN_PKT + GEN_PKT_HEADER_LEN + i), payload[i]);
    Switch_HDMITX_Bank(0);
    write(GEN_PKT_CTRL, INFOFRAME_ON);
}

// ---- audio -------------------------------------------------------------------------

uint8_t it66121_hdmitx_drv::sampleRateCode(uint32_t hz) {
    for (const RateCode& r : kRateCodes)
        if (r.hz == hz) return r.code;
    // A rate missing from the table is treated as 48 kHz, both in the channel status and for N,
    // and no error is reported.
    return kDefaultRateCode;
}

uint32_t it66121_hdmitx_drv::sampleRateOf(uint8_t fsCode) {
    for (const RateCode& r : kRateCodes)
        if (r.code == fsCode) return r.hz;
    return 48000;
}

uint32_t it66121_hdmitx_drv::nValue(uint8_t fsCode) {
    for (const NByCode& e : kNValues)
        if (e.code == fsCode) return e.n;
    return kDefaultN;
}

void it66121_hdmitx_drv::holdAudioReset(bool hold) { set(SW_RST, RST_AUDIO_ALL, hold ? RST_AUDIO_ALL : 0); }

void it66121_hdmitx_drv::HDMITX_EnableAudioOutput(uint8_t audioType, uint8_t interface, uint32_t sampleRate,
                                                  uint8_t channels, const uint8_t* chStat, uint32_t tmdsClock) {
    // The CTS value is counted by the chip from the TMDS clock; the clock is
    // kept for a measured CTS, which the LPCM set-up does not use.
    (void)tmdsClock;
    // Audio stays in reset through the whole set-up, so the chip does not process samples with a
    // mix of old and new settings.
    holdAudioReset(true);
    write(AUDIO_CLK, AUDIO_CLK_ON);
    const uint8_t fs = sampleRateCode(sampleRate);
    setHDMITX_NCTS(fs);

    // Default channel status for callers that pass none. Byte 4 has the inverted rate code in its
    // upper half: for 48 kHz, code 2 inverts to 0xD, giving 0xDB, with 0x02 in byte 3.
    uint8_t built[CH_STAT_LEN] = {0, 0, 0, fs, static_cast<uint8_t>(((~fs & 0x0F) << 4) | CH_STAT_MAX_24BIT)};
    if (!chStat) chStat = built;

    // Only LPCM writes the channel status bytes; the other types do not use chStat.
    switch (audioType) {
    case IT66121_AUDIO_NLPCM: setHDMITX_NLPCMAudio(interface); break;
    case IT66121_AUDIO_HBR: setHDMITX_HBRAudio(interface); break;
    case IT66121_AUDIO_DSD: setHDMITX_DSDAudio(); break;
    default:   // LPCM
        setHDMITX_ChStat(chStat);
        setHDMITX_LPCMAudio(channels, interface);
        break;
    }
    set(INT_MASK1, MASK1_AUDIO_OVERFLOW, 0);
    // writeAudioFormat left the channel bits off. They are switched on here, once the format is
    // complete and just before the reset is released.
    write(AUDIO_CTRL0, AudioChannelEnable);
    holdAudioReset(false);
}

// Leaves AudioChannelEnable alone, so setHDMITX_AudioChannelEnable(1) can resume the same format
// later.
void it66121_hdmitx_drv::HDMITX_DisableAudioOutput() { holdAudioReset(true); }

void it66121_hdmitx_drv::setHDMITX_NCTS(uint8_t fsCode) {
    const uint32_t n = nValue(fsCode);
    Switch_HDMITX_Bank(1);
    // N is a 20-bit value sent low byte first: 6144 is 0x1800 and goes out as 0x00, 0x18, 0x00.
    write(B1_N_VALUE, static_cast<uint8_t>(n & 0xFF));
    write(B1_N_VALUE + 1, static_cast<uint8_t>((n >> 8) & 0xFF));
    write(B1_N_VALUE + 2, static_cast<uint8_t>((n >> 16) & 0x0F));
    Switch_HDMITX_Bank(0);
    // Kept for hdmitx_AutoAdjustAudio, which restores the rate in the channel status after a FIFO
    // event.
    AudFs = fsCode;
}

void it66121_hdmitx_drv::writeAudioFormat(uint8_t ctrl0, bool spdif, uint8_t type) {
    write(AUDIO_CTRL0, static_cast<uint8_t>(ctrl0 & ~AUD_CHANNELS));
    write(AUDIO_CTRL1, AUD_CTRL1_DEFAULT);
    write(AUDIO_FIFOMAP, AUD_FIFOMAP_DEFAULT);
    write(AUDIO_CTRL3, spdif ? AUD_SPDIF : 0);
    write(AUDIO_SRC_FLAT, 0);
    write(AUDIO_TYPE, type);
}

void it66121_hdmitx_drv::setHDMITX_LPCMAudio(uint8_t channels, uint8_t interface) {
    const bool spdif = interface == IT66121_AUDIO_SPDIF;
    // S/PDIF carries one sample word (two channels).
    const uint8_t words = spdif ? 1 : sampleWords(channels);
    // One enable bit per sample word from bit 0 up: six channels over I2S need three words, giving
    // 0xC0 | 0x07 = 0xC7. S/PDIF gives 0xC0 | 0x10 | 0x01 = 0xD1 whatever the channel count.
    AudioChannelEnable = static_cast<uint8_t>(AUD_WORD_24BIT | (spdif ? AUD_SPDIF : 0) | ((1u << words) - 1));
    writeAudioFormat(AudioChannelEnable, spdif, 0);
}

void it66121_hdmitx_drv::setHDMITX_NLPCMAudio(uint8_t interface) {
    const bool spdif = interface == IT66121_AUDIO_SPDIF;
    AudioChannelEnable = static_cast<uint8_t>(AUD_WORD_24BIT | (spdif ? AUD_SPDIF : 0) | 0x01);
    writeAudioFormat(AudioChannelEnable, spdif, AUD_TYPE_NLPCM);
    // Marks the stream as non-PCM in the channel status, so a receiver does not play it as
    // samples. The bit stays set until setHDMITX_ChStat rewrites the byte for LPCM.
    Switch_HDMITX_Bank(1);
    set(B1_CH_STAT, CH_STAT_NON_AUDIO, CH_STAT_NON_AUDIO);
    Switch_HDMITX_Bank(0);
}

void it66121_hdmitx_drv::setHDMITX_HBRAudio(uint8_t interface) {
    const bool spdif = interface == IT66121_AUDIO_SPDIF;
    // Enables all four sample words over I2S (0xCF), but a single one over S/PDIF (0xD1).
    AudioChannelEnable = static_cast<uint8_t>(AUD_WORD_24BIT | (spdif ? AUD_SPDIF | 0x01 : AUD_CHANNELS));
    writeAudioFormat(AudioChannelEnable, spdif, AUD_TYPE_HBR);
}

void it66121_hdmitx_drv::setHDMITX_DSDAudio() {
    AudioChannelEnable = static_cast<uint8_t>(AUD_WORD_24BIT | AUD_CHANNELS);
    writeAudioFormat(AudioChannelEnable, false, AUD_TYPE_DSD);
}

void it66121_hdmitx_drv::setHDMITX_ChStat(const uint8_t* chStat) {
    if (!chStat) return;
    Switch_HDMITX_Bank(1);
    // Five bytes are needed from the caller: the first three go to consecutive registers, the last
    // two to the pair that starts at B1_CH_STAT_FS.
    for (int i = 0; i < 3; ++i) write(static_cast<uint8_t>(B1_CH_STAT + i), chStat[i]);
    write(B1_CH_STAT_FS, chStat[3]);
    write(B1_CH_STAT_FS + 1, chStat[4]);
    Switch_HDMITX_Bank(0);
}

// Changes only the rate. The upper half of the next byte takes the inverted code, so 14 gives
// 0x10, and the word length in its lower half is kept.
void it66121_hdmitx_drv::setHDMITX_UpdateChStatFs(uint8_t fsCode) {
    Switch_HDMITX_Bank(1);
    write(B1_CH_STAT_FS, fsCode);
    set(B1_CH_STAT_FS + 1, 0xF0, static_cast<uint8_t>((~fsCode & 0x0F) << 4));
    Switch_HDMITX_Bank(0);
}

void it66121_hdmitx_drv::setHDMITX_AudioChannelEnable(uint8_t enable) {
    Switch_HDMITX_Bank(0);
    // The two branches run in opposite order, so the channel bits change only while the audio
    // logic is in reset.
    if (enable) {
        write(AUDIO_CTRL0, AudioChannelEnable);
        holdAudioReset(false);
    } else {
        holdAudioReset(true);
        write(AUDIO_CTRL0, static_cast<uint8_t>(AudioChannelEnable & ~AUD_CHANNELS));
    }
}

uint8_t it66121_hdmitx_drv::hdmitx_IsAudioChang() {
    Switch_HDMITX_Bank(0);
    // Only looks at the FIFO bit and does not acknowledge it.
    return (read(INT_STAT1) & INT1_AUDIO_FIFO) ? 1 : 0;
}

void it66121_hdmitx_drv::hdmitx_AutoAdjustAudio() {
    if (!hdmitx_IsAudioChang()) return;
    // Stops audio, writes the rate again and restarts, which resets the FIFO on the way. It reuses
    // AudFs and AudioChannelEnable, so an audio set-up must have run before.
    ++AudioRestartCount;
    setHDMITX_AudioChannelEnable(0);
    setHDMITX_UpdateChStatFs(AudFs);
    setHDMITX_AudioChannelEnable(1);
}
