// An input line among the SoC pad registers (an FPGA's interrupt output) that
// a thread sleeps on instead of polling it. wait() returns once notify() was
// called since the previous wait (at once if it already was), or, when it
// watches the line, once the line may have changed, or after `us`
// microseconds, whichever comes first. It waits in real time for what other
// threads and the hardware do: it never moves the host's virtual time.
//
// On the host the simulated board tells of each change of the line. The
// board's pad raises no interrupt of its own: there a wait that watches the
// line looks at it again every BOARD_LOOK_US, and only such a wait polls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pf {

class LineWait {
public:
    // The line's offset in the SoC register window (as pf::Reg16 has it).
    explicit LineWait(uint32_t offset);
    ~LineWait();
    LineWait(const LineWait&) = delete;
    LineWait& operator=(const LineWait&) = delete;

    static constexpr unsigned FOREVER = ~0u;
    static constexpr unsigned BOARD_LOOK_US = 200;

    void notify();
    // true when notify() or a change of the line ended the wait.
    bool wait(bool watchLine, unsigned us);

    // Called for a change of the line (any thread).
    void lineChanged();
    uint32_t offset() const { return offset_; }

private:
    const uint32_t offset_;
    std::mutex m_;
    std::condition_variable cv_;
    bool notified_ = false;
    bool changed_ = false;
};

// The source of the changes, per build: on the host the board's models
// report them (pf::mem::lineChanged); the board build reports none.
void registerLineWait(LineWait* w);
void unregisterLineWait(LineWait* w);
bool lineChangesReported();

}  // namespace pf
