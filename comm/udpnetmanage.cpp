/*
 * Runs the UDP command port on one thread and the text port on two. The command thread joins
 * datagrams into frames and serves them, one pass after another. The text receiver hands each
 * datagram to p_wifi and queues the reply under a mutex; the sender, woken by a condition
 * variable, sends it. All three share server, which is null when g_udpnetmode was 0 at
 * construction.
 */
#include "udpnetmanage.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/k58_wifi_config.h"
#include "comm/socket_util.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "platform/pf.h"

udpnetManage* udpnetManage::p_udpnetManage = nullptr;

const TransportProfile udpnetManage::PROFILE = {
    "UDP command port", CHANNEL_PC, PASSBY_UDP, false, UDP_MAX_DATAGRAM,
};

udpnetManage* udpnetManage::pInstance() {
    if (!p_udpnetManage) {
        p_udpnetManage = new udpnetManage();
        p_udpnetManage->initialize();
    }
    return p_udpnetManage;
}

udpnetManage::udpnetManage() : ChunkLink(PROFILE) {
    writeLogMsg(LOG_INFO, "====udpnetManage::udpnetManage()=====");
    if (socket_util::debugOn()) std::printf("g_udpnetMode ======= %d \n", g_udpnetmode);
    if (g_udpnetmode) server = new UdpServer();
}

// The threads use server, so stop() must come before the delete; deleting a null server does
// nothing.
udpnetManage::~udpnetManage() {
    slowWorkGone();
    card_link::transportGone(this);
    stop();
    delete server;
}

int udpnetManage::open() {
    if (!server) return 0;
    const int r = server->initialize(COMMAND_PORT);
    if (server->commandFd() >= 0) {
        char a[64], b[64];
        std::printf("UDP command port %u: %s, text port %u: %s\n", COMMAND_PORT,
                    socket_util::boundName(server->commandFd(), a, sizeof a), UdpServer::TEXT_PORT,
                    socket_util::boundName(server->textFd(), b, sizeof b));
        std::fflush(stdout);
    }
    return r;
}

// The result of open() does not matter here: the threads start even without sockets, and their
// passes then sleep FAILED_POLL_US instead of spinning.
int udpnetManage::initialize() {
    open();
    using Body = void (udpnetManage::*)();
    static const struct {
        Body body;
        const char* name;
    } kThreads[] = {{&udpnetManage::udpacceptThread, "udp 5008"},
                    {&udpnetManage::udp_13769_acceptThread, "udp 13769 in"},
                    {&udpnetManage::udp_13769_sendThread, "udp 13769 out"}};
    for (const auto& t : kThreads) {
        const Body body = t.body;
        if (!threads_.start([this, body] { (this->*body)(); }, "create accept thread failed", t.name)) return 255;
    }
    return 0;
}

void udpnetManage::stop() {
    {
        // Taken so the send thread is either before its wait or inside it.
        std::lock_guard lock(reply_13769_mutex_);
        // Set outside the lock, the flag could change between the sender's test and its sleep; the
        // notify would be missed and the sender would stay asleep.
        stopRequested_ = true;
    }
    reply_13769_cv_.notify_all();
    // The command thread polls commandWake_, not the stop descriptor the text receiver waits on,
    // so it needs this wake of its own.
    commandWake_.raise();
    threads_.stop();
}

void udpnetManage::udpacceptThread() {
    while (!threads_.stopping()) pass(untilInput());
}

void udpnetManage::pass(unsigned waitUs) {
    // Datagrams taken already wait in the list: no wait for more.
    if (server && !server->received.empty()) waitUs = 0;
    // After a failed poll with a server present the pass still goes on, so waiting datagrams and
    // answers are not held up.
    if (!server || server->recvData(waitUs, commandWake_.fd()) != 0) {
        // No socket, or its poll failed: do not spin on it.
        pf::usleep(FAILED_POLL_US);
        if (!server) return;
    }
    commandWake_.settle();   // a card answer handed over is sent below
    server->recvPending();
    noteCrowded();
    // The datagrams in order through the port's one frame assembly, until
    // one completes a frame: one frame a pass, as they are served.
    BoundedList<Udp_Rec_Send_Data>& in = server->received;
    // The increment also runs after a cut, so the datagram that completed the frame is removed.
    // With three waiting and the second completing a frame, two are popped and the third is left
    // for the next pass, which does not wait. The frame's answer goes to the peer of the
    // completing datagram.
    for (bool cut = false; !cut && !in.empty(); in.pop_front()) {
        const Udp_Rec_Send_Data& c = in.front();
        assembly.feed(c.data, c.len, [&](const unsigned char* f, size_t len) {
            queueFrame(frames, f, len, c.peer);
            cut = true;
        });
    }
    noteOverlong(assembly.oversized());
    serveFrames();
    // The wait for input above is the pause between passes.
}

void udpnetManage::noteCrowded() {
    const unsigned long n = server->crowdedOut();
    if (n == crowdedLogged_) return;
    // Only the growth is passed as the count: a total going from 5 to 8 reports 3.
    crowdLog_.write(LOG_WARNING, "crowded",
                    std::string(PROFILE.name) + ": " + std::to_string(UdpServer::RECEIVE_LIST_LIMIT) +
                        " datagrams wait; one of port " + std::to_string(server->lastCrowdedPort()) +
                        ", which has the most of them, is dropped (it sends faster than it is answered)",
                    n - crowdedLogged_);
    crowdedLogged_ = n;
}

int udpnetManage::sendRecord(const Udp_Rec_Send_Data& r) {
    return server ? server->sendData(r.data, r.len, r.peer) : 255;
}

void udpnetManage::udp_13769_acceptThread() {
    while (!threads_.stopping()) text_pass(socket_util::WAIT_FOREVER);
}

void udpnetManage::text_pass(unsigned waitUs) {
    if (!g_udpnetmode || !server || server->recvData_13769(waitUs, threads_.stopFd()) != 0) {
        pf::usleep(FAILED_POLL_US);
        return;
    }
    BoundedList<Udp_Rec_Send_Data>& in = server->received_13769;
    while (!in.empty()) {
        Udp_Rec_Send_Data& rec = in.front();
        QByteArray reply;
        K58_WIFI_CONFIG* wifi = K58_WIFI_CONFIG::p_wifi;
        // Only a result of 1 queues a reply; otherwise, or with no p_wifi, the datagram is dropped
        // unanswered.
        if (wifi && wifi->wifi_AT_cmd_manage(rec.data, static_cast<int>(rec.len), &reply) == 1)
            queue_13769_reply(reinterpret_cast<const unsigned char*>(reply.constData()),
                              static_cast<unsigned>(reply.size()), rec.peer);
        in.pop_front();
    }
}

void udpnetManage::queue_13769_reply(const unsigned char* data, unsigned int len, const sockaddr_in& peer) {
    // The limit of 65507 bytes also keeps the memcpy below within the record's 131072.
    if (len > UDP_MAX_DATAGRAM) return;
    {
        std::lock_guard lock(reply_13769_mutex_);
        Udp_Rec_Send_Data* r = replies_13769_.emplace();
        if (!r) return;
        std::memcpy(r->data, data, len);
        r->len = len;
        r->peer = peer;
    }
    reply_13769_cv_.notify_one();
}

void udpnetManage::udp_13769_sendThread() {
    for (;;) {
        {
            // The lock is held through the send, so queue_13769_reply waits for it, but is
            // released before the pause.
            std::unique_lock lock(reply_13769_mutex_);
            // Idle until a reply is queued (or the transport stops).
            reply_13769_cv_.wait(lock, [this] { return stopRequested_ || !replies_13769_.empty(); });
            if (stopRequested_) return;
            // While g_networkMode is 0 the reply stays queued and is looked at again after each
            // pause; with it set but g_udpnetmode 0, the reply is taken and dropped.
            if (g_networkMode) {
                std::list<Udp_Rec_Send_Data> one;
                replies_13769_.takeFront(one);
                if (g_udpnetmode && server)
                    server->sendData_13769(one.front().data, one.front().len, one.front().peer);
            }
        }
        pf::usleep(TEXT_REPLY_GAP_US);
    }
}
