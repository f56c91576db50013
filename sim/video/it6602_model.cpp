/*
 * Answers I2C messages as an HDMI receiver would, from a register array plus values worked out
 * from the plugged source at the moment of reading. Bus messages go through write and read, which
 * check address, nak and reset, then step an auto-incrementing index through writeReg or readReg.
 * Source changes, hot-plug writes and power-on meet in updateLines, which sets the line flags and
 * latches interrupts. mutex_ guards this state; notifyOutput runs after it is released, takes
 * notifyMutex_ first, and tells the handler about a changed video output.
 */
#include "it6602_model.h"

namespace sim {

namespace {

constexpr uint8_t kId[4] = {0x54, 0x49, 0x02, 0x68};

// bank 0 (and common registers below 0x10)
constexpr uint8_t R_INT_P0 = 0x05;
constexpr uint8_t R_INT_SYS = 0x07;
constexpr uint8_t R_INT_LAST = 0x09;
constexpr uint8_t R_P0_STATUS = 0x0A;
constexpr uint8_t R_P1_STATUS = 0x0B;
constexpr uint8_t R_IPLL = 0x0C;
constexpr uint8_t R_PLL_STATE = 0x4E;
constexpr uint8_t R_VIDEO_OUT = 0x53;
constexpr uint8_t VIDEO_OUT_OFF = 0x0F;
constexpr uint8_t R_TMDS_RANGE = 0x90;
constexpr uint8_t R_TMDS_P0 = 0x91;
constexpr uint8_t R_TMDS_P1 = 0x92;
constexpr uint8_t R_VID_MODE = 0x99;
constexpr uint8_t R_PCLK_COUNT = 0x9A;
constexpr uint8_t R_TIMING_FIRST = 0x9C;
constexpr uint8_t R_TIMING_LAST = 0xA8;
constexpr uint8_t R_INT_EQ = 0xD0;
// bank 1
constexpr uint8_t R1_OSC_CTRL = 0x51;
constexpr uint8_t R1_OSC_DATA = 0x61;
constexpr uint8_t R1_HPD = 0xB0;
constexpr uint8_t OSC_READOUT = 0x60;
// bank 2
constexpr uint8_t R2_AVI_DB1 = 0x14;
constexpr uint8_t R2_AVI_VIC = 0x18;
constexpr uint8_t R2_PCLK_FIRST = 0xC0;
constexpr uint8_t R2_PCLK_LAST = 0xC2;

// Port 0 status bits.
constexpr uint8_t ST_5V = 0x01, ST_HDMI = 0x02, ST_CLOCK = 0x08, ST_CLOCK_STABLE = 0x40, ST_SCDT = 0x80;

// CEA video identification codes of the standard modes.
uint8_t vicOf(const SourceTiming& t) {
    struct V { uint16_t w, h, rate; bool i; uint8_t vic; };
    static const V kVics[] = {
        {640, 480, 60, false, 1},   {720, 480, 60, false, 2},   {1280, 720, 60, false, 4},
        {1920, 1080, 60, true, 5},  {1920, 1080, 60, false, 16}, {720, 576, 50, false, 17},
        {1280, 720, 50, false, 19}, {1920, 1080, 50, true, 20}, {1920, 1080, 50, false, 31},
        {1920, 1080, 24, false, 32}, {1920, 1080, 25, false, 33}, {1920, 1080, 30, false, 34},
    };
    // vActive counts one field of an interlaced timing while the table holds frame heights: 540
    // lines interlaced at 60 become 1080 and match code 5.
    uint16_t h = t.interlaced ? uint16_t(t.vActive * 2) : t.vActive;
    for (const V& v : kVics)
        if (v.w == t.hActive && v.h == h && v.rate == t.rate && v.i == t.interlaced) return v.vic;
    return 0;
}

}  // namespace

It6602Model::It6602Model(std::function<bool()> inReset) : reset_(std::move(inReset)) {
    std::lock_guard<std::mutex> lock(mutex_);
    powerOn();
}

// The source is a cable outside the chip, so source_ survives. With fiveV_ cleared first,
// updateLines sees a plugged source as new and latches the 5 V interrupt again; the clock stays
// off because the hot-plug register was just zeroed.
void It6602Model::powerOn() {
    for (auto& bank : regs_)
        for (auto& r : bank) r = 0;
    for (int i = 0; i < 4; ++i) regs_[0][i] = kId[i];
    index_ = 0;
    oscRead_ = 0;
    fiveV_ = clock_ = false;
    updateLines();
}

// With the mutex held: false while the reset pad holds the chip.
bool It6602Model::live() {
    return reset_.live([this] { powerOn(); });
}

bool It6602Model::hotplugHigh() const { return (regs_[1][R1_HPD] & 3) == 3; }

// Recomputes the lines from the source and the hot-plug output and latches
// the interrupt bits of what changed.
void It6602Model::updateLines() {
    bool fiveV = source_.has_value();
    bool clock = fiveV && hotplugHigh();
    // Edges in both directions latch: pulling a source that was sending sets 0x03 in register 0x05
    // and 0x02 in 0x07.
    if (fiveV != fiveV_) regs_[0][R_INT_P0] |= 0x01;
    if (clock != clock_) {
        regs_[0][R_INT_P0] |= 0x02;
        regs_[0][R_INT_SYS] |= 0x02;
    }
    fiveV_ = fiveV;
    clock_ = clock;
}

void It6602Model::present(const std::optional<SourceTiming>& timing) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Kept before updateLines overwrites clock_. Swapping one timing for another leaves clock_
        // true, so updateLines sees no edge and the sync interrupt has to be latched separately
        // below.
        bool wasSending = clock_;
        source_ = timing;
        updateLines();
        // A new timing on a running link: the sync is lost and found again.
        if (wasSending && clock_) regs_[0][R_INT_SYS] |= 0x02;
    }
    notifyOutput();
}

std::optional<SourceTiming> It6602Model::outputLocked() const {
    if (!clock_ || !source_ || noSync || (regs_[0][R_VIDEO_OUT] & VIDEO_OUT_OFF)) return std::nullopt;
    return source_;
}

// notifyMutex_ stays held through the handler call, so two threads cannot deliver changes out of
// order. The handler runs without mutex_ and may query the model, but must not call write, read,
// present or onVideoOutput, which would lock notifyMutex_ a second time.
void It6602Model::notifyOutput() {
    std::lock_guard<std::mutex> order(notifyMutex_);
    OutputHandler h;
    std::optional<SourceTiming> out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!outputHandler_) return;
        out = outputLocked();
        // The first report is forced by outputSent_ being false, even for an empty output.
        // has_value is compared before the fields, so lastOutput_ is dereferenced only when it
        // holds a timing.
        const bool same = outputSent_ && out.has_value() == lastOutput_.has_value() &&
                          (!out || (out->hTotal == lastOutput_->hTotal && out->vTotal == lastOutput_->vTotal &&
                                    out->hActive == lastOutput_->hActive && out->pixelKHz == lastOutput_->pixelKHz));
        if (same) return;
        outputSent_ = true;
        lastOutput_ = out;
        h = outputHandler_;
    }
    h(out);
}

void It6602Model::onVideoOutput(OutputHandler handler) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outputHandler_ = std::move(handler);
        outputSent_ = false;
    }
    notifyOutput();
}

bool It6602Model::sending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_;
}

uint8_t It6602Model::timingReg(uint8_t r) const {
    if (!clock_ || !source_) return 0;
    const SourceTiming& t = *source_;
    switch (r) {
    case 0x9C: return uint8_t(t.hTotal);
    case 0x9D: return uint8_t((t.hTotal >> 8) & 0x3F);
    case 0x9E: return uint8_t(t.hActive);
    case 0x9F: return uint8_t((t.hActive >> 8) & 0x3F);
    case 0xA0: return uint8_t(t.hSync);
    // Bits 8-11 of hFront fill the upper nibble and bit 8 of hSync sits in bit 0; hFront 0x210
    // with a short hSync gives 0x20 here and 0x10 in 0xA2.
    case 0xA1: return uint8_t(((t.hFront >> 4) & 0xF0) | ((t.hSync >> 8) & 0x01));
    case 0xA2: return uint8_t(t.hFront);
    case 0xA3: return uint8_t(t.vTotal);
    case 0xA4: return uint8_t(((t.vTotal >> 8) & 0x0F) | ((t.vActive >> 4) & 0xF0));
    case 0xA5: return uint8_t(t.vActive);
    case 0xA6: return uint8_t(t.vSync & 0x1F);
    case 0xA7: return uint8_t(t.vFront & 0x3F);
    case 0xA8: return uint8_t((t.vPositive ? 0x08 : 0) | (t.hPositive ? 0x01 : 0));
    default: return 0;
    }
}

uint8_t It6602Model::readReg(uint8_t r) {
    int bank = bankOf(r);
    if (r < 4) return kId[r];
    const SourceTiming* t = clock_ && source_ ? &*source_ : nullptr;
    if (bank == 0) {
        switch (r) {
        case R_P0_STATUS:
            // An HDMI source received with sync reads 0xCB, the same with noSync 0x4B, and a
            // plugged source without hot-plug 0x01.
            return uint8_t((fiveV_ ? ST_5V : 0) | (t ? ST_CLOCK | ST_CLOCK_STABLE : 0) |
                           (t && !noSync ? ST_SCDT : 0) | (t && t->hdmi ? ST_HDMI : 0));
        case R_P1_STATUS: return 0;
        case R_IPLL: return t ? 0xC0 : 0;
        case R_PLL_STATE: return t ? 0x40 : 0;
        case R_TMDS_RANGE: return t && t->pixelKHz < 100000 ? 0x01 : 0x00;
        case R_TMDS_P0:
            if (!t) return 0;
            return uint8_t((t->pixelKHz < 100000 ? 6144000u : 3072000u) / t->pixelKHz);
        case R_TMDS_P1: return 0;
        case R_VID_MODE: return uint8_t(0x40 | (t && t->interlaced ? 0x02 : 0));
        case R_PCLK_COUNT: {
            if (!t || !t->pixelKHz) return 0;
            // 148500 kHz gives 21. Clocks of 12351 kHz and below would exceed a byte and are held
            // at 255.
            uint32_t c = 3162000u / t->pixelKHz;
            return uint8_t(c > 255 ? 255 : c);
        }
        default:
            if (r >= R_TIMING_FIRST && r <= R_TIMING_LAST) return timingReg(r);
            break;
        }
    } else if (bank == 1 && r == R1_OSC_DATA) {
        uint32_t count = oscWideRange ? oscCount * 100 : uint32_t(oscCount);
        // Any control value but 0x60 shows flags. In read-out, successive reads give the count low
        // byte first: 48700 (0xBE3C) yields 0x3C, 0xBE, 0x00 and then starts over. The index moves
        // on after each byte, so 0x61 must be addressed again every time.
        if (regs_[1][R1_OSC_CTRL] != OSC_READOUT) return uint8_t(0x01 | (oscWideRange ? 0x02 : 0));
        uint8_t b = uint8_t(count >> (8 * (oscRead_ % 3)));
        ++oscRead_;
        return b;
    } else if (bank == 2) {
        if (r >= R2_PCLK_FIRST && r <= R2_PCLK_LAST) {
            uint32_t v = t ? t->pixelKHz : 0;
            if (r == 0xC0) return uint8_t((v & 0x0F) << 4);
            if (r == 0xC1) return uint8_t(v >> 12);
            return uint8_t(v >> 4);
        }
        if (r >= R2_AVI_DB1 && r <= R2_AVI_VIC) {
            if (!t || !t->hdmi) return 0;
            return r == R2_AVI_VIC ? vicOf(*t) : 0;   // RGB, no colorimetry, default range
        }
    }
    return regs_[bank][r];
}

void It6602Model::writeReg(uint8_t r, uint8_t v) {
    // The bank is looked up per byte, so a message that starts at 0x0F already has its next byte
    // land in the newly chosen bank.
    int bank = bankOf(r);
    boundedPush(log_, Write{uint8_t(bank), r, v});
    if (r < 4 || r == R_P0_STATUS || r == R_P1_STATUS) return;   // read-only
    if (bank == 0 && ((r >= R_INT_P0 && r <= R_INT_LAST) || r == R_INT_EQ)) {
        regs_[0][r] &= uint8_t(~v);   // write one to clear
        return;
    }
    regs_[bank][r] = v;
    if (bank == 1 && r == R1_OSC_CTRL) oscRead_ = 0;
    if (bank == 1 && r == R1_HPD) updateLines();
}

// Each access may change the video output (a register write, the chip
// coming out of reset): the handler hears of it after the access.
bool It6602Model::write(uint8_t addr8, const uint8_t* data, size_t len) {
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ok = !nak && addr8 == address && live();
        if (ok && len > 0) {
            // The first byte sets only the register index; a message of just that byte prepares a
            // later read, which continues from index_.
            index_ = data[0];
            for (size_t i = 1; i < len; ++i) writeReg(index_++, data[i]);
        }
    }
    notifyOutput();
    return ok;
}

bool It6602Model::read(uint8_t addr8, uint8_t* data, size_t len) {
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ok = !nak && addr8 == address && live();
        for (size_t i = 0; ok && i < len; ++i) data[i] = readReg(index_++);
    }
    notifyOutput();
    return ok;
}

uint8_t It6602Model::reg(int bank, uint8_t r) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return regs_[r < 0x10 ? 0 : bank & 3][r];
}

// Bypasses the log, write-one-to-clear and updateLines: setting the hot-plug bits here does not
// start the clock until updateLines next runs.
void It6602Model::setReg(int bank, uint8_t r, uint8_t v) {
    std::lock_guard<std::mutex> lock(mutex_);
    regs_[r < 0x10 ? 0 : bank & 3][r] = v;
}

std::vector<It6602Model::Write> It6602Model::writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void It6602Model::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

}  // namespace sim
