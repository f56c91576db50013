// What hangs on an output port of the simulated FPGA: the LED wall's
// receiving cards, or a test's small peer. The FPGA hands every frame it
// sends out of a port to that port's peer; the peer answers (now or later,
// from any thread) with FpgaChip::answer.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class FpgaChip;

class FpgaPortPeer {
public:
    virtual ~FpgaPortPeer() = default;
    // A frame sent out of output port `port` (0..15). Called without the
    // FPGA's state lock held, so the peer may answer from inside.
    virtual void frameSent(FpgaChip& fpga, unsigned port, const std::vector<uint8_t>& frame) = 0;
};

}  // namespace sim
