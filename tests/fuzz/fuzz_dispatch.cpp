// Coverage-guided fuzz target of the command dispatcher on the simulated
// board: each input is one checked frame body handed to message_group_deal
// in the buffer a transport gives it (the TCP and UDP records hold 131,072
// bytes, the serial records 65,556), with that transport's limit on one
// send (a UDP datagram, a serial reply record). The address sanitizer
// catches any handler that reads or writes past the body or the buffer; the
// checks below catch a reply that the buffer could not carry or whose frame
// one send could not.
//
// Input: byte 0 selects the transport (its low two bits: UDP, TCP, the PC
// serial port, the 4G serial port), then the body (destination, source,
// ..., group at 9, command data), as long as the transport's buffer takes.
// tests/fuzz/dispatch.dict holds the 4G text keywords and keys and the file
// transfer's sub-commands and type tags.
#include <QGuiApplication>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "comm/message_deal.h"
#include "comm/protocol_phy.h"
#include "comm/transport_records.h"
#include "core/config_engine.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "platform/host.h"
#include "platform/pf.h"
#include "scaler/c331_drv.h"
#include "scaler/c331_manage.h"
#include "sim/board.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

constexpr size_t kReplyOverhead = 11;   // header and check byte

// What a transport gives the dispatcher: its body buffer, the longest frame
// one send carries, and its channel.
struct Link {
    size_t capacity;
    size_t frameRoom;
    int channel;
};
const Link kLinks[] = {
    {Udp_Rec_Send_Data::DATA_SIZE, UDP_MAX_DATAGRAM, CHANNEL_PC},
    {Tcp_Rec_Send_Data::DATA_SIZE, Tcp_Rec_Send_Data::DATA_SIZE, CHANNEL_PC},
    {Uart_Rec_Send_Data::DATA_SIZE, Uart_Rec_Send_Data::DATA_SIZE, CHANNEL_PC},
    {Uart_Rec_Send_Data::DATA_SIZE, Uart_Rec_Send_Data::DATA_SIZE, CHANNEL_4G},
};

// The device as the transports find it after start-up, without its threads.
message_deal* device() {
    static message_deal* d = [] {
        static int argc = 1;
        static char name[] = "fuzz_dispatch";
        static char* argv[] = {name, nullptr};
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QGuiApplication(argc, argv);
        // Debug prints of the handlers go nowhere; libFuzzer reports on stderr.
        require(std::freopen("/dev/null", "w", stdout) != nullptr);
        static char root[] = "/tmp/vp-fuzz-XXXXXX";
        require(::mkdtemp(root) != nullptr);
        pf::setRoot(root);
        // The run's device root goes with it (libFuzzer ends its timed run by
        // exit()).
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        });
        pf::clock::setVirtual(true);
        pf::clock::setTickListener([](unsigned n) { G_timeTicks += n; });
        pf::trace::capture(false);
        sim::Board::install();
        g_debugSwitch = 0;
        ConfigEngine::pInstance();
        QevRamPara::pInstance();
        c331_manage* m = c331_manage::construct();
        c331_manage::p_c331_manage = m;
        m->spi_fd = m->c331drv->initialize();
        fpga_manage::thread_autostart = false;
        fpga_manage* f = fpga_manage::pInstance();
        f->pad_s5p210_a = fpga_pad::HIGH;
        f->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP);
        return new message_deal();
    }();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    message_deal* d = device();
    const Link& link = kLinks[data[0] & 3];
    // The body and its check byte, as long as the buffer takes.
    const size_t length = std::min(size - 1, link.capacity - 1);
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[Tcp_Rec_Send_Data::DATA_SIZE]);
    // The buffer ends where the transport's does: past it, the sanitizer's.
    uint8_t* body = buffer.get() + Tcp_Rec_Send_Data::DATA_SIZE - link.capacity;
    std::memcpy(body, data + 1, length);
    body[length] = Utils::BCC(body, static_cast<unsigned>(length));
    std::memset(body + length + 1, 0xEE, link.capacity - length - 1);

    g_app_reset_flag = 0;
    g_update_flag = 0;
    pf::shell::clearHistory();
    d->body_capacity = link.capacity;
    d->frame_room = link.frameRoom;
    const int n = d->message_group_deal(body, static_cast<unsigned>(length), link.channel);
    require(n >= 0);
    if (n == 0) return 0;
    require(size_t(n) + kReplyOverhead <= link.capacity);
    const size_t reply = size_t(n) + kReplyOverhead - 1;
    body[reply] = Utils::BCC(body, static_cast<unsigned>(reply));
    require(protocol_phy::frameLength(body, reply + 1) <= link.frameRoom);
    return 0;
}
