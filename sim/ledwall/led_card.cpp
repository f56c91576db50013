/*
 * Applies a frame to one card's state, choosing by the group byte. Writes change the working RAM
 * and registers, a save copies both to the flash maps, and the other known groups just count. The
 * configuration id follows a fixed order across calls: checked() arms the card, take() then sees a
 * write and after it a save.
 */
#include "led_card.h"

namespace sim {

namespace {
constexpr size_t kKind = 5, kGroup = 9, kPayload = 10;
constexpr uint8_t kKindCommand = 0x67;
constexpr uint8_t kGroupSearch = 0x10, kGroupWriteRam = 0x60, kGroupSave = 0x81, kGroupReconfig = 0x84,
                  kGroupWriteReg = 0xA0, kGroupActivate = 0xB4;
constexpr size_t kRamHead = 8;       // u32 address, u16 length, 2 bytes 0
constexpr size_t kRegRecord = 4;     // register, mask, flag, value

uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

void LedCard::take(const uint8_t* f, size_t len) {
    const uint8_t* p = f + kPayload;
    // The frame must hold at least 11 bytes, or this unsigned subtraction wraps; LedWall::frameOut
    // drops shorter ones first.
    const size_t n = len - kPayload - 1;   // payload bytes before the XOR
    switch (f[kGroup]) {
    case kGroupWriteRam: {
        if (n < kRamHead) return;
        const uint32_t addr = u32(p);
        const size_t count = static_cast<size_t>(p[4] | p[5] << 8);
        // The loop stops at the stated count or at the payload's end, whichever comes first: count
        // 100 with 12 payload bytes stores 4.
        for (size_t i = 0; i < count && kRamHead + i < n; ++i) ram[addr + static_cast<uint32_t>(i)] = p[kRamHead + i];
        ++writes;
        writtenSinceCheck_ = armed_;
        break;
    }
    case kGroupWriteReg:
        for (size_t i = 0; i + kRegRecord <= n; i += kRegRecord) {
            const uint8_t r = p[i], mask = p[i + 1], value = p[i + 3];
            // With 0xF0 held, mask 0x0F and value 0x35 give 0xF5. A register not written before
            // starts from 0.
            regs[r] = static_cast<uint8_t>((regs[r] & ~mask) | (value & mask));
        }
        ++writes;
        writtenSinceCheck_ = armed_;
        break;
    case kGroupSave:
        savedRam = ram;
        savedRegs = regs;
        ++saves;
        // A save without a check and a write before it leaves the configuration id alone.
        if (armed_ && writtenSinceCheck_) {
            configured = true;
            config = checkId_;
            armed_ = writtenSinceCheck_ = false;
        }
        break;
    case kGroupActivate:
        ++activations;
        break;
    case kGroupReconfig:
        ++reconfigs;
        break;
    case kGroupSearch:
        if (f[kKind] == kKindCommand) ++searches;
        break;
    default:
        break;
    }
}

void LedCard::checked(uint32_t id) {
    armed_ = true;
    writtenSinceCheck_ = false;
    checkId_ = id;
}

std::vector<uint8_t> LedCard::ramBytes(uint32_t addr, size_t n) const {
    std::vector<uint8_t> out(n, 0);
    for (size_t i = 0; i < n; ++i) {
        auto it = ram.find(addr + static_cast<uint32_t>(i));
        if (it != ram.end()) out[i] = it->second;
    }
    return out;
}

uint32_t LedCard::ramU32(uint32_t addr) const { return u32(ramBytes(addr, 4).data()); }

uint8_t LedCard::reg(uint8_t r) const {
    auto it = regs.find(r);
    return it == regs.end() ? 0 : it->second;
}

}  // namespace sim
