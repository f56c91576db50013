#include "scaler_flash.h"

#include <algorithm>
#include <cstring>

#include "sim/board.h"

namespace sim {

namespace {

constexpr uint8_t kBankSfl = 0x04;
constexpr uint8_t kBankPins = 0x05;
constexpr uint8_t kBankPalette = 0x09;

// Bank 4: the SFL controller (and the OSD engine's destination register).
constexpr uint8_t kDest = 0x11;      // 4 bytes: chip-memory destination of a DMA
constexpr uint8_t kMode = 0x47;
constexpr uint8_t kCmd = 0x48;
constexpr uint8_t kOpcode = 0x4B;
constexpr uint8_t kAddr = 0x4E;      // 4 bytes, latched on its last byte
constexpr uint8_t kAddrLast = kAddr + 3;
constexpr uint8_t kData = 0x52;
constexpr uint8_t kDtctl = 0x53;
constexpr uint8_t kStat = 0x54;
constexpr uint8_t kRdsr = 0x55;
constexpr uint8_t kDmaLen = 0x56;    // 4 bytes, bit 31 set
constexpr uint8_t kDmaType = 0x5A;

constexpr uint8_t kModeProcessor = 0x31;
constexpr uint8_t kModeErase = 0x01;
constexpr uint8_t kModeDma = 0x33;

constexpr uint8_t kCmdDma = 2;
constexpr uint8_t kCmdErase = 4;
constexpr uint8_t kCmdOneByte = 5;

constexpr uint8_t kDtctlWempty = 0x20;
constexpr uint8_t kRdsrWel = 0x02;

constexpr uint8_t kOpWrdi = 0x04;
constexpr uint8_t kOpWren = 0x06;

// Bank 9: palette entry (0x1F) and data port (0x20).
constexpr uint8_t kPalEntry = 0x1F;
constexpr uint8_t kPalData = 0x20;

// Bank 5: the first register of the pin set-up.
constexpr uint8_t kPinsFirst = 0x42;

uint32_t eraseBlockSize(uint8_t opcode) {
    switch (opcode) {
    case 0x20: return 4u << 10;
    case 0x52: return 32u << 10;
    case 0xD8: return 64u << 10;
    default: return 0;
    }
}

ScalerFlash* g_current = nullptr;

}  // namespace

// ---- chip memory ----------------------------------------------------------

void ScalerMemory::write(uint32_t addr, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) setByte(static_cast<uint32_t>(addr + i), data[i]);
}

void ScalerMemory::read(uint32_t addr, uint8_t* data, size_t n) const {
    for (size_t i = 0; i < n; ++i) data[i] = byte(static_cast<uint32_t>(addr + i));
}

std::vector<uint8_t> ScalerMemory::bytes(uint32_t addr, size_t n) const {
    std::vector<uint8_t> out(n);
    read(addr, out.data(), n);
    return out;
}

uint8_t ScalerMemory::byte(uint32_t addr) const {
    auto it = pages_.find(addr >> kPageBits);
    if (it == pages_.end()) return 0;
    return it->second[addr & ((1u << kPageBits) - 1)];
}

void ScalerMemory::setByte(uint32_t addr, uint8_t v) {
    auto& page = pages_[addr >> kPageBits];
    if (page.empty()) page.assign(1u << kPageBits, 0);
    page[addr & ((1u << kPageBits) - 1)] = v;
}

// ---- the flash and its controller ------------------------------------------

ScalerFlash::ScalerFlash() : image(kSize, 0xFF) {}

ScalerFlash* ScalerFlash::current() { return g_current; }

void ScalerFlash::load(uint32_t addr, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); ++i) image[(addr + i) % kSize] = data[i];
}

std::vector<uint8_t> ScalerFlash::contents(uint32_t addr, size_t n) const {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = image[(addr + i) % kSize];
    return out;
}

uint32_t ScalerFlash::reg32(ScalerChip& chip, uint8_t bank, uint8_t addr) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | chip.reg(bank, static_cast<uint8_t>(addr + i));
    return v;
}

void ScalerFlash::programPending() {
    if (pending_.empty()) return;
    // A NOR page program only clears bits and wraps inside its 256-byte page.
    const uint32_t pageBase = addr_ & ~(kPage - 1);
    for (size_t i = 0; i < pending_.size(); ++i) {
        uint32_t a = (pageBase | ((addr_ + i) & (kPage - 1))) % kSize;
        image[a] &= pending_[i];
    }
    ops.push_back({Op::Program, addr_, static_cast<uint32_t>(pending_.size()), 0, 0});
    pending_.clear();
    if (welAfterWrite) wel_ = true;
}

void ScalerFlash::latchAddress(ScalerChip& chip) {
    programPending();
    addr_ = reg32(chip, kBankSfl, kAddr);
    readPtr_ = addr_;
}

void ScalerFlash::erase(uint8_t opcode) {
    const uint32_t size = eraseBlockSize(opcode);
    if (!size) {
        // Not an erase opcode: the controller sends it as it stands.
        oneByteCommand(opcode);
        return;
    }
    const uint32_t start = (addr_ % kSize) & ~(size - 1);
    std::fill(image.begin() + start, image.begin() + start + size, 0xFF);
    ops.push_back({Op::Erase, start, size, 0, 0});
    if (welAfterWrite) wel_ = true;
}

void ScalerFlash::oneByteCommand(uint8_t opcode) {
    if (opcode == kOpWrdi) wel_ = false;
    if (opcode == kOpWren) wel_ = true;
    ops.push_back({Op::Command, addr_, opcode, 0, 0});
}

void ScalerFlash::dma(ScalerChip& chip) {
    const uint32_t len = reg32(chip, kBankSfl, kDmaLen) & 0x7FFFFFFFu;
    const int type = chip.reg(kBankSfl, kDmaType) & 15;
    if (type == 4) {
        const uint32_t entry = chip.reg(kBankPalette, kPalEntry);
        for (uint32_t i = 0; i < len && entry * 3 + i < kPaletteBytes; ++i)
            palette[entry * 3 + i] = image[(addr_ + i) % kSize];
        ops.push_back({Op::Dma, addr_, len, entry, type});
        return;
    }
    const uint32_t dest = reg32(chip, kBankSfl, kDest);
    for (uint32_t i = 0; i < len; ++i) memory.setByte(dest + i, image[(addr_ + i) % kSize]);
    ops.push_back({Op::Dma, addr_, len, dest, type});
}

void ScalerFlash::written(ScalerChip& chip, uint8_t bank, uint8_t addr, uint8_t value) {
    if (bank == kBankPins && addr == kPinsFirst) ++pinSetups;
    if (bank == kBankPalette) {
        if (addr == kPalEntry) paletteIndex_ = value * 3u;
        if (addr == kPalData && paletteIndex_ < kPaletteBytes) palette[paletteIndex_++] = value;
        return;
    }
    if (bank != kBankSfl) return;
    switch (addr) {
    case kMode: mode_ = value; break;
    case kAddrLast: latchAddress(chip); break;
    case kData:
        if (mode_ == kModeProcessor) pending_.push_back(value);
        break;
    case kDtctl:
        if (value & 1) {
            readPtr_ = addr_;
            ops.push_back({Op::Read, addr_, 0, 0, 0});
        }
        break;
    case kCmd:
        if (value == kCmdDma && mode_ == kModeDma) dma(chip);
        else if (value == kCmdErase && mode_ == kModeErase) erase(chip.reg(kBankSfl, kOpcode));
        else if (value == kCmdOneByte) oneByteCommand(chip.reg(kBankSfl, kOpcode));
        break;
    default: break;
    }
}

bool ScalerFlash::read(ScalerChip&, uint8_t bank, uint8_t addr, uint8_t& value) {
    if (bank != kBankSfl) return false;
    switch (addr) {
    case kData:
        value = image[readPtr_ % kSize];
        readPtr_ = (readPtr_ + 1) % kSize;
        if (!ops.empty() && ops.back().kind == Op::Read) ++ops.back().len;
        return true;
    case kDtctl:
    {
        // Bit 5 in stuckDtctl stands for a write queue that never empties.
        const uint8_t stuck = stuckDtctl;
        value = static_cast<uint8_t>((stuck & ~kDtctlWempty) | (stuck & kDtctlWempty ? 0 : kDtctlWempty));
        return true;
    }
    case kStat: value = stuckStat; return true;
    case kRdsr: value = static_cast<uint8_t>((wel_ ? kRdsrWel : 0) | stuckRdsr); return true;
    default: return false;
    }
}

void installScalerFlash(Board& board) {
    auto flash = std::make_shared<ScalerFlash>();
    if (board.scaler) board.scaler->addPeripheral(flash);
    g_current = flash.get();
    // The board owns the model through the chip; keep it alive with the board.
    static std::shared_ptr<ScalerFlash> keep;
    keep = flash;
}

}  // namespace sim
