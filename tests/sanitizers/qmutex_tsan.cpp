// Linked into every test program of the ThreadSanitizer build only.
//
// QMutex::lock/tryLock/unlock live in the Qt library, which is not built
// with ThreadSanitizer: the sanitizer does not see our QMutex sections
// order one thread's accesses after another's, and reports every guarded
// access that happens to meet another thread's as a race. These definitions
// take the place of the library's for our own code (a definition in the
// program comes before the library's), call the library's and tell the
// sanitizer what the lock did: the release of the lock happens before the
// next acquisition of the same mutex. Code inside the Qt library keeps its
// own calls.
#include <QMutex>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>

namespace {
template <typename Fn>
Fn qtFunction(const char* symbol) {
    void* f = dlvsym(RTLD_NEXT, symbol, "Qt_5");
    if (!f) f = dlsym(RTLD_NEXT, symbol);
    if (!f) {
        std::fprintf(stderr, "QMutex for the thread sanitizer: %s not found in the Qt library\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Fn>(f);
}
}  // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT {
    using Fn = void (*)(QMutex*);
    static const Fn real = qtFunction<Fn>("_ZN6QMutex4lockEv");
    real(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT {
    using Fn = bool (*)(QMutex*, int);
    static const Fn real = qtFunction<Fn>("_ZN6QMutex7tryLockEi");
    const bool locked = real(this, timeout);
    if (locked) __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept {
    using Fn = void (*)(QMutex*);
    static const Fn real = qtFunction<Fn>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    real(this);
}
