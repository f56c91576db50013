#include "tcpserver.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/socket_util.h"
#include "core/logMsg.h"
#include "platform/pf.h"

using socket_util::debugOn;

namespace {
constexpr int LISTEN_BACKLOG = 200;
// New connections taken in one pass, so that a crowd at the door does not
// keep the clients waiting.
constexpr unsigned ACCEPTS_PER_PASS = 32;

// An accept that failed for want of descriptors or memory: retrying before
// one is freed fails again.
bool outOfResources(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

std::string errorText(int err) { return std::strerror(err); }
}  // namespace

TcpServer::TcpServer() {
    if (stop_.fd() >= 0) spare_fd_ = ::fcntl(stop_.fd(), F_DUPFD_CLOEXEC, 0);
    writeLogMsg(LOG_INFO, "=====TcpServer::TcpServer()=====");
}

TcpServer::~TcpServer() {
    unInitialize();
    if (spare_fd_ >= 0) ::close(spare_fd_);
}

void TcpServer::logWithoutDescriptors(const std::string& text) {
    if (spare_fd_ >= 0) ::close(spare_fd_);
    writeLogMsg(LOG_ERROR, text);
    spare_fd_ = stop_.fd() >= 0 ? ::fcntl(stop_.fd(), F_DUPFD_CLOEXEC, 0) : -1;
}

int TcpServer::initialize(unsigned int port) {
    if (debugOn()) std::printf("=========TcpServer::initialize()=========== \n");
    m_server_socket = socket_util::openBound(SOCK_STREAM, IPPROTO_TCP, SO_REUSEADDR,
                                             static_cast<uint16_t>(port));
    if (m_server_socket < 0) return 255;
    if (debugOn()) std::printf("TcpServer m_server_socket = %#x \n", m_server_socket);
    // Never blocks in accept, even for a connection gone before it is taken.
    ::fcntl(m_server_socket, F_SETFL, ::fcntl(m_server_socket, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_server_socket, F_SETFD, FD_CLOEXEC);
    if (::listen(m_server_socket, LISTEN_BACKLOG) != 0) {
        if (debugOn()) std::printf("listen error:%m\n");
        writeLogMsg(LOG_ERROR, "listen error");
        ::close(m_server_socket);
        m_server_socket = -1;
        return 255;
    }
    return 0;
}

void TcpServer::wake() { stop_.raise(); }

bool TcpServer::listening() const {
    return m_server_socket >= 0 && (!accept_failing_ || Clock::now() >= accept_retry_);
}

int TcpServer::recvData(unsigned waitUs) {
    const bool listen = listening();
    polled_.clear();
    if (stop_.fd() >= 0) polled_.push_back({stop_.fd(), POLLIN, 0});
    const size_t listenAt = polled_.size();
    if (listen) polled_.push_back({m_server_socket, POLLIN, 0});
    const size_t clientsAt = polled_.size();
    for (const auto& c : clients_) polled_.push_back({c.first, POLLIN, 0});

    // While accepting waits for a descriptor, the wait ends in time to retry.
    if (m_server_socket >= 0 && !listen) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(accept_retry_ - Clock::now()).count();
        if (left >= 0 && uint64_t(left) < waitUs) waitUs = unsigned(left) + 1;
    }
    timespec ts = {time_t(waitUs / 1000000u), long(waitUs % 1000000u) * 1000};
    const int r = ::ppoll(polled_.data(), polled_.size(), waitUs == WAIT_FOREVER ? nullptr : &ts, nullptr);
    ++polls_;
    if (r < 0 && errno != EINTR) {
        if (debugOn()) std::printf("poll error:%m\n");
        return 255;
    }
    if (m_server_socket < 0) return 255;
    if (r <= 0) return 0;
    if (listen && polled_[listenAt].revents) acceptClients();
    std::vector<int> gone;
    for (size_t i = clientsAt; i < polled_.size(); ++i)
        if (polled_[i].revents) readClient(polled_[i].fd, &gone);
    for (int c : gone) delete_clinetSocket(c);
    return 0;
}

void TcpServer::acceptClients() {
    for (unsigned n = 0; n < ACCEPTS_PER_PASS; ++n) {
        const int c = ::accept4(m_server_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) return;
            if (debugOn()) std::printf("accept error:%m\n");
            if (!outOfResources(err)) continue;   // that connection only
            if (!accept_failing_)
                logWithoutDescriptors("TCP command server: accept error: " + errorText(err) +
                                      "; new connections wait until a descriptor is free");
            accept_failing_ = true;
            accept_retry_ = Clock::now() + std::chrono::milliseconds(ACCEPT_RETRY_MS);
            return;
        }
        if (accept_failing_) {
            accept_failing_ = false;
            writeLogMsg(LOG_INFO, "TCP command server: accepting connections again");
        }
        if (clients_.size() >= MAX_CLIENTS) {
            if (!refusing_)
                writeLogMsg(LOG_WARNING, "TCP command server: " + std::to_string(MAX_CLIENTS) +
                                             " clients connected; further connections are closed");
            refusing_ = true;
            ::close(c);
            continue;
        }
        clients_[c] = ++connections_;
    }
}

void TcpServer::readClient(int c, std::vector<int>* gone) {
    // A full list drops what the client sent (counted by the list).
    Tcp_Rec_Send_Data* rec = received.emplace();
    if (!rec && !spill_) spill_ = std::make_unique<Tcp_Rec_Send_Data>();
    Tcp_Rec_Send_Data* into = rec ? rec : spill_.get();
    const ssize_t n = ::recv(c, into->data, RECV_MAX, MSG_DONTWAIT);
    if (n > 0) {
        into->len = static_cast<unsigned>(n);
        into->setOrigin({c, clients_[c]});
        return;
    }
    const int err = errno;
    if (rec) received.pop_back();
    if (n == 0) {
        if (debugOn()) std::printf("fd = %d Client exit . . .\n", c);
        gone->push_back(c);
    } else if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
        // The connection failed (reset, timed out): it would stay ready and
        // fail again on every poll.
        if (debugOn()) std::printf("recv error");
        writeLogMsg(LOG_ERROR, "recv error . . . " + errorText(err));
        gone->push_back(c);
    }
}

int TcpServer::sendData(const unsigned char* buf, unsigned int len, const Tcp_Rec_Send_Data::Origin& to) {
    // A reply for a client that left is not given to whoever has its
    // descriptor number now.
    const auto client = clients_.find(to.fd);
    if (!buf || client == clients_.end() || client->second != to.conn) return 255;
    const int fd = to.fd;
    const auto deadline = Clock::now() + std::chrono::milliseconds(SEND_WAIT_MS);
    unsigned int done = 0;
    while (done < len) {
        const ssize_t n = ::send(fd, buf + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<unsigned>(n);
            continue;
        }
        const int err = errno;
        if (n < 0 && err == EINTR) continue;
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
            // Its socket buffer is full: wait for room, but not past the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p = {fd, POLLOUT, 0};
            if (left > 0 && ::poll(&p, 1, int(left)) != 0) continue;
            writeLogMsg(LOG_WARNING, "TCP command server: client " + std::to_string(fd) +
                                         " does not read its replies; it is dropped");
            delete_clinetSocket(fd);
            return 255;
        }
        if (debugOn()) std::printf("send error:%s\n", errorText(err).c_str());
        // A connection that failed takes no later reply either.
        if (err != EBADF) delete_clinetSocket(fd);
        return 255;
    }
    return 0;
}

void TcpServer::unInitialize() {
    if (debugOn()) std::printf("=========TcpServer::unInitialize()=========== \n");
    if (m_server_socket >= 0) ::close(m_server_socket);
    m_server_socket = -1;
    for (const auto& c : clients_) ::close(c.first);
    clients_.clear();
}

void TcpServer::delete_clinetSocket(int fd) {
    if (debugOn()) std::printf("\n delete clinet %d \n", fd);
    if (!clients_.erase(fd)) return;
    ::close(fd);
    // A descriptor is free again, and there is room for a client.
    accept_retry_ = Clock::now();
    refusing_ = false;
}
