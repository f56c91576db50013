// What the benchmarks that talk to the UDP command port share: loopback
// addresses, bound sockets, and the port offset the command port binds with.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "comm/udpnetmanage.h"
#include "platform/host.h"
#include "platform/pf.h"

namespace bench {

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A UDP socket bound to the loopback port (0: any), or -1.
inline int boundSocket(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// The loopback port a socket is bound to.
inline uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Round-trip times in microseconds of `count` request/answer pairs from
// `client` to `port`; empty, after a line on stderr, when a request got no
// answer within a second.
inline std::vector<double> roundTripsUs(int client, uint16_t port, const std::vector<uint8_t>& request, int count) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> us;
    const sockaddr_in to = loopback(port);
    std::vector<uint8_t> buf(65536);
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        ::sendto(client, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd p = {client, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1 || ::recv(client, buf.data(), buf.size(), 0) <= 0) {
            std::fprintf(stderr, "no answer to request %d\n", i);
            return {};
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return us;
}

// Answers per second that `clients` clients get from `port` in `seconds`,
// each with one request in flight (its next sent when the last is
// answered); with `counted`, only the answers it takes count. -1, after a
// line on stderr, when a request got no answer within a second.
inline double answersPerSecond(uint16_t port, const std::vector<uint8_t>& request, int clients, double seconds,
                               const std::function<bool(const uint8_t*, size_t)>& counted = nullptr) {
    using Clock = std::chrono::steady_clock;
    std::atomic<unsigned long> answers{0};
    std::atomic<bool> failed{false};
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            const int fd = boundSocket(0);
            const sockaddr_in to = loopback(port);
            std::vector<uint8_t> buf(65536);
            unsigned long mine = 0;
            while (Clock::now() < end) {
                ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                pollfd p = {fd, POLLIN, 0};
                const ssize_t n = ::poll(&p, 1, 1000) == 1 ? ::recv(fd, buf.data(), buf.size(), 0) : -1;
                if (n <= 0) {
                    failed = true;
                    break;
                }
                if (!counted || counted(buf.data(), static_cast<size_t>(n))) ++mine;
            }
            answers += mine;
            ::close(fd);
        });
    }
    for (auto& t : threads) t.join();
    if (failed) {
        std::fprintf(stderr, "a request got no answer within 1 s\n");
        return -1;
    }
    return static_cast<double>(answers) / seconds;
}

// The q-quantile (0..1) of the values.
inline double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// A bare UDP echo on a loopback port of its own: one thread that sends
// every datagram back at once, the anchor of the UDP benchmarks.
class UdpEcho {
public:
    UdpEcho() : fd_(boundSocket(0)), thread_([this] { run(); }) {}
    ~UdpEcho() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return portOf(fd_); }

private:
    void run() {
        std::vector<uint8_t> buf(65536);
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0) ::sendto(fd_, buf.data(), static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sets the port offset: VP_PORT_OFFSET when it is set (false when its UDP
// ports are taken), else the first offset from `base` up whose ports are free.
inline bool useCommandPortOffset(int base) {
    auto portsFree = [](int off) {
        const int a = boundSocket(static_cast<uint16_t>(udpnetManage::COMMAND_PORT + off));
        const int b = a >= 0 ? boundSocket(static_cast<uint16_t>(UdpServer::TEXT_PORT + off)) : -1;
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
        return a >= 0 && b >= 0;
    };
    if (const char* env = std::getenv("VP_PORT_OFFSET")) {
        const int off = std::atoi(env);
        if (!portsFree(off)) {
            std::fprintf(stderr, "VP_PORT_OFFSET=%d: UDP ports %d and %d are taken\n", off,
                         udpnetManage::COMMAND_PORT + off, UdpServer::TEXT_PORT + off);
            return false;
        }
        pf::setPortOffset(off);
        return true;
    }
    // Ports of our own, in a range no test program uses.
    int off = base + (::getpid() % 400) * 10;
    while (!portsFree(off)) off += 10;
    pf::setPortOffset(off);
    return true;
}

}  // namespace bench
