// The UDP sockets: the command port 5008 and the WiFi module's text port
// 13769. One poll of either queues one datagram with its sender; replies go
// to the sender's port at the broadcast address (on the host: loopback).
#pragma once

#include <netinet/in.h>

#include <memory>

#include "comm/link_core.h"

class UdpServer {
public:
    UdpServer();
    ~UdpServer();

    static constexpr uint16_t TEXT_PORT = 13769;

    // Opens both sockets, each waiting for its port while another socket
    // holds it (socket_util::openServerPort): 0, or 255 when one was given
    // up (the other is served).
    int initialize(unsigned int port);
    // One poll of the command socket, waiting up to waitUs (or until stopFd
    // is readable): 0, or 255 on an error. Without the socket (its port was
    // given up) the wait is for stopFd alone (255 when there is none).
    int recvData(unsigned waitUs = 1, int stopFd = -1);
    // Takes, without waiting, the datagrams the command socket holds already
    // (when its last take found more than one; DRAIN_LIMIT at most): how
    // many. Taking them is quick beside serving them, so a peer that sends
    // faster than it is answered fills `received`, not the socket, whose
    // overflow the stack takes from every peer alike. In a full `received`
    // the peer with the most datagrams gives up its newest for another's.
    size_t recvPending();
    // Datagrams of the command port dropped for want of room, and the port
    // of the peer that lost the last of them.
    unsigned long crowdedOut() const { return crowdedOut_; }
    uint16_t lastCrowdedPort() const { return ntohs(crowded_.sin_port); }
    // One poll of the text socket; a datagram joins received_13769.
    int recvData_13769(unsigned waitUs = 1, int stopFd = -1);
    // 0, or 255 for a null buffer or a failed sendto.
    int sendData(const unsigned char* buf, unsigned int len, sockaddr_in peer);
    int sendData_13769(const unsigned char* buf, unsigned int len, sockaddr_in peer);
    void unInitialize();

    int commandFd() const { return m_server_socket; }
    int textFd() const { return m_13769_socket; }

    static constexpr size_t RECEIVE_LIST_LIMIT = 64;
    // Datagrams one recvPending takes at most.
    static constexpr size_t DRAIN_LIMIT = 4 * RECEIVE_LIST_LIMIT;
    // The command socket's receive buffer: what a flood brings while the
    // command thread waits for the processor (some 50 ms of small frames
    // at full speed) waits there instead of being dropped by the stack,
    // which drops from every peer alike.
    static constexpr int COMMAND_RECEIVE_BUFFER = 1 << 20;
    static constexpr unsigned RECV_MAX = Udp_Rec_Send_Data::DATA_SIZE - 1;
    // Records kept for the command port's next datagrams: a pass takes
    // several at once under load.
    static constexpr size_t RECEIVE_SPARES = 4;
    BoundedList<Udp_Rec_Send_Data> received{RECEIVE_LIST_LIMIT, RECEIVE_SPARES};
    BoundedList<Udp_Rec_Send_Data> received_13769{RECEIVE_LIST_LIMIT};

private:
    // A socket's receive list with the records its reads use beside it (each
    // socket is read by its own thread).
    struct Inbox {
        BoundedList<Udp_Rec_Send_Data>& list;
        std::unique_ptr<Udp_Rec_Send_Data> spill;   // a datagram the list has no room for
        std::unique_ptr<Udp_Rec_Send_Data> ahead;   // the second datagram of a take
    };
    int receiveInto(int fd, Inbox& box, unsigned waitUs, int stopFd, const char* what, bool* more);
    // Reads up to two datagrams into the list without waiting: how many were
    // read (0: nothing waiting), -1 on an error; *more (when given) says
    // whether it found two.
    int take(int fd, Inbox& box, const char* what, bool* more);
    // A datagram read beside the list (the list was full, or it came
    // second) joins it when there is room, or room is made (makeRoom).
    void admit(BoundedList<Udp_Rec_Send_Data>& list, const Udp_Rec_Send_Data& d);
    // In a full `received`: the newest datagram of the peer with the most
    // there goes, when that peer has more there than `from`.
    void makeRoom(const sockaddr_in& from);
    int sendTo(int fd, const unsigned char* buf, unsigned int len, sockaddr_in peer, const char* what);
    int m_server_socket = -1;
    int m_13769_socket = -1;
    Inbox command_{received, nullptr, nullptr};
    Inbox text_{received_13769, nullptr, nullptr};
    bool commandMore_ = false;   // the command socket's last take found two
    unsigned long crowdedOut_ = 0;
    sockaddr_in crowded_{};      // the peer that lost the last datagram for room
};
