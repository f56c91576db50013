/*
 * Plays an HDMI transmitter on I2C whose DDC master reads the EDID of a simulated sink. Each
 * register access arrives through onWrite or onRead, which take mutex_ and hand over to
 * writeLocked or readLocked; the private helpers rely on that lock and take none. An EDID read
 * needs target, offset, count and segment written before the command register, since the command
 * finishes inside that write. Its bytes then wait in fifo_, and ddcStatus_ holds the outcome.
 */
#include "it66121_model.h"

namespace sim {

namespace {
constexpr uint8_t R_ID_LO = 0x00;
constexpr uint8_t R_ID_HI = 0x01;
constexpr uint8_t R_ID_LAST = 0x03;
constexpr uint8_t R_INT1 = 0x06;
constexpr uint8_t R_INT2 = 0x07;
constexpr uint8_t R_CLR0 = 0x0C;
constexpr uint8_t R_CLR1 = 0x0D;
constexpr uint8_t R_SYS = 0x0E;
constexpr uint8_t R_BANK = 0x0F;
constexpr uint8_t R_DDC_TARGET = 0x11;
constexpr uint8_t R_DDC_OFFSET = 0x12;
constexpr uint8_t R_DDC_COUNT = 0x13;
constexpr uint8_t R_DDC_SEGMENT = 0x14;
constexpr uint8_t R_DDC_CMD = 0x15;
constexpr uint8_t R_DDC_STATUS = 0x16;
constexpr uint8_t R_DDC_FIFO = 0x17;
constexpr uint8_t R_COMMON_END = 0x30;
constexpr uint8_t R_INT3 = 0xEE;

constexpr uint8_t kId[2] = {0x54, 0x49};
constexpr uint8_t kOtherId[2] = {0x05, 0x68};

constexpr uint8_t SYS_INT = 0x80;
constexpr uint8_t SYS_HPD = 0x40;
constexpr uint8_t SYS_CLEAR = 0x01;
constexpr uint8_t SYS_STATUS_BITS = SYS_INT | SYS_HPD;
constexpr uint8_t INT1_HPD = 0x01;

constexpr uint8_t DDC_DONE = 0x80;
constexpr uint8_t DDC_NOACK = 0x20 | 0x08;
constexpr uint8_t DDC_BUSY = 0x00;
constexpr uint8_t CMD_EDID_READ = 0x03;
constexpr uint8_t CMD_FIFO_CLEAR = 0x09;
constexpr uint8_t CMD_SCL_PULSES = 0x0A;
constexpr uint8_t CMD_ABORT = 0x0F;
constexpr uint8_t EDID_ADDR = 0xA0;
}  // namespace

It66121Model::It66121Model() : RegisterTarget(1) {}

uint8_t It66121Model::currentBank() const { return regs_[0][R_BANK] & 1; }

uint8_t& It66121Model::at(uint8_t r) { return r < R_COMMON_END ? regs_[0][r] : regs_[currentBank()][r]; }

uint8_t It66121Model::readLocked(uint8_t r) {
    switch (r) {
    case R_ID_LO: return wrongId ? kOtherId[0] : kId[0];
    case R_ID_HI: return wrongId ? kOtherId[1] : kId[1];
    case R_SYS: {
        // Bits 7 and 6 are worked out on every read: a sink with its hot-plug interrupt still
        // latched adds 0xC0 to the stored bits.
        uint8_t v = static_cast<uint8_t>(regs_[0][R_SYS] & ~SYS_STATUS_BITS);
        if (regs_[0][R_INT1] || regs_[0][R_INT2] || regs_[0][R_INT3]) v |= SYS_INT;
        if (sink_) v |= SYS_HPD;
        return v;
    }
    case R_DDC_STATUS: return ddcStatus_;
    case R_DDC_FIFO: {
        if (fifo_.empty()) return 0;
        uint8_t v = fifo_.front();
        fifo_.pop_front();
        return v;
    }
    default: return at(r);
    }
}

void It66121Model::writeLocked(uint8_t r, uint8_t value) {
    log_.push_back({static_cast<uint8_t>(r < R_COMMON_END ? 0 : currentBank()), r, value});
    if (r <= R_ID_LAST || r == R_DDC_STATUS || r == R_DDC_FIFO) return;   // read only
    switch (r) {
    case R_SYS:
        regs_[0][R_SYS] = static_cast<uint8_t>(value & ~SYS_STATUS_BITS);
        // Only interrupt bits selected in 0x0C and 0x0D are cleared, so those masks must be
        // written before this bit.
        if (value & SYS_CLEAR) {
            regs_[0][R_INT1] &= static_cast<uint8_t>(~regs_[0][R_CLR0]);
            regs_[0][R_INT2] &= static_cast<uint8_t>(~regs_[0][R_CLR1]);
        }
        return;
    case R_DDC_CMD:
        regs_[0][R_DDC_CMD] = value;
        ddcCommand(value);
        return;
    default: break;
    }
    // Write-one-to-clear applies to bank 0 alone; 0xEE in bank 1 is ordinary storage.
    if (r == R_INT3 && currentBank() == 0) {
        regs_[0][R_INT3] &= static_cast<uint8_t>(~value);
        return;
    }
    at(r) = value;
}

void It66121Model::ddcCommand(uint8_t cmd) {
    switch (cmd) {
    case CMD_FIFO_CLEAR:
    case CMD_ABORT:
        fifo_.clear();
        ddcStatus_ = DDC_DONE;
        return;
    case CMD_SCL_PULSES: ddcStatus_ = DDC_DONE; return;
    case CMD_EDID_READ: break;
    default: return;
    }
    const uint8_t segment = regs_[0][R_DDC_SEGMENT];
    const uint8_t offset = regs_[0][R_DDC_OFFSET];
    const uint8_t count = regs_[0][R_DDC_COUNT];
    // Recorded before any check, so refused and timed-out reads appear in edidReads too.
    edidReads_.push_back({segment, offset, count});
    fifo_.clear();
    // Read once, so both tests below see the same fault even if another thread changes it.
    const DdcFault fault = ddcFault;
    if (fault == DdcFault::Timeout) {
        // The status stays busy until a later command replaces it; a FIFO clear or an abort sets
        // done.
        ddcStatus_ = DDC_BUSY;
        return;
    }
    if (!sink_ || fault == DdcFault::Error || regs_[0][R_DDC_TARGET] != EDID_ADDR || count > FIFO_SIZE) {
        ddcStatus_ = DDC_NOACK;
        return;
    }
    // A segment spans two blocks: segment 1, offset 128 starts at byte 384, so 32 bytes from there
    // need an EDID of at least 416.
    const size_t start = size_t(segment) * 2 * EDID_BLOCK + offset;
    if (start + count > edid_.size()) {
        ddcStatus_ = DDC_NOACK;   // no such block: the sink stops acknowledging
        return;
    }
    for (size_t i = 0; i < count; ++i) fifo_.push_back(edid_[start + i]);
    ddcStatus_ = DDC_DONE;
}

void It66121Model::onWrite(uint8_t reg, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeLocked(reg, value);
}

uint8_t It66121Model::onRead(uint8_t reg) {
    std::lock_guard<std::mutex> lock(mutex_);
    return readLocked(reg);
}

void It66121Model::plugSink(const std::vector<uint8_t>& edid) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = true;
    edid_ = edid;
    // Raised on every call, even when a sink was already present, so swapping the EDID also looks
    // like a hot-plug event.
    regs_[0][R_INT1] |= INT1_HPD;
}

void It66121Model::unplugSink() {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = false;
    // Bytes already in fifo_ stay readable; only new EDID reads fail.
    edid_.clear();
    regs_[0][R_INT1] |= INT1_HPD;
}

bool It66121Model::sinkPresent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sink_;
}

uint8_t It66121Model::reg(int bank, uint8_t r) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return r < R_COMMON_END ? regs_[0][r] : regs_[bank & 1][r];
}

void It66121Model::setReg(int bank, uint8_t r, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    (r < R_COMMON_END ? regs_[0][r] : regs_[bank & 1][r]) = value;
}

std::vector<It66121Model::Write> It66121Model::writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::vector<uint8_t> It66121Model::writesTo(int bank, uint8_t r) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Mirrors how writeLocked logs: common registers are recorded as bank 0 whatever bank the
    // caller names.
    const uint8_t b = r < R_COMMON_END ? 0 : static_cast<uint8_t>(bank & 1);
    std::vector<uint8_t> out;
    for (const Write& w : log_)
        if (w.reg == r && w.bank == b) out.push_back(w.value);
    return out;
}

void It66121Model::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
    edidReads_.clear();
}

std::vector<It66121Model::EdidRead> It66121Model::edidReads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return edidReads_;
}

std::shared_ptr<It66121Model> it66121Model(I2cBus& bus) {
    // The cast yields null when route returns null or a target of another type.
    return std::dynamic_pointer_cast<It66121Model>(bus.route(It66121Model::ADDR7));
}

}  // namespace sim
