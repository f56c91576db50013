// ctest-labels: threads
// The TCP command server under exhausted resources and peers that do not
// behave: more clients than it serves, silent, junk-sending and vanished
// peers, no descriptor left for a new connection, descriptors numbered past
// 1024, a client that never reads its replies and ones that read them
// slowly, peers that reset again and again, signals landing in its waits,
// and its thread stopped by a wake-up instead of a periodic time-out.
#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "core/config_engine.h"
#include "core/startup.h"
#include "file_transfer_support.h"
#include "link_drivers.h"

using namespace commtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int REPLY_MS = 2000;

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Whether the server closed this client's connection.
bool closedByServer(TcpPeer& p, int timeoutMs) {
    pollfd f = {p.fd, POLLIN, 0};
    if (::poll(&f, 1, timeoutMs) <= 0) return false;
    char c;
    return ::recv(p.fd, &c, 1, MSG_DONTWAIT) <= 0;
}

long msSince(Clock::time_point t) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The soft limit on descriptors, set for a test and restored after it.
class DescriptorLimit {
public:
    DescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool set(rlim_t soft) {
        rlimit r = saved_;
        r.rlim_cur = soft;
        return ::setrlimit(RLIMIT_NOFILE, &r) == 0;
    }
    rlim_t hard() const { return saved_.rlim_max; }

private:
    rlimit saved_{};
};

// The lowest descriptor number not in use.
int lowestFree() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

class TcpServerTest : public CommTest {
protected:
    Bytes imageReply(const Bytes& req, unsigned at, unsigned n) const {
        Bytes data = {0};
        data.insert(data.end(), ram->ram_para + at, ram->ram_para + at + n);
        return frame(replyTo(req, data));
    }
    // A read from `p` is answered, with the passes it takes.
    bool answered(TcpDriver& d, Peer& p, unsigned at = 0x40) {
        const Bytes req = readImage(at, 6);
        p.send(frame(req));
        const auto end = Clock::now() + std::chrono::milliseconds(REPLY_MS);
        Bytes got;
        while (got.empty() && Clock::now() < end) {
            d.pass();
            got = p.receiveFrame(20);
        }
        return got == imageReply(req, at, 6);
    }
    std::string log() const { return readFile("/data/varkojy/log/zadEnglneLog"); }
    // Passes until the server holds n clients (a few at most).
    static void acceptUntil(TcpDriver& d, size_t n) {
        for (int i = 0; i < 40 && d.m->server->clientCount() < n; ++i) d.pass();
    }
    // Passes until the server has taken one more connection.
    static void acceptOne(TcpDriver& d) {
        const unsigned long before = d.m->server->accepted();
        for (int i = 0; i < 40 && d.m->server->accepted() == before; ++i) d.pass();
        ASSERT_GT(d.m->server->accepted(), before);
    }
};

}  // namespace

TEST_F(TcpServerTest, APcThatAsksNowAndThenKeepsItsSlotWhilePeersOpenSilentConnections) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    // The PC connects and asks; then silent peers take every other slot,
    // one of them sending a stray byte, which is no frame.
    TcpPeer pc;
    acceptUntil(d, 1);
    ASSERT_TRUE(answered(d, pc));
    std::vector<std::unique_ptr<TcpPeer>> silent;
    for (size_t i = 1; i < TcpServer::MAX_CLIENTS; ++i) {
        silent.push_back(std::make_unique<TcpPeer>());
        acceptUntil(d, i + 1);
    }
    ASSERT_EQ(d.m->server->clientCount(), TcpServer::MAX_CLIENTS);
    silent[3]->send({0x11});
    d.pass();

    // Bursts of 16 more silent connections, the PC asking between them: each
    // newcomer is served in the slot of the oldest silent peer, the PC keeps
    // its own.
    for (int burst = 0; burst < 3; ++burst) {
        SCOPED_TRACE(burst);
        for (size_t i = 0; i < TcpServer::MAX_CLIENTS; ++i) {
            silent.push_back(std::make_unique<TcpPeer>());
            acceptOne(d);
            EXPECT_EQ(d.m->server->clientCount(), TcpServer::MAX_CLIENTS);
        }
        EXPECT_FALSE(closedByServer(pc, 0)) << "the PC lost its connection";
        EXPECT_TRUE(answered(d, pc));
    }
    const size_t kept = silent.size() - (TcpServer::MAX_CLIENTS - 1);
    for (size_t i = 0; i < silent.size(); ++i)
        EXPECT_EQ(closedByServer(*silent[i], i < kept ? REPLY_MS : 0), i < kept) << "silent peer " << i;
    EXPECT_TRUE(answered(d, *silent.back())) << "the newest is served";
    EXPECT_EQ(countOf(log(), "which never sent a valid frame, is closed for a new connection"), 1u);
}

// Bytes from a start byte to an end byte that fail the frame's check are no
// work: peers that send such junk again and again in every slot do not keep
// a PC out, whichever kind of junk they send.
TEST_F(TcpServerTest, PeersSendingJunkInEverySlotDoNotKeepAPcOut) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    const Bytes good = frame(readImage(0x40, 6));
    Bytes spoilt = good;
    spoilt[spoilt.size() - 2] ^= 0x01;   // the check byte
    Bytes closedEarly(good.begin(), good.begin() + 9);
    closedEarly.push_back(protocol_phy::FRAME_END);   // a part frame closed ...
    closedEarly.insert(closedEarly.end(), good.begin(), good.begin() + 7);   // ... and reopened
    const Bytes kinds[] = {{0xA5, 0x5A}, spoilt, closedEarly, {0xA5, 0xA5, 0xA5, 0x00, 0x5A}};
    std::vector<std::unique_ptr<TcpPeer>> junk;
    std::vector<std::unique_ptr<TcpPeer>> pcs;
    const auto sendJunk = [&] {
        const unsigned long before = d.m->droppedFrames;
        for (size_t i = 0; i < junk.size(); ++i) junk[i]->send(kinds[i % std::size(kinds)]);
        // Each cut, and dropped by the link (a peer a PC replaced sends to
        // no one).
        const size_t served = TcpServer::MAX_CLIENTS - pcs.size();
        for (int i = 0; i < 200 && d.m->droppedFrames - before < served; ++i)
            d.m->pass(std::min(d.m->untilInput(), PASS_WAIT_US));
        EXPECT_EQ(d.m->droppedFrames - before, served);
    };
    for (size_t i = 0; i < TcpServer::MAX_CLIENTS; ++i) {
        junk.push_back(std::make_unique<TcpPeer>());
        acceptUntil(d, i + 1);
    }
    ASSERT_EQ(d.m->server->clientCount(), TcpServer::MAX_CLIENTS);
    sendJunk();

    // PCs come one after another, the junk repeated before each: each is
    // served in a junk peer's slot and keeps it.
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        sendJunk();
        pcs.push_back(std::make_unique<TcpPeer>());
        acceptOne(d);
        EXPECT_FALSE(closedByServer(*pcs.back(), 0)) << "the PC was closed";
        EXPECT_TRUE(answered(d, *pcs.back()));
    }
    for (auto& pc : pcs) EXPECT_TRUE(answered(d, *pc));
    EXPECT_EQ(d.m->server->clientCount(), TcpServer::MAX_CLIENTS);
    EXPECT_EQ(log().find("new connections are closed"), std::string::npos);
}

// A PC sends its first frame, and before the server has read it 40 more
// connections come at once, silent, with junk or with a frame of their own:
// the PC's frame, already there, is work, as is each newcomer's, and none of
// them loses its slot to a later connection. Once with the PC accepted
// before they come, once with the server busy (another peer's frame waits
// for the parameter image, as while the program starts) while the PC and
// they connect.
TEST_F(TcpServerTest, AFrameThatCameBeforeAFloodOfConnectsIsWorkBeforeItIsRead) {
    constexpr int NEWCOMERS = 40;
    const Bytes read = readImage(0x40, 6);
    Bytes spoilt = frame(read);
    spoilt[spoilt.size() - 2] ^= 0x01;
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "server busy as they come" : "PC accepted before they come");
        TcpDriver d;
        ASSERT_TRUE(d.ok);
        TcpPeer other;
        acceptUntil(d, 1);
        std::thread port;
        if (busy) {
            startup::begin();
            other.send(frame(read));
            port = std::thread([&] { d.pass(); });   // holds the other peer's frame until the load
        }
        TcpPeer pc;
        if (!busy) acceptUntil(d, 2);
        pc.send(frame(read));
        std::vector<std::unique_ptr<TcpPeer>> newcomers;
        std::vector<TcpPeer*> asking = {&pc};
        for (int i = 0; i < NEWCOMERS; ++i) {
            newcomers.push_back(std::make_unique<TcpPeer>());
            TcpPeer& n = *newcomers.back();
            if (i % 4 == 0) {
                n.send(frame(read));
                asking.push_back(&n);
            } else if (i % 4 == 1) {
                n.send(i % 8 == 1 ? spoilt : Bytes{0xA5, 0x5A});
            }
        }
        if (busy) {
            startup::markImageLoaded();
            port.join();
            EXPECT_EQ(other.receiveFrame(REPLY_MS), imageReply(read, 0x40, 6));
        }
        std::vector<Bytes> got(asking.size());
        const auto end = Clock::now() + std::chrono::milliseconds(REPLY_MS);
        const auto allAnswered = [&] {
            for (const Bytes& g : got)
                if (g.empty() || g.back() != protocol_phy::FRAME_END) return false;
            return true;
        };
        while (!allAnswered() && Clock::now() < end) {
            d.m->pass(std::min(d.m->untilInput(), PASS_WAIT_US));
            for (size_t i = 0; i < asking.size(); ++i) {
                const Bytes b = asking[i]->receive(0);
                got[i].insert(got[i].end(), b.begin(), b.end());
            }
        }
        EXPECT_EQ(got[0], imageReply(read, 0x40, 6)) << "the PC";
        for (size_t i = 1; i < asking.size(); ++i)
            EXPECT_EQ(got[i], imageReply(read, 0x40, 6)) << "newcomer " << 4 * (i - 1) << " with a frame";
        EXPECT_FALSE(closedByServer(pc, 0)) << "the PC keeps its slot";
        EXPECT_EQ(d.m->server->clientCount(), TcpServer::MAX_CLIENTS);
    }
    startup::markReady();
}

TEST_F(TcpServerTest, WhenEveryClientAsksANewcomerIsClosedUntilOneFallsIdle) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    std::vector<std::unique_ptr<TcpPeer>> busy;
    for (size_t i = 0; i < TcpServer::MAX_CLIENTS; ++i) {
        busy.push_back(std::make_unique<TcpPeer>());
        acceptUntil(d, i + 1);
        ASSERT_TRUE(answered(d, *busy.back())) << i;
    }
    // Every client sent a valid frame within the limit: newcomers are closed,
    // logged once.
    for (int i = 0; i < 3; ++i) {
        TcpPeer newcomer;
        acceptOne(d);
        EXPECT_TRUE(closedByServer(newcomer, REPLY_MS)) << "newcomer " << i;
    }
    EXPECT_EQ(d.m->server->clientCount(), TcpServer::MAX_CLIENTS);
    for (auto& b : busy) EXPECT_FALSE(closedByServer(*b, 0));
    EXPECT_EQ(countOf(log(), "new connections are closed until one leaves"), 1u);
    // Those not logged are counted in the next line.
    d.m->server->peerLog.interval = std::chrono::milliseconds(0);
    {
        TcpPeer newcomer;
        acceptOne(d);
        EXPECT_TRUE(closedByServer(newcomer, REPLY_MS));
    }
    EXPECT_NE(log().find("new connections are closed until one leaves (2 more like it since the last line)"),
              std::string::npos);
    d.m->server->peerLog.interval = std::chrono::seconds(RepeatedLog::INTERVAL_S);

    // All but the first go on asking past a shorter limit: a newcomer takes
    // the first one's slot.
    const auto limit = std::chrono::milliseconds(400);
    d.m->server->idleLimit = limit;
    const auto start = Clock::now();
    while (msSince(start) < limit.count() + 100)
        for (size_t i = 1; i < busy.size(); ++i) ASSERT_TRUE(answered(d, *busy[i])) << i;
    TcpPeer newcomer;
    acceptOne(d);
    EXPECT_TRUE(answered(d, newcomer));
    EXPECT_TRUE(closedByServer(*busy[0], REPLY_MS)) << "the client idle past the limit";
    for (size_t i = 1; i < busy.size(); ++i) EXPECT_FALSE(closedByServer(*busy[i], 0)) << i;
    EXPECT_NE(log().find("without a valid frame for 400 ms, is closed for a new connection"), std::string::npos);
}

TEST_F(TcpServerTest, IdlePeersAreProbedByKeepaliveAndNoKernelBoundCountsAShutWindow) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    TcpPeer a, b;
    acceptUntil(d, 2);
    const std::vector<int> fds = d.m->server->clientSockets();
    ASSERT_EQ(fds.size(), 2u);
    const struct {
        int level, name, want;
        const char* what;
    } options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1, "keepalive"},
        {IPPROTO_TCP, TCP_KEEPIDLE, TcpServer::KEEPALIVE_IDLE_S, "idle time before the first probe"},
        {IPPROTO_TCP, TCP_KEEPINTVL, TcpServer::KEEPALIVE_INTERVAL_S, "time between probes"},
        {IPPROTO_TCP, TCP_KEEPCNT, TcpServer::KEEPALIVE_PROBES, "probes"},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, 0, "no bound on unacknowledged data or a shut window"},
    };
    for (int fd : fds)
        for (const auto& o : options) {
            int v = -1;
            socklen_t len = sizeof v;
            ASSERT_EQ(::getsockopt(fd, o.level, o.name, &v, &len), 0) << o.what;
            EXPECT_EQ(v, o.want) << o.what;
        }
    EXPECT_LE(TcpServer::KEEPALIVE_LIMIT_S, 60) << "a vanished peer holds its slot about a minute at most";
}

TEST_F(TcpServerTest, AClientHoldingPartOfAFrameIsClosedAfterTheLimit) {
    networkManage tcp;
    networkManage::p_networkManage = &tcp;
    const auto limit = std::chrono::milliseconds(300);
    tcp.server->partFrameLimit = limit;
    ASSERT_EQ(tcp.initialize(), 0);
    const Bytes req = readImage(0x10, 4);
    const Bytes f = frame(req);
    TcpPeer stuck, stray, asking;
    stuck.send(Bytes(f.begin(), f.begin() + 12));   // and never the rest
    stray.send({0x11, 0x22});                        // no frame at all
    // The asking client sends frames in two pieces, each frame completed
    // within the limit, for longer than the limit.
    const auto start = Clock::now();
    bool stuckClosed = false;
    long closedAfter = -1;
    while (msSince(start) < 4 * limit.count()) {
        asking.send(Bytes(f.begin(), f.begin() + 12));
        std::this_thread::sleep_for(limit / 3);
        asking.send(Bytes(f.begin() + 12, f.end()));
        EXPECT_EQ(asking.receiveFrame(REPLY_MS), imageReply(req, 0x10, 4));
        if (!stuckClosed && closedByServer(stuck, 0)) {
            stuckClosed = true;
            closedAfter = msSince(start);
        }
    }
    // The idle thread's wait ends in time to close it.
    if (!stuckClosed && closedByServer(stuck, REPLY_MS)) closedAfter = msSince(start);
    EXPECT_GE(closedAfter, limit.count() - 50) << "closed only once the limit has passed";
    EXPECT_FALSE(closedByServer(stray, 0)) << "a client without a part frame stays";
    EXPECT_NE(log().find("held part of a frame for 300 ms; it is closed"), std::string::npos);
    tcp.stop();
    networkManage::p_networkManage = nullptr;
}

TEST_F(TcpServerTest, NoDescriptorForANewConnection_ClientsAreStillServedAndItRecovers) {
    ConfigEngine::ensure_parameter_file();
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    std::vector<std::unique_ptr<TcpPeer>> served;
    for (int i = 0; i < 3; ++i) served.push_back(std::make_unique<TcpPeer>());
    acceptUntil(d, 3);
    ASSERT_EQ(d.m->server->clientCount(), 3u);
    const Bytes commit = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, 0xA0, {11, 0x02, 0, 0x02});
    // The status of a commit of a new brightness.
    const auto commitStatus = [&](uint8_t brightness) {
        const Bytes write = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, 0x60,
                                    {uint8_t(RAM_BRIGHTNESS), uint8_t(RAM_BRIGHTNESS >> 8), 0, 0, 2, 0, 0, 0,
                                     brightness, 0});
        served[0]->send(frame(write));
        d.pass();
        served[0]->receiveFrame(REPLY_MS);
        served[0]->send(frame(commit));
        d.pass();
        const Bytes reply = unframe(served[0]->receiveFrame(REPLY_MS));
        return reply.size() > 10 ? int(reply[10]) : -1;
    };
    // Every path taken once while there are descriptors (the undefined-
    // behaviour checker needs some the first time it checks a call).
    ASSERT_TRUE(answered(d, *served[0]));
    ASSERT_EQ(commitStatus(12), 0);
    std::vector<std::unique_ptr<TcpPeer>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(std::make_unique<TcpPeer>());

    // The log is read through a descriptor opened while there are some.
    const int logFd = ::open(host("/data/varkojy/log/zadEnglneLog").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(logFd, 0);
    const auto logText = [logFd] {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::pread(logFd, buf, sizeof buf, off_t(text.size()))) > 0;) text.append(buf, size_t(n));
        return text;
    };

    DescriptorLimit limit;
    const int lowest = lowestFree();
    ASSERT_GT(lowest, 0);
    ASSERT_TRUE(limit.set(rlim_t(lowest)));   // every descriptor below it is taken
    for (int i = 0; i < 5; ++i) d.pass();           // accept fails each time it is tried
    EXPECT_EQ(d.m->server->clientCount(), 3u);
    for (auto& p : served) EXPECT_TRUE(answered(d, *p));

    // The pass does not spin on the connection it cannot take.
    const auto idle = Clock::now();
    d.m->server->recvData(50000);
    EXPECT_GE(msSince(idle), 40);

    // A commit meanwhile cannot reach the parameter file: answered as failed.
    EXPECT_EQ(commitStatus(13), 1);

    EXPECT_EQ(countOf(logText(), "accept error: Too many open files"), 1u) << "logged once, tried many times";

    // A client leaves: the descriptors freed (its end here and the server's)
    // go to waiting connections.
    served[2]->close();
    for (int i = 0; i < 3; ++i) d.pass();
    EXPECT_GE(d.m->server->clientCount(), 3u);
    EXPECT_TRUE(answered(d, *waiting[0]));

    // Descriptors again: every waiting connection is taken, at the latest
    // when the server tries again.
    ASSERT_TRUE(limit.set(limit.hard() < 4096 ? limit.hard() : 4096));
    const auto t = Clock::now();
    while (d.m->server->clientCount() < 5 && msSince(t) < 3 * TcpServer::ACCEPT_RETRY_MS) d.pass();
    EXPECT_EQ(d.m->server->clientCount(), 5u);
    for (auto& p : waiting) EXPECT_TRUE(answered(d, *p));
    EXPECT_NE(log().find("accepting connections again"), std::string::npos);
    EXPECT_EQ(commitStatus(14), 0);
    ::close(logFd);
}

TEST_F(TcpServerTest, DescriptorsNumberedPast1024AreServed) {
    DescriptorLimit limit;
    const rlim_t want = 4200;
    if (limit.hard() < want) GTEST_SKIP() << "the hard limit on descriptors is below " << want;
    ASSERT_TRUE(limit.set(want));
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    // Every low number taken while the clients connect, so that they and
    // their server sides get numbers above 4000, far past what a select set
    // holds; then freed again, leaving the numbers below them unused.
    std::vector<int> fillers = {::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(fillers.back(), 0);
    while (fillers.back() >= 0 && fillers.back() < 4000) fillers.push_back(::dup(fillers.front()));
    ASSERT_GE(fillers.back(), 4000);
    std::vector<std::unique_ptr<TcpPeer>> peers;
    for (int i = 0; i < 3; ++i) peers.push_back(std::make_unique<TcpPeer>());
    EXPECT_GT(peers.front()->fd, 4000);
    acceptUntil(d, 3);
    for (int fd : fillers) ::close(fd);
    EXPECT_EQ(d.m->server->clientCount(), 3u);
    for (auto& p : peers) EXPECT_TRUE(answered(d, *p));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(answered(d, *peers[size_t(i) % peers.size()], 0x100 + 8 * unsigned(i)));
}

TEST_F(TcpServerTest, AClientThatNeverReadsIsDroppedWithoutHoldingUpTheOthers) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    const auto limit = std::chrono::milliseconds(500);
    d.m->server->sendLimit = limit;
    // Small buffers on both sides, so that unread replies fill them soon.
    const int small = 4096;
    ::setsockopt(d.m->server->listenFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    TcpPeer quiet;
    ::setsockopt(quiet.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    TcpPeer other;
    acceptUntil(d, 2);
    ASSERT_EQ(d.m->server->clientCount(), 2u);

    // Large replies to the client that never reads, one request a pass; the
    // other client asks meanwhile and is answered.
    const Bytes big = frame(readImage(0, 4000));
    long longest = 0;
    const auto start = Clock::now();
    while (d.m->server->clientCount() == 2 && msSince(start) < 10000) {
        quiet.send(big);
        const auto t = Clock::now();
        d.pass();
        longest = std::max(longest, msSince(t));
        EXPECT_TRUE(answered(d, other));
    }
    EXPECT_EQ(d.m->server->clientCount(), 1u) << "the client that does not read is dropped";
    EXPECT_GE(msSince(start), limit.count()) << "not before the bound";
    EXPECT_LE(longest, long(PASS_WAIT_US / 1000) + 300) << "no pass waited for the reply";
    EXPECT_TRUE(closedByServer(quiet, REPLY_MS) || quiet.receive(0).size() > 0);
    EXPECT_NE(log().find("does not read its replies; it is dropped"), std::string::npos);

    // The other client is answered at once.
    const auto t = Clock::now();
    EXPECT_TRUE(answered(d, other));
    EXPECT_LT(msSince(t), 300);
}

// A client that stops reading after one reply its socket took whole (nothing
// waits with the client, the socket holds what the peer does not take) is
// dropped after the bound too, as a peer that vanished with data
// unacknowledged is.
TEST_F(TcpServerTest, AClientThatStopsReadingAReplyItsSocketTookWholeIsDropped) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    const auto limit = std::chrono::milliseconds(400);
    d.m->server->sendLimit = limit;
    const int large = 1 << 20, small = 4096;
    ::setsockopt(d.m->server->listenFd(), SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
    TcpPeer stopped(small);
    acceptUntil(d, 1);
    stopped.send(frame(readImage(0, 30000)));
    const auto start = Clock::now();
    while (d.m->server->clientCount() == 1 && msSince(start) < 5000) d.pass();
    EXPECT_EQ(d.m->server->clientCount(), 0u);
    EXPECT_GE(msSince(start), limit.count()) << "not before the bound";
    EXPECT_NE(log().find("does not read its replies; it is dropped"), std::string::npos);
}

TEST_F(TcpServerTest, ASlowButSteadyReaderGetsItsRepliesWhileTheOthersAreServed) {
    networkManage tcp;
    networkManage::p_networkManage = &tcp;
    ASSERT_EQ(tcp.initialize(), 0);
    // The server's send buffer as a board's, the reader's segments as on an
    // Ethernet link: the socket reports room only after a good part of its
    // buffer is taken, which at this reader's pace takes longer than the
    // bound.
    const int sendBuffer = 64 * 1024;
    ::setsockopt(tcp.server->listenFd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    TcpPeer slow(16 * 1024, 1460), quick;
    ASSERT_GE(slow.fd, 0);

    // Four replies of 60 KB asked in one write, read 4 KiB every 100 ms.
    const Bytes req = readImage(0, 60000);
    quick.send(frame(req));
    const Bytes one = quick.receiveFrame(REPLY_MS);
    ASSERT_GT(one.size(), 50000u);
    const Bytes ask = frame(req);
    Bytes want, asks;
    for (int i = 0; i < 4; ++i) {
        want.insert(want.end(), one.begin(), one.end());
        asks.insert(asks.end(), ask.begin(), ask.end());
    }
    Bytes got;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        const auto start = Clock::now();
        while (got.size() < want.size() && msSince(start) < 20000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            uint8_t buf[4096];
            const ssize_t r = ::recv(slow.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (r == 0) break;
            if (r > 0) got.insert(got.end(), buf, buf + r);
        }
        reading = false;
    });
    slow.send(asks);

    // Meanwhile another client asks again and again.
    long slowest = 0;
    int asked = 0;
    while (reading) {
        const Bytes small = readImage(0x40 + unsigned(asked % 16), 6);
        const auto t = Clock::now();
        quick.send(frame(small));
        EXPECT_EQ(quick.receiveFrame(REPLY_MS * 2), imageReply(small, 0x40 + unsigned(asked % 16), 6));
        slowest = std::max(slowest, msSince(t));
        ++asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reader.join();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the replies arrived whole and in order";
    EXPECT_EQ(tcp.server->clientCount(), 2u);
    EXPECT_EQ(log().find("does not read its replies"), std::string::npos);
    EXPECT_GT(asked, 10);
    EXPECT_LT(slowest, 1000) << "the other client waited for the slow one";
    tcp.stop();
    networkManage::p_networkManage = nullptr;
}

// A PC on an Ethernet link (1460-byte segments) with a 4 KiB receive buffer
// reads 32 KiB file blocks one after the other, 1 KiB every 100 ms: its
// window stays shut most of the time, and each reply waits whole in the
// server's socket for longer than the server's bound on a peer that takes
// nothing, and the reading goes on for longer than the stack's bound on a
// peer that answers nothing (both shortened here). The bytes it keeps
// taking are progress: it is neither dropped nor reset.
TEST_F(TcpServerTest, ASteadyReaderBehindAShutWindowIsNeitherDroppedNorReset) {
    constexpr uint32_t BLOCK = 32 * 1024;
    constexpr int BLOCKS = 2;
    constexpr size_t TAKE = 1024;
    constexpr int GAP_MS = 100;
    const Bytes content = filetest::randomBytes(BLOCK * BLOCKS, 49);
    writeFile("/data/configs/alias.json", std::string(content.begin(), content.end()));
    networkManage tcp;
    networkManage::p_networkManage = &tcp;
    tcp.server->sendLimit = std::chrono::milliseconds(2000);
    tcp.server->keepalive = {1, 1, 1};
    ASSERT_EQ(tcp.initialize(), 0);
    TcpPeer reader(4096, 1460);
    ASSERT_GE(reader.fd, 0);
    const auto ask = [&](const Bytes& data) {
        reader.send(frame(request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, filetest::GROUP_FILE, data)));
    };
    // A reply read TAKE bytes at a time, GAP_MS apart, up to its end byte.
    const auto readSlowly = [&] {
        Bytes got;
        while (got.empty() || got.back() != protocol_phy::FRAME_END) {
            std::this_thread::sleep_for(std::chrono::milliseconds(GAP_MS));
            pollfd p = {reader.fd, POLLIN, 0};
            if (::poll(&p, 1, REPLY_MS) <= 0) break;
            uint8_t buf[TAKE];
            const ssize_t n = ::recv(reader.fd, buf, sizeof buf, 0);
            if (n <= 0) break;   // reset or closed
            got.insert(got.end(), buf, buf + n);
        }
        return unframe(got);
    };
    ask({4, 0, 0, 'A', 'L', 'I', 'S'});
    ASSERT_EQ(readSlowly().size(), frame_body::REPLY_OVERHEAD + 7u) << "the read started";
    const auto start = Clock::now();
    Bytes file;
    for (int b = 0; b < BLOCKS; ++b) {
        SCOPED_TRACE(b);
        ask(filetest::blockData(5, BLOCK * uint32_t(b), BLOCK));
        const Bytes reply = readSlowly();
        ASSERT_EQ(reply.size(), frame_body::REPLY_OVERHEAD + 2 + BLOCK) << "after " << msSince(start) << " ms\n"
                                                                         << log();
        file.insert(file.end(), reply.begin() + 12, reply.end() - 1);
    }
    EXPECT_GT(msSince(start), 2 * 1000 * (1 + 1 * 1)) << "longer than the keepalive's limit";
    EXPECT_TRUE(file == content);
    EXPECT_EQ(tcp.server->clientCount(), 1u);
    EXPECT_EQ(log().find("does not read its replies"), std::string::npos);
    EXPECT_EQ(log().find("recv error"), std::string::npos);
    tcp.stop();
    networkManage::p_networkManage = nullptr;
}

TEST_F(TcpServerTest, AWaitThatASignalInterruptsWaitsOnForTheTimeLeft) {
    // A handler that does nothing, as a signal meant for another part of the
    // program (the panel's SIGIO) may land in a transport's thread.
    struct sigaction act {}, old {};
    act.sa_handler = [](int) {};
    sigemptyset(&act.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &act, &old), 0);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const pthread_t waiter = ::pthread_self();
    std::atomic<bool> waiting{true};
    // Signals every 5 ms; a byte after `dataAfterMs` (-1: never).
    const auto withSignals = [&](int dataAfterMs, const std::function<int()>& wait) {
        waiting = true;
        std::thread signaller([&] {
            const auto start = Clock::now();
            bool sent = false;
            while (waiting) {
                ::pthread_kill(waiter, SIGUSR1);
                if (!sent && dataAfterMs >= 0 && msSince(start) >= dataAfterMs) sent = ::write(pair[1], "x", 1) == 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const int r = wait();
        waiting = false;
        signaller.join();
        return r;
    };
    auto t = Clock::now();
    EXPECT_EQ(withSignals(-1, [&] { return socket_util::waitReadable(pair[0], 300000); }), 0);
    EXPECT_GE(msSince(t), 290) << "the wait ended before its time";
    t = Clock::now();
    EXPECT_EQ(withSignals(150, [&] { return socket_util::waitReadable(pair[0], 5000000); }), 1);
    EXPECT_GE(msSince(t), 140);
    char c;
    EXPECT_EQ(::recv(pair[0], &c, 1, MSG_DONTWAIT), 1);
    // The socket's buffer full: the wait for room goes on until the peer
    // takes some.
    ::fcntl(pair[1], F_SETFL, O_NONBLOCK);
    std::vector<char> fill(4096, 'y');
    while (::write(pair[1], fill.data(), fill.size()) > 0) {
    }
    t = Clock::now();
    std::thread taker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::vector<char> buf(1 << 20);
        while (::recv(pair[0], buf.data(), buf.size(), MSG_DONTWAIT) > 0) {
        }
    });
    EXPECT_GT(withSignals(-1, [&] { return socket_util::waitEvents(pair[1], POLLOUT, 5000000); }), 0);
    EXPECT_GE(msSince(t), 140);
    taker.join();
    ::close(pair[0]);
    ::close(pair[1]);
    ::sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(TcpServerTest, RepeatedPeerErrorsAreLoggedOnceAnIntervalWithACount) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    TcpPeer pc;
    acceptUntil(d, 1);
    // Connections reset by their peers, one after another.
    const auto resets = [&](int n) {
        for (int i = 0; i < n; ++i) {
            TcpPeer p;
            acceptOne(d);
            const linger hard = {1, 0};
            ::setsockopt(p.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            p.close();
            for (int k = 0; k < 40 && d.m->server->clientCount() > 1; ++k) d.pass();
            ASSERT_EQ(d.m->server->clientCount(), 1u) << "reset " << i;
        }
    };
    resets(200);
    EXPECT_EQ(countOf(log(), "Connection reset by peer"), 1u);
    EXPECT_TRUE(answered(d, pc));
    // After the interval the next one is logged, with the count of those
    // left out.
    d.m->server->peerLog.interval = std::chrono::milliseconds(0);
    resets(1);
    EXPECT_EQ(countOf(log(), "Connection reset by peer"), 2u);
    EXPECT_NE(log().find("Connection reset by peer (199 more like it since the last line)"), std::string::npos);
}

// A reply behind a reply to the same client leaves at once: it is not held
// back until the client acknowledges the first, which a client may delay by
// some 40 ms. Two reads in one write, round after round on one connection.
TEST_F(TcpServerTest, AReplyBehindAReplyIsNotHeldForTheFirstOnesAcknowledgement) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    auto p = d.connect();
    const Bytes first = readImage(0x10, 4), second = readImage(0x20, 4);
    Bytes both = frame(first);
    const Bytes f2 = frame(second);
    both.insert(both.end(), f2.begin(), f2.end());
    Bytes want = imageReply(first, 0x10, 4);
    const Bytes r2 = imageReply(second, 0x20, 4);
    want.insert(want.end(), r2.begin(), r2.end());
    long slowest = 0;
    for (int round = 0; round < 10; ++round) {
        p->send(both);
        for (int i = 0; i < 2; ++i) d.pass();   // each read answered in a pass
        const auto sent = Clock::now();
        Bytes got;
        while (got.size() < want.size() && msSince(sent) < REPLY_MS) {
            const Bytes r = p->receive(REPLY_MS);
            got.insert(got.end(), r.begin(), r.end());
        }
        slowest = std::max(slowest, msSince(sent));
        ASSERT_EQ(got, want) << "round " << round;
    }
    EXPECT_LT(slowest, 20) << "milliseconds until both replies were in";
}

TEST_F(TcpServerTest, AReplyForAClientThatLeftDoesNotReachTheNextConnectionOnItsDescriptor) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    TcpServer& s = *d.m->server;
    // What the server read from a client, taken off its list.
    auto readFrom = [&](Peer& p) {
        p.send(frame(readImage(0x40, 6)));
        for (int i = 0; i < 40 && d.m->frames.empty(); ++i) s.recvData(20000);
        EXPECT_FALSE(d.m->frames.empty());
        Tcp_Rec_Send_Data::Origin from{-1, 0};
        if (!d.m->frames.empty()) from = d.m->frames.front().origin();
        while (!d.m->frames.empty()) d.m->frames.pop_front();
        return from;
    };
    auto serveUntil = [&](size_t clients) {
        for (int i = 0; i < 40 && s.clientCount() != clients; ++i) s.recvData(20000);
        ASSERT_EQ(s.clientCount(), clients);
    };

    auto first = std::make_unique<TcpPeer>();
    serveUntil(1);
    const Tcp_Rec_Send_Data::Origin gone = readFrom(*first);
    first.reset();   // the client leaves while its request is still queued
    serveUntil(0);
    TcpPeer next;
    serveUntil(1);
    const Tcp_Rec_Send_Data::Origin now = readFrom(next);
    ASSERT_EQ(now.fd, gone.fd) << "the new connection was given the old client's descriptor";

    const Bytes reply = frame(replyTo(readImage(0x40, 6), {0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s.sendData(reply.data(), unsigned(reply.size()), gone), 255);
    EXPECT_TRUE(next.receive(100).empty()) << "the old client's reply reached the new one";
    EXPECT_EQ(s.sendData(reply.data(), unsigned(reply.size()), now), 0);
    EXPECT_EQ(next.receiveFrame(REPLY_MS), reply);
}

TEST_F(TcpServerTest, TheIdleThreadWaitsWithoutTimeOutsAndStopsAtOnce) {
    networkManage tcp;
    networkManage::p_networkManage = &tcp;
    ASSERT_EQ(tcp.initialize(), 0);
    EXPECT_EQ(tcp.untilInput(), socket_util::WAIT_FOREVER);
    {
        TcpPeer p;
        const Bytes req = readImage(0x10, 4);
        p.send(frame(req));
        EXPECT_EQ(p.receiveFrame(REPLY_MS), imageReply(req, 0x10, 4)) << "the thread serves";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the client's leaving is seen
    const unsigned long polls = tcp.server->pollCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LE(tcp.server->pollCount() - polls, 1u) << "no periodic wake-ups while idle";
    const auto t = Clock::now();
    tcp.stop();
    EXPECT_LT(msSince(t), 500);
    networkManage::p_networkManage = nullptr;
}
