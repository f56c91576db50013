// Several PC tools asking the receiving cards at full speed, on the running
// program (started on a fresh device root, as bench_pass_through_peers does,
// with 32 cards on output ports 1 and 2, which share one port pair and its
// receive RAM of 16 answers): 8 peers, 4 over UDP and 4 over TCP, each
// sending bursts of reads of card RAM (more than 16 a burst: UDP one
// datagram a read, TCP the whole burst in one write) and waiting for the
// burst's answers before the next, for a few seconds; with the cards
// answering 0.3 ms and 30 ms after a frame went out (ROUNDTRIP), one program
// run each.
//
// Each read asks for an address that names its peer and its place, so an
// answer tells whose request it answers. Printed per round trip: the
// answers each peer got to its own reads (own), to another peer's (foreign),
// the refusals it was told, and its reads that got neither within a second
// and a half after the burst's last reply (lost); the p50 and p99 of the
// time from a burst's write to each own answer, beside a bare UDP echo
// measured in the same run (the anchor), as the ratio of the p50 and p99 to
// the cards' round trip plus the echo.
//
// The program binds its ports with VP_PORT_OFFSET; when it is not set, the
// benchmark picks a free offset and passes it on.
//
//   bench_card_bursts [--program PATH] [--seconds S] [--burst N] [--roundtrip US]...
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "bench/tcp_loopback.h"
#include "bench/udp_loopback.h"

namespace {

using bench::Clock;

constexpr int kCards = 32;
constexpr int kUdpPeers = 4, kTcpPeers = 4;
constexpr uint16_t kPc = 0xF010;
constexpr unsigned kHeader = 10;
constexpr uint8_t kGroupRead = 0x61, kRefused = 1;
constexpr size_t kReadAnswer = kHeader + 8 + 4 + 1;   // address, length, 2 bytes 0, 4 bytes read, check byte
constexpr int kQuietMs = 1500;
constexpr int kEchoCount = 500;

// A read of 4 bytes of `card` of output port `port` (from 1) at an address
// that names peer `peer` and its read `seq`.
std::vector<uint8_t> cardRead(uint8_t port, uint16_t card, unsigned peer, unsigned seq) {
    const uint32_t address = uint32_t(peer) << 24 | (seq & 0xFFFFFF);
    return bench::frameOf({uint8_t(card), uint8_t(card >> 8), uint8_t(kPc), uint8_t(kPc >> 8), 0x10, 0x5C, 1, port, 0,
                           kGroupRead, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                           uint8_t(address >> 24), 4, 0, 0, 0});
}

struct Tally {
    unsigned long own = 0, foreign = 0, refused = 0, lost = 0;
    std::vector<double> latencyUs;   // of own answers
};

// Cuts the frames out of what a peer receives (a TCP stream, or datagrams).
class Frames {
public:
    template <class F>
    void take(const uint8_t* p, ssize_t n, F&& each) {
        for (ssize_t i = 0; i < n; ++i) {
            pending_.push_back(p[i]);
            if (p[i] != protocol_phy::FRAME_END) continue;
            each(bench::bodyOf(pending_.data(), ssize_t(pending_.size())));
            pending_.clear();
        }
    }

private:
    std::vector<uint8_t> pending_;
};

// One peer: bursts until `end`, each waited for until all its reads got a
// reply or nothing came for kQuietMs.
void runPeer(unsigned peer, bool tcp, int burst, Clock::time_point end, Tally* t) {
    const uint16_t udpPort = uint16_t(bench::kUdpCommandPort + bench::portOffset());
    const int fd = tcp ? bench::connectTo(uint16_t(bench::kTcpCommandPort + bench::portOffset())) : bench::boundSocket(0);
    if (fd < 0) return;
    const sockaddr_in to = bench::loopback(udpPort);
    Frames frames;
    // Two peers on a port (1 or 2), each reading its own cards.
    const uint8_t port = uint8_t(1 + peer % 2);
    unsigned seq = 0;
    while (Clock::now() < end) {
        const unsigned first = seq;
        std::vector<uint8_t> write;
        const auto sentAt = Clock::now();
        for (int i = 0; i < burst; ++i, ++seq) {
            const std::vector<uint8_t> f = cardRead(port, uint16_t((seq + peer) % kCards), peer, seq);
            if (tcp) write.insert(write.end(), f.begin(), f.end());
            else ::sendto(fd, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        if (tcp && !bench::sendAll(fd, write)) break;
        std::vector<bool> replied(size_t(burst), false);
        int left = burst;
        auto last = Clock::now();
        uint8_t buf[65536];
        while (left > 0 && bench::msSince(last) < kQuietMs) {
            pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, kQuietMs - int(bench::msSince(last))) != 1) break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            last = Clock::now();
            frames.take(buf, n, [&](const std::vector<uint8_t>& b) {
                if (b.size() == kHeader + 2 && b[kHeader] == kRefused) {
                    // (a refusal carries no address: it is counted)
                    --left;
                    ++t->refused;
                    return;
                }
                if (b.size() != kReadAnswer || b[9] != kGroupRead) return;
                const uint32_t address = uint32_t(b[kHeader] | b[kHeader + 1] << 8 | b[kHeader + 2] << 16 |
                                                  uint32_t(b[kHeader + 3]) << 24);
                const unsigned who = address >> 24, at = address & 0xFFFFFF;
                if (who != peer || at < first || at >= first + unsigned(burst) || replied[at - first]) {
                    ++t->foreign;
                    return;
                }
                replied[at - first] = true;
                --left;
                ++t->own;
                t->latencyUs.push_back(std::chrono::duration<double, std::micro>(last - sentAt).count());
            });
        }
        t->lost += unsigned(left);
    }
    ::close(fd);
}

// One program run with the cards at `roundTrip` us: the peers' tallies.
bool measure(const std::string& program, long roundTrip, int seconds, int burst) {
    bench::ProgramRun run;
    const bool started = run.start(program, false, [&](const bench::fs::path& root) {
        bench::fs::create_directories(root / "sim");
        std::ofstream(root / "sim/led_wall.conf")
            << "PORT1 = " << kCards << "\nPORT2 = " << kCards << "\nROUNDTRIP = " << roundTrip << "\n";
    });
    if (!started) return false;
    std::printf("%s\n", run.waitUntilUp(3.0, 60.0, 20.0).c_str());

    bench::UdpEcho echo;
    const int client = bench::boundSocket(0);
    const std::vector<double> bare = bench::roundTripsUs(client, echo.port(), cardRead(1, 0, 0, 0), kEchoCount);
    echo.stop();
    ::close(client);
    if (bare.empty()) return false;

    std::vector<Tally> tallies(kUdpPeers + kTcpPeers);
    std::vector<std::thread> peers;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (unsigned i = 0; i < tallies.size(); ++i)
        peers.emplace_back(runPeer, i, i >= unsigned(kUdpPeers), burst, end, &tallies[i]);
    for (std::thread& t : peers) t.join();

    Tally all;
    std::printf("cards' round trip (ROUNDTRIP) %ld us; %d UDP and %d TCP peers, bursts of %d reads, %d s\n", roundTrip,
                kUdpPeers, kTcpPeers, burst, seconds);
    for (unsigned i = 0; i < tallies.size(); ++i) {
        const Tally& t = tallies[i];
        std::printf("  peer %u (%s): own %lu, foreign %lu, refused %lu, lost %lu\n", i, i < unsigned(kUdpPeers) ? "UDP" : "TCP",
                    t.own, t.foreign, t.refused, t.lost);
        all.own += t.own;
        all.foreign += t.foreign;
        all.refused += t.refused;
        all.lost += t.lost;
        all.latencyUs.insert(all.latencyUs.end(), t.latencyUs.begin(), t.latencyUs.end());
    }
    std::printf("  all: own %lu, foreign %lu, refused %lu, lost %lu\n", all.own, all.foreign, all.refused, all.lost);
    const double echo50 = bench::percentile(bare, 0.5);
    std::printf("  bare UDP echo (anchor): p50 %.1f us\n", echo50);
    if (!all.latencyUs.empty()) {
        const double p50 = bench::percentile(all.latencyUs, 0.5), p99 = bench::percentile(all.latencyUs, 0.99);
        std::printf("  own answer after its burst's write: p50 %.1f us, p99 %.1f us\n", p50, p99);
        std::printf("  ratio to (round trip + echo): p50 %.2f, p99 %.2f\n", p50 / (double(roundTrip) + echo50),
                    p99 / (double(roundTrip) + echo50));
    }
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = bench::defaultProgram();
    int seconds = 10, burst = 24;
    std::vector<long> roundTrips;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--burst")) burst = std::clamp(std::atoi(argv[i + 1]), 1, 200);
        else if (!std::strcmp(argv[i], "--roundtrip")) roundTrips.push_back(std::clamp(std::atol(argv[i + 1]), 0L, 100000L));
    }
    if (roundTrips.empty()) roundTrips = {300, 30000};
    if (bench::usePortOffset() < 0) return 1;
    for (long rt : roundTrips)
        if (!measure(program, rt, seconds, burst)) return 1;
    return 0;
}
