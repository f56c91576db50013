/*
 * Simulates an HDMI receiver with two input ports, a CEC block and a V-by-One output, answering on
 * two I2C addresses that share one model. Target forwards bus messages to write and read, which
 * check nak and reset under mutex_ and then handle the bytes one at a time. Source and setting
 * changes go through updateLines, which latches interrupts on differences; checkOutput only marks
 * an output change, and notifyOutput delivers it after mutex_ is released. Measurements are
 * derived from the source timing. installIte6805 builds the two receivers and links them to bus
 * and scaler.
 */
#include "ite6805_model.h"

#include "platform/host.h"
#include "sim/board.h"
#include "sim/scaler/scaler_chip.h"

namespace sim {

namespace {

constexpr uint8_t kId[4] = {0x54, 0x49, 0x05, 0x68};

// bank 0
constexpr uint8_t R_ID_LAST = 0x03;
constexpr uint8_t R_REVISION = 0x04;
constexpr uint8_t R_BANK = 0x0F;
constexpr uint8_t R_INT_P0[3] = {0x05, 0x06, 0x08};
constexpr uint8_t R_INT_P1[3] = {0x0A, 0x0B, 0x0D};
constexpr uint8_t R_EQ_INT[2] = {0x07, 0x0C};
constexpr uint8_t R_COM_INT_A = 0x10;
constexpr uint8_t R_COM_INT_C = 0x12;
constexpr uint8_t R_STATUS[2] = {0x13, 0x16};
constexpr uint8_t R_LOCK[2] = {0x14, 0x17};
constexpr uint8_t R_SCDC[2] = {0x15, 0x18};
constexpr uint8_t R_SYS = 0x19;
constexpr uint8_t R_TMDS_SCALE = 0x43;
constexpr uint8_t R_TMDS_CNT = 0x48;
constexpr uint8_t R_VID_MODE = 0x98;
constexpr uint8_t R_PCLK_L = 0x99;
constexpr uint8_t R_PCLK_H = 0x9A;
constexpr uint8_t R_TIMING_FIRST = 0x9B;
constexpr uint8_t R_TIMING_LAST = 0xAB;
constexpr uint8_t R_SYNC_POL = 0xAA;
constexpr uint8_t R_AUD_TYPE = 0xB0;
constexpr uint8_t R_AUD_STATUS = 0xB1;
constexpr uint8_t R_AUD_CS = 0xB5;
constexpr uint8_t R_PARITY_A = 0xB9;
constexpr uint8_t R_PARITY_B = 0xBE;
// bank 1
constexpr uint8_t R1_FUSE_ADDR_H = 0x50;
constexpr uint8_t R1_FUSE_ADDR_L = 0x51;
constexpr uint8_t R1_FUSE_TRIGGER = 0x54;
constexpr uint8_t R1_FUSE_READY = 0x60;
constexpr uint8_t R1_FUSE_DATA = 0x61;
constexpr uint8_t FUSE_READY = 0x19;
// bank 2
constexpr uint8_t R2_AVI_DB1 = 0x15;
constexpr uint8_t R2_AVI_DB5 = 0x19;
constexpr uint8_t R2_AUD_INFO = 0x46;
constexpr uint8_t R2_N_FIRST = 0xBE;
constexpr uint8_t R2_N_LAST = 0xC2;
// banks 3 / 7 (port 0 / 1)
constexpr uint8_t R3_CAOF = 0x3A;
constexpr uint8_t R3_EQ_CTRL = 0x22;
constexpr uint8_t R3_DFE_ROW = 0x36;
constexpr uint8_t R3_CH_SEL = 0x37;
constexpr uint8_t R3_EYE_FIRST = 0x5D;
constexpr uint8_t R3_EYE_LAST = 0x60;
constexpr uint8_t R3_SAR_L = 0x63;
constexpr uint8_t R3_SAR_H = 0x64;
constexpr uint8_t R3_HPD = 0xAB;
constexpr uint8_t R3_RS_FIRST = 0xD5;
constexpr uint8_t R3_RS_LAST = 0xD7;
constexpr uint8_t R3_ERR_CTRL = 0xE9;
constexpr uint8_t R3_ERR_L = 0xEA;
constexpr uint8_t R3_ERR_H = 0xEB;
// bank 5
constexpr uint8_t R5_VBO_LANES = 0xC0;   // bits 4-5 lane count code
constexpr uint8_t R5_VBO_OUT = 0xC9;
constexpr uint8_t R5_VBO_RESTART = 0xD2;
constexpr uint8_t R5_VBO_STATUS = 0xDB;
// CEC block
constexpr uint8_t C_CTRL = 0x08;
constexpr uint8_t C_TX_FRAME = 0x10;
constexpr uint8_t C_TX_LENGTH = 0x23;
constexpr uint8_t C_INT = 0x4C;
constexpr uint8_t C_RX_HEADER = 0x4D;
constexpr uint8_t C_RX_LENGTH = 0x4F;
constexpr uint8_t C_RX_DATA = 0x50;
constexpr uint8_t C_RX_STATUS = 0x51;
constexpr uint8_t C_RX_COUNT = 0x52;
constexpr uint8_t C_TX_RESULT = 0x54;
constexpr uint8_t C_FIRE = 0x88;

constexpr uint32_t RCLK_TYPICAL = 19000, RCLK_MIN = 13000, RCLK_MAX = 27000;
constexpr uint32_t TMDS_HDMI2 = 340000;   // kHz: above, the clock ratio is 1/40
constexpr uint32_t TMDS_1G = 100000;      // kHz: 1 Gbit/s per lane
constexpr int PCLK_READINGS = 20;
constexpr int TMDS_CYCLE = 10;

// Leaves out 0x09 and 0x0E, which are plain storage, and 0x0F, the bank selector.
bool isW1C(uint8_t r) {
    return (r >= 0x05 && r <= 0x08) || (r >= 0x0A && r <= 0x0D) || (r >= R_COM_INT_A && r <= R_COM_INT_C);
}

// The k-th of n readings whose sum is total (spread evenly).
uint32_t spread(uint64_t total, int k, int n) { return uint32_t((total * (k + 1)) / n - (total * k) / n); }

}  // namespace

// Both addresses of the chip use this class; cec_ picks the register space. The shared pointer
// keeps the model alive as long as the bus holds a target.
class Ite6805Model::Target : public I2cTarget {
public:
    Target(std::shared_ptr<Ite6805Model> m, bool cec) : model_(std::move(m)), cec_(cec) {}
    bool write(const uint8_t* data, size_t len) override { return model_->write(cec_, data, len); }
    bool read(uint8_t* data, size_t len) override { return model_->read(cec_, data, len); }

private:
    std::shared_ptr<Ite6805Model> model_;
    bool cec_;
};

Ite6805Model::Ite6805Model(std::function<bool()> inReset) : reset_(std::move(inReset)) {
    std::lock_guard<std::mutex> lock(mutex_);
    powerOn();
}

// shared_from_this needs a model already owned by a shared_ptr, so targets cannot be made in the
// constructor or for a model on the stack.
std::shared_ptr<I2cTarget> Ite6805Model::rxTarget() { return std::make_shared<Target>(shared_from_this(), false); }
std::shared_ptr<I2cTarget> Ite6805Model::cecTarget() { return std::make_shared<Target>(shared_from_this(), true); }

// Runs with mutex_ held, from the constructor and as the callback given to reset_. The source,
// colour settings, logs and scripted results survive; clearing fiveV_ and scdt_ makes the closing
// updateLines latch a still plugged source as a fresh event.
void Ite6805Model::powerOn() {
    for (auto& b : regs_)
        for (auto& r : b) r = 0;
    for (auto& r : cec_) r = 0;
    regs_[5][R5_VBO_OUT] = 0x79;   // output off
    index_ = cecIndex_ = 0;
    pclkPhase_ = tmdsPhase_ = 0;
    fusePolls_ = vboRestarts_ = 0;
    caofReads_[0] = caofReads_[1] = 0;
    caofArmed_[0] = caofArmed_[1] = false;
    fiveV_[0] = fiveV_[1] = false;
    scdt_ = false;
    aviDb1_ = 0;
    errNow_ = errDefault;
    cecFifo_.clear();
    cecData_.clear();
    updateLines();
}

bool Ite6805Model::live() {
    return reset_.live([this] { powerOn(); });
}

// Recomputes 5 V, clock and SCDT and latches the interrupt bits of what changed.
void Ite6805Model::updateLines() {
    for (int p = 0; p < 2; ++p) {
        // Only the selected port sees the source. Moving a plugged source from port 0 to 1 changes
        // both flags and latches 0x05 in registers 0x05 and 0x0A.
        bool v = source_.has_value() && port_ == p;
        if (v != fiveV_[p]) regs_[0][(p ? R_INT_P1 : R_INT_P0)[0]] |= 0x05;   // 5 V and clock change
        fiveV_[p] = v;
    }
    bool scdt = sending();
    if (scdt != scdt_) regs_[0][R_COM_INT_A] |= 0x02;
    scdt_ = scdt;
    uint8_t db1 = sending() && source_->hdmi ? uint8_t(format_ << 5) : 0;
    // A stopped source resets aviDb1_ to 0 without an interrupt. When it resumes, format 3 gives
    // 0x60 and latches one, while format 0 equals the reset value and does not.
    if (sending() && db1 != aviDb1_) regs_[0][R_COM_INT_C] |= 0x01;
    aviDb1_ = db1;
}

void Ite6805Model::present(const std::optional<SourceTiming>& timing) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        source_ = timing;
        if (timing && timing->colorFormat >= 0) format_ = uint8_t(timing->colorFormat & 3);
        updateLines();
        checkOutput();
    }
    notifyOutput();
}

std::optional<Ite6805Model::VboOutput> Ite6805Model::output() const {
    if (!sending() || (regs_[5][R5_VBO_OUT] & 0x01)) return std::nullopt;
    // Codes 0 to 3 stand for 1, 2, 4 and 8 lanes; register value 0x30 gives 1 << 3 = 8.
    return VboOutput{*source_, 1 << ((regs_[5][R5_VBO_LANES] >> 4) & 0x03)};
}

// Needs mutex_ held. It compares presence, lane count and total width, and the flag stays up until
// notifyOutput has a handler to call, so changes between two deliveries merge into one call.
void Ite6805Model::checkOutput() {
    auto out = output();
    bool on = out.has_value();
    int lanes = on ? out->lanes : 0;
    uint16_t ht = on ? out->timing.hTotal : 0;
    if (on != outputOn_ || lanes != outputLanes_ || ht != outputHTotal_) outputChanged_ = true;
    outputOn_ = on;
    outputLanes_ = lanes;
    outputHTotal_ = ht;
}

// Delivers the state at the time of the call, not the one that raised the flag. notifyMutex_ keeps
// deliveries in order and is held while the handler runs, so a handler must not write to the model
// or call present; mutex_ is free by then, so queries are allowed.
void Ite6805Model::notifyOutput() {
    std::lock_guard<std::mutex> order(notifyMutex_);
    OutputHandler h;
    std::optional<VboOutput> out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!outputChanged_ || !outputHandler_) return;
        outputChanged_ = false;
        h = outputHandler_;
        out = output();
    }
    h(out);
}

void Ite6805Model::onVboOutput(OutputHandler handler) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outputHandler_ = std::move(handler);
        // Forces a first call, so a new handler learns the present state even when the output is
        // off.
        outputChanged_ = true;
    }
    notifyOutput();
}

void Ite6805Model::setColorFormat(uint8_t format, uint8_t colorimetry, uint8_t extended) {
    std::lock_guard<std::mutex> lock(mutex_);
    format_ = format & 3;
    colorimetry_ = colorimetry & 3;
    extended_ = extended & 7;
    updateLines();
}

void Ite6805Model::setPort(uint8_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = port & 1;
    updateLines();
}

void Ite6805Model::setAvMute(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on != avMute_) regs_[0][R_COM_INT_A] |= on ? 0x10 : 0x20;
    avMute_ = on;
}

void Ite6805Model::raise(uint8_t r, uint8_t bits) {
    std::lock_guard<std::mutex> lock(mutex_);
    regs_[0][r] |= bits;
}

void Ite6805Model::scriptEq(std::vector<uint8_t> irqs, std::vector<ErrSample> samples) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The script is used up in order: one interrupt value per EQ trigger and one sample per write
    // of 0x80 to register 0xE9. Once a list is empty the defaults apply.
    eqIrqs_.assign(irqs.begin(), irqs.end());
    errSamples_.assign(samples.begin(), samples.end());
}

int Ite6805Model::eqTriggers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return eqTriggers_;
}

int Ite6805Model::errSamplesTaken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errTaken_;
}

// ---- measurement -----------------------------------------------------------------------

uint32_t Ite6805Model::rclkKHz() const {
    // A scaled fuse holds hundredths: 1900000 gives 19000 kHz. Results outside 13000 to 27000 are
    // replaced by the typical 19000.
    uint32_t v = oscFuseScaled ? oscFuse / 100 : uint32_t(oscFuse);
    return v >= RCLK_MIN && v <= RCLK_MAX ? v : RCLK_TYPICAL;
}

uint32_t Ite6805Model::pixelKHz() const {
    if (!sending() || silentClock) return 0;
    // Format 3 halves the clock: 594000 kHz counts as 297000 in everything measured from here.
    return format_ == 3 ? source_->pixelKHz / 2 : source_->pixelKHz;
}

uint32_t Ite6805Model::tmdsKHz() const { return pixelKHz(); }

uint8_t Ite6805Model::tmdsScale() const {
    uint32_t t = tmdsKHz();
    if (!t) return 0;
    // Picks the largest multiplier that keeps the count at 256 or less, so that count minus 1 fits
    // a byte. With rclkKHz at 19000, 1024 needs at least 76000 kHz, 512 at least 38000 and 256 at
    // least 19000; 74250 kHz therefore gives 0x40.
    for (uint32_t k : {1024u, 512u, 256u}) {
        if (uint64_t(rclkKHz()) * k <= uint64_t(t) * 256) return k == 1024 ? 0x80 : k == 512 ? 0x40 : 0x20;
    }
    return 0x00;
}

uint8_t Ite6805Model::tmdsCount() {
    uint32_t t = tmdsKHz();
    if (!t) return 0xFF;   // counts nothing: reading + 1 is 0
    uint8_t s = tmdsScale();
    uint32_t k = (s & 0x80) ? 1024 : (s & 0x40) ? 512 : (s & 0x20) ? 256 : 128;
    // At 148500 kHz with rclkKHz at 19000 the multiplier is 1024 and the total 1310, so each of
    // ten reads counts 131 and returns 130. When the total does not divide evenly, reads differ by
    // one and ten in a row still sum to it.
    uint64_t total = (uint64_t(rclkKHz()) * k * TMDS_CYCLE + t / 2) / t;   // ten readings (+1 each)
    uint32_t plus1 = spread(total, tmdsPhase_ % TMDS_CYCLE, TMDS_CYCLE);
    ++tmdsPhase_;
    return uint8_t(plus1 - 1);
}

// Twenty latches at 148500 kHz must sum to 10240 * 19000 / 148500 = 1310, so they alternate
// between 65 and 66. Without a clock the count is 0 and the phase stands still. The upper bits of
// 0x9A keep what the driver wrote.
void Ite6805Model::latchPclk() {
    uint32_t p = pixelKHz();
    uint32_t c = 0;
    if (p) {
        uint64_t total = (uint64_t(10240) * rclkKHz() + p / 2) / p;
        c = spread(total, pclkPhase_ % PCLK_READINGS, PCLK_READINGS);
        ++pclkPhase_;
    }
    regs_[0][R_PCLK_L] = uint8_t(c);
    regs_[0][R_PCLK_H] = uint8_t((regs_[0][R_PCLK_H] & 0xFC) | ((c >> 8) & 0x03));
}

uint8_t Ite6805Model::vicOf() const {
    struct V {
        uint16_t w, h, rate;
        uint8_t vic;
    };
    static const V kVics[] = {
        {640, 480, 60, 1},     {1280, 720, 60, 4},    {1920, 1080, 60, 16},  {1280, 720, 50, 19},
        {1920, 1080, 50, 31},  {1920, 1080, 30, 34},  {3840, 2160, 24, 93},  {3840, 2160, 25, 94},
        {3840, 2160, 30, 95},  {3840, 2160, 50, 96},  {3840, 2160, 60, 97},
    };
    const SourceTiming& t = *source_;
    for (const V& v : kVics)
        if (!t.interlaced && v.w == t.hActive && v.h == t.vActive && v.rate == t.rate) return v.vic;
    return 0;
}

// Timing registers in the layout of the revision (0x10 and 0xE0 differ).
uint8_t Ite6805Model::timingReg(uint8_t r) const {
    if (!sending()) return 0;
    const SourceTiming& t = *source_;
    const uint16_t ht = hMeasure(t.hTotal), ha = hMeasure(t.hActive), hf = hMeasure(t.hFront),
                   hs = hMeasure(t.hSync);
    auto lo = [](uint16_t v) { return uint8_t(v & 0xFF); };
    auto hi = [](uint16_t v) { return uint8_t((v >> 8) & 0x3F); };
    switch (r) {
    case 0x9B: return lo(ht);
    case 0x9C: return hi(ht);
    case 0x9D: return lo(ha);
    case 0x9E: return hi(ha);
    default: break;
    }
    if (r == R_SYNC_POL)
        return uint8_t((avMute_ ? 0x08 : 0) | (t.hPositive ? 0x20 : 0) | (t.vPositive ? 0x40 : 0));
    if (revision == 0x10 || revision == 0xE0) {
        switch (r) {
        case 0x9F: return lo(hs);
        case 0xA0: return hi(hs);
        case 0xA1: return lo(hf);
        case 0xA2: return hi(hf);
        // A total of 1125 lines (0x465) reads 0x65 here and 0x04 in the next register; the other
        // layout has both one register lower.
        case 0xA3: return lo(t.vTotal);
        case 0xA4: return hi(t.vTotal);
        case 0xA5: return lo(t.vActive);
        case 0xA6: return hi(t.vActive);
        case 0xA7: return lo(t.vSync);
        case 0xA8: return hi(t.vSync);
        case 0xA9: return lo(t.vFront);
        case 0xAB: return hi(t.vFront);
        default: return 0;
        }
    }
    switch (r) {
    case 0x9F: return lo(hs);
    case 0xA0: return lo(hf);
    // High parts share one register: bits 8-11 of the front porch in the upper nibble, bit 8 of
    // the sync width in bit 0. 0xA8 does the same for the vertical values.
    case 0xA1: return uint8_t(((hf >> 8) & 0x0F) << 4 | ((hs >> 8) & 0x01));
    case 0xA2: return lo(t.vTotal);
    case 0xA3: return hi(t.vTotal);
    case 0xA4: return lo(t.vActive);
    case 0xA5: return hi(t.vActive);
    case 0xA6: return lo(t.vSync);
    case 0xA7: return lo(t.vFront);
    case 0xA8: return uint8_t(((t.vFront >> 8) & 0x0F) << 4 | ((t.vSync >> 8) & 0x01));
    default: return 0;
    }
}

uint8_t Ite6805Model::portStatus(int p) const {
    // fiveV_ is true only with a source present, which is what allows source_ to be dereferenced
    // next. An HDMI source reads 0xBF, others 0xBD.
    if (!fiveV_[p]) return 0;
    return uint8_t(0xBD | (source_->hdmi ? 0x02 : 0));   // 5 V, clock valid and stable, symbol lock
}

uint8_t Ite6805Model::lockStatus(int p) const {
    if (!fiveV_[p]) return 0;
    uint32_t t = tmdsKHz();
    // 594000 kHz reads 0x7B, 148500 kHz 0x3B and 74250 kHz 0x3A. The SCDC register in readReg is
    // derived from bit 6 here.
    return uint8_t(0x3A | (t > TMDS_1G ? 0x01 : 0) | (t > TMDS_HDMI2 ? 0x40 : 0));
}

// ---- register access --------------------------------------------------------------------

uint8_t Ite6805Model::readReg(uint8_t r) {
    // The bank selector, the identification and the revision are answered before the bank is
    // looked at, so they read alike in all banks.
    if (r == R_BANK) return regs_[0][R_BANK];
    if (r <= R_ID_LAST) return r == 2 ? uint8_t(idByte2) : kId[r];
    if (r == R_REVISION) return revision;
    const int b = bank();
    if (b == 0 || b == 4) {
        if (r == R_TMDS_CNT) return tmdsCount();
        if (r == R_TMDS_SCALE) return uint8_t((regs_[b][r] & 0x1F) | tmdsScale());
        if (r == R_SYNC_POL) return timingReg(r);
        if (r == R_PARITY_A || r == R_PARITY_B) return regs_[b][r];
    }
    if (b == 0) {
        for (int p = 0; p < 2; ++p) {
            if (r == R_STATUS[p]) return portStatus(p);
            if (r == R_LOCK[p]) return lockStatus(p);
            if (r == R_SCDC[p]) return uint8_t(lockStatus(p) & 0x40 ? 0x02 : 0);
        }
        if (r == R_SYS) {
            // A running output makes the register read 0x82; outputUnstable drops bit 1 while the
            // sync bit stays.
            bool out = scdt_ && !(regs_[5][R5_VBO_OUT] & 0x01) && !outputUnstable;
            return uint8_t((scdt_ ? 0x80 : 0) | (out ? 0x02 : 0));
        }
        if (r == R_INT_P0[2] || r == R_INT_P1[2]) {
            int p = r == R_INT_P0[2] ? 0 : 1;
            // Reads of the interrupt register act as polls: with caofPolls 3 the third read after
            // arming shows bit 4, and with a negative value no read sets it. Disarming lets it
            // latch once per trigger.
            if (caofArmed_[p] && caofPolls >= 0 && ++caofReads_[p] >= caofPolls) {
                regs_[0][r] |= 0x10;
                caofArmed_[p] = false;
            }
            return regs_[0][r];
        }
        if (r == R_VID_MODE) return uint8_t(sending() && source_->interlaced ? 0x02 : 0x00);
        if (r >= R_TIMING_FIRST && r <= R_TIMING_LAST) return timingReg(r);
        if (r == R_AUD_TYPE) return sending() && audioPresent ? 0x10 : 0x00;
        if (r == R_AUD_STATUS) return sending() && audioPresent ? 0x81 : 0x00;
        if (r == R_AUD_CS) {
            uint8_t c = audioCsCode;
            // Code bits 4-5 move up to bits 6-7: 0x12 reads as 0x42.
            return uint8_t((c & 0x0F) | ((c & 0x30) << 2));
        }
    } else if (b == 1) {
        if (r == R1_FUSE_READY) {
            int after = fuseReadyAfter;
            if (after < 0) return 0;
            // Polls are counted since power-on, not since a fuse trigger: fuseReadyAfter 2 gives
            // two zeros, then ready.
            if (fusePolls_ >= after) return FUSE_READY;
            ++fusePolls_;
            return 0;
        }
    } else if (b == 2) {
        bool hdmi = sending() && source_->hdmi;
        if (r >= R2_AVI_DB1 && r <= R2_AVI_DB5) {
            if (!hdmi) return 0;
            switch (r) {
            case 0x15: return uint8_t(format_ << 5);
            case 0x16: return uint8_t(colorimetry_ << 6);
            case 0x17: return uint8_t(extended_ << 4);
            case 0x18: return vicOf();
            default: return 0;
            }
        }
        if (r == R2_AUD_INFO) return hdmi ? 0x0C : 0x00;   // 48 kHz
        if (r >= R2_N_FIRST && r <= R2_N_LAST) {
            // CTS_FROM_CLOCK uses the TMDS clock in kHz, which equals the CTS for N 6144 at 48
            // kHz. N 6144 (0x1800) and CTS 148500 (0x24414) read 0x01, 0x80, 0x40, 0x24, 0x41.
            uint32_t n = audioN, cts = audioCts == CTS_FROM_CLOCK ? tmdsKHz() : uint32_t(audioCts);
            switch (r) {
            case 0xBE: return uint8_t(n >> 12);
            case 0xBF: return uint8_t(n >> 4);
            case 0xC0: return uint8_t((n & 0x0F) | ((cts & 0x0F) << 4));
            case 0xC1: return uint8_t(cts >> 12);
            default: return uint8_t(cts >> 4);
            }
        }
    } else if (b == 3 || b == 7) {
        const uint8_t ch = (regs_[b][R3_CH_SEL] >> 6) & 3;
        if (r == R3_SAR_L || r == R3_SAR_H) {
            uint16_t v = ch < 3 ? sarResult[ch] : 0;
            return uint8_t(r == R3_SAR_L ? v & 0xFF : v >> 8);
        }
        if (r >= R3_EYE_FIRST && r <= R3_EYE_LAST) {
            // Readings follow the selection: row 5 makes the first register 0x45, channel 2 makes
            // the others 0x32, 0x22 and 0x52.
            uint8_t row = regs_[b][R3_DFE_ROW] & 0x0F;
            static const uint8_t kEye[4] = {0x40, 0x30, 0x20, 0x50};
            return uint8_t(kEye[r - R3_EYE_FIRST] + (r == R3_EYE_FIRST ? row : ch));
        }
        if (r >= R3_RS_FIRST && r <= R3_RS_LAST) return rsFound[r - R3_RS_FIRST];
        if (r == R3_ERR_L || r == R3_ERR_H) {
            // Bits 5-6 choose the channel within the sample already taken. Writing 0xA0 therefore
            // shows channel 1 without taking another; only a write of exactly 0x80 does that.
            uint8_t c = (regs_[b][R3_ERR_CTRL] >> 5) & 3;
            if (c > 2) return 0;
            return r == R3_ERR_L ? errNow_.lo[c] : errNow_.hi[c];
        }
    } else if (b == 5 && r == R5_VBO_STATUS) {
        int after = vboClockAfter;
        // vboClockAfter 0 needs one restart, 2 needs three; with a negative value the clock stays
        // unstable.
        bool stable = after >= 0 && vboRestarts_ > after;
        return stable ? 0x10 : 0x00;
    }
    return regs_[b][r];
}

void Ite6805Model::writeReg(uint8_t r, uint8_t v) {
    // The selector itself belongs to bank 0 and acts from the next byte on, even within one
    // message.
    const int b = r == R_BANK ? 0 : bank();
    boundedPush(log_, Write{uint8_t(b), r, v, pf::clock::nowUs()});
    if (r == R_BANK) {
        regs_[0][R_BANK] = v;
        return;
    }
    if (r <= R_REVISION) return;
    if (b == 0 && isW1C(r)) {
        regs_[0][r] &= uint8_t(~v);
        return;
    }
    if (b == 0 && (r == R_SYS || (r >= R_STATUS[0] && r <= R_SCDC[1]))) return;   // read-only
    // Kept to find rising edges: the triggers below that test it fire when their bit goes from 0
    // to 1, so a driver has to clear the bit before firing again.
    const uint8_t old = regs_[b][r];
    regs_[b][r] = v;
    // A write works as a request: the stored result replaces the written value.
    if ((b == 0 || b == 4) && (r == R_PARITY_A || r == R_PARITY_B)) regs_[b][r] = parityErrors ? 0x01 : 0x00;
    // Runs after the store because latchPclk keeps the upper bits of the new value and fills in
    // the rest.
    if (b == 0 && r == R_PCLK_H && !(v & 0x80)) latchPclk();
    if (b == 1 && r == R1_FUSE_TRIGGER && v == 0x04) {
        // The address has to be written before the trigger. A fuse of 1900000 (0x1CFDE0) gives
        // 0xE0, 0xFD at address 0xB0 and 0x1C plus the scale marker at 0xB1; other addresses give
        // zeros.
        uint16_t addr = uint16_t(regs_[1][R1_FUSE_ADDR_H] << 8 | regs_[1][R1_FUSE_ADDR_L]);
        uint32_t fuse = oscFuse;
        uint8_t d0 = 0, d1 = 0;
        if (addr == 0x00B0) {
            d0 = uint8_t(fuse);
            d1 = uint8_t(fuse >> 8);
        } else if (addr == 0x00B1) {
            d0 = uint8_t(fuse >> 16);
            d1 = oscFuseScaled ? 0xC0 : 0x00;
        }
        regs_[1][R1_FUSE_DATA] = d0;
        regs_[1][R1_FUSE_DATA + 1] = d1;
    }
    if ((b == 3 || b == 7) && r == R3_CAOF && (v & 0x80) && !(old & 0x80)) {
        int p = b == 3 ? 0 : 1;
        caofArmed_[p] = true;
        caofReads_[p] = 0;
    }
    if ((b == 3 || b == 7) && r == R3_EQ_CTRL && (v & 0x04) && !(old & 0x04)) eqTrigger(b);
    if ((b == 3 || b == 7) && r == R3_ERR_CTRL && v == 0x80) {
        if (!errSamples_.empty()) {
            errNow_ = errSamples_.front();
            errSamples_.pop_front();
        } else {
            errNow_ = errDefault;
        }
        ++errTaken_;
    }
    if (b == 5 && r == R5_VBO_RESTART && (v & 0x10) && !(old & 0x10)) ++vboRestarts_;
}

void Ite6805Model::eqTrigger(int eqBank) {
    ++eqTriggers_;
    uint8_t bits = eqIrqDefault;
    if (!eqIrqs_.empty()) {
        bits = eqIrqs_.front();
        eqIrqs_.pop_front();
    }
    regs_[0][R_EQ_INT[eqBank == 3 ? 0 : 1]] |= bits;
}

uint8_t Ite6805Model::readCec(uint8_t r) {
    switch (r) {
    case C_RX_DATA: {
        if (cecData_.empty()) return 0;
        uint8_t v = cecData_.front();
        cecData_.pop_front();
        return v;
    }
    case C_RX_STATUS: return cecRxStatus;
    case C_RX_COUNT: return uint8_t(cecFifo_.size() > 15 ? 15 : cecFifo_.size());
    default: break;
    }
    if (r >= C_RX_HEADER && r <= C_RX_LENGTH) {
        if (cecFifo_.empty()) return 0;
        const RxFrame& f = cecFifo_.front();
        // Taken before pop_front destroys the frame f refers to. Header and opcode must be read
        // before the length, since reading the length moves on to the next frame.
        uint8_t v = r == C_RX_HEADER ? f.header : r == C_RX_HEADER + 1 ? f.opcode : f.length;
        if (r == C_RX_LENGTH) {   // the header is taken: its operands move to the data port
            cecData_.insert(cecData_.end(), f.operands.begin(), f.operands.end());
            cecFifo_.pop_front();
        }
        return v;
    }
    return cec_[r];
}

void Ite6805Model::writeCec(uint8_t r, uint8_t v) {
    boundedPush(log_, Write{0xCE, r, v, pf::clock::nowUs()});
    if (r == C_INT) {
        cec_[r] &= uint8_t(~v);
        return;
    }
    if (r == C_RX_COUNT) {
        if (v & 0x40) {
            cecFifo_.clear();
            cecData_.clear();
        }
        cec_[r] = v;
        return;
    }
    const uint8_t old = cec_[r];
    cec_[r] = v;
    if (r == C_CTRL && (v & C_FIRE) == C_FIRE && (old & C_FIRE) != C_FIRE) {
        uint8_t len = cec_[C_TX_LENGTH];
        // The frame area 0x10 to 0x22 holds 19 bytes and ends just before the length register.
        if (len > 19) len = 19;
        cecSent_.emplace_back(cec_ + C_TX_FRAME, cec_ + C_TX_FRAME + len);
        cec_[C_INT] |= 0x20;
        cec_[C_TX_RESULT] = 0x01;
        cec_[C_CTRL] &= uint8_t(~C_FIRE);
    }
}

void Ite6805Model::cecReceive(const std::vector<uint8_t>& frame, uint8_t lengthFlags) {
    std::lock_guard<std::mutex> lock(mutex_);
    RxFrame f{};
    f.header = frame.empty() ? 0 : frame[0];
    f.opcode = frame.size() > 1 ? frame[1] : 0;
    // Length counts header and opcode: a four-byte frame reads 4 and leaves two operands. With
    // either flag of 0x60 the operands are left out.
    f.length = uint8_t((frame.size() & 0x1F) | lengthFlags);
    if (frame.size() > 2 && !(lengthFlags & 0x60)) f.operands.assign(frame.begin() + 2, frame.end());
    cecFifo_.push_back(std::move(f));
    cec_[C_INT] |= 0x04;
}

std::vector<std::vector<uint8_t>> Ite6805Model::cecSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cecSent_;
}

bool Ite6805Model::write(bool cec, const uint8_t* data, size_t len) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (nak || !live()) return false;
        if (len == 0) return true;
        // Each address keeps its own register index, so CEC and receiver accesses may interleave.
        uint8_t& index = cec ? cecIndex_ : index_;
        index = data[0];
        for (size_t i = 1; i < len; ++i) {
            if (cec)
                writeCec(index++, data[i]);
            else
                writeReg(index++, data[i]);
        }
        // Once per message, so several output registers written together cause at most one handler
        // call.
        checkOutput();
    }
    notifyOutput();
    return true;
}

bool Ite6805Model::read(bool cec, uint8_t* data, size_t len) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nak || !live()) return false;
    uint8_t& index = cec ? cecIndex_ : index_;
    for (size_t i = 0; i < len; ++i) {
        if (cec) {
            data[i] = readCec(index);
            if (index != C_RX_DATA) ++index;   // the data port does not advance
        } else {
            data[i] = readReg(index++);
        }
    }
    return true;
}

// ---- inspection -------------------------------------------------------------------------

uint8_t Ite6805Model::reg(int b, uint8_t r) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return regs_[b & 7][r];
}

uint8_t Ite6805Model::cecReg(uint8_t r) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cec_[r];
}

// Changes storage only: no log entry, trigger or output check.
void Ite6805Model::setReg(int b, uint8_t r, uint8_t v) {
    std::lock_guard<std::mutex> lock(mutex_);
    regs_[b & 7][r] = v;
}

bool Ite6805Model::hotplugHigh() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return (regs_[3][R3_HPD] & 0xC0) == 0xC0;
}

std::vector<Ite6805Model::Write> Ite6805Model::writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void Ite6805Model::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
    cecSent_.clear();
}

// ---- the board's two receivers ------------------------------------------------------------

namespace {
std::mutex g_installMutex;
std::shared_ptr<Ite6805Model> g_models[2];
constexpr int kInput[2] = {4, 5};
constexpr int kScalerPort[2] = {5, 4};
}  // namespace

void installIte6805(Board& board) {
    VideoBus& bus = *board.video;
    // The bus is captured by reference, so it has to outlive both models.
    auto inReset = [&bus] { return bus.padLow(pad::ITE6805_RESET); };
    std::lock_guard<std::mutex> lock(g_installMutex);
    for (int d = 0; d < 2; ++d) {
        auto m = std::make_shared<Ite6805Model>(inReset);
        const uint8_t mask = VideoBus::channelMask(kInput[d]);
        bus.attachBehind(VideoMux::Receiver, mask, Ite6805Model::ADDR_RX, m->rxTarget());
        bus.attachBehind(VideoMux::Receiver, mask, Ite6805Model::ADDR_CEC, m->cecTarget());
        bus.onSourceChange(kInput[d], [m](const std::optional<SourceTiming>& t) { m->present(t); });
        if (std::shared_ptr<ScalerChip> scaler = board.scaler) {
            // V-by-One link to the scaler: port 5 - d, receiver k = 1 - d.
            const int port = kScalerPort[d], k = port - 4;
            // The handler is called at once, so the scaler port starts from the receiver's present
            // state. A timing without a pixel clock counts as no signal.
            m->onVboOutput([scaler, port, k](const std::optional<Ite6805Model::VboOutput>& out) {
                if (!out || !out->timing.pixelKHz) {
                    scaler->setPortSignal(port, 0, 0, 0, 0);
                    scaler->setVboLock(k, false);
                    return;
                }
                const SourceTiming& t = out->timing;
                scaler->setPortSignal(port, t.hTotal, t.vTotal, t.pixelKHz, t.hActive);
                scaler->setVboLock(k, true);
            });
        }
        g_models[d] = m;
    }
}

std::shared_ptr<Ite6805Model> ite6805Model(int device) {
    std::lock_guard<std::mutex> lock(g_installMutex);
    // Null also before installIte6805 has filled the slot.
    return device == 0 || device == 1 ? g_models[device] : nullptr;
}

}  // namespace sim
