// The TCP command server's sockets: the listening socket and its clients.
// One poll accepts new clients, cuts what each client sent into frames, with
// an assembly of its own, into the list of complete frames, and sends on the
// replies a client could not take at once.
//
// A client has at most one frame in the list. While it waits there, or while
// a reply to the client is not wholly sent, the client is not read: its
// further frames stay in its own connection, so TCP's flow control slows a
// client that sends faster than it is answered, and no client's frames crowd
// out another's.
//
// At most MAX_CLIENTS clients are served at once. When they are all
// connected, a new connection takes the slot of the oldest client that has
// never sent a whole frame, else of the client whose last whole frame is
// oldest, when that is longer than idleLimit ago; when there is neither,
// the new connection is closed. Clients are probed by TCP keepalive, so a
// peer that vanished without closing is closed by the stack within
// KEEPALIVE_LIMIT_S; a client that holds part of a frame for partFrameLimit
// is closed with its part frame. When the process has no descriptor left for
// a new connection, the server keeps serving its clients and tries again
// when one of them leaves (or after ACCEPT_RETRY_MS). A reply that the
// client's socket cannot take waits with the client; a client that takes no
// byte of it for sendLimit is dropped, and one that reads slowly but
// steadily gets it whole, without holding up the others.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "comm/frame_scanners.h"
#include "comm/stop_signal.h"
#include "core/logMsg.h"

class TcpServer {
public:
    // Complete frames go to `frames`, with the connection they came from.
    explicit TcpServer(BoundedList<Tcp_Rec_Send_Data>& frames);
    ~TcpServer();

    // 0, or 255 when the socket cannot be made, bound or put to listen.
    int initialize(unsigned int port);
    // One poll, waiting up to waitUs (socket_util::WAIT_FOREVER: until a
    // client sends, connects or leaves, takes some of a reply that waits, a
    // part frame or a waiting reply outlives its limit, or wake() is
    // called); not at all when a client's next frame could be cut. 0, or 255
    // when there is no listening socket or the poll fails.
    int recvData(unsigned waitUs = 1);
    // Whether a frame was opened or extended since the last call.
    bool takeFrameInput();
    // Sends a reply; what the client's socket cannot take now waits with the
    // client and goes on in later polls. 0, or 255 for a null buffer, a
    // client that has left (even when its descriptor now serves another
    // connection) or a failed send (the client is dropped).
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
    // Connections accepted so far (served or closed at once).
    unsigned long accepted() const { return accepted_; }
    // Frames dropped for outgrowing a record, over all clients.
    unsigned long oversized() const { return oversized_; }

    static constexpr size_t MAX_CLIENTS = 16;
    static constexpr int SEND_WAIT_MS = 10000;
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
    // How long a reply may wait with no byte of it taken by the peer before
    // the client is dropped (tests shorten it). A reader that is slow but
    // steady may take nothing for a while: its window opens again only once
    // it has read what its stack took.
    std::chrono::milliseconds sendLimit{SEND_WAIT_MS};
    // How long after its last whole frame a client may lose its slot to a
    // new connection (tests shorten it).
    std::chrono::milliseconds idleLimit{KEEPALIVE_IDLE_S * 1000};
    // What peers cause again and again: resets, dropped and closed clients.
    RepeatedLog peerLog;

private:
    using Clock = std::chrono::steady_clock;

    struct Client {
        explicit Client(unsigned long n, Clock::time_point now)
            : conn(n), frame(sizeof(Tcp_Rec_Send_Data::data)), lastWhole(now) {}
        unsigned long conn;             // the connection's number
        StreamAssembly frame;           // its bytes not yet cut, its frame in progress
        bool everWhole = false;         // it has sent a whole frame
        Clock::time_point lastWhole;    // its last whole frame (accepted: when it came)
        Clock::time_point partSince;    // its part frame was opened (while frame.inFrame())
        bool queued = false;            // one of its frames waits in the list
        std::string out;                // what its socket has not taken of its replies
        size_t outAt = 0;               // sent of `out`
        Clock::time_point outProgress;  // the socket last took, or the peer acknowledged, some of it
        int unacked = -1;               // bytes its socket held unacknowledged then
        bool held() const { return queued || outAt < out.size(); }
    };

    void acceptClients();
    void admit(int fd);
    // Of MAX_CLIENTS clients, the one a new connection replaces, or end().
    std::map<int, Client>::iterator replaceable();
    void readClient(int fd, Client& c, std::vector<int>* gone);
    // Cuts the client's next frame, if its bytes hold one, into the list.
    void cut(int fd, Client& c);
    // Cuts the next frame of every client that is not held; true when one
    // was cut.
    bool cutWaiting();
    // Sends on what waits of a client's replies; false when the client was
    // dropped.
    bool sendWaiting(int fd, Client& c);
    // Which clients have a frame in the list.
    void markQueued();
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
    bool refusing_ = false;                      // a new connection was closed: logged until a slot frees
    std::atomic<unsigned long> polls_{0};
    unsigned long accepted_ = 0;
};
