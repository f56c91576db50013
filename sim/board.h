// The simulated board: every model attached at the device path the program
// opens, wired as on the real device. Each chip model is a member here.
#pragma once

#include <memory>

#include "bus.h"
#include "mtd.h"
#include "soc.h"

namespace sim {

class ScalerChip;   // sim/scaler: the scaler chip on /dev/spidev32766.0
class VideoBus;     // sim/video: /dev/i2c-0 with its multiplexers and chips
class LedWall;      // sim/ledwall: the receiving cards on the FPGA's output ports
class FpgaChip;     // sim/fpga: the output FPGA on /dev/spidev32766.1
class FpgaFlash;    // sim/fpga: its serial flash on /dev/spidev32766.3

// Each chip folder attaches its models to the board here.
class Board;
void installScaler(Board& board);
void installVideoBus(Board& board);
void installLedWall(Board& board);
void installFpga(Board& board);
void installWifi(Board& board);   // sim/wifi: the WiFi module's shell view and /etc files

// What the board presents (identifiers, sources and so on).
struct BoardDescription {
    // SoC unique-identifier registers (offsets 0x4058, 0x405C, 0x4060).
    uint16_t socId[3] = {0x5A3C, 0x1E97, 0xB460};
};

class Board {
public:
    // Builds a fresh board and attaches its models; any earlier board's
    // models are detached. The device root must be set first.
    static Board& install(const BoardDescription& desc = BoardDescription());
    static Board* current();

    BoardDescription desc;
    std::shared_ptr<SocMemory> mem;       // /dev/mem
    std::shared_ptr<MsysDriver> msys;     // /dev/msys
    std::shared_ptr<MtdFlash> mtdLogo;    // /dev/mtd8
    std::shared_ptr<MtdFlash> mtdKernel;  // /dev/mtd10
    std::shared_ptr<ScalerChip> scaler;   // /dev/spidev32766.0
    std::shared_ptr<VideoBus> video;      // /dev/i2c-0
    std::shared_ptr<LedWall> wall;        // cards on the FPGA's output ports
    std::shared_ptr<FpgaChip> fpga;       // /dev/spidev32766.1 (FPGA 0)
    std::shared_ptr<FpgaFlash> fpgaFlash; // /dev/spidev32766.3 (flash A)
};

}  // namespace sim
