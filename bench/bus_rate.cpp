// Bus transfers a second of the idle program on the simulated board, per
// device, from its bus trace: the inputs' I2C polling (/dev/i2c-0), the
// scaler's SPI (/dev/spidev32766.0), the FPGA's and the SoC pads. Starts the
// program (as bench_idle_cpu does, with the trace on), waits until it is up,
// and optionally gives window 0 a crop of the live HDMI1 the way the PC does
// (crop entry and window source written with group 0x60, committed with
// register 11). The I2C figure is put beside the bus's capacity (100 kHz, 9
// clocks a byte) as its share of the wire.
//
//   bench_bus_rate [--program PATH] [--window SECONDS] [--crop]
#include <cinttypes>

#include "program_run.h"

namespace {

using namespace bench;

constexpr double kSettleS = 2.0;
constexpr double kUpLimitS = 40.0;
constexpr double kFallbackS = 20.0;
constexpr double kAfterCropS = 2.0;
constexpr double kI2cBytesPerS = 100000.0 / 9;

struct Count {
    uint64_t transfers = 0;
    uint64_t bytes = 0;   // data bytes with the address byte (I2C)
};

// Reads the trace from `offset` on (whole lines only) and adds its transfers
// per device; a folded line "... *N" counts N times.
void countTrace(const fs::path& file, uint64_t* offset, std::map<std::string, Count>* counts) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(*offset));
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;   // a line still being written
        *offset += line.size() + 1;
        if (line.rfind("/dev/", 0) != 0) continue;
        uint64_t n = 1;
        const size_t star = line.rfind(" *");
        if (star != std::string::npos) n = std::strtoull(line.c_str() + star + 2, nullptr, 10);
        const size_t sp = line.find(' ');
        Count& c = (*counts)[line.substr(0, sp)];
        c.transfers += n;
        // "dev w|r <addr> <bytes...>": hex pairs after the direction.
        const std::string rest = line.substr(sp + 3, star == std::string::npos ? std::string::npos : star - sp - 3);
        c.bytes += n * ((rest.size() + 1) / 3);
    }
}

bool sendCrop(ProgramRun& run) {
    // Crop entry 0: key (in use, HDMI1), x 100, y 100, 800 x 500; window 0's source: that crop.
    const std::vector<uint8_t> crop = {0x02, 0x80, 100, 0, 100, 0, 0x20, 0x03, 0xF4, 0x01};
    const std::vector<uint8_t> source = {0x00, 0x80};
    auto write = [&run](uint32_t address, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> d = {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                                  uint8_t(address >> 24), uint8_t(bytes.size()), 0, 0, 0};
        d.insert(d.end(), bytes.begin(), bytes.end());
        const std::vector<uint8_t> r = run.ask(request(0xF100, 0x60, d));
        return !r.empty() && r[0] == 0;
    };
    constexpr uint32_t kCropTable = 0x5C0, kWindow0Source = 0x8E0 + 8;
    constexpr uint8_t kCommitReg = 11, kCommitBit = 0x02;
    if (!write(kCropTable, crop) || !write(kWindow0Source, source)) return false;
    const std::vector<uint8_t> r = run.ask(request(0xF100, 0xA0, {kCommitReg, kCommitBit, 0, kCommitBit}));
    return !r.empty() && r[0] == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = defaultProgram();
    double window = 10.0;
    bool crop = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--crop")) crop = true;
        else if (i + 1 < argc && !std::strcmp(argv[i], "--program")) program = argv[++i];
        else if (i + 1 < argc && !std::strcmp(argv[i], "--window")) window = std::atof(argv[++i]);
    }
    if (!fs::exists(program)) {
        std::fprintf(stderr, "program not found: %s (build the qevK58N target)\n", program.c_str());
        return 2;
    }
    ProgramRun run;
    if (!run.start(program, true)) return 2;
    const std::string upLine = run.waitUntilUp(kSettleS, kUpLimitS, kFallbackS);
    if (crop) {
        if (!sendCrop(run)) {
            std::fprintf(stderr, "the crop was not taken\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kAfterCropS));
    }
    const fs::path trace = run.root() / "sim" / "trace.log";
    uint64_t offset = 0;
    std::map<std::string, Count> before, after;
    countTrace(trace, &offset, &before);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    after = before;
    countTrace(trace, &offset, &after);
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!run.alive()) {
        std::fprintf(stderr, "the program ended while measured\n");
        return 1;
    }
    std::printf("warm-up: %s%s\n", upLine.c_str(), crop ? "; window 0 given a crop of HDMI1" : "");
    std::printf("bus transfers over %.1f s:\n", elapsed);
    for (const auto& [dev, c] : after) {
        const Count& b = before.count(dev) ? before.at(dev) : Count{};
        std::printf("  %-22s %10.0f transfers/s\n", dev.c_str(), static_cast<double>(c.transfers - b.transfers) / elapsed);
    }
    if (after.count("/dev/i2c-0")) {
        const Count& a = after.at("/dev/i2c-0");
        const Count& b = before.count("/dev/i2c-0") ? before.at("/dev/i2c-0") : Count{};
        const double bytes = static_cast<double>(a.bytes - b.bytes) / elapsed;
        std::printf("I2C bytes on the wire: %.0f/s, %.2f of the bus's capacity (%.0f bytes/s)\n", bytes,
                    bytes / kI2cBytesPerS, kI2cBytesPerS);
    }
    return 0;
}
