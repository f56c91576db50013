#include "uart_link.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "comm/socket_util.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "platform/pf.h"

namespace {
constexpr unsigned READ_SIZE_TAIL = 28;
constexpr unsigned NO_WAKE_LOOK_US = 1000;
}

unsigned uart_read_size() { return (g_dataLen << 10) | READ_SIZE_TAIL; }

uart_link::uart_link(const TransportProfile& profile, int port)
    : ChunkLink(profile), serial(new serial_modules()), portNumber_(port) {}

uart_link::~uart_link() {
    stop();
    delete serial;
}

int uart_link::open(int port, int baud, int oflag) {
    uart_fd = serial->serial_init(port, baud, oflag);
    if (uart_fd >= 1) {
        std::printf("%s: /dev/ttyS%d open\n", profile.name, portNumber_);
        std::fflush(stdout);
    }
    return uart_fd;
}

int uart_link::usart1_init(int port, int baud, int oflag) {
    if (open(port, baud, oflag) < 1) return 0;
    char name[16];
    std::snprintf(name, sizeof name, "uart ttyS%d", portNumber_);
    return threads_.start([this] { receive_loop(); }, "create uart receive_thread failed", name) ? 0 : 255;
}

void uart_link::stop() { threads_.stop(); }

void uart_link::receive_loop() {
    while (!threads_.stopping()) pass(untilInput());
}

void uart_link::pass(unsigned waitUs) {
    // 1. Read what the port has; while its PC waits for a slow request's
    // answer, only wait for that answer (its later frames stay in the port).
    if (waiting()) {
        pollfd wake{threads_.stopFd(), POLLIN, 0};
        if (wake.fd >= 0) socket_util::pollFor(&wake, 1, waitUs);
        else pf::usleep(std::min(waitUs, NO_WAKE_LOOK_US));   // no descriptor to be woken by: look again
    } else {
        scratch_->fd = uart_fd;
        if (serial->recv_uart_data(scratch_.get(), static_cast<int>(uart_read_size()), waitUs, threads_.stopFd()) != -1)
            received_.push(*scratch_);
    }
    threads_.settle();   // an answer handed over goes in the send step
    // 2.-7. The send step, and each complete frame read in turn.
    do {
        if (frames.empty() && !waiting()) cutNext();
        serveFrames();
    } while (!waiting() && (assembly_.pending() || !received_.empty()));
    noteOverlong(assembly_.oversized());
    // The wait for input above is the pause between passes.
}

void uart_link::cutNext() {
    while (!assembly_.next()) {
        if (received_.empty()) return;
        std::list<Uart_Rec_Send_Data> taken;
        received_.takeFront(taken);
        const Uart_Rec_Send_Data& rec = taken.front();
        if (rec.len > 0) assembly_.take(rec.data, static_cast<size_t>(rec.len));
    }
    queueFrame(frames, assembly_.frame(), assembly_.length(), uart_fd);
}

int uart_link::sendRecord(const Uart_Rec_Send_Data& r) {
    send_mutex.lock();
    const int n = serial->uart_send(r);
    pc_cmd.set(G_timeTicks.load());
    send_mutex.unlock();
    return n;
}
