#include "core/pc_mark.h"

#include "core/utils.h"

std::atomic<void (*)(PcMark&)> PcMark::expiryObserver{nullptr};

bool PcMark::expire(unsigned ticks) {
    uint64_t seen = word_.load();
    if (Utils::getTimeSpace(static_cast<unsigned>(seen)) <= ticks) return false;
    if (void (*observe)(PcMark&) = expiryObserver.load()) observe(*this);
    // Only the word looked at is cleared: a new set since then fails the exchange.
    return word_.compare_exchange_strong(seen, seen & ~kSet);
}
