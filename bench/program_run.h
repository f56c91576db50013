// What the benchmarks that run the whole program share: start it on a fresh
// device root (Qt's offscreen platform, its output discarded), ask it over
// its UDP command port whether it is up, read its threads from /proc, and
// stop it.
//
// The run keeps VP_PORT_OFFSET from the environment (so that it binds the
// same ports as the caller expects and no other run's) and sets VP_ROOT and
// VP_TRACE itself; every other VP_ variable of the caller is left out.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/protocol_phy.h"
#include "core/utils.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline int portOffset() {
    const char* env = std::getenv("VP_PORT_OFFSET");
    return env ? std::atoi(env) : 0;
}

// The qevK58N program beside the benchmark's folder.
inline std::string defaultProgram() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "qevK58N").string();
}

// CPU time and context switches of one thread (or the whole process).
struct ThreadSample {
    std::string name;
    unsigned long long ticks = 0;   // utime + stime, clock ticks
    unsigned long long switches = 0;   // voluntary + involuntary: the times it was put to sleep or preempted
};

// From /proc/<pid>[/task/<tid>]: stat (name, utime, stime) and status
// (voluntary_ctxt_switches, nonvoluntary_ctxt_switches).
inline bool readSample(const std::string& dir, ThreadSample* out) {
    std::ifstream stat(dir + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    out->name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    out->ticks = utime + stime;
    std::ifstream status(dir + "/status");
    out->switches = 0;
    while (std::getline(status, line)) {
        unsigned long long n = 0;
        if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %llu", &n) == 1 ||
            std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %llu", &n) == 1)
            out->switches += n;
    }
    return true;
}

// Every thread of a process by its id (the main thread's id is the pid).
inline std::map<int, ThreadSample> threadSamples(pid_t pid) {
    std::map<int, ThreadSample> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadSample s;
        if (readSample(e.path().string(), &s)) out[std::stoi(e.path().filename().string())] = s;
    }
    return out;
}

// The framed request for a command body (its check byte is added).
inline std::vector<uint8_t> frameOf(std::vector<uint8_t> body) {
    body.push_back(Utils::BCC(body.data(), static_cast<unsigned>(body.size())));
    std::vector<uint8_t> out(protocol_phy::frameCapacity(body.size()));
    unsigned char flag = 0;
    out.resize(protocol_phy().data_re_transf_meaning(out.data(), body.data(), static_cast<unsigned>(body.size()), &flag));
    return out;
}

// The body (check byte included) of a frame received in `n` bytes; empty
// when they hold no complete frame.
inline std::vector<uint8_t> bodyOf(const uint8_t* buf, ssize_t n) {
    std::vector<uint8_t> body(n > 0 ? size_t(n) : 0);
    unsigned char complete = 0;
    const unsigned len = n > 0 ? protocol_phy().data_transf_meaning(buf, body.data(), unsigned(n), &complete) : 0;
    if (!complete) return {};
    body.resize(len);
    return body;
}

// A body of command group `group` from the PC to `dest` with `data`.
inline std::vector<uint8_t> request(uint16_t dest, uint8_t group, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b = {uint8_t(dest), uint8_t(dest >> 8), 0x10, 0xF0, 0, 0, 0, 0, 0, group};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The program under measurement.
class ProgramRun {
public:
    // `prepare` may write files under the fresh root before the start.
    bool start(const std::string& program, bool trace, const std::function<void(const fs::path&)>& prepare = {}) {
        char tmpl[] = "/tmp/vp-bench-run-XXXXXX";
        const char* dir = ::mkdtemp(tmpl);
        if (!dir) {
            std::perror("mkdtemp");
            return false;
        }
        root_ = dir;
        if (prepare) prepare(root_);
        return spawn(program, trace);
    }

    // Ends the program at once (SIGKILL), as a power cut would; its root
    // stays for the next start.
    void killNow() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    // Starts the program again on the same root.
    bool restart(const std::string& program, bool trace) { return spawn(program, trace); }

    ~ProgramRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (sock_ >= 0) ::close(sock_);
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    pid_t pid() const { return pid_; }
    const fs::path& root() const { return root_; }
    bool alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    // The VP_PORT_OFFSET it was started with.
    int offset() const { return offset_; }
    double secondsSinceStart() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

    // Sends one request body to the UDP command port; its reply body (after
    // the header), empty when none came within `ms`.
    std::vector<uint8_t> ask(const std::vector<uint8_t>& body, int ms = 500) {
        const std::vector<uint8_t> f = frameOf(body);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(kCommandPort + offset_));
        ::sendto(sock_, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p = {sock_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return {};
        uint8_t buf[4096];
        const std::vector<uint8_t> reply = bodyOf(buf, ::recv(sock_, buf, sizeof buf, 0));
        if (reply.size() <= kHeader) return {};
        return std::vector<uint8_t>(reply.begin() + kHeader, reply.end() - 1);
    }

    // Waits until FPGA 0 reports itself up (its state register, read over
    // the command port) and then `settleS` more for the receiving cards to be
    // counted; or, when that does not come within `limitS` of the start,
    // until `fallbackS` after the start. Returns a line saying which.
    std::string waitUntilUp(double settleS, double limitS, double fallbackS) {
        constexpr uint8_t kStateReg = 80, kStateUp = 3;
        while (secondsSinceStart() < limitS && alive()) {
            const std::vector<uint8_t> r = ask(request(0xF000, 0xA1, {kStateReg, 0x5A}), 250);
            if (r.size() >= 2 && r[0] == 0 && r[1] == kStateUp) {
                const double upAt = secondsSinceStart();
                std::this_thread::sleep_for(std::chrono::duration<double>(settleS));
                char line[128];
                std::snprintf(line, sizeof line, "FPGA 0 up %.1f s after the start, measured from %.1f s", upAt,
                              secondsSinceStart());
                return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        const double left = fallbackS - secondsSinceStart();
        if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
        char line[128];
        std::snprintf(line, sizeof line, "FPGA 0 not seen up within %.0f s: measured from %.1f s", limitS,
                      secondsSinceStart());
        return line;
    }

private:
    bool spawn(const std::string& program, bool trace) {
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VP_", 3) != 0 || std::strncmp(*e, "VP_PORT_OFFSET=", 15) == 0)
                envStore.emplace_back(*e);
        envStore.push_back("VP_ROOT=" + root_.string());
        envStore.push_back(trace ? "VP_TRACE=1" : "VP_TRACE=0");
        std::vector<char*> env;
        for (auto& s : envStore) env.push_back(s.data());
        env.push_back(nullptr);
        std::string a0 = program, a1 = "-platform", a2 = "offscreen";
        char* args[] = {a0.data(), a1.data(), a2.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, args, env.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(rc));
            pid_ = 0;
            return false;
        }
        started_ = Clock::now();
        offset_ = portOffset();
        if (sock_ < 0) sock_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        return true;
    }

    static constexpr unsigned kCommandPort = 5008;
    static constexpr unsigned kHeader = 10;
    pid_t pid_ = 0;
    fs::path root_;
    int sock_ = -1;
    int offset_ = 0;
    Clock::time_point started_;
};

}  // namespace bench
