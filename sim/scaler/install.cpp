#include "sim/board.h"
#include "sim/scaler/scaler_chip.h"

namespace sim {
// The scaler chip behind /dev/spidev32766.0.
void installScaler(Board& board) {
    board.scaler = std::make_shared<ScalerChip>();
    pf::attach(board.scaler->devPath(), board.scaler);
}
}  // namespace sim
