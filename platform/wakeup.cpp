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

bool Wakeup::take(std::unique_lock<std::mutex>& lock, unsigned int us) {
    cv_.wait_for(lock, std::chrono::microseconds(us), [this] { return pending_; });
    const bool woken = pending_;
    pending_ = false;
    return woken;
}

}  // namespace pf
