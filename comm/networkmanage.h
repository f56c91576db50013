// The TCP command transport: the server on port g_port (5005) and its
// thread. Each client's frames are assembled apart from the others' and
// taken one at a time; every dispatched command is answered to the
// connection that sent it, a handler result of 0 with the 11-byte header
// reply; a card answer goes to the connection whose pass-through it answers.
#pragma once

#include "comm/link_core.h"
#include "comm/poll_threads.h"
#include "comm/tcpserver.h"

class networkManage : public ChunkLink<Tcp_Rec_Send_Data> {
public:
    // Creates the transport, opens the server when g_networkMode is set and
    // starts its thread.
    static networkManage* pInstance();
    static networkManage* p_networkManage;
    static const TransportProfile PROFILE;

    networkManage();
    ~networkManage() override;

    int initialize();
    // Opens the server without the thread: 0 or 255; pass() then drives it.
    // A port another socket holds is waited for by the thread that
    // initialize() starts.
    int open();
    // One pass of the thread, waiting up to waitUs for the sockets.
    void pass(unsigned waitUs);
    // Ends the thread (tests); the device never stops it.
    void stop();

    TcpServer* server;

    // Pause after a failed poll (no socket, poll error).
    static constexpr unsigned FAILED_POLL_US = 10000;

protected:
    int sendRecord(const Tcp_Rec_Send_Data& r) override;
    void frameChecked(const Tcp_Rec_Send_Data::Origin& from) override { server->noteWork(from); }
    void wakeForAnswer() override { server->nudge(); }
    // A client waiting for its slow request's answer is not read meanwhile.
    void askerWaits(const Tcp_Rec_Send_Data::Origin& from, bool waits) override { server->setWaiting(from, waits); }

private:
    void acceptThread();
    // The line a run's user waits for: the port is served.
    void announce() const;
    PollThreads threads_;
};
