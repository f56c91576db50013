#include "sim/board.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/fpga/fpga_flash.h"
#include "sim/scaler/scaler_chip.h"

#include "platform/pf.h"

namespace sim {
namespace {
// What the scaler sends on its V-by-One output: every output channel runs
// the timing of channel 0 (bank 0x08), whose active width is register 0x42
// and whose active lines plus one are register 0x46 (16 bits each).
constexpr uint8_t kOchBank = 0x08;
constexpr uint8_t kOchActiveWidth = 0x42;
constexpr uint8_t kOchActiveLines = 0x46;
constexpr int kOchWordBytes = 2;

FpgaChip::Picture scalerOutput(const ScalerChip& scaler) {
    const uint32_t lines = scaler.value(kOchBank, kOchActiveLines, kOchWordBytes);
    return {uint16_t(scaler.value(kOchBank, kOchActiveWidth, kOchWordBytes)), uint16_t(lines > 0 ? lines - 1 : 0)};
}
}  // namespace

// FPGA 0 and flash A behind the SPI controller, steered by the SoC pads;
// the scaler's output on FPGA 0's input; the faults of sim/fpga.conf and
// the flash's timing of sim/fpga_flash.conf.
// FPGA 1 and flash B are not fitted.
void installFpga(Board& board) {
    board.fpga = std::make_shared<FpgaChip>("/dev/spidev32766.1", board.mem, 0);
    pf::attach(board.fpga->devPath(), board.fpga);
    std::weak_ptr<FpgaChip> fpga = board.fpga;
    board.mem->watch(pad::FPGA0_RESET, [fpga](uint16_t) {
        if (auto f = fpga.lock()) f->resetLineWritten();
    });
    // Its V-by-One input is the scaler's output.
    if (board.scaler) {
        std::weak_ptr<ScalerChip> scaler = board.scaler;
        board.fpga->setInput([scaler] {
            auto s = scaler.lock();
            return s ? scalerOutput(*s) : FpgaChip::Picture{0, 0};
        });
    }
    board.fpga->loadDescription(pf::path("/sim/fpga.conf"));
    board.fpgaFlash = std::make_shared<FpgaFlash>("/dev/spidev32766.3", board.mem, 0);
    board.fpgaFlash->loadDescription(pf::path("/sim/fpga_flash.conf"));
    pf::attach(board.fpgaFlash->devPath(), board.fpgaFlash);
}
}  // namespace sim
