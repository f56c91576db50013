/*
 * Simulates the I2C side of the board's video inputs: two channel multiplexers, the EDID memories
 * and receivers behind them, and the signal each input carries. An access goes through route,
 * which tries directly attached devices first and then the channels the multiplexers have open.
 * Source timings take a separate path: loadDescription parses text into timings, setSource stores
 * one per input and passes it to the handlers registered for that input. Pad levels read from the
 * SoC registers decide write protection and receiver reset at the moment of access. Device state,
 * logs and sources are each guarded by their own locks, and source handlers run with the source
 * lock released.
 */
#include "video_bus.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "it6602_model.h"
#include "sim/soc.h"

namespace sim {

namespace {

// Indexed by input number, in the same order as kInputName. The last two are not in bit order:
// input 4 sits on 0x20 and input 5 on 0x10.
constexpr uint8_t kChannelMask[6] = {0x01, 0x02, 0x04, 0x08, 0x20, 0x10};
const char* const kInputName[6] = {"EXT", "DVI", "HDMI1", "HDMI2", "HDMI3", "HDMI4"};

// The result indexes behind_, and route's open[] array must keep the same order, receiver first.
int muxIndex(VideoMux m) { return m == VideoMux::Receiver ? 0 : 1; }

// Standard timings: width, height, rate, interlaced, pixel clock (kHz),
// H total, front, sync, V total, front, sync (per frame; per field when
// interlaced), sync polarities.
struct StdMode {
    uint16_t w, h, rate;
    bool interlaced;
    uint32_t khz;
    uint16_t htotal, hfront, hsync;
    uint16_t vtotal, vfront, vsync;
    bool hpos, vpos;
};
// For progressive modes the clock equals the totals times the rate: 2200 x 1125 x 60 = 148500 kHz.
// Interlaced rows hold whole lines per field, so 562 stands for 562.5 and the clock cannot be
// recomputed exactly from them; that is why it is stored.
const StdMode kModes[] = {
    {640, 480, 60, false, 25175, 800, 16, 96, 525, 10, 2, false, false},
    {720, 480, 60, false, 27000, 858, 16, 62, 525, 9, 6, false, false},
    {720, 576, 50, false, 27000, 864, 12, 64, 625, 5, 5, false, false},
    {1024, 768, 60, false, 65000, 1344, 24, 136, 806, 3, 6, false, false},
    {1280, 720, 50, false, 74250, 1980, 440, 40, 750, 5, 5, true, true},
    {1280, 720, 60, false, 74250, 1650, 110, 40, 750, 5, 5, true, true},
    {1280, 1024, 60, false, 108000, 1688, 48, 112, 1066, 1, 3, true, true},
    {1920, 1080, 24, false, 74250, 2750, 638, 44, 1125, 4, 5, true, true},
    {1920, 1080, 25, false, 74250, 2640, 528, 44, 1125, 4, 5, true, true},
    {1920, 1080, 30, false, 74250, 2200, 88, 44, 1125, 4, 5, true, true},
    {1920, 1080, 50, false, 148500, 2640, 528, 44, 1125, 4, 5, true, true},
    {1920, 1080, 60, false, 148500, 2200, 88, 44, 1125, 4, 5, true, true},
    // interlaced: vertical values per field
    {1920, 1080, 50, true, 74250, 2640, 528, 44, 562, 2, 5, true, true},
    {1920, 1080, 60, true, 74250, 2200, 88, 44, 562, 2, 5, true, true},
    {1920, 1200, 60, false, 154000, 2080, 48, 32, 1235, 3, 6, true, false},
    {3840, 2160, 30, false, 297000, 4400, 176, 88, 2250, 8, 10, true, true},
    {3840, 2160, 60, false, 594000, 4400, 176, 88, 2250, 8, 10, true, true},
};

}  // namespace

// Needs an exact match of size, rate and scan type to use the table. The height is that of the
// full frame even when interlaced, so 1080 gives vActive 540.
SourceTiming standardTiming(uint16_t width, uint16_t height, uint16_t rate, bool interlaced) {
    SourceTiming t;
    t.hActive = width;
    t.rate = rate;
    t.interlaced = interlaced;
    for (const StdMode& m : kModes) {
        if (m.w == width && m.h == height && m.rate == rate && m.interlaced == interlaced) {
            t.hTotal = m.htotal;
            t.hFront = m.hfront;
            t.hSync = m.hsync;
            t.vActive = interlaced ? height / 2 : height;
            t.vTotal = m.vtotal;
            t.vFront = m.vfront;
            t.vSync = m.vsync;
            t.hPositive = m.hpos;
            t.vPositive = m.vpos;
            t.pixelKHz = m.khz;
            return t;
        }
    }
    // Any other mode: reduced blanking of 160 pixels and 45 lines.
    t.hTotal = uint16_t(width + 160);
    // The back porch is what remains of the blanking: 160 - 48 - 32 = 80 pixels, and 45 - 3 - 5 =
    // 37 lines. The sync polarities keep the defaults of SourceTiming.
    t.hFront = 48;
    t.hSync = 32;
    t.vActive = interlaced ? height / 2 : height;
    t.vTotal = uint16_t(t.vActive + 45);
    t.vFront = 3;
    t.vSync = 5;
    // 1366x768@60 gives 1526 x 813 x 60 / 1000 = 74438 kHz, rounded down. The product needs 64
    // bits: the largest size and rate parseTiming accepts pass 16 billion. For interlaced modes
    // vTotal counts one field and rate counts fields.
    t.pixelKHz = uint32_t(uint64_t(t.hTotal) * t.vTotal * rate / 1000);
    return t;
}

// The whole text must match, apart from surrounding blanks; "1920x1080i@60/422" yields groups
// 1920, 1080, i, 60 and 422.
std::optional<SourceTiming> parseTiming(const std::string& text) {
    static const std::regex re(R"(\s*(\d{2,5})x(\d{2,5})(i?)@(\d{1,3})(/(rgb|422|444|420))?\s*)");
    std::smatch m;
    if (!std::regex_match(text, m, re)) return std::nullopt;
    int w = std::stoi(m[1]), h = std::stoi(m[2]), r = std::stoi(m[4]);
    // The pattern caps the digits, so stoi cannot overflow, and these limits make the casts to 16
    // bits lossless. They also reject a rate of 0.
    if (w < 16 || w > 8192 || h < 16 || h > 8192 || r < 1 || r > 240) return std::nullopt;
    SourceTiming t = standardTiming(uint16_t(w), uint16_t(h), uint16_t(r), !m[3].str().empty());
    // The codes are those Ite6805Model::setColorFormat takes. Without a suffix group 6 is empty,
    // nothing matches, and colorFormat keeps its default.
    static const std::pair<const char*, int8_t> kFormats[] = {{"rgb", 0}, {"422", 1}, {"444", 2}, {"420", 3}};
    for (auto& f : kFormats)
        if (m[6].str() == f.first) t.colorFormat = f.second;
    return t;
}

// ---- multiplexer ------------------------------------------------------------

void MuxTarget::onWrite(uint8_t reg, uint8_t value) {
    RegisterTarget::onWrite(reg, value);
    std::lock_guard<std::mutex> lock(logMutex_);
    boundedPush(history_, value);
}

std::vector<uint8_t> MuxTarget::history() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return history_;
}

void MuxTarget::clearHistory() {
    std::lock_guard<std::mutex> lock(logMutex_);
    history_.clear();
}

// ---- EEPROM -------------------------------------------------------------------

bool EdidEeprom::write(const uint8_t* data, size_t len) {
    // The first byte is the memory address and the rest is data. An absent chip fails the
    // transfer, while a protected one still accepts it and merely drops the data.
    if (nak) return false;
    if (len == 0) return true;
    index = data[0];
    if (len == 1) return true;   // address only: sets the read pointer
    // The protect line is sampled once per transfer, and the result is logged with the data, so
    // blocked attempts show up in pageWrites. A readOnly memory drops data too, but does not set
    // this flag.
    PageWrite pw{data[0], std::vector<uint8_t>(data + 1, data + len), wp_ && wp_()};
    if (!pw.protectedWrite && !readOnly) {
        uint8_t page = uint8_t(data[0] & 0xF8);
        for (size_t i = 1; i < len; ++i) {
            // Only the low three address bits advance, so data wraps inside its 8-byte page: four
            // bytes from 0x06 land at 0x06, 0x07, 0x00 and 0x01. Beyond eight bytes, later ones
            // overwrite earlier ones.
            regs[page | ((data[0] + i - 1) & 7)] = data[i];
        }
    }
    index = uint8_t(data[0] + len - 1);
    std::lock_guard<std::mutex> lock(logMutex_);
    boundedPush(log_, std::move(pw));
    return true;
}

std::vector<EdidEeprom::PageWrite> EdidEeprom::pageWrites() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
}

void EdidEeprom::clearLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
}

void EdidEeprom::fill(const std::vector<uint8_t>& content) {
    // Short content is padded with 0xFF, the erased state, and excess content is ignored. This
    // bypasses write protection and the log.
    for (size_t i = 0; i < regs.size(); ++i) regs[i] = i < content.size() ? content[i] : 0xFF;
}

// ---- logged register devices ----------------------------------------------------

void LoggingRegisters::onWrite(uint8_t reg, uint8_t value) {
    RegisterTarget::onWrite(reg, value);
    std::lock_guard<std::mutex> lock(logMutex_);
    boundedPush(log_, std::make_pair(reg, value));
}

std::vector<std::pair<uint8_t, uint8_t>> LoggingRegisters::writes() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
}

void LoggingRegisters::clearLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
}

// ---- the bus --------------------------------------------------------------------

VideoBus::VideoBus(std::shared_ptr<SocMemory> mem) : I2cBus("/dev/i2c-0"), mem_(std::move(mem)) {
    rxMux = std::make_shared<MuxTarget>();
    eepromMux = std::make_shared<MuxTarget>();
    // The multiplexers sit directly on the bus, so they stay reachable whatever channels are open.
    attachTarget(video_addr::RX_MUX, rxMux);
    attachTarget(video_addr::EEPROM_MUX, eepromMux);

    audio = std::make_shared<LoggingRegisters>(1);
    attachTarget(video_addr::AUDIO, audio);

    setup = std::make_shared<LoggingRegisters>(64);
    attachBehind(VideoMux::Eeprom, SETUP_CHANNEL, video_addr::SETUP, setup);

    // The pad protects when high. The lambda reads it on each call, so a level change takes effect
    // at the next write; it captures this, so the bus must outlive any use of the memories.
    auto wp = [this] { return !padLow(pad::EDID_WP); };
    for (int i = 0; i < 6; ++i) {
        eeprom[i] = std::make_shared<EdidEeprom>(wp);
        eeprom[i]->fill({});   // blank part: all 0xFF
        // All six memories share one address, and only the open channel tells them apart.
        attachBehind(VideoMux::Eeprom, kChannelMask[i], video_addr::EEPROM, eeprom[i]);
    }

    auto inReset = [this] { return padLow(pad::RX_RESET); };
    // Only inputs 0 to 3 get a receiver here; installIte6805 attaches those of inputs 4 and 5.
    for (int i = 0; i < 4; ++i) {
        it6602[i] = std::make_shared<It6602Model>(inReset);
        auto model = it6602[i];
        // Both addresses lead to the same model, so they share its state. AtAddress is given the
        // 8-bit form, hence the shift.
        for (uint8_t addr : {video_addr::IT6602_A, video_addr::IT6602_B}) {
            attachBehind(VideoMux::Receiver, kChannelMask[i], addr,
                         std::make_shared<It6602Model::AtAddress>(model, uint8_t(addr << 1)));
        }
        // The handler holds its own reference to the model and is called once during registration,
        // which gives the chip its initial state.
        onSourceChange(i, [model](const std::optional<SourceTiming>& t) { model->present(t); });
    }
}

// An invalid input yields 0, a mask with which attachBehind and detachBehind do nothing.
uint8_t VideoBus::channelMask(int input) { return input >= 0 && input < 6 ? kChannelMask[input] : 0; }

const char* VideoBus::inputName(int input) { return input >= 0 && input < 6 ? kInputName[input] : "?"; }

int VideoBus::inputByName(const std::string& name) {
    for (int i = 0; i < 6; ++i)
        if (name == kInputName[i]) return i;
    return -1;
}

void VideoBus::attachBehind(VideoMux mux, uint8_t mask, uint8_t addr7, std::shared_ptr<I2cTarget> target) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A mask with several bits puts the same target behind each of those channels, replacing what
    // was at that address there.
    for (int c = 0; c < 8; ++c)
        if (mask & (1u << c)) behind_[muxIndex(mux)][c][addr7] = target;
}

void VideoBus::detachBehind(VideoMux mux, uint8_t mask, uint8_t addr7) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int c = 0; c < 8; ++c)
        if (mask & (1u << c)) behind_[muxIndex(mux)][c].erase(addr7);
}

// Called by I2cBus with its mutex held.
std::shared_ptr<I2cTarget> VideoBus::route(uint8_t addr7) {
    if (auto t = I2cBus::route(addr7)) return t;
    const uint8_t open[2] = {rxMux->channels(), eepromMux->channels()};
    for (int m = 0; m < 2; ++m) {
        // A multiplexer that does not answer also cuts off everything behind it, whatever channels
        // it had open.
        if (m == 0 && rxMux->nak) continue;
        if (m == 1 && eepromMux->nak) continue;
        // With several channels open the lowest one holding the address wins: with 0x03 open on
        // the EEPROM side, the memory of input 0 answers and that of input 1 is hidden.
        for (int c = 0; c < 8; ++c) {
            if (!(open[m] & (1u << c))) continue;
            auto it = behind_[m][c].find(addr7);
            if (it != behind_[m][c].end()) return it->second;
        }
    }
    return nullptr;
}

void VideoBus::setSource(int input, const std::optional<SourceTiming>& timing) {
    if (input < 0 || input >= 6) return;
    std::vector<SourceHandler> hs;
    {
        std::lock_guard<std::mutex> lock(sourceMutex_);
        sources_[input] = timing;
        // The handlers are copied so that they run without the lock; one that calls source() or
        // setSource() would otherwise deadlock.
        hs = handlers_[input];
    }
    for (auto& h : hs) h(timing);
}

std::optional<SourceTiming> VideoBus::source(int input) const {
    if (input < 0 || input >= 6) return std::nullopt;
    std::lock_guard<std::mutex> lock(sourceMutex_);
    return sources_[input];
}

void VideoBus::onSourceChange(int input, SourceHandler handler) {
    if (input < 0 || input >= 6 || !handler) return;
    std::optional<SourceTiming> now;
    {
        std::lock_guard<std::mutex> lock(sourceMutex_);
        // Registering and reading the current source under one lock means no change falls between
        // the two. A setSource at the same moment may deliver the same timing as well, so handlers
        // must tolerate repeats.
        handlers_[input].push_back(handler);
        now = sources_[input];
    }
    handler(now);
}

// The description a new root gets. Besides HDMI1, HDMI3 is live: it is the
// input of window 1 in the device's default parameters, so the home screen
// shows a picture from the first start.
const char* const kDefaultDescription =
    "# What each input of the simulated board carries, read when the board starts.\n"
    "# <input> = <width>x<height>@<rate>, <width>x<height>i@<rate> (interlaced) or none;\n"
    "# a suffix /rgb, /422, /444 or /420 names the colour format (e.g. 3840x2160@60/420)\n"
    "# inputs: EXT, DVI, HDMI1, HDMI2, HDMI3, HDMI4\n"
    "HDMI1 = 1920x1080@60\n"
    "HDMI3 = 1920x1080@60\n";

void VideoBus::loadDescription(const std::string& hostPath) {
    std::ifstream file(hostPath);
    std::istringstream defaults;
    if (!file) {
        std::error_code ec;
        // Failures to create the directory or file are ignored, because the defaults are then read
        // from memory rather than from the new file.
        std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path(), ec);
        std::ofstream(hostPath) << kDefaultDescription;
        defaults.str(kDefaultDescription);
    }
    std::istream& in = file ? static_cast<std::istream&>(file) : defaults;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Comments go first, since they may contain "=", as the default text does.
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                std::fprintf(stderr, "%s:%d: expected <input> = <timing>\n", hostPath.c_str(), lineNo);
            continue;
        }
        std::istringstream name(line.substr(0, eq));
        std::string key;
        name >> key;
        std::string value = line.substr(eq + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        // Dropping "\r" lets files with Windows line ends parse. A value of blanks only becomes
        // empty and is reported as a bad timing.
        value.erase(value.find_last_not_of(" \t\r") + 1);
        int input = inputByName(key);
        if (input < 0) {
            std::fprintf(stderr, "%s:%d: unknown input \"%s\"\n", hostPath.c_str(), lineNo, key.c_str());
            continue;
        }
        auto t = parseTiming(value);
        if (!t && value != "none")
            std::fprintf(stderr, "%s:%d: bad timing \"%s\"\n", hostPath.c_str(), lineNo, value.c_str());
        // A bad timing unplugs the input just as "none" does, only with a message. If an input
        // appears twice the last line wins, and inputs not named keep their source.
        setSource(input, t);
    }
}

// Without SoC memory every pad reads low, which leaves the EDID memories writable and holds the
// receivers in reset.
bool VideoBus::padLow(uint32_t offset) const { return !mem_ || mem_->reg16(offset) == 0; }

}  // namespace sim
