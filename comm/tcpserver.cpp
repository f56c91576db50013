#include "tcpserver.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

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

void setIntOption(int fd, int level, int name, int value) { ::setsockopt(fd, level, name, &value, sizeof value); }

// A wait of waitUs shortened to end by `until` (and not before it).
unsigned waitUntil(unsigned waitUs, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now()).count();
    if (left < 0) return 0;
    return uint64_t(left) < waitUs ? unsigned(left) + 1 : waitUs;
}
}  // namespace

TcpServer::TcpServer(BoundedList<Tcp_Rec_Send_Data>& frames) : frames_(frames), readBuf_(RECV_MAX) {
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
    for (const auto& c : clients_) {
        polled_.push_back({c.first, POLLIN, 0});
        // A part frame's limit ends the wait in time to close its client.
        if (c.second.frame.inFrame()) waitUs = waitUntil(waitUs, c.second.partSince + partFrameLimit);
    }
    // While accepting waits for a descriptor, the wait ends in time to retry.
    if (m_server_socket >= 0 && !listen) waitUs = waitUntil(waitUs, accept_retry_);

    const int r = socket_util::pollFor(polled_.data(), polled_.size(), waitUs);
    ++polls_;
    if (r < 0) {
        if (debugOn()) std::printf("poll error:%m\n");
        return 255;
    }
    if (m_server_socket < 0) return 255;
    if (r > 0) {
        if (listen && polled_[listenAt].revents) acceptClients();
        std::vector<int> gone;
        for (size_t i = clientsAt; i < polled_.size(); ++i) {
            if (!polled_[i].revents) continue;
            const auto c = clients_.find(polled_[i].fd);
            // (a client closed to make room for a new one is not read)
            if (c != clients_.end()) readClient(c->first, c->second, &gone);
        }
        for (int c : gone) delete_clinetSocket(c);
    }
    dropStaleFrames();
    return 0;
}

bool TcpServer::takeFrameInput() {
    const bool was = frameInput_;
    frameInput_ = false;
    return was;
}

std::vector<int> TcpServer::clientSockets() const {
    std::vector<int> fds;
    for (const auto& c : clients_) fds.push_back(c.first);
    return fds;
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
        admit(c);
    }
}

void TcpServer::admit(int fd) {
    if (clients_.size() >= MAX_CLIENTS) {
        // The client longest without a whole frame (the earlier connection
        // of two alike) makes room.
        const auto oldest = std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
            return std::tie(a.second.lastWhole, a.second.conn) < std::tie(b.second.lastWhole, b.second.conn);
        });
        if (!full_)
            writeLogMsg(LOG_WARNING, "TCP command server: " + std::to_string(MAX_CLIENTS) +
                                         " clients connected; each new connection replaces the client that "
                                         "has gone longest without a whole frame");
        full_ = true;
        if (debugOn()) std::printf("fd = %d replaced by a new connection\n", oldest->first);
        closeClient(oldest->first);
    }
    // A peer that vanished without closing is found by its stack.
    setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, KEEPALIVE_IDLE_S);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, KEEPALIVE_INTERVAL_S);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPCNT, KEEPALIVE_PROBES);
    // The same bound while a reply waits for the peer's acknowledgement.
    setIntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, KEEPALIVE_LIMIT_S * 1000);
    clients_.emplace(fd, Client{++connections_, FrameAssembly(sizeof(Tcp_Rec_Send_Data::data), true), Clock::now(), {}});
}

void TcpServer::readClient(int fd, Client& c, std::vector<int>* gone) {
    const ssize_t n = ::recv(fd, readBuf_.data(), RECV_MAX, MSG_DONTWAIT);
    if (n > 0) {
        const auto now = Clock::now();
        const bool wasOpen = c.frame.inFrame();
        const unsigned long oversizedBefore = c.frame.oversized();
        const Tcp_Rec_Send_Data::Origin from{fd, c.conn};
        bool whole = false;
        // A full list drops the frame (counted by the list).
        if (c.frame.feed(readBuf_.data(), size_t(n), [&](const unsigned char* f, size_t len) {
                queueFrame(frames_, f, len, from);
                whole = true;
            }))
            frameInput_ = true;
        if (whole) c.lastWhole = now;
        if (c.frame.inFrame() && (!wasOpen || whole)) c.partSince = now;
        oversized_ += c.frame.oversized() - oversizedBefore;
        return;
    }
    const int err = errno;
    if (n == 0) {
        if (debugOn()) std::printf("fd = %d Client exit . . .\n", fd);
        gone->push_back(fd);
    } else if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
        // The connection failed (reset, timed out, keepalive unanswered): it
        // would stay ready and fail again on every poll.
        if (debugOn()) std::printf("recv error");
        writeLogMsg(LOG_ERROR, "recv error . . . " + errorText(err));
        gone->push_back(fd);
    }
}

void TcpServer::dropStaleFrames() {
    const auto now = Clock::now();
    std::vector<int> stale;
    for (const auto& c : clients_)
        if (c.second.frame.inFrame() && now - c.second.partSince >= partFrameLimit) stale.push_back(c.first);
    for (int fd : stale) {
        writeLogMsg(LOG_WARNING, "TCP command server: client " + std::to_string(fd) + " held part of a frame for " +
                                     std::to_string(partFrameLimit.count()) + " ms; it is closed");
        delete_clinetSocket(fd);
    }
}

int TcpServer::sendData(const unsigned char* buf, unsigned int len, const Tcp_Rec_Send_Data::Origin& to) {
    // A reply for a client that left is not given to whoever has its
    // descriptor number now.
    const auto client = clients_.find(to.fd);
    if (!buf || client == clients_.end() || client->second.conn != to.conn) return 255;
    const int fd = to.fd;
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
            // Its socket buffer is full: wait for room, as long as the client
            // takes some of the reply within the bound.
            if (socket_util::waitEvents(fd, POLLOUT, SEND_WAIT_MS * 1000u) > 0) continue;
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
    if (!clients_.count(fd)) return;
    closeClient(fd);
    // There is room for a client.
    full_ = false;
}

void TcpServer::closeClient(int fd) {
    // Its part frame goes with it.
    clients_.erase(fd);
    ::close(fd);
    // A descriptor is free again.
    accept_retry_ = Clock::now();
}
