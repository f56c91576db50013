// How long the receiving-card operations take on the simulated LED wall with
// the FPGA manager's own thread running in real time (the GUI's 10 ms tick
// comes from a thread of this program): a smart-mapping quick setup of one
// port, and the check and recovery of one swapped card from a recovery
// package. Each figure is the median of the runs, in milliseconds and in
// ticks, printed beside an anchor measured in the same run (the program's
// MD5 over 4 MiB) as a ratio. The program opens no sockets.
//
//   bench_card_operations [--cards N] [--runs N]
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

#include "core/global.h"
#include "core/md5.h"
#include "core/qevrampara.h"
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

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kConfig = 0x1A2B;
constexpr int kReplacedCard = 3;   // counted from 1

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

bool waitFor(const std::function<bool()>& pred, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Posts an operation as the receiving-card pages do and waits for its end;
// milliseconds and ticks it took, or a negative time when it never ended.
struct Took {
    double ms;
    unsigned ticks;
};
Took runOperation(uint8_t op) {
    const unsigned t0 = G_timeTicks;
    const auto start = Clock::now();
    if (!g_send_para.post(op)) return {-1, 0};
    fpga_manage::post_work();
    if (!waitFor([] { return g_send_para.operation() == SEND_OP_IDLE; }, 120)) return {-1, 0};
    return {msSince(start), G_timeTicks - t0};
}

// One screen with its configuration for every card and one net on port 0:
// each card gets its position, a register and a save.
std::string recoveryPackage(int cards) {
    using rcvpkg::record;
    rcvpkg::Package p;
    rcvpkg::Screen s;
    s.configId = kConfig;
    s.para = {record(RCV_OP_WRITE, RCV_TARGET_RAM, std::vector<uint8_t>(40, 0xC3), 0x2000),
              record(RCV_OP_RAM2FLASH, RCV_TARGET_FLASH, {})};
    rcvpkg::Net net;
    net.ledx = 0;
    for (int c = 0; c < cards; ++c)
        net.cards.push_back({record(RCV_OP_WRITE, RCV_TARGET_RAM, {static_cast<uint8_t>(c * 16), 0, 0, 0}, 0x180),
                             record(RCV_OP_WRITE, RCV_TARGET_REGISTER, {5, 0xFF, 1, static_cast<uint8_t>(0x50 + c)}),
                             record(RCV_OP_RAM2FLASH, RCV_TARGET_FLASH, {})});
    s.nets = {net};
    p.screens = {s};
    return p.build();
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

void print(const char* what, const Took& t, double anchor) {
    std::printf("  %-28s %8.1f ms  %5u ticks  ratio to anchor %7.1f\n", what, t.ms, t.ticks, t.ms / anchor);
}

}  // namespace

int main(int argc, char** argv) {
    int cards = 8, runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--cards")) cards = std::clamp(std::atoi(argv[i + 1]), kReplacedCard, 64);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    }

    char tmpl[] = "/tmp/vp-bench-cards-XXXXXX";
    const char* root = ::mkdtemp(tmpl);
    if (!root) return 1;
    pf::setRoot(root);
    const std::string wallText = "PORT1 = " + std::to_string(cards) + " config=1a2b replaced=" +
                                 std::to_string(kReplacedCard) + "\n";
    std::filesystem::create_directories(pf::path("/sim"));
    std::ofstream(pf::path("/sim/led_wall.conf")) << wallText;
    sim::Board& board = sim::Board::install();
    g_debugSwitch = 0;

    // The GUI's tick.
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        auto next = Clock::now();
        while (!stop) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            ++G_timeTicks;
        }
    });

    QevRamPara::pInstance();
    varkosource* src = varkosource::pInstance();
    fpga_manage* fpga = fpga_manage::pInstance();   // starts the manager's thread
    g_fpga_c331_start = 1;
    fpga->pad_s5p210_a = fpga_pad::HIGH;            // as the source manager releases FPGA 0
    src->s5p210_state[0] = 2;
    const bool up = waitFor([&] { return fpga->get_fpga_status() == 1 && fpga->get_port_card_num(0) == cards; }, 60);
    if (!up) {
        std::fprintf(stderr, "FPGA 0 did not come up with %d cards on port 1\n", cards);
        std::_Exit(1);
    }
    std::ofstream(pf::path("/data/rcvrecovery/JYFX"), std::ios::binary) << recoveryPackage(cards);

    std::vector<Took> quick, check, recovery;
    for (int r = 0; r < runs; ++r) {
        line_type = LINE_TYPE{};
        line_type.width = 128;
        line_type.height = 64;
        line_type.rows = 1;
        line_type.cols = static_cast<uint8_t>(cards);
        line_type.route_way = 10;
        quick.push_back(runOperation(SEND_OP_SMART_MAPPING));

        board.wall->parseDescription(wallText);   // the card swapped again
        check.push_back(runOperation(SEND_OP_RECOVERY_CHECK));
        recovery.push_back(runOperation(SEND_OP_RECOVERY));
        if (!board.wall->card(0, kReplacedCard - 1).configured) {
            std::fprintf(stderr, "run %d: the swapped card was not recovered\n", r + 1);
            std::_Exit(1);
        }
    }
    for (const auto* v : {&quick, &check, &recovery})
        for (const Took& t : *v)
            if (t.ms < 0) {
                std::fprintf(stderr, "an operation did not end\n");
                std::_Exit(1);
            }

    const double anchor = md5Anchor();
    std::printf("receiving-card operations on the simulated wall, %d cards on port 1, median of %d runs\n", cards,
                runs);
    print("smart-mapping quick setup", median(quick), anchor);
    print("recovery check", median(check), anchor);
    print("recovery of one card", median(recovery), anchor);
    std::printf("  anchor: MD5 of 4 MiB              %8.1f ms\n", anchor);
    std::fflush(stdout);
    stop = true;
    ticker.join();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::_Exit(0);
}
