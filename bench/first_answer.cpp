// How soon the program answers on its UDP and TCP command ports after its
// launch: starts it on a fresh device root and, as a PC would, sends a read
// of the parameter image every 0.2 s from the launch on over UDP, and over a
// TCP connection tried every 5 ms until the port takes it. Prints when the
// UDP port opened (seen in /proc/net/udp: the anchor, measured in the same
// run), when the first UDP answer came and its ratio to the anchor; when the
// TCP port took the connection and its first answer came, with that
// answer's ratio to the same anchor; the most UDP answers that arrived
// within one polling interval (more than one is a burst of stale replies);
// and whether a write and commit sent at the first answer are in the
// parameter file when the commit is answered.
//
//   bench_first_answer [--program PATH] [--seconds S] [--runs N]
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "bench/udp_loopback.h"
#include "core/ram_layout.h"

namespace {

constexpr uint16_t kCommandPort = 5008;
constexpr uint16_t kTcpPort = 5005;
constexpr uint16_t kProcessor = 0xF100;
constexpr double kPollS = 0.2;
constexpr double kStepS = 0.005;
constexpr uint8_t kGroupRead = 0x61, kGroupWrite = 0x60, kGroupRegister = 0xA0;
constexpr uint8_t kCommitReg = 11, kCommitBit = 0x02;
constexpr uint8_t kMarker = 61;

uint16_t commandPort() { return static_cast<uint16_t>(kCommandPort + bench::portOffset()); }
uint16_t tcpPort() { return static_cast<uint16_t>(kTcpPort + bench::portOffset()); }

// Whether a UDP socket is bound to `port` (any address), from /proc/net/udp.
bool udpPortOpen(uint16_t port) {
    std::ifstream f("/proc/net/udp");
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string slot, local;
        in >> slot >> local;
        const size_t colon = local.find(':');
        if (colon != std::string::npos && std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) return true;
    }
    return false;
}

std::vector<uint8_t> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The command group of a reply datagram, or -1 when it is no complete frame.
int replyGroup(const uint8_t* buf, ssize_t n) {
    std::vector<uint8_t> body(size_t(std::max<ssize_t>(n, 0)));
    unsigned char complete = 0;
    const unsigned len = n > 0 ? protocol_phy().data_transf_meaning(buf, body.data(), unsigned(n), &complete) : 0;
    return complete && len > 10 ? body[9] : -1;
}

int parameterFileByte(const bench::fs::path& root, unsigned imageOffset) {
    std::ifstream f(root / "data/ram_device_info", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t at = RAM_FILE_DATA + imageOffset - RAM_PERSIST_START;
    return all.size() > at ? uint8_t(all[at]) : -1;
}

// A PC tool on the TCP port: it connects as soon as the port takes it and
// polls like the UDP one; the time of its first read answered.
class TcpPoller {
public:
    ~TcpPoller() {
        if (fd_ >= 0) ::close(fd_);
    }
    // One try to connect (loopback refuses at once while nobody listens).
    void tryConnect() {
        if (fd_ >= 0) return;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in to = bench::loopback(tcpPort());
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            fd_ = fd;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    bool connected() const { return fd_ >= 0; }
    void send(const std::vector<uint8_t>& frame) {
        if (fd_ >= 0) (void)::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    // Reads what came; true when a read's answer completed.
    bool readAnswer() {
        bool answered = false;
        uint8_t buf[4096];
        for (ssize_t n; fd_ >= 0 && (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) {
            in_.insert(in_.end(), buf, buf + n);
            for (auto end = std::find(in_.begin(), in_.end(), protocol_phy::FRAME_END); end != in_.end();
                 end = std::find(in_.begin(), in_.end(), protocol_phy::FRAME_END)) {
                const std::vector<uint8_t> f(in_.begin(), end + 1);
                in_.erase(in_.begin(), end + 1);
                answered = answered || replyGroup(f.data(), ssize_t(f.size())) == kGroupRead;
            }
        }
        return answered;
    }

private:
    int fd_ = -1;
    std::vector<uint8_t> in_;
};

struct RunResult {
    double portOpen = -1, firstAnswer = -1, commitAnswered = -1;
    double tcpConnected = -1, tcpFirstAnswer = -1;
    int commitInFile = -1;
    int maxPerInterval = 0, polls = 0, answers = 0;
};

RunResult runOnce(const std::string& program, double seconds) {
    RunResult r;
    bench::ProgramRun run;
    if (!run.start(program, false)) std::exit(1);
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const sockaddr_in to = bench::loopback(commandPort());
    auto send = [&](const std::vector<uint8_t>& body) {
        const std::vector<uint8_t> f = bench::frameOf(body);
        ::sendto(sock, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    const std::vector<uint8_t> poll = bench::request(kProcessor, kGroupRead, [] {
        std::vector<uint8_t> d = le32(RAM_BRIGHTNESS);
        d.insert(d.end(), {16, 0});
        return d;
    }());
    std::vector<uint8_t> write = le32(RAM_BRIGHTNESS);
    write.insert(write.end(), {1, 0, 0, 0, kMarker});   // length 1, two spare bytes, the byte
    TcpPoller tcp;
    const std::vector<uint8_t> tcpPoll = bench::frameOf(poll);
    double nextPoll = 0;
    int inInterval = 0;
    bool commitSent = false;
    while (run.secondsSinceStart() < seconds && run.alive()) {
        const double now = run.secondsSinceStart();
        if (r.portOpen < 0 && udpPortOpen(commandPort())) r.portOpen = now;
        if (!tcp.connected()) {
            tcp.tryConnect();
            if (tcp.connected()) {
                r.tcpConnected = now;
                tcp.send(tcpPoll);
            }
        }
        if (now >= nextPoll) {
            r.maxPerInterval = std::max(r.maxPerInterval, inInterval);
            inInterval = 0;
            send(poll);
            tcp.send(tcpPoll);
            ++r.polls;
            nextPoll += kPollS;
        }
        if (tcp.readAnswer() && r.tcpFirstAnswer < 0) r.tcpFirstAnswer = run.secondsSinceStart();
        uint8_t buf[4096];
        for (ssize_t n; (n = ::recv(sock, buf, sizeof buf, 0)) > 0;) {
            const int group = replyGroup(buf, n);
            if (group == kGroupRead) {
                ++r.answers;
                ++inInterval;
                if (r.firstAnswer < 0) r.firstAnswer = run.secondsSinceStart();
            } else if (group == kGroupRegister && r.commitAnswered < 0) {
                r.commitAnswered = run.secondsSinceStart();
                r.commitInFile = parameterFileByte(run.root(), RAM_BRIGHTNESS) == kMarker;
            }
        }
        if (r.firstAnswer >= 0 && !commitSent) {
            send(bench::request(kProcessor, kGroupWrite, write));
            send(bench::request(kProcessor, kGroupRegister, {kCommitReg, kCommitBit, 0, kCommitBit}));
            commitSent = true;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kStepS));
    }
    r.maxPerInterval = std::max(r.maxPerInterval, inInterval);
    ::close(sock);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = bench::defaultProgram();
    double seconds = 8;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    }
    std::printf("UDP port %u and TCP port %u, a parameter read every %.1f s from the launch, %d runs of %.0f s\n",
                commandPort(), tcpPort(), kPollS, runs, seconds);
    for (int i = 0; i < runs; ++i) {
        const RunResult r = runOnce(program, seconds);
        std::printf("run %d: port open %.2f s, first answer %.2f s (%.2f s after the port opened, ratio %.2f to "
                    "the port's opening); answers %d of %d polls, at most %d within one poll interval; commit "
                    "answered %.2f s, %s\n",
                    i + 1, r.portOpen, r.firstAnswer, r.firstAnswer - r.portOpen,
                    r.portOpen > 0 ? r.firstAnswer / r.portOpen : 0.0, r.answers, r.polls, r.maxPerInterval,
                    r.commitAnswered, r.commitInFile == 1 ? "in the parameter file when answered"
                                                          : r.commitInFile == 0 ? "NOT in the parameter file"
                                                                                : "not answered");
        std::printf("       TCP: connected %.2f s, first answer %.2f s (ratio %.2f to the UDP port's opening; %.2f s "
                    "after the first UDP answer)\n",
                    r.tcpConnected, r.tcpFirstAnswer, r.portOpen > 0 ? r.tcpFirstAnswer / r.portOpen : 0.0,
                    r.tcpFirstAnswer - r.firstAnswer);
    }
    return 0;
}
