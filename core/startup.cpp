/*
 * Holds the start-up stage and lets threads block until the parameter image is loaded.
 */
#include "startup.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/lock_rank.h"

namespace startup {
namespace {
enum Stage { STARTING, IMAGE_LOADED, READY };
// Starts at READY, so without begin() waitImageLoaded returns at once.
std::atomic<int> g_stage{READY};
lock_rank::Mutex g_mutex{"the start-up stage", lock_rank::Rank::Leaf};
std::condition_variable_any g_changed;

void enter(Stage s) {
    {
        // Although the stage is atomic, storing it unlocked could let a waiter miss the
        // notification between its check and its sleep.
        std::lock_guard lock(g_mutex);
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
    lock_rank::blocking("the wait for the parameter image's load");
    std::unique_lock lock(g_mutex);
    g_changed.wait(lock, [] { return g_stage != STARTING; });
}

bool ready() { return g_stage == READY; }

}  // namespace startup
