#include "sim/board.h"
#include "sim/video/ite6805_model.h"
#include "sim/video/it66121_model.h"
#include "sim/video/video_bus.h"

#include "platform/pf.h"

namespace sim {

// /dev/i2c-0 with its multiplexers, EEPROMs, receivers and the other chips
// of the video path; the sources come from the board description file.
void installVideoBus(Board& board) {
    board.video = std::make_shared<VideoBus>(board.mem);
    pf::attach("/dev/i2c-0", board.video);
    installIte6805(board);
    board.video->attachTarget(It66121Model::ADDR7, std::make_shared<It66121Model>());   // SDI-path transmitter, main segment
    board.video->loadDescription(pf::path("/sim/video_sources.conf"));
}

}  // namespace sim
