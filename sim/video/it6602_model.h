// An IT6602 HDMI receiver as its driver sees it: register file in three
// banks (register 0x0F bits 0-1 select the bank of registers 0x10 and up),
// identification bytes, port 0 status and the measured timing of the source
// it is given, write-one-to-clear interrupt registers, the hot-plug output,
// the oscillator measure and the measured pixel clock.
//
// The chip answers at one address (0x90 or 0x94, `address`), refuses every
// message while its reset pad is low or `nak` is set, and comes out of reset
// with its registers at their power-on values.
//
// Lines seen by the driver: 5 V present while a source is plugged; the
// source sends (clock and SCDT) only while the hot-plug output of port 0 is
// high (bank 1 0xB0 bits 0-1 = 3), SCDT unless `noSync`. Each change of 5 V, clock or SCDT latches
// its interrupt bit (0x05 bit 0, 0x05 bit 1, 0x07 bit 1).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "reset_pad.h"
#include "sim/bus.h"
#include "video_bus.h"

namespace sim {

class It6602Model {
public:
    explicit It6602Model(std::function<bool()> inReset = nullptr);

    // The chip as one I2C address sees it (it answers only at its own).
    class AtAddress : public I2cTarget {
    public:
        AtAddress(std::shared_ptr<It6602Model> m, uint8_t addr8) : model_(std::move(m)), addr8_(addr8) {}
        bool write(const uint8_t* data, size_t len) override { return model_->write(addr8_, data, len); }
        bool read(uint8_t* data, size_t len) override { return model_->read(addr8_, data, len); }

    private:
        std::shared_ptr<It6602Model> model_;
        uint8_t addr8_;
    };

    bool write(uint8_t addr8, const uint8_t* data, size_t len);
    bool read(uint8_t addr8, uint8_t* data, size_t len);

    // Plug (a timing) or pull (nullopt) the source.
    void present(const std::optional<SourceTiming>& timing);

    uint8_t reg(int bank, uint8_t r) const;
    void setReg(int bank, uint8_t r, uint8_t v);
    bool hotplugHigh() const;
    bool sending() const;   // clock and SCDT

    // What the chip's parallel video output carries to the scaler: the
    // source's timing while it is received with its sync and the output is
    // enabled (register 0x53 bits 0-3 clear); nullopt otherwise. The handler
    // is called at once and then on every change, outside the chip's lock.
    using OutputHandler = std::function<void(const std::optional<SourceTiming>&)>;
    void onVideoOutput(OutputHandler handler);

    struct Write {
        uint8_t bank;   // 0 for registers below 0x10
        uint8_t reg;
        uint8_t value;
    };
    std::vector<Write> writes() const;
    void clearLog();

    std::atomic<uint8_t> address{0x90};
    std::atomic<bool> nak{false};
    // The link carries a clock but never a video sync (no SCDT).
    std::atomic<bool> noSync{false};
    // Count of the chip's oscillator measure and whether it reports the
    // wide range (count x 100).
    std::atomic<uint32_t> oscCount{48700};
    std::atomic<bool> oscWideRange{false};

private:
    std::optional<SourceTiming> outputLocked() const;
    // Calls the output handler when the output differs from what it last got.
    void notifyOutput();
    bool live();
    void powerOn();
    void updateLines();
    uint8_t readReg(uint8_t r);
    void writeReg(uint8_t r, uint8_t v);
    uint8_t timingReg(uint8_t r) const;
    int bankOf(uint8_t r) const { return r < 0x10 ? 0 : regs_[0][0x0F] & 3; }

    ResetPad reset_;
    mutable std::mutex mutex_;
    uint8_t index_ = 0;
    uint8_t regs_[4][256] = {};
    std::optional<SourceTiming> source_;
    bool fiveV_ = false, clock_ = false;
    int oscRead_ = 0;   // position in the oscillator read-out
    std::vector<Write> log_;
    std::mutex notifyMutex_;   // handler calls in the order of the changes
    OutputHandler outputHandler_;
    bool outputSent_ = false;
    std::optional<SourceTiming> lastOutput_;
};

}  // namespace sim
