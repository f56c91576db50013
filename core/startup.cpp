#include "startup.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace startup {
namespace {
std::atomic<bool> g_ready{true};
std::mutex g_mutex;
std::condition_variable g_changed;
}  // namespace

void begin() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ready = false;
}

void markReady() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_ready = true;
    }
    g_changed.notify_all();
}

void waitReady() {
    if (g_ready) return;
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait(lock, [] { return g_ready.load(); });
}

bool ready() { return g_ready; }

}  // namespace startup
