#include "line_wait.h"

#include <chrono>

#include "platform/lock_rank.h"

namespace pf {

LineWait::LineWait(uint32_t offset) : offset_(offset) { registerLineWait(this); }

LineWait::~LineWait() { unregisterLineWait(this); }

void LineWait::notify() {
    {
        std::lock_guard<std::mutex> lock(m_);
        notified_ = true;
    }
    cv_.notify_all();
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
    if (watchLine && !lineChangesReported() && us > BOARD_LOOK_US) us = BOARD_LOOK_US;
    std::unique_lock<std::mutex> lock(m_);
    const auto ready = [&] { return notified_ || (watchLine && changed_); };
    if (us == FOREVER)
        cv_.wait(lock, ready);
    else
        cv_.wait_for(lock, std::chrono::microseconds(us), ready);
    const bool woken = ready();
    notified_ = false;
    changed_ = false;
    return woken;
}

}  // namespace pf
