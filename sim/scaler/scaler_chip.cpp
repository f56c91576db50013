/*
 * Models the chip as a banked register file behind two-byte SPI frames. transfer() splits the
 * bytes into frames, hands each to writeByte() or readByte() and logs it. A read is offered to the
 * peripherals first, then to the simulated video status, and last to the register file; a write is
 * stored first and then shown to the peripherals. The direct accessors and the port timing helpers
 * work on the same registers without logging. One recursive mutex covers it all, because
 * peripherals call back into the chip in the middle of an access.
 */
#include "scaler_chip.h"

namespace sim {

namespace {
constexpr uint8_t kWriteBit = 0x80;
constexpr uint8_t kAddrMask = 0x7F;
// Status the chip produces by itself.
constexpr uint8_t kSyncBank = 0x05;     // vertical-sync arm 0x08/0x09, status 0x22/0x23
constexpr uint8_t kInVsArm = 0x08;
constexpr uint8_t kOutVsArm = 0x09;
constexpr uint8_t kInVsStat = 0x22;
constexpr uint8_t kOutVsStat = 0x23;
constexpr uint8_t kFieldBank = 0xAB;    // field bits of ports and output channels
constexpr uint8_t kMeasBank = 0xAE;
constexpr uint8_t kMeasBank2 = 0xAF;
constexpr uint8_t kLockAddr = 0x63;     // bank 0xB2
constexpr uint32_t kRefHz = 27000000;   // reference clock of the port measurement
constexpr uint32_t kMeasuredC = 1000;   // value C of a port with a signal
}  // namespace

ScalerChip::ScalerChip() : SpiDevice("/dev/spidev32766.0") {
    // An ordinary register with a start value; a bus write to it is stored like any other.
    regs_[kIdBank][kIdAddr] = kId;
}

uint8_t ScalerChip::reg(uint8_t bank, uint8_t addr) const {
    std::lock_guard<std::recursive_mutex> lock(regMutex_);
    return regs_[bank][addr & kAddrMask];
}

void ScalerChip::setReg(uint8_t bank, uint8_t addr, uint8_t value) {
    std::lock_guard<std::recursive_mutex> lock(regMutex_);
    regs_[bank][addr & kAddrMask] = value;
}

uint32_t ScalerChip::value(uint8_t bank, uint8_t addr, int width) const {
    std::lock_guard<std::recursive_mutex> lock(regMutex_);
    uint32_t v = 0;
    // The lowest address holds the lowest byte: 0x34 then 0x12 reads as 0x1234. Addresses wrap
    // inside the bank, so the byte after 0x7F comes from 0x00.
    for (int i = 0; i < width && i < 4; ++i)
        v |= static_cast<uint32_t>(regs_[bank][(addr + i) & kAddrMask]) << (8 * i);
    return v;
}

void ScalerChip::setValue(uint8_t bank, uint8_t addr, int width, uint32_t v) {
    std::lock_guard<std::recursive_mutex> lock(regMutex_);
    // Bits beyond the width are dropped: 0x12345 at width 2 stores 0x2345.
    for (int i = 0; i < width && i < 4; ++i) regs_[bank][(addr + i) & kAddrMask] = (v >> (8 * i)) & 0xFF;
}

void ScalerChip::addPeripheral(std::shared_ptr<ScalerPeripheral> p) {
    std::lock_guard<std::recursive_mutex> lock(regMutex_);
    peripherals_.push_back(std::move(p));
}

std::vector<ScalerAccess> ScalerChip::accesses() const {
    std::lock_guard<std::recursive_mutex> lock(regMutex_);
    std::vector<ScalerAccess> v;
    v.reserve(log_.size());
    for (const auto& e : log_) v.push_back(e.access);
    return v;
}

std::vector<std::vector<uint8_t>> ScalerChip::frames() const {
    std::lock_guard<std::recursive_mutex> lock(regMutex_);
    std::vector<std::vector<uint8_t>> v;
    v.reserve(log_.size());
    for (const auto& e : log_) v.push_back({e.tx[0], e.tx[1]});
    return v;
}

void ScalerChip::clearLog() {
    std::lock_guard<std::recursive_mutex> lock(regMutex_);
    log_.clear();
}

void ScalerChip::setPortTiming(int port, uint32_t htotal, uint32_t vtotal, uint32_t c,
                               uint32_t period, uint32_t acthw) {
    if (port < 0 || port > 5) return;
    // The chip holds each count minus one, except the vertical total and the
    // active width.
    auto m1 = [](uint32_t v) { return v ? v - 1 : 0; };
    if (port < 4) {
        // Two bytes per port, so port 2 has its horizontal total at 0x0C.
        setValue(kMeasBank, 0x08 + 2 * port, 2, m1(htotal));
        setValue(kMeasBank, 0x20 + 2 * port, 2, vtotal);
        setValue(kMeasBank, 0x38 + 2 * port, 2, m1(c));
        setValue(kMeasBank, 0x50 + 3 * port, 3, m1(period));
        setValue(kMeasBank2, 0x08 + 2 * port, 2, acthw);
    } else {
        // Ports 4 and 5 become k = 0 and 1, with register groups 8 or 12 bytes apart.
        int k = port - 4;
        setValue(kMeasBank, 0x10 + 8 * k, 2, m1(htotal));
        setValue(kMeasBank, 0x28 + 8 * k, 2, vtotal);
        setValue(kMeasBank, 0x5C + 12 * k, 3, m1(period));
        setValue(kMeasBank2, 0x10 + 8 * k, 2, acthw);
        // The lane groups measure what the receiver sees on each lane pair.
        for (int g = 0; g < 4; ++g) {
            // One C and one period for each of four groups: for port 5, group 3, they lie at 0x4E
            // and 0x71.
            setValue(kMeasBank, 0x40 + 8 * k + 2 * g, 2, m1(c));
            setValue(kMeasBank, 0x5C + 12 * k + 3 * g, 3, m1(period));
        }
    }
}

void ScalerChip::setPortSignal(int port, uint32_t htotal, uint32_t vtotal, uint32_t pixelKHz, uint32_t acthw) {
    // Handled apart also because the clock is the divisor below.
    if (!pixelKHz) {
        setPortTiming(port, 0, 0, 0, 0, 0);
        return;
    }
    // Reference cycles per frame, in 64 bits because the product outgrows 32: 2200 x 1125 at
    // 148500 kHz gives 450000, held in the registers as 449999.
    const uint64_t period = uint64_t(kRefHz) * htotal * vtotal / (uint64_t(pixelKHz) * 1000);
    setPortTiming(port, htotal, vtotal, kMeasuredC, uint32_t(period), acthw);
}

void ScalerChip::setVboLock(int k, bool locked) {
    if (k < 0 || k > 1) return;
    std::lock_guard<std::recursive_mutex> lock(regMutex_);
    // Receiver 0 has bit 5, receiver 1 bit 7.
    uint8_t bit = static_cast<uint8_t>(1u << (5 + 2 * k));
    if (locked)
        regs_[0xB2][kLockAddr] |= bit;
    else
        regs_[0xB2][kLockAddr] &= static_cast<uint8_t>(~bit);
}

uint8_t ScalerChip::readByte(uint8_t bank, uint8_t addr) {
    // Called with regMutex_ held.
    for (auto& p : peripherals_) {
        uint8_t v = 0;
        // Peripherals are asked in the order they were added, and the first to claim the address
        // ends the search.
        if (p->read(*this, bank, addr, v)) return v;
    }
    // Address 0 gives the selected bank, whichever bank that is.
    if (addr == 0) return bank_;
    if (videoRunning) {
        // The status mirrors the arm register, so a bit reads as set as soon as it is armed.
        if (bank == kSyncBank && addr == kInVsStat) return regs_[kSyncBank][kInVsArm];
        if (bank == kSyncBank && addr == kOutVsStat) return regs_[kSyncBank][kOutVsArm];
        if (bank == kFieldBank) {
            // Each address has its own counter running 0..3, repeated in bits 0-1 and 2-3:
            // successive reads give 0x05, 0x0A, 0x0F, 0x00.
            uint8_t f = static_cast<uint8_t>((field_[addr] + 1) & 3);
            field_[addr] = f;
            return static_cast<uint8_t>(f << 2 | f);
        }
    }
    return regs_[bank][addr];
}

void ScalerChip::writeByte(uint8_t bank, uint8_t addr, uint8_t value) {
    // Called with regMutex_ held.
    if (addr == 0) bank_ = value;
    // Stored before the peripherals are told, since they read whole multi-byte registers back from
    // the chip. For a bank select, `bank` is still the old bank.
    regs_[bank][addr] = value;
    for (auto& p : peripherals_) p->written(*this, bank, addr, value);
}

void ScalerChip::log(const ScalerAccess& a, const uint8_t* tx) {
    if (log_.size() >= kLogLimit) log_.erase(log_.begin(), log_.begin() + kLogLimit / 2);
    log_.push_back({a, {tx[0], tx[1]}});
}

void ScalerChip::transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t) {
    std::lock_guard<std::recursive_mutex> lock(regMutex_);
    // Two bytes per register access: command (bit 7 write, address), data.
    for (size_t i = 0; i + 1 < len; i += 2) {
        uint8_t cmd = tx[i];
        uint8_t addr = cmd & kAddrMask;
        // Taken before the access, so a bank select applies from the next frame on, even within
        // the same transfer.
        uint8_t bank = bank_;
        ScalerAccess a{(cmd & kWriteBit) != 0, bank, addr, 0};
        if (a.write) {
            a.value = tx[i + 1];
            // A bank select is logged under the bank it selects, not the one it was sent in.
            if (addr == 0) a.bank = tx[i + 1];
            writeByte(bank, addr, tx[i + 1]);
        } else {
            uint8_t v = readByte(bank, addr);
            if (corruptReads) v = static_cast<uint8_t>(~v);
            // The log keeps the byte the driver received, so a corrupted read appears inverted
            // there while the register is unchanged.
            a.value = v;
            if (rx) {
                rx[i] = 0;
                rx[i + 1] = v;
            }
        }
        log(a, tx + i);
    }
    // A lone last byte makes no access and is not logged; its reply is zero.
    if (len % 2 && rx) rx[len - 1] = 0;
}

}  // namespace sim
