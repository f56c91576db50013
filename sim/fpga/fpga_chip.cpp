/*
 * Models an FPGA behind an SPI node. A 4-byte command word, sent while the command pad is high,
 * picks a register or a RAM, and the transfers after it read or write there. Writes to the control
 * registers send frames to the port peers or release received ones; answers from peers queue up
 * per port pair and are presented one at a time in a receive RAM. The state_ mutex guards
 * registers, RAMs and queues, and transfers and answers first apply the reset line and any due
 * fault through followResetLine().
 */
#include "fpga_chip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/host.h"
#include "sim/description.h"

namespace sim {

namespace {
// Command word: bit 0 read, bits 1-4 access type.
constexpr unsigned kTypeRam = 1;
constexpr unsigned kTypeReg = 2;
constexpr size_t kWordBytes = 4;

// The FPGA design's register map as far as this model acts on it.
constexpr unsigned kStartCtrl = 3;          // bit 6 starts V-by-One, bit 7 runs it
constexpr unsigned kStatus7Reg = 7;
constexpr unsigned kIrqStatus = 22;         // bit 3 V-by-One error, 4 locked, 5 interrupt, 6 health check, 7 power good
constexpr unsigned kVersion = 28;           // 28 design revision, 29 day, 30 month, 31 year (BCD)
constexpr unsigned kYear = 31;
constexpr unsigned kAgeLog = 40;            // bits 2-4: V-by-One locked
constexpr uint8_t kIrqFlag = 0x20;
constexpr uint8_t kIrqHealth = 0x40;
constexpr uint8_t kRxReadyBits = 0x55;      // registers 129/145 bits 0, 2, 4, 6

// RAM ids: 1 the output parameters, receive RAM of pair r 2 + 2r, send RAM 3 + 2r.
constexpr unsigned kParaRam = 1;
constexpr unsigned kRxRamFirst = 2;
constexpr unsigned kTxRamFirst = 3;
// The FPGA's measurement of the picture it receives: RAM 1 bytes 116-123.
constexpr unsigned kMeasureAt = 116;
constexpr unsigned kMeasureLen = FpgaChip::Measurement().size();

// Design revision and build date (BCD) the FPGA answers: revision 07 of
// 2024-03-18 (the year is buildYear).
constexpr uint8_t kDesignVersion[] = {0x07, 0x18, 0x03};   // registers 28..30
constexpr uint8_t kLostYear = 0x00;         // register 31 of an FPGA that lost its configuration
constexpr uint8_t kStatus7 = 0x21;

// Port registers, by port pair (k) and by receive RAM (r).
constexpr unsigned kLinkLo = 128, kLinkHi = 144;
constexpr unsigned kStatusLo = 129, kStatusHi = 145;
constexpr unsigned kCtrlLo = 130, kCtrlHi = 146;
constexpr unsigned kSelLo = 132, kSelHi = 148;
// Indexed by port pair, because the low length registers are not consecutive. The upper two bits
// of four pairs share one register of the table below.
constexpr unsigned kTxLenLo[8] = {26, 134, 136, 138, 154, 155, 156, 157};
constexpr unsigned kTxLenHi[2] = {27, 158};
constexpr unsigned kRxLenLo[8] = {24, 133, 135, 137, 149, 150, 151, 152};
constexpr unsigned kRxLenHi[2] = {25, 153};
constexpr unsigned kMaxFrame = 1024;

constexpr unsigned half(unsigned k) { return k / 4; }   // 0: registers 128.., 1: 144..
// Each pair has two neighbouring status bits, ready and then busy: pair 5 has ready at bit 2 and
// busy at bit 3 of register 145.
constexpr uint8_t busyBit(unsigned k) { return uint8_t(1u << (2 * (k % 4) + 1)); }
constexpr uint8_t readyBit(unsigned r) { return uint8_t(1u << (2 * (r % 4))); }
constexpr unsigned statusReg(unsigned k) { return half(k) ? kStatusHi : kStatusLo; }
}  // namespace

FpgaChip::FpgaChip(std::string devPath, std::shared_ptr<SocMemory> mem, int index)
    : SpiDevice(std::move(devPath)), startUs_(pf::clock::nowUs()), mem_(std::move(mem)), index_(index) {
    powerOn();
}

// Held in reset: no register, RAM or queued answer, the interrupt line low.
void FpgaChip::loseState() {
    // The wired links, the peers, the sent log and the counters are left alone, so they outlive a
    // reset.
    regs_.fill(0);
    rams_.clear();
    for (auto& q : rxQueue_) q.clear();
    presented_.fill(false);
    busyUntil_.fill(0);
    haveCommand_ = false;
    updateIrq();
}

// Power-on state: design registers, V-by-One locked, links as wired, RAMs
// and answer queues empty.
void FpgaChip::powerOn() {
    loseState();
    std::copy(std::begin(kDesignVersion), std::end(kDesignVersion), regs_.begin() + kVersion);
    regs_[kYear] = buildYear;
    regs_[kStatus7Reg] = kStatus7;
    // One bit per port: ports 0-7 go to register 128, ports 8-15 to register 144.
    regs_[kLinkLo] = uint8_t(links_);
    regs_[kLinkHi] = uint8_t(links_ >> 8);
    updateIrq();
}

bool FpgaChip::inReset() const {
    // The line is active low. Without SoC memory the FPGA never counts as held in reset.
    return mem_ && mem_->reg16(index_ == 0 ? pad::FPGA0_RESET : pad::FPGA1_RESET) == 0;
}

// Acts only when the level differs from the one seen last, so the state is wiped once when the
// line falls and the FPGA powers on once when it rises. The caller must hold state_.
void FpgaChip::followResetLine() {
    const bool held = inReset();
    if (held != wasInReset_) {
        const std::string name = "# fpga" + std::to_string(index_);
        if (held) {
            loseState();
            pf::trace::line(name + " reset low");
        } else {
            powerOn();
            ++powerOns_;
            pf::trace::line(name + " power-on");
        }
    }
    // Must be stored before followClock() runs, which uses it to tell whether the FPGA is powered.
    wasInReset_ = held;
    followClock();
}

// A fault due at a time strikes at the first access from then on while the
// FPGA is powered.
void FpgaChip::followClock() {
    // A fault that falls due during reset stays armed and strikes right after the next power-on.
    if (healthFailAt_ == kNever || wasInReset_ || pf::clock::nowUs() < healthFailAt_) return;
    // Disarmed here, so that one due time causes one failure. A later power-on restores the year
    // register.
    healthFailAt_ = kNever;
    regs_[kYear] = kLostYear;
    pf::trace::line("# fpga" + std::to_string(index_) + " health check fails");
    raiseHealthCheck();
}

// Samples the pad at the moment of the write: a low pulse that ends before the next transfer would
// otherwise go unnoticed.
void FpgaChip::resetLineWritten() {
    std::lock_guard<std::mutex> lock(state_);
    followResetLine();
}

unsigned FpgaChip::powerOns() const {
    std::lock_guard<std::mutex> lock(state_);
    return powerOns_;
}

void FpgaChip::requestHealthCheck() {
    std::lock_guard<std::mutex> lock(state_);
    followResetLine();
    // A request made while the FPGA is held in reset is dropped, not kept for later.
    if (wasInReset_) return;
    raiseHealthCheck();
}

void FpgaChip::raiseHealthCheck() {
    regs_[kIrqStatus] |= kIrqFlag | kIrqHealth;
    updateIrq();
}

void FpgaChip::failHealthAt(uint64_t clockUs) {
    std::lock_guard<std::mutex> lock(state_);
    healthFailAt_ = clockUs;
    // A time that has already passed strikes within this call, through followClock(), unless the
    // FPGA is held in reset.
    followResetLine();
}

void FpgaChip::loadDescription(const std::string& hostPath) {
    std::string text;
    // A file that cannot be read changes nothing and gives no warning.
    if (readDescription(hostPath, &text)) parseDescription(text, hostPath);
}

void FpgaChip::parseDescription(const std::string& text, const std::string& where) {
    // The handler must run without state_ held, because both warn() and failHealthAt() lock it.
    forEachDescriptionLine(text, where, [this](const DescriptionLine& d) {
        if (!d.wellFormed || d.name != "health_fail_at") {
            warn(d.at + "expected health_fail_at = <seconds>, line ignored");
            return;
        }
        char* end = nullptr;
        const double seconds = std::strtod(d.value.c_str(), &end);
        // The range test is negated so that NaN, which strtod accepts, is refused too. The upper
        // limit keeps the product with 1e6 well inside 64 bits.
        if (*end != '\0' || !(seconds >= 0 && seconds < 1e9)) {
            warn(d.at + "bad number of seconds \"" + d.value + "\", line ignored");
            return;
        }
        // Times count from the construction of the chip: a value of 2.5 means startUs_ + 2500000.
        failHealthAt(startUs_ + static_cast<uint64_t>(seconds * 1e6));
    });
}

void FpgaChip::warn(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::lock_guard<std::mutex> lock(state_);
    warnings_.push_back(text);
}

std::vector<std::string> FpgaChip::warnings() const {
    std::lock_guard<std::mutex> lock(state_);
    return warnings_;
}

// Registers with bits of the FPGA's own.
uint8_t FpgaChip::readRegister(unsigned address) {
    constexpr uint8_t kVboError = 0x08, kVboLocked = 0x10, kPowerGood = 0x80, kReg3Start = 0x40, kReg3Run = 0x80;
    constexpr uint8_t kReg40Locked = 0x1C;
    // Live bits are merged into this copy only, so reg(), which returns the stored value, does not
    // show a timed busy bit.
    uint8_t v = regs_[address];
    if (address == kStatusLo || address == kStatusHi) {
        // A pair is busy while its frame is on the wire.
        const uint64_t now = pf::clock::nowUs();
        for (unsigned k = address == kStatusHi ? 4 : 0, end = k + 4; k < end; ++k)
            if (now < busyUntil_[k]) v |= busyBit(k);
    } else if (address == kIrqStatus) {
        const uint8_t ctl = regs_[kStartCtrl];
        // These three bits come from the model's current state, whatever is stored. The error bit
        // shows until bit 6 of register 3 is set, and the locked bit follows bit 7.
        v = uint8_t(v & ~(kVboError | kVboLocked | kPowerGood));
        if (vboStartFails || !(ctl & kReg3Start)) v |= kVboError;
        if (!vboLockFails && (ctl & kReg3Run)) v |= kVboLocked;
        if (!powerOkFails) v |= kPowerGood;
    } else if (address == kAgeLog) {
        v = vboUnlocked ? uint8_t(v & ~kReg40Locked) : uint8_t(v | kReg40Locked);
    }
    return v;
}

void FpgaChip::setInput(std::function<Picture()> sender) { input_ = std::move(sender); }

FpgaChip::Measurement FpgaChip::measurement() const {
    Measurement m;
    Picture in = input_ ? input_() : Picture{0, 0};
    // With no sender, or one that reports a zero width or height, the configured picture size is
    // measured instead.
    if (in.width == 0 || in.height == 0) in = Picture{pictureWidth, pictureHeight};
    const uint16_t w = in.width, h = in.height;
    const uint32_t clock = measureFails ? 0 : clockCount.load();
    // Low byte first for width, height and clock count: a width of 1920 (0x0780) gives 0x80, 0x07.
    m[0] = uint8_t(w);
    m[1] = uint8_t(w >> 8);
    m[2] = uint8_t(h);
    m[3] = uint8_t(h >> 8);
    for (int i = 0; i < 4; ++i) m[4 + i] = uint8_t(clock >> (8 * i));
    return m;
}

// Needs this FPGA's select pad high and the other one's low, so with both high neither FPGA
// answers.
bool FpgaChip::selected() const {
    if (!mem_) return true;
    const uint32_t mine = index_ == 0 ? pad::SPI_SEL_A : pad::SPI_SEL_B;
    const uint32_t other = index_ == 0 ? pad::SPI_SEL_B : pad::SPI_SEL_A;
    return mem_->reg16(mine) != 0 && mem_->reg16(other) == 0;
}

bool FpgaChip::commandPhase() const {
    return mem_ && mem_->reg16(index_ == 0 ? pad::FPGA0_CMD : pad::FPGA1_CMD) != 0;
}

// A RAM comes into being, filled with zeros, at its first use, so after a reset its contents read
// as zeros again.
std::vector<uint8_t>& FpgaChip::ramRef(unsigned id) {
    auto& r = rams_[id];
    if (r.empty()) r.assign(kRamSize, 0);
    return r;
}

void FpgaChip::transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t) {
    if (!selected()) {
        ++ignored;
        return;
    }
    // Frames are collected under the lock and delivered after it is released, so that a peer can
    // call answer() from frameSent(), which locks state_ itself.
    std::vector<Sent> deliveries;
    std::array<std::shared_ptr<FpgaPortPeer>, kPorts> peers;
    {
        std::lock_guard<std::mutex> lock(state_);
        followResetLine();
        if (wasInReset_) {
            if (rx) std::fill(rx, rx + len, 0);
            return;
        }
        // The copied shared pointers keep a peer alive for the delivery even if attachPeer()
        // replaces it meanwhile.
        peers = peers_;
        if (commandPhase()) {
            // A command must arrive as one 4-byte transfer. Another length also cancels the
            // previous command, so data after it is ignored.
            if (len != kWordBytes) {
                haveCommand_ = false;
                return;
            }
            // Bytes 04 00 82 10 (hex) mean: bit 0 clear, a write; type 2, a register; address
            // 0x82, register 130; mask 0x10. RAM offset and register address share the same bits,
            // and the type decides which one is used.
            const uint32_t w = tx[0] | (tx[1] << 8) | (tx[2] << 16) | (uint32_t(tx[3]) << 24);
            haveCommand_ = true;
            read_ = w & 1u;
            type_ = (w >> 1) & 0xFu;
            ramId_ = (w >> 8) & 0xFFu;
            offset_ = (w >> 16) & 0xFFFu;
            address_ = (w >> 16) & 0xFFu;
            mask_ = uint8_t(w >> 24);
            return;
        }
        if (!haveCommand_) {
            ++ignored;
            return;
        }
        if (type_ == kTypeReg && len >= 1) {
            // An address past the register file reads as zeros, and a write to it is dropped.
            if (address_ >= kRegs) {
                if (rx && read_) std::fill(rx, rx + len, 0);
            } else if (read_) {
                if (rx) rx[0] = readRegister(address_);
            } else {
                uint8_t& b = regs_[address_];
                // Only the bits in the mask change: 0x0F stored, mask 0x30 and data 0x10 give
                // 0x1F.
                b = uint8_t((b & ~mask_) | (tx[0] & mask_));
                // Recorded before registerWritten(), which clears the control registers again.
                bitsSet_[address_] |= b;
                // Passes only the bits written now, not the merged register, so bits stored
                // earlier cannot start or release anything.
                registerWritten(address_, uint8_t(tx[0] & mask_), deliveries);
            }
        } else if (type_ == kTypeRam) {
            auto& r = ramRef(ramId_);
            // One access reads one measurement: a picture that changes
            // meanwhile never mixes into a word of neither.
            std::optional<Measurement> m;
            for (size_t i = 0; i < len; ++i) {
                const unsigned at = (offset_ + unsigned(i)) % kRamSize;
                const bool measured = ramId_ == kParaRam && at >= kMeasureAt && at < kMeasureAt + kMeasureLen;
                if (read_) {
                    if (measured && !m) m = measurement();
                    if (rx) rx[i] = measured ? (*m)[at - kMeasureAt] : r[at];
                } else if (!(ramId_ == kParaRam && paraWritesLost)) {
                    // A write to the measured bytes lands in the RAM, but an SPI read there still
                    // returns the measurement.
                    r[at] = tx[i];
                }
            }
            // The offset moves on, so one command can be followed by several transfers that
            // continue where the last one ended.
            offset_ = (offset_ + unsigned(len)) % kRamSize;
        }
        if (read_ && rx && corruptReads)
            for (size_t i = 0; i < len; ++i) rx[i] = uint8_t(~rx[i]);
    }
    for (const Sent& s : deliveries)
        if (auto& peer = peers[s.port]) peer->frameSent(*this, s.port, s.frame);
}

void FpgaChip::registerWritten(unsigned address, uint8_t written, std::vector<Sent>& deliveries) {
    if (address == kCtrlLo || address == kCtrlHi) {
        const unsigned base = address == kCtrlHi ? 4 : 0;
        // Bits 4-7 start a send and bits 0-3 release a received frame: 0x21 written to register
        // 146 starts pair 5 and releases receive RAM 4.
        for (unsigned b = 0; b < 4; ++b) {
            if (written & (0x10u << b)) startSend(base + b, deliveries);
            if (written & (1u << b)) release(base + b);
        }
        regs_[address] = 0;   // start and release bits clear themselves
    }
    if (address == kIrqStatus) updateIrq();   // the interrupt flag acknowledged
}

void FpgaChip::startSend(unsigned k, std::vector<Sent>& deliveries) {
    const uint64_t now = pf::clock::nowUs();
    // A send that starts before the previous frame has left the wire is counted but still carried
    // out. Pairs held busy by stuckBusy are not counted.
    if (!(stuckBusy & (1u << k)) && now < busyUntil_[k]) ++overrunSends_;
    busyUntil_[k] = now + sendBusyUs;
    // The registers hold the length minus 1 in 10 bits. For pair 5, 0xFF in register 155 and the
    // value 1 in bits 2-3 of register 158 give 0x1FF + 1 = 512 bytes.
    const unsigned hi = (regs_[kTxLenHi[half(k)]] >> (2 * (k % 4))) & 3u;
    const unsigned len = (regs_[kTxLenLo[k]] | (hi << 8)) + 1;
    const auto& r = ramRef(kTxRamFirst + 2 * k);
    const std::vector<uint8_t> frame(r.begin(), r.begin() + len);
    const uint8_t sel = regs_[half(k) ? kSelHi : kSelLo];
    // The frame goes to both ports of the pair, one or none, by their select bits: pair 5 serves
    // ports 10 and 11, bits 2 and 3 of register 148.
    for (unsigned p = 2 * k; p < 2 * k + 2; ++p) {
        if (!(sel & (1u << (p % 8)))) continue;
        if (sent_.size() >= kSentKept) sent_.pop_front();
        sent_.push_back({p, frame});
        deliveries.push_back({p, frame});
    }
    // Only a stuck pair has its busy bit stored; the normal, timed one is added by readRegister().
    if (stuckBusy & (1u << k)) regs_[statusReg(k)] |= busyBit(k);
    else regs_[statusReg(k)] &= uint8_t(~busyBit(k));
}

void FpgaChip::present(unsigned r) {
    if (rxQueue_[r].empty()) return;
    // The frame stays in the queue until release(), so it still counts towards the kRxFrames
    // limit.
    const std::vector<uint8_t>& f = rxQueue_[r].front();
    const unsigned len = unsigned(std::min<size_t>(f.size(), kMaxFrame));
    auto& ram = ramRef(kRxRamFirst + 2 * r);
    std::copy(f.begin(), f.begin() + len, ram.begin());
    // Stored as length minus 1, as for sending: 512 bytes give 0xFF in the low register and 1 in
    // the upper bits. The test keeps an empty frame from wrapping around.
    const unsigned v = len ? len - 1 : 0;
    regs_[kRxLenLo[r]] = uint8_t(v);
    uint8_t& hi = regs_[kRxLenHi[half(r)]];
    const unsigned shift = 2 * (r % 4);
    hi = uint8_t((hi & ~(3u << shift)) | (((v >> 8) & 3u) << shift));
    regs_[statusReg(r)] |= readyBit(r);
    regs_[kIrqStatus] |= kIrqFlag;
    presented_[r] = true;
    updateIrq();
}

void FpgaChip::release(unsigned r) {
    // A release with nothing presented removes no frame. Otherwise the next queued frame is
    // presented at once and the ready bit comes back.
    if (presented_[r]) {
        rxQueue_[r].pop_front();
        presented_[r] = false;
        regs_[statusReg(r)] &= uint8_t(~readyBit(r));
    }
    present(r);
    updateIrq();
}

void FpgaChip::updateIrq() {
    if (!mem_) return;
    // The line follows a level: acknowledging the interrupt flag does not lower it while a
    // received frame is still ready.
    const bool pending = ((regs_[kStatusLo] | regs_[kStatusHi]) & kRxReadyBits) ||
                         (regs_[kIrqStatus] & kIrqFlag);
    mem_->setReg16(index_ == 0 ? pad::FPGA0_IRQ : pad::FPGA1_IRQ, pending ? 1 : 0);
}

uint8_t FpgaChip::reg(unsigned address) const {
    std::lock_guard<std::mutex> lock(state_);
    return address < kRegs ? regs_[address] : 0;
}

uint8_t FpgaChip::takeBitsSet(unsigned address) {
    std::lock_guard<std::mutex> lock(state_);
    if (address >= kRegs) return 0;
    // Reading starts a new record. A reset does not clear it, so bits written before one are still
    // reported.
    return std::exchange(bitsSet_[address], uint8_t(0));
}

void FpgaChip::setReg(unsigned address, uint8_t value) {
    std::lock_guard<std::mutex> lock(state_);
    // Stores the value directly, so unlike an SPI write it starts no send, releases no frame and
    // leaves the interrupt line as it is.
    if (address < kRegs) regs_[address] = value;
}

std::vector<uint8_t> FpgaChip::ram(unsigned id, unsigned offset, unsigned n) const {
    std::lock_guard<std::mutex> lock(state_);
    std::vector<uint8_t> out(n, 0);
    // Looks the RAM up without creating it; one that was never used gives zeros.
    auto it = rams_.find(id);
    if (it != rams_.end())
        for (unsigned i = 0; i < n; ++i) out[i] = it->second[(offset + i) % kRamSize];
    return out;
}

void FpgaChip::setRam(unsigned id, unsigned offset, const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(state_);
    auto& r = ramRef(id);
    for (size_t i = 0; i < data.size(); ++i) r[(offset + i) % kRamSize] = data[i];
}

void FpgaChip::setLink(unsigned port, bool up) {
    if (port >= kPorts) return;
    std::lock_guard<std::mutex> lock(state_);
    // Remembered apart from the register, so that powerOn() can restore the links after a reset.
    links_ = up ? uint16_t(links_ | (1u << port)) : uint16_t(links_ & ~(1u << port));
    uint8_t& b = regs_[port < 8 ? kLinkLo : kLinkHi];
    const uint8_t bit = uint8_t(1u << (port % 8));
    b = up ? uint8_t(b | bit) : uint8_t(b & ~bit);
}

void FpgaChip::attachPeer(unsigned port, std::shared_ptr<FpgaPortPeer> peer) {
    if (port >= kPorts) return;
    std::lock_guard<std::mutex> lock(state_);
    peers_[port] = std::move(peer);
}

void FpgaChip::answer(unsigned port, const std::vector<uint8_t>& frame) {
    if (port >= kPorts) return;
    std::lock_guard<std::mutex> lock(state_);
    followResetLine();
    if (wasInReset_) return;   // lost while the FPGA is held in reset
    // Both ports of a pair share one queue and one receive RAM: ports 10 and 11 use r = 5.
    const unsigned r = port / 2;
    // When the queue is full the new frame is lost and the older ones stay.
    if (rxQueue_[r].size() >= kRxFrames) {
        ++lostAnswers_;
        return;
    }
    rxQueue_[r].push_back(frame);
    // If an earlier frame is still presented, this one waits until release() reaches it.
    if (!presented_[r]) present(r);
}

std::vector<FpgaChip::Sent> FpgaChip::sent() const {
    std::lock_guard<std::mutex> lock(state_);
    return std::vector<Sent>(sent_.begin(), sent_.end());
}

void FpgaChip::clearSent() {
    std::lock_guard<std::mutex> lock(state_);
    sent_.clear();
}

unsigned long FpgaChip::overrunSends() const {
    std::lock_guard<std::mutex> lock(state_);
    return overrunSends_;
}

unsigned long FpgaChip::lostAnswers() const {
    std::lock_guard<std::mutex> lock(state_);
    return lostAnswers_;
}

size_t FpgaChip::queuedAnswers() const {
    std::lock_guard<std::mutex> lock(state_);
    size_t n = 0;
    // Includes frames that are presented but not yet released.
    for (const auto& q : rxQueue_) n += q.size();
    return n;
}

}  // namespace sim
