// Round trip of a parameter read (group 0x61, 16 bytes of the image) over
// UDP on loopback against the command transport running on the simulated
// board, beside a bare UDP echo on the same machine in the same run. Prints
// p50 and p99 of both and their ratio. With --clients N, N clients ask at
// once, each sending its next request when the last is answered, for
// --seconds S against each; it prints the answers per second of both and
// their ratio. The transport binds its ports with VP_PORT_OFFSET when it is
// set; otherwise the benchmark picks a free offset.
//
//   bench_udp_roundtrip [--count N] [--clients N [--seconds S]]
#include <arpa/inet.h>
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
#include <thread>
#include <vector>

#include "comm/protocol_phy.h"
#include "comm/udpnetmanage.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "platform/host.h"
#include "platform/pf.h"
#include "sim/board.h"
#include "udp_loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::boundSocket;
using bench::loopback;
using bench::percentile;

// Round-trip times in microseconds of `count` request/answer pairs; the
// benchmark ends when one goes unanswered.
std::vector<double> measure(int client, uint16_t port, const std::vector<uint8_t>& request, int count) {
    std::vector<double> us = bench::roundTripsUs(client, port, request, count);
    if (us.empty()) std::exit(1);
    return us;
}

// Answers per second that `clients` clients get from `port` in `seconds`;
// the benchmark ends when one goes unanswered.
double answersPerSecond(uint16_t port, const std::vector<uint8_t>& request, int clients, double seconds) {
    const double rate = bench::answersPerSecond(port, request, clients, seconds);
    if (rate < 0) std::exit(1);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 5000;
    int clients = 0;
    double seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--count")) count = std::max(10, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--clients")) clients = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(0.5, std::atof(argv[i + 1]));
    }

    char tmpl[] = "/tmp/vp-bench-udp-XXXXXX";
    const char* root = ::mkdtemp(tmpl);
    if (!root) return 1;
    pf::setRoot(root);
    if (!bench::useCommandPortOffset(25000)) return 1;
    sim::Board::install();
    g_debugSwitch = 0;
    QevRamPara::pInstance();
    udpnetManage* udp = udpnetManage::pInstance();
    if (!udp->server || udp->server->commandFd() < 0) {
        std::fprintf(stderr, "UDP command port could not be opened\n");
        return 1;
    }

    // The request: read 16 bytes of the image at 0x100.
    std::vector<uint8_t> body = {0x00, 0xF1, 0x10, 0xF0, 0x10, 0, 0, 0, 0, 0x61, 0x00, 0x01, 0, 0, 16, 0};
    body.push_back(Utils::BCC(body.data(), static_cast<unsigned>(body.size())));
    std::vector<uint8_t> request(protocol_phy::frameCapacity(body.size()));
    unsigned char flag = 0;
    request.resize(protocol_phy().data_re_transf_meaning(request.data(), body.data(), static_cast<unsigned>(body.size()), &flag));

    // The bare echo: one thread answering every datagram at once.
    bench::UdpEcho echo;

    // The transport's threads are never stopped: leave without destructors.
    const auto finish = [root] {
        std::fflush(stdout);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        std::_Exit(0);
    };
    const int client = boundSocket(0);
    measure(client, pf::port(udpnetManage::COMMAND_PORT), request, 100);   // warm-up
    measure(client, echo.port(), request, 100);
    if (clients > 0) {
        const double dev = answersPerSecond(pf::port(udpnetManage::COMMAND_PORT), request, clients, seconds);
        const double bare = answersPerSecond(echo.port(), request, clients, seconds);
        echo.stop();
        std::printf("parameter read over UDP (group 0x61, 16 bytes), %d clients, %.1f s each\n", clients, seconds);
        std::printf("  device transport: %.0f answers/s\n", dev);
        std::printf("  bare UDP echo:    %.0f answers/s\n", bare);
        std::printf("  ratio device/echo: %.3f\n", dev / bare);
        finish();
    }
    const std::vector<double> dev = measure(client, pf::port(udpnetManage::COMMAND_PORT), request, count);
    const std::vector<double> bare = measure(client, echo.port(), request, count);
    echo.stop();

    const double d50 = percentile(dev, 0.50), d99 = percentile(dev, 0.99);
    const double b50 = percentile(bare, 0.50), b99 = percentile(bare, 0.99);
    std::printf("parameter read over UDP (group 0x61, 16 bytes), %d round trips each\n", count);
    std::printf("  device transport: p50 %.1f us, p99 %.1f us\n", d50, d99);
    std::printf("  bare UDP echo:    p50 %.1f us, p99 %.1f us\n", b50, b99);
    std::printf("  ratio device/echo: p50 %.2f, p99 %.2f (goal: device p99 under 2000 us: %s)\n", d50 / b50,
                d99 / b99, d99 < 2000.0 ? "met" : "NOT met");
    finish();
}
