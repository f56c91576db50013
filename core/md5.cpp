/*
 * Computes MD5 over data fed in pieces of any size. update counts the bits, passes whole 64-byte
 * blocks to transform and leaves the remainder in _buffer; digest runs final when no result is
 * cached, and a later update drops that result. The number of bytes waiting in _buffer is not
 * stored but derived from _count, so the two must change together.
 */
#include "md5.h"

#include <cstring>

namespace {

// n must lie in 1..31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Little-endian 32-bit word at p.
inline uint32_t load32(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Copied rather than read through a cast pointer, because update passes input of any
    // alignment.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
#else
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
#endif
}

// Shifting out the bytes gives the same result on every host: 0x67452301 is stored as 01 23 45 67.
inline void store32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The four round functions; F and G in the forms that need one operation less.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Where a bit of z is set the result takes x's bit, elsewhere y's; F chooses likewise by x between
// y and z.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// The result lands in the first argument. Callers rotate the variable names from step to step
// instead of moving the values.
#define MD5_STEP(f, a, b, c, d, x, s, t) \
    a = b + rotl(a + f(b, c, d) + (x) + static_cast<uint32_t>(t), s)

// The 0x80 byte marks the end of the message and the rest is zero. final needs 1 to 64 bytes of
// it.
const unsigned char kPadding[64] = {0x80};

}  // namespace

MD5::MD5() { reset(); }

MD5::MD5(const void* data, size_t length) {
    reset();
    update(data, length);
}

// Starts a new message from MD5's standard initial state. With _finished cleared, digest() on an
// object that was fed nothing computes the hash of empty input.
void MD5::reset() {
    _state[0] = 0x67452301u;
    _state[1] = 0xefcdab89u;
    _state[2] = 0x98badcfeu;
    _state[3] = 0x10325476u;
    _count[0] = _count[1] = 0;
    std::memset(_buffer, 0, sizeof _buffer);
    std::memset(_digest, 0, sizeof _digest);
    _finished = 0;
}

void MD5::update(const void* data, size_t length) {
    update(static_cast<const unsigned char*>(data), length);
}

void MD5::update(const unsigned char* data, size_t length) {
    _finished = 0;
    // Also keeps a null pointer that comes with zero length away from the copies below.
    if (!length) return;

    // Bytes already waiting in the buffer, then the new bit count.
    size_t index = (_count[0] >> 3) & 0x3F;
    // The halves are joined so that a carry reaches the high word: 0xFFFFFFF8 plus 8 bits gives
    // low 0 and high 1.
    const uint64_t bits = (static_cast<uint64_t>(_count[1]) << 32 | _count[0]) +
                          (static_cast<uint64_t>(length) << 3);
    _count[0] = static_cast<uint32_t>(bits);
    _count[1] = static_cast<uint32_t>(bits >> 32);

    size_t i = 0;
    const size_t room = 64 - index;
    // With 10 bytes waiting and 130 new ones, room is 54: those complete the buffer, one block of
    // 64 goes straight from the input, and 12 bytes remain for the copy below.
    if (length >= room) {
        if (index) {
            std::memcpy(_buffer + index, data, room);
            transform(_buffer);
            i = room;
        }
        for (; i + 64 <= length; i += 64) transform(data + i);   // whole blocks straight from the input
        index = 0;
    }
    // Fewer than 64 bytes are waiting after this, so the buffer is never left full.
    std::memcpy(_buffer + index, data + i, length - i);
}

// Points into the object itself: reset() zeroes these bytes and the next final() overwrites them,
// so a caller that keeps the digest must copy it.
const unsigned char* MD5::digest() {
    if (!_finished) final();
    return _digest;
}

std::string MD5::toString() {
    return bytesToHexString(digest(), 16);
}

std::string MD5::bytesToHexString(const unsigned char* bytes, size_t length) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // The high half comes first, so 0x0A becomes "0a".
        s += hex[bytes[i] >> 4];
        s += hex[bytes[i] & 0x0F];
    }
    return s;
}

// Pads and appends the bit length, keeping the running state so that more
// data may follow (a later digest() covers everything fed so far).
void MD5::final() {
    uint32_t savedState[4];
    uint32_t savedCount[2];
    std::memcpy(savedState, _state, sizeof _state);
    std::memcpy(savedCount, _count, sizeof _count);

    unsigned char bits[8];
    // Saved before the padding is fed, because update adds the padding's bits to _count as well.
    store32(bits, _count[0]);
    store32(bits + 4, _count[1]);
    const size_t index = (_count[0] >> 3) & 0x3F;
    // Fills up to 56 bytes modulo 64, leaving 8 for the length. 3 waiting bytes take 53 (one block
    // in all); 60 take 60, and 60 + 60 + 8 makes two blocks.
    const size_t padLen = index < 56 ? 56 - index : 120 - index;
    update(kPadding, padLen);
    update(bits, 8);
    // The two updates ended on a block boundary, so _state now covers the whole padded message.
    for (int i = 0; i < 4; ++i) store32(_digest + 4 * i, _state[i]);

    std::memcpy(_state, savedState, sizeof _state);
    std::memcpy(_count, savedCount, sizeof _count);
    // Set last, since both updates above clear it.
    _finished = 1;
}

// Mixes one block into _state and leaves _count and _buffer alone. Each round uses all sixteen
// words once, in its own order.
void MD5::transform(const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load32(block + 4 * i);
    uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];

    // Round 1
    MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

    // Round 2
    MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    // The word index advances by 5 modulo 16 in this round: 1, 6, 11, 0.
    MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Round 3
    MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    // Here it advances by 3 from 5: 5, 8, 11, 14, 1.
    MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // Round 4
    MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    // Here it advances by 7 from 0: 0, 7, 14, 5.
    MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    // The result is added to the state the block began with, modulo 2^32, which chains each block
    // to those before it.
    _state[0] += a;
    _state[1] += b;
    _state[2] += c;
    _state[3] += d;
}

#undef MD5_STEP
