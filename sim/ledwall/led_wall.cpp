/*
 * Plays the card chains on the output ports: description text becomes per-port settings, from
 * which the cards are built, and frameOut turns a sent frame into at most one answer. There a
 * frame is logged, checked, then given to the port's VmfCard or kept by the addressed cards
 * through deliver, after which takes picks the answering card and answerFor builds its bytes. The
 * helpers resetCards, resetVmf, deliver, takes, answerFor and record count on the caller holding
 * mutex_. That mutex is not recursive, so warn and announceLinks must run with it released.
 */
#include "led_wall.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {

namespace {
// Receiving-card frame layout (bytes; u16/u32 little-endian).
constexpr size_t kDest = 0, kSource = 2, kMarker = 4, kKind = 5, kMode = 6, kPortNo = 7, kGroup = 9,
                 kStatus = 10;
constexpr size_t kHeader = 10;                       // bytes before the payload
constexpr uint8_t kMarkerValue = 0x10;
constexpr uint16_t kAllCards = 0x0FFF, kPortCards = 0x0FFE, kIndexMask = 0x0FFF;
constexpr uint8_t kGroupSearch = 0x10, kGroupReadRam = 0x61;
constexpr size_t kRamHead = 8;                       // u32 address, u16 length, 2 bytes 0
constexpr uint16_t kMaxRead = 1000;
// Search frame payload and search answer.
constexpr size_t kSearchFlag = 16, kSearchConfig = 17;
constexpr size_t kAnsCount = 11, kAnsPortStatus = 13, kAnsConfig = 18, kAnsFirstDiffer = 22;
constexpr size_t kSearchAnswerLen = 24;
constexpr size_t kPlainAnswerLen = 12;
constexpr uint8_t kNoneDiffers = 255;

uint8_t xorOf(const uint8_t* p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= p[i];
    return x;
}
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put16(uint8_t* p, uint16_t v) {
    p[0] = v & 0xFF;
    p[1] = v >> 8;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

// Whether `s` is, whole, a decimal number in lo..hi; it goes into *v.
bool decimal(const std::string& s, long lo, long hi, long* v) {
    char* end = nullptr;
    *v = std::strtol(s.c_str(), &end, 10);
    // The whole text must be consumed, so "4x" fails, and an overflowing number is clamped by
    // strtol to a value the range test rejects. *v is written even on failure.
    return !s.empty() && *end == '\0' && *v >= lo && *v <= hi;
}

// "2,3,5" -> {2,3,5}; false on anything that is not a list of numbers >= 1.
bool parseList(const std::string& s, std::set<int>* out) {
    std::stringstream in(s);
    std::string item;
    // An empty item as in "2,,3" fails, but a trailing comma adds no item and passes. On failure
    // the set may already hold earlier numbers, so the caller has to discard it.
    while (std::getline(in, item, ',')) {
        long v = 0;
        if (!decimal(item, 1, 0xFFF, &v)) return false;
        out->insert(static_cast<int>(v));
    }
    return !out->empty();
}
}  // namespace

// The wall works from the built-in description until loadDescription replaces it. No listener is
// set yet, so no link is announced.
LedWall::LedWall() { parseDescription(defaultDescription(), "default"); }

const char* LedWall::defaultDescription() {
    return "# The LED wall on the output ports, read when the board starts.\n"
           "# PORT<n> = <count> [config=<hex>] [replaced=<list>] [mute=<list>] [silent] [corrupt]\n"
           "#           [vmf [light=<1..16>] [power=<0|1>]]\n"
           "# n = 1..16 (LED<n>); count = receiving cards chained on the port, 0 or missing = no link;\n"
           "# lists name cards counted from 1, e.g. mute=2,3\n"
           "# ROUNDTRIP = <microseconds>: how long after a frame goes out its answer is back (default 300)\n"
           "PORT1 = 4\n"
           "PORT2 = 4\n";
}

void LedWall::loadDescription(const std::string& hostPath) {
    std::ifstream in(hostPath);
    if (!in) {
        // When the file can't be opened, the default text is written in its place for the user to
        // edit. Errors in doing so are ignored, since the defaults are parsed from memory anyway.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path(), ec);
        std::ofstream out(hostPath);
        out << defaultDescription();
        parseDescription(defaultDescription(), hostPath);
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    parseDescription(text.str(), hostPath);
}

void LedWall::parseDescription(const std::string& text, const std::string& where) {
    // The settings are collected in locals and swapped in at the end, so a frame sent meanwhile
    // sees the old wall or the new one, not a mix. It also leaves mutex_ free for warn, which
    // locks it.
    std::array<Port, kPorts> ports{};
    uint32_t roundTrip = kRoundTripUs;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string at = where + ":" + std::to_string(lineNo) + ": ";
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto eq = line.find('=');
        // Without '=' the key is empty and the line ends up in the PORT warning below. A second
        // word before '=' lands in extra and is refused.
        std::istringstream key(line.substr(0, eq == std::string::npos ? 0 : eq));
        std::string name, extra;
        key >> name >> extra;
        if (eq != std::string::npos && name == "ROUNDTRIP" && extra.empty()) {
            std::istringstream value(line.substr(eq + 1));
            std::string us, more;
            value >> us >> more;
            long v = 0;
            if (!decimal(us, 0, kRoundTripMaxUs, &v) || !more.empty())
                warn(at + "bad round trip \"" + us + "\", expected 0.." + std::to_string(kRoundTripMaxUs) +
                     " microseconds; " + std::to_string(roundTrip) + " kept");
            else
                roundTrip = static_cast<uint32_t>(v);
            continue;
        }
        int n = 0;
        char tail = 0;
        // The %c catches anything after the number: "PORT3" converts one item and passes, "PORT3x"
        // converts two and is refused.
        if (eq == std::string::npos || !extra.empty() || std::sscanf(name.c_str(), "PORT%d%c", &n, &tail) != 1 ||
            n < 1 || n > kPorts) {
            warn(at + "expected PORT<1..16> = <count>, line ignored");
            continue;
        }
        std::istringstream fields(line.substr(eq + 1));
        std::string count;
        fields >> count;
        long cards = 0;
        // At most 4094 cards, so the highest index is 0xFFD and can't collide with the group
        // addresses 0xFFE and 0xFFF.
        if (!decimal(count, 0, kIndexMask - 1, &cards)) {
            warn(at + "bad card count \"" + count + "\", PORT" + std::to_string(n) + " absent");
            ports[n - 1] = Port{};
            continue;
        }
        Port p;
        p.cards = static_cast<uint16_t>(cards);
        bool bad = false;
        std::string f;
        while (fields >> f && !bad) {
            auto feq = f.find('=');
            const std::string k = f.substr(0, feq), v = feq == std::string::npos ? "" : f.substr(feq + 1);
            if (k == "silent" && feq == std::string::npos) {
                p.silent = true;
            } else if (k == "corrupt" && feq == std::string::npos) {
                p.corrupt = true;
            } else if (k == "config" && feq != std::string::npos) {
                char* end = nullptr;
                unsigned long id = std::strtoul(v.c_str(), &end, 16);
                // The upper bound matters where unsigned long has 64 bits: a larger id would
                // otherwise be cut silently to 32.
                bad = v.empty() || *end != '\0' || id > 0xFFFFFFFFul;
                p.config = static_cast<uint32_t>(id);
            } else if ((k == "replaced" || k == "mute") && feq != std::string::npos) {
                bad = !parseList(v, k == "mute" ? &p.mute : &p.replaced);
            } else if (k == "vmf" && feq == std::string::npos) {
                // This word has to come before light= and power=, which are treated as unknown
                // words until vmf is set.
                p.vmf = true;
            } else if ((k == "light" || k == "power") && feq != std::string::npos && p.vmf) {
                long x = 0;
                bad = !decimal(v, k == "light" ? 1 : 0, k == "light" ? VmfCard::kLevels : 1, &x);
                if (k == "light") p.vmfLight = static_cast<uint8_t>(x);
                else p.vmfPower = x == 1;
            } else {
                warn(at + "unknown word \"" + f + "\" ignored");
            }
        }
        if (bad) {
            warn(at + "bad field \"" + f + "\", PORT" + std::to_string(n) + " absent");
            p = Port{};
        }
        // When a port is named on several lines, the last valid PORT line or bad count decides;
        // their fields are not merged.
        ports[n - 1] = p;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The settings go in before the resets, which read ports_. Loading a description thus
        // starts with fresh cards on every port, and their RAM, registers and counters are lost.
        ports_ = ports;
        roundTripUs_ = roundTrip;
        for (int p = 0; p < kPorts; ++p) {
            resetCards(p);
            resetVmf(p);
        }
    }
    // Called after the lock's scope has ended, because announceLinks and hasLink lock mutex_
    // themselves.
    announceLinks();
}

// Tells the listener each port's link (outside the lock: it may call back).
void LedWall::announceLinks() {
    std::function<void(int, bool)> f;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The listener is copied under the lock and called from the copy, so it can be replaced
        // meanwhile. It hears of every port each time, changed or not, and must accept repeats.
        f = linkListener_;
    }
    if (f)
        for (int p = 0; p < kPorts; ++p) f(p, hasLink(p));
}

void LedWall::setLinkListener(std::function<void(int, bool)> f) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        linkListener_ = std::move(f);
    }
    // A new listener is told the present links at once, so it need not ask for the starting state.
    announceLinks();
}

// Fresh cards for a port: each holds the port's configuration unless it was
// swapped in.
void LedWall::resetCards(int p) {
    const Port& cfg = ports_[p];
    cards_[p].assign(cfg.cards, LedCard{});
    for (int c = 0; c < cfg.cards; ++c) {
        // The lists count cards from 1 and the vector from 0: replaced=2 leaves cards_[p][1]
        // unconfigured.
        cards_[p][c].configured = !cfg.replaced.count(c + 1);
        cards_[p][c].config = cfg.config;
    }
}

void LedWall::resetVmf(int p) {
    const Port& cfg = ports_[p];
    // Starting from a new VmfCard drops whatever the old one had taken from frames; the three
    // settings are then put back from the port.
    vmf_[p] = VmfCard{};
    vmf_[p].fitted = cfg.vmf;
    vmf_[p].light = cfg.vmfLight;
    vmf_[p].power = cfg.vmfPower;
}

VmfCard LedWall::vmf(int p) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return p >= 0 && p < kPorts ? vmf_[p] : VmfCard{};
}

void LedWall::setVmf(int p, const VmfCard& card) {
    if (p < 0 || p >= kPorts) return;
    std::lock_guard<std::mutex> lock(mutex_);
    vmf_[p] = card;
    // Keeps the port's setting in step with the card, so that reading the port and giving it back
    // through setPort doesn't count as a change and reset the card set here.
    ports_[p].vmf = card.fitted;
}

LedCard LedWall::card(int p, int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (p < 0 || p >= kPorts || index < 0 || index >= static_cast<int>(cards_[p].size())) return LedCard{};
    return cards_[p][index];
}

// Every card a frame is addressed to keeps what it carries, the mute ones
// too (they only never answer); a check arms the cards it reaches.
void LedWall::deliver(int port, const uint8_t* f, size_t len) {
    const uint16_t dest = u16(&f[kDest]);
    const uint16_t index = dest & kIndexMask;
    // Bits 12 and 13 carry the port modulo 4: 0x1002 is card index 2 on port 1, 5, 9 or 13. The
    // address for all cards skips this test.
    if (index != kAllCards && ((dest >> 12) & 3) != (port & 3)) return;
    auto& cards = cards_[port];
    // The id fills bytes 17 to 20 and the XOR follows it, so a check needs at least 22 bytes.
    const bool check = f[kGroup] == kGroupSearch && len > kSearchConfig + 4 && f[kSearchFlag] == 1;
    for (size_t c = 0; c < cards.size(); ++c) {
        if (index != kAllCards && index != kPortCards && index != c) continue;
        cards[c].take(f, len);
        if (check) cards[c].checked(u32(&f[kSearchConfig]));
    }
}

void LedWall::warn(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.push_back(text);
}

std::vector<std::string> LedWall::warnings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return warnings_;
}

bool LedWall::hasLink(int port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A silent or corrupt port still has link, as these settings affect its answers alone.
    return port >= 0 && port < kPorts && ports_[port].cards > 0 && !ports_[port].linkDown;
}

uint16_t LedWall::linkBits() const {
    uint16_t bits = 0;
    // Port p is bit p, so links on ports 0 and 2 give 0x0005. Each port is read under its own
    // lock, so a change in between can show in part.
    for (int p = 0; p < kPorts; ++p)
        if (hasLink(p)) bits |= 1u << p;
    return bits;
}

uint32_t LedWall::roundTripUs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return roundTripUs_;
}

void LedWall::setRoundTrip(uint32_t us) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A value above the limit is cut to it here, whereas the description refuses one.
    roundTripUs_ = std::min(us, kRoundTripMaxUs);
}

LedWall::Port LedWall::port(int p) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return p >= 0 && p < kPorts ? ports_[p] : Port{};
}

void LedWall::setPort(int p, const Port& cfg) {
    if (p < 0 || p >= kPorts) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Compared before ports_ is overwritten. Changing just mute, silent, corrupt or the link
        // keeps the cards with their RAM and registers; a new count, configuration or replaced
        // list builds fresh ones.
        const bool sameCards = ports_[p].cards == cfg.cards && ports_[p].config == cfg.config &&
                               ports_[p].replaced == cfg.replaced;
        const bool sameVmf = ports_[p].vmf == cfg.vmf && ports_[p].vmfLight == cfg.vmfLight &&
                             ports_[p].vmfPower == cfg.vmfPower;
        ports_[p] = cfg;
        if (!sameCards) resetCards(p);
        if (!sameVmf) resetVmf(p);
    }
    announceLinks();
}

void LedWall::setLink(int p, bool up) {
    if (p < 0 || p >= kPorts) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The cards keep their contents while the link is down. Raising it on a port without cards
        // still gives no link.
        ports_[p].linkDown = !up;
    }
    announceLinks();
}

std::vector<LedWall::LogEntry> LedWall::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {log_.begin(), log_.end()};
}

void LedWall::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

void LedWall::record(int port, bool answer, const uint8_t* data, size_t len) {
    // The oldest entry makes room, so a long run holds no more than kLogLimit entries.
    if (log_.size() >= kLogLimit) log_.pop_front();
    log_.push_back({port, answer, std::vector<uint8_t>(data, data + len)});
}

// Which card of the chain answers a frame with this destination: a card
// takes a frame for all cards, for its port (0x0FFE with the port's bits) or
// for its own index with those bits; the first card that is not mute answers
// for several. A frame marked for another port is lost.
bool LedWall::takes(const Port& cfg, int port, uint16_t dest, int* card) const {
    const uint16_t index = dest & kIndexMask;
    const int bits = (dest >> 12) & 3;
    if (index != kAllCards && bits != (port & 3)) return false;
    if (index == kAllCards || index == kPortCards) {
        // With cards 1 and 2 mute, a frame for the whole port is answered by index 2; with all of
        // them mute, nobody answers.
        for (int c = 0; c < cfg.cards; ++c)
            if (!cfg.mute.count(c + 1)) {
                *card = c;
                return true;
            }
        return false;
    }
    if (index >= cfg.cards || cfg.mute.count(index + 1)) return false;
    *card = index;
    return true;
}

std::vector<uint8_t> LedWall::answerFor(const Port& cfg, int port, int card, const uint8_t* f, size_t len) const {
    const bool search = f[kGroup] == kGroupSearch;
    // A RAM read is answered with the address, length and the bytes read.
    const bool read = f[kGroup] == kGroupReadRam && len >= kHeader + kRamHead + 1;
    // A read request needs 19 bytes: header, 8-byte head and XOR. A shorter one gets the plain
    // 12-byte answer, and no more than 1000 bytes are read at once.
    const uint16_t readLen = read ? std::min<uint16_t>(u16(&f[kHeader + 4]), kMaxRead) : 0;
    // Sized before filling, with zeros in the fields not set below. A read of 4 bytes takes 10 + 8
    // + 4 + 1 = 23.
    std::vector<uint8_t> a(search ? kSearchAnswerLen : read ? kHeader + kRamHead + readLen + 1 : kPlainAnswerLen, 0);
    put16(&a[kDest], u16(&f[kSource]));
    // The source names the card that really answers, even when the request went to a group: index
    // 2 on port 5 gives 0x1002.
    put16(&a[kSource], static_cast<uint16_t>(card | (port & 3) << 12));
    a[kMarker] = kMarkerValue;
    a[kKind] = f[kKind];
    a[kMode] = f[kMode];
    a[kPortNo] = f[kPortNo];
    a[kGroup] = f[kGroup];
    a[kStatus] = 0;
    if (search) {
        put16(&a[kAnsCount], cfg.cards);
        a[kAnsPortStatus] = vmf_[port].fitted ? 1 : 0;
        put32(&a[kAnsConfig], cfg.config);
        a[kAnsFirstDiffer] = kNoneDiffers;
        if (len > kSearchConfig + 4 && f[kSearchFlag] == 1) {
            const uint32_t wanted = u32(&f[kSearchConfig]);
            const auto& cards = cards_[port];
            // Stops before index 255, which means that no card differs. Mute cards are compared
            // too, since another card reports for the chain.
            for (int c = 0; c < cfg.cards && c < kNoneDiffers; ++c)
                if (cards[c].differs(wanted)) {
                    a[kAnsFirstDiffer] = static_cast<uint8_t>(c);
                    break;
                }
        }
    }
    if (read) {
        // Echoes the address and length from the request; the last 2 bytes of the head stay 0.
        std::copy(f + kHeader, f + kHeader + 6, &a[kHeader]);
        const std::vector<uint8_t> bytes = cards_[port][card].ramBytes(u32(&f[kHeader]), readLen);
        std::copy(bytes.begin(), bytes.end(), &a[kHeader + kRamHead]);
    }
    // The XOR has to come after all other fields are filled. A corrupt port then inverts it, so
    // the answer arrives whole but fails its check.
    a.back() = xorOf(a.data(), a.size() - 1);
    if (cfg.corrupt) a.back() ^= 0xFF;
    return a;
}

std::vector<LedWall::Answer> LedWall::frameOut(int port, const uint8_t* data, size_t len) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (port < 0 || port >= kPorts || !data) return {};
    // Logged before the checks, so the log also shows frames that the port or its cards drop.
    record(port, false, data, len);
    const Port& cfg = ports_[port];
    if (cfg.cards == 0 || cfg.linkDown || cfg.silent) return {};
    // Cards drop a frame that is too short, not theirs or damaged.
    if (len < kHeader + 1 || data[kMarker] != kMarkerValue || xorOf(data, len - 1) != data[len - 1]) return {};
    // A frame for the fitted VmfCard ends here and doesn't reach the receiving cards.
    if (vmf_[port].fitted && u16(&data[kDest]) == VmfCard::address(port)) {
        Answer a{port, vmf_[port].take(data, len)};
        if (a.bytes.empty()) return {};
        record(port, true, a.bytes.data(), a.bytes.size());
        return {a};
    }
    // Delivery comes before choosing who answers, so a write still lands when all addressed cards
    // are mute. A check arms cards here without changing the id they hold, so the answer below
    // still compares the old one.
    deliver(port, data, len);
    int card = 0;
    if (!takes(cfg, port, u16(&data[kDest]), &card)) return {};
    Answer a{port, answerFor(cfg, port, card, data, len)};
    record(port, true, a.bytes.data(), a.bytes.size());
    return {a};
}

}  // namespace sim
