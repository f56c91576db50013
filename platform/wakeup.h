// What a worker thread sleeps on between passes instead of a fixed short
// sleep: wait() returns when notify() was called since the previous wait (at
// once if it already was) or after `us` microseconds, whichever comes first,
// and tells which. A writer that hands the thread work calls notify().
// Under the host's virtual time a wait that finds no notification advances
// the clock by `us` and returns at once, as pf::usleep does.
#pragma once

#include <condition_variable>
#include <mutex>

namespace pf {

class Wakeup {
public:
    void notify();
    bool wait(unsigned int us);   // true when woken by notify()
    // A thread sleeps in wait() with no notification pending: the work handed
    // to it so far is done. For a test that must know a pass has ended.
    bool idle();

private:
    // With m_ held by `lock`: waits until notified or `us` passed and takes
    // the notification; true when there was one.
    bool take(std::unique_lock<std::mutex>& lock, unsigned int us);

    std::mutex m_;
    std::condition_variable cv_;
    bool pending_ = false;
    int waiting_ = 0;   // threads inside take()
};

}  // namespace pf
