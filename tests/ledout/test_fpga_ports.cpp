// ctest-labels: threads
// Output-port sends, the pass-through of PC bodies to the receiving cards
// and the answer step that hands each of the cards' answers to the
// transport of the pass-through it answers.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "core/utils.h"
#include "fpga_support.h"

namespace {
// A peer on output ports that records what reached it and may answer: at
// once, or, while `hold` is set, when the test releases the answer.
struct Peer : sim::FpgaPortPeer {
    std::function<std::vector<uint8_t>(unsigned, const std::vector<uint8_t>&)> answer;
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> got;
    bool hold = false;
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> held;
    void frameSent(sim::FpgaChip& c, unsigned port, const std::vector<uint8_t>& f) override {
        got.push_back({port, f});
        if (answer) {
            auto a = answer(port, f);
            if (a.empty()) return;
            if (hold) held.push_back({port, a});
            else c.answer(port, a);
        }
    }
};

// A receiving-card frame: destination, source, 0x10, kind, mode, port + 1,
// 0, group, payload, XOR.
std::vector<uint8_t> cardFrame(uint16_t dest, uint16_t src, uint8_t kind, uint8_t mode, uint8_t number,
                               size_t length = 16, uint8_t group = 0xA0) {
    // Built whole, then cut to the length asked (a frame shorter than its
    // header keeps what fits).
    std::vector<uint8_t> f(std::max<size_t>(length, 11), 0);
    f[0] = uint8_t(dest);
    f[1] = uint8_t(dest >> 8);
    f[2] = uint8_t(src);
    f[3] = uint8_t(src >> 8);
    f[4] = 0x10;
    f[5] = kind;
    f[6] = mode;
    f[7] = number;
    f[9] = group;
    for (size_t i = 10; i + 1 < f.size(); ++i) f[i] = uint8_t(i);
    f.resize(length);
    f[length - 1] = Utils::BCC(f.data(), unsigned(length - 1));
    return f;
}
bool checkByteRight(const std::vector<uint8_t>& f) { return Utils::BCC(f.data(), unsigned(f.size() - 1)) == f.back(); }
uint16_t word(const std::vector<uint8_t>& f, size_t at) { return uint16_t(f[at] | (f[at + 1] << 8)); }

// The answer the first card of a port gives a frame: to the PC, from that
// card, echoing the frame's kind, mode, port number and group; `payload`
// tells answers apart.
std::vector<uint8_t> answerOf(unsigned port, const std::vector<uint8_t>& f, uint8_t payload = 0x42) {
    auto a = cardFrame(0xF010, uint16_t(((port & 3) << 12) | (word(f, 0) & 0x0FFF)), f[5], f[6], f[7], 16, f[9]);
    a[10] = payload;
    a.back() = Utils::BCC(a.data(), unsigned(a.size() - 1));
    return a;
}
}  // namespace

class PortTest : public FpgaTest {
protected:
    void SetUp() override {
        FpgaTest::SetUp();
        peer = std::make_shared<Peer>();
        for (unsigned p = 0; p < 16; ++p) chip().attachPeer(p, peer);
        f->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP);
        answers.clear();
        fpga_manage::set_pc_answer_entry(3, [this](const uint8_t* b, unsigned n, const PcAsker& a) {
            answers.push_back({a.where[0], std::vector<uint8_t>(b, b + n)});
        });
    }
    void TearDown() override {
        fpga_manage::set_pc_answer_entry(3, nullptr);
        FpgaTest::TearDown();
    }
    // Ports with link and cards, as the card search leaves them.
    void linkPorts(std::initializer_list<unsigned> ports) {
        for (unsigned p : ports) {
            chip().setLink(p, true);
            f->set_para16(0, fpga_manage::port_cards_offset(p), 2);
        }
    }
    void serviceInterrupt() {
        std::lock_guard lock(f->irq_mutex);
        f->reg_IRQ_Dealwith(0, 0);
    }
    // Serves the interrupt while the line is raised.
    void serveAll() {
        for (int i = 0; i < 64 && (board().mem->reg16(fpga_pad::FPGA_IRQ_A) & 1); ++i) serviceInterrupt();
    }
    // Peer `who` of transport 3 (the UDP port's code).
    static PcAsker asker(uint8_t who, uint8_t code = 3) {
        PcAsker a;
        a.code = code;
        a.where[0] = who;
        return a;
    }
    // Whether the pass-through waits for an answer.
    bool pass(uint8_t who, std::vector<uint8_t> body) {
        return f->pc_pass_through(asker(who), unsigned(body.size()), body.data()) == PcPass::Waits;
    }
    // The answers that came, as (peer, payload byte).
    std::vector<std::pair<uint8_t, uint8_t>> delivered() const {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (const auto& a : answers) out.push_back({a.who, a.bytes[10]});
        return out;
    }

    struct Answer {
        uint8_t who;
        std::vector<uint8_t> bytes;
    };
    std::shared_ptr<Peer> peer;
    std::vector<Answer> answers;
};

TEST_F(PortTest, FullFrameOnPortFive) {
    std::vector<uint8_t> frame(1024);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 3);
    f->Send_to_port(frame.data(), 1024, 5, 0);
    EXPECT_EQ(chip().ram(7, 0, 1024), frame);
    EXPECT_EQ(chip().reg(136), 0xFF);
    EXPECT_EQ((chip().reg(27) >> 4) & 3, 3);
    EXPECT_EQ(chip().reg(132), 0x20);
    // The start: register 130 with mask 0xF0 and bit 6.
    const auto t = lines("/dev/spidev32766.1");
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], "/dev/spidev32766.1 w 04 00 82 f0");
    EXPECT_EQ(t.back(), "/dev/spidev32766.1 w 40");
    ASSERT_EQ(peer->got.size(), 1u);
    EXPECT_EQ(peer->got[0].first, 5u);
    EXPECT_EQ(peer->got[0].second, frame);
}

TEST_F(PortTest, StuckPortIsSentAfterItsWait) {
    chip().stuckBusy = 1u << 2;          // pair (4, 5)
    chip().setReg(129, 0x20);
    const unsigned start = G_timeTicks;
    const auto frame = cardFrame(0x0001, 0xF000, 0x67, 1, 6);
    f->Send_to_port(frame.data(), unsigned(frame.size()), 4, 0);
    EXPECT_GE(G_timeTicks - start, 300u);
    EXPECT_LE(G_timeTicks - start, 302u);
    ASSERT_EQ(peer->got.size(), 1u);
    EXPECT_EQ(peer->got[0].first, 4u);
    EXPECT_EQ(f->wait_fpga_send_ready(16, 0), 0);
}

// Two threads send on the two ports of one pair at once while each send
// keeps the pair busy for a while on the wire: the look at the pair and the
// send are one step, so no send starts while the pair is still busy with the
// other thread's, and every frame goes out.
TEST_F(PortTest, TwoSendersOfOnePairNeverStartASendWhileItIsBusy) {
    constexpr unsigned kPorts[] = {4, 5};
    constexpr int kSends = 1000;
    struct Counter : sim::FpgaPortPeer {
        std::atomic<unsigned> frames{0};
        void frameSent(sim::FpgaChip&, unsigned, const std::vector<uint8_t>&) override { ++frames; }
    };
    auto counter = std::make_shared<Counter>();
    for (unsigned port : kPorts) chip().attachPeer(port, counter);
    chip().sendBusyUs = 100;
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> senders;
    for (unsigned port : kPorts)
        senders.emplace_back([&, port] {
            const auto frame = cardFrame(0x0001, 0xF000, 0x66, 1, uint8_t(port + 1));
            // (both start together)
            for (++ready; ready < std::size(kPorts);) std::this_thread::yield();
            for (int i = 0; i < kSends; ++i) f->Send_to_port(frame.data(), unsigned(frame.size()), port, 0);
        });
    for (std::thread& t : senders) t.join();
    EXPECT_EQ(chip().overrunSends(), 0u);
    EXPECT_EQ(counter->frames.load(), 2u * kSends);
}

TEST_F(PortTest, NothingLeavesForBadPortsOrLengths) {
    const auto frame = cardFrame(0x0001, 0xF000, 0x67, 1, 1);
    f->Send_to_port(frame.data(), unsigned(frame.size()), 16, 0);
    f->Send_to_port(frame.data(), 0, 3, 0);
    std::vector<uint8_t> big(1025, 0);
    f->Send_to_port(big.data(), 1025, 3, 0);
    f->Send_to_port(frame.data(), unsigned(frame.size()), 3, 2);
    EXPECT_TRUE(lines("/dev/spidev32766.1").empty());
    EXPECT_TRUE(peer->got.empty());
}

TEST_F(PortTest, PassThroughByAddressingMode) {
    linkPorts({0, 3});
    struct Case {
        const char* name;
        uint8_t mode, number;
        uint16_t dest;
        size_t length;
        std::vector<std::pair<unsigned, unsigned>> out;   // port, destination bits 12-13
    };
    const Case cases[] = {
        {"one port by number", 1, 6, 0x0003, 16, {{5, 1}}},
        {"mode 0, number 0: port 0 unchanged", 0, 0, 0x2003, 16, {{0, 2}}},
        {"mode 0 by number", 0, 12, 0x0003, 16, {{11, 3}}},
        {"all ports: the linked ports with cards", 0xFF, 0xFF, 0x0FFF, 16, {{0, 0}, {3, 3}}},
        {"mode 3, number 0: port from the destination", 3, 0, 0x2FFE, 16, {{2, 2}}},
        {"port 16 and above send nothing", 1, 17, 0x0003, 16, {}},
        {"number above 32", 0, 33, 0x0003, 16, {}},
        {"unknown mode", 2, 1, 0x0003, 16, {}},
        {"1024 bytes are dropped", 1, 1, 0x0003, 1024, {}},
        {"too short for a header", 1, 1, 0x0003, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer->got.clear();
        auto body = cardFrame(c.dest, 0xF010, 0x67, c.mode, c.number, c.length);
        EXPECT_EQ(f->Dealwith1_PC_to_eth(unsigned(body.size()), body.data()), 1);
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const auto& [port, frame] : peer->got) {
            out.push_back({port, (word(frame, 0) >> 12) & 3u});
            EXPECT_TRUE(checkByteRight(frame));
            EXPECT_EQ(word(frame, 0) & 0x0FFF, c.dest & 0x0FFF);
        }
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(PortTest, AnswerStepNumbersTheAnswerForItsAsker) {
    peer->answer = [](unsigned port, const std::vector<uint8_t>& f) { return answerOf(port, f); };
    // Mode 1, byte 7 = 0: the port is the destination's bits (2); the answer
    // is numbered from the receive group and the source's port bits.
    EXPECT_TRUE(pass(1, cardFrame(0x2005, 0xF010, 0x67, 1, 0)));
    serviceInterrupt();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].who, 1);
    EXPECT_EQ(answers[0].bytes[7], 1 + 2);
    EXPECT_EQ(word(answers[0].bytes, 2), 0x0005);
    EXPECT_TRUE(checkByteRight(answers[0].bytes));
    EXPECT_EQ(f->pc_answers.size(), 0u) << "answered: no longer awaited";

    // A numbered answer keeps its number and loses the source's port bits.
    EXPECT_TRUE(pass(2, cardFrame(0x0005, 0xF010, 0x67, 1, 4)));
    serviceInterrupt();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].who, 2);
    EXPECT_EQ(answers[1].bytes[7], 4);
    EXPECT_EQ(word(answers[1].bytes, 2), 0x0005);
    EXPECT_TRUE(checkByteRight(answers[1].bytes));

    // The same answer again: no one waits for it.
    chip().answer(3, answerOf(3, cardFrame(0x0005, 0xF010, 0x67, 1, 4)));
    serviceInterrupt();
    EXPECT_EQ(answers.size(), 2u);

    // An asker whose transport has no entry: the answer goes nowhere.
    auto body = cardFrame(0x0005, 0xF010, 0x67, 1, 4);
    EXPECT_EQ(f->pc_pass_through(asker(3, 1), unsigned(body.size()), body.data()), PcPass::Waits);
    serviceInterrupt();
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_EQ(chip().queuedAnswers(), 0u);
}

// Each answer goes to the pass-through it answers, whoever asked last and in
// whatever order the answers come; one that answers none goes to no one.
TEST_F(PortTest, EachAnswerGoesToThePassThroughItAnswers) {
    linkPorts({0, 1, 2});
    peer->hold = true;
    uint8_t payload = 0;
    peer->answer = [&](unsigned port, const std::vector<uint8_t>& f) { return answerOf(port, f, ++payload); };
    // Card 1 of a port (port number + 1), group 0xA0 unless said.
    auto body = [](uint8_t number, uint8_t kind = 0x67, uint8_t group = 0xA0, uint16_t card = 1) {
        return cardFrame(card, 0xF010, kind, 1, number, 16, group);
    };
    using Got = std::vector<std::pair<uint8_t, uint8_t>>;
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> asked;   // by peers 1, 2, ...
        std::vector<size_t> releaseOrder;          // answers released, by request
        Got got;                                   // (peer, payload: the request's number from 1), any order
    };
    const Case cases[] = {
        {"two ports, answered in reverse", {body(2), body(3)}, {1, 0}, {{2, 2}, {1, 1}}},
        {"one port, two groups, answered in reverse", {body(1), body(1, 0x67, 0x61)}, {1, 0}, {{2, 2}, {1, 1}}},
        {"one port, two kinds", {body(1, 0x66), body(1, 0x67)}, {1, 0}, {{2, 2}, {1, 1}}},
        {"one port, two cards", {body(1, 0x67, 0xA0, 1), body(1, 0x67, 0xA0, 2)}, {1, 0}, {{2, 2}, {1, 1}}},
        {"the same request twice: in the order sent", {body(1), body(1)}, {0, 1}, {{1, 1}, {2, 2}}},
        {"one peer's two requests", {body(1), body(2)}, {0, 1}, {{1, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        peer->held.clear();
        payload = 0;
        const bool onePeer = std::string(c.name).find("one peer") != std::string::npos;
        for (size_t i = 0; i < c.asked.size(); ++i) EXPECT_TRUE(pass(onePeer ? 1 : uint8_t(i + 1), c.asked[i]));
        ASSERT_EQ(peer->held.size(), c.asked.size());
        for (size_t i : c.releaseOrder) chip().answer(peer->held[i].first, peer->held[i].second);
        serveAll();
        // (answers of two receive RAMs are served in the RAMs' order)
        Got want = c.got, got = delivered();
        if (onePeer)
            for (auto& w : want) w.first = 1;
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(f->pc_answers.size(), 0u);
    }

    // Answers that answer no pass-through: another card's, another kind's,
    // another port's; none reaches the one that waits.
    answers.clear();
    peer->held.clear();
    EXPECT_TRUE(pass(1, body(1, 0x67, 0xA0, 3)));
    ASSERT_EQ(peer->held.size(), 1u);
    const auto own = peer->held[0].second;
    auto other = own;
    other[2] = 4;   // card 4
    other.back() = Utils::BCC(other.data(), unsigned(other.size() - 1));
    chip().answer(0, other);
    other = own;
    other[5] = 0x66;
    other.back() = Utils::BCC(other.data(), unsigned(other.size() - 1));
    chip().answer(0, other);
    other = own;
    other[3] = uint8_t((other[3] & ~0x30) | 0x10);   // from port 1
    other.back() = Utils::BCC(other.data(), unsigned(other.size() - 1));
    chip().answer(1, other);
    serveAll();
    EXPECT_TRUE(answers.empty());
    chip().answer(0, own);
    serveAll();
    EXPECT_EQ(delivered(), (Got{{1, own[10]}}));

    // A pass-through that sends nothing (port number 0x20) awaits nothing, and
    // the one before it still gets its answer.
    answers.clear();
    peer->held.clear();
    EXPECT_TRUE(pass(1, body(1)));
    EXPECT_FALSE(pass(2, body(0x20)));
    EXPECT_FALSE(pass(2, cardFrame(0x0001, 0xF010, 0x67, 2, 1))) << "an unknown mode sends nothing";
    ASSERT_EQ(peer->held.size(), 1u);
    chip().answer(peer->held[0].first, peer->held[0].second);
    serveAll();
    EXPECT_EQ(delivered(), (Got{{1, peer->held[0].second[10]}}));
}

TEST_F(PortTest, BroadcastAnswerWaitsForEveryPort) {
    linkPorts({0, 3});
    peer->answer = [](unsigned port, const std::vector<uint8_t>& f) {
        // Each port's first card answers the PC with the frame's tag.
        return cardFrame(0xF010, uint16_t(((port & 3) << 12) | 1), f[5], 0xFF, 0xFF, 20);
    };
    pc_cmd.set(G_timeTicks.load());
    EXPECT_TRUE(pass(1, cardFrame(0x0FFF, 0xF010, 0x5C, 0xFF, 0xFF)));
    EXPECT_TRUE(f->pc_answers.broadcastArmed());
    EXPECT_EQ(chip().queuedAnswers(), 2u);

    serviceInterrupt();   // port 0 answer: port 3 still missing
    EXPECT_TRUE(answers.empty());
    serviceInterrupt();   // port 3's answer completes the set
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].who, 1);
    EXPECT_EQ(word(answers[0].bytes, 2), 0x0FFF);
    EXPECT_EQ(answers[0].bytes[7], 0xFF);
    EXPECT_TRUE(checkByteRight(answers[0].bytes));
    EXPECT_FALSE(f->pc_answers.broadcastArmed());
    EXPECT_EQ(f->pc_answers.size(), 0u);
    EXPECT_EQ(chip().queuedAnswers(), 0u);
    EXPECT_EQ(board().mem->reg16(fpga_pad::FPGA_IRQ_A), 0);   // nothing left waiting
}

// A broadcast collects while another peer's pass-through to one of its
// ports is answered: neither takes the other's answers.
TEST_F(PortTest, ABroadcastAndAnotherPeersPassThroughAtOnce) {
    linkPorts({0, 3});
    peer->hold = true;
    peer->answer = [](unsigned port, const std::vector<uint8_t>& f) { return answerOf(port, f, uint8_t(0x80 | port)); };
    EXPECT_TRUE(pass(1, cardFrame(0x0FFF, 0xF010, 0x5C, 0xFF, 0xFF)));
    EXPECT_TRUE(pass(2, cardFrame(0x0001, 0xF010, 0x5C, 1, 1)));
    ASSERT_EQ(peer->held.size(), 3u);   // ports 0 and 3, then port 0
    for (size_t i : {2u, 0u, 1u}) chip().answer(peer->held[i].first, peer->held[i].second);
    serveAll();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].who, 2);
    EXPECT_EQ(answers[0].bytes[7], 1);
    EXPECT_EQ(answers[1].who, 1);
    EXPECT_EQ(answers[1].bytes[7], 0xFF);
    EXPECT_EQ(word(answers[1].bytes, 2), 0x0FFF);
}

TEST_F(PortTest, BroadcastToAllCardsOfPortAnswersAsSuch) {
    linkPorts({2});
    peer->answer = [](unsigned port, const std::vector<uint8_t>& f) {
        return cardFrame(0xF010, uint16_t(((port & 3) << 12) | 1), f[5], 0xFF, 0xFF);
    };
    EXPECT_TRUE(pass(1, cardFrame(0x0FFE, 0xF010, 0x21, 1, 0xFF)));
    serviceInterrupt();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(word(answers[0].bytes, 2), 0x0FFE);
}

TEST_F(PortTest, BroadcastAnswerWithAnotherTagDoesNotCount) {
    linkPorts({1});
    peer->answer = [](unsigned port, const std::vector<uint8_t>&) {
        return cardFrame(0xF010, uint16_t(((port & 3) << 12) | 1), 0x99, 0xFF, 0xFF);
    };
    EXPECT_TRUE(pass(1, cardFrame(0x0FFF, 0xF010, 0x21, 1, 0xFF)));
    serviceInterrupt();
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(f->pc_answers.broadcastArmed()) << "still collecting";
}

TEST_F(PortTest, InterruptServiceHealthCheck) {
    // Bit 6 of register 22 asks for a health check: a dead build year marks
    // the FPGA not ready; nothing is done in another state.
    chip().setReg(22, 0x60);
    chip().setReg(31, 0x31);
    f->reg_IRQ_Dealwith(0, 1);
    EXPECT_EQ(chip().reg(22), 0x00);
    EXPECT_EQ(f->reg(fpga_reg::FPGA_STATE), fpga_reg::STATE_NOT_READY);
    pf::trace::clear();
    f->reg_IRQ_Dealwith(0, 1);
    EXPECT_TRUE(trace().empty());

    f->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_STARTING);
    chip().setReg(22, 0x40);
    chip().setReg(31, 0x30);
    f->reg_IRQ_Dealwith(0, 1);
    EXPECT_EQ(f->reg(fpga_reg::FPGA_STATE), fpga_reg::STATE_STARTING);
}

TEST_F(PortTest, WaitingDataIsMarkedAfterAPassThrough) {
    // Without the interrupt line, an armed broadcast looks for receive data
    // on the second quiet pass more than a tick later.
    linkPorts({1});
    pc_cmd.set(G_timeTicks.load());
    EXPECT_TRUE(pass(1, cardFrame(0x0FFF, 0xF010, 0x21, 1, 0xFF)));
    ASSERT_TRUE(f->pc_answers.broadcastArmed());
    chip().setReg(145, 0x04);
    f->reg_IRQ_Dealwith(0, 0);
    EXPECT_EQ(f->pass_step[0], 1u);
    EXPECT_EQ(f->rx_wait[0], 0u);
    pf::usleep(20000);
    f->reg_IRQ_Dealwith(0, 0);
    EXPECT_EQ(f->pass_step[0], 0u);
    EXPECT_EQ(f->rx_wait[0], 1u);
}
