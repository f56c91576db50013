// Answers a second on the TCP command port: several clients, each asking a
// small read of the parameter image and asking again as soon as it has the
// answer, for a few seconds; beside the same clients on a bare TCP echo (one
// thread, poll, any number of clients) measured in the same round, as the
// ratio of the program's answers to the echo's. Beside it, the CPU time the
// serving thread (the program's TCP thread, the echo's thread) spent on an
// answer, a figure that other load on the machine moves less.
//
// Several programs can be measured in one run (each --program, each started
// on a fresh device root with ports of its own): every round measures the
// echo and then each program in turn, so that all meet the same load on the
// machine; the first program's figure is also given as a ratio to each
// other's of the same round.
//
//   bench_tcp_clients [--program PATH]... [--clients N] [--seconds S] [--rounds R]
#include <algorithm>
#include <memory>

#include "bench/tcp_loopback.h"

namespace {

using bench::Clock;

constexpr uint16_t kProcessor = 0xF100;
constexpr uint8_t kGroupRead = 0x61;
constexpr unsigned kReadAt = 0x40, kReadBytes = 6;
constexpr int kAnswerMs = 2000;
const char kTcpThread[] = "tcp 5005";

// The CPU time of one thread so far, in clock ticks.
unsigned long long cpuTicks(const std::string& taskDir) {
    bench::ThreadSample s;
    return bench::readSample(taskDir, &s) ? s.ticks : 0;
}

struct Measured {
    double perSecond = 0;
    double cpuUsPerAnswer = 0;   // of the serving thread
};

// Answers a second of `clients` clients on `port` over `seconds`, and the
// CPU time per answer of the thread at `server` (/proc/<pid>/task/<tid>).
Measured measure(uint16_t port, const std::string& server, int clients, double seconds) {
    const std::vector<uint8_t> req = bench::frameOf(bench::request(
        kProcessor, kGroupRead,
        {uint8_t(kReadAt), uint8_t(kReadAt >> 8), 0, 0, uint8_t(kReadBytes), uint8_t(kReadBytes >> 8)}));
    std::atomic<long> answers{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            const int fd = bench::connectTo(port);
            while (!go) std::this_thread::yield();
            const auto start = Clock::now();
            long mine = 0;
            while (fd >= 0 && bench::msSince(start) < seconds * 1000 && bench::ask(fd, req, kAnswerMs) == bench::ANSWERED)
                ++mine;
            if (fd >= 0) ::close(fd);
            answers += mine;
        });
    }
    // Every client connected (and accepted) before the clock starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const unsigned long long ticks = cpuTicks(server);
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    Measured m;
    m.perSecond = double(answers) / std::chrono::duration<double>(Clock::now() - start).count();
    if (answers > 0)
        m.cpuUsPerAnswer = double(cpuTicks(server) - ticks) * 1e6 / double(::sysconf(_SC_CLK_TCK)) / double(answers);
    return m;
}

// The task folder of the program's TCP thread, or "".
std::string tcpThread(pid_t pid) {
    for (const auto& t : bench::threadSamples(pid))
        if (t.second.name == kTcpThread) return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(t.first);
    return "";
}

struct Range {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double at(double q) const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[std::min(s.size() - 1, size_t(q * double(s.size())))];
    }
};

struct Subject {
    std::string path;
    std::unique_ptr<bench::ProgramRun> run;
    uint16_t port = 0;
    std::string thread;   // its TCP thread's task folder
    Range ratio;          // to the echo
    Range toFirst;        // the first program's answers to this one's
    Range cpuRatio;       // CPU time per answer, to the echo's
    double last = 0;      // answers a second this round
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<Subject> programs;
    int clients = 4, rounds = 5;
    double seconds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--program")) programs.push_back(Subject{argv[i + 1], nullptr, 0, "", {}, {}, {}, 0});
        else if (!std::strcmp(argv[i], "--clients")) clients = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(0.5, std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (programs.empty()) programs.push_back(Subject{bench::defaultProgram(), nullptr, 0, "", {}, {}, {}, 0});
    int offset = bench::usePortOffset();
    for (Subject& p : programs) {
        if (!bench::fs::exists(p.path)) {
            std::fprintf(stderr, "program not found: %s (build the qevK58N target)\n", p.path.c_str());
            return 2;
        }
        if (offset < 0) {
            std::fprintf(stderr, "no free port offset\n");
            return 1;
        }
        ::setenv("VP_PORT_OFFSET", std::to_string(offset).c_str(), 1);
        p.run = std::make_unique<bench::ProgramRun>();
        if (!p.run->start(p.path, false)) return 2;
        p.port = uint16_t(bench::kTcpCommandPort + offset);
        offset = bench::freePortOffset(offset + 10);
    }
    for (Subject& p : programs) {
        const std::string up = p.run->waitUntilUp(2.0, 40.0, 20.0);
        if (!p.run->alive()) {
            std::fprintf(stderr, "%s ended during start-up\n", p.path.c_str());
            return 1;
        }
        p.thread = tcpThread(p.run->pid());
        std::printf("%s: %s; TCP port %u\n", p.path.c_str(), up.c_str(), p.port);
    }
    bench::Echo echo;
    const std::string echoThread = "/proc/self/task/" + std::to_string(echo.tid());
    std::printf("%d clients asking %u-byte reads, each as soon as it has the last answer, %.1f s a measurement\n",
                clients, kReadBytes, seconds);
    std::printf("each round: answers a second (ratio to the echo's; CPU time an answer took its serving thread, "
                "ratio to the echo's)\n");
    for (int r = 0; r < rounds; ++r) {
        const Measured e = measure(echo.port, echoThread, clients, seconds);
        const double anchor = e.perSecond;
        std::printf("round %d: echo %.0f, %.1f us", r + 1, anchor, e.cpuUsPerAnswer);
        for (Subject& p : programs) {
            const Measured m = measure(p.port, p.thread, clients, seconds);
            p.last = m.perSecond;
            p.ratio.add(anchor > 0 ? p.last / anchor : 0);
            const double cpu = e.cpuUsPerAnswer > 0 ? m.cpuUsPerAnswer / e.cpuUsPerAnswer : 0;
            p.cpuRatio.add(cpu);
            std::printf("; %.0f (%.2f), %.1f us (%.2f)", p.last, anchor > 0 ? p.last / anchor : 0, m.cpuUsPerAnswer, cpu);
        }
        for (Subject& p : programs) p.toFirst.add(p.last > 0 ? programs.front().last / p.last : 0);
        std::printf("\n");
        std::fflush(stdout);
    }
    for (size_t i = 0; i < programs.size(); ++i) {
        const Subject& p = programs[i];
        std::printf("%s: answers a second, ratio to the echo %.2f (%.2f-%.2f over %d rounds); CPU time an answer, "
                    "ratio to the echo %.2f (%.2f-%.2f)",
                    p.path.c_str(), p.ratio.at(0.5), p.ratio.at(0), p.ratio.at(1), rounds, p.cpuRatio.at(0.5),
                    p.cpuRatio.at(0), p.cpuRatio.at(1));
        if (i > 0)
            std::printf("; the first program's answers to its own %.2f (%.2f-%.2f)", p.toFirst.at(0.5),
                        p.toFirst.at(0), p.toFirst.at(1));
        std::printf("\n");
    }
    bool alive = true;
    for (const Subject& p : programs) alive = alive && p.run->alive();
    return alive ? 0 : 1;
}
