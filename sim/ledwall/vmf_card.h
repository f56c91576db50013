// The multi-function card that may sit on an output port after its
// receiving cards (not counted among them). Its address on port p is
// 0x4000 + 0x1000 x (p mod 4). It answers two things:
//   a RAM read (kind 0xBB, group 0x61): 128 bytes at 0x02000000 give the
//     light-sensor block (byte 49 = 0xFF while the reading is valid, byte 52
//     the brightness level 1..16 the sensor asks for), 256 bytes at 0 the
//     RAM0 block (byte 44 = 1 while power control is permitted);
//   a register write (group 0xA0) to card register 2 or 3: the 2-bit fields
//     of power outputs 1-4 or 5-8 (1 off, 3 on), written through a mask.
// An answer carries the request's group, status 0, the data from byte 11 on
// and the XOR of all bytes before the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct VmfCard {
    enum class Fault { None, Silent, BadCheck, WrongGroup, BadStatus };

    static constexpr uint16_t kBase = 0x4000;
    static constexpr unsigned kOutputs = 8;
    static constexpr uint8_t kOn = 3, kOff = 1;
    static constexpr uint8_t kLevels = 16;

    bool fitted = false;
    uint8_t light = 16;          // level the sensor asks for (byte 52)
    bool lightValid = true;      // byte 49 = 0xFF
    bool power = true;           // power control permitted (RAM0 byte 44)
    Fault fault = Fault::None;
    uint8_t outputRegs[2] = {0xFF, 0xFF};   // card registers 2 and 3: every output on
    int registerWrites = 0;

    static uint16_t address(int port) { return static_cast<uint16_t>(kBase + 0x1000 * (port % 4)); }
    // The 2-bit field of output n (1..8).
    uint8_t output(unsigned n) const;
    std::vector<uint8_t> outputs() const;

    // Takes a frame addressed to the card (length, marker and XOR already
    // checked) and returns its answer, empty when it gives none.
    std::vector<uint8_t> take(const uint8_t* f, size_t len);
};

}  // namespace sim
