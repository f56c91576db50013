// The TCP command server's sockets: the listening socket and its clients.
// One poll accepts new clients, cuts what each client sent into frames, with
// an assembly of its own, into the list of complete frames, and sends on the
// replies a client could not take at once.
//
// A client has at most one frame in the list. While it waits there, while
// the answer of its slow request is not back (setWaiting), or while a reply
// to the client is not wholly sent, the client is not read: its
// further frames stay in its own connection, so TCP's flow control slows a
// client that sends faster than it is answered, and no client's frames crowd
// out another's.
//
// At most MAX_CLIENTS clients are served at once. A client works when it
// sends frames that pass their check (bytes from a start to an end byte
// that do not, such as A5 5A, are no work); the link that checks a frame
// says so (noteWork). When all are connected, a new connection takes the
// slot of the oldest client that has never sent a frame that passes its
// check, else of the client whose last such frame is oldest, when that is
// longer than idleLimit ago; when there is neither, the new connection is
// closed at once (its connect succeeded; it reads the end of the stream, or
// a reset when it had sent bytes already). Before a client is chosen, what
// it holds is read and checked: a frame that has come and passes its check
// is work, however late its turn in the list, and a client in the middle of
// a frame is chosen only after those that are not. A client that holds part
// of a frame for partFrameLimit is closed with its part frame. When the
// process has no descriptor left for a new connection, the server keeps
// serving its clients and tries again when one of them leaves (or after
// ACCEPT_RETRY_MS).
//
// A reply that the client's socket cannot take waits with the client. A
// client whose peer takes no byte of its replies for sendLimit, of what
// waits with it or of what its socket holds unacknowledged, is dropped; one
// that reads slowly but steadily gets them whole, however long that takes,
// without holding up the others. What the peer took is seen, while any of
// its replies is not known to be taken, in a look at the socket every
// sendLimit / LOOKS_PER_LIMIT, not at every reply. An idle client whose peer
// vanished without closing is found by TCP keepalive within the keepalive
// limit. No kernel bound of its own (TCP_USER_TIMEOUT) is set: it counts the
// time a slow reader's window stays shut as time without answer, and would
// reset a reader that keeps taking bytes.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "comm/frame_scanners.h"
#include "comm/protocol_phy.h"
#include "comm/stop_signal.h"
#include "core/logMsg.h"

class TcpServer {
public:
    // Complete frames go to `frames`, with the connection they came from.
    explicit TcpServer(BoundedList<Tcp_Rec_Send_Data>& frames);
    ~TcpServer();

    // 0, or 255 when the socket cannot be made, bound or put to listen. A
    // port another socket holds is not given up yet: portHeld() says so, and
    // waitForPort waits for it.
    int initialize(unsigned int port);
    bool portHeld() const { return port_held_; }
    // After initialize found the port held: tries again for a while
    // (socket_util::waitForServerPort, ended early by stopFd) and listens.
    // 0, or 255 when the port was given up.
    int waitForPort(int stopFd);
    // The port of the last initialize.
    unsigned int port() const { return port_; }
    // One poll, waiting up to waitUs (socket_util::WAIT_FOREVER: until a
    // client sends, connects or leaves, takes some of a reply that waits, a
    // part frame or a reply outlives its limit, or wake() is called); not at
    // all when a client's next frame could be cut. 0, or 255 when there is
    // no listening socket or the poll fails.
    int recvData(unsigned waitUs = 1);
    // Sends a reply; what the client's socket cannot take now waits with the
    // client and goes on in later polls. 0, or 255 for a null buffer, a
    // client that has left (even when its descriptor now serves another
    // connection) or a failed send (the client is dropped).
    int sendData(const unsigned char* buf, unsigned int len, const Tcp_Rec_Send_Data::Origin& to);
    // Ends the wait of recvData at once, and every later one: the thread is
    // stopping. Any thread.
    void wake();
    // Ends the current or next wait of recvData once: another thread handed
    // the server's thread work. Any thread.
    void nudge() { stop_.nudge(); }
    // A frame of `from` passed its check: the client works.
    void noteWork(const Tcp_Rec_Send_Data::Origin& from);
    // While `from` waits for the answer of a slow request its later frames
    // stay unread (as while its frame waits in the list or its reply is not
    // wholly sent).
    void setWaiting(const Tcp_Rec_Send_Data::Origin& from, bool waiting);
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
    // then one every KEEPALIVE_INTERVAL_S; KEEPALIVE_PROBES unanswered, the
    // stack closes the connection, KEEPALIVE_LIMIT_S after the last traffic.
    static constexpr int KEEPALIVE_IDLE_S = 30;
    static constexpr int KEEPALIVE_INTERVAL_S = 5;
    static constexpr int KEEPALIVE_PROBES = 4;
    static constexpr int KEEPALIVE_LIMIT_S = KEEPALIVE_IDLE_S + KEEPALIVE_INTERVAL_S * KEEPALIVE_PROBES;
    static constexpr int PART_FRAME_LIMIT_MS = 30000;
    // Looks at what a client's socket holds unacknowledged within sendLimit.
    static constexpr int LOOKS_PER_LIMIT = 4;

    struct Keepalive {
        int idleS, intervalS, probes;
    };

    // How long a client may hold part of a frame (tests shorten it).
    std::chrono::milliseconds partFrameLimit{PART_FRAME_LIMIT_MS};
    // How long the peer may take no byte of the client's replies before the
    // client is dropped (tests shorten it). A reader that is slow but steady
    // may take nothing for a while: its window opens again only once it has
    // read what its stack took.
    std::chrono::milliseconds sendLimit{SEND_WAIT_MS};
    // The keepalive of connections accepted from now on (tests shorten it).
    Keepalive keepalive{KEEPALIVE_IDLE_S, KEEPALIVE_INTERVAL_S, KEEPALIVE_PROBES};
    // How long after its last valid frame a client may lose its slot to a
    // new connection (tests shorten it).
    std::chrono::milliseconds idleLimit{KEEPALIVE_IDLE_S * 1000};
    // What peers cause again and again: resets, dropped and closed clients.
    RepeatedLog peerLog;

private:
    using Clock = std::chrono::steady_clock;

    struct Client {
        explicit Client(unsigned long n, Clock::time_point now)
            : conn(n), frame(sizeof(Tcp_Rec_Send_Data::data)), lastWork(now) {}
        unsigned long conn;             // the connection's number
        StreamAssembly frame;           // its bytes not yet cut, its frame in progress
        bool everWorked = false;        // it has sent a frame that passes its check
        Clock::time_point lastWork;     // its last such frame (accepted: when it came)
        Clock::time_point partSince;    // its part frame was opened (while frame.inFrame())
        bool queued = false;            // one of its frames waits in the list
        bool waiting = false;           // it waits for its slow request's answer
        std::string out;                // what its socket has not taken of its replies
        size_t outAt = 0;               // sent of `out`
        // From a reply until its socket is seen to hold none of its replies
        // unacknowledged, the peer's progress is watched.
        bool watched = false;
        Clock::time_point outProgress;  // the socket last took, or the peer acknowledged, some of its replies
        Clock::time_point lookAt;       // the next look at its socket
        // What its socket holds unsent or unacknowledged at most: at the last
        // look, and every byte it took since.
        size_t unacked = 0;
        bool sending() const { return outAt < out.size(); }
        bool held() const { return queued || waiting || sending(); }
    };
    using ClientAt = std::map<int, Client>::iterator;

    // Listens on a bound socket (-1: none): 0 or 255.
    int listenOn(int fd);
    void acceptClients();
    void admit(int fd);
    // Closes, of MAX_CLIENTS clients, the one a new connection replaces;
    // false when there is none.
    bool makeRoom();
    // Reads what a candidate for replacement holds and checks its frame in
    // the list: true when that frame passes its check (it is then work). A
    // client that left is closed and `left` set.
    bool holdsWork(ClientAt c, Clock::time_point now, bool* left);
    // Reads the client; false when it left or failed (then it is to be
    // deleted).
    bool readClient(int fd, Client& c);
    // Cuts the client's next frame, if its bytes hold one, into the list.
    void cut(int fd, Client& c);
    // Cuts the next frame of every client that is not held; true when one
    // was cut.
    bool cutWaiting();
    // Sends on what waits of a client's replies; false when the client was
    // dropped.
    bool sendWaiting(int fd, Client& c, Clock::time_point now);
    // Looks at what its socket holds unacknowledged and drops a client whose
    // peer took nothing for sendLimit.
    void look(int fd, Client& c, Clock::time_point now);
    // Looks at every watched client whose look is due.
    void watchReplies(Clock::time_point now);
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
    unsigned int port_ = 0;
    bool port_held_ = false;   // initialize found the port held; not given up yet
    StopSignal stop_;     // wake(): every later poll returns at once
    int spare_fd_ = -1;   // kept for the log line of a failed accept
    std::map<int, Client> clients_;          // by descriptor
    unsigned long connections_ = 0;          // numbers given so far
    std::vector<pollfd> polled_;
    std::vector<unsigned char> readBuf_;     // one read of a client
    std::vector<unsigned char> checkBuf_;    // a candidate's frame's body, for its check
    protocol_phy phy_;
    unsigned long oversized_ = 0;
    bool accept_failing_ = false;                // logged; cleared by the next accept
    Clock::time_point accept_retry_{};           // no accept before (while failing)
    std::atomic<unsigned long> polls_{0};
    unsigned long accepted_ = 0;
};
