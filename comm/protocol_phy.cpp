/*
 * Turns message bodies into wire frames and back. Framing adds start bytes, escapes and the end
 * byte but no check byte, so the caller's body must already end with it. Receiving unescapes first
 * and tests the check byte afterwards, because it covers the plain body.
 */
#include "protocol_phy.h"

#include "comm/frame_body.h"

namespace {
// Decoder states within one call.
enum DecodeState { OUTSIDE = 0, INSIDE = 1, AFTER_ESC_START = 2, AFTER_ESC_END = 4 };
constexpr uint8_t ESC_SELF = 0x01;    // second byte: the escape byte itself
constexpr uint8_t ESC_FRAMED = 0x02;  // second byte: the framing byte it stands for
}  // namespace

unsigned int protocol_phy::data_transf_meaning(const unsigned char* in, unsigned char* out,
                                               unsigned int len, unsigned char* complete) const {
    *complete = 0;
    unsigned int count = 0;
    DecodeState state = OUTSIDE;
    for (unsigned int i = 0; i < len; ++i) {
        const uint8_t b = in[i];
        if (b == FRAME_START) {
            state = INSIDE;
            *complete = 0;
            count = 0;
            continue;
        }
        if (state == OUTSIDE) continue;
        if (b == FRAME_END) {
            *complete = 1;
            return count;
        }
        // An escape byte writes nothing and only sets the state; the byte after it decides the
        // value. In A5 A6 02 5A the 02 follows A6, so out receives the single byte A5.
        if (b == ESC_END) {
            state = AFTER_ESC_END;
            continue;
        }
        if (b == ESC_START) {
            state = AFTER_ESC_START;
            continue;
        }
        uint8_t v = b;
        if (b == ESC_SELF) {
            v = state == AFTER_ESC_START ? ESC_START : state == AFTER_ESC_END ? ESC_END : b;
        } else if (b == ESC_FRAMED) {
            v = state == AFTER_ESC_START ? FRAME_START : state == AFTER_ESC_END ? FRAME_END : b;
        }
        // Any other byte after an escape is kept as it stands and the escape is dropped: A6 33
        // gives 33.
        out[count++] = v;
        state = INSIDE;
    }
    return count;
}

// out is written even when the result is 0, so its bytes count only with a nonzero length.
unsigned int protocol_phy::checked_body(const unsigned char* in, unsigned char* out, unsigned int len,
                                        unsigned int least) const {
    unsigned char complete = 0;
    const unsigned int L = data_transf_meaning(in, out, len, &complete);
    // (an empty body has no check byte to test)
    if (!complete || L == 0 || L < least || out[L - 1] != frame_body::checkByte(out, L - 1)) return 0;
    return L;
}

// The buffers must not overlap: the start bytes alone would overwrite input not yet read.
unsigned int protocol_phy::data_re_transf_meaning(unsigned char* out, const unsigned char* in,
                                                  unsigned int len, unsigned char* flag) const {
    *flag = 0;
    unsigned int n = 0;
    for (unsigned i = 0; i < START_BYTES; ++i) out[n++] = FRAME_START;
    for (unsigned int i = 0; i < len; ++i) {
        const uint8_t b = in[i];
        switch (b) {
        case FRAME_START: out[n++] = ESC_START; out[n++] = ESC_FRAMED; break;
        case ESC_START:   out[n++] = ESC_START; out[n++] = ESC_SELF; break;
        case FRAME_END:   out[n++] = ESC_END;   out[n++] = ESC_FRAMED; break;
        case ESC_END:     out[n++] = ESC_END;   out[n++] = ESC_SELF; break;
        default:          out[n++] = b; break;
        }
    }
    out[n++] = FRAME_END;
    return n;
}

size_t protocol_phy::frameLength(const unsigned char* in, size_t len) {
    // Each escaped byte adds one to the minimum: body A5 10 takes 2 + 4 + 1 = 7 bytes, A5 A5 A5 A6
    // 02 10 5A.
    size_t n = frameMinimum(len);
    for (size_t i = 0; i < len; ++i) n += escaped(in[i]);
    return n;
}

// Needs a body of at least four bytes; 01 02 03 04 becomes 03 04 01 02. An XOR does not depend on
// order, so a check byte behind the header stays valid.
void protocol_phy::swap_phy_head(unsigned char* body) {
    for (int i = 0; i < 2; ++i) {
        const unsigned char t = body[i];
        body[i] = body[i + 2];
        body[i + 2] = t;
    }
}
