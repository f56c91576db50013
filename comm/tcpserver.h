// The TCP command server's sockets: the listening socket and its clients.
// One poll accepts new clients and cuts what each client sent into frames,
// with an assembly of its own, into the list of complete frames.
//
// At most MAX_CLIENTS clients are served at once. When they are all
// connected, a new connection is still served: the client that has gone
// longest without a whole frame is closed to make room for it. Clients are
// probed by TCP keepalive, so a peer that vanished without closing is closed
// by the stack within KEEPALIVE_LIMIT_S; a client that holds part of a frame
// for partFrameLimit is closed with its part frame. When the process has no
// descriptor left for a new connection, the server keeps serving its clients
// and tries again when one of them leaves (or after ACCEPT_RETRY_MS). A
// client whose replies make no progress for SEND_WAIT_MS is dropped, so it
// cannot hold up the others; one that reads slowly but steadily gets them.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "comm/frame_scanners.h"
#include "comm/stop_signal.h"

class TcpServer {
public:
    // Complete frames go to `frames`, with the connection they came from.
    explicit TcpServer(BoundedList<Tcp_Rec_Send_Data>& frames);
    ~TcpServer();

    // 0, or 255 when the socket cannot be made, bound or put to listen.
    int initialize(unsigned int port);
    // One poll, waiting up to waitUs (socket_util::WAIT_FOREVER: until a
    // client sends, connects or leaves, a part frame outlives its limit, or
    // wake() is called): 0, or 255 when there is no listening socket or the
    // poll fails.
    int recvData(unsigned waitUs = 1);
    // Whether a read opened or extended a frame since the last call.
    bool takeFrameInput();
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
    std::vector<int> clientSockets() const;
    // How many polls have returned: an idle server's count stays put.
    unsigned long pollCount() const { return polls_; }
    // Frames dropped for outgrowing a record, over all clients.
    unsigned long oversized() const { return oversized_; }

    static constexpr size_t MAX_CLIENTS = 16;
    static constexpr int SEND_WAIT_MS = 500;
    static constexpr int ACCEPT_RETRY_MS = 1000;
    static constexpr unsigned RECV_MAX = Tcp_Rec_Send_Data::DATA_SIZE - 1;
    // Keepalive: the first probe after KEEPALIVE_IDLE_S without traffic,
    // then one every KEEPALIVE_INTERVAL_S; unanswered (or sent data not
    // acknowledged) for KEEPALIVE_LIMIT_S, the connection is closed.
    static constexpr int KEEPALIVE_IDLE_S = 30;
    static constexpr int KEEPALIVE_INTERVAL_S = 5;
    static constexpr int KEEPALIVE_PROBES = 4;
    static constexpr int KEEPALIVE_LIMIT_S = KEEPALIVE_IDLE_S + KEEPALIVE_INTERVAL_S * KEEPALIVE_PROBES;
    static constexpr int PART_FRAME_LIMIT_MS = 30000;

    // How long a client may hold part of a frame (tests shorten it).
    std::chrono::milliseconds partFrameLimit{PART_FRAME_LIMIT_MS};

private:
    using Clock = std::chrono::steady_clock;

    struct Client {
        unsigned long conn;          // the connection's number
        FrameAssembly frame;         // its frame in progress
        Clock::time_point lastWhole; // accepted, or its last whole frame
        Clock::time_point partSince; // its part frame was opened (while frame.inFrame())
    };

    void acceptClients();
    void admit(int fd);
    void readClient(int fd, Client& c, std::vector<int>* gone);
    // Closes every client that has held a part frame past the limit.
    void dropStaleFrames();
    void closeClient(int fd);
    // Whether the listening socket is polled: not while accepting waits for
    // a free descriptor.
    bool listening() const;

    // Logs `text` even when every descriptor is taken, by freeing the spare
    // one for the log file's open.
    void logWithoutDescriptors(const std::string& text);

    BoundedList<Tcp_Rec_Send_Data>& frames_;
    int m_server_socket = -1;
    StopSignal stop_;     // wake(): every later poll returns at once
    int spare_fd_ = -1;   // kept for the log line of a failed accept
    std::map<int, Client> clients_;          // by descriptor
    unsigned long connections_ = 0;          // numbers given so far
    std::vector<pollfd> polled_;
    std::vector<unsigned char> readBuf_;     // one read of a client
    bool frameInput_ = false;
    unsigned long oversized_ = 0;
    bool accept_failing_ = false;                // logged; cleared by the next accept
    Clock::time_point accept_retry_{};           // no accept before (while failing)
    bool full_ = false;                          // all slots taken: logged once
    std::atomic<unsigned long> polls_{0};
};
