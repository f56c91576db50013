#include "sim/board.h"
#include "sim/scaler/scaler_chip.h"
#include "sim/video/it6602_model.h"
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
    if (std::shared_ptr<ScalerChip> scaler = board.scaler) {
        // The parallel video of receiver i to the scaler's port 3 - i.
        for (int i = 0; i < 4; ++i) {
            const int port = 3 - i;
            board.video->it6602[size_t(i)]->onVideoOutput([scaler, port](const std::optional<SourceTiming>& t) {
                if (t)
                    scaler->setPortSignal(port, t->hTotal, t->vTotal, t->pixelKHz, t->hActive);
                else
                    scaler->setPortSignal(port, 0, 0, 0, 0);
            });
        }
    }
    board.video->attachTarget(It66121Model::ADDR7, std::make_shared<It66121Model>());   // SDI-path transmitter, main segment
    board.video->loadDescription(pf::path("/sim/video_sources.conf"));
}

}  // namespace sim
