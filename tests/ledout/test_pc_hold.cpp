// The marks PC commands leave as the FPGA manager lets them expire: a
// command that comes in after the manager found the old mark expired, but
// before it cleared it, keeps its mark and its full hold. The command is
// put in at exactly that moment through the mark's test observer.
#include "rcv_op_support.h"

namespace {

// The mark the observer renews (once), and when it did.
PcMark* g_target = nullptr;
bool g_renewed = false;
unsigned g_renewedAt = 0;

// A transport's thread marking a new command between the manager's look at
// the expired mark and its clear.
void renewBetweenLookAndClear(PcMark& m) {
    if (&m != g_target || g_renewed) return;
    g_renewed = true;
    g_renewedAt = G_timeTicks.load();
    m.set(g_renewedAt);
}

class PcHoldTest : public RcvOpTest {
protected:
    void TearDown() override {
        PcMark::expiryObserver = nullptr;
        g_target = nullptr;
        RcvOpTest::TearDown();
    }
};

struct Case {
    const char* what;
    PcMark* mark;
    bool operation;   // smart mapping waits for an acknowledgement; else the idle tasks run
};

}  // namespace

TEST_F(PcHoldTest, ACommandThatComesInAsTheOldMarkIsClearedKeepsItsHold) {
    const Case cases[] = {
        {"a PC command beside the idle card search", &pc_cmd, false},
        {"a PC command to the cards beside smart mapping", &pc_card_cmd, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setWall("PORT1 = 3\n");
        resetOperations();
        pc_cmd.clear();
        pc_card_cmd.clear();
        if (c.operation) {
            line_type.width = 100;
            line_type.height = 50;
            line_type.rows = 1;
            line_type.cols = 3;
            line_type.route_way = 10;
            g_send_para.setWord(SEND_OP_SMART_MAPPING);
            ASSERT_TRUE(runToStep(3)) << "waiting for the first card's acknowledgement";
        }
        // What the expiry of the old mark would clear.
        f->search_sent_mask = 0x5;
        f->search_answer_mask = 0x5;
        c.mark->set(G_timeTicks.load());
        g_target = c.mark;
        g_renewed = false;
        PcMark::expiryObserver = renewBetweenLookAndClear;
        for (int i = 0; i < 2 * static_cast<int>(rcv_op::PC_HOLD_TICKS) && !g_renewed; ++i) pass();
        ASSERT_TRUE(g_renewed) << "the old mark never expired";
        PcMark::expiryObserver = nullptr;

        EXPECT_TRUE(c.mark->valid()) << "the new command's mark was cleared with the old one";
        EXPECT_EQ(c.mark->time(), g_renewedAt);
        EXPECT_EQ(c.operation ? f->search_sent_mask : f->search_answer_mask.load(), 0x5u)
            << "the search bits go only when a hold ends";
        // The new command holds the manager for its own ticks, then lets go.
        wall().clearLog();
        const uint8_t step = g_send_para.step();
        while (G_timeTicks - g_renewedAt < rcv_op::PC_HOLD_TICKS) pass();
        EXPECT_TRUE(wall().log().empty()) << "the cards got frames while the new command held them";
        EXPECT_EQ(g_send_para.step(), step);
        EXPECT_GE(passUntil([&] { return !c.mark->valid(); }, 5), 0) << "the new mark never expired";
        EXPECT_GE(passUntil([&] { return !wall().log().empty(); }, 5), 0) << "the manager never went on";
        if (c.operation) {
            runOn();
            EXPECT_EQ(g_send_para.operation(), SEND_OP_IDLE);
        }
    }
}
