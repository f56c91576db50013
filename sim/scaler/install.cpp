#include "sim/board.h"

namespace sim {
// The scaler chip model is attached here once it exists.
void installScaler(Board&) {}
}  // namespace sim
