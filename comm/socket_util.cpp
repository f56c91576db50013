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
// "127.0.0.1:13008": the address and port a server of the device port binds.
std::string serverAddress(uint16_t port) {
    in_addr a;
    a.s_addr = pf::bindAddress(htonl(INADDR_ANY));
    char ip[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &a, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(pf::port(port));
}

void fail(const char* what) {
    const std::string text = std::string(what) + " error:" + std::strerror(errno);
    if (debugOn()) std::printf("%s\n", text.c_str());
    writeLogMsg(LOG_ERROR, text);
}

// A line for whoever runs the device: in the log, and on standard output
// (where the log does not echo it already).
void say(_LogType level, const std::string& text) {
    writeLogMsg(level, text);
    if (logEchoes(level)) return;
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The port is given up: the device runs on without it (the front panel, the
// serial ports and the other network ports still serve).
void withoutPort(const std::string& name, const std::string& why) {
    say(LOG_ERROR, name + ": " + why + "; the device runs without this port");
}

void cannotBind(const std::string& name, uint16_t port, int err) {
    withoutPort(name, serverAddress(port) + " cannot be bound (" + std::strerror(err) + ")");
}

// The socket bound to the port, or -1 with errno from the bind (a failure to
// make the socket says so and gives EMFILE or the like).
int bindPort(int type, int protocol, int option, uint16_t port) {
    const int fd = pf::socket(AF_INET, type, protocol);
    if (fd < 0) {
        const int err = errno;
        fail("socket");
        errno = err;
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
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}
}  // namespace

int tryServerPort(int type, int protocol, int option, uint16_t port, const std::string& name) {
    const int fd = bindPort(type, protocol, option, port);
    const int err = errno;
    if (fd >= 0 || err == EADDRINUSE) return fd;
    cannotBind(name, port, err);
    errno = err;
    return -1;
}

int waitForServerPort(int type, int protocol, int option, uint16_t port, const std::string& name, int stopFd) {
    const std::string where = serverAddress(port);
    say(LOG_WARNING, name + ": " + where + " is in use (" + std::strerror(EADDRINUSE) + "); trying again every " +
                         std::to_string(PORT_RETRY_MS) + " ms for up to " + std::to_string(PORT_WAIT_S) + " s");
    for (unsigned tries = 1; tries <= PORT_TRIES; ++tries) {
        pf::usleep(PORT_RETRY_MS * 1000);
        if (stopFd >= 0 && waitReadable(stopFd, 0) > 0) return -1;
        const int fd = bindPort(type, protocol, option, port);
        if (fd >= 0) {
            say(LOG_INFO, name + ": " + where + " is free after " + std::to_string(tries * PORT_RETRY_MS) + " ms");
            return fd;
        }
        if (errno != EADDRINUSE) {
            cannotBind(name, port, errno);
            return -1;
        }
    }
    withoutPort(name, where + " is still in use after " + std::to_string(PORT_WAIT_S) + " s");
    return -1;
}

int openServerPort(int type, int protocol, int option, uint16_t port, const std::string& name) {
    const int fd = tryServerPort(type, protocol, option, port, name);
    return fd >= 0 || errno != EADDRINUSE ? fd : waitForServerPort(type, protocol, option, port, name);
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
