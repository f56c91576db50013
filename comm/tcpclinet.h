// A TCP client of the command protocol's server side (nothing in the program
// uses it): connects with a 3-second limit, sends with a 3-second limit and
// queues what it receives, reconnecting to g_dtsIp at g_port when the server
// goes away.
#pragma once

#include <list>
#include <string>

#include "comm/stop_signal.h"
#include "comm/transport_records.h"

extern std::string g_dtsIp;   // "192.168.1.101"

class TcpClinet {
public:
    TcpClinet();
    ~TcpClinet();

    // 1 when connected (or already so), else 0. ip is dotted text.
    int sockerConnect(const unsigned char* ip, unsigned int port);
    // 0, or 255 (the socket is closed) on an error or a failed send.
    int sendData(const unsigned char* buf, unsigned int len, int fd);
    // Waits up to 3 s for data; a chunk joins `received`. 0, or 255 when the
    // server went away (then it reconnects).
    int recvData();
    void Close();
    // Ends a wait in progress at once (from any thread), and every later one:
    // a waiting recvData() returns 0, a waiting send or connect fails.
    void stop() { stop_.raise(); }

    int socket() const { return m_clinetSocket; }
    std::list<Tcp_Rec_Send_Data> received;

    static constexpr int WAIT_MS = 3000;

private:
    // The poll events of fd among `events` within WAIT_MS; 0 on time-out or stop.
    short waitFor(int fd, short events) const;

    int m_clinetSocket = -1;
    StopSignal stop_;
};
