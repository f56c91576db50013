#include "lock_rank.h"

#ifdef VP_LOCK_RANKS

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace lock_rank {

namespace {

// Locks one thread holds at once, at most: far more than any path takes.
constexpr unsigned kMaxHeld = 16;

struct Held {
    const Mutex* locks[kMaxHeld];
    unsigned count = 0;
    unsigned allowed = 0;   // AllowBlocking alive on this thread
};
thread_local Held t_held;

[[noreturn]] void fail(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text - 1, format, args);
    va_end(args);
    if (n < 0) n = 0;
    if (size_t(n) > sizeof text - 2) n = int(sizeof text - 2);
    text[n++] = '\n';
    // Straight to the descriptor: the program ends at once.
    (void)!::write(STDERR_FILENO, text, size_t(n));
    std::abort();
}

// The held lock of the highest rank, or null.
const Mutex* highest() {
    const Mutex* top = nullptr;
    for (unsigned i = 0; i < t_held.count; ++i)
        if (!top || t_held.locks[i]->rank() >= top->rank()) top = t_held.locks[i];
    return top;
}

// A lock held that may not be held across slow work, or null.
const Mutex* heldForShortSteps() {
    for (unsigned i = 0; i < t_held.count; ++i)
        if (!t_held.locks[i]->slowWork()) return t_held.locks[i];
    return nullptr;
}

void checkTake(const Mutex& m) {
    const Mutex* top = highest();
    if (top && top->rank() == Rank::Leaf)
        fail("lock order: %s is taken while %s, a leaf, is held", m.name(), top->name());
    if (top && top->rank() >= m.rank())
        fail("lock order: %s (rank %u) is taken while %s (rank %u) is held", m.name(), unsigned(m.rank()),
             top->name(), unsigned(top->rank()));
    // A lock held across slow work may be waited on as long as that work.
    if (m.slowWork() && !t_held.allowed)
        if (const Mutex* h = heldForShortSteps())
            fail("lock held across slow work: %s is held while %s, which is held across slow work, is waited for",
                 h->name(), m.name());
}

void push(const Mutex& m) {
    if (t_held.count == kMaxHeld) fail("lock order: more than %u locks held at once (taking %s)", kMaxHeld, m.name());
    t_held.locks[t_held.count++] = &m;
}

}  // namespace

void blocking(const char* what) {
    if (t_held.allowed) return;
    if (const Mutex* h = heldForShortSteps()) fail("lock held across slow work: %s is held across %s", h->name(), what);
}

AllowBlocking::AllowBlocking(const char*) { ++t_held.allowed; }
AllowBlocking::~AllowBlocking() { --t_held.allowed; }

void Mutex::lock() {
    checkTake(*this);
    m_.lock();
    push(*this);
}

bool Mutex::try_lock() {
    // A try never waits: it cannot close a cycle of waits.
    if (!m_.try_lock()) return false;
    push(*this);
    return true;
}

void Mutex::unlock() {
    // Most often the last taken; unique_lock may let another go first.
    for (unsigned i = t_held.count; i-- > 0;) {
        if (t_held.locks[i] != this) continue;
        for (unsigned k = i + 1; k < t_held.count; ++k) t_held.locks[k - 1] = t_held.locks[k];
        --t_held.count;
        m_.unlock();
        return;
    }
    fail("lock order: %s is let go by a thread that does not hold it", name_);
}

}  // namespace lock_rank

#endif
