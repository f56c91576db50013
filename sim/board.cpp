/*
 * Builds a new board in a local pointer, attaches its memory, msys and flash nodes, lets the chip
 * installers add their models, and only then makes it the current board. Until the first install
 * finishes, Board::current() returns null; during a later one it still returns the previous board.
 */
#include "board.h"

#include "platform/pf.h"

namespace sim {

namespace {
std::unique_ptr<Board> g_board;

constexpr uint32_t kSocIdRegs[3] = {0x4058, 0x405C, 0x4060};
}  // namespace

Board* Board::current() { return g_board.get(); }

Board& Board::install(const BoardDescription& d) {
    pf::detachAll();
    auto b = std::make_unique<Board>();
    b->desc = d;

    b->mem = std::make_shared<SocMemory>();
    for (int i = 0; i < 3; ++i) b->mem->setReg16(kSocIdRegs[i], d.socId[i]);
    pf::attach("/dev/mem", b->mem);
    // The listener holds a weak pointer so that it does not keep a replaced board's memory alive;
    // a write after that is dropped.
    std::weak_ptr<SocMemory> mem = b->mem;
    pf::mem::setWriteListener([mem](uint32_t offset, uint16_t v) {
        if (auto m = mem.lock()) m->written(offset, v);
    });
    b->msys = std::make_shared<MsysDriver>();
    pf::attach("/dev/msys", b->msys);

    b->mtdLogo = std::make_shared<MtdFlash>("/dev/mtd8", 4u << 20, 64u << 10, 2048);
    pf::attach("/dev/mtd8", b->mtdLogo);
    b->mtdKernel = std::make_shared<MtdFlash>("/dev/mtd10", 8u << 20, 64u << 10, 2048);
    pf::attach("/dev/mtd10", b->mtdKernel);
    b->mtdLogo->loadDescription(pf::path("/sim/mtd.conf"));
    b->mtdKernel->setTiming(b->mtdLogo->timing());

    installScaler(*b);
    installVideoBus(*b);
    installFpga(*b);
    installLedWall(*b);
    installWifi(*b);

    g_board = std::move(b);
    return *g_board;
}

}  // namespace sim
