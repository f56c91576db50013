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
    // while `received` has room: how many.
    size_t recvPending();
    // One poll of the text socket; a datagram joins received_13769.
    int recvData_13769(unsigned waitUs = 1, int stopFd = -1);
    // 0, or 255 for a null buffer or a failed sendto.
    int sendData(const unsigned char* buf, unsigned int len, sockaddr_in peer);
    int sendData_13769(const unsigned char* buf, unsigned int len, sockaddr_in peer);
    void unInitialize();

    int commandFd() const { return m_server_socket; }
    int textFd() const { return m_13769_socket; }

    static constexpr size_t RECEIVE_LIST_LIMIT = 64;
    // The command socket's receive buffer: what a flood brings while the
    // command thread waits for the processor (some 50 ms of small frames
    // at full speed) waits there instead of being dropped by the stack,
    // which drops from every peer alike.
    static constexpr int COMMAND_RECEIVE_BUFFER = 1 << 20;
    static constexpr unsigned RECV_MAX = Udp_Rec_Send_Data::DATA_SIZE - 1;
    BoundedList<Udp_Rec_Send_Data> received{RECEIVE_LIST_LIMIT};
    BoundedList<Udp_Rec_Send_Data> received_13769{RECEIVE_LIST_LIMIT};

private:
    int receiveInto(int fd, BoundedList<Udp_Rec_Send_Data>& list, unsigned waitUs, int stopFd, const char* what);
    // One recvfrom into the list: 1 taken, 0 none (nothing waiting, or an
    // empty datagram), -1 error.
    int takeOne(int fd, BoundedList<Udp_Rec_Send_Data>& list, int flags, const char* what);
    int sendTo(int fd, const unsigned char* buf, unsigned int len, sockaddr_in peer, const char* what);
    int m_server_socket = -1;
    int m_13769_socket = -1;
    std::unique_ptr<Udp_Rec_Send_Data> spill_;   // datagrams the list has no room for
};
