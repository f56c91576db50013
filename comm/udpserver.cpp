#include "udpserver.h"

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

UdpServer::UdpServer() { writeLogMsg(LOG_INFO, "\n=====UdpServer::UdpServer()=====\n"); }

UdpServer::~UdpServer() { unInitialize(); }

int UdpServer::initialize(unsigned int port) {
    if (debugOn()) std::printf("=========UDPServer::initialize()=========== \n");
    unInitialize();
    // Each port on its own: a port another socket holds is waited for, and
    // one given up leaves the other served.
    const auto open = [](uint16_t p, const char* role) {
        return socket_util::openServerPort(SOCK_DGRAM, IPPROTO_UDP, SO_BROADCAST, p,
                                           std::string("UDP ") + role + " port " + std::to_string(p));
    };
    m_server_socket = open(static_cast<uint16_t>(port), "command");
    if (m_server_socket >= 0) {
        if (debugOn()) std::printf("UdpServer m_server_socket = %#x \n", m_server_socket);
        // Room for what comes while the thread is not running (the system
        // keeps it within its own limit, net.core.rmem_max).
        const int room = COMMAND_RECEIVE_BUFFER;
        ::setsockopt(m_server_socket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    m_13769_socket = open(TEXT_PORT, "text");
    return m_server_socket >= 0 && m_13769_socket >= 0 ? 0 : 255;
}

int UdpServer::receiveInto(int fd, BoundedList<Udp_Rec_Send_Data>& list, unsigned waitUs, int stopFd,
                           const char* what) {
    // A port given up at start: nothing comes; the wait is for the stop.
    if (fd < 0 && stopFd >= 0) return socket_util::waitReadable(stopFd, waitUs) < 0 ? 255 : 0;
    const int ready = socket_util::waitReadable(fd, waitUs, stopFd);
    if (ready < 0) return 255;
    if (ready == 0) return 0;
    return takeOne(fd, list, 0, what) < 0 ? 255 : 0;
}

int UdpServer::takeOne(int fd, BoundedList<Udp_Rec_Send_Data>& list, int flags, const char* what) {
    // A full list drops the datagram (counted by the list).
    Udp_Rec_Send_Data* rec = list.emplace();
    if (!rec && !spill_) spill_ = std::make_unique<Udp_Rec_Send_Data>();
    Udp_Rec_Send_Data* into = rec ? rec : spill_.get();
    socklen_t alen = sizeof into->peer;
    const ssize_t n = ::recvfrom(fd, into->data, RECV_MAX, flags, reinterpret_cast<sockaddr*>(&into->peer), &alen);
    if (n <= 0) {
        if (rec) list.pop_back();
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            if (debugOn()) std::printf("%s error:%m\n", what);
            return -1;
        }
        if (debugOn()) std::printf("fd = %d Client exit . . .\n", fd);
        return 0;
    }
    // Replies go to the sender's port at the broadcast address.
    into->peer.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    into->len = static_cast<unsigned>(n);
    return 1;
}

size_t UdpServer::recvPending() {
    size_t n = 0;
    while (m_server_socket >= 0 && received.size() < RECEIVE_LIST_LIMIT &&
           takeOne(m_server_socket, received, MSG_DONTWAIT, "accept") > 0)
        ++n;
    return n;
}

int UdpServer::recvData(unsigned waitUs, int stopFd) {
    return receiveInto(m_server_socket, received, waitUs, stopFd, "accept");
}

int UdpServer::recvData_13769(unsigned waitUs, int stopFd) {
    return receiveInto(m_13769_socket, received_13769, waitUs, stopFd, "accept 13769");
}

int UdpServer::sendTo(int fd, const unsigned char* buf, unsigned int len, sockaddr_in peer, const char* what) {
    if (!buf || fd < 0) return 255;
    peer.sin_addr.s_addr = pf::destination(peer.sin_addr.s_addr);
    if (::sendto(fd, buf, len, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) < 0) {
        if (debugOn()) std::printf("%s error:%m\n", what);
        return 255;
    }
    return 0;
}

int UdpServer::sendData(const unsigned char* buf, unsigned int len, sockaddr_in peer) {
    return sendTo(m_server_socket, buf, len, peer, "send");
}

int UdpServer::sendData_13769(const unsigned char* buf, unsigned int len, sockaddr_in peer) {
    return sendTo(m_13769_socket, buf, len, peer, "send 13769");
}

void UdpServer::unInitialize() {
    if (debugOn()) std::printf("=========UDPServer::unInitialize()=========== \n");
    if (m_server_socket >= 0) ::close(m_server_socket);
    if (m_13769_socket >= 0) ::close(m_13769_socket);
    m_server_socket = m_13769_socket = -1;
}
