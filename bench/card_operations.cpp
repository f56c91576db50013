// How long the receiving-card operations take on the simulated LED wall with
// the FPGA manager's own thread running in real time (the GUI's 10 ms tick
// comes from a thread of this program), alone and while a PC tool reads one
// parameter over UDP every second: smart-mapping quick setup of port 1,
// parameter save, mapping enable, loading a scan file onto port 1, and the
// check and recovery of one swapped card from a recovery package. The wall is
// the default one (ports 1 and 2 with 4 cards each) with card 3 of port 1
// swapped. Each figure is the median of the runs, in milliseconds and in
// ticks, printed beside an anchor measured in the same run (the program's
// MD5 over 4 MiB) as a ratio. The UDP command port binds with VP_PORT_OFFSET
// when it is set, else with a free offset of its own.
//
//   bench_card_operations [--cards N] [--runs N]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/protocol_phy.h"
#include "comm/udpnetmanage.h"
#include "core/global.h"
#include "core/md5.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "ledout/rcv_frame.h"
#include "ledout/rcv_operations.h"
#include "ledout/rcv_recovery_file.h"
#include "ledout/rcv_route.h"
#include "platform/pf.h"
#include "sim/board.h"
#include "sim/ledwall/led_wall.h"
#include "sources/varkosource.h"
#include "tests/ledout/rcv_package.h"
#include "real_time.h"
#include "udp_loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kConfig = 0x1A2B;
constexpr int kReplacedCard = 3;   // counted from 1
constexpr int kPorts = 2;          // the default wall's ports with cards
constexpr int kPollMs = 1000;      // the PC tool's period
const char kScanFile[] = "/data/smartmapping/bench.scan";

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

using bench::boundSocket;
using bench::waitFor;
using bench::loopback;

// A PC tool that reads the two bytes at 0x300 over UDP once a second while
// it runs, counting the reads and the replies.
class Poller {
public:
    Poller() : fd_(boundSocket(0)) {
        std::vector<uint8_t> body = {0x00, 0xF1, 0x10, 0xF0, 0x10, 0, 0, 0, 0, 0x61, 0x00, 0x03, 0, 0, 2, 0};
        body.push_back(Utils::BCC(body.data(), static_cast<unsigned>(body.size())));
        request_.resize(protocol_phy::frameCapacity(body.size()));
        unsigned char flag = 0;
        request_.resize(protocol_phy().data_re_transf_meaning(request_.data(), body.data(),
                                                              static_cast<unsigned>(body.size()), &flag));
    }
    ~Poller() {
        stop();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void start() {
        stop_ = false;
        thread_ = std::thread([this] { loop(); });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int sent = 0, answered = 0;

private:
    void loop() {
        const sockaddr_in to = loopback(pf::port(udpnetManage::COMMAND_PORT));
        auto next = Clock::now();
        uint8_t buf[65536];
        while (!stop_) {
            ::sendto(fd_, request_.data(), request_.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ++sent;
            pollfd p = {fd_, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) == 1 && ::recv(fd_, buf, sizeof buf, 0) > 0) ++answered;
            next += std::chrono::milliseconds(kPollMs);
            while (!stop_ && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int fd_;
    std::vector<uint8_t> request_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Posts an operation as the receiving-card pages do and waits for its end;
// milliseconds and ticks it took, or a negative time when it never ended.
struct Took {
    double ms;
    unsigned ticks;
};
Took runOperation(uint8_t op, Poller* poller) {
    if (poller) poller->start();
    const unsigned t0 = G_timeTicks;
    const auto start = Clock::now();
    Took t = {-1, 0};
    if (g_send_para.post(op)) {
        fpga_manage::post_work();
        if (waitFor([] { return g_send_para.operation() == SEND_OP_IDLE; }, 120))
            t = {msSince(start), G_timeTicks - t0};
    }
    if (poller) poller->stop();
    return t;
}

// The anchor: the program's MD5 over 4 MiB, milliseconds (best of three).
double md5Anchor() {
    std::vector<uint8_t> data(4u << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    double best = 1e9;
    for (int r = 0; r < 3; ++r) {
        const auto t0 = Clock::now();
        MD5 md5(data.data(), data.size());
        volatile unsigned char first = md5.digest()[0];
        (void)first;
        best = std::min(best, msSince(t0));
    }
    return best;
}

Took median(std::vector<Took> v) {
    std::sort(v.begin(), v.end(), [](const Took& a, const Took& b) { return a.ms < b.ms; });
    return v[v.size() / 2];
}

// The UDP command port, on a free offset or VP_PORT_OFFSET's.
bool openCommandPort() {
    if (!bench::useCommandPortOffset(26000)) return false;
    udpnetManage* udp = udpnetManage::pInstance();
    return udp->server && udp->server->commandFd() >= 0;
}

struct Operation {
    const char* name;
    uint8_t op;
    std::vector<Took> alone, polled;
};

}  // namespace

int main(int argc, char** argv) {
    int cards = 4, runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--cards")) cards = std::clamp(std::atoi(argv[i + 1]), kReplacedCard, 64);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    }

    char tmpl[] = "/tmp/vp-bench-cards-XXXXXX";
    const char* root = ::mkdtemp(tmpl);
    if (!root) return 1;
    pf::setRoot(root);
    const std::string n = std::to_string(cards);
    const std::string wallText = "PORT1 = " + n + " config=1a2b replaced=" + std::to_string(kReplacedCard) +
                                 "\nPORT2 = " + n + " config=1a2b\n";
    std::filesystem::create_directories(pf::path("/sim"));
    std::ofstream(pf::path("/sim/led_wall.conf")) << wallText;
    sim::Board& board = sim::Board::install();
    g_debugSwitch = 0;

    bench::GuiTick tick;
    QevRamPara::pInstance();
    if (!openCommandPort()) {
        std::fprintf(stderr, "the UDP command port could not be opened\n");
        std::_Exit(1);
    }
    fpga_manage* fpga = bench::startFpgaManager();
    const bool up = waitFor(
        [&] {
            return fpga->get_fpga_status() == 1 && fpga->get_port_card_num(0) == cards &&
                   fpga->get_port_card_num(1) == cards;
        },
        60);
    if (!up) {
        std::fprintf(stderr, "FPGA 0 did not come up with %d cards on ports 1 and 2\n", cards);
        std::_Exit(1);
    }
    std::ofstream(pf::path("/data/rcvrecovery/JYFX"), std::ios::binary) << rcvpkg::samplePackage(kConfig, kPorts, cards).build();
    std::filesystem::create_directories(pf::path("/data/smartmapping"));
    std::ofstream(pf::path(kScanFile), std::ios::binary) << rcvpkg::sampleScan();
    g_jyfile_name = kScanFile;

    Poller poller;
    if (!poller.ok()) return 1;
    Operation ops[] = {{"smart-mapping quick setup", SEND_OP_SMART_MAPPING, {}, {}},
                       {"parameter save", SEND_OP_CURE_PARA, {}, {}},
                       {"mapping enable", SEND_OP_MAPPING_ENABLE, {}, {}},
                       {"load scan file", SEND_OP_LOAD_SCAN, {}, {}},
                       {"recovery check", SEND_OP_RECOVERY_CHECK, {}, {}},
                       {"recovery of one card", SEND_OP_RECOVERY, {}, {}}};
    for (int r = 0; r < runs; ++r)
        for (Poller* p : {static_cast<Poller*>(nullptr), &poller}) {
            board.wall->parseDescription(wallText);   // the card swapped again
            line_type = LINE_TYPE{};
            line_type.width = 128;
            line_type.height = 64;
            line_type.rows = 1;
            line_type.cols = static_cast<uint8_t>(cards);
            line_type.route_way = 10;
            g_send_para.setU32(SendPara::MAP_VALUE, 9);
            for (Operation& o : ops) {
                const Took t = runOperation(o.op, p);
                if (t.ms < 0) {
                    std::fprintf(stderr, "run %d: %s did not end%s\n", r + 1, o.name, p ? " with the poller" : "");
                    std::_Exit(1);
                }
                (p ? o.polled : o.alone).push_back(t);
            }
            if (!board.wall->card(0, kReplacedCard - 1).configured) {
                std::fprintf(stderr, "run %d: the swapped card was not recovered\n", r + 1);
                std::_Exit(1);
            }
        }

    const double anchor = md5Anchor();
    std::printf("receiving-card operations on the simulated wall, %d cards on ports 1 and 2, median of %d runs\n",
                cards, runs);
    std::printf("  %-26s %27s   %s\n", "", "alone", "with a 1 s UDP parameter read");
    for (const Operation& o : ops) {
        const Took a = median(o.alone), p = median(o.polled);
        std::printf("  %-26s %8.1f ms %5u ticks %6.1f x   %8.1f ms %5u ticks %6.1f x\n", o.name, a.ms, a.ticks,
                    a.ms / anchor, p.ms, p.ticks, p.ms / anchor);
    }
    std::printf("  reads answered while the operations ran: %d of %d\n", poller.answered, poller.sent);
    std::printf("  anchor: MD5 of 4 MiB %.1f ms (x = ratio of the time to the anchor)\n", anchor);
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::_Exit(0);
}
