// The TCP command port beside other peers, on the running program (started
// on a fresh device root, as bench_idle_cpu does), each figure beside a bare
// TCP echo (one thread, poll, any number of clients) measured in the same
// run:
//
// 1. A PC that reads the parameter image once a second over its own
//    connection, as a PC tool polls, while a peer opens silent connections
//    (25 a second, kept open): the reads answered and the PC's connections
//    closed by the device; ratio of the share answered to the echo's.
// 2. Three clients asking small reads one after another beside a reader that
//    is slow but steady (1460-byte segments, 128 reads of 60 KB asked in one
//    write, more than the 4 MB a socket buffers at most on this host; 4 KiB
//    read every 100 ms): p50, p99 and the slowest of their round trips,
//    alone and beside the reader, the ratio of those p99 to the echo's, what
//    the slow reader got and whether the device dropped it (its log).
//
// The program binds its ports with VP_PORT_OFFSET; when it is not set, the
// benchmark picks a free offset and passes it on.
//
//   bench_tcp_peers [--program PATH] [--seconds S]
#include <algorithm>
#include <atomic>
#include <mutex>

#include "bench/tcp_loopback.h"

namespace {

using bench::Answer;
using bench::Clock;
using bench::connectTo;
using bench::msSince;
using bench::sendAll;

constexpr uint16_t kTcpPort = bench::kTcpCommandPort;
constexpr uint16_t kProcessor = 0xF100;
constexpr uint8_t kGroupRead = 0x61;
constexpr double kPcPollS = 1.0;
constexpr int kAnswerMs = 900;
constexpr double kSilentPerSecond = 25;
constexpr int kQuickClients = 3;
constexpr int kQuickGapMs = 20;
constexpr int kSegment = 1460;
constexpr unsigned kBigRead = 60000;
constexpr int kBigReads = 128;
constexpr size_t kSlowChunk = 4096;
constexpr int kSlowGapMs = 100;

size_t countInLog(const bench::fs::path& root, const std::string& what) {
    std::ifstream f(root / "data/varkojy/log/zadEnglneLog");
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t n = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
    return n;
}

std::vector<uint8_t> readRequest(uint32_t at, uint16_t n) {
    return bench::frameOf(bench::request(
        kProcessor, kGroupRead, {uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), uint8_t(at >> 24), uint8_t(n), uint8_t(n >> 8)}));
}

struct PollResult {
    int asked = 0, answered = 0, closed = 0;
};

// 1. A PC polling once a second while a peer opens silent connections.
PollResult pollBesideSilentPeers(uint16_t port, double seconds) {
    std::atomic<bool> stop{false};
    std::vector<int> silent;
    std::thread peer([&] {
        const auto start = Clock::now();
        for (int i = 0; !stop; ++i) {
            const int fd = connectTo(port);
            if (fd >= 0) silent.push_back(fd);
            const auto next = start + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>((i + 1) / kSilentPerSecond));
            std::this_thread::sleep_until(next);
        }
    });
    PollResult r;
    int pc = connectTo(port);
    const auto start = Clock::now();
    const std::vector<uint8_t> req = readRequest(0x100, 16);
    for (int i = 0; msSince(start) < seconds * 1000; ++i) {
        ++r.asked;
        const Answer a = pc < 0 ? bench::CLOSED : bench::ask(pc, req, kAnswerMs);
        if (a == bench::ANSWERED) ++r.answered;
        if (a == bench::CLOSED) {
            // As a PC tool does: it connects again for its next read.
            ++r.closed;
            if (pc >= 0) ::close(pc);
            pc = connectTo(port);
        }
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>((i + 1) * kPcPollS)));
    }
    stop = true;
    peer.join();
    if (pc >= 0) ::close(pc);
    for (int fd : silent) ::close(fd);
    return r;
}

struct SlowResult {
    size_t bytes = 0;
    int replies = 0;
};

struct Latency {
    double p50 = 0, p99 = 0, max = 0;
    int count = 0, unanswered = 0;
};

Latency latencyOf(std::vector<double> ms, int unanswered) {
    Latency l;
    l.count = int(ms.size());
    l.unanswered = unanswered;
    if (ms.empty()) return l;
    std::sort(ms.begin(), ms.end());
    l.p50 = ms[ms.size() / 2];
    l.p99 = ms[std::min(ms.size() - 1, size_t(0.99 * double(ms.size())))];
    l.max = ms.back();
    return l;
}

// 2. Clients asking one read after another, beside a slow reader or not.
Latency quickClients(uint16_t port, double seconds, bool besideSlowReader, SlowResult* slow) {
    std::atomic<bool> stop{false};
    std::thread reader;
    if (besideSlowReader) {
        reader = std::thread([&] {
            const int fd = connectTo(port, kSegment);
            std::vector<uint8_t> asks;
            for (int i = 0; i < kBigReads; ++i) {
                const std::vector<uint8_t> r = readRequest(0, uint16_t(kBigRead));
                asks.insert(asks.end(), r.begin(), r.end());
            }
            uint8_t buf[kSlowChunk];
            while (fd >= 0 && !stop && sendAll(fd, asks)) {
                int ends = 0;
                while (ends < kBigReads && !stop) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(kSlowGapMs));
                    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN)) {
                        ::close(fd);
                        return;
                    }
                    if (n > 0) {
                        slow->bytes += size_t(n);
                        ends += int(std::count(buf, buf + n, protocol_phy::FRAME_END));
                    }
                }
                slow->replies += ends;
            }
            if (fd >= 0) ::close(fd);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));   // its replies are queued
    }
    std::mutex m;
    std::vector<double> all;
    int unanswered = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < kQuickClients; ++c) {
        clients.emplace_back([&, c] {
            int fd = connectTo(port);
            std::vector<double> mine;
            int lost = 0;
            const auto start = Clock::now();
            const std::vector<uint8_t> req = readRequest(0x40 + 16 * unsigned(c), 6);
            while (msSince(start) < seconds * 1000) {
                const auto t = Clock::now();
                const Answer a = fd < 0 ? bench::CLOSED : bench::ask(fd, req, 5000);
                if (a == bench::ANSWERED) mine.push_back(msSince(t));
                else ++lost;
                if (a == bench::CLOSED) {
                    if (fd >= 0) ::close(fd);
                    fd = connectTo(port);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(kQuickGapMs));
            }
            if (fd >= 0) ::close(fd);
            std::lock_guard<std::mutex> lock(m);
            all.insert(all.end(), mine.begin(), mine.end());
            unanswered += lost;
        });
    }
    for (auto& t : clients) t.join();
    stop = true;
    if (reader.joinable()) reader.join();
    return latencyOf(all, unanswered);
}

void printLatency(const char* what, const Latency& l, const Latency& echo) {
    std::printf("  %-34s p50 %7.2f ms, p99 %7.2f ms, slowest %7.1f ms (%d answers, %d unanswered); p99 ratio to the "
                "echo %.1f\n",
                what, l.p50, l.p99, l.max, l.count, l.unanswered, echo.p99 > 0 ? l.p99 / echo.p99 : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = bench::defaultProgram();
    double seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(2.0, std::atof(argv[i + 1]));
    }
    if (!bench::fs::exists(program)) {
        std::fprintf(stderr, "program not found: %s (build the qevK58N target)\n", program.c_str());
        return 2;
    }
    const int offset = bench::usePortOffset();
    if (offset < 0) {
        std::fprintf(stderr, "no free port offset\n");
        return 1;
    }
    bench::ProgramRun run;
    if (!run.start(program, false)) return 2;
    const std::string up = run.waitUntilUp(2.0, 40.0, 20.0);
    if (!run.alive()) {
        std::fprintf(stderr, "the program ended during start-up\n");
        return 1;
    }
    const uint16_t port = uint16_t(kTcpPort + offset);
    std::printf("%s; TCP port %u\n", up.c_str(), port);
    bench::Echo echo;

    std::printf("1. a PC reading every %.0f s for %.0f s while a peer opens %.0f silent connections a second\n",
                kPcPollS, seconds, kSilentPerSecond);
    const PollResult dev = pollBesideSilentPeers(port, seconds);
    const PollResult bare = pollBesideSilentPeers(echo.port, seconds);
    const double devShare = dev.asked ? double(dev.answered) / dev.asked : 0;
    const double bareShare = bare.asked ? double(bare.answered) / bare.asked : 0;
    std::printf("  device: %d of %d reads answered, the PC's connection closed %d times\n", dev.answered, dev.asked,
                dev.closed);
    std::printf("  echo:   %d of %d answered, closed %d times\n", bare.answered, bare.asked, bare.closed);
    std::printf("  ratio of the share answered device/echo: %.2f\n", bareShare > 0 ? devShare / bareShare : 0.0);

    const double quickS = std::min(seconds, 10.0);
    std::printf("2. %d clients asking 6-byte reads one after another (%d ms apart) for %.0f s\n", kQuickClients,
                kQuickGapMs, quickS);
    SlowResult slow;
    const Latency echoL = quickClients(echo.port, quickS, false, nullptr);
    const Latency alone = quickClients(port, quickS, false, nullptr);
    const Latency beside = quickClients(port, quickS, true, &slow);
    printLatency("bare echo:", echoL, echoL);
    printLatency("device, alone:", alone, echoL);
    printLatency("device, beside the slow reader:", beside, echoL);
    std::printf("  slow reader (%d-byte segments, %d x %u-byte reads a write, %zu bytes every %d ms): %zu bytes, "
                "%d replies whole; the device logged \"does not read its replies\" %zu times\n",
                kSegment, kBigReads, kBigRead, kSlowChunk, kSlowGapMs, slow.bytes, slow.replies,
                countInLog(run.root(), "does not read its replies"));
    std::fflush(stdout);
    return run.alive() ? 0 : 1;
}
