#include "socket_util.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/global.h"
#include "core/logMsg.h"
#include "platform/pf.h"

namespace socket_util {

bool debugOn() { return g_debugSwitch == 254; }

namespace {
void fail(const char* what) {
    const std::string text = std::string(what) + " error:" + std::strerror(errno);
    if (debugOn()) std::printf("%s\n", text.c_str());
    writeLogMsg(LOG_ERROR, text);
}
}  // namespace

int openBound(int type, int protocol, int option, uint16_t port) {
    const int fd = pf::socket(AF_INET, type, protocol);
    if (fd < 0) {
        fail("socket");
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, option, &on, sizeof on);
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = pf::bindAddress(htonl(INADDR_ANY));
    addr.sin_port = htons(pf::port(port));
    if (pf::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        fail("bind");
        ::close(fd);
        return -1;
    }
    return fd;
}

int pollFor(pollfd* fds, size_t n, unsigned waitUs) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::microseconds(waitUs == WAIT_FOREVER ? 0 : waitUs);
    for (;;) {
        timespec limit{};
        if (waitUs != WAIT_FOREVER) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now()).count();
            if (left > 0) limit = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        }
        const int r = ::ppoll(fds, n, waitUs == WAIT_FOREVER ? nullptr : &limit, nullptr);
        // A signal that lands in this thread (the panel's SIGIO) is no
        // time-out: wait again for the time left.
        if (r >= 0 || errno != EINTR) return r;
    }
}

int waitEvents(int fd, short events, unsigned waitUs, int stopFd) {
    if (fd < 0) return -1;
    pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int r = pollFor(p, stopFd >= 0 ? 2 : 1, waitUs);
    return r < 0 ? -1 : p[0].revents;
}

int waitReadable(int fd, unsigned waitUs, int stopFd) {
    const int ev = waitEvents(fd, POLLIN, waitUs, stopFd);
    return ev < 0 ? -1 : (ev != 0 ? 1 : 0);
}

const char* boundName(int fd, char* buf, size_t size) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::snprintf(buf, size, "(not bound)");
        return buf;
    }
    char ip[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    std::snprintf(buf, size, "%s:%u", ip, ntohs(a.sin_port));
    return buf;
}

}  // namespace socket_util
