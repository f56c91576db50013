// The video I2C bus /dev/i2c-0 of the simulated board and the chips on it.
//
// Wiring (8-bit addresses as the program names them, 7-bit in brackets):
//   main segment    0xEE (0x77) receiver multiplexer, register 0 = channel mask
//                   0xE0 (0x70) EEPROM multiplexer,   register 0 = channel mask
//                   0x40 (0x20) audio selector,       register 0 = one-hot input
//                   0x98 (0x4C) SDI-path transmitter  (attached by its model)
//   EEPROM mux      channel of input i: 0xA0 (0x50) the input's 256-byte EDID EEPROM
//                   channel 0x80:       0xD0 (0x68) the set-up device (63 registers)
//   receiver mux    channel of inputs 0-3: 0x90 (0x48) or 0x94 (0x4A) IT6602 receiver
//                   channels 0x20 / 0x10 (inputs 4 / 5): iTE6805 receivers (their model)
// Channel mask of input i, the same on both multiplexers: 0x01, 0x02, 0x04,
// 0x08, 0x20, 0x10 (inputs 4 and 5 are not in bit order): channelMask(i).
//
// Attaching a chip model:
//   - on the main segment: bus.attachTarget(addr7, model) (from sim::I2cBus);
//   - behind a multiplexer channel: bus.attachBehind(VideoMux::Receiver,
//     VideoBus::channelMask(4), 0x48, model). A message reaches a target
//     behind a multiplexer only while that channel's bit is set in the
//     multiplexer's register; with several channels open, the lowest open
//     channel that has a target at the address answers.
//   Main-segment targets are found before those behind a multiplexer.
//   Every message is traced by sim::I2cBus ("w"/"r", 7-bit address first,
//   "nak" on a refusal).
//
// Sources: what each input carries comes from the board description file
// "sim/video_sources.conf" under the device root (written with the default,
// a 1920x1080 60 Hz source on HDMI1 and on HDMI3, when missing), one line per
// input:
//   HDMI1 = 1920x1080@60        (or 1920x1080i@60, or "none")
// Input names: EXT, DVI, HDMI1, HDMI2, HDMI3, HDMI4 (input 0..5).
// Tests change it at any time with setSource(input, timing) /
// setSource(input, std::nullopt). Models of the receivers subscribe with
// onSourceChange(input, handler); the IT6602 models of inputs 0-3 are
// built in here.
//
// Reset and write-protect lines are the SoC pads of the board's /dev/mem
// window: padLow(offset) reads them (e.g. a receiver held in reset NAKs).
//
// Faults: every model here has `nak` (refuses every message, as an absent or
// dead chip does); EdidEeprom also has `readOnly` (acknowledges page writes
// but keeps its content).
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/bus.h"

namespace sim {

class Board;
class SocMemory;
class It6602Model;

// 7-bit addresses of the chips this bus model builds.
namespace video_addr {
constexpr uint8_t RX_MUX = 0x77;      // 0xEE
constexpr uint8_t EEPROM_MUX = 0x70;  // 0xE0
constexpr uint8_t AUDIO = 0x20;       // 0x40
constexpr uint8_t EEPROM = 0x50;      // 0xA0
constexpr uint8_t SETUP = 0x68;       // 0xD0
constexpr uint8_t IT6602_A = 0x48;    // 0x90
constexpr uint8_t IT6602_B = 0x4A;    // 0x94
}  // namespace video_addr

// Channel of the EEPROM multiplexer that reaches the set-up device.
constexpr uint8_t SETUP_CHANNEL = 0x80;

enum class VideoMux { Receiver, Eeprom };

// Models keep their traffic logs bounded: a running device polls for ever.
template <typename T, typename V>
void boundedPush(std::vector<T>& log, V&& item, size_t limit = 1u << 16) {
    if (log.size() >= limit) log.erase(log.begin(), log.begin() + log.size() / 2);
    log.push_back(std::forward<V>(item));
}

// The timing a source sends. Vertical values are per frame for progressive
// sources and per field for interlaced ones (as a receiver measures them).
struct SourceTiming {
    uint16_t hActive = 0, hTotal = 0, hFront = 0, hSync = 0;
    uint16_t vActive = 0, vTotal = 0, vFront = 0, vSync = 0;
    bool hPositive = true, vPositive = true;
    bool interlaced = false;
    uint32_t pixelKHz = 0;   // pixel clock
    uint16_t rate = 0;       // nominal refresh in Hz (frames, or fields when interlaced)
    bool hdmi = true;        // false: DVI (no infoframes)
    // AVI colour format the source sends (0 RGB, 1 4:2:2, 2 4:4:4, 3 4:2:0);
    // -1 leaves the receiver's setting as it is.
    int8_t colorFormat = -1;

    uint16_t hBack() const { return uint16_t(hTotal - hActive - hFront - hSync); }
    uint16_t vBack() const { return uint16_t(vTotal - vActive - vFront - vSync); }
};

// The standard timing of a mode (CEA where one exists, else a fixed-blanking
// timing with the clock worked out from the rate). Height is the frame's
// active height also for interlaced modes.
SourceTiming standardTiming(uint16_t width, uint16_t height, uint16_t rate, bool interlaced = false);
// "1920x1080@60", "1920x1080i@60", "3840x2160@60/420" (colour format
// suffix /rgb, /422, /444 or /420) -> timing; nullopt for "none" or a bad text.
std::optional<SourceTiming> parseTiming(const std::string& text);

// A multiplexer: one control register holding the open channels.
class MuxTarget : public RegisterTarget {
public:
    MuxTarget() : RegisterTarget(1) {}
    uint8_t channels() const { return regs[0]; }
    void onWrite(uint8_t reg, uint8_t value) override;
    // Every value written, in order.
    std::vector<uint8_t> history() const;
    void clearHistory();

private:
    mutable std::mutex logMutex_;
    std::vector<uint8_t> history_;
};

// A 256-byte EDID EEPROM: one-byte address, 8-byte pages (a write wraps
// inside its page), writes ignored while the write-protect pad is high.
class EdidEeprom : public RegisterTarget {
public:
    explicit EdidEeprom(std::function<bool()> writeProtected)
        : RegisterTarget(256), wp_(std::move(writeProtected)) {}
    bool write(const uint8_t* data, size_t len) override;

    struct PageWrite {
        uint8_t addr;
        std::vector<uint8_t> bytes;
        bool protectedWrite;   // the pad was high: nothing stored
    };
    std::vector<PageWrite> pageWrites() const;
    void clearLog();
    void fill(const std::vector<uint8_t>& content);   // set the content directly

    std::atomic<bool> readOnly{false};

private:
    std::function<bool()> wp_;
    mutable std::mutex logMutex_;
    std::vector<PageWrite> log_;
};

// A register device that logs every register write (set-up device, audio
// selector).
class LoggingRegisters : public RegisterTarget {
public:
    explicit LoggingRegisters(size_t size) : RegisterTarget(size) {}
    void onWrite(uint8_t reg, uint8_t value) override;
    std::vector<std::pair<uint8_t, uint8_t>> writes() const;
    void clearLog();

private:
    mutable std::mutex logMutex_;
    std::vector<std::pair<uint8_t, uint8_t>> log_;
};

class VideoBus : public I2cBus {
public:
    explicit VideoBus(std::shared_ptr<SocMemory> mem);

    static uint8_t channelMask(int input);
    static const char* inputName(int input);   // "EXT" .. "HDMI4"
    static int inputByName(const std::string& name);   // -1 when unknown

    void attachBehind(VideoMux mux, uint8_t channelMask, uint8_t addr7, std::shared_ptr<I2cTarget> target);
    void detachBehind(VideoMux mux, uint8_t channelMask, uint8_t addr7);
    std::shared_ptr<I2cTarget> route(uint8_t addr7) override;

    // Sources.
    void setSource(int input, const std::optional<SourceTiming>& timing);
    std::optional<SourceTiming> source(int input) const;
    using SourceHandler = std::function<void(const std::optional<SourceTiming>&)>;
    // The handler is called at once with the current source, then on every change.
    void onSourceChange(int input, SourceHandler handler);
    // Reads the board description file; missing: writes the default one.
    void loadDescription(const std::string& hostPath);

    // SoC pads (offsets in the /dev/mem window).
    bool padLow(uint32_t offset) const;

    // The chips.
    std::shared_ptr<MuxTarget> rxMux, eepromMux;
    std::array<std::shared_ptr<EdidEeprom>, 6> eeprom;
    std::shared_ptr<LoggingRegisters> setup;   // 0xD0
    std::shared_ptr<LoggingRegisters> audio;   // 0x40
    std::array<std::shared_ptr<It6602Model>, 4> it6602;

private:
    std::shared_ptr<SocMemory> mem_;
    // behind_[mux][channel bit][addr7]
    std::map<uint8_t, std::shared_ptr<I2cTarget>> behind_[2][8];
    mutable std::mutex sourceMutex_;
    std::array<std::optional<SourceTiming>, 6> sources_;
    std::array<std::vector<SourceHandler>, 6> handlers_;
};

}  // namespace sim
