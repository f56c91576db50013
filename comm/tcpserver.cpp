#include "tcpserver.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "comm/frame_body.h"
#include "comm/socket_util.h"
#include "core/logMsg.h"
#include "platform/pf.h"

using socket_util::debugOn;

namespace {
constexpr int LISTEN_BACKLOG = 200;
// New connections taken in one pass, so that a crowd at the door does not
// keep the clients waiting.
constexpr unsigned ACCEPTS_PER_PASS = 32;
// A reply buffer larger than this is given back once sent.
constexpr size_t OUT_KEEP = 16384;

// An accept that failed for want of descriptors or memory: retrying before
// one is freed fails again.
bool outOfResources(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

std::string errorText(int err) { return std::strerror(err); }

void setIntOption(int fd, int level, int name, int value) { ::setsockopt(fd, level, name, &value, sizeof value); }

// Bytes a socket holds unsent or unacknowledged by its peer, or -1.
int unackedBytes(int fd) {
    int n = 0;
    return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

// A wait of waitUs shortened to end by `until` (and not before it).
unsigned waitUntil(unsigned waitUs, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now()).count();
    if (left < 0) return 0;
    return uint64_t(left) < waitUs ? unsigned(left) + 1 : waitUs;
}
}  // namespace

TcpServer::TcpServer(BoundedList<Tcp_Rec_Send_Data>& frames)
    : frames_(frames), readBuf_(RECV_MAX), checkBuf_(sizeof(Tcp_Rec_Send_Data::data)) {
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

namespace {
std::string portName(unsigned port) { return "TCP command port " + std::to_string(port); }
}  // namespace

int TcpServer::initialize(unsigned int port) {
    if (debugOn()) std::printf("=========TcpServer::initialize()=========== \n");
    port_ = port;
    const int fd = socket_util::tryServerPort(SOCK_STREAM, IPPROTO_TCP, SO_REUSEADDR, static_cast<uint16_t>(port),
                                              portName(port));
    port_held_ = fd < 0 && errno == EADDRINUSE;
    return listenOn(fd);
}

int TcpServer::waitForPort(int stopFd) {
    if (!port_held_) return 255;
    port_held_ = false;
    return listenOn(socket_util::waitForServerPort(SOCK_STREAM, IPPROTO_TCP, SO_REUSEADDR,
                                                   static_cast<uint16_t>(port_), portName(port_), stopFd));
}

int TcpServer::listenOn(int fd) {
    m_server_socket = fd;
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
    markQueued();
    // A client whose frame was taken has its next one cut without waiting.
    if (cutWaiting()) waitUs = 0;
    polled_.clear();
    if (stop_.fd() >= 0) polled_.push_back({stop_.fd(), POLLIN, 0});
    const size_t listenAt = polled_.size();
    if (listen) polled_.push_back({m_server_socket, POLLIN, 0});
    const size_t clientsAt = polled_.size();
    for (const auto& c : clients_) {
        const Client& k = c.second;
        // A client is read only when nothing of it waits; while a reply
        // waits, the wait ends when its socket takes more. While its peer's
        // progress is watched, the wait ends in time for the next look.
        short events = k.held() ? 0 : POLLIN;
        if (k.sending()) events |= POLLOUT;
        if (k.watched) waitUs = waitUntil(waitUs, k.lookAt);
        if (events) polled_.push_back({c.first, events, 0});
        // A part frame's limit ends the wait in time to close its client.
        if (!k.held() && k.frame.inFrame()) waitUs = waitUntil(waitUs, k.partSince + partFrameLimit);
    }
    // While accepting waits for a descriptor, the wait ends in time to retry.
    if (m_server_socket >= 0 && !listen) waitUs = waitUntil(waitUs, accept_retry_);

    const int r = socket_util::pollFor(polled_.data(), polled_.size(), waitUs);
    stop_.settle();
    ++polls_;
    if (r < 0) {
        if (debugOn()) std::printf("poll error:%m\n");
        return 255;
    }
    if (m_server_socket < 0) return 255;
    if (r > 0 && listen && polled_[listenAt].revents) acceptClients();
    const auto now = Clock::now();
    for (size_t i = clientsAt; r > 0 && i < polled_.size(); ++i) {
        const pollfd& p = polled_[i];
        if (!p.revents) continue;
        const auto c = clients_.find(p.fd);
        // (a client closed to make room for a new one, or dropped, is not read)
        if (c == clients_.end()) continue;
        if ((p.events & POLLOUT) && c->second.sending() && !sendWaiting(p.fd, c->second, now)) continue;
        if ((p.events & POLLIN) && !readClient(p.fd, c->second)) delete_clinetSocket(p.fd);
    }
    watchReplies(now);
    // A client whose reply went out whole has its next frame cut.
    cutWaiting();
    dropStaleFrames();
    return 0;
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
        ++accepted_;
        admit(c);
    }
}

bool TcpServer::holdsWork(ClientAt c, Clock::time_point now, bool* left) {
    Client& k = c->second;
    // Its bytes not read yet, and its next frame cut from them.
    if (!k.held()) {
        if (!readClient(c->first, k)) {
            delete_clinetSocket(c->first);
            *left = true;
            return false;
        }
        cut(c->first, k);
    }
    if (!k.queued) return false;
    for (const Tcp_Rec_Send_Data& f : frames_) {
        if (f.fd != c->first || f.conn != k.conn) continue;
        if (!phy_.checked_body(f.data, checkBuf_.data(), f.len, frame_body::REPLY_OVERHEAD)) return false;
        k.everWorked = true;
        k.lastWork = now;
        return true;
    }
    return false;
}

bool TcpServer::makeRoom() {
    const auto now = Clock::now();
    bool left = false;
    // The oldest connection that has never worked and holds no frame that
    // passes its check; one in the middle of a frame only when every other
    // is.
    ClientAt victim = clients_.end();
    for (auto it = clients_.begin(); it != clients_.end();) {
        const auto c = it++;
        if (c->second.everWorked || holdsWork(c, now, &left)) continue;
        if (left) return true;
        const auto rank = [](const Client& k) { return std::make_pair(k.frame.inFrame(), k.conn); };
        if (victim == clients_.end() || rank(c->second) < rank(victim->second)) victim = c;
    }
    // Else the one whose last work is oldest, when it is past the limit; a
    // client that is being answered keeps its slot.
    const bool silent = victim != clients_.end();
    const auto before = now - idleLimit;
    while (victim == clients_.end()) {
        for (auto c = clients_.begin(); c != clients_.end(); ++c)
            if (!c->second.held() && c->second.lastWork <= before &&
                (victim == clients_.end() || c->second.lastWork < victim->second.lastWork))
                victim = c;
        if (victim == clients_.end()) break;
        // Its frame that came meanwhile is work.
        if (!holdsWork(victim, now, &left)) break;
        victim = clients_.end();
    }
    if (left) return true;
    if (victim == clients_.end()) return false;
    peerLog.write(LOG_WARNING, silent ? "replaced silent" : "replaced idle",
                  "TCP command server: " + std::to_string(MAX_CLIENTS) + " clients connected; client " +
                      std::to_string(victim->first) +
                      (silent ? ", which never sent a valid frame,"
                              : ", without a valid frame for " + std::to_string(idleLimit.count()) + " ms,") +
                      " is closed for a new connection");
    if (debugOn()) std::printf("fd = %d replaced by a new connection\n", victim->first);
    closeClient(victim->first);
    return true;
}

void TcpServer::admit(int fd) {
    if (clients_.size() >= MAX_CLIENTS && !makeRoom()) {
        peerLog.write(LOG_WARNING, "refused",
                      "TCP command server: " + std::to_string(MAX_CLIENTS) +
                          " clients connected, each with a valid frame in the last " +
                          std::to_string(idleLimit.count()) + " ms; new connections are closed until one leaves");
        ::close(fd);
        return;
    }
    // An idle peer that vanished without closing is found by its stack; one
    // that leaves replies untaken, by the looks at its socket.
    setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, keepalive.idleS);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, keepalive.intervalS);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPCNT, keepalive.probes);
    // Each reply leaves at once: a small reply is not held back until the
    // peer acknowledges the one before it (the peer may delay that
    // acknowledgement some 40 ms).
    setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    clients_.emplace(std::piecewise_construct, std::forward_as_tuple(fd),
                     std::forward_as_tuple(++connections_, Clock::now()));
}

bool TcpServer::readClient(int fd, Client& c) {
    const ssize_t n = ::recv(fd, readBuf_.data(), RECV_MAX, MSG_DONTWAIT);
    if (n > 0) {
        c.frame.take(readBuf_.data(), size_t(n));
        cut(fd, c);
        return true;
    }
    const int err = errno;
    if (n == 0) {
        if (debugOn()) std::printf("fd = %d Client exit . . .\n", fd);
        return false;
    }
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return true;
    // The connection failed (reset, timed out, keepalive unanswered): it
    // would stay ready and fail again on every poll.
    if (debugOn()) std::printf("recv error");
    peerLog.write(LOG_ERROR, "recv " + std::to_string(err), "recv error . . . " + errorText(err));
    return false;
}

void TcpServer::cut(int fd, Client& c) {
    if (c.held()) return;
    const bool wasOpen = c.frame.inFrame();
    const unsigned long oversizedBefore = c.frame.oversized();
    // A full list drops the frame (counted by the list); the link checks it
    // and says whether it is work.
    if (c.frame.next()) {
        queueFrame(frames_, c.frame.frame(), c.frame.length(), Tcp_Rec_Send_Data::Origin{fd, c.conn});
        c.queued = true;
    }
    if (c.frame.inFrame() && !wasOpen) c.partSince = Clock::now();
    oversized_ += c.frame.oversized() - oversizedBefore;
}

void TcpServer::noteWork(const Tcp_Rec_Send_Data::Origin& from) {
    const auto c = clients_.find(from.fd);
    if (c == clients_.end() || c->second.conn != from.conn) return;
    c->second.everWorked = true;
    c->second.lastWork = Clock::now();
}

void TcpServer::setWaiting(const Tcp_Rec_Send_Data::Origin& from, bool waiting) {
    const auto c = clients_.find(from.fd);
    if (c != clients_.end() && c->second.conn == from.conn) c->second.waiting = waiting;
}

bool TcpServer::cutWaiting() {
    bool any = false;
    for (auto& c : clients_) {
        if (c.second.held() || !c.second.frame.pending()) continue;
        cut(c.first, c.second);
        any = any || c.second.queued;
    }
    return any;
}

void TcpServer::markQueued() {
    for (auto& c : clients_) c.second.queued = false;
    for (const Tcp_Rec_Send_Data& f : frames_) {
        const auto c = clients_.find(f.fd);
        if (c != clients_.end() && c->second.conn == f.conn) c->second.queued = true;
    }
}

void TcpServer::dropStaleFrames() {
    const auto now = Clock::now();
    std::vector<int> stale;
    for (const auto& c : clients_)
        if (!c.second.held() && c.second.frame.inFrame() && now - c.second.partSince >= partFrameLimit)
            stale.push_back(c.first);
    for (int fd : stale) {
        peerLog.write(LOG_WARNING, "part frame", "TCP command server: client " + std::to_string(fd) +
                                                     " held part of a frame for " +
                                                     std::to_string(partFrameLimit.count()) + " ms; it is closed");
        delete_clinetSocket(fd);
    }
}

int TcpServer::sendData(const unsigned char* buf, unsigned int len, const Tcp_Rec_Send_Data::Origin& to) {
    // A reply for a client that left is not given to whoever has its
    // descriptor number now.
    const auto client = clients_.find(to.fd);
    if (!buf || client == clients_.end() || client->second.conn != to.conn) return 255;
    Client& c = client->second;
    const bool waiting = c.sending();
    if (!waiting) {
        c.out.clear();
        c.outAt = 0;
    }
    c.out.append(reinterpret_cast<const char*>(buf), len);
    if (waiting) return 0;   // after what waits already
    return sendWaiting(to.fd, c, Clock::now()) ? 0 : 255;
}

void TcpServer::watchReplies(Clock::time_point now) {
    for (auto it = clients_.begin(); it != clients_.end();) {
        const auto c = it++;   // (a dropped client is erased)
        if (c->second.watched && now >= c->second.lookAt) look(c->first, c->second, now);
    }
}

bool TcpServer::sendWaiting(int fd, Client& c, Clock::time_point now) {
    size_t sent = 0;
    while (c.outAt < c.out.size()) {
        const ssize_t n = ::send(fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outAt += size_t(n);
            sent += size_t(n);
            continue;
        }
        const int err = errno;
        if (n < 0 && err == EINTR) continue;
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) break;
        if (debugOn()) std::printf("send error:%s\n", errorText(err).c_str());
        // A connection that failed takes no later reply either.
        if (err != EBADF) delete_clinetSocket(fd);
        return false;
    }
    if (c.outAt == c.out.size() && c.outAt > 0) {
        if (c.out.size() > OUT_KEEP) std::string().swap(c.out);
        else c.out.clear();
        c.outAt = 0;
    }
    if (sent == 0 && (c.watched || !c.sending())) return true;
    // Bytes its socket took are progress; from the first of them (or from a
    // reply it could not take) its peer is watched. What the socket holds is
    // at most what it held at the last look (none, when it was not watched)
    // and what it took since.
    if (!c.watched) {
        c.watched = true;
        c.unacked = 0;
        c.lookAt = now + sendLimit / LOOKS_PER_LIMIT;
    }
    c.unacked += sent;
    c.outProgress = now;
    return true;
}

void TcpServer::look(int fd, Client& c, Clock::time_point now) {
    // Progress is also a fall in what the socket holds unsent or
    // unacknowledged: the socket may hold a whole reply, and it reports room
    // only once a good part of its buffer is free, so a slow reader's
    // progress is seen in that fall alone.
    const int held = unackedBytes(fd);
    if (held >= 0 && size_t(held) < c.unacked) c.outProgress = now;
    if (held >= 0) c.unacked = size_t(held);
    if (held == 0 && !c.sending()) {
        c.watched = false;
        return;
    }
    if (now - c.outProgress < sendLimit) {
        c.lookAt = std::min(now + sendLimit / LOOKS_PER_LIMIT, c.outProgress + sendLimit);
        return;
    }
    peerLog.write(LOG_WARNING, "not reading", "TCP command server: client " + std::to_string(fd) +
                                                  " does not read its replies; it is dropped");
    delete_clinetSocket(fd);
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
}

void TcpServer::closeClient(int fd) {
    // Its part frame goes with it.
    clients_.erase(fd);
    ::close(fd);
    // A descriptor is free again.
    accept_retry_ = Clock::now();
}
