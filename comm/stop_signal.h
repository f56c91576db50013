// The stop of a thread that waits for input: an event descriptor that becomes
// readable, and stays so, once raise() is called. A wait that watches fd()
// beside its input ends at once when its owner stops, so it needs no time-out
// to look at a stop flag. nudge() ends such a wait once, for work another
// thread handed over: the woken thread calls settle() before it looks for
// that work.
#pragma once

#include <atomic>

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    bool raised() const { return raised_; }
    void nudge();
    // Makes fd() unreadable again after a nudge (not after the stop).
    void settle();
    // -1 when no descriptor could be made (waits then end only by their input).
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::atomic<bool> raised_{false};
    std::atomic<bool> nudged_{false};   // a nudge not yet settled (spares a pass the read)
};
