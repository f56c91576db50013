// A commit flood: PC tools over UDP committing the parameters back to back
// (each sends its next commit when the last is answered) on the running
// program (started on a fresh device root, as bench_idle_cpu does), for
// --seconds S with --peers N tools: the commits answered done per second,
// beside the answers per second the same tools get from a bare UDP echo in
// the same run, and their ratio; and the program's CPU time a commit (less
// swayed by a loaded machine than the rate) and its page faults a commit.
//
// The program binds its ports with VP_PORT_OFFSET; when it is not set, the
// benchmark picks a free offset and passes it on.
//
//   bench_commit_flood [--program PATH] [--peers N] [--seconds S]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/program_run.h"
#include "bench/reads_beside.h"
#include "bench/udp_loopback.h"

namespace {

constexpr uint16_t kProcessor = 0xF100;
constexpr uint8_t kRegister = 0xA0;
constexpr uint8_t kCommitReg = 11, kCommitBit = 0x02;
const std::vector<uint8_t> kCommitFrame =
    bench::frameOf(bench::request(kProcessor, kRegister, {kCommitReg, kCommitBit, 0, kCommitBit}));

// Whether a datagram is a commit's answer with status 0 (done).
bool committed(const uint8_t* buf, size_t n) {
    const std::vector<uint8_t> b = bench::bodyOf(buf, static_cast<ssize_t>(n));
    return b.size() > 10 && b[9] == kRegister && b[10] == 0;
}

// The minor page faults of a process so far (field 10 of its stat): memory
// given back to the system and taken again faults each page anew.
unsigned long long minorFaults(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 3; rest >> field; ++i)
        if (i == 10) return std::stoull(field);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int peers = 2;
    double seconds = 10;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && !std::strcmp(argv[i], "--peers")) peers = std::max(1, std::atoi(argv[++i]));
        else if (i + 1 < argc && !std::strcmp(argv[i], "--seconds")) seconds = std::max(1.0, std::atof(argv[++i]));
        else rest.push_back(argv[i]);
    }
    int count = 0;   // (no reads here)
    bench::ProgramRun run;
    if (!bench::startProgram(static_cast<int>(rest.size()), rest.data(), 29000, run, count)) return 1;

    // Warm-up: the first commits write the parameter file afresh.
    if (bench::answersPerSecond(bench::commandPort(), kCommitFrame, 1, 1.0, committed) < 0) return 1;
    const std::string proc = "/proc/" + std::to_string(run.pid());
    bench::ThreadSample before, after;
    bench::readSample(proc, &before);
    const unsigned long long faultsBefore = minorFaults(run.pid());
    const double commits = bench::answersPerSecond(bench::commandPort(), kCommitFrame, peers, seconds, committed);
    bench::readSample(proc, &after);
    const unsigned long long faults = minorFaults(run.pid()) - faultsBefore;
    bench::UdpEcho echo;
    const double bare = bench::answersPerSecond(echo.port(), kCommitFrame, peers, seconds);
    echo.stop();
    if (commits < 0 || bare < 0) return 1;
    std::printf("commits over UDP (group 0xA0), %d tools committing back to back, %.1f s each\n", peers, seconds);
    std::printf("  commits answered done: %.0f/s\n", commits);
    std::printf("  bare UDP echo (anchor): %.0f answers/s\n", bare);
    std::printf("  ratio commits/echo: %.4f\n", commits / bare);
    const double cpuUs = 1e6 * double(after.ticks - before.ticks) / double(::sysconf(_SC_CLK_TCK));
    const double n = std::max(1.0, commits * seconds);
    std::printf("  program's CPU a commit: %.1f us; its page faults a commit: %.2f\n", cpuUs / n, double(faults) / n);
    std::fflush(stdout);
    return 0;
}
