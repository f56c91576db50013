#include "sim/board.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/fpga/fpga_flash.h"

#include "platform/pf.h"

namespace sim {
// FPGA 0 and flash A behind the SPI controller, steered by the SoC pads;
// the faults of sim/fpga.conf. FPGA 1 and flash B are not fitted.
void installFpga(Board& board) {
    board.fpga = std::make_shared<FpgaChip>("/dev/spidev32766.1", board.mem, 0);
    pf::attach(board.fpga->devPath(), board.fpga);
    std::weak_ptr<FpgaChip> fpga = board.fpga;
    board.mem->watch(pad::FPGA0_RESET, [fpga](uint16_t) {
        if (auto f = fpga.lock()) f->resetLineWritten();
    });
    board.fpga->loadDescription(pf::path("/sim/fpga.conf"));
    board.fpgaFlash = std::make_shared<FpgaFlash>("/dev/spidev32766.3", board.mem, 0);
    pf::attach(board.fpgaFlash->devPath(), board.fpgaFlash);
}
}  // namespace sim
