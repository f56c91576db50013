// Expected SPI frames of the scaler chip, built the way the chip's protocol
// defines them: a bank select [0x80, bank] whenever the bank changes, then one
// frame per register byte, lowest address first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/scaler/scaler_chip.h"

using Frame = std::vector<uint8_t>;

class ExpectedFrames {
public:
    // Forget the bank, as after init_reg_acc_param.
    void resetBank() { bank_ = -1; }
    void write(unsigned bank, unsigned addr, unsigned width, uint32_t value) {
        select(bank);
        for (unsigned i = 0; i < width; ++i) {
            frames.push_back({static_cast<uint8_t>(0x80 | (addr + i)), static_cast<uint8_t>(value & 0xFF)});
            value >>= 8;
        }
    }
    void read(unsigned bank, unsigned addr, unsigned width) {
        select(bank);
        for (unsigned i = 0; i < width; ++i)
            frames.push_back({static_cast<uint8_t>((addr + i) & 0x7F), 0xFF});
    }
    void select(unsigned bank) {
        if (static_cast<int>(bank & 0xFF) == bank_) return;
        bank_ = static_cast<int>(bank & 0xFF);
        frames.push_back({0x80, static_cast<uint8_t>(bank_)});
    }
    std::vector<Frame> frames;

private:
    int bank_ = -1;
};

inline std::string hexFrame(const Frame& f) {
    std::string s;
    char b[4];
    for (uint8_t v : f) {
        std::snprintf(b, sizeof b, "%02x", v);
        if (!s.empty()) s += ' ';
        s += b;
    }
    return s;
}

// Index of the first frame where two sequences differ (size of the shorter
// one when one is a prefix of the other), for readable failures.
inline size_t firstDifference(const std::vector<Frame>& a, const std::vector<Frame>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}
