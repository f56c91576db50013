// The TCP command server's sockets: the listening socket and its clients.
// One poll accepts new clients and queues what the clients sent.
//
// At most MAX_CLIENTS clients are served at once; a connection beyond them
// is accepted and closed at once. When the process has no descriptor left
// for a new connection, the server keeps serving its clients and tries
// again when one of them leaves (or after ACCEPT_RETRY_MS). A client that
// does not read its replies is dropped once a reply has waited SEND_WAIT_MS
// for room, so it cannot hold up the others.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "comm/link_core.h"
#include "comm/stop_signal.h"

class TcpServer {
public:
    TcpServer();
    ~TcpServer();

    // 0, or 255 when the socket cannot be made, bound or put to listen.
    int initialize(unsigned int port);
    // One poll, waiting up to waitUs (WAIT_FOREVER: until a client sends,
    // connects or leaves, or wake() is called): 0, or 255 when there is no
    // listening socket or the poll fails.
    int recvData(unsigned waitUs = 1);
    // 0, or 255 for a null buffer, a client that has left (even when its
    // descriptor now serves another connection) or a failed send (a client
    // that cannot take the reply is dropped).
    int sendData(const unsigned char* buf, unsigned int len, const Tcp_Rec_Send_Data::Origin& to);
    // Ends the wait of recvData at once, and every later one: the thread is
    // stopping. Any thread.
    void wake();
    void unInitialize();
    void delete_clinetSocket(int fd);

    int listenFd() const { return m_server_socket; }
    size_t clientCount() const { return clients_.size(); }
    // How many polls have returned: an idle server's count stays put.
    unsigned long pollCount() const { return polls_; }

    static constexpr unsigned WAIT_FOREVER = ~0u;
    static constexpr size_t MAX_CLIENTS = 16;
    static constexpr int SEND_WAIT_MS = 500;
    static constexpr int ACCEPT_RETRY_MS = 1000;
    static constexpr size_t RECEIVE_LIST_LIMIT = 64;
    static constexpr unsigned RECV_MAX = Tcp_Rec_Send_Data::DATA_SIZE - 1;
    BoundedList<Tcp_Rec_Send_Data> received{RECEIVE_LIST_LIMIT};

private:
    using Clock = std::chrono::steady_clock;

    void acceptClients();
    void readClient(int fd, std::vector<int>* gone);
    // Whether the listening socket is polled: not while accepting waits for
    // a free descriptor.
    bool listening() const;

    // Logs `text` even when every descriptor is taken, by freeing the spare
    // one for the log file's open.
    void logWithoutDescriptors(const std::string& text);

    int m_server_socket = -1;
    StopSignal stop_;     // wake(): every later poll returns at once
    int spare_fd_ = -1;   // kept for the log line of a failed accept
    std::map<int, unsigned long> clients_;   // descriptor -> its connection's number
    unsigned long connections_ = 0;          // numbers given so far
    std::vector<pollfd> polled_;
    std::unique_ptr<Tcp_Rec_Send_Data> spill_;   // reads the list has no room for
    bool accept_failing_ = false;                // logged; cleared by the next accept
    Clock::time_point accept_retry_{};           // no accept before (while failing)
    bool refusing_ = false;                      // full: refusals logged once
    std::atomic<unsigned long> polls_{0};
};
