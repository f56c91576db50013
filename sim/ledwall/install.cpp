#include "sim/board.h"
#include "sim/ledwall/led_wall.h"

#include "platform/pf.h"

namespace sim {
// The receiving cards on the output ports, described by sim/led_wall.conf.
void installLedWall(Board& board) {
    board.wall = std::make_shared<LedWall>();
    board.wall->loadDescription(pf::path("/sim/led_wall.conf"));
}
}  // namespace sim
