#include "tcpserver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "comm/socket_util.h"
#include "core/logMsg.h"
#include "platform/pf.h"

using socket_util::debugOn;

namespace {
constexpr int LISTEN_BACKLOG = 200;
// How long a reply may wait for a client that does not read.
constexpr int SEND_WAIT_MS = 1000;
}  // namespace

TcpServer::TcpServer() {
    FD_ZERO(&m_read_set);
    writeLogMsg(LOG_INFO, "=====TcpServer::TcpServer()=====");
}

TcpServer::~TcpServer() { unInitialize(); }

int TcpServer::initialize(unsigned int port) {
    if (debugOn()) std::printf("=========TcpServer::initialize()=========== \n");
    m_server_socket = socket_util::openBound(SOCK_STREAM, IPPROTO_TCP, SO_REUSEADDR,
                                             static_cast<uint16_t>(port));
    if (m_server_socket < 0) return 255;
    if (debugOn()) std::printf("TcpServer m_server_socket = %#x \n", m_server_socket);
    if (::listen(m_server_socket, LISTEN_BACKLOG) != 0) {
        if (debugOn()) std::printf("listen error:%m\n");
        writeLogMsg(LOG_ERROR, "listen error");
        ::close(m_server_socket);
        m_server_socket = -1;
        return 255;
    }
    return 0;
}

int TcpServer::recvData(unsigned waitUs) {
    if (m_server_socket < 0) return 255;
    FD_ZERO(&m_read_set);
    FD_SET(m_server_socket, &m_read_set);
    int top = m_server_socket;
    for (int c : clients_) {
        FD_SET(c, &m_read_set);
        if (c > top) top = c;
    }
    struct timeval tv = {0, static_cast<suseconds_t>(waitUs)};
    const int r = ::select(top + 1, &m_read_set, nullptr, nullptr, &tv);
    if (r < 0) {
        if (debugOn()) std::printf("select error:%m\n");
        return 255;
    }
    if (r == 0) return 0;
    if (FD_ISSET(m_server_socket, &m_read_set)) {
        const int c = ::accept(m_server_socket, nullptr, nullptr);
        if (c < 0) {
            if (debugOn()) std::printf("accept error:%m\n");
            return 255;
        }
        clients_.insert(c);
    }
    std::vector<int> gone;
    for (int c : clients_) {
        if (!FD_ISSET(c, &m_read_set)) continue;
        // A full list drops what the client sent (counted by the list).
        Tcp_Rec_Send_Data* rec = received.emplace();
        if (!rec && !spill_) spill_ = std::make_unique<Tcp_Rec_Send_Data>();
        Tcp_Rec_Send_Data* into = rec ? rec : spill_.get();
        const ssize_t n = ::recv(c, into->data, RECV_MAX, 0);
        if (n > 0) {
            into->len = static_cast<unsigned>(n);
            into->fd = c;
            continue;
        }
        if (rec) received.pop_back();
        if (n == 0) {
            if (debugOn()) std::printf("fd = %d Client exit . . .\n", c);
            gone.push_back(c);
        } else {
            if (debugOn()) std::printf("recv error");
            writeLogMsg(LOG_ERROR, "recv error . . . ");
        }
    }
    for (int c : gone) delete_clinetSocket(c);
    return 0;
}

int TcpServer::sendData(const unsigned char* buf, unsigned int len, int fd) {
    if (!buf || fd < 0) return 255;
    unsigned int done = 0;
    while (done < len) {
        const ssize_t n = ::send(fd, buf + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p = {fd, POLLOUT, 0};
            if (::poll(&p, 1, SEND_WAIT_MS) > 0) continue;
        }
        if (debugOn()) std::printf("send error:%m\n");
        return 255;
    }
    return 0;
}

void TcpServer::unInitialize() {
    if (debugOn()) std::printf("=========TcpServer::unInitialize()=========== \n");
    if (m_server_socket >= 0) ::close(m_server_socket);
    m_server_socket = -1;
    for (int c : clients_) ::close(c);
    clients_.clear();
}

void TcpServer::delete_clinetSocket(int fd) {
    if (debugOn()) std::printf("\n delete clinet %d \n", fd);
    if (clients_.erase(fd)) ::close(fd);
}
