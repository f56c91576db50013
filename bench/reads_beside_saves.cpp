// A PC's reads of the parameter image over UDP while another UDP peer saves
// the parameters again and again (each save erases and writes the flash
// with a real part's timing; the peer moves port 0 by one pixel before
// each save), on the running program (started on a fresh device root, as
// bench_idle_cpu does), one read every 2 ms: p50, p99 and the slowest of the
// reads' round trips, beside the same reads with no saves and a bare UDP
// echo measured in the same run, as the ratio of the reads beside the saves
// to the reads alone; and how many saves were answered meanwhile.
//
// The program binds its ports with VP_PORT_OFFSET; when it is not set, the
// benchmark picks a free offset and passes it on.
//
//   bench_reads_beside_saves [--program PATH] [--count N]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "bench/reads_beside.h"
#include "bench/udp_loopback.h"

namespace {

constexpr uint16_t kProcessor = 0xF100;
constexpr uint16_t kFpgaSide = 0xF000;
constexpr uint8_t kSave = 0x81;
constexpr uint8_t kRead = 0x61;
constexpr uint8_t kWrite = 0x60;
constexpr uint8_t kPort0X = 8;   // port 0's place in the image

const std::vector<uint8_t> kReadFrame = bench::frameOf(bench::request(kProcessor, kRead, {0x00, 0x01, 0, 0, 16, 0}));
const std::vector<uint8_t> kSaveFrame = bench::frameOf(bench::request(kFpgaSide, kSave, {}));
// Port 0's x moved to `x`: a save that finds its record in the flash
// already writes nothing, so each save follows a change.
std::vector<uint8_t> placeFrame(uint8_t x) {
    return bench::frameOf(bench::request(kFpgaSide, kWrite, {kPort0X, 0, 0, 0, 2, 0, 0, 0, x, 0}));
}

}  // namespace

int main(int argc, char** argv) {
    int count = 200;
    bench::ProgramRun run;
    if (!bench::startProgram(argc, argv, 27000, run, count)) return 1;
    // The FPGA holds its image once a save is answered done.
    const int saver = bench::boundSocket(0);
    bool saved = false;
    for (int i = 0; i < 60 && !saved; ++i) {
        saved = bench::askDone(saver, kSaveFrame, kSave);
        if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ::close(saver);
    if (!saved) {
        std::fprintf(stderr, "no save was answered done\n");
        return 1;
    }
    const bool timed = bench::timeReadsBeside(kReadFrame, kRead, count, "image reads", "saves", [](int fd, uint8_t x) {
        const bool placed = bench::askDone(fd, placeFrame(x), kWrite);
        return bench::askDone(fd, kSaveFrame, kSave) && placed;
    });
    return timed ? 0 : 1;
}
