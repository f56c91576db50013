// PC bodies addressed to a receiving card: over each transport they reach
// the FPGA's send path, and the card's answer comes back to the waiting
// peer, client or port.
#include <gtest/gtest.h>

#include <algorithm>

#include "ledout/fpga_manage.h"
#include "link_drivers.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/fpga/port_peer.h"

using namespace commtest;

namespace {

// Receiving cards behind the output ports: each frame sent out is recorded
// and, while `answering`, answered by card 1 of that port: inside the send,
// or `roundTripUs` after it as real cards do.
struct Cards : sim::FpgaPortPeer {
    bool answering = true;
    uint64_t roundTripUs = 0;
    std::weak_ptr<sim::FpgaChip> chip;
    std::vector<std::pair<unsigned, Bytes>> got;
    static Bytes answerTo(const Bytes& f) {
        Bytes a = {0x10, 0xF0, 0x01, 0x00, 0x10, f[5], f[6], f[7], 0, f[9], 0x00, 0x42, 0xA5, 0x5A};
        return withCheck(a);
    }
    void frameSent(sim::FpgaChip& c, unsigned port, const std::vector<uint8_t>& f) override {
        got.push_back({port, f});
        if (!answering) return;
        if (!roundTripUs) {
            c.answer(port, answerTo(f));
            return;
        }
        pf::clock::callAt(pf::clock::nowUs() + roundTripUs, [w = chip, port, a = answerTo(f)] {
            if (auto c = w.lock()) c->answer(port, a);
        });
    }
};

// Virtual time until the cards have had their time to answer.
void giveTheCardsTheirTime() { pf::clock::advanceUs(LinkStep::CARDS_ANSWER_TICKS * 10000); }

class PassThroughTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        f = fpga_manage::pInstance();
        f->pad_s5p210_a = fpga_pad::HIGH;   // out of reset, as the source manager leaves it
        f->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP);
        cards = std::make_shared<Cards>();
        cards->chip = board().fpga;
        for (unsigned p = 0; p < 16; ++p) board().fpga->attachPeer(p, cards);
    }
    void TearDown() override {
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        CommTest::TearDown();
    }
    // A PC body for card 1 of output port 0 (mode 1, port number 1).
    static Bytes cardBody(uint8_t tag) {
        return request(0x0001, frame_body::ADDR_PC, 0xA0, {tag, 0x01, 0xA5, 0x02}, 1, 1);
    }
    // Drives passes until a frame arrives at the peer (or a few passes went by).
    static Bytes passUntilAnswer(LinkDriver& d, Peer& p) {
        for (int i = 0; i < 5; ++i) {
            d.pass();
            Bytes r = p.receiveFrame(20);
            if (!r.empty()) return r;
        }
        return {};
    }
    bool spiSent() const {
        for (const auto& l : trace())
            if (l.rfind("/dev/spidev32766.1 ", 0) == 0) return true;
        return false;
    }

    fpga_manage* f = nullptr;
    std::shared_ptr<Cards> cards;
};

}  // namespace

TEST_F(PassThroughTest, AnswerReturnsToTheWaitingPeerOnEachTransport) {
    std::unique_ptr<LinkDriver> drivers[] = {
        makeDriver(UDP), makeDriver(TCP), std::make_unique<SerialDriver<Jy_uart_inout>>(),
        std::make_unique<SerialDriver<Jy_uart_inout_4G>>()};
    uint8_t tag = 1;
    for (auto& d : drivers) {
        SCOPED_TRACE(d->name);
        // The serial drivers are the singletons the answer step looks up.
        if (auto* s = dynamic_cast<SerialDriver<Jy_uart_inout>*>(d.get())) Jy_uart_inout::p_uart_inout = s->m.get();
        if (auto* s = dynamic_cast<SerialDriver<Jy_uart_inout_4G>*>(d.get()))
            Jy_uart_inout_4G::p_uart_inout_4G = s->m.get();
        auto p = d->connect();
        pf::trace::clear();
        cards->got.clear();
        const Bytes body = cardBody(tag++);
        p->send(frame(body));
        const Bytes answer = passUntilAnswer(*d, *p);
        ASSERT_EQ(cards->got.size(), 1u);
        EXPECT_EQ(cards->got[0].first, 0u);
        EXPECT_EQ(cards->got[0].second, body) << "the body goes out unchanged";
        EXPECT_TRUE(spiSent()) << "through the FPGA's SPI link";
        EXPECT_EQ(answer, frame(Cards::answerTo(body)));
        EXPECT_EQ(d->step().state.load(), LINK_IDLE);
        EXPECT_EQ(g_passby_trans_port, 0xFF);
        EXPECT_EQ(f->pc_answer_ready.load(), 0);
    }
    Jy_uart_inout::p_uart_inout = nullptr;
    Jy_uart_inout_4G::p_uart_inout_4G = nullptr;
}

TEST_F(PassThroughTest, FourGAnswerLeavesOnItsOwnPort) {
    SerialDriver<Jy_uart_inout> pc;
    SerialDriver<Jy_uart_inout_4G> g4;
    ASSERT_TRUE(pc.ok && g4.ok);
    Jy_uart_inout::p_uart_inout = pc.m.get();
    Jy_uart_inout_4G::p_uart_inout_4G = g4.m.get();
    auto pcPeer = pc.connect();
    auto g4Peer = g4.connect();
    const Bytes body = cardBody(9);
    g4Peer->send(frame(body));
    EXPECT_EQ(passUntilAnswer(g4, *g4Peer), frame(Cards::answerTo(body)));
    pc.pass();
    EXPECT_TRUE(pcPeer->receive(30).empty()) << "nothing on the PC port";
    for (const auto& l : trace()) EXPECT_EQ(l.rfind("/dev/ttyS2 w", 0), std::string::npos) << l;
    Jy_uart_inout::p_uart_inout = nullptr;
    Jy_uart_inout_4G::p_uart_inout_4G = nullptr;
}

TEST_F(PassThroughTest, NewTcpChunkEndsTheWait) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    auto p = d.connect();
    cards->answering = false;
    p->send(frame(cardBody(3)));
    d.pass();
    d.pass();
    EXPECT_EQ(d.m->state.load(), LINK_WAITING_CARDS);
    EXPECT_EQ(g_passby_trans_port, PASSBY_TCP);
    // A new frame while the cards keep silent: once they have had their
    // time, the transport stops waiting and answers it.
    const Bytes req = readImage(0x44, 2);
    p->send(frame(req));
    d.pass();
    giveTheCardsTheirTime();
    d.pass();
    Bytes data = {0, ram->ram_para[0x44], ram->ram_para[0x45]};
    EXPECT_EQ(p->receiveFrame(2000), frame(replyTo(req, data)));
    EXPECT_EQ(d.m->state.load(), LINK_IDLE);
}

// A frame already there behind a pass-through the cards do not answer, from
// the same client in the same write or from another client in the same poll,
// ends the wait once the cards have had their time, and is answered with no
// further input.
TEST_F(PassThroughTest, AFrameQueuedBehindAnUnansweredPassThroughIsAnswered) {
    cards->answering = false;
    for (const bool sameClient : {true, false}) {
        SCOPED_TRACE(sameClient ? "same client, one write" : "another client");
        TcpDriver d;
        ASSERT_TRUE(d.ok);
        auto a = d.connect();
        auto b = d.connect();
        const Bytes read = readImage(0x44, 2);
        Bytes both = frame(cardBody(6));
        if (sameClient) {
            const Bytes r = frame(read);
            both.insert(both.end(), r.begin(), r.end());
        } else {
            b->send(frame(read));
        }
        a->send(both);
        Peer& asker = sameClient ? *a : *b;
        Bytes got;
        for (int i = 0; i < 10 && got.empty(); ++i) {
            d.pass();
            if (i == 1) giveTheCardsTheirTime();
            got = asker.receiveFrame(20);
        }
        EXPECT_EQ(got, frame(replyTo(read, {0, ram->ram_para[0x44], ram->ram_para[0x45]})));
        EXPECT_EQ(d.m->state.load(), LINK_IDLE);
        EXPECT_FALSE(cards->got.empty()) << "the pass-through reached the cards";
        cards->got.clear();
    }
}

// Cards that answer a round trip after the send, as real ones do. The next
// frame, from the same client (in the same write on TCP) or from another,
// is served only after the cards' answer has gone out, whether that answer
// was back before the frame's turn came or (TCP, UDP) only after its first
// turn. Cards that stay silent, or answer later than their time, hold the
// frame only for their time; then no transport waits for them any more.
TEST_F(PassThroughTest, TheNextFrameIsServedAfterACardAnswerThatComesARoundTripLater) {
    constexpr uint64_t ROUND_TRIP_US = 300;
    constexpr uint64_t LATE_US = (LinkStep::CARDS_ANSWER_TICKS + 1) * 10000;
    enum When { BEFORE_ITS_TURN, AFTER_ITS_FIRST_TURN, TOO_LATE, NEVER };
    const struct {
        LinkKind kind;
        bool sameClient;
        When when;
        const char* name;
    } cases[] = {
        {TCP, true, BEFORE_ITS_TURN, "TCP, same write, answer back before the read's turn"},
        {TCP, false, BEFORE_ITS_TURN, "TCP, another client, answer back before the read's turn"},
        {TCP, true, AFTER_ITS_FIRST_TURN, "TCP, same write, answer back after the read's first turn"},
        {TCP, false, AFTER_ITS_FIRST_TURN, "TCP, another client, answer back after the read's first turn"},
        {UDP, true, AFTER_ITS_FIRST_TURN, "UDP, same PC, answer back after the read's first turn"},
        {SERIAL, true, BEFORE_ITS_TURN, "PC serial port, answer back before the next frame is read"},
        {TCP, true, TOO_LATE, "TCP, same write, answer later than the cards' time"},
        {TCP, false, NEVER, "TCP, another client, silent cards"},
        {UDP, false, NEVER, "UDP, another PC, silent cards"},
    };
    uint8_t tag = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cards->answering = c.when != NEVER;
        cards->roundTripUs = c.when == TOO_LATE ? LATE_US : ROUND_TRIP_US;
        cards->got.clear();
        std::unique_ptr<LinkDriver> d = makeDriver(c.kind);
        // (the answer step finds the serial port by its singleton)
        if (auto* serial = dynamic_cast<SerialDriver<Jy_uart_inout>*>(d.get())) Jy_uart_inout::p_uart_inout = serial->m.get();
        std::unique_ptr<Peer> a = d->connect();
        std::unique_ptr<Peer> b = c.sameClient ? nullptr : d->connect();
        Peer& asker = c.sameClient ? *a : *b;
        const Bytes body = cardBody(tag++);
        const Bytes read = readImage(0x44, 2);
        const Bytes readReply = frame(replyTo(read, {0, ram->ram_para[0x44], ram->ram_para[0x45]}));
        const Bytes cardAnswer = c.when == BEFORE_ITS_TURN || c.when == AFTER_ITS_FIRST_TURN
                                     ? frame(Cards::answerTo(body))
                                     : Bytes();
        if (c.kind == TCP && c.sameClient) {
            Bytes both = frame(body);
            const Bytes r = frame(read);
            both.insert(both.end(), r.begin(), r.end());
            a->send(both);
        } else {
            a->send(frame(body));
            // (a serial read takes one frame: the next one comes later)
            if (c.kind != SERIAL) asker.send(frame(read));
        }
        d->pass();
        ASSERT_EQ(cards->got.size(), 1u) << "the body went to the cards";
        EXPECT_EQ(d->step().state.load(), LINK_WAITING_CARDS);
        if (c.kind == SERIAL) asker.send(frame(read));
        if (c.when == BEFORE_ITS_TURN) pf::clock::advanceUs(ROUND_TRIP_US);
        d->pass();
        if (c.when != BEFORE_ITS_TURN) {
            EXPECT_TRUE(asker.receive(20).empty()) << "the read waits for the cards";
            EXPECT_EQ(d->step().state.load(), LINK_WAITING_CARDS);
            if (c.when == AFTER_ITS_FIRST_TURN) pf::clock::advanceUs(ROUND_TRIP_US);
            else giveTheCardsTheirTime();
        }
        // What each client gets, in order.
        const Bytes wantA = c.sameClient ? [&] {
            Bytes w = cardAnswer;
            w.insert(w.end(), readReply.begin(), readReply.end());
            return w;
        }()
                                         : cardAnswer;
        Bytes gotA, gotB;
        for (int i = 0; i < 6 && (gotA.size() < wantA.size() || (b && gotB.size() < readReply.size())); ++i) {
            d->pass();
            const Bytes x = a->receive(20);
            gotA.insert(gotA.end(), x.begin(), x.end());
            if (b) {
                const Bytes y = b->receive(0);
                gotB.insert(gotB.end(), y.begin(), y.end());
            }
        }
        EXPECT_EQ(gotA, wantA);
        if (b) {
            EXPECT_EQ(gotB, readReply);
        }
        EXPECT_EQ(d->step().state.load(), LINK_IDLE);
        EXPECT_EQ(g_passby_trans_port, PASSBY_NONE) << "no transport waits for the cards";
        if (c.when == TOO_LATE) {
            // The late answer, taken by the FPGA manager's own interrupt
            // service, reaches no one.
            pf::clock::advanceUs(LATE_US);
            {
                std::lock_guard<std::mutex> lock(f->irq_mutex);
                f->reg_IRQ_Dealwith(0, 0);
            }
            EXPECT_EQ(f->pc_answer_ready.load(), 0);
            d->pass();
            EXPECT_TRUE(a->receive(20).empty());
        }
        Jy_uart_inout::p_uart_inout = nullptr;
    }
}

TEST_F(PassThroughTest, AnotherTransportTakesOverTheWait) {
    UdpDriver u;
    TcpDriver t;
    ASSERT_TRUE(u.ok && t.ok);
    auto up = u.connect();
    auto tp = t.connect();
    cards->answering = false;
    up->send(frame(cardBody(4)));
    u.pass();
    EXPECT_EQ(g_passby_trans_port, PASSBY_UDP);
    cards->answering = true;
    const Bytes body = cardBody(5);
    tp->send(frame(body));
    EXPECT_EQ(passUntilAnswer(t, *tp), frame(Cards::answerTo(body)));
    u.pass();
    EXPECT_TRUE(up->receive(30).empty()) << "the earlier waiter gets no answer";
}

// The PC serial port: a read written right behind a pass-through, in the same
// write, is answered, and so is the pass-through, by cards that answer a
// round trip later. (Which comes first depends on how the cards' wait is
// served; each comes once.)
TEST_F(PassThroughTest, AReadBehindAPassThroughInOneSerialWriteIsAnsweredAndSoIsTheCard) {
    constexpr uint64_t ROUND_TRIP_US = 300;
    cards->roundTripUs = ROUND_TRIP_US;
    SerialDriver<Jy_uart_inout> d;
    ASSERT_TRUE(d.ok);
    Jy_uart_inout::p_uart_inout = d.m.get();
    auto p = d.connect();
    const Bytes body = cardBody(40);
    const Bytes read = readImage(0x44, 2);
    Bytes both = frame(body);
    const Bytes r = frame(read);
    both.insert(both.end(), r.begin(), r.end());
    p->send(both);
    d.pass();
    ASSERT_EQ(cards->got.size(), 1u) << "the body went to the cards";
    pf::clock::advanceUs(ROUND_TRIP_US);
    Bytes all;
    for (int i = 0; i < 6 && std::count(all.begin(), all.end(), protocol_phy::FRAME_END) < 2; ++i) {
        d.pass();
        const Bytes b = p->receive(20);
        all.insert(all.end(), b.begin(), b.end());
    }
    // What came, cut into frames at their end bytes.
    std::vector<Bytes> got;
    for (size_t from = 0, at = 0; at < all.size(); ++at)
        if (all[at] == protocol_phy::FRAME_END) {
            got.emplace_back(all.begin() + long(from), all.begin() + long(at) + 1);
            from = at + 1;
        }
    std::vector<Bytes> want = {frame(Cards::answerTo(body)),
                               frame(replyTo(read, {0, ram->ram_para[0x44], ram->ram_para[0x45]}))};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << got.size() << " of the two frames came";
    EXPECT_EQ(d.m->state.load(), LINK_IDLE);
    EXPECT_EQ(g_passby_trans_port, PASSBY_NONE);
    Jy_uart_inout::p_uart_inout = nullptr;
}
