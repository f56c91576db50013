// PCs that pass frames through to the receiving cards, on the running
// program (started on a fresh device root, as bench_idle_cpu does, with
// cards on output ports 1 and 2 answering ROUNDTRIP after a frame went out):
//
// 1. A processor read sent right behind a card query to a port without
//    cards (nothing answers the query): p50 and p99 of the read's round
//    trip, beside the same read alone and a bare UDP echo measured in the
//    same run, as the ratio of the read behind the query to the read alone.
// 2. Two UDP peers that query a card each, the second 2 ms after the first
//    (port 1 and port 2): how many of the answers each got were its own, how
//    many the other's, and how many queries got none.
//
// The program binds its ports with VP_PORT_OFFSET; when it is not set, the
// benchmark picks a free offset and passes it on.
//
//   bench_pass_through_peers [--program PATH] [--count N] [--roundtrip US]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "bench/udp_loopback.h"

namespace {

constexpr uint16_t kCommandPort = 5008;
constexpr uint16_t kProcessor = 0xF100;
constexpr uint16_t kPc = 0xF010;
constexpr unsigned kHeader = 10;
constexpr int kAnswerMs = 1500;

uint16_t commandPort() { return static_cast<uint16_t>(kCommandPort + bench::portOffset()); }

// A read of 4 bytes at `address` of card 1 of output port `port` (from 1).
std::vector<uint8_t> cardQuery(uint8_t port, uint32_t address) {
    return bench::frameOf({0x01, 0x00, uint8_t(kPc), uint8_t(kPc >> 8), 0x10, 0x5C, 1, port, 0, 0x61,
                           uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24), 4,
                           0, 0, 0});
}

const std::vector<uint8_t> kRead =
    bench::frameOf({uint8_t(kProcessor), uint8_t(kProcessor >> 8), uint8_t(kPc), uint8_t(kPc >> 8), 0x10, 0, 0, 0, 0,
                    0x61, 0x00, 0x01, 0, 0, 16, 0});

void sendTo(int fd, uint16_t port, const std::vector<uint8_t>& f) {
    const sockaddr_in to = bench::loopback(port);
    ::sendto(fd, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The body of the next datagram within `ms`; empty when none came.
std::vector<uint8_t> receiveBody(int fd, int ms) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return {};
    uint8_t buf[4096];
    return bench::bodyOf(buf, ::recv(fd, buf, sizeof buf, 0));
}

// The card-RAM address an answer to cardQuery carries, or 0.
uint32_t answeredAddress(const std::vector<uint8_t>& b) {
    if (b.size() < kHeader + 6 || b[9] != 0x61 || (b[2] | b[3] << 8) == kProcessor) return 0;
    return uint32_t(b[kHeader] | b[kHeader + 1] << 8 | b[kHeader + 2] << 16 | uint32_t(b[kHeader + 3]) << 24);
}

// Round trips of the processor read, alone or right behind a card query to
// port 3 (no cards), in microseconds; the query's answer, if any, is not
// counted.
std::vector<double> readTrips(int fd, int count, bool behindQuery) {
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        if (behindQuery) sendTo(fd, commandPort(), cardQuery(3, 0x40));
        const auto t0 = bench::Clock::now();
        sendTo(fd, commandPort(), kRead);
        for (;;) {
            const std::vector<uint8_t> b = receiveBody(fd, kAnswerMs);
            if (b.empty()) {
                std::fprintf(stderr, "a read got no answer\n");
                return {};
            }
            if ((b[2] | b[3] << 8) != kProcessor) continue;
            us.push_back(std::chrono::duration<double, std::micro>(bench::Clock::now() - t0).count());
            break;
        }
    }
    return us;
}

struct Tally {
    int own = 0, foreign = 0, none = 0;
};

// Two peers, the second querying 2 ms after the first; each waits for one
// answer.
void twoPeers(int count, Tally* a, Tally* b) {
    const int fa = bench::boundSocket(0), fb = bench::boundSocket(0);
    for (int i = 0; i < count; ++i) {
        const uint32_t addrA = 0x100 + 2 * unsigned(i), addrB = addrA + 1;
        sendTo(fa, commandPort(), cardQuery(1, addrA));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sendTo(fb, commandPort(), cardQuery(2, addrB));
        for (auto [fd, mine, other, t] : {std::make_tuple(fa, addrA, addrB, a), std::make_tuple(fb, addrB, addrA, b)}) {
            const uint32_t got = answeredAddress(receiveBody(fd, kAnswerMs));
            if (got == mine) ++t->own;
            else if (got == other) ++t->foreign;
            else ++t->none;
        }
        // (a late answer of this round is not counted in the next)
        while (!receiveBody(fa, 0).empty() || !receiveBody(fb, 0).empty()) {
        }
    }
    ::close(fa);
    ::close(fb);
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = bench::defaultProgram();
    int count = 300;
    long roundTrip = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
        else if (!std::strcmp(argv[i], "--count")) count = std::max(10, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--roundtrip")) roundTrip = std::clamp(std::atol(argv[i + 1]), 0L, 100000L);
    }
    if (!std::getenv("VP_PORT_OFFSET") && !bench::useCommandPortOffset(26000)) return 1;
    bench::ProgramRun run;
    const bool started = run.start(program, false, [&](const bench::fs::path& root) {
        bench::fs::create_directories(root / "sim");
        std::ofstream(root / "sim/led_wall.conf") << "PORT1 = 4\nPORT2 = 4\nROUNDTRIP = " << roundTrip << "\n";
    });
    if (!started) return 1;
    std::printf("%s\n", run.waitUntilUp(3.0, 60.0, 20.0).c_str());

    bench::UdpEcho echo;
    const int client = bench::boundSocket(0);
    readTrips(client, 20, true);   // warm-up
    const std::vector<double> behind = readTrips(client, count, true);
    const std::vector<double> alone = readTrips(client, count, false);
    const std::vector<double> bare = bench::roundTripsUs(client, echo.port(), kRead, count);
    echo.stop();
    if (behind.empty() || alone.empty() || bare.empty()) return 1;
    using bench::percentile;
    std::printf("cards' round trip (ROUNDTRIP): %ld us; %d round trips each\n", roundTrip, count);
    std::printf("  read behind a query to absent cards: p50 %.1f us, p99 %.1f us\n", percentile(behind, 0.5),
                percentile(behind, 0.99));
    std::printf("  read alone:                          p50 %.1f us, p99 %.1f us\n", percentile(alone, 0.5),
                percentile(alone, 0.99));
    std::printf("  bare UDP echo (anchor):              p50 %.1f us\n", percentile(bare, 0.5));
    std::printf("  ratio behind / alone: p50 %.2f, p99 %.2f\n", percentile(behind, 0.5) / percentile(alone, 0.5),
                percentile(behind, 0.99) / percentile(alone, 0.99));

    const int pairs = std::max(10, count / 10);
    Tally a, b;
    twoPeers(pairs, &a, &b);
    std::printf("two peers 2 ms apart, %d queries each (ports 1 and 2):\n", pairs);
    std::printf("  first peer:  own %d, the other's %d, none %d\n", a.own, a.foreign, a.none);
    std::printf("  second peer: own %d, the other's %d, none %d\n", b.own, b.foreign, b.none);
    std::fflush(stdout);
    ::close(client);
    return 0;
}
