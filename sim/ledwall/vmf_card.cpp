/*
 * Answers the frames addressed to a multi-function card and keeps the state of its power outputs.
 * take() sorts a frame into a RAM read, a register write or neither, prepares the data part and
 * wraps it in an answer whose header mirrors the request. Faults touch only the answer, so a
 * register write takes effect even when its answer is lost or damaged. output() and outputs()
 * decode the registers that those writes change.
 */
#include "vmf_card.h"

#include <algorithm>

namespace sim {

namespace {
constexpr size_t kDest = 0, kSource = 2, kMarker = 4, kKind = 5, kMode = 6, kPortNo = 7, kGroup = 9, kStatus = 10,
                 kData = 11;
constexpr uint8_t kMarkerValue = 0x10;
constexpr uint8_t kKindRead = 0xBB;
constexpr uint8_t kGroupRead = 0x61, kGroupWriteReg = 0xA0;
// Read payload: u32 address, u16 length. Register write: register, mask, 0, value.
constexpr size_t kReadAddr = 10, kReadLen = 14, kRegNo = 10, kRegMask = 11, kRegValue = 13;
constexpr uint32_t kSensorAddr = 0x02000000;
constexpr size_t kSensorValid = 49, kSensorLevel = 52, kRam0Power = 44;
constexpr uint8_t kOutputRegFirst = 2;
constexpr uint16_t kMaxRead = 1000;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

uint8_t VmfCard::output(unsigned n) const {
    if (n < 1 || n > kOutputs) return 0;
    // Four outputs share a register, two bits each from the lowest up: output 6 gives i = 1, bits
    // 2-3 of outputRegs[1].
    const unsigned i = (n - 1) % 4;
    return static_cast<uint8_t>((outputRegs[(n - 1) / 4] >> (2 * i)) & 3u);
}

std::vector<uint8_t> VmfCard::outputs() const {
    std::vector<uint8_t> out;
    for (unsigned n = 1; n <= kOutputs; ++n) out.push_back(output(n));
    return out;
}

std::vector<uint8_t> VmfCard::take(const uint8_t* f, size_t len) {
    std::vector<uint8_t> data;
    const uint8_t group = f[kGroup];
    if (f[kKind] == kKindRead && group == kGroupRead && len > kReadLen + 2) {
        const uint32_t addr = u32(&f[kReadAddr]);
        // Zeroed first, then each field is set only if the requested length reaches it: 50 bytes
        // carry byte 49 but not byte 52.
        data.assign(std::min(u16(&f[kReadLen]), kMaxRead), 0);
        if (addr == kSensorAddr) {
            if (data.size() > kSensorValid) data[kSensorValid] = lightValid ? 0xFF : 0;
            if (data.size() > kSensorLevel) data[kSensorLevel] = light;
        } else if (addr == 0 && data.size() > kRam0Power) {
            data[kRam0Power] = power ? 1 : 0;
        }
    } else if (group == kGroupWriteReg && len > kRegValue + 1) {
        const unsigned r = f[kRegNo];
        if (r == kOutputRegFirst || r == kOutputRegFirst + 1) {
            uint8_t& b = outputRegs[r - kOutputRegFirst];
            // Bits outside the mask keep their value: 0xFF with mask 0x0C and value 0x04 becomes
            // 0xF7.
            b = static_cast<uint8_t>((b & ~f[kRegMask]) | (f[kRegValue] & f[kRegMask]));
            ++registerWrites;
        }
    } else {
        return {};
    }
    if (fault == Fault::Silent) return {};

    std::vector<uint8_t> a(kData + data.size() + 1, 0);
    a[kDest] = f[kSource];
    a[kDest + 1] = f[kSource + 1];
    a[kSource] = f[kDest];
    a[kSource + 1] = f[kDest + 1];
    a[kMarker] = kMarkerValue;
    a[kKind] = f[kKind];
    a[kMode] = f[kMode];
    a[kPortNo] = f[kPortNo];
    a[kGroup] = fault == Fault::WrongGroup ? (group == kGroupRead ? kGroupWriteReg : kGroupRead) : group;
    a[kStatus] = fault == Fault::BadStatus ? 1 : 0;
    std::copy(data.begin(), data.end(), a.begin() + kData);
    uint8_t x = 0;
    for (size_t i = 0; i + 1 < a.size(); ++i) x ^= a[i];
    // The complement can never equal the right check byte.
    a.back() = fault == Fault::BadCheck ? static_cast<uint8_t>(~x) : x;
    return a;
}

}  // namespace sim
