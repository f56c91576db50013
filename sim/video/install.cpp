#include "sim/board.h"

namespace sim {
// The video I2C bus and its chips are attached here once they exist.
void installVideoBus(Board&) {}
}  // namespace sim
