// The frame codec of the command protocol: start bytes, escapes and the end
// byte around a body. A body starts with the header of frame_body.h and ends
// with its XOR check byte.
//
// On the wire: A5 A5 A5, the escaped body, 5A. Escapes: A5 -> A6 02,
// A6 -> A6 01, 5A -> 5B 02, 5B -> 5B 01. An n-byte body is at most 2n + 4
// bytes framed; a received frame of k bytes decodes to at most k - 2 bytes.
//
// The coder keeps its state only inside one call, so one object may be used
// by two threads at once (a transport's thread and the FPGA answer step).
#pragma once

#include <cstddef>
#include <cstdint>

class protocol_phy {
public:
    static constexpr uint8_t FRAME_START = 0xA5;
    static constexpr uint8_t FRAME_END = 0x5A;
    static constexpr uint8_t ESC_START = 0xA6;   // escapes 0xA5 and itself
    static constexpr uint8_t ESC_END = 0x5B;     // escapes 0x5A and itself
    static constexpr unsigned START_BYTES = 3;

    // Room a frame of an n-byte body needs.
    static constexpr size_t frameCapacity(size_t n) { return 2 * n + START_BYTES + 1; }
    // The shortest frame of an n-byte body (no byte escaped).
    static constexpr size_t frameMinimum(size_t n) { return n + START_BYTES + 1; }
    // Whether a body byte goes on the wire as an escape pair.
    static constexpr bool escaped(uint8_t b) {
        return b == FRAME_START || b == ESC_START || b == FRAME_END || b == ESC_END;
    }
    // The exact length of the frame of the len-byte body at in.
    static size_t frameLength(const unsigned char* in, size_t len);

    protocol_phy() = default;
    ~protocol_phy() = default;

    // Unescapes the len bytes at in into out (room for len bytes is always
    // enough) and returns the body length; *complete is 1 when the end byte
    // was met, else 0. A start byte anywhere restarts the body.
    unsigned int data_transf_meaning(const unsigned char* in, unsigned char* out, unsigned int len,
                                     unsigned char* complete) const;
    // Unescapes a received frame as above and checks its body: the body
    // length when the end byte was met, the body has at least `least` bytes
    // and its last byte is the XOR of those before it; else 0.
    unsigned int checked_body(const unsigned char* in, unsigned char* out, unsigned int len,
                              unsigned int least) const;
    // Frames the len-byte body at in into out (room: frameCapacity(len)) and
    // returns the frame length; *flag is set to 0.
    unsigned int data_re_transf_meaning(unsigned char* out, const unsigned char* in, unsigned int len,
                                        unsigned char* flag) const;
    // Swaps the destination (bytes 0-1) and source (bytes 2-3) addresses.
    static void swap_phy_head(unsigned char* body);
};
