// How long a PC's card query takes over UDP against how long the cards take
// to answer it: a read of 4 bytes of card 1's RAM on output port 1, passed
// through the FPGA to the simulated LED wall, whose cards answer a round trip
// (ROUNDTRIP) after the frame went out. The FPGA manager's thread and the
// GUI's 10 ms tick run in real time. Printed beside it, measured in the same
// run: a parameter read of the processor over the same UDP port (the
// transport's own time) and a bare UDP echo (the anchor); the ratio compares
// the card query with the cards' round trip plus the echo. The UDP command
// port binds with VP_PORT_OFFSET when it is set, else with a free offset of
// its own.
//
//   bench_card_query [--count N] [--roundtrip US]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "comm/udpnetmanage.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"
#include "program_run.h"
#include "real_time.h"
#include "sim/board.h"
#include "udp_loopback.h"

namespace {

constexpr int kCards = 4;

}  // namespace

int main(int argc, char** argv) {
    int count = 1000;
    long roundTrip = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--count")) count = std::max(10, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--roundtrip")) roundTrip = std::clamp(std::atol(argv[i + 1]), 0L, 100000L);
    }

    char tmpl[] = "/tmp/vp-bench-card-query-XXXXXX";
    const char* root = ::mkdtemp(tmpl);
    if (!root) return 1;
    pf::setRoot(root);
    std::filesystem::create_directories(pf::path("/sim"));
    std::ofstream(pf::path("/sim/led_wall.conf"))
        << "PORT1 = " << kCards << "\nROUNDTRIP = " << roundTrip << "\n";
    sim::Board::install();
    g_debugSwitch = 0;
    if (!bench::useCommandPortOffset(27000)) return 1;

    bench::GuiTick tick;
    QevRamPara::pInstance();
    udpnetManage* udp = udpnetManage::pInstance();
    if (!udp->server || udp->server->commandFd() < 0) {
        std::fprintf(stderr, "the UDP command port could not be opened\n");
        std::_Exit(1);
    }
    fpga_manage* fpga = bench::startFpgaManager();
    if (!bench::waitFor([&] { return fpga->get_fpga_status() == 1 && fpga->get_port_card_num(0) == kCards; }, 60)) {
        std::fprintf(stderr, "FPGA 0 did not come up with %d cards on port 1\n", kCards);
        std::_Exit(1);
    }

    // Card 1 of port 1: read 4 bytes of its RAM (group 0x61); the processor:
    // read 16 bytes of the image at 0x100.
    const std::vector<uint8_t> cardQuery =
        bench::frameOf({0x01, 0x00, 0x10, 0xF0, 0x10, 0x5C, 1, 1, 0, 0x61, 0, 0, 0, 0, 4, 0, 0, 0});
    const std::vector<uint8_t> read = bench::frameOf({0x00, 0xF1, 0x10, 0xF0, 0x10, 0, 0, 0, 0, 0x61, 0x00, 0x01, 0, 0, 16, 0});

    bench::UdpEcho echo;
    const int client = bench::boundSocket(0);
    const uint16_t device = pf::port(udpnetManage::COMMAND_PORT);
    bench::roundTripsUs(client, device, cardQuery, 50);   // warm-up
    const std::vector<double> cards = bench::roundTripsUs(client, device, cardQuery, count);
    const std::vector<double> processor = bench::roundTripsUs(client, device, read, count);
    const std::vector<double> bare = bench::roundTripsUs(client, echo.port(), read, count);
    echo.stop();
    if (cards.empty() || processor.empty() || bare.empty()) std::_Exit(1);

    using bench::percentile;
    const double c50 = percentile(cards, 0.50), c99 = percentile(cards, 0.99);
    const double p50 = percentile(processor, 0.50), p99 = percentile(processor, 0.99);
    const double b50 = percentile(bare, 0.50);
    std::printf("card query over UDP (4 bytes of a card's RAM on port 1), %d round trips each\n", count);
    std::printf("  cards' round trip (ROUNDTRIP): %ld us\n", roundTrip);
    std::printf("  card query:                    p50 %.1f us, p99 %.1f us\n", c50, c99);
    std::printf("  processor read, same port:     p50 %.1f us, p99 %.1f us\n", p50, p99);
    std::printf("  bare UDP echo (anchor):        p50 %.1f us\n", b50);
    std::printf("  ratio card query / (round trip + echo): p50 %.2f, p99 %.2f\n", c50 / (double(roundTrip) + b50),
                c99 / (double(roundTrip) + b50));
    std::fflush(stdout);
    // The program's threads are never stopped: leave without destructors.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::_Exit(0);
}
