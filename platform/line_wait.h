// An input line among the SoC pad registers (an FPGA's interrupt output) that
// a thread sleeps on instead of polling it. wait() returns once notify() was
// called since the previous wait (at once if it already was), or, when it
// watches the line, once the line may have changed, or after `us`
// microseconds, whichever comes first. It waits in real time for what other
// threads and the hardware do: it never moves the host's virtual time.
//
// On the host the simulated board tells of each change of the line. On the
// board the line's edges come from the kernel's GPIO interface when the
// board names the line so (its device tree's gpio-line-names). Where the
// changes are not told, a wait that watches the line lets its caller look at
// the line again after BOARD_LOOK_US, and after twice as long each time that
// nothing woke it, up to BOARD_LOOK_MAX_US; notify() and seen() start the
// looks short again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pf {

class LineWait {
public:
    // `offset`: the line's offset in the SoC register window (as pf::Reg16
    // has it); `name`: its name as a GPIO line of the board (null: none).
    explicit LineWait(uint32_t offset, const char* name = nullptr);
    ~LineWait();
    LineWait(const LineWait&) = delete;
    LineWait& operator=(const LineWait&) = delete;

    static constexpr unsigned FOREVER = ~0u;
    static constexpr unsigned BOARD_LOOK_US = 200;
    static constexpr unsigned BOARD_LOOK_MAX_US = 12800;

    void notify();
    // The caller found the line raised and served it: more may follow soon.
    void seen();
    // true when notify() or a change of the line ended the wait.
    bool wait(bool watchLine, unsigned us);

    // Called for a change of the line (any thread).
    void lineChanged();
    uint32_t offset() const { return offset_; }
    const char* name() const { return name_; }

private:
    const uint32_t offset_;
    const char* const name_;
    std::mutex m_;
    std::condition_variable cv_;
    bool notified_ = false;
    bool changed_ = false;
    unsigned lookUs_ = BOARD_LOOK_US;   // under m_
    bool reported_ = false;             // set once, by the constructor
};

// The source of the changes, per build: on the host the board's models
// report them (pf::mem::lineChanged); on the board a watcher of the line's
// edges, when the board has the line as a named GPIO line. Whether the
// changes of that line are reported.
bool registerLineWait(LineWait* w);
void unregisterLineWait(LineWait* w);

}  // namespace pf
