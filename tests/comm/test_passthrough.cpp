// ctest-labels: threads
// PC bodies addressed to a receiving card: over each transport they reach
// the FPGA's send path, and the card's answer, taken by the card-answer
// thread, comes back to the peer, client or port that asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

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
        EXPECT_EQ(f->pc_answers.size(), 0u) << "answered: no longer awaited";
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
    EXPECT_EQ(f->pc_answers.size(), 0u);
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
        EXPECT_FALSE(f->pc_answers.waiting(pf::monotonicUs(), nullptr)) << "nothing is awaited any more";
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
        board().wall->parseDescription("PORT1 = 2\nPORT2 = 2\nROUNDTRIP = " + std::to_string(kRoundTripUs) + "\n");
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
    // Runs the drivers' passes and hands what came to `p` after each to
    // `took`, until it says it has what it waits for or 10 s went by: a pass
    // sends about one answer, and on a loaded machine a pass may bring none.
    static void passFor(Peer& p, std::initializer_list<LinkDriver*> drivers,
                        const std::function<bool(const Bytes&)>& took) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            for (LinkDriver* d : drivers) d->pass();
        } while (!took(p.receive(20)) && std::chrono::steady_clock::now() < end);
    }
    // Passes until `n` bytes came to the peer.
    static Bytes passUntil(LinkDriver& d, Peer& p, size_t n) {
        Bytes got;
        passFor(p, {&d}, [&](const Bytes& r) {
            got.insert(got.end(), r.begin(), r.end());
            return got.size() >= n;
        });
        return got;
    }
    // What the cards answer (the wall logs it as it goes back).
    Bytes wallAnswer() const {
        for (const auto& e : sim::Board::current()->wall->log())
            if (e.answer) return e.bytes;
        return {};
    }
    // Frames that went out to the cards.
    static size_t framesOut() {
        const auto log = sim::Board::current()->wall->log();
        return size_t(std::count_if(log.begin(), log.end(), [](const auto& e) { return !e.answer; }));
    }

    // A PC's read of 4 bytes at `address` of card `card` (from 0) of output
    // port `port` (from 0).
    struct CardRead {
        unsigned port;
        uint16_t card;
        uint32_t address;
        Bytes body() const {
            return request(card, frame_body::ADDR_PC, 0x61,
                           {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24),
                            4, 0, 0, 0},
                           1, uint8_t(port + 1));
        }
        // Whether `a` (an answer's body) is the cards' answer to this read.
        bool answeredBy(const Bytes& a) const {
            return a.size() == frame_body::DATA + 8 + 4 + 1 && a[frame_body::GROUP] == 0x61 && a[7] == port + 1 &&
                   (rcv::u16(&a[2]) & 0x0FFF) == card && rcv::u32(&a[frame_body::DATA]) == address &&
                   Utils::BCC(a.data(), unsigned(a.size() - 1)) == a.back();
        }
    };
    // The answer bodies that came to `p` while `drivers` ran their passes,
    // once `n` came.
    static std::vector<Bytes> answersTo(Peer& p, std::initializer_list<LinkDriver*> drivers, size_t n) {
        std::vector<Bytes> out;
        Bytes pending;
        passFor(p, drivers, [&](const Bytes& r) {
            for (uint8_t b : r) {
                pending.push_back(b);
                if (b != protocol_phy::FRAME_END) continue;
                out.push_back(unframe(pending));
                pending.clear();
            }
            return out.size() >= n;
        });
        return out;
    }
};

// One side of a pair of askers: a transport and its peer.
enum Side { S_UDP, S_TCP, S_PC, S_4G };
const char* sideName(Side s) {
    static const char* const kNames[] = {"UDP", "TCP", "PC serial port", "4G serial port"};
    return kNames[s];
}
std::unique_ptr<LinkDriver> sideDriver(Side s) {
    switch (s) {
    case S_UDP: return makeDriver(UDP);
    case S_TCP: return makeDriver(TCP);
    case S_PC: {
        auto d = std::make_unique<SerialDriver<Jy_uart_inout>>();
        Jy_uart_inout::p_uart_inout = d->m.get();
        return d;
    }
    default: {
        auto d = std::make_unique<SerialDriver<Jy_uart_inout_4G>>();
        Jy_uart_inout_4G::p_uart_inout_4G = d->m.get();
        return d;
    }
    }
}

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
        EXPECT_EQ(fpga_manage::p_fpga_manage->pc_answers.size(), 0u);
    }
}

// Two peers ask the cards 2 ms apart, on every pair of transports (two UDP
// peers, two TCP connections among them), while the cards take 30 ms to
// answer: each gets the answer to its own request, and never the other's,
// for requests to two ports and to two cards of one port.
TEST_F(CardRoundTripTest, TwoPeersOnEveryPairOfTransportsEachGetTheirOwnAnswer) {
    const std::pair<Side, Side> pairs[] = {{S_UDP, S_TCP}, {S_UDP, S_PC}, {S_UDP, S_4G}, {S_TCP, S_PC},
                                           {S_TCP, S_4G},  {S_PC, S_4G},  {S_UDP, S_UDP}, {S_TCP, S_TCP}};
    constexpr uint64_t kApartUs = 2000;
    uint32_t address = 0x100;
    for (const auto& pair : pairs) {
        for (const bool onePort : {false, true}) {
            SCOPED_TRACE(std::string(sideName(pair.first)) + " and " + sideName(pair.second) +
                         (onePort ? ", two cards of port 1" : ", ports 1 and 2"));
            std::unique_ptr<LinkDriver> da = sideDriver(pair.first);
            std::unique_ptr<LinkDriver> owned = pair.second == pair.first ? nullptr : sideDriver(pair.second);
            LinkDriver& db = owned ? *owned : *da;
            std::unique_ptr<Peer> a = da->connect();
            std::unique_ptr<Peer> b = db.connect();
            board().wall->clearLog();
            const CardRead ra{0, 0, address++};
            const CardRead rb{onePort ? 0u : 1u, uint16_t(onePort ? 1 : 0), address++};
            a->send(frame(ra.body()));
            da->pass();
            pf::clock::advanceUs(kApartUs);
            b->send(frame(rb.body()));
            db.pass();
            ASSERT_EQ(framesOut(), 2u) << "both went out before the cards answered";
            pf::clock::advanceUs(kRoundTripUs);
            const std::vector<Bytes> gotA = answersTo(*a, {da.get(), &db}, 1);
            const std::vector<Bytes> gotB = answersTo(*b, {da.get(), &db}, 1);
            ASSERT_EQ(gotA.size(), 1u);
            ASSERT_EQ(gotB.size(), 1u);
            EXPECT_TRUE(ra.answeredBy(gotA[0])) << "the first peer's own answer";
            EXPECT_TRUE(rb.answeredBy(gotB[0])) << "the second peer's own answer";
            EXPECT_TRUE(a->receive(0).empty() && b->receive(0).empty()) << "and nothing else";
            EXPECT_EQ(fpga_manage::p_fpga_manage->pc_answers.size(), 0u);
        }
    }
}

// One peer's pass-throughs one after the other, before the cards answered
// the first, are all answered, each with its own answer and in order: two
// UDP datagrams, and eight requests in one TCP write.
TEST_F(CardRoundTripTest, APeersPassThroughsInARowAreAllAnswered) {
    const struct {
        LinkKind kind;
        size_t count;
        bool oneWrite;
        const char* name;
    } cases[] = {{UDP, 2, false, "UDP, two datagrams"}, {TCP, 8, true, "TCP, eight in one write"}};
    uint32_t address = 0x200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LinkDriver> d = makeDriver(c.kind);
        std::unique_ptr<Peer> p = d->connect();
        board().wall->clearLog();
        std::vector<CardRead> reads;
        Bytes all;
        for (size_t i = 0; i < c.count; ++i) {
            reads.push_back({unsigned(i % 2), uint16_t(i / 2 % 2), address++});
            const Bytes f = frame(reads.back().body());
            if (c.oneWrite) all.insert(all.end(), f.begin(), f.end());
            else p->send(f);
        }
        if (c.oneWrite) p->send(all);
        for (int i = 0; i < 4 * int(c.count) && framesOut() < c.count; ++i) d->pass();
        ASSERT_EQ(framesOut(), c.count) << "all went out before the cards answered";
        pf::clock::advanceUs(kRoundTripUs);
        const std::vector<Bytes> got = answersTo(*p, {d.get()}, c.count);
        ASSERT_EQ(got.size(), c.count);
        for (size_t i = 0; i < c.count; ++i) EXPECT_TRUE(reads[i].answeredBy(got[i])) << "answer " << i;
        EXPECT_TRUE(p->receive(0).empty()) << "and nothing else";
    }
}

// A peer that floods the cards with requests over TCP, more than it may
// have waiting, does not keep another peer's answers from it: the other
// peer gets each of its own answers, and the flood never one of them; the
// flood's requests beyond its places wait their turn and are answered too.
// The requests go out 1 ms apart, each answered 30 ms later.
TEST_F(CardRoundTripTest, AFloodFromOnePeerLeavesAnotherItsOwnAnswers) {
    TcpDriver tcp;
    UdpDriver udp;
    ASSERT_TRUE(tcp.ok && udp.ok);
    std::unique_ptr<Peer> flood = tcp.connect();
    std::unique_ptr<Peer> other = udp.connect();
    constexpr size_t kFlood = 3 * PcAnswerTable::PER_ASKER;
    constexpr uint64_t kStepUs = 1000;
    fpga_manage* f = fpga_manage::p_fpga_manage;
    // The card-answer thread has served what the cards answered so far.
    auto served = [&] {
        return waitUntil([&] { return board().fpga->queuedAnswers() == 0 || !f->pc_answers.waiting(pf::monotonicUs(), nullptr); },
                         std::chrono::seconds(5), WaitEvents::Skip);
    };
    // Time goes on in steps, the thread serving what comes in each.
    auto step = [&](uint64_t us) {
        for (uint64_t done = 0; done < us; done += kStepUs) {
            pf::clock::advanceUs(kStepUs);
            if (!served()) return false;
        }
        return true;
    };
    uint32_t address = 0x1000;
    for (const bool samePort : {false, true}) {
        SCOPED_TRACE(samePort ? "on the flood's port" : "on the other port of its pair");
        board().wall->clearLog();
        Bytes all;
        for (size_t i = 0; i < kFlood; ++i) {
            const Bytes fr = frame(CardRead{0, 0, 0x8000}.body());
            all.insert(all.end(), fr.begin(), fr.end());
        }
        flood->send(all);
        const CardRead mine{samePort ? 0u : 1u, 1, address++};
        for (size_t i = 0; i < 4 * kFlood && framesOut() < kFlood + 1; ++i) {
            if (i == kFlood / 2) {
                other->send(frame(mine.body()));
                udp.pass();
            }
            tcp.pass();
            ASSERT_TRUE(step(kStepUs));
        }
        ASSERT_EQ(framesOut(), kFlood + 1);
        ASSERT_TRUE(step(kRoundTripUs));
        const std::vector<Bytes> got = answersTo(*other, {&udp, &tcp}, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(mine.answeredBy(got[0]));
        const std::vector<Bytes> flooded = answersTo(*flood, {&tcp}, kFlood);
        EXPECT_EQ(flooded.size(), kFlood) << "the flood's requests are all answered";
        for (const Bytes& a : flooded) EXPECT_FALSE(mine.answeredBy(a)) << "the flood got the other peer's answer";
        EXPECT_EQ(board().fpga->lostAnswers(), 0u);
        pf::clock::advanceUs(fpga_manage::PC_ANSWER_LIMIT_US);
        EXPECT_FALSE(f->pc_answers.waiting(pf::monotonicUs(), nullptr));
    }
}

namespace {

// What came to one peer, cut into answer bodies, each with its place among
// the replies that came to every inbox; done once `want` came.
struct Inbox {
    Inbox(Peer* p, size_t n) : peer(p), want(n) {}
    Peer* peer;
    size_t want;
    std::vector<Bytes> got;
    std::vector<size_t> place;
    Bytes pending;
    // Takes what has come (every datagram waiting).
    void take(size_t& replies) {
        for (Bytes r = peer->receive(1); !r.empty(); r = peer->receive(0)) {
            for (uint8_t b : r) {
                pending.push_back(b);
                if (b != protocol_phy::FRAME_END) continue;
                got.push_back(unframe(pending));
                place.push_back(replies++);
                pending.clear();
            }
        }
    }
    bool done() const { return got.size() >= want; }
};

// Whether `a` (a reply body) refuses a request: status 1 from the card it
// was for, with nothing else.
bool refusal(const Bytes& a) {
    return a.size() == frame_body::REPLY_OVERHEAD + 1 && a[frame_body::DATA] == frame_body::STATUS_REFUSED &&
           rcv::u16(&a[0]) == frame_body::ADDR_PC;
}

// Several peers asking the cards at once, more than one pair's receive RAM
// holds answers for.
class CardBurstTest : public CardRoundTripTest {
protected:
    // `cards` cards on output port 0 (port number 1), answering `roundTripUs`
    // after a frame went out.
    void wall(int cards, uint64_t roundTripUs) {
        board().wall->parseDescription("PORT1 = " + std::to_string(cards) + "\nROUNDTRIP = " +
                                       std::to_string(roundTripUs) + "\n");
    }
    // Runs the drivers' passes, the clock going on `stepUs` a round, handing
    // what came to each inbox, until every inbox has what it wants or 20 s
    // went by; a round's answers are taken once the card-answer thread has
    // served what the cards answered.
    static void gather(std::initializer_list<Inbox*> inboxes, std::initializer_list<LinkDriver*> drivers,
                       uint64_t stepUs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto done = [&] {
            return std::all_of(inboxes.begin(), inboxes.end(), [](const Inbox* i) { return i->done(); });
        };
        size_t replies = 0;
        while (!done() && std::chrono::steady_clock::now() < end) {
            pf::clock::advanceUs(stepUs);
            waitUntil([] { return sim::Board::current()->fpga->queuedAnswers() == 0; }, std::chrono::seconds(5),
                      WaitEvents::Skip);
            for (LinkDriver* d : drivers) d->pass();
            for (Inbox* i : inboxes) i->take(replies);
        }
    }
    // Passes that handle `n` frames waiting for their turn, one a pass,
    // with the clock standing.
    static void handle(LinkDriver& d, size_t n) {
        for (size_t i = 0; i < n; ++i) d.pass();
    }
};

}  // namespace

// One UDP peer has 17 reads of card 0 out, one over its 16 places, beside
// another peer's read of the same card sent 3 ms after its first: each gets
// only its own answers, every one of them, the first peer's in the order
// asked.
TEST_F(CardBurstTest, SeventeenReadsOfOnePeerBesideAnothersEachGetOnlyTheirOwn) {
    UdpDriver d;
    ASSERT_TRUE(d.ok);
    std::unique_ptr<Peer> a = d.connect(), b = d.connect();
    std::vector<CardRead> mine;
    for (uint32_t i = 0; i <= PcAnswerTable::PER_ASKER; ++i) mine.push_back({0, 0, 0x300 + 4 * i});
    const CardRead other{0, 0, 0x400};
    a->send(frame(mine[0].body()));
    handle(d, 1);
    pf::clock::advanceUs(3000);
    b->send(frame(other.body()));
    handle(d, 1);
    for (size_t i = 1; i < mine.size(); ++i) a->send(frame(mine[i].body()));
    handle(d, mine.size() - 1);
    Inbox ia{a.get(), mine.size()}, ib{b.get(), 1};
    gather({&ia, &ib}, {&d}, kRoundTripUs / 4);
    ASSERT_EQ(ib.got.size(), 1u);
    EXPECT_TRUE(other.answeredBy(ib.got[0])) << "the other peer's own answer";
    ASSERT_EQ(ia.got.size(), mine.size());
    for (size_t i = 0; i < mine.size(); ++i) EXPECT_TRUE(mine[i].answeredBy(ia.got[i])) << "answer " << i;
    d.pass();
    EXPECT_TRUE(a->receive(20).empty() && b->receive(0).empty()) << "and nothing else";
    EXPECT_EQ(board().fpga->lostAnswers(), 0u);
}

// One TCP write of 32 reads to cards 0-31 of one port, with the cards at
// 0.3 ms, is answered whole though the pair's receive RAM holds 16 answers;
// another peer scanning cards 16-31 right after it gets its own 16.
TEST_F(CardBurstTest, ABurstOf32ReadsInOneTcpWriteIsAnsweredWholeAndAScanAfterItGetsItsOwn) {
    constexpr int kCards = 32;
    wall(kCards, 300);
    TcpDriver tcp;
    UdpDriver udp;
    ASSERT_TRUE(tcp.ok && udp.ok);
    std::unique_ptr<Peer> burst = tcp.connect(), scan = udp.connect();
    std::vector<CardRead> all, half;
    Bytes write;
    for (uint16_t c = 0; c < kCards; ++c) {
        all.push_back({0, c, 0x500u + c});
        const Bytes f = frame(all.back().body());
        write.insert(write.end(), f.begin(), f.end());
    }
    burst->send(write);
    handle(tcp, all.size());
    for (uint16_t c = kCards / 2; c < kCards; ++c) {
        half.push_back({0, c, 0x600u + c});
        scan->send(frame(half.back().body()));
    }
    handle(udp, half.size());
    Inbox ib{burst.get(), all.size()}, is{scan.get(), half.size()};
    gather({&ib, &is}, {&tcp, &udp}, 100);
    ASSERT_EQ(ib.got.size(), all.size()) << "the burst, answered whole";
    for (size_t i = 0; i < all.size(); ++i) EXPECT_TRUE(all[i].answeredBy(ib.got[i])) << "burst answer " << i;
    ASSERT_EQ(is.got.size(), half.size());
    for (size_t i = 0; i < half.size(); ++i) EXPECT_TRUE(half[i].answeredBy(is.got[i])) << "scan answer " << i;
    EXPECT_EQ(board().fpga->lostAnswers(), 0u) << "no answer came to a full receive RAM";
}

// A peer that floods the cards (cards at 30 ms) beside a well-behaved one:
// the flood's requests past what may wait for their turn are refused, each
// told so, and the refusals are logged once; every other one is answered
// with its own answer; the other peer's read has its turn among the flood's
// and is answered within a few round trips.
TEST_F(CardBurstTest, AFlooderBesideAWellBehavedPeerCostsItNothingAndLosesNothingUntold) {
    constexpr size_t kFlood = 150;
    UdpDriver d;
    ASSERT_TRUE(d.ok);
    std::unique_ptr<Peer> flood = d.connect(), good = d.connect();
    std::vector<CardRead> reads;
    for (uint32_t i = 0; i < kFlood; ++i) {
        reads.push_back({0, 0, 0x1000 + 4 * i});
        flood->send(frame(reads.back().body()));
        // (each datagram is taken as it comes, as by a running transport)
        d.pass();
    }
    for (int i = 0; i < 8; ++i) d.pass();
    const CardRead mine{0, 1, 0x2000};
    good->send(frame(mine.body()));
    d.pass();
    Inbox fi{flood.get(), kFlood}, gi{good.get(), 1};
    gather({&fi, &gi}, {&d}, kRoundTripUs / 4);
    ASSERT_EQ(gi.got.size(), 1u);
    EXPECT_TRUE(mine.answeredBy(gi.got[0]));
    size_t floodAnswersBefore = 0;
    for (size_t i = 0; i < fi.got.size(); ++i) floodAnswersBefore += !refusal(fi.got[i]) && fi.place[i] < gi.place[0];
    EXPECT_LE(floodAnswersBefore, 2u * fpga_manage::PC_PAIR_WINDOW) << "its turn came among the flood's";

    ASSERT_EQ(fi.got.size(), kFlood) << "every request of the flood answered or refused";
    size_t refused = 0, answered = 0;
    for (const Bytes& r : fi.got) {
        if (refusal(r)) {
            ++refused;
            continue;
        }
        // Its own answers, in the order asked (refused ones left out).
        while (answered < reads.size() && !reads[answered].answeredBy(r)) ++answered;
        EXPECT_LT(answered, reads.size()) << "an answer that is none of the flood's own";
        ++answered;
    }
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(refused, fpga_manage::p_fpga_manage->pc_sends_refused());
    EXPECT_EQ(board().fpga->lostAnswers(), 0u);
    const std::string log = readFile("/data/varkojy/log/zadEnglneLog");
    size_t lines = 0;
    for (size_t at = log.find("further ones are refused"); at != std::string::npos;
         at = log.find("further ones are refused", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << "one line for the burst";
}

// A pass-through to a pair that stays busy sending does not hold the
// transport's thread: it waits for its turn while the transport serves
// another peer's read at once, and goes out once the pair's wait is over
// (the frame is written anyway), its answer to its asker.
TEST_F(CardBurstTest, ASendToABusyPairDoesNotHoldTheTransportsThread) {
    UdpDriver d;
    ASSERT_TRUE(d.ok);
    std::unique_ptr<Peer> a = d.connect(), b = d.connect();
    constexpr uint8_t kPairZeroBusy = 0x02;   // register 129 bit 1
    board().fpga->stuckBusy = 1;
    board().fpga->setReg(129, kPairZeroBusy);
    const CardRead query{0, 1, 0x700};
    const uint64_t before = pf::clock::nowUs();
    a->send(frame(query.body()));
    d.pass();
    EXPECT_LT(pf::clock::nowUs() - before, uint64_t(fpga_port::SEND_LOOK_US)) << "the transport's thread waited";
    EXPECT_EQ(framesOut(), 0u);
    EXPECT_EQ(fpga_manage::p_fpga_manage->pc_sends_waiting(), 1u);
    const Bytes read = readImage(0x44, 2);
    const Bytes readReply = frame(replyTo(read, {0, ram->ram_para[0x44], ram->ram_para[0x45]}));
    b->send(frame(read));
    EXPECT_EQ(passUntil(d, *b, readReply.size()), readReply) << "another peer's read, meanwhile";

    pf::clock::advanceUs(uint64_t(fpga_port::SEND_WAIT_TICKS) * 10000);
    ASSERT_TRUE(waitUntil([] { return framesOut() == 1; }, std::chrono::seconds(10), WaitEvents::Skip))
        << "sent once the pair's wait was over";
    Inbox ia{a.get(), 1};
    gather({&ia}, {&d}, kRoundTripUs / 4);
    ASSERT_EQ(ia.got.size(), 1u);
    EXPECT_TRUE(query.answeredBy(ia.got[0]));
}
