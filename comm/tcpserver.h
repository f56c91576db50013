// The TCP command server's sockets: the listening socket and its clients.
// One poll accepts new clients and queues what the clients sent.
#pragma once

#include <sys/select.h>

#include <memory>
#include <set>

#include "comm/link_core.h"

class TcpServer {
public:
    TcpServer();
    ~TcpServer();

    // 0, or 255 when the socket cannot be made, bound or put to listen.
    int initialize(unsigned int port);
    // One poll, waiting up to waitUs: 0, or 255 on a failed select/accept
    // (also when there is no listening socket).
    int recvData(unsigned waitUs = 1);
    // 0, or 255 for a null buffer or a failed send.
    int sendData(const unsigned char* buf, unsigned int len, int fd);
    void unInitialize();
    void delete_clinetSocket(int fd);

    int listenFd() const { return m_server_socket; }

    static constexpr size_t RECEIVE_LIST_LIMIT = 64;
    static constexpr unsigned RECV_MAX = Tcp_Rec_Send_Data::DATA_SIZE - 1;
    BoundedList<Tcp_Rec_Send_Data> received{RECEIVE_LIST_LIMIT};

private:
    int m_server_socket = -1;
    fd_set m_read_set;
    std::set<int> clients_;
    std::unique_ptr<Tcp_Rec_Send_Data> spill_;   // reads the list has no room for
};
