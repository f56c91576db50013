// A PC's reads of the LED width (image 0x562) over UDP while another UDP
// peer moves window 0 by one pixel and commits it, again and again (each
// commit makes the scaler set up every window anew), on the running
// program (started on a fresh device root, as bench_idle_cpu does), one
// read every 2 ms: p50, p99 and the slowest of the reads' round trips,
// beside the same reads with no commits and a bare UDP echo measured in
// the same run, as the ratio of the reads beside the commits to the echo
// and to the reads alone; and how many commits were answered meanwhile.
//
// The program binds its ports with VP_PORT_OFFSET; when it is not set, the
// benchmark picks a free offset and passes it on.
//
//   bench_reads_beside_commits [--program PATH] [--count N]
#include <vector>

#include "bench/program_run.h"
#include "bench/reads_beside.h"
#include "bench/udp_loopback.h"
#include "core/ram_layout.h"

namespace {

constexpr uint16_t kProcessor = 0xF100;
constexpr uint8_t kRead = 0x61;
constexpr uint8_t kWrite = 0x60;
constexpr uint8_t kRegister = 0xA0;
constexpr uint8_t kCommitReg = 11, kCommitBit = 0x02;
constexpr unsigned kWindow0X = RAM_WIN_TABLE + RAM_WIN_X;

std::vector<uint8_t> le32(unsigned v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<uint8_t> readFrame() {
    std::vector<uint8_t> d = le32(RAM_LED_WIDTH);
    d.insert(d.end(), {2, 0});
    return bench::frameOf(bench::request(kProcessor, kRead, d));
}
const std::vector<uint8_t> kReadFrame = readFrame();
const std::vector<uint8_t> kCommitFrame =
    bench::frameOf(bench::request(kProcessor, kRegister, {kCommitReg, kCommitBit, 0, kCommitBit}));
// Window 0's x written as `x` (staged: the commit applies it).
std::vector<uint8_t> placeFrame(uint8_t x) {
    std::vector<uint8_t> d = le32(kWindow0X);
    d.insert(d.end(), {2, 0, 0, 0, x, 0});
    return bench::frameOf(bench::request(kProcessor, kWrite, d));
}

}  // namespace

int main(int argc, char** argv) {
    int count = 200;
    bench::ProgramRun run;
    if (!bench::startProgram(argc, argv, 28000, run, count)) return 1;
    const bool timed =
        bench::timeReadsBeside(kReadFrame, kRead, count, "reads of the LED width", "commits", [](int fd, uint8_t x) {
            const bool placed = bench::askDone(fd, placeFrame(x), kWrite);
            return bench::askDone(fd, kCommitFrame, kRegister) && placed;
        });
    return timed ? 0 : 1;
}
