/*
 * Brings up the receivers of six video inputs and an HDMI transmitter over one I2C bus, then keeps
 * polling them from a single thread. threadStep runs startupStep until the start-up state reaches
 * INIT_RUN, and loopPass from then on; an EDID EEPROM that does not read back good sends the state
 * back to INIT_RESET. The EEPROMs and receivers sit behind multiplexers, so a channel mask must be
 * written before the device itself is addressed. Requests arrive as flags and command bytes that a
 * later pass consumes, and results leave as status bits in RAM_REG_BLOCK. The EDID tables built in
 * the constructor are the ones that the EEPROM check and the user EDID writes send out.
 */
#include "varkosource.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config_engine.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"
#include "iTE6805_DRV.h"
#include "iTE6805_SYS.h"
#include "it66121_hdmitx_sys.h"
#include "it66121_sys.h"
#include "varko_it6602.h"

// Prints only while g_debugSwitch is 254. The do/while (0) wrapper makes the macro one statement,
// which the unbraced if/else pairs in userEdidWrites depend on.
#define SRC_DBG(...)                                        \
    do {                                                    \
        if (g_debugSwitch == 254) std::printf(__VA_ARGS__); \
    } while (0)

varkosource* varkosource::p_varko_source = nullptr;

namespace {

// Multiplexer channel of each input, also used to test poll_mask. The last two are not in bit
// order: input 4 is 0x20 and input 5 is 0x10, so a shift by the input number would pick the wrong
// channel.
constexpr uint8_t kChannelMask[6] = {0x01, 0x02, 0x04, 0x08, 0x20, 0x10};
// Audio selector code of each source id.
constexpr uint8_t kAudioCode[6] = {0x80, 0x40, 0x20, 0x10, 0x04, 0x08};

// Start-up state machine.
enum InitState : uint8_t {
    // The values must stay consecutive: the two waiting states move on with state + 1, and
    // threadStep takes every value below INIT_RUN as start-up.
    INIT_RESET = 0,
    INIT_RESET_HOLD = 1,
    INIT_RELEASE = 2,
    INIT_SETTLE = 3,
    INIT_EDID_CHECK = 4,
    INIT_RUN = 5,
};
constexpr unsigned RESET_HOLD_TICKS = 100;
constexpr unsigned SETTLE_TICKS = 500;
constexpr unsigned SDI_RESET_TICKS = 15;
// The pause of one polling pass. A pass used to sleep 1 us fourteen times (at
// its start, after each input's multiplexer switch and after each input's
// step); each such sleep lasts about the kernel's timer slack, 50 us. One
// pause of their length at the end of the pass keeps the pass's pace, and so
// the inputs' I2C poll rate, with one wake-up instead of fourteen. Nothing
// that reaches the bus changes: the multiplexer has switched once its write
// is acknowledged.
constexpr unsigned kTimerSlackUs = 50;
// Comes to 700 us per pass.
constexpr unsigned kPassPauseUs = 14 * kTimerSlackUs;
constexpr uint16_t PAD_HIGH = 0x10;

// Hot-plug and reset command bits.
constexpr uint8_t HPD_RESET_A_LOW = 0x01, HPD_RESET_A_HIGH = 0x02, HPD_RESET_B_LOW = 0x04, HPD_RESET_B_HIGH = 0x08;
constexpr uint8_t HPD_DEV1_LOW = 0x10, HPD_DEV1_HIGH = 0x20, HPD_DEV0_LOW = 0x40, HPD_DEV0_HIGH = 0x80;

// Register image of the set-up device at 0xD0, registers 0x00 to 0x3E.
constexpr uint8_t kSetupImage[63] = {
    0x00, 0x00, 0x11, 0x32, 0x7B, 0x53, 0xEC, 0x01, 0x19, 0x52, 0xF2, 0x06, 0x63, 0x24, 0xC7, 0x13,
    0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x24, 0x03, 0x11, 0x33, 0x38, 0x80, 0x04,
    0x00, 0x00, 0x74, 0x74, 0x90, 0x7D, 0x69, 0xE1, 0xA0, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xF3, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC3, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x05,
};

// ---- EDID building ----------------------------------------------------------------

constexpr uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr int EDID_BLOCK = 128;
constexpr int EDID_DESC_FIRST = 54;   // four 18-byte descriptors: 54, 72, 90, 108
constexpr int EDID_DESC_SIZE = 18;
constexpr int EDID_DTD_TIMING_BYTES = 12;
constexpr int EDID_EXT_COUNT = 126;
constexpr int EDID_CHECKSUM = 127;

// Timing in EDID terms. The blanking values are totals that include front porch and sync, so the
// back porch is implied: for 1080p60 it is 280 - 88 - 44 = 148 pixels. The clock counts 10 kHz
// units, so 14850 means 148.5 MHz.
struct Dtd {
    uint32_t clock10k;
    uint16_t hact, hblank, hfront, hsync;
    uint16_t vact, vblank, vfront, vsync;
};

// Bytes 0-11 of a detailed timing descriptor.
void encodeDtdTiming(uint8_t* p, const Dtd& d) {
    // Low byte first: 14850 is 0x3A02 and is stored as 02 3A.
    p[0] = uint8_t(d.clock10k);
    p[1] = uint8_t(d.clock10k >> 8);
    p[2] = uint8_t(d.hact);
    p[3] = uint8_t(d.hblank);
    // The upper four bits of two 12-bit values share a byte. For 1920 (0x780) and 280 (0x118) the
    // low bytes are 80 and 18 and this byte is 0x71. Values above 4095 would lose their top bits
    // here.
    p[4] = uint8_t(((d.hact >> 8) & 0x0F) << 4 | ((d.hblank >> 8) & 0x0F));
    p[5] = uint8_t(d.vact);
    p[6] = uint8_t(d.vblank);
    p[7] = uint8_t(((d.vact >> 8) & 0x0F) << 4 | ((d.vblank >> 8) & 0x0F));
    p[8] = uint8_t(d.hfront);
    p[9] = uint8_t(d.hsync);
    p[10] = uint8_t((d.vfront & 0x0F) << 4 | (d.vsync & 0x0F));
    // Collects the bits that did not fit above. Horizontal porch and sync have 10 bits in all and
    // the vertical ones 6, so anything above 1023 or 63 is cut silently.
    p[11] = uint8_t(((d.hfront >> 8) & 3) << 6 | ((d.hsync >> 8) & 3) << 4 | ((d.vfront >> 4) & 3) << 2 |
                    ((d.vsync >> 4) & 3));
}

void putDtd(uint8_t* p, const Dtd& d) {
    encodeDtdTiming(p, d);
    p[12] = 0xC4;   // image size 708 x 398 mm
    p[13] = 0x8E;
    // Upper nibbles of the two sizes: 708 is 0x2C4 and 398 is 0x18E, which gives C4, 8E and 21.
    p[14] = 0x21;
    p[15] = 0;
    p[16] = 0;
    p[17] = 0x1E;   // digital separate sync, both polarities positive
}

// Display descriptor with text: tag 0xFC monitor name, 0xFF serial text.
void putText(uint8_t* p, uint8_t tag, const char* text) {
    // The zero in the first two bytes, where a timing has its pixel clock, is what marks this as a
    // display descriptor.
    std::memset(p, 0, 5);
    p[3] = tag;
    size_t n = std::strlen(text);
    if (n > 13) n = 13;
    std::memcpy(p + 5, text, n);
    // A shorter text ends with a line feed and is padded with spaces. A text of exactly 13
    // characters, such as "QEV_K58HDMI20", fills the field and gets no terminator; longer ones are
    // cut to 13.
    if (n < 13) {
        p[5 + n] = 0x0A;
        for (size_t i = n + 1; i < 13; ++i) p[5 + i] = 0x20;
    }
}

// Vertical limits are in Hz, horizontal ones in kHz and the clock in steps of 10 MHz, so 28 means
// 280 MHz and 60 means 600 MHz.
void putRangeLimits(uint8_t* p, uint8_t vmin, uint8_t vmax, uint8_t hmin, uint8_t hmax, uint8_t clock10m) {
    static const uint8_t kTail[7] = {0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::memset(p, 0, 5);
    p[3] = 0xFD;
    p[5] = vmin;
    p[6] = vmax;
    p[7] = hmin;
    p[8] = hmax;
    p[9] = clock10m;
    std::memcpy(p + 10, kTail, sizeof kTail);
    p[17] = 0x20;
}

void setChecksum(uint8_t* block) {
    // Chosen so that all 128 bytes add up to 0 modulo 256, which is the test in edidValid. If the
    // first 127 bytes already sum to 0, the 0x100 wraps to a checksum of 0. It has to be called
    // after the last change to the block.
    block[EDID_CHECKSUM] = uint8_t(0x100 - varkosource::CalcSum4LCD(0, block, EDID_CHECKSUM));
}

enum DescKind { DESC_DTD2, DESC_RANGE, DESC_SERIAL };

// What differs between the EDIDs; buildEdid supplies everything else as constants. The pointers
// are only read while the EDID is built.
struct EdidSpec {
    const char* mfg;      // three letters
    uint16_t product;
    uint8_t revision;     // EDID 1.x
    Dtd first;
    DescKind third;       // what the third descriptor holds (the second is always a timing)
    Dtd second;
    // Read only when third is DESC_SERIAL, so the other entries can leave it null.
    const char* serial;
    const char* name;
    const uint8_t* vics;
    uint8_t vicCount;
    // In steps of 5 MHz: 60 is 300 MHz, 120 is 600 MHz. With hdmi20 set, this value goes into the
    // additional HDMI 2.0 block and the older vendor block gets a fixed 68, that is 340 MHz.
    uint8_t maxTmds5MHz;  // HDMI vendor block
    bool hdmi20;
};

// The clock must agree with the totals: (1920 + 280) x (1080 + 45) x 60 Hz = 148.5 MHz. A changed
// blanking value therefore needs a new clock as well.
constexpr Dtd kDtd1080p60 = {14850, 1920, 280, 88, 44, 1080, 45, 4, 5};
constexpr Dtd kDtd1600p60 = {26850, 2560, 160, 48, 32, 1600, 46, 3, 6};
constexpr Dtd kDtd2160p60 = {59400, 3840, 560, 176, 88, 2160, 90, 8, 10};
constexpr uint8_t kVics6602[] = {16, 31, 4, 19, 3, 18, 34};
constexpr uint8_t kVics6805[] = {97, 96, 95, 16, 31, 4, 19};

// Fills the base block and one extension block at e, which must have room for EDID_SIZE bytes.
// Each block has its own checksum, set as the last step on that block. Bytes not written here stay
// zero from the memset.
void buildEdid(uint8_t* e, const EdidSpec& s) {
    std::memset(e, 0, EDID_SIZE);
    std::memcpy(e, kEdidHeader, sizeof kEdidHeader);
    // Packs three letters at five bits each, with A as 1. "VRK" gives 22, 18 and 11, so 0x5A4B.
    // The id is stored high byte first, while the product code below it goes low byte first.
    uint16_t id = uint16_t(((s.mfg[0] - '@') & 0x1F) << 10 | ((s.mfg[1] - '@') & 0x1F) << 5 | ((s.mfg[2] - '@') & 0x1F));
    e[8] = uint8_t(id >> 8);
    e[9] = uint8_t(id);
    e[10] = uint8_t(s.product);
    e[11] = uint8_t(s.product >> 8);
    e[12] = 0x01;   // serial number 1
    e[16] = 1;      // week 1 of 2020
    e[17] = 30;
    e[18] = 1;
    e[19] = s.revision;
    e[20] = s.revision >= 4 ? 0xA2 : 0x80;   // digital input (1.4: 8 bits per colour, HDMI)
    e[21] = 0x50;   // 80 x 45 cm
    e[22] = 0x2D;
    e[23] = 0x78;   // gamma 2.2
    e[24] = 0x0A;   // RGB 4:4:4, preferred timing is native
    static const uint8_t kChroma[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
    std::memcpy(e + 25, kChroma, sizeof kChroma);
    e[35] = 0x21;   // 640x480@60, 800x600@60
    e[36] = 0x08;   // 1024x768@60
    static const uint8_t kStd[16] = {0x81, 0xC0, 0x81, 0x80, 0xD1, 0xC0, 0x01, 0x01,
                                     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    std::memcpy(e + 38, kStd, sizeof kStd);
    uint8_t* d = e + EDID_DESC_FIRST;
    putDtd(d, s.first);
    putDtd(d + EDID_DESC_SIZE, s.second);
    if (s.third == DESC_SERIAL)
        putText(d + 2 * EDID_DESC_SIZE, 0xFF, s.serial);
    else
        putRangeLimits(d + 2 * EDID_DESC_SIZE, 24, 75, 15, s.hdmi20 ? 140 : 135, s.hdmi20 ? 60 : 28);
    putText(d + 3 * EDID_DESC_SIZE, 0xFC, s.name);
    // Announces the extension block. It is covered by the checksum, so it has to be set before
    // setChecksum.
    e[EDID_EXT_COUNT] = 1;
    setChecksum(e);

    // CEA-861 extension: video, audio, speaker and vendor data blocks.
    uint8_t* x = e + EDID_BLOCK;
    x[0] = 0x02;
    x[1] = 0x03;
    x[3] = 0x71;   // basic audio, YCbCr 4:4:4 and 4:2:2, one native timing
    // n is the running offset of the next data block, so the blocks can follow each other without
    // gaps whatever the number of video codes.
    int n = 4;
    // A data block header has its type in the top three bits and its length in the lower five:
    // seven codes give 0x47. A count above 31 would run into the type bits.
    x[n++] = uint8_t(0x40 | s.vicCount);
    for (int i = 0; i < s.vicCount; ++i) x[n++] = s.vics[i];
    static const uint8_t kAudio[4] = {0x23, 0x09, 0x07, 0x07};      // LPCM 2 ch, 32-48 kHz, 16-24 bits
    static const uint8_t kSpeaker[4] = {0x83, 0x01, 0x00, 0x00};    // front left and right
    std::memcpy(x + n, kAudio, 4);
    n += 4;
    std::memcpy(x + n, kSpeaker, 4);
    n += 4;
    const uint8_t vsdb[8] = {0x67, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, s.hdmi20 ? uint8_t(68) : s.maxTmds5MHz};
    std::memcpy(x + n, vsdb, sizeof vsdb);
    n += sizeof vsdb;
    if (s.hdmi20) {
        const uint8_t hf[8] = {0x67, 0xD8, 0x5D, 0xC4, 0x01, s.maxTmds5MHz, 0x00, 0x00};
        std::memcpy(x + n, hf, sizeof hf);
        n += sizeof hf;
    }
    // The offset just past the data blocks: 28 for the inputs 0-3 tables and 36 for the inputs 4-5
    // tables, which carry the additional 8-byte block.
    x[2] = uint8_t(n);   // no detailed timings in the extension
    setChecksum(x);
}

const EdidSpec kEdid6602[4] = {
    {"VRK", 0x0001, 4, kDtd1080p60, DESC_RANGE, kDtd1600p60, nullptr, "QEV-EXT", kVics6602, sizeof kVics6602, 60, false},
    {"VRK", 0x0001, 4, kDtd1080p60, DESC_RANGE, kDtd1600p60, nullptr, "QEV-DVI", kVics6602, sizeof kVics6602, 60, false},
    {"VRK", 0x0001, 4, kDtd1080p60, DESC_RANGE, kDtd1600p60, nullptr, "QEV-HD1", kVics6602, sizeof kVics6602, 60, false},
    {"VRK", 0x0001, 4, kDtd1080p60, DESC_RANGE, kDtd1600p60, nullptr, "QEV-HD2", kVics6602, sizeof kVics6602, 60, false},
};
// Indexed by input number minus 4.
const EdidSpec kEdid6805[2] = {
    {"LTM", 0x0001, 3, kDtd2160p60, DESC_RANGE, kDtd1080p60, nullptr, "LONTIUM", kVics6805, sizeof kVics6805, 120, true},
    {"QEV", 0x0001, 3, kDtd2160p60, DESC_SERIAL, kDtd1080p60, "QEV_K58HDMI20", "QEV_K58HD4", kVics6805,
     sizeof kVics6805, 120, true},
};

// Judges the base block only; the extension is not looked at. The header test is needed besides
// the sum, because a buffer of zeros also sums to 0.
bool edidValid(const uint8_t* buf) {
    if (std::memcmp(buf, kEdidHeader, sizeof kEdidHeader) != 0) return false;
    return varkosource::CalcSum4LCD(0, buf, EDID_BLOCK) == 0;
}

void dumpBytes(const uint8_t* buf, int len) {
    if (g_debugSwitch != 254) return;
    for (int i = 0; i < len; ++i) {
        if (i % 16 == 0) std::printf("\n");
        std::printf(" %02x ", buf[i]);
    }
    std::printf("\n");
}

fpga_manage* pads() { return fpga_manage::pInstance(); }

QevRamPara* ram() { return QevRamPara::pInstance(); }

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

varkosource* varkosource::pInstance() {
    if (!p_varko_source) p_varko_source = new varkosource();
    return p_varko_source;
}

varkosource::varkosource() {
    writeLogMsg(LOG_INFO, "====varkosource::varkosource()=====");
    p_it6602 = new varko_it6602();
    // Both receiver drivers are given the same record array, so each must write only to the
    // records of its own inputs.
    p_it6602->hdminfo = hdminfo;
    p_ite6805 = new ite6805_sys();
    p_ite6805->hdminfo = hdminfo;
    p_it66121 = new it66121_sys();
    for (int i = 0; i < 4; ++i) buildEdid(varko_default_edid_6602[i], kEdid6602[i]);
    for (int i = 0; i < 2; ++i) buildEdid(varko_default_edid_6805[i], kEdid6805[i]);
}

varkosource::~varkosource() {
    // The thread uses the drivers and the bus descriptor, so it has to be joined before any of
    // them is released.
    stop();
    delete p_it6602;
    delete p_ite6805;
    delete p_it66121;
    if (i2c_fd >= 0) pf::close(i2c_fd);
    if (p_varko_source == this) p_varko_source = nullptr;
}

// Returns 0 once the thread runs and 255 if it cannot be created. A bus that fails to open is
// logged but does not change the result, and the thread is started all the same.
int varkosource::initialize() {
    i2c_fd = Drv_I2C0::initialize();
    if (i2c_fd < 0) writeLogMsg(LOG_ERROR, "open /dev/i2c-0 failed");
    p_it6602->i2c_fd = i2c_fd;
    p_ite6805->i2c_fd = i2c_fd;
    p_it66121->setI2cFd(i2c_fd);
    poll_mask = g_check_source;
    // Cleared before the thread is created, since a thread that found it still set from an earlier
    // stop() would end at once.
    stop_ = false;
    if (pthread_create(&check_thread, nullptr, checksourceThread, this) != 0) {
        SRC_DBG("create manage thread failed\n");
        writeLogMsg(LOG_ERROR, "create check source thread failed");
        return 255;
    }
    thread_started_ = true;
    return 0;
}

void* varkosource::checksourceThread(void* arg) {
    auto* self = static_cast<varkosource*>(arg);
    pf::nameThread("source");
    while (!self->stop_) self->threadStep();
    return nullptr;
}

// Waits for the step in progress to finish. A repeated call does not join again, because
// thread_started_ is cleared. It must not be called from the polling thread, which would then be
// joining itself.
void varkosource::stop() {
    stop_ = true;
    if (thread_started_) {
        pthread_join(check_thread, nullptr);
        thread_started_ = false;
    }
}

uint8_t varkosource::channelMask(int input) { return input >= 0 && input < 6 ? kChannelMask[input] : 0; }

// Input 0 has bit 7 of the first status register, inputs 1 to 5 have bits 0 to 4 of the second.
// Bits 5 to 7 of that second register are used elsewhere here for multiplexer and set-up results.
void varkosource::edidGoodBit(int input, int* reg, int* bit) {
    *reg = input == 0 ? RAM_REG_INPUT_STATUS_0 : RAM_REG_INPUT_STATUS_1;
    *bit = input == 0 ? 7 : input - 1;
}

// ---------------------------------------------------------------------------
// Publication
// ---------------------------------------------------------------------------

void varkosource::setInputStatusBit(int reg, int bit, bool on) {
    unsigned char& b = ram()->RAM_REG_BLOCK[reg];
    if (on)
        b = static_cast<unsigned char>(b | (1u << bit));
    else
        b = static_cast<unsigned char>(b & ~(1u << bit));
}

bool varkosource::inputStatusBit(int reg, int bit) { return (ram()->RAM_REG_BLOCK[reg] >> bit) & 1; }

// Writes the three values under one lock, so a reader holding source_info_mutex cannot see the
// width of one mode with the height of another. Inputs out of range are ignored.
void varkosource::publishSourceInfo(int input, uint16_t width, uint16_t height, uint16_t rate) {
    if (input < 0 || input >= int(RAM_SOURCE_COUNT)) return;
    QevRamPara* q = ram();
    q->source_info_mutex.lock();
    const unsigned off = ramSourceInfo(unsigned(input));
    QevRamPara::put16(q->ram_para, off + RAM_TIMING_WIDTH, width);
    QevRamPara::put16(q->ram_para, off + RAM_TIMING_HEIGHT, height);
    QevRamPara::put16(q->ram_para, off + RAM_TIMING_HZ, rate);
    q->source_info_mutex.unlock();
    // Sent after the unlock, so that a handler which takes source_info_mutex itself does not block
    // against this call.
    q->test_signal(SYNC_PARA_CHANGED);
}

// ---------------------------------------------------------------------------
// The thread
// ---------------------------------------------------------------------------

void varkosource::setInitState(uint8_t state) {
    // State and tick change together, because the waiting states measure their time from this
    // tick.
    std::lock_guard lock(Utils::_source_init_mutex);
    source_init_state = state;
    source_init_tick = G_timeTicks;
}

uint8_t varkosource::initState() {
    std::lock_guard lock(Utils::_source_init_mutex);
    return source_init_state;
}

void varkosource::threadStep() {
    if (initState() < INIT_RUN)
        startupStep();
    else
        loopPass();
}

// Performs one state per call. Inputs 0-3 share one reset pad and inputs 4-5 another, so a request
// for any input of a group resets the whole group.
void varkosource::startupStep() {
    fpga_manage* f = pads();
    const bool rx6602 = rx_reset_req[0] || rx_reset_req[1] || rx_reset_req[2] || rx_reset_req[3];
    const bool rx6805 = rx_reset_req[4] || rx_reset_req[5];
    uint32_t since;
    {
        // This scope ends before initState() locks the same mutex; holding it across that call
        // would deadlock on a non-recursive mutex.
        std::lock_guard lock(Utils::_source_init_mutex);
        since = Utils::getTimeSpace(source_init_tick);
    }
    const uint8_t state = initState();
    switch (state) {
    case INIT_RESET:
        if (rx6602) f->pad_rx_reset = 0;
        if (rx6805) {
            f->pad_ite6805_reset = 0;
            p_ite6805->ite6805_sys_reset_init();
        }
        setInitState(INIT_RESET_HOLD);
        pf::msleep(1);
        break;
    case INIT_RESET_HOLD:
    // The reset is held for more than 100 ticks before INIT_RELEASE, and the chips then get more
    // than 500 ticks to settle before INIT_EDID_CHECK.
    case INIT_SETTLE:
        // Wait, polling every 1 ms, then go on to the next state.
        if (since > (state == INIT_RESET_HOLD ? RESET_HOLD_TICKS : SETTLE_TICKS))
            setInitState(uint8_t(state + 1));
        else
            pf::msleep(1);
        break;
    case INIT_RELEASE:
        if (rx6602) f->pad_rx_reset = PAD_HIGH;
        if (rx6805) f->pad_ite6805_reset = PAD_HIGH;
        // The requests can be dropped only here: both pulling the pads low and releasing them
        // depend on the flags, and clearing them earlier would leave a chip held in reset.
        std::memset(rx_reset_req, 0, sizeof rx_reset_req);
        setInitState(INIT_SETTLE);
        break;
    case INIT_EDID_CHECK: {
        // Three cases. "Once" checks the EEPROMs and then stores "Never"; "Never" reports every
        // EEPROM as good without reading it; any other value goes on to polling and leaves the
        // status bits as they are.
        const bool once = g_check_edid == QLatin1String("Once");
        if (once)
            edidCheck();
        else
            setInitState(INIT_RUN);
        if (initState() != INIT_RUN) break;   // the check restarted the bring-up
        if (once) {
            ConfigEngine::pInstance()->write_config_variant(ConfigItem::EDIDCheck, QStringLiteral("Never"));
            pf::msleep(1);
            Utils::system_mutex(QStringLiteral("sync"));
        } else if (g_check_edid == QLatin1String("Never")) {
            for (int i = 0; i < 6; ++i) {
                int reg, bit;
                edidGoodBit(i, &reg, &bit);
                setInputStatusBit(reg, bit, true);
            }
            setInputStatusBit(RAM_REG_INPUT_STATUS_1, 6, true);
        }
        break;
    }
    default:
        break;
    }
}

bool varkosource::readEdid(uint8_t* buf) {
    bool ok = false;
    for (int reg = 0; reg < EDID_SIZE; reg += EDID_PAGE)
        ok = Drv_I2C0::i2c_read(i2c_fd, video_i2c::EEPROM, uint8_t(reg), buf + reg, EDID_PAGE);
    return ok;   // the result of the last read
}

// Goes on after a failed page, and one failure makes the result false. The caller must already
// have switched the multiplexer to the input and set pad_edid_wp to 0.
bool varkosource::writeEdid(const uint8_t* edid) {
    bool ok = true;
    for (int reg = 0; reg < EDID_SIZE; reg += EDID_PAGE) {
        if (!Drv_I2C0::i2c_write(i2c_fd, video_i2c::EEPROM, uint8_t(reg), edid + reg, EDID_PAGE)) ok = false;
    }
    return ok;
}

// Returns the live table, not a copy: Set_Custom_HDMI_EDID edits it in place, and whatever is in
// it at the time is what gets written to the EEPROM. Null for an input outside 0 to 5.
uint8_t* varkosource::defaultEdid(int input) {
    if (input >= 0 && input < 4) return varko_default_edid_6602[input];
    if (input == 4 || input == 5) return varko_default_edid_6805[input - 4];
    return nullptr;
}

// Reads each EEPROM, rewrites it with the input's table if the content is bad, and reads it again
// to confirm. It ends either with INIT_RUN or, at the first EEPROM that still reads bad, with a
// new bring-up from INIT_RESET.
void varkosource::edidCheck() {
    fpga_manage* f = pads();
    uint8_t buf[EDID_SIZE];
    for (int i = 0; i < 6; ++i) {
        // Repeated for each input, because a rewrite of the previous one leaves the pad low.
        f->pad_edid_wp = PAD_HIGH;
        int reg, bit;
        edidGoodBit(i, &reg, &bit);
        // Only inputs whose good bit is already set are examined.
        if (!inputStatusBit(reg, bit)) continue;
        const uint8_t mask = kChannelMask[i];
        setInputStatusBit(RAM_REG_INPUT_STATUS_1, 6, Drv_I2C0::i2c_write(i2c_fd, video_i2c::EEPROM_MUX, 0, &mask, 1));
        // Without the clearing, a failed read could leave the valid EDID of the previous input in
        // the buffer and pass the test.
        std::memset(buf, 0, sizeof buf);
        pf::msleep(10);
        setInputStatusBit(reg, bit, readEdid(buf));
        const bool bad = !edidValid(buf);
        if (i == 4) dumpBytes(buf, EDID_SIZE);
        // Input 4 is rewritten on each check, even when its content is valid; the others only when
        // it is bad.
        if (i != 4 && !bad) continue;

        f->pad_edid_wp = 0;
        writeEdid(defaultEdid(i));
        std::memset(buf, 0, sizeof buf);
        pf::msleep(10);
        readEdid(buf);
        dumpBytes(buf, EDID_BLOCK);
        if (!edidValid(buf)) {
            // With the bit cleared, the check after the restart skips this input, so one dead
            // EEPROM does not restart the bring-up endlessly.
            setInputStatusBit(reg, bit, false);
            writeLogMsg(LOG_ERROR, "EDID EEPROM of input " + std::to_string(i) + " does not read back good");
            // State, tick and requests change under one lock. One request per group is enough,
            // since startupStep resets inputs 0-3 together and 4-5 together.
            std::lock_guard lock(Utils::_source_init_mutex);
            source_init_state = INIT_RESET;
            source_init_tick = G_timeTicks;
            rx_reset_req[0] = 1;
            rx_reset_req[4] = 1;
            return;
        }
        setInputStatusBit(reg, bit, true);
    }
    setInitState(INIT_RUN);
}

// One polling pass. The set-up device is reached through the same multiplexer as the EEPROMs, so
// its step has to follow the channel write directly, before userEdidWrites switches to another
// channel.
void varkosource::loopPass() {
    fpga_manage* f = pads();
    const uint8_t setupChannel = video_i2c::SETUP_CHANNEL;
    const bool ack = Drv_I2C0::i2c_write(i2c_fd, video_i2c::EEPROM_MUX, 0, &setupChannel, 1);
    setInputStatusBit(RAM_REG_INPUT_STATUS_1, 5, ack);
    if (ack && !s5p210_done[0]) {
        pf::usleep(100);
        s5p210_setup(0);
    }
    userEdidWrites();
    // Ends the write access opened by userEdidWrites, and also the one a rewrite in edidCheck may
    // have left open.
    f->pad_edid_wp = PAD_HIGH;
    hpdCommandB();
    audioSwitch();
    sdiReset();
    sourcecheck(nullptr);
    pf::usleep(kPassPauseUs);
}

void varkosource::userEdidWrites() {
    fpga_manage* f = pads();
    for (int i = 0; i < 6; ++i) {
        // A request is edid_write_req 1 with edid_written 0. After the write both are 1, which
        // sourcecheck takes as its cue to clear the request and restart the receiver. Whoever
        // makes a new request must have edid_written back at 0, or nothing is written.
        if (edid_write_req[i] != 1) continue;
        std::lock_guard lock(Utils::_system_mutex);
        if (edid_written[i] != 0) continue;
        const unsigned rec = ramEdid(unsigned(i));
        QevRamPara* q = ram();
        // If the requested timing does not fit, the table stays as it was and that earlier content
        // is written instead.
        Set_Custom_HDMI_EDID(q->word(rec + RAM_TIMING_WIDTH), q->word(rec + RAM_TIMING_HEIGHT),
                             q->word(rec + RAM_TIMING_HZ), i);
        f->pad_edid_wp = 0;
        const uint8_t mask = kChannelMask[i];
        const uint8_t* edid = defaultEdid(i);
        bool ok = Drv_I2C0::i2c_write(i2c_fd, video_i2c::EEPROM_MUX, 0, &mask, 1);
        if (ok) {
            for (int reg = 0; reg < EDID_SIZE; reg += EDID_PAGE) {
                if (!Drv_I2C0::i2c_write(i2c_fd, video_i2c::EEPROM, uint8_t(reg), edid + reg, EDID_PAGE)) {
                    ok = false;
                    if (i >= 4) SRC_DBG("write eeprom error02 !!!");
                }
            }
            if (i >= 4) {
                if (ok)
                    SRC_DBG("\n write eeprom ok !!! %d\n", mask);
                else
                    SRC_DBG("write eeprom error02 !!!");
                uint8_t back[EDID_SIZE] = {};
                // This read-back serves the debug output only; a mismatch does not change ok.
                Drv_I2C0::i2c_read(i2c_fd, video_i2c::EEPROM, 0, back, EDID_SIZE);
                dumpBytes(back, EDID_SIZE);
                SRC_DBG("\n start to compare edid");
                for (int k = 0; k < EDID_SIZE; ++k)
                    if (back[k] != edid[k]) SRC_DBG("\n compare error ,%d,%d!!!\n", edid[k], back[k]);
                SRC_DBG("\n over to compare edid");
            }
        }
        if (!ok) writeLogMsg(LOG_ERROR, "user EDID of input " + std::to_string(i) + " was not written");
        // Set after a failed write too, so the request is not repeated on every pass and the
        // receiver restart still follows.
        edid_written[i] = 1;
    }
}

// Hot-plug commands of the iTE6805 devices: bit -> (level, device).
namespace {
struct HpdBit {
    uint8_t bit;
    uint8_t level;
    uint8_t device;
};
// The order matters when one command carries both bits of a device: low is applied before high, so
// the line is pulsed and ends high.
constexpr HpdBit kHpdBits[4] = {
    {HPD_DEV1_LOW, 0, 1}, {HPD_DEV1_HIGH, 1, 1}, {HPD_DEV0_LOW, 0, 0}, {HPD_DEV0_HIGH, 1, 0}};
// Low again comes before high within each pair. Both pairs drive the same pad, pad_ite6805_reset.
constexpr uint8_t kResetBits[4] = {HPD_RESET_A_LOW, HPD_RESET_A_HIGH, HPD_RESET_B_LOW, HPD_RESET_B_HIGH};
uint16_t resetPadOf(uint8_t bit) { return (bit & (HPD_RESET_A_LOW | HPD_RESET_B_LOW)) ? 0 : PAD_HIGH; }
}  // namespace

// Serves its own command byte once per pass, before any input is polled, and leaves the receivers'
// state machines alone. hpdCommand differs in that it also sets main_state back to 0.
void varkosource::hpdCommandB() {
    unsigned char& cmd = ram()->RAM_REG_BLOCK[RAM_REG_HPD_CMD_B];
    if (!cmd) return;
    for (const HpdBit& h : kHpdBits) {
        if (!(cmd & h.bit)) continue;
        p_ite6805->p_drv->iTE6805_Set_HPD_Ctrl(0, h.level, h.device);
        cmd = static_cast<unsigned char>(cmd & ~h.bit);
    }
    for (uint8_t bit : kResetBits) {
        if (!(cmd & bit)) continue;
        pads()->pad_ite6805_reset = resetPadOf(bit);
        cmd = static_cast<unsigned char>(cmd & ~bit);
    }
    cmd = 0;
}

// Called for each polled input, but the command byte is cleared at the end, so one command is
// carried out during the first call that sees it.
void varkosource::hpdCommand(int input) {
    unsigned char& cmd = ram()->RAM_REG_BLOCK[RAM_REG_HPD_CMD];
    const uint8_t c = cmd;
    if (!c) return;
    for (uint8_t bit : kResetBits) {
        if (!(c & bit)) continue;
        pads()->pad_ite6805_reset = resetPadOf(bit);
        // The reset pad is common to both iTE6805 devices, so both state machines have to start
        // again.
        p_ite6805->main_state[0] = 0;
        p_ite6805->main_state[1] = 0;
    }
    for (const HpdBit& h : kHpdBits) {
        if (!(c & h.bit)) continue;
        p_ite6805->p_drv->iTE6805_Set_HPD_Ctrl(0, h.level, h.device);
        if (h.device == 0 && (input == 4 || input == 5)) p_ite6805->main_state[input - 4] = 0;
    }
    cmd = 0;
}

// Follows the audio window to its source and returns that source's selector code, for example 0x04
// for source 4. Each way of having no usable source gives 0, and audioSwitch writes that 0 to the
// selector too.
uint8_t varkosource::audioCode() {
    QevRamPara* q = ram();
    const uint16_t win = q->word(RAM_AUDIO_WIN);
    if (win >= RAM_WIN_COUNT) return 0;   // no such window: no audio
    const unsigned w = ramWin(win);
    if (!(q->ram_para[w + RAM_WIN_AUDIO_FLAGS] & RAM_WIN_AUDIO_ON)) return 0;
    const uint16_t word = q->word(w + RAM_WIN_SOURCE);
    unsigned source = word & 0xFF;
    // With the crop flag set, the low byte is the number of a crop entry rather than a source, and
    // the real source is in the low four bits of that entry's key.
    if (word & RAM_WIN_SOURCE_CROP) {
        if (source >= RAM_CROP_COUNT) return 0;   // no such crop entry: no audio
        source = q->word(ramCrop(source) + RAM_CROP_KEY) & 0x0F;
    }
    return source < 6 ? kAudioCode[source] : 0;
}

void varkosource::audioSwitch() {
    {
        // Taken before the audio window is read: a request the scaler
        // manager makes while the selector is written stays pending for
        // the next pass instead of being cleared with this one.
        std::lock_guard lock(Utils::_system_mutex);
        if (audio_switch_req != 1) return;
        audio_switch_req = 0;
    }
    // Worked out and written without the lock, so the slow bus transfer does not hold up other
    // users of _system_mutex.
    const uint8_t code = audioCode();
    if (!Drv_I2C0::i2c_write(i2c_fd, video_i2c::AUDIO, 0, &code, 1)) {
        std::lock_guard lock(Utils::_system_mutex);
        audio_switch_req = 1;   // not acknowledged: retried next pass
    }
}

// Spread over several passes so that the other inputs are still polled during the reset: the first
// pass pulls the pad low, and the first one more than 15 ticks later releases it and clears the
// request.
void varkosource::sdiReset() {
    if (sdi_reset_req != 1) return;
    fpga_manage* f = pads();
    if (sdi_reset_step == 0) {
        f->pad_gs2971_reset = 0;
        sdi_reset_tick = G_timeTicks;
        sdi_reset_step = 1;
    } else if (Utils::getTimeSpace(sdi_reset_tick) > SDI_RESET_TICKS) {
        f->pad_gs2971_reset = 1;
        sdi_reset_step = 0;
        sdi_reset_req = 0;
    }
}

// Expects the receiver multiplexer to be on this input already. An IT6602 is initialised in two
// calls: the first is repeated on each pass until it returns non-zero, the second runs once, and
// after that only the state machine runs.
void varkosource::receiverStep(int input) {
    if (input >= 4) {
        p_ite6805->iTE6805_FSM(uint8_t(input - 4));
        return;
    }
    switch (it6602_init_step[input]) {
    case 0:
        if (p_it6602->IT6602_fsm_init(i2c_fd, uint8_t(input))) it6602_init_step[input] = 1;
        break;
    case 1:
        p_it6602->IT6602_fsm_init_1(i2c_fd, uint8_t(input));
        it6602_init_step[input] = 2;
        break;
    default:
        p_it6602->IT6602_fsm(i2c_fd, uint8_t(input));
        break;
    }
}

void varkosource::sourcecheck(void*) {
    for (int i = 0; i < 6; ++i) {
        const uint8_t mask = kChannelMask[i];
        // An input missing from poll_mask is passed over entirely, including a receiver restart
        // that is due after an EDID write.
        if (!(poll_mask & mask)) continue;
        setInputStatusBit(RAM_REG_INPUT_STATUS_1, 5, Drv_I2C0::i2c_write(i2c_fd, video_i2c::RX_MUX, 0, &mask, 1));
        bool restart = false;
        {
            // Test and clear share the lock that userEdidWrites holds during its write, so a
            // half-written EDID is never taken as finished.
            std::lock_guard lock(Utils::_system_mutex);
            if (edid_write_req[i] == 1 && edid_written[i] == 1) {
                edid_write_req[i] = 0;
                restart = true;
            }
        }
        if (restart) {
            if (i >= 4) {
                // Taking hot-plug low makes the source see a disconnect, so that it reads the new
                // EDID when the line comes back. State 0 starts the receiver's state machine
                // afresh.
                p_ite6805->p_drv->iTE6805_Set_HPD_Ctrl(0, 0, uint8_t(i - 4));
                p_ite6805->main_state[i - 4] = 0;
            } else {
                it6602_init_step[i] = 0;
            }
        }
        hpdCommand(i);
        receiverStep(i);
    }
    // The failures are counted over the whole run; once the limit is reached, the transmitter is
    // not addressed again.
    if (p_it66121->test_fail_count < it66121_sys::MAX_TEST_FAILURES) it66121_sdi_enable();
}

// Takes one step per pass: prepare, test until the chip answers, initialise, then run the
// transmitter's loop. Bit 1 of the first status register shows the latest test result.
void varkosource::it66121_sdi_enable() {
    switch (sdi_enable_step) {
    case 0:
        p_it66121->sdi_it66121_init();
        sdi_enable_step = 1;
        break;
    case 1:
        if (p_it66121->IT66121_Test() == 0) {
            ++p_it66121->test_fail_count;
            setInputStatusBit(RAM_REG_INPUT_STATUS_0, 1, false);
        } else {
            setInputStatusBit(RAM_REG_INPUT_STATUS_0, 1, true);
            sdi_enable_step = 2;
        }
        break;
    case 2:
        p_it66121->IT66121_init();
        sdi_enable_step = 3;
        break;
    default:
        p_it66121->hdmitx_sys->HDMITX_DevLoopProc();
        break;
    }
}

// Needs two successful calls: the first writes the register image, the next marks the variant done
// and raises its pad. Variants other than 0 and 1 are ignored.
void varkosource::s5p210_setup(int variant) {
    if (variant != 0 && variant != 1) return;
    switch (s5p210_state[variant].load()) {
    case 0:
        s5p210_state[variant] = 1;
        for (uint8_t r = 0; r < sizeof kSetupImage; ++r) {
            if (!Drv_I2C0::i2c_write(i2c_fd, video_i2c::SETUP, r, &kSetupImage[r], 1)) {
                // A register that is not acknowledged puts the state back to 0, so the next call
                // writes the image again from register 0.
                s5p210_state[variant] = 0;
                return;
            }
        }
        break;
    case 1:
        s5p210_done[variant] = 1;
        if (variant == 0) {
            setInputStatusBit(RAM_REG_INPUT_STATUS_1, 7, true);
            pads()->pad_s5p210_a = PAD_HIGH;
        } else {
            setInputStatusBit(RAM_REG_INPUT_STATUS_2, 0, true);
            pads()->pad_s5p210_b = PAD_HIGH;
        }
        s5p210_state[variant] = 2;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// EDIDs
// ---------------------------------------------------------------------------

uint8_t varkosource::CalcSum4LCD(uint8_t start, const uint8_t* buf, unsigned long len) {
    unsigned sum = start;
    for (unsigned long i = 0; i < len; ++i) sum += buf[i];
    return uint8_t(sum);
}

// Puts a user timing into the input's table with a fixed blanking per receiver type. 1920x1080 at
// 60 on inputs 0-3 has blankings of 160 and 62, so the clock is 60 x 2080 x 1142 / 10000 = 14252,
// or 142.52 MHz. Only the table changes; userEdidWrites sends it to the EEPROM.
void varkosource::Set_Custom_HDMI_EDID(int width, int height, int rate, int input) {
    struct Blanking {
        uint16_t hfront, hsync, hback, vfront, vsync, vback;
    };
    static const Blanking kBlank6602 = {48, 32, 80, 3, 10, 49};
    static const Blanking kBlank6805 = {176, 88, 296, 8, 10, 72};
    uint8_t* table = defaultEdid(input);
    if (!table) return;
    const Blanking& b = input < 4 ? kBlank6602 : kBlank6805;
    const int hblank = b.hfront + b.hsync + b.hback;
    const int vblank = b.vfront + b.vsync + b.vback;
    // The EDID fields: 12-bit sizes, a 16-bit clock in 10 kHz units. The
    // sizes are checked before the clock is worked out from them.
    const bool sizesFit = width > 0 && width <= 0xFFF && height > 0 && height <= 0xFFF && rate > 0;
    // The product needs 64 bits: 4095x4095 on inputs 4-5 passes the 32-bit signed range above 110
    // Hz. The 16-bit limit on the result corresponds to 655.35 MHz.
    const int64_t clock = sizesFit ? int64_t(rate) * (width + hblank) * (height + vblank) / 10000 : 0;
    if (!sizesFit || clock <= 0 || clock > 0xFFFF) {
        writeLogMsg(LOG_WARNING, "custom EDID " + std::to_string(width) + "x" + std::to_string(height) + "@" +
                                     std::to_string(rate) + " of input " + std::to_string(input) +
                                     " does not fit the EDID: left unchanged");
        return;
    }
    const Dtd d = {uint32_t(clock), uint16_t(width), uint16_t(hblank), b.hfront, b.hsync,
                   uint16_t(height), uint16_t(vblank), b.vfront, b.vsync};
    uint8_t timing[EDID_DTD_TIMING_BYTES];
    encodeDtdTiming(timing, d);
    // Only the 12 timing bytes are replaced, so image size and sync flags stay. Both timing
    // descriptors get the same mode, which leaves the source no other detailed timing to choose.
    std::memcpy(table + EDID_DESC_FIRST, timing, sizeof timing);
    std::memcpy(table + EDID_DESC_FIRST + EDID_DESC_SIZE, timing, sizeof timing);
    // Only the base block was changed, so the checksum of the extension still holds.
    table[EDID_CHECKSUM] = uint8_t(0x100 - CalcSum4LCD(0, table, EDID_CHECKSUM));
}
