// What the benchmarks that talk to the TCP command port share: free port
// offsets for a program's ports, connected clients, whole sends, a request
// answered, and the anchor they measure against, a bare TCP echo.
#pragma once

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "bench/udp_loopback.h"

namespace bench {

constexpr uint16_t kTcpCommandPort = 5005, kUdpCommandPort = 5008, kTextPort = 13769;

inline double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Whether a socket of `type` can be bound to the loopback port.
inline bool portFree(int type, uint16_t port) {
    const int fd = ::socket(AF_INET, type, 0);
    const sockaddr_in a = loopback(port);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

// The first port offset from `from` (in steps of 10) whose command ports are
// all free, or -1.
inline int freePortOffset(int from) {
    for (int off = from; off < 40000; off += 10)
        if (portFree(SOCK_STREAM, uint16_t(kTcpCommandPort + off)) &&
            portFree(SOCK_DGRAM, uint16_t(kUdpCommandPort + off)) && portFree(SOCK_DGRAM, uint16_t(kTextPort + off)))
            return off;
    return -1;
}

// VP_PORT_OFFSET, or a free one set for the program.
inline int usePortOffset() {
    if (std::getenv("VP_PORT_OFFSET")) return portOffset();
    const int off = freePortOffset(27000 + (::getpid() % 300) * 10);
    if (off >= 0) ::setenv("VP_PORT_OFFSET", std::to_string(off).c_str(), 1);
    return off;
}

// A connected client socket, or -1; a segment size other than 0 is set
// before connecting.
inline int connectTo(uint16_t port, int segment = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (segment) ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    const sockaddr_in a = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const std::vector<uint8_t>& b) {
    for (size_t done = 0; done < b.size();) {
        const ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

enum Answer { ANSWERED, NO_ANSWER, CLOSED };

// Sends a request and reads until a frame's end byte, within `ms`.
inline Answer ask(int fd, const std::vector<uint8_t>& request, int ms) {
    if (!sendAll(fd, request)) return CLOSED;
    const auto start = Clock::now();
    uint8_t buf[4096];
    for (;;) {
        const int left = ms - int(msSince(start));
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0) return NO_ANSWER;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return CLOSED;
        if (buf[n - 1] == protocol_phy::FRAME_END) return ANSWERED;
    }
}

// The anchor: one thread that polls its clients and echoes whatever any of
// them sends, to any number of clients.
class Echo {
public:
    Echo() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a = loopback(0);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 200);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Echo() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    uint16_t port = 0;
    // Its thread's id, once it runs.
    pid_t tid() const {
        while (!tid_) std::this_thread::yield();
        return tid_;
    }

private:
    void run() {
        tid_ = pid_t(::syscall(SYS_gettid));
        std::vector<pollfd> fds = {{listen_, POLLIN, 0}};
        uint8_t buf[65536];
        while (!stop_) {
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (size_t i = fds.size(); i-- > 1;) {
                if (!fds[i].revents) continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    ::send(fds[i].fd, buf, size_t(n), MSG_NOSIGNAL);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ::close(fds[i].fd);
                    fds.erase(fds.begin() + long(i));
                }
            }
            if (fds[0].revents)
                for (int c; (c = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) fds.push_back({c, POLLIN, 0});
        }
        for (size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
    }
    int listen_ = -1;
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace bench
