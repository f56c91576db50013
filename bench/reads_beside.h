// What the benchmarks that time one PC's reads beside another PC's work
// share: requests to the program's UDP command port, the answer of one
// command group, the reads' round trips (one read every 2 ms), and the whole
// measurement with its figures.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "bench/udp_loopback.h"

namespace bench {

constexpr uint16_t kCommandPort = 5008;
constexpr int kAnswerMs = 3000;

inline uint16_t commandPort() { return static_cast<uint16_t>(kCommandPort + portOffset()); }

inline void sendTo(int fd, const std::vector<uint8_t>& f) {
    const sockaddr_in to = loopback(commandPort());
    ::sendto(fd, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The body of the next datagram of command group `group` within `ms`;
// empty when none came.
inline std::vector<uint8_t> answerOf(int fd, uint8_t group, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) != 1) return {};
        uint8_t buf[4096];
        const std::vector<uint8_t> b = bodyOf(buf, ::recv(fd, buf, sizeof buf, 0));
        if (b.size() > 10 && b[9] == group) return b;
    }
}

// A request sent and the answer of its command group awaited: whether one
// came with status 0 (done).
inline bool askDone(int fd, const std::vector<uint8_t>& frame, uint8_t group) {
    sendTo(fd, frame);
    const std::vector<uint8_t> b = answerOf(fd, group, kAnswerMs);
    return b.size() > 10 && b[10] == 0;
}

// The benchmark's options (--program PATH, --count N into `count`), then the
// program started on a fresh device root, and up; false when it could not
// start. Without VP_PORT_OFFSET the ports are the first free ones from
// `offsetBase` up.
inline bool startProgram(int argc, char** argv, int offsetBase, ProgramRun& run, int& count) {
    std::string program = defaultProgram();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
        else if (!std::strcmp(argv[i], "--count")) count = std::max(10, std::atoi(argv[i + 1]));
    }
    if (!std::getenv("VP_PORT_OFFSET") && !useCommandPortOffset(offsetBase)) return false;
    if (!run.start(program, false)) return false;
    std::printf("%s\n", run.waitUntilUp(3.0, 60.0, 20.0).c_str());
    return true;
}

// Round trips of a read (a frame of command group `group`), one every
// 2 ms, in microseconds (empty when one went unanswered).
inline std::vector<double> readTrips(int fd, const std::vector<uint8_t>& frame, uint8_t group, int count) {
    constexpr auto kGap = std::chrono::milliseconds(2);
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(kGap);
        const auto t0 = Clock::now();
        sendTo(fd, frame);
        if (answerOf(fd, group, kAnswerMs).empty()) {
            std::fprintf(stderr, "a read got no answer\n");
            return {};
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return us;
}

// The whole measurement, on the running program: `count` reads (after 20
// of warm-up) alone, then while another peer repeats `round` on a thread
// and a socket of its own (a round returns whether it was answered done),
// then to a bare UDP echo of the read; printed as p50, p99 and the slowest,
// with the ratios of the reads beside the work to the reads alone and to
// the echo. `what` names the reads ("image reads"), `work` the other peer's
// rounds ("saves"). false when a read went unanswered.
inline bool timeReadsBeside(const std::vector<uint8_t>& readFrame, uint8_t readGroup, int count, const char* what,
                            const char* work, const std::function<bool(int fd, uint8_t round)>& round) {
    const int reader = boundSocket(0), worker = boundSocket(0);
    readTrips(reader, readFrame, readGroup, 20);   // warm-up
    const std::vector<double> alone = readTrips(reader, readFrame, readGroup, count);

    std::atomic<bool> stop{false};
    std::atomic<int> done{0}, notDone{0};
    std::thread working([&] {
        for (uint8_t r = 0; !stop; ++r) (round(worker, r) ? done : notDone)++;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<double> beside = readTrips(reader, readFrame, readGroup, count);
    stop = true;
    working.join();

    UdpEcho echo;
    const std::vector<double> bare = roundTripsUs(reader, echo.port(), readFrame, count);
    echo.stop();
    ::close(reader);
    ::close(worker);
    if (alone.empty() || beside.empty() || bare.empty()) return false;
    const auto slowest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    const std::string besideLabel = std::string("beside another peer's ") + work + ":";
    const int width = static_cast<int>(besideLabel.size());
    std::printf("%d %s each\n", count, what);
    std::printf("  %-*s p50 %.1f us, p99 %.1f us, slowest %.1f us\n", width, besideLabel.c_str(),
                percentile(beside, 0.5), percentile(beside, 0.99), slowest(beside));
    std::printf("  %-*s p50 %.1f us, p99 %.1f us, slowest %.1f us\n", width, "alone:", percentile(alone, 0.5),
                percentile(alone, 0.99), slowest(alone));
    std::printf("  %-*s p50 %.1f us\n", width, "bare UDP echo (anchor):", percentile(bare, 0.5));
    std::printf("  ratio beside / alone: p50 %.2f, p99 %.2f; beside / echo p50 %.2f\n",
                percentile(beside, 0.5) / percentile(alone, 0.5), percentile(beside, 0.99) / percentile(alone, 0.99),
                percentile(beside, 0.5) / percentile(bare, 0.5));
    std::printf("  %s answered done meanwhile: %d (not done: %d)\n", work, done.load(), notDone.load());
    std::fflush(stdout);
    return true;
}

}  // namespace bench
