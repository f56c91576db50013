// What the benchmarks that run the FPGA manager's own thread in real time
// share: the GUI's 10 ms tick from a thread of the benchmark, the manager
// started as the device starts it, and waiting for what it does.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/global.h"
#include "ledout/fpga_manage.h"
#include "sources/varkosource.h"

namespace bench {

// True as soon as `pred` holds, false after `seconds`; looks every millisecond.
inline bool waitFor(const std::function<bool()>& pred, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!pred()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The GUI's tick: G_timeTicks counts on every 10 ms while it lives.
class GuiTick {
public:
    GuiTick()
        : thread_([this] {
              auto next = std::chrono::steady_clock::now();
              while (!stop_) {
                  next += std::chrono::milliseconds(10);
                  std::this_thread::sleep_until(next);
                  ++G_timeTicks;
              }
          }) {}
    ~GuiTick() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The source manager (without its thread) and the FPGA manager with its
// thread, FPGA 0 released as the source manager releases it; the manager.
inline fpga_manage* startFpgaManager() {
    varkosource* src = varkosource::pInstance();
    fpga_manage* fpga = fpga_manage::pInstance();   // starts the manager's thread
    g_fpga_c331_start = 1;
    fpga->pad_s5p210_a = fpga_pad::HIGH;
    src->s5p210_state[0] = 2;
    return fpga;
}

}  // namespace bench
