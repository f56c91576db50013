/*
 * Puts a thread to sleep on a condition variable until another thread or a change of the line
 * wakes it. notify() and lineChanged() set their flags under the mutex and wait() clears both as
 * it returns, so a wake that comes early is kept for the next wait.
 */
#include "line_wait.h"

#include <algorithm>
#include <chrono>

#include "platform/lock_rank.h"

namespace pf {

LineWait::LineWait(uint32_t offset, const char* name) : offset_(offset), name_(name) {
    reported_ = registerLineWait(this);
}

LineWait::~LineWait() { unregisterLineWait(this); }

void LineWait::notify() {
    {
        std::lock_guard<std::mutex> lock(m_);
        notified_ = true;
        lookUs_ = BOARD_LOOK_US;
    }
    cv_.notify_all();
}

void LineWait::seen() {
    std::lock_guard<std::mutex> lock(m_);
    lookUs_ = BOARD_LOOK_US;
}

void LineWait::lineChanged() {
    {
        std::lock_guard<std::mutex> lock(m_);
        changed_ = true;
    }
    cv_.notify_all();
}

bool LineWait::wait(bool watchLine, unsigned us) {
    lock_rank::blocking("a wait for the cards' answer");
    std::unique_lock<std::mutex> lock(m_);
    // Where no change is told, the caller looks at the line itself.
    const bool look = watchLine && !reported_ && us > lookUs_;
    // FOREVER is shortened as well: on a line whose changes are not told, such a wait returns
    // false after 12800 us at the latest.
    if (look) us = lookUs_;
    const auto ready = [&] { return notified_ || (watchLine && changed_); };
    if (us == FOREVER)
        cv_.wait(lock, ready);
    else
        cv_.wait_for(lock, std::chrono::microseconds(us), ready);
    const bool woken = ready();
    if (look && !woken) lookUs_ = std::min(2 * lookUs_, BOARD_LOOK_MAX_US);
    notified_ = false;
    changed_ = false;
    return woken;
}

}  // namespace pf
