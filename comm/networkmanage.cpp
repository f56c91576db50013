#include "networkmanage.h"

#include <cstdio>

#include "comm/socket_util.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "platform/pf.h"

networkManage* networkManage::p_networkManage = nullptr;

const TransportProfile networkManage::PROFILE = {
    "TCP command server", CHANNEL_PC, PASSBY_TCP, true, Tcp_Rec_Send_Data::DATA_SIZE,
};

networkManage* networkManage::pInstance() {
    if (!p_networkManage) {
        p_networkManage = new networkManage();
        p_networkManage->initialize();
    }
    return p_networkManage;
}

networkManage::networkManage() : ChunkLink(PROFILE), server(new TcpServer(frames)) {
    writeLogMsg(LOG_INFO, "====networkManage::networkManage()=====");
}

networkManage::~networkManage() {
    slowWorkGone();
    card_link::transportGone(this);
    stop();
    delete server;
}

int networkManage::open() {
    if (!g_networkMode) return 0;
    const int r = server->initialize(g_port);
    if (r == 0) announce();
    return r;
}

void networkManage::announce() const {
    char name[64];
    std::printf("TCP command port %u: listening on %s\n", server->port(),
                socket_util::boundName(server->listenFd(), name, sizeof name));
    std::fflush(stdout);
}

int networkManage::initialize() {
    open();
    return threads_.start([this] { acceptThread(); }, "create accept thread failed", "tcp 5005") ? 0 : 255;
}

void networkManage::acceptThread() {
    // A port another socket holds is waited for here, so that the start goes
    // on meanwhile (the UDP port's frames wait for the image that follows).
    if (server->portHeld() && server->waitForPort(threads_.stopFd()) == 0) announce();
    while (!threads_.stopping()) pass(untilInput());
}

void networkManage::stop() {
    server->wake();
    threads_.stop();
}

void networkManage::pass(unsigned waitUs) {
    // A server without a working socket sleeps between its failed polls.
    if (server->recvData(waitUs) != 0) pf::usleep(FAILED_POLL_US);
    noteOverlong(server->oversized());
    // The card answers handed over, then every frame cut (one a client at
    // most), before the next poll.
    do serveFrames();
    while (!frames.empty());
    // The wait for input above is the pause between passes.
}

int networkManage::sendRecord(const Tcp_Rec_Send_Data& r) {
    return server->sendData(r.data, r.len, r.origin());
}
