// Smart mapping, parameter save and mapping enable on the simulated wall,
// and the executor of one package record: frames, acknowledgements, time
// limits, retries and progress.
#include "rcv_op_support.h"

#include <algorithm>
#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;
// The page the progress is reported under. The parameter save reports under it too, which is why
// the port sweep reads its progress with the same constant.
const uint8_t SMART = PAGE_SMART_MAPPING;

class SmartMappingTest : public RcvOpTest {
protected:
    // Four columns, one more than the three cards the walls here have. Card c gets x = 7 + 100 * c
    // and y = 3.
    void layout(uint8_t port) {
        line_type.width = 100;
        line_type.height = 50;
        line_type.offset_x = 7;
        line_type.offset_y = 3;
        line_type.port = port;
        line_type.rows = 1;
        line_type.cols = 4;
        line_type.route_way = 10;   // left to right
    }
    // Smart mapping of 3 cards on port 0, waiting for the first card's answer.
    bool atFirstAcknowledgement() {
        // Stops at step 3, with the first card's position frame sent and its answer not yet taken,
        // so that a test can put a PC command in at a known point.
        setWall("PORT1 = 3\n");
        layout(0);
        g_send_para.setWord(SEND_OP_SMART_MAPPING);
        return runToStep(3);
    }
};

TEST_F(SmartMappingTest, EveryCardGetsItsPositionThenTheRegisterFrame) {
    // The wall description counts ports from 1 and the code from 0, so PORT3 is port 2 in the
    // layout and in the checks.
    setWall("PORT3 = 3\n");
    layout(2);
    const unsigned ticks = run(SEND_OP_SMART_MAPPING);
    for (int c = 0; c < 3; ++c) {
        const sim::LedCard card = wall().card(2, c);
        // Two 16-bit values, low byte first: x, then y. The largest x is 7 + 200 = 207, so it
        // still fits the one byte the cast leaves.
        EXPECT_EQ(card.ramBytes(0x180, 4), (Bytes{static_cast<uint8_t>(7 + 100 * c), 0, 3, 0})) << c;
        EXPECT_EQ(card.reg(1), 0xFF) << c;   // the register frame reaches every card of the port
    }
    EXPECT_EQ(sent(2, rcv::RCV_GROUP_WRITE_RAM).size(), 3u);
    EXPECT_EQ(sent(2, rcv::RCV_GROUP_WRITE_REG).size(), 1u);
    EXPECT_EQ(progressOf(SMART), (std::vector<int>{25, 50, 75, 75, 90, 100}));
    EXPECT_EQ(g_send_para.word(), 0);
    // About 200 ticks pass even when every card answers at once. The tests with silent cards or
    // ports add their time limit to this base.
    EXPECT_GT(ticks, 200u);
    EXPECT_LT(ticks, 260u);
}

TEST_F(SmartMappingTest, NoCardsGoesStraightToTheEnd) {
    layout(5);
    const unsigned ticks = run(SEND_OP_SMART_MAPPING);
    // The values up to 75 belong to the cards; with none on the port only the closing 90 and 100
    // are left.
    EXPECT_EQ(progressOf(SMART), (std::vector<int>{90, 100}));
    EXPECT_TRUE(sent(5).empty());
    EXPECT_LT(ticks, 220u);
}

TEST_F(SmartMappingTest, AMutedCardCostsItsTimeLimitAndTheNextStillGetsItsFrame) {
    setWall("PORT1 = 3 mute=2\n");
    layout(0);
    const unsigned ticks = run(SEND_OP_SMART_MAPPING);
    // mute=2 counts from 1, so card 1 is the silent one and card 2 lies behind it. Its word holds
    // y = 3 in the upper half and x = 7 + 2 * 100 = 207 in the lower.
    EXPECT_EQ(wall().card(0, 2).ramU32(0x180), (3u << 16) | 207u);
    EXPECT_GT(ticks, 1200u + 200u);
    // The upper bound leaves room for one time limit of 1200 ticks only, so a second wait for the
    // same card would fail here.
    EXPECT_LT(ticks, 1200u + 300u);
    // The busy counter runs while the card is awaited.
    const std::vector<int> p = progressOf(SMART);
    // 11 is none of the values a run with answering cards reports (25, 50, 75, 90, 100), so it can
    // only come from the counter.
    EXPECT_NE(std::find(p.begin(), p.end(), 11), p.end());
}

TEST_F(SmartMappingTest, APcCommandToTheCardsPausesItWithoutLosingItsStep) {
    ASSERT_TRUE(atFirstAcknowledgement());
    pc_card_cmd.set(G_timeTicks.load());
    pc_cmd.set(G_timeTicks.load());
    // Some bits to lose: the end of a hold on the card traffic must clear them.
    f->search_sent_mask = 0x5;
    // These 80 passes stay within the hold, so the step must not move although the card's answer
    // may already be there. The five passes further down carry the marks past their end.
    for (int i = 0; i < 80; ++i) {
        pass();
        ASSERT_EQ(g_send_para.step(), 3) << i;
    }
    EXPECT_EQ(sent(0, rcv::RCV_GROUP_WRITE_RAM).size(), 1u);
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_FALSE(pc_card_cmd.valid());
    EXPECT_FALSE(pc_cmd.valid());
    EXPECT_EQ(f->search_sent_mask, 0u);
    runOn();
    // One frame for each of the three cards in all: the pause neither repeated the first card's
    // frame nor dropped a later one.
    EXPECT_EQ(sent(0, rcv::RCV_GROUP_WRITE_RAM).size(), 3u);
}

TEST_F(SmartMappingTest, AnyOtherPcCommandLetsItRunAndStillExpires) {
    // Only pc_cmd is set here, not pc_card_cmd; that is the whole difference from the pausing
    // case.
    ASSERT_TRUE(atFirstAcknowledgement());
    pc_cmd.set(G_timeTicks.load());
    f->search_sent_mask = 0x5;
    int passes = 0;
    // Ends as soon as the machine leaves step 3. Were it held like in the test before, the count
    // would reach at least 80 and the check below would fail.
    for (; passes < 85 && g_send_para.step() == 3; ++passes) pass();
    EXPECT_LT(passes, 80) << "the acknowledgement is taken at once";
    // Enough passes to outlast the hold, counted from the point where the machine moved on.
    for (int i = 0; i < 85; ++i) pass();
    EXPECT_FALSE(pc_cmd.valid()) << "the mark ends while the machine runs";
    EXPECT_EQ(f->search_sent_mask, 0x5u) << "no card traffic, the search bits stay";
}

class PortSweepTest : public RcvOpTest {};

TEST_F(PortSweepTest, SaveReachesEveryPortWithCards) {
    setWall("PORT1 = 4\nPORT3 = 2\n");
    const unsigned ticks = run(SEND_OP_CURE_PARA);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(wall().card(0, c).saves, 1) << c;
    for (int c = 0; c < 2; ++c) EXPECT_EQ(wall().card(2, c).saves, 1) << c;
    // A port reports port * 100 / 17 when its turn comes: 0 for port 0 and 200 / 17 = 11 for port
    // 2. Port 1 has no cards and adds no value of its own.
    EXPECT_EQ(progressOf(SMART), (std::vector<int>{0, 2 * 100 / 17, 95, 100}));
    EXPECT_LT(ticks, 260u);
}

TEST_F(PortSweepTest, MappingOnThenOff) {
    setWall("PORT1 = 2\nPORT2 = 3\n");
    // The 0 comes second on purpose: the registers hold 9 by then, so reading 0 proves that the
    // frame switching it off was taken.
    for (uint8_t value : {9, 0}) {
        g_send_para.setU32(SendPara::MAP_VALUE, value);
        run(SEND_OP_MAPPING_ENABLE);
        for (int p = 0; p < 2; ++p)
            for (int c = 0; c < wall().port(p).cards; ++c) EXPECT_EQ(wall().card(p, c).reg(3), value) << p << c;
    }
    // Mapping enable changes the register only; no card is told to save.
    EXPECT_EQ(wall().card(1, 2).saves, 0);
}

TEST_F(PortSweepTest, TimeLimits) {
    struct Case {
        uint8_t op;
        // The save's limit grows by 100 ticks a card, here 1200 + 4 * 100 = 1600, while mapping
        // enable's stays at 1200. On top come the 200 to 260 ticks of an ordinary run.
        unsigned limit;   // ticks a silent port costs
    } cases[] = {{SEND_OP_CURE_PARA, 1200 + 100 * 4}, {SEND_OP_MAPPING_ENABLE, 1200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        setWall("PORT2 = 4\n");
        silence({1});
        const unsigned ticks = run(c.op);
        EXPECT_GT(ticks, c.limit + 200);
        EXPECT_LT(ticks, c.limit + 260);
        EXPECT_EQ(g_send_para.word(), 0);
    }
}

// ---- executor ----

class ExecutorTest : public RcvOpTest {
protected:
    // A scan file with the one record, loaded into the reader as the
    // recovery machine leaves it; returns the data offset.
    uint32_t load(const rcvpkg::Record& rec, int port = 0, uint8_t card = 0) {
        // The executor is handed a file and an offset, not the record, so the data has to lie in a
        // real file. load must come before execute: it sets the file name, the reader's current
        // record and the target port and card that execute relies on.
        rcvpkg::ScanFile scan;
        scan.ops = {rec};
        writeFile("/data/smartmapping/exec", scan.build());
        file = "/data/smartmapping/exec";
        rcvRecovery& r = *f->p_rcvRecovery;
        EXPECT_EQ(r.update_smartDebugingOperateTimes(file, true), 0u);
        EXPECT_EQ(r.update_smartDebugingOperatepara(file, 0, true), 0u);
        r.net_para.net_ledx = static_cast<u16>(port);
        g_send_para[SendPara::NET_CARD] = card;
        return 16 + r.operate_para.offset;
    }
    // Executes the record; the ticks it took, or ~0 when it never ended.
    unsigned execute(uint32_t at, bool all, unsigned limit = 100000) {
        // Puts the executor back to its start, so that the step an earlier record ended in is not
        // carried over.
        g_send_para[SendPara::EXEC_STEP] = rcv_op::EXEC_START;
        const unsigned start = G_timeTicks;
        for (unsigned i = 0; i < limit; ++i) {
            // The executor does not block: each call does what it can and returns true once the
            // record is finished. Between calls service and tick let the wall answer and the time
            // move on, without which no wait would end.
            if (f->load_rcv_xy_operate(file, at, all)) return G_timeTicks - start;
            service();
            tick();
        }
        return ~0u;
    }
    // The default time of 100 stands for 10 ticks, since a record's time counts in tenths of a
    // tick.
    static rcvpkg::Record record(uint8_t type, uint8_t target, Bytes data, uint32_t addr = 0, uint32_t time = 100) {
        rcvpkg::Record r;
        r.type = type;
        r.target = target;
        r.data = std::move(data);
        r.addr = addr;
        r.time = time;
        return r;
    }
    static Bytes pattern(size_t n) {
        Bytes b(n);
        // i * 7 alone repeats every 256 bytes; i / 256 shifts each block by one, so byte 0 is 0
        // and byte 256 is 1. A piece of RAM data put at the wrong place therefore shows.
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 256);
        return b;
    }
    QString file;
};

TEST_F(ExecutorTest, CardRamWritesGoInPiecesOfAThousandBytes) {
    struct Case {
        size_t len;
        // Length field of each frame in order. There are len / 1000 + 1 frames, so an exact
        // multiple ends with an empty one: 2000 gives 1000, 1000 and 0.
        std::vector<uint16_t> pieces;
    } cases[] = {{2500, {1000, 1000, 500}}, {2000, {1000, 1000, 0}}, {10, {10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        wall().clearLog();
        const Bytes data = pattern(c.len);
        const uint32_t at = load(record(RCV_OP_WRITE, RCV_TARGET_RAM, data, 0x10000), 1, 2);
        ASSERT_NE(execute(at, false), ~0u);
        const auto frames = sent(1, rcv::RCV_GROUP_WRITE_RAM);
        ASSERT_EQ(frames.size(), c.pieces.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(rcv::u32(&frames[i][10]), 0x10000u + 1000 * i);
            EXPECT_EQ(rcv::u16(&frames[i][14]), c.pieces[i]);
            EXPECT_EQ(rcv::u16(&frames[i][0]), rcv::portAddress(1, 2));
        }
        EXPECT_EQ(wall().card(1, 2).ramBytes(0x10000, c.len), data);
    }
}

TEST_F(ExecutorTest, EachRecordType) {
    struct Case {
        const char* name;
        rcvpkg::Record rec;
        bool all;
        std::function<void(sim::LedWall&)> check;
    };
    // Register data is register, mask, 1, value: 0x35 under the mask 0x0F leaves 5. User defined
    // data begins with the group byte, so 0xA0 turns the rest into a register write as well.
    const Case cases[] = {
        {"register", record(RCV_OP_WRITE, RCV_TARGET_REGISTER, {3, 0x0F, 1, 0x35}), false,
         [](sim::LedWall& w) { EXPECT_EQ(w.card(0, 1).reg(3), 5); EXPECT_EQ(w.card(0, 0).reg(3), 0); }},
        {"register, all cards", record(RCV_OP_WRITE, RCV_TARGET_REGISTER, {7, 0xFF, 1, 0x42}), true,
         [](sim::LedWall& w) { for (int c = 0; c < 4; ++c) EXPECT_EQ(w.card(0, c).reg(7), 0x42); }},
        {"RAM to flash", record(RCV_OP_RAM2FLASH, RCV_TARGET_FLASH, {}), false,
         [](sim::LedWall& w) { EXPECT_EQ(w.card(0, 1).saves, 1); EXPECT_EQ(w.card(0, 0).saves, 0); }},
        {"activation, all cards", record(RCV_OP_ACTIVE_FIRMWARE, RCV_TARGET_RAM, {1, 2}), true,
         [](sim::LedWall& w) {
             for (int c = 0; c < 4; ++c) EXPECT_EQ(w.card(0, c).activations, 1);
             // Down from the last card, one frame a card.
             std::vector<uint16_t> order;
             for (const auto& e : w.log())
                 if (!e.answer && e.bytes[rcv::GROUP] == rcv::RCV_GROUP_ACTIVATE)
                     order.push_back(rcv::u16(&e.bytes[0]) & 0x0FFF);
             EXPECT_EQ(order, (std::vector<uint16_t>{3, 2, 1, 0}));
         }},
        {"reconfigure", record(RCV_OP_RECONFIG, RCV_TARGET_RAM, {4}), true,
         [](sim::LedWall& w) { for (int c = 0; c < 4; ++c) EXPECT_EQ(w.card(0, c).reconfigs, 1); }},
        {"search", record(RCV_OP_SEARCH_RXC, RCV_TARGET_RAM, {0, 0, 0}), false,
         [](sim::LedWall& w) { EXPECT_EQ(w.card(0, 3).searches, 1); }},
        {"user defined", record(RCV_OP_USER_REDEFINED, RCV_TARGET_RAM, {0xA0, 9, 0xFF, 1, 0x77}), false,
         [](sim::LedWall& w) { EXPECT_EQ(w.card(0, 1).reg(9), 0x77); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setWall("PORT1 = 4\n");
        // Card 1 is the target, so a record for one card must change card 1 and leave card 0
        // alone. The search is the exception: it reaches card 3 although all is false.
        const uint32_t at = load(c.rec, 0, 1);
        EXPECT_LT(execute(at, c.all), 20u);
        c.check(wall());
    }
}

TEST_F(ExecutorTest, SleepWaitsATenthOfItsTime) {
    const uint32_t at = load(record(RCV_OP_SLEEP, RCV_TARGET_RAM, {}, 0, 5000));
    const unsigned ticks = execute(at, false);
    // 5000 / 10 = 500 ticks, with up to three more for the passes that start and end the wait.
    EXPECT_GE(ticks, 500u);
    EXPECT_LE(ticks, 503u);
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(ExecutorTest, RetriesThreeTimesThenGoesOn) {
    // Every packet of a silent port is sent four times, then the next one.
    setWall("PORT1 = 4\n");
    silence({0});
    // 1500 bytes make a packet of 1000 and one of 500; each is sent once and repeated three times,
    // eight frames together.
    uint32_t at = load(record(RCV_OP_WRITE, RCV_TARGET_RAM, pattern(1500), 0, 100));
    unsigned ticks = execute(at, false);
    const auto frames = sent(0, rcv::RCV_GROUP_WRITE_RAM);
    ASSERT_EQ(frames.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(rcv::u16(&frames[i][14]), i < 4 ? 1000 : 500) << i;
    // Every one of the eight sends waits out its time of 100 / 10 = 10 ticks.
    EXPECT_GT(ticks, 8u * 10);
    // Activation of all cards: three retries a card, then the card below.
    setWall("PORT1 = 3 mute=2\n");
    wall().clearLog();
    at = load(record(RCV_OP_ACTIVE_FIRMWARE, RCV_TARGET_RAM, {1}, 0, 100));
    ticks = execute(at, true);
    std::vector<uint16_t> order;
    for (const auto& fr : sent(0, rcv::RCV_GROUP_ACTIVATE)) order.push_back(rcv::u16(&fr[0]) & 0x0FFF);
    // Card 2 answers at once, the muted card 1 uses up its four sends, and card 0 still gets its
    // turn.
    EXPECT_EQ(order, (std::vector<uint16_t>{2, 1, 1, 1, 1, 0}));
    EXPECT_EQ(wall().card(0, 0).activations, 1);
}

TEST_F(ExecutorTest, RecordsThatCannotBeSentAreSkipped) {
    struct Case {
        const char* name;
        rcvpkg::Record rec;
    };
    rcvpkg::Record tooLong = record(RCV_OP_WRITE, RCV_TARGET_RAM, pattern(100));
    tooLong.dataLen = 5000;   // more than the file holds
    // Ten bytes of header, 1014 of data and the check byte would make a frame of 1025 bytes.
    rcvpkg::Record regTooLong = record(RCV_OP_WRITE, RCV_TARGET_REGISTER, pattern(1014));
    // The last row needs 255000 / 1000 + 1 = 256 packets, one more than a byte can count.
    const Case cases[] = {
        {"upgrade type", record(RCV_OP_UPGRADE_RCV, RCV_TARGET_RAM, {1})},
        {"unknown type", record(99, RCV_TARGET_RAM, {1})},
        {"unknown target", record(RCV_OP_WRITE, 7, {1})},
        {"flash target of a write", record(RCV_OP_WRITE, RCV_TARGET_FLASH, {1})},
        {"sleep of 11 minutes", record(RCV_OP_SLEEP, RCV_TARGET_RAM, {}, 0, 660000)},
        {"huge time", record(RCV_OP_WRITE, RCV_TARGET_RAM, {1}, 0, 0xFFFFFFFF)},
        {"RAM to flash of too many cards", record(RCV_OP_RAM2FLASH, RCV_TARGET_FLASH, {}, 0, 599000)},
        {"data beyond the file", tooLong},
        {"register data beyond a frame", regTooLong},
        {"user defined without data", record(RCV_OP_USER_REDEFINED, RCV_TARGET_RAM, {})},
        {"more RAM packets than a byte counts", record(RCV_OP_WRITE, RCV_TARGET_RAM, pattern(255000))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wall().clearLog();
        const size_t before = log().size();
        const uint32_t at = load(c.rec);
        // The small bound also catches a record that never ends, for which execute returns the
        // largest unsigned value.
        EXPECT_LE(execute(at, false), 3u);
        EXPECT_TRUE(sent(0).empty());
        // A skipped record must leave an entry in the log, not vanish silently.
        EXPECT_GT(log().size(), before);
    }
}

}  // namespace
