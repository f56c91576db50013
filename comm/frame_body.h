// The body of a command-protocol frame: a 10-byte header, command bytes and
// an XOR check byte (all multi-byte values little-endian).
//
//   0-1 destination  2-3 source  4, 5 kept  6 mode  7 port  8 kept
//   9 command group  10.. command data (a reply: status byte, then data)
//   last: XOR of every byte before it
//
// A reply is built over its request: the handler writes N bytes from offset
// 10, the addresses are swapped and the check byte goes to N + 10.
#pragma once

#include <cstdint>

namespace frame_body {

constexpr unsigned DEST = 0;
constexpr unsigned SRC = 2;
constexpr unsigned MODE = 6;
constexpr unsigned PORT = 7;
constexpr unsigned GROUP = 9;
constexpr unsigned DATA = 10;
constexpr unsigned HEADER_SIZE = 10;
constexpr unsigned REPLY_OVERHEAD = HEADER_SIZE + 1;   // header and check byte

constexpr uint16_t ADDR_PC = 0xF010;           // the PC software
constexpr uint16_t ADDR_SYSTEM = 0xF000;       // frames built for the cards; below it: a card
constexpr uint16_t ADDR_PROCESSOR = 0xF100;    // the processor itself ...
constexpr uint16_t ADDR_PROCESSOR_ALT = 0xF101;   // ... under either address

inline uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// The check byte of `len` bytes: their XOR.
inline uint8_t checkByte(const unsigned char* p, unsigned len) {
    uint8_t x = 0;
    for (unsigned i = 0; i < len; ++i) x ^= p[i];
    return x;
}
inline uint16_t destination(const unsigned char* body) { return u16(body + DEST); }
inline uint16_t source(const unsigned char* body) { return u16(body + SRC); }

// A PC body addressed to a receiving card goes to the cards unchanged.
inline bool isPassThrough(const unsigned char* body) {
    return destination(body) < ADDR_SYSTEM && source(body) == ADDR_PC;
}
inline bool isProcessor(const unsigned char* body) {
    const uint16_t d = destination(body);
    return d == ADDR_PROCESSOR || d == ADDR_PROCESSOR_ALT;
}

// Reply status bytes (body byte 10).
constexpr uint8_t STATUS_DONE = 0;
constexpr uint8_t STATUS_REFUSED = 1;

// A reply of the status byte alone: N = 1.
inline int answer(unsigned char* body, uint8_t status) {
    body[DATA] = status;
    return 1;
}

}  // namespace frame_body
