// The UDP command transport on port 5008 and the WiFi module's text port
// 13769: the command thread (frames, pass-through, replies only when the
// handler returns more than 0 bytes), the text receive thread and the text
// send thread (at most one reply per millisecond, in queue order).
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "comm/link_core.h"
#include "comm/poll_threads.h"
#include "comm/udpserver.h"

class udpnetManage : public QObject, public ChunkLink<Udp_Rec_Send_Data> {
public:
    // Creates the transport, opens port 5008 (and 13769; a port another
    // socket holds is waited for, socket_util::openServerPort) and starts
    // the three threads.
    static udpnetManage* pInstance();
    static udpnetManage* p_udpnetManage;
    static const TransportProfile PROFILE;
    static constexpr unsigned int COMMAND_PORT = 5008;

    udpnetManage();
    ~udpnetManage() override;

    int initialize();
    // Opens the sockets without the threads: 0 or 255; pass() then drives
    // the command port.
    int open();
    // One pass of the command thread, waiting up to waitUs for a datagram.
    void pass(unsigned waitUs);
    // One pass of the text receive thread: a datagram of port 13769 goes to
    // the WiFi manager's text handler and its answer is queued; without a
    // WiFi manager the datagram is dropped.
    void text_pass(unsigned waitUs);
    // Queues a text reply for port 13769; the send thread sends it.
    void queue_13769_reply(const unsigned char* data, unsigned int len, const sockaddr_in& peer);
    // Ends the threads (tests); the device never stops them.
    void stop();

    UdpServer* server = nullptr;   // only when g_udpnetmode is set
    // One frame in progress for the port, whoever sends.
    FrameAssembly assembly{sizeof(Udp_Rec_Send_Data::data)};

    static constexpr unsigned FAILED_POLL_US = 10000;
    // Datagrams dropped for want of room, from the peer with the most of
    // them waiting (UdpServer::recvPending).
    unsigned long crowdedOut() const { return server ? server->crowdedOut() : 0; }
    static constexpr unsigned TEXT_REPLY_GAP_US = 1000;
    static constexpr size_t TEXT_REPLY_LIMIT = 64;

protected:
    int sendRecord(const Udp_Rec_Send_Data& r) override;
    void wakeForAnswer() override { commandWake_.nudge(); }

private:
    // Logs datagrams dropped for want of room since the last call, at most
    // a line a while.
    void noteCrowded();
    void udpacceptThread();
    void udp_13769_acceptThread();
    void udp_13769_sendThread();

    lock_rank::Mutex reply_13769_mutex_{"the 13769 replies", lock_rank::Rank::Leaf};
    std::condition_variable_any reply_13769_cv_;
    BoundedList<Udp_Rec_Send_Data> replies_13769_{TEXT_REPLY_LIMIT};
    bool stopRequested_ = false;   // under reply_13769_mutex_
    // Ends the command thread's wait: its stop, or a card answer to send
    // (the text thread's wait is not woken by the answers).
    StopSignal commandWake_;
    PollThreads threads_;
    unsigned long crowdedLogged_ = 0;   // the command thread's
    RepeatedLog crowdLog_;
};
