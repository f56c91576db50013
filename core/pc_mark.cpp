#include "core/pc_mark.h"

#include "core/utils.h"

bool PcMark::expire(unsigned ticks) {
    uint64_t seen = word_.load();
    if (Utils::getTimeSpace(static_cast<unsigned>(seen)) <= ticks) return false;
    // Only the word looked at is cleared: a new set since then fails the exchange.
    return word_.compare_exchange_strong(seen, seen & ~kSet);
}
