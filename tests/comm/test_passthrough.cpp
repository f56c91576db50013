// ctest-labels: threads
// PC bodies addressed to a receiving card: over each transport they reach
// the FPGA's send path, and the card's answer, taken by the card-answer
// thread, comes back to the peer, client or port that asked.
#include <gtest/gtest.h>

#include <algorithm>

#include "ledout/fpga_manage.h"
#include "link_drivers.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/fpga/port_peer.h"
#include "sim/ledwall/led_wall.h"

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
// write, is answered at once, and the pass-through's answer follows when the
// cards give it a round trip later.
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
    EXPECT_EQ(passUntilAnswer(d, *p), frame(replyTo(read, {0, ram->ram_para[0x44], ram->ram_para[0x45]})))
        << "the read, before the cards answered";
    ASSERT_EQ(cards->got.size(), 1u) << "the body went to the cards";
    pf::clock::advanceUs(ROUND_TRIP_US);
    EXPECT_EQ(passUntilAnswer(d, *p), frame(Cards::answerTo(body))) << "the cards' answer";
    d.pass();
    EXPECT_TRUE(p->receive(20).empty()) << "each came once";
    EXPECT_EQ(d.m->state.load(), LINK_IDLE);
    {
        std::lock_guard lock(f->irq_mutex);
        EXPECT_EQ(g_passby_trans_port, PASSBY_NONE);
    }
    Jy_uart_inout::p_uart_inout = nullptr;
}

// The cards' answer comes to the PC that asked up to the limit after its
// pass-through, and to no one after it.
TEST_F(PassThroughTest, ACardAnswerReachesItsAskerUntilTheLimitAndNoOneAfter) {
    constexpr uint64_t kMarginUs = 10000;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "after the limit" : "within the limit");
        cards->roundTripUs = late ? fpga_manage::PC_ANSWER_LIMIT_US + kMarginUs : fpga_manage::PC_ANSWER_LIMIT_US - kMarginUs;
        UdpDriver d;
        auto p = d.connect();
        const Bytes body = cardBody(late ? 31 : 30);
        p->send(frame(body));
        d.pass();
        ASSERT_EQ(cards->got.size(), 1u);
        cards->got.clear();
        pf::clock::advanceUs(cards->roundTripUs);
        EXPECT_EQ(passUntilAnswer(d, *p), late ? Bytes() : frame(Cards::answerTo(body)));
        std::lock_guard lock(f->irq_mutex);
        EXPECT_EQ(g_passby_trans_port, PASSBY_NONE) << "no transport waits any more";
    }
}

namespace {

// The simulated wall with two cards on output port 0 that answer 30 ms after
// a frame went out (ROUNDTRIP), and the FPGA manager without its thread.
class CardRoundTripTest : public CommTest {
protected:
    static constexpr uint64_t kRoundTripUs = 30000;
    void SetUp() override {
        CommTest::SetUp();
        board().wall->parseDescription("PORT1 = 2\nROUNDTRIP = " + std::to_string(kRoundTripUs) + "\n");
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        fpga_manage* f = fpga_manage::pInstance();
        f->pad_s5p210_a = fpga_pad::HIGH;
        f->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP);
    }
    void TearDown() override {
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        Jy_uart_inout::p_uart_inout = nullptr;
        Jy_uart_inout_4G::p_uart_inout_4G = nullptr;
        CommTest::TearDown();
    }
    // Passes until `n` bytes came to the peer (a few passes at most).
    static Bytes passUntil(LinkDriver& d, Peer& p, size_t n) {
        Bytes got;
        for (int i = 0; i < 8 && got.size() < n; ++i) {
            d.pass();
            const Bytes r = p.receive(20);
            got.insert(got.end(), r.begin(), r.end());
        }
        return got;
    }
    // What the cards answer (the wall logs it as it goes back).
    Bytes wallAnswer() const {
        for (const auto& e : sim::Board::current()->wall->log())
            if (e.answer) return e.bytes;
        return {};
    }
};

}  // namespace

// A frame behind a pass-through, from the same client (TCP: in the same
// write) or another, is served at once, before the cards can have answered;
// their answer, a round trip later, goes to the client that asked and to no
// other, on every transport.
TEST_F(CardRoundTripTest, TheNextFrameIsServedAtOnceAndTheAnswerReachesItsAsker) {
    enum Port { PC_SERIAL, FOUR_G };
    const struct {
        LinkKind kind;
        Port serial;
        bool sameClient;
        const char* name;
    } cases[] = {
        {UDP, PC_SERIAL, false, "UDP, another PC"},
        {UDP, PC_SERIAL, true, "UDP, the same PC"},
        {TCP, PC_SERIAL, true, "TCP, the same connection, one write"},
        {TCP, PC_SERIAL, false, "TCP, another connection"},
        {SERIAL, PC_SERIAL, true, "PC serial port"},
        {SERIAL, FOUR_G, true, "4G module's port"},
    };
    uint8_t tag = 0x40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LinkDriver> d;
        if (c.kind != SERIAL) {
            d = makeDriver(c.kind);
        } else if (c.serial == PC_SERIAL) {
            auto s = std::make_unique<SerialDriver<Jy_uart_inout>>();
            Jy_uart_inout::p_uart_inout = s->m.get();
            d = std::move(s);
        } else {
            auto s = std::make_unique<SerialDriver<Jy_uart_inout_4G>>();
            Jy_uart_inout_4G::p_uart_inout_4G = s->m.get();
            d = std::move(s);
        }
        board().wall->clearLog();
        std::unique_ptr<Peer> a = d->connect();
        std::unique_ptr<Peer> b = c.sameClient ? nullptr : d->connect();
        Peer& reader = c.sameClient ? *a : *b;
        // Card 1 of output port 0: read 4 bytes of its RAM.
        const Bytes query = request(0x0001, frame_body::ADDR_PC, 0x61, {0, 0, 0, 0, 4, 0, 0, 0}, 1, 1);
        Bytes q = query;
        q[5] = tag++;
        q.back() = Utils::BCC(q.data(), static_cast<unsigned>(q.size() - 1));
        const Bytes read = readImage(0x44, 2);
        const Bytes readReply = frame(replyTo(read, {0, ram->ram_para[0x44], ram->ram_para[0x45]}));

        const uint64_t asked = pf::clock::nowUs();
        if (c.kind == TCP && c.sameClient) {
            Bytes both = frame(q);
            const Bytes r = frame(read);
            both.insert(both.end(), r.begin(), r.end());
            a->send(both);
        } else {
            a->send(frame(q));
            // (on the serial port the read follows once the pass-through went out)
            if (c.kind == SERIAL) d->pass();
            reader.send(frame(read));
        }
        EXPECT_EQ(passUntil(*d, reader, readReply.size()), readReply) << "the frame behind the pass-through";
        EXPECT_LT(pf::clock::nowUs() - asked, kRoundTripUs) << "served before the cards could answer";
        const auto log = board().wall->log();
        ASSERT_EQ(std::count_if(log.begin(), log.end(), [](const auto& e) { return !e.answer; }), 1)
            << "the query went out";
        EXPECT_TRUE(a->receive(0).empty() && (!b || b->receive(0).empty())) << "nothing else yet";

        pf::clock::advanceUs(kRoundTripUs);
        const Bytes answer = wallAnswer();
        ASSERT_FALSE(answer.empty()) << "the cards answered";
        EXPECT_EQ(passUntil(*d, *a, frame(answer).size()), frame(answer)) << "the answer, to the asker";
        if (b) {
            d->pass();
            EXPECT_TRUE(b->receive(20).empty()) << "and to no other client";
        }
        std::lock_guard lock(fpga_manage::p_fpga_manage->irq_mutex);
        EXPECT_EQ(g_passby_trans_port, PASSBY_NONE);
    }
}
