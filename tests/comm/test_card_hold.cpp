// Receiving-card operations while a PC talks to the device over UDP or TCP:
// a tool that reads a parameter every second, or sends frames that fail
// their check, leaves every operation to end as it ends alone; a frame passed
// through to the cards, or one the PC starts from a port's send RAM itself,
// still holds the operation while the cards may be busy with it.
#include <algorithm>
#include <functional>

#include "ledout/rcv_op_support.h"
#include "link_drivers.h"

using namespace commtest;

namespace {

constexpr unsigned POLL_TICKS = 100;   // the tool asks once a second
constexpr int REPLY_MS = 2000;
constexpr uint8_t RECOVER_CARD = 2;    // the swapped card, counted from 0

// A frame a PC tool puts on port 1 itself: a read of 4 bytes at 0x180 of its
// first card, answered to the PC (whom no transport waits for).
const Bytes kCardRead = request(0x0000, frame_body::ADDR_PC, rcv::RCV_GROUP_READ_RAM, {0x80, 0x01, 0, 0, 4, 0, 0, 0});
// The send RAM of ports 1 and 2 in the FPGA-side RAM space of the ports.
constexpr uint32_t SEND_RAM_PORTS_1_2 = 0x01002000;

// Every operation the receiving-card pages post.
const uint8_t kOperations[] = {SEND_OP_SMART_MAPPING, SEND_OP_CURE_PARA,    SEND_OP_MAPPING_ENABLE,
                               SEND_OP_LOAD_SCAN,     SEND_OP_RECOVERY_CHECK, SEND_OP_RECOVERY};

// How an operation ended: what the cards were sent, what the pages were told.
struct Outcome {
    unsigned ticks = 0;
    bool ended = false;
    std::vector<std::pair<int, Bytes>> frames;
    std::vector<QString> results;
    size_t failures = 0;
    int lastProgress = -1;
};

class CardHoldTest : public RcvOpTest {
protected:
    void SetUp() override {
        RcvOpTest::SetUp();
        ASSERT_GE(useFreePortOffset(), 0) << "no free loopback ports for the protocol";
        pc_card_cmd.clear();
        writeFile("/data/rcvrecovery/JYFX", rcvpkg::samplePackage(0x1A2B, 1, 4).build());
        writeFile("/data/smartmapping/hall.scan", rcvpkg::sampleScan());
    }

    // The wall afresh (one swapped card on port 1) and what the page sets
    // before it posts the operation.
    void prepare(uint8_t op) {
        setWall("PORT1 = 4 config=1a2b replaced=3\n");
        resetOperations();
        pc_cmd.clear();
        pc_card_cmd.clear();
        line_type.width = 100;
        line_type.height = 50;
        line_type.port = 0;
        line_type.rows = 1;
        line_type.cols = 4;
        line_type.route_way = 10;
        g_jyfile_name = "/data/smartmapping/hall.scan";
        if (op == SEND_OP_MAPPING_ENABLE) g_send_para.setU32(SendPara::MAP_VALUE, 9);
        if (op == SEND_OP_RECOVERY) f->recover_card = RECOVER_CARD;   // as the check left it
    }

    // Posts the operation and runs manager passes until it ends, calling
    // `everySecond` at its start and then once a second.
    Outcome run(uint8_t op, const std::function<void()>& everySecond = nullptr, unsigned limit = 6000) {
        prepare(op);
        g_send_para.setWord(op);
        const unsigned start = G_timeTicks;
        unsigned polled = start - POLL_TICKS;
        for (unsigned i = 0; i < limit && g_send_para.operation() == op; ++i) {
            if (everySecond && G_timeTicks - polled >= POLL_TICKS) {
                everySecond();
                polled = G_timeTicks;
            }
            pass();
        }
        Outcome o;
        o.ticks = G_timeTicks - start;
        o.ended = g_send_para.operation() == SEND_OP_IDLE;
        for (const auto& e : wall().log())
            if (!e.answer) o.frames.emplace_back(e.port, e.bytes);
        o.results = results;
        o.failures = failures.size();
        if (!progress.empty()) o.lastProgress = progress.back().second;
        return o;
    }
    // The operation with `action` done once, at its start.
    Outcome runOnce(uint8_t op, const std::function<void()>& action) {
        bool done = false;
        return run(op, [&] {
            if (!done) action();
            done = true;
        });
    }

    // A PC tool on one transport.
    struct Tool {
        std::unique_ptr<LinkDriver> link;
        std::unique_ptr<Peer> peer;
        unsigned answered = 0;
        unsigned sent = 0;
        unsigned refused = 0;   // replies whose status is not "done"
    };
    Tool tool(LinkKind kind) {
        Tool t;
        t.link = makeDriver(kind);
        t.peer = t.link->connect();
        return t;
    }
    // Sends one request and waits for its reply.
    static void ask(Tool& t, const Bytes& req) {
        t.peer->send(frame(req));
        ++t.sent;
        for (int i = 0; i < 5; ++i) {
            t.link->pass();
            const Bytes reply = unframe(t.peer->receiveFrame(i == 4 ? REPLY_MS : 20));
            if (reply.empty()) continue;
            ++t.answered;
            if (reply.size() <= frame_body::DATA || reply[frame_body::DATA] != frame_body::STATUS_DONE) ++t.refused;
            return;
        }
    }
    // Reads the two bytes at 0x300 and waits for the reply.
    static void readParameter(Tool& t) { ask(t, readImage(0x300, 2)); }
    // Sends kCardRead on port 1 as a PC can without a pass-through: writes it
    // into the send RAM, its length and the port select, and with `start`
    // the register that starts the send, each command waiting for its reply.
    static void sendFromSendRam(Tool& t, bool start) {
        const uint16_t fpgaSide = frame_body::ADDR_SYSTEM;
        auto reg = [&](unsigned r, uint8_t mask, uint8_t value) {
            return request(fpgaSide, frame_body::ADDR_PC, 0xA0, {uint8_t(r), mask, 0, value});
        };
        const uint32_t a = SEND_RAM_PORTS_1_2;
        const unsigned n = static_cast<unsigned>(kCardRead.size());
        Bytes write = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24), uint8_t(n), uint8_t(n >> 8), 0, 0};
        write.insert(write.end(), kCardRead.begin(), kCardRead.end());
        std::vector<Bytes> steps = {request(fpgaSide, frame_body::ADDR_PC, 0x60, write),
                                    reg(fpga_reg::TX_LEN_LO_0, 0xFF, uint8_t(n - 1)),
                                    reg(fpga_reg::TX_LEN_HI_0, 0x03, uint8_t((n - 1) >> 8)),
                                    reg(fpga_reg::PORT_SEL_LO, 0xFF, 0x01)};
        if (start) steps.push_back(reg(fpga_reg::PORT_CTRL_LO, fpga_reg::SEND_START_BITS, 0x10));
        for (const Bytes& s : steps) ask(t, s);
    }
    // The same read with its check byte spoilt: dropped without a reply.
    static void sendSpoilt(Tool& t) {
        Bytes req = readImage(0x300, 2);
        req.back() ^= 0x01;
        const unsigned long dropped = t.link->step().droppedFrames;
        t.peer->send(frame(req));
        ++t.sent;
        for (int i = 0; i < 5 && t.link->step().droppedFrames == dropped; ++i) t.link->pass();
        if (t.link->step().droppedFrames != dropped) ++t.answered;   // seen and dropped
    }
    // A body for the cards of port 9, which has no link: nothing answers it.
    static void passThrough(Tool& t) {
        PcAnswerTable& pending = fpga_manage::p_fpga_manage->pc_answers;
        pending.waiting(pf::monotonicUs(), nullptr);   // (those past their limit go)
        const size_t before = pending.size();
        t.peer->send(frame(request(0x0001, frame_body::ADDR_PC, 0xA0, {0x01, 0x01, 0xA5, 0x02}, 1, 9)));
        ++t.sent;
        t.link->pass();
        // Passed to the cards: its answer is awaited.
        if (pending.size() > before) ++t.answered;
    }
};

// The operation ended as it ends with no PC: the same frames to the cards,
// the same result and about the same time.
void expectSameEnd(const Outcome& alone, const Outcome& polled) {
    ASSERT_TRUE(alone.ended);
    EXPECT_TRUE(polled.ended) << "still running after " << polled.ticks << " ticks";
    EXPECT_EQ(polled.frames, alone.frames);
    EXPECT_EQ(polled.results, alone.results);
    EXPECT_EQ(polled.failures, alone.failures);
    EXPECT_EQ(polled.lastProgress, alone.lastProgress);
    EXPECT_LE(polled.ticks, alone.ticks + 2);
}

// The operation ended as it ends alone, held at least a hold's ticks longer.
void expectHeld(const Outcome& alone, const Outcome& held) {
    EXPECT_TRUE(held.ended);
    EXPECT_EQ(held.results, alone.results);
    EXPECT_EQ(held.failures, alone.failures);
    EXPECT_GE(held.ticks, alone.ticks + rcv_op::PC_HOLD_TICKS) << "held while the cards may be busy";
}

}  // namespace

TEST_F(CardHoldTest, AParameterPollerOverUdpOrTcpHoldsNoOperation) {
    for (uint8_t op : kOperations) {
        const Outcome alone = run(op);
        ASSERT_EQ(alone.failures, 0u) << int(op);
        for (LinkKind kind : {UDP, TCP}) {
            SCOPED_TRACE(std::string("operation ") + std::to_string(op) + (kind == UDP ? " UDP" : " TCP"));
            Tool t = tool(kind);
            const Outcome polled = run(op, [&] { readParameter(t); });
            expectSameEnd(alone, polled);
            EXPECT_GE(t.sent, 2u) << "the tool read while the operation ran";
            EXPECT_EQ(t.answered, t.sent);
        }
    }
}

TEST_F(CardHoldTest, FramesThatFailTheirCheckHoldNothing) {
    for (uint8_t op : {SEND_OP_SMART_MAPPING, SEND_OP_RECOVERY_CHECK}) {
        const Outcome alone = run(op);
        for (LinkKind kind : {UDP, TCP}) {
            SCOPED_TRACE(std::string("operation ") + std::to_string(op) + (kind == UDP ? " UDP" : " TCP"));
            Tool t = tool(kind);
            const Outcome spoilt = run(op, [&] { sendSpoilt(t); });
            expectSameEnd(alone, spoilt);
            EXPECT_EQ(t.answered, t.sent) << "every spoilt frame reached the transport";
            EXPECT_FALSE(pc_cmd.valid()) << "a dropped frame is no PC command";
        }
    }
}

TEST_F(CardHoldTest, APassThroughStillHoldsEachOperation) {
    for (uint8_t op : kOperations) {
        const Outcome alone = run(op);
        for (LinkKind kind : {UDP, TCP}) {
            SCOPED_TRACE(std::string("operation ") + std::to_string(op) + (kind == UDP ? " UDP" : " TCP"));
            Tool t = tool(kind);
            const Outcome held = runOnce(op, [&] { passThrough(t); });
            ASSERT_EQ(t.answered, 1u) << "the body went to the cards";
            expectHeld(alone, held);
        }
    }
}

TEST_F(CardHoldTest, AFrameThePcStartsFromASendRamHoldsEachOperation) {
    for (uint8_t op : kOperations) {
        const Outcome alone = run(op);
        for (LinkKind kind : {UDP, TCP}) {
            SCOPED_TRACE(std::string("operation ") + std::to_string(op) + (kind == UDP ? " UDP" : " TCP"));
            // The send RAM, the length and the port filled in: nothing went
            // out yet, nothing holds.
            Tool t = tool(kind);
            expectSameEnd(alone, runOnce(op, [&] { sendFromSendRam(t, false); }));
            // Then the register write that starts the send.
            const Outcome held = runOnce(op, [&] { sendFromSendRam(t, true); });
            EXPECT_EQ(t.answered, t.sent);
            EXPECT_EQ(t.refused, 0u);
            EXPECT_NE(std::find(held.frames.begin(), held.frames.end(), std::make_pair(0, kCardRead)),
                      held.frames.end())
                << "the PC's frame went out on port 1";
            expectHeld(alone, held);
        }
    }
}

TEST_F(CardHoldTest, APassThroughEverySecondHoldsTheOperationWhileItLasts) {
    Tool t = tool(UDP);
    const Outcome held = run(SEND_OP_RECOVERY_CHECK, [&] { passThrough(t); }, 1000);
    EXPECT_FALSE(held.ended);
    EXPECT_LE(g_send_para.step(), 1) << "the package not even read";
    EXPECT_EQ(t.answered, t.sent);
    // The tool stops: the operation goes on and ends as it would.
    for (int i = 0; i < 2000 && g_send_para.operation() != SEND_OP_IDLE; ++i) pass();
    EXPECT_EQ(g_send_para.operation(), SEND_OP_IDLE);
    EXPECT_EQ(results, (std::vector<QString>{"01/01/03/04"}));
}
