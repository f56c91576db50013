// The marks PC commands leave as the FPGA manager lets them expire: a
// command that comes in after the manager found the old mark expired, but
// before it cleared it, keeps its mark and its full hold.
//
// The command is put in at exactly that moment from the test's side of the
// link: PcMark::expire measures the mark's age with Utils::getTimeSpace
// between its look at the mark and its clear, and the linker sends that call
// here first.
// link-wrap: _ZN5Utils12getTimeSpaceEj
#include "rcv_op_support.h"

extern "C" unsigned __real__ZN5Utils12getTimeSpaceEj(unsigned start);
extern "C" unsigned __wrap__ZN5Utils12getTimeSpaceEj(unsigned start);

namespace {

// Where in PcMark::expire the age is measured (the return address of that
// call): learnt once from a mark of the test's own, so that no other
// reader of the clock that happens to pass the same tick is taken for it.
void* g_lookSite = nullptr;
bool g_learning = false;

// The mark renewed (once), and when it was.
PcMark* g_target = nullptr;
bool g_renewed = false;
unsigned g_renewedAt = 0;

// A transport's thread marking a new command between the manager's look at
// the expired mark and its clear: the look found the target set with the
// tick measured, older than the hold, so the clear follows.
void renewIfLookingAtTheExpiredTarget(unsigned start, unsigned span, void* site) {
    if (site != g_lookSite || !g_target || g_renewed) return;
    if (!g_target->valid() || g_target->time() != start || span <= rcv_op::PC_HOLD_TICKS) return;
    g_renewed = true;
    g_renewedAt = G_timeTicks.load();
    g_target->set(g_renewedAt);
}

void learnLookSite() {
    if (g_lookSite) return;
    PcMark own;
    own.set(G_timeTicks.load());
    g_learning = true;
    own.expire(0);
    g_learning = false;
}

}  // namespace

unsigned __wrap__ZN5Utils12getTimeSpaceEj(unsigned start) {
    const unsigned span = __real__ZN5Utils12getTimeSpaceEj(start);
    void* site = __builtin_return_address(0);
    if (g_learning)
        g_lookSite = site;
    else
        renewIfLookingAtTheExpiredTarget(start, span, site);
    return span;
}

namespace {

class PcHoldTest : public RcvOpTest {
protected:
    void SetUp() override {
        RcvOpTest::SetUp();
        learnLookSite();
    }
    void TearDown() override {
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
        // The other mark, looked at in the same place, keeps a tick of its
        // own, so that its look is never taken for the old mark's.
        PcMark* other = c.mark == &pc_cmd ? &pc_card_cmd : &pc_cmd;
        other->set(G_timeTicks.load() - 1);
        other->clear();
        ASSERT_NE(g_lookSite, nullptr);
        c.mark->set(G_timeTicks.load());
        g_target = c.mark;
        g_renewed = false;
        for (int i = 0; i < 2 * static_cast<int>(rcv_op::PC_HOLD_TICKS) && !g_renewed; ++i) pass();
        ASSERT_TRUE(g_renewed) << "the old mark never expired";
        g_target = nullptr;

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
