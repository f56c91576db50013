/*
 * Keeps the HDMI output in step with the attached display: after a plug event it reads the
 * display's EDID, picks HDMI or plain output, colour format and audio from it, and then programs
 * the driver. Requests for a display mode or audio option only store members and raise
 * ModeChangePending or AudioChangePending; HDMITX_DevLoopProc acts on them on a later pass, once a
 * display is present and hot-plug reports no new change. RxCapability carries the parse result
 * from the EDID code to the loop. EDIDBuf and InfoFrameBuf are shared work buffers, overwritten by
 * the next block read or frame built.
 */
#include "it66121_hdmitx_sys.h"

#include <cstdio>
#include <cstring>

#include "core/global.h"
#include "it66121_hdmitx_drv.h"

// The arguments are evaluated only when g_debugSwitch is 254, so they must have no side effects.
// The do-while form lets the macro stand as one statement after an unbraced if.
#define TX_DBG(...)                                         \
    do {                                                    \
        if (g_debugSwitch == 254) std::printf(__VA_ARGS__); \
    } while (0)

namespace {

// Timing of each video identification code the transmitter accepts.
struct VicMode {
    uint8_t vic;
    // In Hz, before pixel repetition: 480i is listed at 13.5 MHz with pixelRepeat 1, which makes
    // 27 MHz on the link.
    uint32_t pixelClock;
    uint8_t aspect169;
    uint8_t colorimetry709;
    uint8_t pixelRepeat;
};
const VicMode kVicModes[] = {
    {1, 25000000, 0, 0, 0},
    {2, 27000000, 0, 0, 0},   {17, 27000000, 0, 0, 0},
    {3, 27000000, 1, 0, 0},   {18, 27000000, 1, 0, 0},
    {6, 13500000, 0, 0, 1},   {21, 13500000, 0, 0, 1},
    {7, 13500000, 1, 0, 1},   {22, 13500000, 1, 0, 1},
    {4, 74250000, 1, 1, 0},   {5, 74250000, 1, 1, 0},   {19, 74250000, 1, 1, 0},
    {20, 74250000, 1, 1, 0},  {32, 74250000, 1, 1, 0},  {33, 74250000, 1, 1, 0},
    {34, 74250000, 1, 1, 0},
    {16, 148500000, 1, 1, 0}, {31, 148500000, 1, 1, 0},
    {61, 74250000, 1, 1, 0},
};
// VIC 61 is set up with its timing but kept as VIC 0 (not sent in the AVI
// infoframe).
constexpr uint8_t kVicStoredAsZero = 61;

constexpr uint32_t kLevelHighAbove = 80000000;
constexpr uint32_t kLevelMediumAbove = 20000000;

const uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr int kEdidExtensionCount = 126;
constexpr uint8_t kCeaTag = 0x02;
constexpr uint8_t kCeaRevision = 0x03;
constexpr int kCeaFirstDataBlock = 4;
constexpr int kCeaMinDtdOffset = 5;

enum CeaBlockTag { CEA_AUDIO = 1, CEA_VIDEO = 2, CEA_VENDOR = 3, CEA_SPEAKER = 4 };
constexpr uint32_t kHdmiOui = 0x000C03;
constexpr uint8_t kSvdNative = 0x80;
constexpr uint8_t kSvdExtended = 0x40;

// HDMI vendor block, bytes counted from the block's tag byte.
constexpr int kVsdbPhysAddr = 4;
constexpr int kVsdbDeepColor = 6;
constexpr uint8_t kVsdbDeepColorBits = 0x70;
constexpr int kVsdbMaxTmds = 7;
constexpr int kVsdbFlags = 8;
constexpr uint8_t kVsdbLatency = 0x80;
constexpr uint8_t kVsdbILatency = 0x40;
constexpr uint8_t kVsdbVideoPresent = 0x20;
constexpr int kVsdbAfterFlags = 9;
constexpr uint8_t kVsdb3DPresent = 0x80;

constexpr uint8_t kHdmiOuiBytes[3] = {0x03, 0x0C, 0x00};
constexpr uint8_t kVs3DFormat = 0x40;

}  // namespace

it66121_hdmitx_sys::it66121_hdmitx_sys(it66121_hdmitx_drv* drv) : drv_(drv) {}

void it66121_hdmitx_sys::InitHDMITX_Variable() {
    drv_->HDMITX_InitTxDev(it66121_hdmitx_drv::InstanceData);
    HPDStatus = 0;
    HPDChanged = 0;
}

// A code missing from the table cancels a pending mode change and leaves the stored mode as it
// was. A listed code is only stored here; the loop programs it when a display is present.
void it66121_hdmitx_sys::HDMITX_ChangeDisplayOption(IT66121_tagHDMI_Video_Type vic,
                                                    it66121_tagHDMI_OutputColorMode mode) {
    const VicMode* m = nullptr;
    for (const VicMode& e : kVicModes)
        if (e.vic == vic) m = &e;
    if (!m) {
        ModeChangePending = 0;
        return;
    }
    VIC = vic == kVicStoredAsZero ? 0 : vic;
    PixelClock = m->pixelClock;
    Aspect169 = m->aspect169;
    Colorimetry709 = m->colorimetry709;
    PixelRepeat = m->pixelRepeat;

    // The request enum and this member number the formats differently: YUV444 is 1 in the enum but
    // 2 here, and YUV422 is the reverse.
    uint8_t out = 0;
    if (mode == IT66121_OUT_YUV444) out = 2;
    else if (mode == IT66121_OUT_YUV422) out = 1;
    if ((OutputColorMode & INPUT_COLOR_MASK) == 0) out = 0;
    OutputColorMode = out;

    // Bits 1:0, the input colour mode, are kept while the other two flags are rebuilt, so nothing
    // lingers from the earlier mode. With colour mode 1, 1080p60 gives 0x31, 480p60 gives 0x21 and
    // full-range 640x480 gives 0x01.
    InputSignalType = static_cast<uint8_t>(InputSignalType & ~(INPUT_BT709 | INPUT_LIMITED));
    if (Colorimetry709) InputSignalType |= INPUT_BT709;
    if (vic != IT66121_VIC_640x480p60) InputSignalType |= INPUT_LIMITED;
    ModeChangePending = 1;
}

// ---- the loop -------------------------------------------------------------------------

void it66121_hdmitx_sys::HDMITX_DevLoopProc() {
    if (!LoopEnable) return;

    uint8_t hpd = 0, changed = 0;
    drv_->CheckHDMITX(&hpd, &changed);
    HPDStatus = hpd;
    HPDChanged = changed;

    // A pass that sees a change only prepares or shuts down. The output is set up on a following
    // pass that finds hot-plug high and unchanged.
    if (changed) {
        if (hpd) {
            drv_->HDMITX_PowerOn();
            // The return value can be ignored: RxCapability is cleared first, so a failed read
            // leaves HDMI_VSDB unset and the branch below picks non-HDMI output without audio.
            ParseEDID();
            // The display's abilities replace the format stored earlier: 4:4:4 wins when both
            // YCbCr bits are set, and RGB stays when neither is.
            OutputColorMode = 0;
            if (RxCapability.Flags & IT66121_RxCap::HDMI_VSDB) {
                HDMIMode = 1;
                AudioEnable = (RxCapability.VideoMode & IT66121_RxCap::CEA_BASIC_AUDIO) ? 1 : 0;
                if (RxCapability.VideoMode & IT66121_RxCap::CEA_YCBCR444) OutputColorMode = 2;
                else if (RxCapability.VideoMode & IT66121_RxCap::CEA_YCBCR422) OutputColorMode = 1;
            } else {
                HDMIMode = 0;
                AudioEnable = 0;
            }
            ModeChangePending = 1;
            AudioChangePending = 1;
        } else {
            drv_->HDMITX_DisableVideoOutput();
            drv_->HDMITX_PowerDown();
            AudioChangePending = 0;
        }
    } else if (hpd) {
        if (ModeChangePending) {
            HDMITX_SetOutput();
            ModeChangePending = 0;
        }
        // With audio enabled in HDMI mode, HDMITX_SetOutput has already started it and cleared the
        // flag, so this serves audio changes that come without a mode change. With audio disabled
        // the flag stays raised and the call returns at once.
        if (AudioChangePending) HDMITX_SetAudioOutput();
    }
}

uint8_t it66121_hdmitx_sys::pixelClockLevel() const {
    // Repetition counts towards the level: 13.5 MHz sent twice is 27 MHz, medium, while 148.5 MHz
    // is high. Before a mode is stored the clock is 0, which gives low.
    const uint64_t clock = uint64_t(PixelClock) * (1u + PixelRepeat);
    if (clock > kLevelHighAbove) return IT66121_PCLK_HIGH;
    if (clock > kLevelMediumAbove) return IT66121_PCLK_MEDIUM;
    return IT66121_PCLK_LOW;
}

// Audio stops before the video path is reprogrammed, and the mute is lifted last, once the
// infoframes match the new picture.
void it66121_hdmitx_sys::HDMITX_SetOutput() {
    drv_->HDMITX_DisableAudioOutput();
    drv_->setHDMITX_VideoSignalType(0);
    drv_->HDMITX_EnableVideoOutput(static_cast<IT66121_VIDEOPCLKLEVEL>(pixelClockLevel()), InputSignalType,
                                   OutputColorMode, HDMIMode);
    if (HDMIMode) {
        ConfigAVIInfoFrame(VIC, PixelRepeat);
        HDMITX_SetAudioOutput();
    } else {
        drv_->HDMITX_EnableAVIInfoFrame(0);
        drv_->HDMITX_EnableVSInfoFrame(0);
    }
    drv_->setHDMITX_AVMute(0);
    ModeChangePending = 0;
}

void it66121_hdmitx_sys::HDMITX_SetAudioOutput() {
    if (!AudioEnable) return;
    ConfigAudioInfoFrm();
    drv_->HDMITX_EnableAudioOutput(AudioType, IT66121_AUDIO_SPDIF, AudioSampleRate, AudioChannels, nullptr,
                                   static_cast<uint32_t>(uint64_t(PixelClock) * (1u + PixelRepeat)));
    AudioChangePending = 0;
}

// ---- infoframes ---------------------------------------------------------------------

void it66121_hdmitx_sys::ConfigAVIInfoFrame(uint8_t vic, uint8_t pixelRepeat) {
    InfoFrameBuf = {};
    InfoFrameBuf.type = 0x82;
    InfoFrameBuf.version = 0x02;
    InfoFrameBuf.length = it66121::AVI_INFOFRAME_LEN;
    uint8_t* pb = InfoFrameBuf.pb;
    switch (OutputColorMode) {
    case 1: pb[0] = 0x30; break;   // YCbCr 4:2:2, active format present
    case 2: pb[0] = 0x50; break;   // YCbCr 4:4:4
    default: pb[0] = 0x10; break;  // RGB
    }
    // A 16:9 BT.709 mode gives 0xA8 and a 4:3 standard-definition mode 0x58. The 0x08 says the
    // active picture has the same aspect ratio as the frame.
    pb[1] = static_cast<uint8_t>((Aspect169 ? 0x20 : 0x10) | (Colorimetry709 ? 0x80 : 0x40) | 0x08);
    pb[2] = 0;
    pb[3] = vic;
    pb[4] = pixelRepeat & 0x03;
    drv_->HDMITX_EnableAVIInfoFrame(1, pb);
}

void it66121_hdmitx_sys::ConfigAudioInfoFrm() {
    InfoFrameBuf = {};
    InfoFrameBuf.type = 0x84;
    InfoFrameBuf.version = 0x01;
    InfoFrameBuf.length = it66121::AUDIO_INFOFRAME_LEN;
    InfoFrameBuf.pb[0] = 1;   // two channels
    drv_->HDMITX_EnableAudioInfoFrame(1, InfoFrameBuf.pb);
}

void it66121_hdmitx_sys::ConfigfHdmiVendorSpecificInfoFrame(uint8_t structure3D) {
    InfoFrameBuf = {};
    InfoFrameBuf.type = 0x81;
    InfoFrameBuf.version = 0x01;
    // Frame packing (0), top-and-bottom (6), side-by-side half (8, with an
    // extension byte).
    const bool known = structure3D == 0 || structure3D == 6 || structure3D == 8;
    InfoFrameBuf.length = structure3D == 8 ? 6 : 5;
    uint8_t* pb = InfoFrameBuf.pb;
    std::memcpy(pb, kHdmiOuiBytes, 3);
    pb[3] = kVs3DFormat;
    // The structure code goes in the upper four bits: 6 becomes 0x60 and 8 becomes 0x80. An
    // unlisted value is sent as 0, the code for frame packing.
    pb[4] = known ? static_cast<uint8_t>(structure3D << 4) : 0;
    pb[5] = 0;
    drv_->HDMITX_EnableVSInfoFrame(1, pb, InfoFrameBuf.length);
}

// ---- EDID ---------------------------------------------------------------------------

uint8_t it66121_hdmitx_sys::ParseEDID() {
    // Nothing of an earlier sink survives a new parse.
    RxCapability = {};
    if (!drv_->getHDMITX_EDIDBlock(0, EDIDBuf)) return 0;
    // The 128 bytes of a valid block add up to 0 modulo 256, hence the 8-bit sum.
    uint8_t sum = 0;
    for (uint8_t b : EDIDBuf) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0 || std::memcmp(EDIDBuf, kEdidHeader, sizeof kEdidHeader) != 0) return 0;

    // The count must be taken before the loop, which reads the extensions into this same buffer.
    int extensions = EDIDBuf[kEdidExtensionCount];
    if (extensions > MAX_EDID_EXTENSIONS) extensions = MAX_EDID_EXTENSIONS;
    for (int block = 1; block <= extensions; ++block) {
        if (!drv_->getHDMITX_EDIDBlock(block, EDIDBuf)) continue;
        if (EDIDBuf[0] != kCeaTag || EDIDBuf[1] != kCeaRevision) continue;
        // Parsing another extension would overwrite VideoMode and the native mode, so the one that
        // held the HDMI vendor block keeps its values.
        if (RxCapability.Flags & IT66121_RxCap::HDMI_VSDB) continue;
        const uint8_t ok = ParseCEAEDID(EDIDBuf);
        TX_DBG("ParseCEAEDID err = %s\n", ok ? "SUCCESS" : "FAIL");
    }
    TX_DBG("RxCapability.IEEEOUI = %lx\n", static_cast<unsigned long>(RxCapability.IEEEOUI));
    return 1;
}

// Results are stored during the walk, so a return of 0 on a malformed block still leaves what
// earlier blocks gave, the HDMI flag included. VALID_CEA marks a completed walk.
uint8_t it66121_hdmitx_sys::ParseCEAEDID(const uint8_t* block) {
    if (!block || block[0] != kCeaTag || block[1] != kCeaRevision) return 0;
    RxCapability.VideoMode = block[3];
    RxCapability.NativeVDOMode = 0xFF;

    // Data blocks lie between byte 4 and the detailed-timing offset, which
    // the sink gives; it never reaches past byte 126 (127 is the checksum).
    int end = block[2];
    // An offset of 4 means an empty data area, so it also ends here, with VideoMode already
    // stored.
    if (end < kCeaMinDtdOffset) return 0;
    if (end > EDID_BLOCK_SIZE - 1) end = EDID_BLOCK_SIZE - 1;

    for (int off = kCeaFirstDataBlock; off < end;) {
        // The top three bits are the tag and the low five the payload length: 0x65 is tag 3 with 5
        // bytes.
        const int tag = block[off] >> 5;
        const int len = block[off] & 0x1F;
        if (off + len >= end) return 0;   // block runs past the data area
        const uint8_t* p = block + off + 1;
        switch (tag) {
        case CEA_AUDIO: {
            // Each descriptor takes three bytes: a length of 15 holds five, of which the first
            // four are kept.
            int count = len / 3;
            if (count > IT66121_RxCap::MAX_AUD_DES) count = IT66121_RxCap::MAX_AUD_DES;
            RxCapability.AUDDesCount = static_cast<uint8_t>(count);
            std::memcpy(RxCapability.AUDDes, p, static_cast<size_t>(count) * 3);
            TX_DBG("RxCapability.AUDDesCount = %d\n", count);
            break;
        }
        case CEA_VIDEO:
            for (int i = 0; i < len; ++i) {
                if (p[i] & kSvdExtended) continue;
                // Example: 0x90 is native VIC 16, which sets bit 0 of VDOMode[2]. The first native
                // entry wins, 0xFF meaning none so far.
                const int vic = p[i] & 0x3F;
                RxCapability.VDOMode[vic / 8] |= static_cast<uint8_t>(1u << (vic % 8));
                TX_DBG("VIC = %d, RxCapability.VDOMode[%d]=%02X\n", vic, vic / 8,
                            RxCapability.VDOMode[vic / 8]);
                if ((p[i] & kSvdNative) && RxCapability.NativeVDOMode == 0xFF) {
                    RxCapability.NativeVDOMode = static_cast<uint8_t>(vic);
                    TX_DBG("native = %d\n", vic);
                }
            }
            break;
        case CEA_VENDOR: parseVendorBlock(block + off, len); break;
        case CEA_SPEAKER:
            if (len >= 3) std::memcpy(RxCapability.SpeakerAllocBlk, p, 3);
            break;
        default: break;
        }
        off += len + 1;
        TX_DBG("next offset = %d", off);
    }
    RxCapability.Flags |= IT66121_RxCap::VALID_CEA;
    return 1;
}

// blk points at the block's tag byte; len is its payload length, so bytes
// 1..len exist.
void it66121_hdmitx_sys::parseVendorBlock(const uint8_t* blk, int len) {
    if (len < 3) return;
    // The OUI comes lowest byte first: 03 0C 00 gives 0x000C03. A later vendor block overwrites
    // IEEEOUI, so test HDMI_VSDB to recognise an HDMI display.
    RxCapability.IEEEOUI = uint32_t(blk[1]) | uint32_t(blk[2]) << 8 | uint32_t(blk[3]) << 16;
    TX_DBG("IEEEOUI = %02X %02X %02X %lx\n", blk[1], blk[2], blk[3],
                static_cast<unsigned long>(RxCapability.IEEEOUI));
    if (RxCapability.IEEEOUI != kHdmiOui) return;
    RxCapability.Flags |= IT66121_RxCap::HDMI_VSDB;
    if (len >= kVsdbPhysAddr + 1) {
        RxCapability.PhyAddr[0] = blk[kVsdbPhysAddr];
        RxCapability.PhyAddr[1] = blk[kVsdbPhysAddr + 1];
    }
    if (len >= kVsdbDeepColor) RxCapability.DeepColor = blk[kVsdbDeepColor] & kVsdbDeepColorBits;
    if (len >= kVsdbMaxTmds) RxCapability.MaxTMDSClock = blk[kVsdbMaxTmds];
    if (len >= kVsdbFlags && (blk[kVsdbFlags] & kVsdbVideoPresent)) {
        // Each latency pair present pushes the 3D byte back by two: flags 0xA0 put it at byte 11,
        // so the block needs a length of at least 11.
        int at = kVsdbAfterFlags;
        if (blk[kVsdbFlags] & kVsdbLatency) at += 2;
        if (blk[kVsdbFlags] & kVsdbILatency) at += 2;
        if (at <= len && (blk[at] & kVsdb3DPresent)) RxCapability.Flags |= IT66121_RxCap::HAS_3D;
    }
}

// ---- options nothing in the system changes ----------------------------------------------

void it66121_hdmitx_sys::HDMITX_ChangeAudioOption(uint8_t type, uint8_t channels, uint8_t fsCode) {
    AudioType = type;
    AudioChannels = channels;
    // The code is turned into Hz because HDMITX_SetAudioOutput passes a rate; an unknown code
    // becomes 48000.
    AudioSampleRate = it66121_hdmitx_drv::sampleRateOf(fsCode);
    AudioChangePending = 1;
}

void it66121_hdmitx_sys::AudioModeDetect() {
    if (AudioEnable) drv_->hdmitx_AutoAdjustAudio();
}

void it66121_hdmitx_sys::HDMITX_ChangeColorDepth() { drv_->setHDMITX_ColorDepth(ColorDepth); }
