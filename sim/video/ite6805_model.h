// An iTE6805 HDMI receiver (with its V-by-One transmitter and CEC block) as
// its driver sees it. Inputs 4 and 5 each have one, behind the receiver
// multiplexer channels 0x20 and 0x10; both answer at the same addresses:
// 0x90 (0x48) the receiver register space, 0xC8 (0x64) the CEC block.
//
// Receiver: eight register banks (register 0x0F bits 0-2 select the bank of
// every other register), identification 0x54 0x49 0x05|0x07 0x68 and the
// revision byte, write-one-to-clear interrupt registers, the port status and
// lock registers of the two HDMI ports, SCDT, the CAOF calibration and the
// oscillator fuse read-out, the clock counters the driver measures (pixel
// clock over 20 latched readings, TMDS count with its scale), the timing
// registers in the layout of the revision, the AVI infoframe, N/CTS and the
// audio status, the V-by-One transmitter's clock-stable bit, the equaliser's
// indexed registers (SAR result and eye measurements per channel and row,
// error counters per channel) and the hot-plug output of port 0.
//
// A source (the board description's timing of input 4 or 5) enters port 0
// unless told otherwise; its colour format may be 4:2:0, which the chip
// measures with half the horizontal values and half the pixel clock. Each
// change of 5 V, clock or SCDT latches its interrupt bits; a new AVI
// infoframe latches 0x12 bit 0.
//
// CEC: a receive FIFO of frames (header, opcode and length byte readable at
// 0x4D-0x4F, operands at the data port 0x50), frames waiting at 0x52, and the
// capture of every frame the driver transmits.
//
// Faults: nak (absent chip), held in reset by the reset pad, scripted
// equaliser interrupts and error counts, a silent clock (counters read 0),
// CAOF that never completes, a fuse that is never ready, a V-by-One clock
// that never becomes stable.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "reset_pad.h"
#include "sim/bus.h"
#include "video_bus.h"

namespace sim {

class Ite6805Model : public std::enable_shared_from_this<Ite6805Model> {
public:
    explicit Ite6805Model(std::function<bool()> inReset = nullptr);

    static constexpr uint8_t ADDR_RX = 0x48;    // 0x90
    static constexpr uint8_t ADDR_CEC = 0x64;   // 0xC8

    // The chip at one of its two addresses.
    std::shared_ptr<I2cTarget> rxTarget();
    std::shared_ptr<I2cTarget> cecTarget();

    // ---- what the chip receives ----
    // Plug (a timing) or pull (nullopt) the source.
    void present(const std::optional<SourceTiming>& timing);
    // AVI colour format of the source (0 RGB, 1 4:2:2, 2 4:4:4, 3 4:2:0) and
    // its colorimetry (0 none, 1 ITU601, 2 ITU709, 3 extended + ext).
    void setColorFormat(uint8_t format, uint8_t colorimetry = 2, uint8_t extended = 0);
    // HDMI port (0 or 1) the source enters.
    void setPort(uint8_t port);
    // The source sends AV mute.
    void setAvMute(bool on);

    // ---- the chip ----
    std::atomic<bool> nak{false};
    std::atomic<uint8_t> idByte2{0x05};     // 0x05 or 0x07
    std::atomic<uint8_t> revision{0xA0};    // register 0x04
    // Oscillator fuse: the value read back (kHz, or kHz x 100 when scaled).
    std::atomic<uint32_t> oscFuse{19000};
    std::atomic<bool> oscFuseScaled{false};
    std::atomic<int> fuseReadyAfter{0};     // polls of bank 1 0x60 before it reads 0x19; <0 never
    std::atomic<int> caofPolls{1};          // reads of the CAOF status until done; <0 never
    std::atomic<int> vboClockAfter{0};      // restarts of the V-by-One clock until stable; <0 never
    std::atomic<bool> silentClock{false};   // clock counters read 0
    std::atomic<bool> outputUnstable{false};   // register 0x19 bit 1 stays clear
    std::atomic<bool> parityErrors{false};     // parity error registers never clear
    // Audio: N, CTS (CTS_FROM_CLOCK: the TMDS clock in kHz) and the channel-status
    // sampling-frequency code the stream carries (2 = 48 kHz).
    std::atomic<uint32_t> audioN{6144};
    static constexpr uint32_t CTS_FROM_CLOCK = 0xFFFFFFFF;
    std::atomic<uint32_t> audioCts{CTS_FROM_CLOCK};
    std::atomic<uint8_t> audioCsCode{0x02};
    std::atomic<bool> audioPresent{true};

    // Equaliser scripts. Each trigger (0x22 bit 2 set) raises the next EQ
    // interrupt bits of eqIrqScript (then eqIrqDefault); each error-counter
    // reset (0xE9 := 0x80) takes the next sample of errScript (then errDefault).
    struct ErrSample {
        uint8_t lo[3];
        uint8_t hi[3];   // bit 7 valid
    };
    void scriptEq(std::vector<uint8_t> irqs, std::vector<ErrSample> samples);
    std::atomic<uint8_t> eqIrqDefault{0x10};
    ErrSample errDefault{{0, 0, 0}, {0x80, 0x80, 0x80}};
    uint16_t sarResult[3] = {0x0120, 0x0120, 0x0120};
    uint8_t rsFound[3] = {0x1F, 0x1F, 0x1F};
    int eqTriggers() const;
    int errSamplesTaken() const;

    // Latch interrupt bits of bank-0 register r (as the chip would).
    void raise(uint8_t r, uint8_t bits);

    // ---- V-by-One output ----
    // What the chip sends to the scaler: the source's timing and the lane
    // count (1, 2, 4, 8), while the output is on (bank 5 0xC9 bit 0 clear)
    // and a source is received; nullopt otherwise. The handler is called on
    // every change, outside the chip's lock.
    struct VboOutput {
        SourceTiming timing;
        int lanes;
    };
    using OutputHandler = std::function<void(const std::optional<VboOutput>&)>;
    void onVboOutput(OutputHandler handler);

    // ---- CEC ----
    // One frame on the CEC line: header, opcode, operands. lengthFlags are
    // or-ed into the length byte (bits 5, 6: frame to be skipped).
    void cecReceive(const std::vector<uint8_t>& frame, uint8_t lengthFlags = 0);
    std::vector<std::vector<uint8_t>> cecSent() const;
    std::atomic<uint8_t> cecRxStatus{0};    // register 0x51

    // ---- inspection ----
    uint8_t reg(int bank, uint8_t r) const;
    uint8_t cecReg(uint8_t r) const;
    void setReg(int bank, uint8_t r, uint8_t v);
    bool hotplugHigh() const;   // port 0 hot-plug output (bank 3 0xAB bits 6-7 = 11)
    struct Write {
        uint8_t bank;
        uint8_t reg;
        uint8_t value;
        uint64_t us;      // clock time of the write
    };
    std::vector<Write> writes() const;
    void clearLog();

private:
    class Target;
    bool write(bool cec, const uint8_t* data, size_t len);
    bool read(bool cec, uint8_t* data, size_t len);
    bool live();
    void powerOn();
    void updateLines();
    uint8_t readReg(uint8_t r);
    void writeReg(uint8_t r, uint8_t v);
    uint8_t readCec(uint8_t r);
    void writeCec(uint8_t r, uint8_t v);
    int bank() const { return regs_[0][0x0F] & 7; }
    bool sending() const { return source_.has_value(); }
    // What the chip measures of the source (4:2:0 halves the horizontal side).
    uint16_t hMeasure(uint16_t v) const { return format_ == 3 ? uint16_t(v / 2) : v; }
    uint32_t pixelKHz() const;
    uint32_t tmdsKHz() const;
    uint32_t rclkKHz() const;
    uint8_t timingReg(uint8_t r) const;
    uint8_t portStatus(int port) const;
    uint8_t lockStatus(int port) const;
    uint8_t tmdsCount();
    uint8_t tmdsScale() const;
    void latchPclk();
    uint8_t vicOf() const;
    void eqTrigger(int eqBank);
    std::optional<VboOutput> output() const;
    // With the mutex held: notes an output change for notifyOutput().
    void checkOutput();
    // Without the mutex: calls the handler when the output changed.
    void notifyOutput();

    ResetPad reset_;
    mutable std::mutex mutex_;
    uint8_t index_ = 0, cecIndex_ = 0;
    uint8_t regs_[8][256] = {};
    uint8_t cec_[256] = {};
    std::optional<SourceTiming> source_;
    uint8_t port_ = 0;
    uint8_t format_ = 0, colorimetry_ = 2, extended_ = 0;
    bool avMute_ = false;
    bool fiveV_[2] = {false, false};
    bool scdt_ = false;
    uint8_t aviDb1_ = 0;
    int pclkPhase_ = 0, tmdsPhase_ = 0;
    int fusePolls_ = 0, caofReads_[2] = {0, 0}, vboRestarts_ = 0;
    bool caofArmed_[2] = {false, false};
    std::deque<uint8_t> eqIrqs_;
    std::deque<ErrSample> errSamples_;
    ErrSample errNow_{};
    int eqTriggers_ = 0, errTaken_ = 0;
    struct RxFrame {
        uint8_t header, opcode, length;
        std::vector<uint8_t> operands;
    };
    std::deque<RxFrame> cecFifo_;
    std::deque<uint8_t> cecData_;
    std::vector<std::vector<uint8_t>> cecSent_;
    std::vector<Write> log_;
    OutputHandler outputHandler_;
    bool outputOn_ = false;
    int outputLanes_ = 0;
    uint16_t outputHTotal_ = 0;
    bool outputChanged_ = false;
    std::mutex notifyMutex_;   // one notification at a time, in order
};

class Board;
// Attaches the receivers of inputs 4 and 5 (device 0 behind channel 0x20,
// device 1 behind 0x10) to the board's video bus, held in reset by the
// iTE6805 reset pad and fed from the bus's sources of inputs 4 and 5; their
// V-by-One outputs drive the scaler's V-by-One ports (device 0 port 5,
// device 1 port 4): measured timing and receiver lock.
void installIte6805(Board& board);
// The receiver of device 0 or 1 of the board installed last.
std::shared_ptr<Ite6805Model> ite6805Model(int device);

}  // namespace sim
