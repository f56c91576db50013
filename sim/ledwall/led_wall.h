// The LED wall behind the FPGA's 16 Ethernet output ports: chains of
// receiving cards that take the controller's frames and answer them.
//
// The wall is described by "sim/led_wall.conf" under the device root, read
// when the board starts (written with the default on a new root):
//   PORT<n> = <count> [config=<hex>] [replaced=<list>] [mute=<list>] [silent] [corrupt]
//             [vmf [light=<1..16>] [power=<0|1>]]
// n = 1..16 is output port n - 1; count is the number of cards chained on
// it (0 or a missing line: no link). Lists name cards counted from 1.
// vmf: a multi-function card after the receiving cards (vmf_card.h), its
// sensor asking for level `light` (default 16), power control permitted
// unless power=0; the port's search answers then carry port status 1.
//   ROUNDTRIP = <microseconds>
// How long after a frame goes out its answer is back in the FPGA (default
// kRoundTripUs; 0: inside the send, which no real link does).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "led_card.h"
#include "vmf_card.h"

namespace sim {

class LedWall {
public:
    static constexpr int kPorts = 16;
    static constexpr size_t kLogLimit = 256;   // frames kept in the frame log
    // A frame's way to the cards and their answer's way back, with the
    // cards' own time to answer.
    static constexpr uint32_t kRoundTripUs = 300;
    static constexpr uint32_t kRoundTripMaxUs = 1000000;

    // One output port's chain and its faults.
    struct Port {
        uint16_t cards = 0;          // 0: no link
        uint32_t config = 0;         // configuration id the cards hold
        std::set<int> replaced;      // cards (from 1) swapped, holding no configuration
        std::set<int> mute;          // cards (from 1) that never answer
        bool silent = false;         // nothing on the port answers
        bool corrupt = false;        // every answer carries a wrong check byte
        bool linkDown = false;       // link dropped by a test (cards kept)
        bool vmf = false;            // a multi-function card follows the cards
        uint8_t vmfLight = 16;
        bool vmfPower = true;
    };

    // A frame that went out on a port or came back from it.
    struct LogEntry {
        int port;
        bool answer;                 // false: controller -> cards
        std::vector<uint8_t> bytes;
    };

    // An answer of the cards on an output port.
    struct Answer {
        int port;
        std::vector<uint8_t> bytes;
    };

    LedWall();

    // Reads the description; a missing file is written with the default.
    void loadDescription(const std::string& hostPath);
    // Parses description text (lines as in the file); problems are warnings.
    void parseDescription(const std::string& text, const std::string& where = "led_wall.conf");
    static const char* defaultDescription();

    // A frame the FPGA sends on output port `port` (0..15). Returns the
    // answers the cards give, in order (at most one per port).
    std::vector<Answer> frameOut(int port, const uint8_t* data, size_t len);

    // When the cards' answers to a frame sent now are back (pf::clock).
    uint32_t roundTripUs() const;
    void setRoundTrip(uint32_t us);

    // Link bits: bit p set when port p has cards and its link is up.
    uint16_t linkBits() const;
    bool hasLink(int port) const;

    // Called with each port's link whenever the description or a test
    // changes the wall (and at once when set): the FPGA's link bits follow.
    void setLinkListener(std::function<void(int port, bool up)> f);

    // Test controls.
    Port port(int p) const;
    void setPort(int p, const Port& cfg);
    void setLink(int p, bool up);
    std::vector<LogEntry> log() const;
    void clearLog();
    std::vector<std::string> warnings() const;
    // What card `index` (from 0) of a port keeps; an empty card when absent.
    LedCard card(int p, int index) const;
    // The multi-function card of a port (fitted false when none): a test
    // reads its outputs and sets its reading, permission and faults.
    VmfCard vmf(int p) const;
    void setVmf(int p, const VmfCard& card);

private:
    bool takes(const Port& cfg, int port, uint16_t dest, int* card) const;
    std::vector<uint8_t> answerFor(const Port& cfg, int port, int card, const uint8_t* f, size_t len) const;
    void deliver(int port, const uint8_t* f, size_t len);
    void resetCards(int port);
    void resetVmf(int port);
    void record(int port, bool answer, const uint8_t* data, size_t len);
    void warn(const std::string& text);
    void announceLinks();

    mutable std::mutex mutex_;
    std::array<Port, kPorts> ports_{};
    uint32_t roundTripUs_ = kRoundTripUs;
    std::array<std::vector<LedCard>, kPorts> cards_{};
    std::array<VmfCard, kPorts> vmf_{};
    std::deque<LogEntry> log_;
    std::vector<std::string> warnings_;
    std::function<void(int, bool)> linkListener_;
};

}  // namespace sim
