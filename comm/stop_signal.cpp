#include "stop_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0) ::close(fd_);
}

void StopSignal::raise() {
    raised_ = true;
    if (fd_ < 0) return;
    const uint64_t one = 1;
    // The counter only grows: a full one is readable already.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

// The descriptor is made readable before the mark is set, and settle() reads
// it only after taking the mark: a nudge is never read away unmarked (at
// worst a wait ends once more and finds nothing).
void StopSignal::nudge() {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    nudged_ = true;
}

void StopSignal::settle() {
    if (fd_ < 0 || raised_ || !nudged_.exchange(false)) return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
    // A stop raised meanwhile keeps the descriptor readable.
    if (raised_) raise();
}
