#include "startup.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace startup {
namespace {
enum Stage { STARTING, IMAGE_LOADED, READY };
std::atomic<int> g_stage{READY};
std::mutex g_mutex;
std::condition_variable g_changed;

void enter(Stage s) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_stage = s;
    }
    g_changed.notify_all();
}
}  // namespace

void begin() { enter(STARTING); }
void markImageLoaded() { enter(IMAGE_LOADED); }
void markReady() { enter(READY); }

void waitImageLoaded() {
    if (g_stage != STARTING) return;
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait(lock, [] { return g_stage != STARTING; });
}

bool ready() { return g_stage == READY; }

}  // namespace startup
