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
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "bench/udp_loopback.h"
#include "core/ram_layout.h"

namespace {

constexpr uint16_t kCommandPort = 5008;
constexpr uint16_t kProcessor = 0xF100;
constexpr uint8_t kRead = 0x61;
constexpr uint8_t kWrite = 0x60;
constexpr uint8_t kRegister = 0xA0;
constexpr uint8_t kCommitReg = 11, kCommitBit = 0x02;
constexpr unsigned kWindow0X = RAM_WIN_TABLE + RAM_WIN_X;
constexpr int kAnswerMs = 3000;

uint16_t commandPort() { return static_cast<uint16_t>(kCommandPort + bench::portOffset()); }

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

void sendTo(int fd, const std::vector<uint8_t>& f) {
    const sockaddr_in to = bench::loopback(commandPort());
    ::sendto(fd, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The body of the next datagram of command group `group` within `ms`;
// empty when none came.
std::vector<uint8_t> answerOf(int fd, uint8_t group, int ms) {
    const auto end = bench::Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - bench::Clock::now()).count());
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) != 1) return {};
        uint8_t buf[4096];
        const std::vector<uint8_t> b = bench::bodyOf(buf, ::recv(fd, buf, sizeof buf, 0));
        if (b.size() > 10 && b[9] == group) return b;
    }
}

// Round trips of the width read, one every kGap, in microseconds (empty
// when one went unanswered).
constexpr auto kGap = std::chrono::milliseconds(2);
std::vector<double> readTrips(int fd, int count) {
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(kGap);
        const auto t0 = bench::Clock::now();
        sendTo(fd, kReadFrame);
        if (answerOf(fd, kRead, kAnswerMs).empty()) {
            std::fprintf(stderr, "a read got no answer\n");
            return {};
        }
        us.push_back(std::chrono::duration<double, std::micro>(bench::Clock::now() - t0).count());
    }
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = bench::defaultProgram();
    int count = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
        else if (!std::strcmp(argv[i], "--count")) count = std::max(10, std::atoi(argv[i + 1]));
    }
    if (!std::getenv("VP_PORT_OFFSET") && !bench::useCommandPortOffset(28000)) return 1;
    bench::ProgramRun run;
    if (!run.start(program, false)) return 1;
    std::printf("%s\n", run.waitUntilUp(3.0, 60.0, 20.0).c_str());

    const int reader = bench::boundSocket(0), committer = bench::boundSocket(0);
    readTrips(reader, 20);   // warm-up
    const std::vector<double> alone = readTrips(reader, count);

    std::atomic<bool> stop{false};
    std::atomic<int> commits{0}, failed{0};
    std::thread committing([&] {
        for (uint8_t x = 0; !stop; ++x) {
            sendTo(committer, placeFrame(x));
            if (answerOf(committer, kWrite, kAnswerMs).empty()) ++failed;
            sendTo(committer, kCommitFrame);
            const std::vector<uint8_t> b = answerOf(committer, kRegister, kAnswerMs);
            (b.size() > 10 && b[10] == 0 ? commits : failed)++;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<double> beside = readTrips(reader, count);
    stop = true;
    committing.join();

    bench::UdpEcho echo;
    const std::vector<double> bare = bench::roundTripsUs(reader, echo.port(), kReadFrame, count);
    echo.stop();
    ::close(reader);
    ::close(committer);
    if (alone.empty() || beside.empty() || bare.empty()) return 1;
    using bench::percentile;
    const auto slowest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%d reads of the LED width each\n", count);
    std::printf("  beside another peer's commits: p50 %.1f us, p99 %.1f us, slowest %.1f us\n",
                percentile(beside, 0.5), percentile(beside, 0.99), slowest(beside));
    std::printf("  alone:                         p50 %.1f us, p99 %.1f us, slowest %.1f us\n", percentile(alone, 0.5),
                percentile(alone, 0.99), slowest(alone));
    std::printf("  bare UDP echo (anchor):        p50 %.1f us\n", percentile(bare, 0.5));
    std::printf("  ratio beside / echo: p50 %.2f, p99 %.2f; beside / alone p50 %.2f\n",
                percentile(beside, 0.5) / percentile(bare, 0.5), percentile(beside, 0.99) / percentile(bare, 0.99),
                percentile(beside, 0.5) / percentile(alone, 0.5));
    std::printf("  commits answered done meanwhile: %d (not done: %d)\n", commits.load(), failed.load());
    std::fflush(stdout);
    return 0;
}
