// Card search and the receive path against the simulated LED wall: which
// ports a pass searches, the counts it keeps, the faults of the wall, the
// sorting of received frames and a broadcast pass-through end to end.
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "core/utils.h"
#include "fpga_manager_support.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Drives the card search through passes and compares three views of the result: the frames in the
// wall's log, the count the manager returns and the count bytes in the FPGA's parameter RAM.
class CardSearchTest : public FpgaManagerTest {
public:
    // Ports of the controller's search frames in the wall's log, in order.
    std::vector<int> searchedPorts() {
        std::vector<int> ports;
        // The length is tested before the group byte is read, so a frame too short to have one is
        // never indexed past its end.
        for (const auto& e : wall().log())
            if (!e.answer && e.bytes.size() == rcv::SEARCH_LEN && e.bytes[rcv::GROUP] == rcv::RCV_GROUP_SEARCH)
                ports.push_back(e.port);
        return ports;
    }
    uint16_t imageCount(int port) { return fpga->get_port_card_num(static_cast<unsigned>(port)); }
    uint16_t fpgaCount(int port) {
        const auto b = chip().ram(fpga_ram::PARA, fpga_manage::port_cards_offset(static_cast<unsigned>(port)), 2);
        // The count is stored low byte first: bytes 04 01 would read as 0x0104, that is 260 cards.
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    // A search every 80 ticks: enough passes for n of them.
    void searches(int n) { pass(81 * n); }
};

TEST_F(CardSearchTest, DefaultWallAlternatesPortsZeroAndOne) {
    bringUp();
    wall().clearLog();
    searches(4);
    const auto ports = searchedPorts();
    ASSERT_GE(ports.size(), 4u);
    // Neighbours are compared instead of a fixed sequence, because the port searched first after
    // the log is cleared depends on where the search stood.
    for (size_t i = 1; i < ports.size(); ++i) EXPECT_NE(ports[i], ports[i - 1]);
    for (int p : ports) EXPECT_LE(p, 1);
    for (int p : {0, 1}) {
        EXPECT_EQ(imageCount(p), 4) << p;
        EXPECT_EQ(fpgaCount(p), 4) << p;
    }
}

TEST_F(CardSearchTest, OddPassSearchesPortThreeEvenPassPortTwo) {
    wall().parseDescription("PORT3 = 2\nPORT4 = 3\n");
    bringUp();
    wall().clearLog();
    for (int i = 0; i < 4; ++i) {
        // The parity is taken before the passes run, since the search itself may move the counter
        // on. Ports count from 0 here, so an odd value expects index 3, which is PORT4 in the
        // description.
        const bool odd = fpga->search_pass & 1;
        const size_t before = searchedPorts().size();
        passUntil([&] { return searchedPorts().size() > before; }, 100);
        ASSERT_EQ(searchedPorts().size(), before + 1);
        EXPECT_EQ(searchedPorts().back(), odd ? 3 : 2);
    }
    // passUntil stops as soon as the search frame is in the log. The last answer still needs these
    // passes to be received and stored.
    pass(2);
    EXPECT_EQ(imageCount(2), 2);
    EXPECT_EQ(imageCount(3), 3);
    EXPECT_EQ(fpgaCount(3), 3);
}

TEST_F(CardSearchTest, SilentPortIsZeroedAtTheNextPass) {
    bringUp();
    searches(3);
    ASSERT_EQ(imageCount(0), 4);
    sim::LedWall::Port p = wall().port(0);
    p.silent = true;
    wall().setPort(0, p);
    // Ports 0 and 1 take turns, so three searches include the silent port at least once, whichever
    // comes first.
    searches(3);
    EXPECT_EQ(imageCount(0), 0);
    EXPECT_EQ(fpgaCount(0), 0);
    EXPECT_EQ(imageCount(1), 4);
}

TEST_F(CardSearchTest, CorruptAnswerIsNotStored) {
    sim::LedWall::Port p = wall().port(0);
    // The fault is set before FPGA 0 comes up, so no good answer from port 0 can leave an earlier
    // count behind.
    p.corrupt = true;
    wall().setPort(0, p);
    bringUp();
    searches(4);
    EXPECT_EQ(imageCount(0), 0);
    EXPECT_EQ(imageCount(1), 4);
}

TEST_F(CardSearchTest, LinkDropZeroesCountsAndIsReportedOnceUp) {
    std::vector<int> codes;
    QObject::connect(ram, &QevRamPara::sig_update_para, [&](int c) { codes.push_back(c); });
    bringUp();
    searches(3);
    ASSERT_EQ(imageCount(1), 4);
    // Drops the signals of the start-up, so that the count below sees just the link change.
    codes.clear();
    wall().setLink(1, false);
    searches(2);
    EXPECT_EQ(imageCount(1), 0);
    EXPECT_EQ(fpgaCount(1), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), SYNC_LINK_STATE), 1);
    // One bit per port: 0x0001 is port 0 alone, and 0x0003 further down is ports 0 and 1.
    EXPECT_EQ(fpga->link_state, 0x0001);

    // While FPGA 0 is down a change is not reported; once up it is.
    fpga->reset_fpga_rst(0);
    pass(50);
    codes.clear();
    wall().setLink(1, true);
    pass(100);
    // Confirms that the FPGA was still down during the whole wait; otherwise the missing signal
    // would prove nothing.
    EXPECT_EQ(fpga->get_fpga_status(), 0u);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), SYNC_LINK_STATE), 0);
    ASSERT_GE(passUntil([&] { return fpga->get_fpga_status() == 1; }, 3000), 0);
    pass(2);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), SYNC_LINK_STATE), 1);
    EXPECT_EQ(fpga->link_state, 0x0003);
}

// ---- the receive path ----

Bytes frame(uint16_t dest, uint16_t source, uint8_t kind, uint8_t portNo, uint8_t group, Bytes payload = {}) {
    // Ten header bytes, then the payload, then a check byte over all that precedes it. Destination
    // and source go low byte first, so 0xF010 and 0x1002 start the frame as 10 F0 02 10.
    Bytes f = {static_cast<uint8_t>(dest), static_cast<uint8_t>(dest >> 8), static_cast<uint8_t>(source),
               static_cast<uint8_t>(source >> 8), 0x10, kind, 1, portNo, 0, group};
    for (uint8_t b : payload) f.push_back(b);
    f.push_back(Utils::BCC(f.data(), static_cast<unsigned>(f.size())));
    return f;
}

TEST_F(CardSearchTest, ReceivePathSortsFrames) {
    bringUp();
    pc_cmd.set(G_timeTicks.load());   // keep the search out of the way
    chip().setLink(6, true);   // a port without link has its count cleared
    std::vector<Bytes> toPc;
    fpga_manage::set_pc_answer_entry(3, [&](const uint8_t* b, unsigned n, const PcAsker&) { toPc.emplace_back(b, b + n); });
    Bytes searchAnswer(13, 0);
    // Differs from the 4 cards the default wall reports, so a 7 read back for port 1 must come
    // from the injected answer.
    searchAnswer[1] = 7;   // 7 cards
    struct Case {
        const char* name;
        unsigned port;
        Bytes f;
        bool forwarded;
        // May be null, for cases where release and forwarding are all there is to check.
        std::function<void(CardSearchTest&)> check;
    } cases[] = {
        {"search answer with port 0 from receive RAM 3 counts for port 6", 7,
         frame(0xF000, 0x2000, 0xAA, 0, 0x10, searchAnswer), false,
         [](CardSearchTest& t) { EXPECT_EQ(t.imageCount(6), 7); }},
        {"acknowledgement", 4, frame(0xF003, 0x0005, 0x67, 5, 0x60, {0}), false,
         [](CardSearchTest&) { EXPECT_TRUE(g_send_para.ack()); }},
        {"multi-function card answer", 2, frame(0xF000, 0x0001, 0xBB, 3, 0x61, {0, 1, 2, 3}), false,
         [](CardSearchTest& t) {
             EXPECT_EQ(t.fpga->vmf_answer_ready, 1);
             // The kept answer starts at the group byte, not at the frame's start: index 0 is the
             // group 0x61, index 1 the first payload byte (0) and index 2 the second (1).
             EXPECT_EQ(t.fpga->vmf_answer[0], 0x61);
             EXPECT_EQ(t.fpga->vmf_answer[2], 1);
         }},
        {"short frame", 0, Bytes{0xF0, 0x10, 0x00}, false, nullptr},
        {"answer for the PC", 1, frame(0xF010, 0x1002, 0x67, 2, 0xA0, {0}), true, nullptr},
        {"search answer for the PC is stored too", 1, frame(0xF010, 0x1000, 0xAA, 2, 0x10, searchAnswer), true,
         [](CardSearchTest& t) { EXPECT_EQ(t.imageCount(1), 7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toPc.clear();
        // Both marks are cleared for each case, so one left by an earlier frame cannot satisfy a
        // later check.
        g_send_para.setAck(false);
        fpga->vmf_answer_ready = 0;
        // A PC waits for an answer with the frame's marks from its port:
        // only an answer meant for the PC reaches it.
        if (c.f.size() > rcv::GROUP) {
            PcAsker pc;
            pc.code = 3;
            // The top four bits of the source are masked off for the key: 0x1002 becomes 0x002.
            const PcCardKey key = fpga_manage::card_key(c.f.data(), unsigned(c.f.size()),
                                                        uint16_t(rcv::u16(&c.f[rcv::SOURCE]) & 0x0FFF));
            // The id returned by open ties the next two calls to this entry: sent adds the port
            // the answer must come from, armed starts its time limit.
            const PcAnswerTable::Id id = fpga->pc_answers.open(pc, key, false, false, pf::monotonicUs());
            fpga->pc_answers.sent(id, c.port);
            fpga->pc_answers.armed(id, pf::monotonicUs(), fpga_manage::PC_ANSWER_LIMIT_US);
        }
        chip().answer(c.port, c.f);
        pass(3);
        // Holds for the short frame and the unforwarded ones too: a frame has to leave the queue
        // whether or not anything used it.
        EXPECT_EQ(chip().queuedAnswers(), 0u) << "released";
        EXPECT_EQ(toPc.size(), c.forwarded ? 1u : 0u);
        if (c.check) c.check(*this);
        // An entry whose answer was not forwarded may still be waiting; it must not match the next
        // case's frame.
        fpga->pc_answers.clear();
    }
    // The entry refers to the local toPc, so it has to be removed before the test returns.
    fpga_manage::set_pc_answer_entry(3, nullptr);
}

TEST_F(CardSearchTest, BroadcastPassThroughEndToEnd) {
    bringUp();
    searches(3);
    ASSERT_EQ(imageCount(0), 4);
    ASSERT_EQ(imageCount(1), 4);
    std::vector<Bytes> toPc;
    fpga_manage::set_pc_answer_entry(3, [&](const uint8_t* b, unsigned n, const PcAsker&) { toPc.emplace_back(b, b + n); });
    wall().clearLog();
    Bytes body = frame(0x0FFE, 0xF010, 0x67, 0xFF, 0xA0, {1, 0x0F, 1, 9});
    body[rcv::MODE] = 0xFF;
    // frame() computed the check byte before the mode was changed. It is computed again over the
    // first 14 of the 15 bytes, leaving out the check byte itself.
    body.back() = Utils::BCC(body.data(), static_cast<unsigned>(body.size() - 1));
    // Holds the search back; its frames would otherwise be counted among the outgoing ones below.
    pc_cmd.set(G_timeTicks.load());
    PcAsker pc;
    pc.code = 3;
    EXPECT_EQ(fpga->pc_pass_through(pc, static_cast<unsigned>(body.size()), body.data()), PcPass::Waits);
    std::vector<int> out;
    for (const auto& e : wall().log())
        if (!e.answer) out.push_back(e.port);
    EXPECT_EQ(out, (std::vector<int>{0, 1}));
    pass(5);
    // The request went out on two ports, yet the PC gets a single answer. It carries the request's
    // broadcast destination as its source and 0xFF as its port, not the marks of one card.
    ASSERT_EQ(toPc.size(), 1u);
    const Bytes& a = toPc[0];
    EXPECT_EQ(rcv::u16(&a[rcv::SOURCE]), 0x0FFE);
    EXPECT_EQ(a[rcv::PORT_NO], 0xFF);
    EXPECT_EQ(a.back(), Utils::BCC(a.data(), static_cast<unsigned>(a.size() - 1)));
    fpga_manage::set_pc_answer_entry(3, nullptr);
}

TEST_F(CardSearchTest, VbyOneWatchRelocks) {
    bringUp();
    chip().vboUnlocked = true;
    pass(12);
    EXPECT_EQ(fpga->vbo_relock_active[0], 1);
    chip().vboUnlocked = false;
    ASSERT_GE(passUntil([&] { return fpga->vbo_relock_active[0] == 0; }, 100), 0);
    // Once lock is back and the relock has ended, both top bits of the register must be set again.
    EXPECT_EQ(chip().reg(fpga_reg::START_CTRL) & 0xC0, 0xC0);
}

TEST_F(CardSearchTest, SearchTemplatesSentOnAPort) {
    bringUp();
    pc_cmd.set(G_timeTicks.load());
    wall().clearLog();
    fpga->Send_rcv_card_cmd(1, 0, 0);
    fpga->Send_rcv_card_cmd(1, 9, 0);   // no such template
    // The log is read after both calls, but just the first frame is examined, which is the one
    // from template 0.
    const auto log = wall().log();
    ASSERT_GE(log.size(), 1u);
    const Bytes& f = log[0].bytes;
    EXPECT_EQ(log[0].port, 1);
    EXPECT_EQ(f.size(), 15u);
    EXPECT_EQ(f[1], 0x1F);
    // The frame numbers ports from 1, so port index 1 is written as 2.
    EXPECT_EQ(f[rcv::PORT_NO], 2);
    EXPECT_EQ(f.back(), Utils::BCC(f.data(), 14));
    EXPECT_EQ(fpga->check_netport_card(), 0) << "ports 2-7 have no cards";
}
}  // namespace
