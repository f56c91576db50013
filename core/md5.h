// MD5 message digest (RFC 1321), used to check received files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class MD5 {
public:
    MD5();
    MD5(const void* data, size_t length);

    void reset();
    void update(const unsigned char* data, size_t length);
    void update(const void* data, size_t length);
    const unsigned char* digest();
    std::string toString();

    static std::string bytesToHexString(const unsigned char* bytes, size_t length);

private:
    void transform(const unsigned char block[64]);
    void final();

    uint32_t _state[4];
    uint32_t _count[2];   // bit count, low word first
    unsigned char _buffer[64];
    unsigned char _digest[16];
    unsigned char _finished;
};
