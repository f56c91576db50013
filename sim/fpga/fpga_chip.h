// The output FPGA on /dev/spidev32766.1. It decodes the shared bus by the
// SoC pad lines: a transfer counts only while the steering selects this
// FPGA (else it is ignored and counted); a transfer made with the command
// line raised is a 32-bit command word (register or RAM, read or write,
// least significant byte first), the transfers after it its data.
//
// Registers 0..169 take masked writes. Registers 28..31 answer the design
// revision and its build day, month and year in BCD (the year 0x24 tells an
// FPGA that is alive), 7 a status. The map is the model's own (the design's
// side of the bus), not taken from the driver. RAMs by id
// (12-bit offsets) hold what is written. Output ports 0..15 have a link bit
// (registers 128, 144) and a peer: a started send (register 130/146 bits
// 4-7) hands the frame in the pair's send RAM to each selected port's peer.
// A peer's answers queue per receive RAM (port p: RAM 2 + 2(p / 2)); the
// first is presented with its length and ready bit and raises the
// interrupt line (pad 0x207908 bit 0); a release (register 130/146 bits
// 0-3) presents the next. A receive RAM's port pair holds kRxFrames frames
// (the one presented in the RAM and those behind it): an answer that comes
// to a full pair is lost, as on the wire. The log of frames sent keeps the
// last kSentKept.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
    static constexpr size_t kRxFrames = 16;
    static constexpr size_t kSentKept = 1024;

    // One frame the FPGA sent out of a port.
    struct Sent {
        unsigned port;
        std::vector<uint8_t> frame;
    };

    FpgaChip(std::string devPath, std::shared_ptr<SocMemory> mem, int index);
    void transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t speedHz) override;

    // ---- state, without going through the bus ----
    uint8_t reg(unsigned address) const;
    // Every bit a write has set in the register since the last call (or
    // the chip's making), so that a check sees a state the driver held only
    // briefly.
    uint8_t takeBitsSet(unsigned address);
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
    // Answers lost to a full receive RAM so far.
    unsigned long lostAnswers() const;

    // Transfers ignored because the steering did not select this FPGA.
    std::atomic<unsigned> ignored{0};

    // ---- faults (besides absent and I/O error) ----
    std::atomic<bool> corruptReads{false};   // data read back inverted
    std::atomic<uint8_t> stuckBusy{0};       // bit k: send pair k busy for ever
    // How long a started send keeps its pair busy (pf::clock), as the frame
    // goes out on the wire; 0: done at once.
    std::atomic<uint32_t> sendBusyUs{0};
    // Sends started on a pair still busy with the one before (its frame cut
    // short on the wire); a stuck pair's sends are not counted.
    unsigned long overrunSends() const;

    // ---- power-up ----
    // Held in reset while its reset line (pad 0x207858 / 0x207864) is low:
    // it keeps no register, RAM or answer (reads give 0, writes and answers
    // are lost). Released, it restarts with its power-on registers and
    // cleared RAMs. Register 22: bit 3 (V-by-One
    // error) clears once register 3 bit 6 is set, bit 4 (locked) sets once
    // register 3 bit 7 is set, bit 7 (power good) is set, bit 6 a health-check
    // request, bit 5 the interrupt flag. Register 40 bits 2-4: locked.
    // RAM 1 bytes 116-123 read the FPGA's own measurement of the picture it
    // receives: u16 width, u16 height, u32 clock count. Width and height are
    // those of the picture on its V-by-One input (see setInput); without
    // one, the picture below.
    std::atomic<uint8_t> buildYear{kBuildYear};     // register 31 after power-on
    std::atomic<uint16_t> pictureWidth{3840};       // with no input linked
    std::atomic<uint16_t> pictureHeight{2160};
    std::atomic<uint32_t> clockCount{857143};       // 714286..999999 when healthy
    // The picture on the V-by-One input: the active pixels and lines of the
    // sender's output channel; 0 while the sender has none set up (the
    // picture above is then measured).
    struct Picture {
        uint16_t width;
        uint16_t height;
    };
    void setInput(std::function<Picture()> sender);
    // RAM 1 bytes 116-123: u16 width, u16 height, u32 clock count.
    using Measurement = std::array<uint8_t, 8>;
    std::atomic<bool> vboStartFails{false};         // register 22 bit 3 stays set
    std::atomic<bool> vboLockFails{false};          // register 22 bit 4 never sets
    std::atomic<bool> powerOkFails{false};          // register 22 bit 7 never sets
    std::atomic<bool> measureFails{false};          // the measured clock count is out of range
    std::atomic<bool> vboUnlocked{false};           // register 40 bits 2-4 clear
    std::atomic<bool> paraWritesLost{false};        // writes to RAM 1 are lost
    // Raises a health-check request with the interrupt (register 22 bits 5, 6).
    void requestHealthCheck();
    // At `clockUs` (pf::clock) or at its first access after, while powered:
    // the FPGA loses its configuration, register 31 reads the dead build
    // year 0 and a health-check request is raised; its next power-on
    // restores it.
    void failHealthAt(uint64_t clockUs);
    bool inReset() const;
    unsigned powerOns() const;                      // restarts after a reset
    // The board calls it on each write of the line. Each change is marked
    // in the bus trace: "# fpga<i> reset low", "# fpga<i> power-on".
    void resetLineWritten();

    // Faults from sim/fpga.conf under the device root, read when the board
    // starts (a missing file: none):
    //   health_fail_at = <seconds>   failHealthAt that long after the start
    // Problems are warnings on standard error, the line ignored.
    void loadDescription(const std::string& hostPath);
    void parseDescription(const std::string& text, const std::string& where = "fpga.conf");
    std::vector<std::string> warnings() const;

protected:
    bool selected() const;
    bool commandPhase() const;
    // Called with the state lock held after a register write.
    void registerWritten(unsigned address, uint8_t written, std::vector<Sent>& deliveries);
    void startSend(unsigned pair, std::vector<Sent>& deliveries);
    void present(unsigned r);
    void release(unsigned r);
    void updateIrq();
    // Called with the state lock held before every access.
    void followResetLine();
    void powerOn();
    void loseState();
    void raiseHealthCheck();
    void followClock();
    void warn(const std::string& text);
    static constexpr uint64_t kNever = UINT64_MAX;
    uint64_t healthFailAt_ = kNever;
    uint64_t startUs_ = 0;
    std::vector<std::string> warnings_;
    uint8_t readRegister(unsigned address);
    Measurement measurement() const;   // as the FPGA measures it now
    std::function<Picture()> input_;   // set before the board runs
    bool wasInReset_ = true;
    unsigned powerOns_ = 0;
    uint16_t links_ = 0;
    std::vector<uint8_t>& ramRef(unsigned id);

    mutable std::mutex state_;
    std::shared_ptr<SocMemory> mem_;
    int index_;
    std::array<uint8_t, kRegs> regs_{};
    std::array<uint8_t, kRegs> bitsSet_{};
    std::map<unsigned, std::vector<uint8_t>> rams_;
    std::array<std::shared_ptr<FpgaPortPeer>, kPorts> peers_;
    std::array<std::deque<std::vector<uint8_t>>, kPairs> rxQueue_;
    std::array<bool, kPairs> presented_{};
    std::deque<Sent> sent_;
    unsigned long lostAnswers_ = 0;
    std::array<uint64_t, kPairs> busyUntil_{};   // pf::clock
    unsigned long overrunSends_ = 0;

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
