#include "sim/board.h"
#include "sim/scaler/scaler_chip.h"
#include "sim/scaler/scaler_flash.h"

namespace sim {
// The scaler chip behind /dev/spidev32766.0.
void installScaler(Board& board) {
    board.scaler = std::make_shared<ScalerChip>();
    pf::attach(board.scaler->devPath(), board.scaler);
    installScalerFlash(board);   // the serial flash behind the chip's SFL controller
}
}  // namespace sim
