// A chip held in reset by a pad line: it answers nothing while the line
// holds it, and the first access after the line lets it go finds it at its
// power-on state. A chip without a line (`inReset` empty) is never held, but
// is still brought to power-on by its first access.
#pragma once

#include <functional>
#include <utility>

namespace sim {

class ResetPad {
public:
    explicit ResetPad(std::function<bool()> inReset = nullptr) : inReset_(std::move(inReset)) {}

    // False while the line holds the chip; otherwise true, after running
    // powerOn once when the chip was held until now. Call it with the
    // chip's own lock held.
    template <typename PowerOn>
    bool live(PowerOn&& powerOn) {
        if (inReset_ && inReset_()) {
            held_ = true;
            return false;
        }
        if (held_) {
            held_ = false;
            powerOn();
        }
        return true;
    }

private:
    std::function<bool()> inReset_;
    bool held_ = true;
};

}  // namespace sim
