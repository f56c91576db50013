// The SoC register window as the board's /dev/msys driver hands it out, and
// the physical window the identifier registers are read from.
#pragma once

#include <cstdint>

namespace pf {

// ioctl on /dev/msys: asks for the physical base and length of the register
// window to map through /dev/mem.
constexpr unsigned long kMsysRequestDmem = 0x5315;
constexpr uint32_t kMsysDmemMagic = 0x4D530100;

#pragma pack(push, 1)
struct MsysDmemRequest {
    uint32_t magic;      // kMsysDmemMagic
    uint64_t physBase;   // returned by the driver
    uint32_t length;     // returned by the driver
    uint32_t size;       // sizeof(MsysDmemRequest) == 20
};
#pragma pack(pop)
static_assert(sizeof(MsysDmemRequest) == 20, "msys request record is 20 bytes");

// Physical window of the SoC registers (pads, identifier registers).
constexpr uint32_t kSocWindowBase = 0x1F000000;
constexpr uint32_t kSocWindowSize = 0x2B0000;

}  // namespace pf
