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

namespace {

constexpr uint16_t kCommandPort = 5008;
constexpr uint16_t kProcessor = 0xF100;
constexpr uint16_t kFpgaSide = 0xF000;
constexpr uint8_t kSave = 0x81;
constexpr uint8_t kRead = 0x61;
constexpr uint8_t kWrite = 0x60;
constexpr uint8_t kPort0X = 8;   // port 0's place in the image
constexpr int kAnswerMs = 3000;

uint16_t commandPort() { return static_cast<uint16_t>(kCommandPort + bench::portOffset()); }

const std::vector<uint8_t> kReadFrame = bench::frameOf(bench::request(kProcessor, kRead, {0x00, 0x01, 0, 0, 16, 0}));
const std::vector<uint8_t> kSaveFrame = bench::frameOf(bench::request(kFpgaSide, kSave, {}));
// Port 0's x moved to `x`: a save that finds its record in the flash
// already writes nothing, so each save follows a change.
std::vector<uint8_t> placeFrame(uint8_t x) {
    return bench::frameOf(bench::request(kFpgaSide, kWrite, {kPort0X, 0, 0, 0, 2, 0, 0, 0, x, 0}));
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

// Round trips of the image read, one every kGap, in microseconds (empty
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
    if (!std::getenv("VP_PORT_OFFSET") && !bench::useCommandPortOffset(27000)) return 1;
    bench::ProgramRun run;
    if (!run.start(program, false)) return 1;
    std::printf("%s\n", run.waitUntilUp(3.0, 60.0, 20.0).c_str());

    const int reader = bench::boundSocket(0), saver = bench::boundSocket(0);
    // The FPGA holds its image once a save is answered done.
    bool saved = false;
    for (int i = 0; i < 60 && !saved; ++i) {
        sendTo(saver, kSaveFrame);
        const std::vector<uint8_t> b = answerOf(saver, kSave, kAnswerMs);
        saved = b.size() > 10 && b[10] == 0;
        if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!saved) {
        std::fprintf(stderr, "no save was answered done\n");
        return 1;
    }
    readTrips(reader, 20);   // warm-up
    const std::vector<double> alone = readTrips(reader, count);

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0}, failed{0};
    std::thread saving([&] {
        for (uint8_t x = 0; !stop; ++x) {
            sendTo(saver, placeFrame(x));
            if (answerOf(saver, kWrite, kAnswerMs).empty()) ++failed;
            sendTo(saver, kSaveFrame);
            const std::vector<uint8_t> b = answerOf(saver, kSave, kAnswerMs);
            (b.size() > 10 && b[10] == 0 ? saves : failed)++;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<double> beside = readTrips(reader, count);
    stop = true;
    saving.join();

    bench::UdpEcho echo;
    const std::vector<double> bare = bench::roundTripsUs(reader, echo.port(), kReadFrame, count);
    echo.stop();
    ::close(reader);
    ::close(saver);
    if (alone.empty() || beside.empty() || bare.empty()) return 1;
    using bench::percentile;
    const auto slowest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%d image reads each\n", count);
    std::printf("  beside another peer's saves: p50 %.1f us, p99 %.1f us, slowest %.1f us\n", percentile(beside, 0.5),
                percentile(beside, 0.99), slowest(beside));
    std::printf("  alone:                       p50 %.1f us, p99 %.1f us, slowest %.1f us\n", percentile(alone, 0.5),
                percentile(alone, 0.99), slowest(alone));
    std::printf("  bare UDP echo (anchor):      p50 %.1f us\n", percentile(bare, 0.5));
    std::printf("  ratio beside / alone: p50 %.2f, p99 %.2f; beside / echo p50 %.2f\n",
                percentile(beside, 0.5) / percentile(alone, 0.5), percentile(beside, 0.99) / percentile(alone, 0.99),
                percentile(beside, 0.5) / percentile(bare, 0.5));
    std::printf("  saves answered done meanwhile: %d (not done: %d)\n", saves.load(), failed.load());
    std::fflush(stdout);
    return 0;
}
