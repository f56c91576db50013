/*
 * Keeps at most one TCP connection, whose descriptor is in m_clinetSocket, or -1 while there is
 * none. Connecting, sending and receiving share one bounded wait, which the stop signal also ends.
 * A connection must be made before data can be received; each chunk read is appended to
 * `received`, and nothing here takes it out again. A failed send or receive closes the connection,
 * and the receive path then tries to connect anew.
 */
#include "tcpclinet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comm/socket_util.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "platform/pf.h"

// Used only for the reconnect in recvData(); the first connection goes to whatever address the
// caller passes.
std::string g_dtsIp = "192.168.1.101";

namespace {
constexpr unsigned CONNECT_SETTLE_US = 5000;
constexpr unsigned CLOSE_WAIT_US = 100000;

// Call it straight after the failed call, while errno still holds that call's error.
void logError(const char* what) {
    writeLogMsg(LOG_ERROR, std::string(what) + std::strerror(errno));
}
}  // namespace

// WAIT_MS becomes 3000 * 1000 = 3,000,000 microseconds. A failed wait (-1) also gives 0, so
// callers can test the result as plain event bits.
short TcpClinet::waitFor(int fd, short events) const {
    const int ev = socket_util::waitEvents(fd, events, WAIT_MS * 1000u, stop_.fd());
    return ev > 0 ? static_cast<short>(ev) : 0;
}

TcpClinet::TcpClinet() { writeLogMsg(LOG_INFO, "====TcpClinet::TcpClinet()====="); }

TcpClinet::~TcpClinet() {
    writeLogMsg(LOG_INFO, "===TcpClinet::~TcpClinet()=== ");
    // Closes directly, without the shutdown and the 100 ms pause of Close().
    if (m_clinetSocket >= 0) ::close(m_clinetSocket);
}

int TcpClinet::sockerConnect(const unsigned char* ip, unsigned int port) {
    if (g_debugSwitch == 254) std::printf("=====TcpClinet::sockerConnect===== \n");
    if (m_clinetSocket >= 0) return 1;
    in_addr addr;
    if (!ip || ::inet_aton(reinterpret_cast<const char*>(ip), &addr) == 0) return 0;
    const int fd = pf::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        logError("socket error:");
        return 0;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0, so the system picks a free local one.
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = pf::bindAddress(htonl(INADDR_ANY));
    if (pf::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Logged before the close, which could change errno.
        logError("bind error:");
        ::close(fd);
        return 0;
    }
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = pf::destination(addr.s_addr);
    to.sin_port = htons(pf::port(static_cast<uint16_t>(port)));
    // Non-blocking only while connecting, so that waitFor() can limit and stop the attempt; the
    // old flags come back once it succeeds.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (rc != 0 && errno == EINPROGRESS) {
        const short ev = waitFor(fd, POLLOUT);
        int err = 0;
        socklen_t len = sizeof err;
        // POLLOUT alone does not mean connected: a refused attempt reports it too, and SO_ERROR
        // tells the two apart.
        if (!(ev & POLLOUT)) {
            writeLogMsg(LOG_ERROR, "TCP CLINET connect to select failed");
        } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
            rc = 0;
        } else {
            writeLogMsg(LOG_ERROR, "TCP CLINET connect to select to FD_ISSET failed");
        }
    }
    if (rc != 0) {
        writeLogMsg(LOG_ERROR, "TCP connect failed");
        ::close(fd);
        return 0;
    }
    ::fcntl(fd, F_SETFL, flags);
    pf::usleep(CONNECT_SETTLE_US);
    // Stored only on success, so a failed attempt leaves -1 and a later call can try again.
    m_clinetSocket = fd;
    return 1;
}

int TcpClinet::sendData(const unsigned char* buf, unsigned int len, int fd) {
    if (!buf || fd < 0) return 255;
    const short ev = waitFor(fd, POLLOUT);
    if (ev & (POLLERR | POLLHUP)) {
        if (g_debugSwitch == 254) std::printf("send FD_ISSET(sock, &err_set) error: %m\n");
        Close();
        return 255;
    }
    // A time-out, a stop and a partly sent buffer all count as failure. MSG_NOSIGNAL turns a
    // vanished peer into an error return instead of a SIGPIPE.
    if (!(ev & POLLOUT) || ::send(fd, buf, len, MSG_NOSIGNAL) != static_cast<ssize_t>(len)) {
        if (g_debugSwitch == 254) std::printf("send error: %m\n");
        Close();
        return 255;
    }
    return 0;
}

int TcpClinet::recvData() {
    if (m_clinetSocket < 0) return 255;
    const short ev = waitFor(m_clinetSocket, POLLIN);
    if (g_debugSwitch == 254) std::printf("zedo result ======= %d \n", ev);
    if (ev == 0) return 0;
    // A hang-up without POLLERR still goes to recv(), which hands over bytes that arrived before
    // it.
    if (!(ev & POLLERR)) {
        received.emplace_back();
        Tcp_Rec_Send_Data& r = received.back();
        const ssize_t n = ::recv(m_clinetSocket, r.data, sizeof r.data - 1, 0);
        if (n > 0) {
            r.len = static_cast<unsigned>(n);
            r.setOrigin({m_clinetSocket, 0});
            return 0;
        }
        received.pop_back();
        if (g_debugSwitch == 254) std::printf("Server socket exit . . . \n");
    } else if (g_debugSwitch == 254) {
        std::printf("FD_ISSET(m_clinetSocket, &err_set) ==  failed \n");
    }
    Close();
    // Close() has set the socket to -1; otherwise this would return at once as already connected.
    // The result is 255 even when the reconnect succeeds.
    sockerConnect(reinterpret_cast<const unsigned char*>(g_dtsIp.c_str()), g_port);
    return 255;
}

void TcpClinet::Close() {
    if (m_clinetSocket < 0) return;
    ::shutdown(m_clinetSocket, SHUT_RDWR);
    ::close(m_clinetSocket);
    m_clinetSocket = -1;
    pf::usleep(CLOSE_WAIT_US);
}
