/*
 * Keeps a single pending flag under the mutex, so a notification sent before the worker sleeps is
 * kept, and several sent before it wakes count as one.
 */
#include "wakeup.h"

#include <chrono>

namespace pf {

void Wakeup::notify() {
    {
        std::lock_guard<std::mutex> lock(m_);
        pending_ = true;
    }
    cv_.notify_all();
}

bool Wakeup::idle() {
    std::lock_guard<std::mutex> lock(m_);
    return waiting_ > 0 && !pending_;
}

bool Wakeup::take(std::unique_lock<std::mutex>& lock, unsigned int us) {
    ++waiting_;
    cv_.wait_for(lock, std::chrono::microseconds(us), [this] { return pending_; });
    --waiting_;
    const bool woken = pending_;
    pending_ = false;
    return woken;
}

}  // namespace pf
