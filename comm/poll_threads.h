// The threads of one transport: started once, run until the device reboots
// (tests stop them). They wait for their input without a time-out; the stop
// ends such a wait through stopFd().
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/stop_signal.h"

class PollThreads {
public:
    ~PollThreads() { stop(); }
    // Starts `body` on a new thread named `name` (its role); false, after
    // `failMessage` is printed and logged at level 1, when the thread cannot
    // be created.
    bool start(std::function<void()> body, const char* failMessage, const std::string& name = std::string());
    // Asks every thread to end, ends their waits and waits for them.
    void stop();
    bool stopping() const { return stop_.raised(); }
    bool running() const { return !threads_.empty(); }
    // Readable once stop() was called, or nudged: watched by every wait for
    // input.
    int stopFd() const { return stop_.fd(); }
    // Ends the threads' current or next wait for input once (any thread).
    void nudge() { stop_.nudge(); }
    // Called by a nudged thread after its wait, before it looks for its work.
    void settle() { stop_.settle(); }

private:
    std::vector<std::thread> threads_;
    StopSignal stop_;
};
