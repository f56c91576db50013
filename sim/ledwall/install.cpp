#include "sim/board.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/ledwall/led_wall.h"

#include "platform/host.h"
#include "platform/pf.h"

namespace sim {
namespace {
// The wall on every output port of FPGA 0: a frame sent out of a port goes
// to the cards chained on it at once, and their answers come back on that
// port a round trip later.
class WallPeer : public FpgaPortPeer {
public:
    WallPeer(std::shared_ptr<LedWall> wall, std::weak_ptr<FpgaChip> fpga)
        : wall_(std::move(wall)), fpga_(std::move(fpga)) {}
    void frameSent(FpgaChip& fpga, unsigned port, const std::vector<uint8_t>& frame) override {
        std::vector<LedWall::Answer> answers = wall_->frameOut(static_cast<int>(port), frame.data(), frame.size());
        if (answers.empty()) return;
        const uint32_t roundTrip = wall_->roundTripUs();
        if (roundTrip == 0) {
            deliver(fpga, answers);
            return;
        }
        pf::clock::callAt(pf::clock::nowUs() + roundTrip, [chip = fpga_, answers = std::move(answers)] {
            // (a board made afresh meanwhile has another FPGA)
            if (const auto f = chip.lock()) deliver(*f, answers);
        });
    }

private:
    static void deliver(FpgaChip& fpga, const std::vector<LedWall::Answer>& answers) {
        for (const LedWall::Answer& a : answers) fpga.answer(static_cast<unsigned>(a.port), a.bytes);
    }
    std::shared_ptr<LedWall> wall_;
    std::weak_ptr<FpgaChip> fpga_;
};
}  // namespace

// The receiving cards on the output ports, described by sim/led_wall.conf.
// A port with cards has link.
void installLedWall(Board& board) {
    board.wall = std::make_shared<LedWall>();
    board.wall->loadDescription(pf::path("/sim/led_wall.conf"));
    if (!board.fpga) return;
    auto peer = std::make_shared<WallPeer>(board.wall, board.fpga);
    std::weak_ptr<FpgaChip> fpga = board.fpga;
    for (unsigned p = 0; p < FpgaChip::kPorts; ++p) {
        board.fpga->attachPeer(p, peer);
        board.fpga->setLink(p, board.wall->hasLink(static_cast<int>(p)));
    }
    board.wall->setLinkListener([fpga](int port, bool up) {
        if (auto f = fpga.lock()) f->setLink(static_cast<unsigned>(port), up);
    });
}
}  // namespace sim
