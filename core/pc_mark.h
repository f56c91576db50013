// The mark a PC command leaves for the FPGA manager: whether one came in
// recently, and the tick it came at. The transports' threads set it; the
// manager lets it expire some ticks later. Both live in one word, so an
// expiry clears only the very mark it looked at: a command that comes in
// between the look and the clear keeps its mark, and no reader ever sees a
// set mark with the tick of an older one.
#pragma once

#include <atomic>
#include <cstdint>

class PcMark {
public:
    PcMark() = default;
    PcMark(const PcMark&) = delete;
    PcMark& operator=(const PcMark&) = delete;

    // A PC command came in at `tick`.
    void set(unsigned tick) { word_.store(kSet | tick); }
    // Takes the mark away; its tick stays.
    void clear() { word_.fetch_and(~kSet); }
    bool valid() const { return (word_.load() & kSet) != 0; }
    unsigned time() const { return static_cast<unsigned>(word_.load()); }

    // When more than `ticks` have passed since the mark's tick: takes the
    // mark away (if it is set) and returns true. A mark set again since it was
    // looked at is left alone, and false is returned: it is a new command's.
    bool expire(unsigned ticks);

private:
    static constexpr uint64_t kSet = uint64_t{1} << 32;
    std::atomic<uint64_t> word_{0};
};
