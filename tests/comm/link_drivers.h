// The transports under test, each opened without its thread so that a test
// drives its passes one at a time, with a peer of the matching kind.
#pragma once

#include <memory>

#include "comm/networkmanage.h"
#include "comm/uart_inout.h"
#include "comm/uart_inout_4G.h"
#include "comm/udpnetmanage.h"
#include "comm_fixture.h"

namespace commtest {

enum LinkKind : unsigned { UDP = 1, TCP = 2, SERIAL = 4 };

// How long one driven pass waits for input.
constexpr unsigned PASS_WAIT_US = 100000;
// Passes a driven pass makes at most for the answers of slow requests.
constexpr unsigned SLOW_PASSES = 100;

// One pass, and the passes that send the answers of the slow requests it
// handed over (served on their own thread). The last answer's wake-up may
// come after the wait of the pass that sent it: one pass more takes it, so
// that the next driven pass waits for input again.
template <class M>
void passWithSlowAnswers(M& m) {
    const unsigned long taken = m.slowTaken();
    m.pass(PASS_WAIT_US);
    if (m.slowTaken() == taken) return;
    for (unsigned n = 0; n < SLOW_PASSES && m.slowInFlight(); ++n) m.pass(PASS_WAIT_US);
    m.pass(0);
}

class LinkDriver {
public:
    virtual ~LinkDriver() = default;
    virtual std::unique_ptr<Peer> connect() = 0;
    virtual void pass() = 0;
    virtual LinkStep& step() = 0;
    LinkKind kind;
    const char* name;
};

// A socket transport driven pass by pass; it is the singleton while it lives
// (the answer step finds it there).
template <class M, LinkKind K>
class SocketDriver : public LinkDriver {
public:
    SocketDriver() {
        kind = K;
        name = K == UDP ? "UDP" : "TCP";
        m.reset(new M());
        ok = m->open() == 0;
        slot() = m.get();
    }
    // (the transport clears its slot itself as it goes, under the answer
    // step's lock)
    std::unique_ptr<Peer> connect() override {
        if (K == UDP) return std::make_unique<UdpPeer>();
        auto p = std::make_unique<TcpPeer>();
        pass();   // accepts it
        return p;
    }
    void pass() override { passWithSlowAnswers(*m); }
    LinkStep& step() override { return *m; }
    std::unique_ptr<M> m;
    bool ok = false;

private:
    static M*& slot();
};
template <>
inline udpnetManage*& SocketDriver<udpnetManage, UDP>::slot() { return udpnetManage::p_udpnetManage; }
template <>
inline networkManage*& SocketDriver<networkManage, TCP>::slot() { return networkManage::p_networkManage; }

using UdpDriver = SocketDriver<udpnetManage, UDP>;
using TcpDriver = SocketDriver<networkManage, TCP>;

template <class Port>
class SerialDriver : public LinkDriver {
public:
    SerialDriver() {
        kind = SERIAL;
        name = Port::PORT == 2 ? "ttyS2" : "ttyS1";
        m.reset(new Port());
        ok = m->open(Port::PORT, 115200, O_RDWR | O_NOCTTY | O_NONBLOCK) > 0;
    }
    std::unique_ptr<Peer> connect() override {
        return std::make_unique<SerialPeer>(Port::PORT == 2 ? "/dev/ttyS2" : "/dev/ttyS1");
    }
    void pass() override { passWithSlowAnswers(*m); }
    LinkStep& step() override { return *m; }
    std::unique_ptr<Port> m;
    bool ok = false;
};

// The transports as the device starts them: each on its own threads and in
// its singleton slot (the answer step finds it there).
struct RunningLinks {
    // Whether each one started; the 4G port only when asked for.
    bool start(bool with4G) {
        udp = new udpnetManage();
        udpnetManage::p_udpnetManage = udp;
        tcp = new networkManage();
        networkManage::p_networkManage = tcp;
        pc = new Jy_uart_inout();
        Jy_uart_inout::p_uart_inout = pc;
        bool ok = udp->initialize() == 0 && tcp->initialize() == 0 &&
                  pc->usart1_init(Jy_uart_inout::PORT, 115200, O_RDWR | O_NOCTTY | O_NONBLOCK) == 0 && pc->running();
        if (!with4G) return ok;
        g4 = new Jy_uart_inout_4G();
        Jy_uart_inout_4G::p_uart_inout_4G = g4;
        return ok && g4->usart1_init(Jy_uart_inout_4G::PORT, 115200, O_RDWR | O_NOCTTY | O_NONBLOCK) == 0 &&
               g4->running();
    }
    // Each one that is still up ends (its slot is cleared as it goes).
    void stop() {
        for (LinkStep* s : std::initializer_list<LinkStep*>{udp, tcp, pc, g4}) delete s;
        udp = nullptr;
        tcp = nullptr;
        pc = nullptr;
        g4 = nullptr;
    }
    udpnetManage* udp = nullptr;
    networkManage* tcp = nullptr;
    Jy_uart_inout* pc = nullptr;
    Jy_uart_inout_4G* g4 = nullptr;
};

inline std::unique_ptr<LinkDriver> makeDriver(LinkKind k) {
    switch (k) {
    case UDP: return std::make_unique<UdpDriver>();
    case TCP: return std::make_unique<TcpDriver>();
    default: return std::make_unique<SerialDriver<Jy_uart_inout>>();
    }
}

}  // namespace commtest
