#include "udpserver.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

int UdpServer::receiveInto(int fd, Inbox& box, unsigned waitUs, int stopFd, const char* what, bool* more) {
    // A port given up at start: nothing comes; the wait is for the stop.
    if (fd < 0 && stopFd >= 0) return socket_util::waitReadable(stopFd, waitUs) < 0 ? 255 : 0;
    // Without a wait the take itself looks (a poll first would cost a call).
    if (fd >= 0 && waitUs == 0) return take(fd, box, what, more) < 0 ? 255 : 0;
    const int ready = socket_util::waitReadable(fd, waitUs, stopFd);
    if (ready < 0) return 255;
    if (ready == 0) return 0;
    return take(fd, box, what, more) < 0 ? 255 : 0;
}

int UdpServer::take(int fd, Inbox& box, const char* what, bool* more) {
    // One call takes up to two datagrams: the second, when there is one,
    // shows that the socket may hold more, at no cost to a lone request.
    // The first goes straight into the list when it has room.
    BoundedList<Udp_Rec_Send_Data>& list = box.list;
    if (!box.spill) box.spill = std::make_unique<Udp_Rec_Send_Data>();
    if (!box.ahead) box.ahead = std::make_unique<Udp_Rec_Send_Data>();
    Udp_Rec_Send_Data* rec = list.full() ? nullptr : list.emplace();
    Udp_Rec_Send_Data* into[2] = {rec ? rec : box.spill.get(), box.ahead.get()};
    iovec iov[2];
    mmsghdr msgs[2];
    std::memset(msgs, 0, sizeof msgs);
    for (int i = 0; i < 2; ++i) {
        iov[i] = {into[i]->data, RECV_MAX};
        msgs[i].msg_hdr.msg_name = &into[i]->peer;
        msgs[i].msg_hdr.msg_namelen = sizeof into[i]->peer;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(fd, msgs, 2, MSG_DONTWAIT, nullptr);
    if (more) *more = n == 2;
    if (n <= 0) {
        if (rec) list.pop_back();
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (debugOn()) std::printf("%s error:%m\n", what);
            return -1;
        }
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        Udp_Rec_Send_Data& r = *into[i];
        r.len = msgs[i].msg_len;
        // Replies go to the sender's port at the broadcast address.
        r.peer.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        if (r.len == 0) {
            if (debugOn()) std::printf("fd = %d Client exit . . .\n", fd);
            if (&r == rec) list.pop_back();
        } else if (&r != rec) {
            admit(list, r);
        }
    }
    return n;
}

void UdpServer::admit(BoundedList<Udp_Rec_Send_Data>& list, const Udp_Rec_Send_Data& d) {
    if (list.full() && &list == &received) makeRoom(d.peer);
    // A full list drops the datagram (counted by the list).
    Udp_Rec_Send_Data* r = list.emplace();
    if (!r) return;
    std::memcpy(r->data, d.data, d.len);
    r->len = d.len;
    r->peer = d.peer;
}

void UdpServer::makeRoom(const sockaddr_in& from) {
    // The peer with the most datagrams waiting, and how many the new one's
    // peer has (a handful of peers at most).
    std::vector<std::pair<sockaddr_in, size_t>> waiting;
    for (const Udp_Rec_Send_Data& r : received) {
        auto it = std::find_if(waiting.begin(), waiting.end(),
                               [&](const auto& w) { return sameOrigin(w.first, r.peer); });
        if (it == waiting.end()) waiting.push_back({r.peer, 1});
        else ++it->second;
    }
    const auto most = std::max_element(waiting.begin(), waiting.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto mine =
        std::find_if(waiting.begin(), waiting.end(), [&](const auto& w) { return sameOrigin(w.first, from); });
    const size_t own = mine == waiting.end() ? 0 : mine->second;
    // It gives up its newest for the new one when it has more waiting than
    // the new one's peer; else the new one is dropped.
    const bool theirs = most != waiting.end() && most->second > own;
    crowded_ = theirs ? most->first : from;
    ++crowdedOut_;
    if (theirs) received.dropLast([&](const Udp_Rec_Send_Data& r) { return sameOrigin(r.peer, crowded_); });
}

size_t UdpServer::recvPending() {
    size_t n = 0;
    while (commandMore_ && m_server_socket >= 0 && n < DRAIN_LIMIT) {
        const int got = take(m_server_socket, command_, "accept", &commandMore_);
        if (got <= 0) break;
        n += size_t(got);
    }
    return n;
}

int UdpServer::recvData(unsigned waitUs, int stopFd) {
    return receiveInto(m_server_socket, command_, waitUs, stopFd, "accept", &commandMore_);
}

int UdpServer::recvData_13769(unsigned waitUs, int stopFd) {
    return receiveInto(m_13769_socket, text_, waitUs, stopFd, "accept 13769", nullptr);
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
