// The output FPGA on /dev/spidev32766.1. It decodes the shared bus by the
// SoC pad lines: a transfer counts only while the steering selects this
// FPGA (else it is ignored and counted); a transfer made with the command
// line raised is a 32-bit command word (register or RAM, read or write,
// least significant byte first), the transfers after it its data.
//
// Registers 0..169 take masked writes. Register 31 answers the build year
// 0x24 (an FPGA that is alive), 28..30 and 7 a design version. RAMs by id
// (12-bit offsets) hold what is written. Output ports 0..15 have a link bit
// (registers 128, 144) and a peer: a started send (register 130/146 bits
// 4-7) hands the frame in the pair's send RAM to each selected port's peer.
// A peer's answers queue per receive RAM (port p: RAM 2 + 2(p / 2)); the
// first is presented with its length and ready bit and raises the
// interrupt line (pad 0x207908 bit 0); a release (register 130/146 bits
// 0-3) presents the next.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/bus.h"
#include "sim/fpga/port_peer.h"
#include "sim/soc.h"

namespace sim {

class FpgaChip : public SpiDevice {
public:
    static constexpr unsigned kRegs = 170;
    static constexpr unsigned kRamSize = 4096;   // 12-bit offsets
    static constexpr unsigned kPorts = 16;
    static constexpr unsigned kPairs = 8;
    static constexpr uint8_t kBuildYear = 0x24;

    // One frame the FPGA sent out of a port.
    struct Sent {
        unsigned port;
        std::vector<uint8_t> frame;
    };

    FpgaChip(std::string devPath, std::shared_ptr<SocMemory> mem, int index);
    void transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t speedHz) override;

    // ---- state, without going through the bus ----
    uint8_t reg(unsigned address) const;
    void setReg(unsigned address, uint8_t value);
    std::vector<uint8_t> ram(unsigned id, unsigned offset, unsigned n) const;
    void setRam(unsigned id, unsigned offset, const std::vector<uint8_t>& data);

    // ---- output ports ----
    void setLink(unsigned port, bool up);
    void attachPeer(unsigned port, std::shared_ptr<FpgaPortPeer> peer);
    // A peer's answer on `port`: queued on the port's receive RAM.
    void answer(unsigned port, const std::vector<uint8_t>& frame);
    std::vector<Sent> sent() const;
    void clearSent();
    size_t queuedAnswers() const;

    // Transfers ignored because the steering did not select this FPGA.
    std::atomic<unsigned> ignored{0};

    // ---- faults (besides absent and I/O error) ----
    std::atomic<bool> corruptReads{false};   // data read back inverted
    std::atomic<uint8_t> stuckBusy{0};       // bit k: send pair k busy for ever

protected:
    bool selected() const;
    bool commandPhase() const;
    // Called with the state lock held after a register write.
    void registerWritten(unsigned address, uint8_t written, std::vector<Sent>& deliveries);
    void startSend(unsigned pair, std::vector<Sent>& deliveries);
    void present(unsigned r);
    void release(unsigned r);
    void updateIrq();
    std::vector<uint8_t>& ramRef(unsigned id);

    mutable std::mutex state_;
    std::shared_ptr<SocMemory> mem_;
    int index_;
    std::array<uint8_t, kRegs> regs_{};
    std::map<unsigned, std::vector<uint8_t>> rams_;
    std::array<std::shared_ptr<FpgaPortPeer>, kPorts> peers_;
    std::array<std::deque<std::vector<uint8_t>>, kPairs> rxQueue_;
    std::array<bool, kPairs> presented_{};
    std::vector<Sent> sent_;

    // The command word in force.
    bool haveCommand_ = false;
    bool read_ = false;
    unsigned type_ = 0;
    unsigned ramId_ = 0;
    unsigned offset_ = 0;
    unsigned address_ = 0;
    uint8_t mask_ = 0;
};

}  // namespace sim
