// Output-port sends, the pass-through of PC bodies to the receiving cards
// and the answer step that hands the cards' answers to the waiting transport.
#include <algorithm>
#include <functional>
#include <memory>

#include "core/utils.h"
#include "fpga_support.h"

namespace {
// A peer on output ports that records what reached it and may answer.
struct Peer : sim::FpgaPortPeer {
    std::function<std::vector<uint8_t>(unsigned, const std::vector<uint8_t>&)> answer;
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> got;
    void frameSent(sim::FpgaChip& c, unsigned port, const std::vector<uint8_t>& f) override {
        got.push_back({port, f});
        if (answer) {
            auto a = answer(port, f);
            if (!a.empty()) c.answer(port, a);
        }
    }
};

// A receiving-card frame: destination, source, 0x10, kind, mode, port + 1,
// 0, group, payload, XOR.
std::vector<uint8_t> cardFrame(uint16_t dest, uint16_t src, uint8_t kind, uint8_t mode, uint8_t number,
                               size_t length = 16) {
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
    f[9] = 0xA0;
    for (size_t i = 10; i + 1 < f.size(); ++i) f[i] = uint8_t(i);
    f.resize(length);
    f[length - 1] = Utils::BCC(f.data(), unsigned(length - 1));
    return f;
}
bool checkByteRight(const std::vector<uint8_t>& f) { return Utils::BCC(f.data(), unsigned(f.size() - 1)) == f.back(); }
uint16_t word(const std::vector<uint8_t>& f, size_t at) { return uint16_t(f[at] | (f[at + 1] << 8)); }
}  // namespace

class PortTest : public FpgaTest {
protected:
    void SetUp() override {
        FpgaTest::SetUp();
        peer = std::make_shared<Peer>();
        for (unsigned p = 0; p < 16; ++p) chip().attachPeer(p, peer);
        f->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP);
        answers.clear();
        fpga_manage::set_pc_answer_entry(3, [this](const uint8_t* b, unsigned n) { answers.emplace_back(b, b + n); });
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

    std::shared_ptr<Peer> peer;
    std::vector<std::vector<uint8_t>> answers;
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
        {
            std::lock_guard lock(f->irq_mutex);
            EXPECT_EQ(f->Dealwith1_PC_to_eth(unsigned(body.size()), body.data()), 1);
        }
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const auto& [port, frame] : peer->got) {
            out.push_back({port, (word(frame, 0) >> 12) & 3u});
            EXPECT_TRUE(checkByteRight(frame));
            EXPECT_EQ(word(frame, 0) & 0x0FFF, c.dest & 0x0FFF);
        }
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(PortTest, AnswerStepNumbersAndQueues) {
    f->await_pc_answer(3);
    // Byte 7 = 0: numbered from the receive group and the source's port bits.
    auto a = cardFrame(0xF010, 0x2005, 0x67, 1, 0);
    f->pc_answer_deal(a.data(), unsigned(a.size()), 0, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][7], 1 + 4 + 2);
    EXPECT_EQ(word(answers[0], 2), 0x0005);
    EXPECT_TRUE(checkByteRight(answers[0]));
    EXPECT_EQ(g_passby_trans_port, fpga_manage::PASSBY_NONE);
    EXPECT_EQ(f->pc_answer_ready, 1);

    // No transport waits: dropped.
    f->pc_answer_ready = 0;
    a = cardFrame(0xF010, 0x3005, 0x67, 1, 4);
    f->pc_answer_deal(a.data(), unsigned(a.size()), 0, 0);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(f->pc_answer_ready, 0);

    // A numbered answer keeps its number and loses the source's port bits.
    f->await_pc_answer(3);
    f->pc_answer_deal(a.data(), unsigned(a.size()), 0, 0);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1][7], 4);
    EXPECT_EQ(word(answers[1], 2), 0x0005);
    EXPECT_TRUE(checkByteRight(answers[1]));

    // A transport code with no entry drops the answer and leaves the code.
    f->await_pc_answer(1);
    f->pc_answer_deal(a.data(), unsigned(a.size()), 0, 0);
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(PortTest, BroadcastAnswerWaitsForEveryPort) {
    linkPorts({0, 3});
    peer->answer = [](unsigned port, const std::vector<uint8_t>& f) {
        // Each port's first card answers the PC with the frame's tag.
        return cardFrame(0xF010, uint16_t(((port & 3) << 12) | 1), f[5], 0xFF, 0xFF, 20);
    };
    f->await_pc_answer(3);
    pc_cmd.set(G_timeTicks.load());
    auto body = cardFrame(0x0FFF, 0xF010, 0x5C, 0xFF, 0xFF);
    {
        std::lock_guard lock(f->irq_mutex);
        f->Dealwith1_PC_to_eth(unsigned(body.size()), body.data());
    }
    EXPECT_EQ(f->pc_broadcast_armed, 1);
    EXPECT_EQ(chip().queuedAnswers(), 2u);

    serviceInterrupt();   // port 0 answer: port 3 still missing
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(f->pc_broadcast_answered, 1u);
    serviceInterrupt();   // port 3's answer completes the set
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(word(answers[0], 2), 0x0FFF);
    EXPECT_EQ(answers[0][7], 0xFF);
    EXPECT_TRUE(checkByteRight(answers[0]));
    EXPECT_EQ(f->pc_broadcast_armed, 0);
    EXPECT_EQ(f->pc_broadcast_answered, 0u);
    EXPECT_EQ(f->pc_answer_ready, 1);
    EXPECT_EQ(chip().queuedAnswers(), 0u);
    EXPECT_EQ(board().mem->reg16(fpga_pad::FPGA_IRQ_A), 0);   // nothing left waiting
}

TEST_F(PortTest, BroadcastToAllCardsOfPortAnswersAsSuch) {
    linkPorts({2});
    peer->answer = [](unsigned port, const std::vector<uint8_t>& f) {
        return cardFrame(0xF010, uint16_t(((port & 3) << 12) | 1), f[5], 0xFF, 0xFF);
    };
    f->await_pc_answer(3);
    auto body = cardFrame(0x0FFE, 0xF010, 0x21, 1, 0xFF);
    {
        std::lock_guard lock(f->irq_mutex);
        f->Dealwith1_PC_to_eth(unsigned(body.size()), body.data());
    }
    serviceInterrupt();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(word(answers[0], 2), 0x0FFE);
    EXPECT_EQ(f->pc_broadcast_port_all, 0);
}

TEST_F(PortTest, BroadcastAnswerWithAnotherTagDoesNotCount) {
    linkPorts({1});
    peer->answer = [](unsigned port, const std::vector<uint8_t>&) {
        return cardFrame(0xF010, uint16_t(((port & 3) << 12) | 1), 0x99, 0xFF, 0xFF);
    };
    f->await_pc_answer(3);
    auto body = cardFrame(0x0FFF, 0xF010, 0x21, 1, 0xFF);
    {
        std::lock_guard lock(f->irq_mutex);
        f->Dealwith1_PC_to_eth(unsigned(body.size()), body.data());
    }
    serviceInterrupt();
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(f->pc_broadcast_answered, 0u);
    EXPECT_EQ(g_passby_trans_port, 3);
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
    pc_cmd.set(G_timeTicks.load());
    f->pc_broadcast_armed = 1;
    chip().setReg(145, 0x04);
    f->reg_IRQ_Dealwith(0, 0);
    EXPECT_EQ(f->pass_step[0], 1u);
    EXPECT_EQ(f->rx_wait[0], 0u);
    pf::usleep(20000);
    f->reg_IRQ_Dealwith(0, 0);
    EXPECT_EQ(f->pass_step[0], 0u);
    EXPECT_EQ(f->rx_wait[0], 1u);
}
