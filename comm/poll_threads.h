// The polling threads of one transport: started once, run until the device
// reboots (tests stop them).
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class PollThreads {
public:
    ~PollThreads() { stop(); }
    // Starts `body` on a new thread; false, after `failMessage` is printed and
    // logged at level 1, when the thread cannot be created.
    bool start(std::function<void()> body, const char* failMessage);
    // Asks every thread to end and waits for them.
    void stop();
    bool stopping() const { return stop_; }
    bool running() const { return !threads_.empty(); }

private:
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
};
