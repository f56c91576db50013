#include "frame_scanners.h"

namespace {
// A frame buffer or kept read larger than this is given back once done with.
constexpr size_t KEEP_CAPACITY = 16384;

void giveBack(std::string& s) {
    if (s.capacity() > KEEP_CAPACITY) std::string().swap(s);
    else s.clear();
}
}  // namespace

bool FrameAssembly::append(std::string& acc, size_t capacity, const unsigned char* p, size_t n) {
    if (acc.size() + n > capacity) {
        std::string().swap(acc);
        return false;
    }
    acc.append(reinterpret_cast<const char*>(p), n);
    return true;
}

bool StreamAssembly::next() {
    if (!inFrame_) giveBack(acc_);
    while (at_ < in_.size()) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(in_.data()) + at_;
        size_t n = in_.size() - at_;
        if (!inFrame_) {
            // Outside a frame: up to the next start byte is skipped.
            const void* start = std::memchr(p, protocol_phy::FRAME_START, n);
            if (!start) {
                at_ = in_.size();
                break;
            }
            const size_t skip = size_t(static_cast<const unsigned char*>(start) - p);
            p += skip;
            n -= skip;
            at_ += skip;
            inFrame_ = true;
            acc_.clear();
        }
        const void* end = std::memchr(p, protocol_phy::FRAME_END, n);
        const size_t take = end ? size_t(static_cast<const unsigned char*>(end) - p) + 1 : n;
        // The last start byte before the end starts the frame afresh.
        const unsigned char* from = p;
        if (const void* start = ::memrchr(p, protocol_phy::FRAME_START, take)) {
            from = static_cast<const unsigned char*>(start);
            acc_.clear();
        }
        at_ += take;
        if (!FrameAssembly::append(acc_, capacity_, from, take - size_t(from - p))) {
            // Too long: dropped; its bytes up to the next start byte are skipped.
            ++oversized_;
            inFrame_ = false;
            continue;
        }
        if (end) {
            inFrame_ = false;
            release();
            return true;
        }
    }
    release();
    return false;
}

void StreamAssembly::release() {
    if (at_ < in_.size()) return;
    giveBack(in_);
    at_ = 0;
}
