// ctest-labels: threads
// The network ports at start when another socket holds them: the start waits
// for a port that comes free (an instance still closing), says so, and then
// serves it; a port held past the wait is given up with a clear line, and the
// device runs on without it, its other ports served and the given-up port's
// threads asleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "link_drivers.h"
#include "support/thread_stats.h"

using namespace commtest;

namespace {

const char kLog[] = "/data/varkojy/log/zadEnglneLog";
constexpr int kReplyMs = 5000;

// A socket that holds a device port on loopback, as another program's
// would: TCP bound but not listening, so that a client is refused rather
// than served by it.
int holdPort(int type, uint16_t devicePort) {
    const int fd = ::socket(AF_INET, type, 0);
    const sockaddr_in a = loopback(pf::port(devicePort));
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// "<name>: 127.0.0.1:<port>", as the lines about a port begin.
std::string portLine(const char* name, uint16_t devicePort) {
    return std::string(name) + ": 127.0.0.1:" + std::to_string(pf::port(devicePort));
}

// One of the two command transports on its threads.
struct Kind {
    const char* name;     // as its lines name it
    int type;             // of the port's socket
    uint16_t port;
    const char* threads[3];   // names of its threads (nullptr ends)
    std::function<std::shared_ptr<LinkStep>()> start;
    std::function<std::unique_ptr<Peer>()> peer;   // a PC on that transport
};

// A TCP client that connects once the port is served (it may still be
// waited for on the transport's thread).
std::unique_ptr<Peer> tcpPeer() {
    std::unique_ptr<TcpPeer> p;
    waitUntil([&] {
        p = std::make_unique<TcpPeer>();
        return p->fd >= 0;
    }, std::chrono::seconds(10), WaitEvents::Skip);
    return p;
}

const Kind kKinds[] = {
    {"UDP command port 5008", SOCK_DGRAM, 5008, {"udp 5008", "udp 13769 in", "udp 13769 out"},
     [] {
         auto t = std::make_shared<udpnetManage>();
         EXPECT_EQ(t->initialize(), 0);
         return t;
     },
     [] { return std::unique_ptr<Peer>(new UdpPeer()); }},
    {"TCP command port 5005", SOCK_STREAM, 5005, {"tcp 5005", nullptr, nullptr},
     [] {
         auto t = std::make_shared<networkManage>();
         EXPECT_EQ(t->initialize(), 0);
         return t;
     },
     tcpPeer},
};

// Whether the threads of this name settle: over some 300 ms they are
// switched out at most a few times and use next to no CPU time (a thread
// that polls is switched out at every pass, or spins). The work they had in
// hand may take them a while on a loaded machine first.
bool settles(const char* name) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        const long switches = threadSwitches(name), ticks = threadTicks(name);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (threadSwitches(name) - switches <= 3 && threadTicks(name) - ticks <= 1) return true;
    }
    return false;
}

class ServerPorts : public CommTest {
protected:
    // The transport answers an image read of its PC.
    void expectServed(const Kind& k) {
        std::unique_ptr<Peer> pc = k.peer();
        const Bytes ask = readImage(0x562, 8);
        pc->send(frame(ask));
        Bytes data = {0};
        data.insert(data.end(), ram->ram_para + 0x562, ram->ram_para + 0x562 + 8);
        EXPECT_EQ(pc->receiveFrame(kReplyMs), frame(replyTo(ask, data))) << k.name << " serves";
    }
    bool logHas(const std::string& text) const { return readFile(kLog).find(text) != std::string::npos; }
};

}  // namespace

// A port held at start and let go a second later (on the program's clock) is
// waited for and then served; the wait is said on standard output and in the
// log.
TEST_F(ServerPorts, APortLetGoDuringTheWaitIsServed) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const int holder = holdPort(k.type, k.port);
        ASSERT_GE(holder, 0);
        // The holder lets go once the program's clock has moved a second on
        // (in the sleep of the thread that waits for the port).
        auto released = std::make_shared<std::atomic<bool>>(false);
        pf::clock::callAt(pf::clock::nowUs() + 1000000, [holder, released] {
            ::close(holder);
            *released = true;
        });
        testing::internal::CaptureStdout();
        std::shared_ptr<LinkStep> t = k.start();
        expectServed(k);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(*released);
        for (const std::string line : {" is in use (Address already in use); trying again every 250 ms for up to 15 s",
                                       " is free after "}) {
            const std::string said = portLine(k.name, k.port) + line;
            EXPECT_NE(out.find(said), std::string::npos) << said << "\n in:\n" << out;
            EXPECT_TRUE(logHas(said)) << said;
        }
        if (!*released) ::close(holder);
        t.reset();
    }
}

// A port held past the wait is given up with a clear line; the device runs
// on: its other command port serves, and the given-up port's threads sleep
// (they do not poll a socket they do not have) and stop at once.
TEST_F(ServerPorts, APortHeldThroughoutIsGivenUpAndTheDeviceRunsOn) {
    for (size_t i = 0; i < 2; ++i) {
        const Kind& held = kKinds[i];
        const Kind& other = kKinds[1 - i];
        SCOPED_TRACE(held.name);
        const int holder = holdPort(held.type, held.port);
        ASSERT_GE(holder, 0);
        testing::internal::CaptureStdout();
        std::shared_ptr<LinkStep> t = held.start();
        std::shared_ptr<LinkStep> o = other.start();
        expectServed(other);
        const std::string said =
            portLine(held.name, held.port) + " is still in use after 15 s; the device runs without this port";
        EXPECT_TRUE(waitUntil([&] { return logHas(said); }, std::chrono::seconds(10), WaitEvents::Skip)) << said;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(said), std::string::npos) << said << "\n in:\n" << out;
        for (const char* name : held.threads) {
            if (!name) continue;
            SCOPED_TRACE(name);
            ASSERT_GE(threadSwitches(name), 0);
            EXPECT_TRUE(settles(name)) << "asleep";
        }
        const auto t0 = std::chrono::steady_clock::now();
        t.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "stops at once";
        o.reset();
        ::close(holder);
    }
}
