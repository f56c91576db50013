// The iTE6805 equaliser: its state machine on scripted EQ interrupts and
// character-error counts, for HDMI 2.0 and HDMI 1.x links, kept per device.
#include "test_ite6805_fixture.h"

namespace {

using Sample = sim::Ite6805Model::ErrSample;

// A valid count per channel (hi bit 7 = valid).
Sample counts(unsigned c0, unsigned c1, unsigned c2) {
    return Sample{{uint8_t(c0), uint8_t(c1), uint8_t(c2)},
                  {uint8_t(0x80 | (c0 >> 8)), uint8_t(0x80 | (c1 >> 8)), uint8_t(0x80 | (c2 >> 8))}};
}
const Sample kNoCount{{0, 0, 0}, {0, 0, 0}};

class Ite6805Eq : public Ite6805Test {
protected:
    ite6805_eq& eq() { return *sys->p_eq; }
    // Passes of the equaliser as the main body runs them, until `state`.
    bool runUntil(int dev, STATEEQ_Type state, int max = 40) {
        select(dev);
        for (int i = 0; i < max && data(dev).STATEEQ != state; ++i) {
            eq().iTE6805_hdmirx_port0_EQ_irq(uint8_t(dev));
            eq().iTE6805_EQ_fsm(uint8_t(dev));
        }
        return data(dev).STATEEQ == state;
    }
    void start(int dev) {
        select(dev);
        eq().iTE6805_EQ_chg(STATEEQ_Start, uint8_t(dev));
    }
};

TEST_F(Ite6805Eq, Hdmi20LinkAlreadyCleanNeedsNoEqualising) {
    plug(1, 3840, 2160, 60);   // 594 MHz: clock ratio 1/40
    pass(1);
    rx(1).scriptEq({}, {});
    start(1);
    EXPECT_EQ(rx(1).reg(3, 0xA7) & 0x40, 0x40);   // high-rate mode
    ASSERT_TRUE(runUntil(1, STATEEQ_EQDone));
    EXPECT_EQ(rx(1).eqTriggers(), 0);
    EXPECT_EQ(eq().st[1].HDMI20Mode, 1);
}

TEST_F(Ite6805Eq, Hdmi20RunStepsTheTableThenTheRsSkewStage) {
    plug(1, 3840, 2160, 60);
    pass(1);
    rx(1).parityErrors = true;
    rx(1).rsFound[0] = rx(1).rsFound[1] = rx(1).rsFound[2] = 0x1E;
    rx(1).scriptEq({0x10 /* SAR run: EQ done */, 0x40 /* RS/skew done */},
                   {
                       counts(300, 300, 300),   // at start
                       counts(300, 100, 300),   // after the SAR EQ: channel 1 passes
                       counts(250, 300, 260),   // code 0x01
                       counts(200, 300, 280),   // code 0x07: channel 0 passes
                       counts(300, 300, 270),   // code 0x0F
                       counts(300, 300, 290),   // code 0x3F
                       counts(300, 300, 100),   // after the RS/skew stage: channel 2 passes
                   });
    rx(1).clearLog();
    start(1);
    ASSERT_TRUE(runUntil(1, STATEEQ_EQDone));
    EXPECT_EQ(rx(1).eqTriggers(), 2);
    EXPECT_EQ(rx(1).errSamplesTaken(), 7);
    // Channel 2 stepped the HDMI 2.0 table, then got its best code (0x01, 260
    // errors) for the RS/skew stage; channel 0 kept the code it passed with.
    std::vector<uint8_t> ch2 = writesTo(1, 3, 0x29);
    std::vector<uint8_t> tail(ch2.end() - 5, ch2.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x81, 0x87, 0x8F, 0xBF, 0x81}));
    EXPECT_EQ(writesTo(1, 3, 0x27).back(), 0x87);
    EXPECT_EQ(writesTo(1, 3, 0x28).back(), 0x9E);   // passed before the table: the chip's code
    // DFE taps were measured and applied, and enabled for the second stage.
    EXPECT_EQ(rx(1).reg(3, 0x22) & 0x40, 0x40);
    EXPECT_EQ(rx(1).reg(3, 0x4B) & 0x80, 0x80);
    EXPECT_FALSE(writesTo(1, 3, 0x53).empty());
    EXPECT_EQ(eq().st[1].CurrentRS[0], 0x1E);   // reported by the chip at the end
}

TEST_F(Ite6805Eq, Hdmi1xRunKeepsTheCodeWithFewestErrorsPerChannel) {
    plug(0, 1920, 1080, 60);
    pass(0);
    rx(0).parityErrors = true;
    rx(0).scriptEq({0x80 /* automatic EQ failed */},
                   {
                       counts(300, 500, 400),   // code 0x01
                       counts(100, 600, 50),    // code 0x3F: channels 0 and 2 pass
                       counts(100, 350, 50),    // code 0x07
                       counts(100, 280, 50),    // code 0x0F
                       counts(10, 10, 10),      // re-check with the chosen codes
                   });
    rx(0).clearLog();
    start(0);
    ASSERT_TRUE(runUntil(0, STATEEQ_EQDone));
    EXPECT_EQ(rx(0).eqTriggers(), 1);
    EXPECT_EQ(eq().st[0].HDMI14Mode, 1);
    EXPECT_EQ(writesTo(0, 3, 0x28), (std::vector<uint8_t>{0x00, 0x81, 0xBF, 0x87, 0x8F, 0x8F}));
    EXPECT_EQ(rx(0).reg(3, 0x27), 0xBF);   // passed with 0x3F and kept it
    EXPECT_EQ(rx(0).reg(3, 0x29), 0xBF);
}

TEST_F(Ite6805Eq, ChannelWithoutValidCountsGetsCodeZeroAndTiesKeepTheEarlierCode) {
    plug(0, 1920, 1080, 60);
    pass(0);
    rx(0).parityErrors = true;
    Sample noCh1 = counts(300, 0, 300);
    noCh1.hi[1] = 0x00;   // channel 1 never counts
    rx(0).scriptEq({0x80}, {noCh1, noCh1, noCh1, noCh1, counts(300, 300, 300)});
    rx(0).clearLog();
    start(0);
    ASSERT_TRUE(runUntil(0, STATEEQ_Retry, 3));
    EXPECT_EQ(rx(0).reg(3, 0x27), 0x81);   // equal counts: the first code of the table
    EXPECT_EQ(rx(0).reg(3, 0x28), 0x80);   // no valid count: code 0
}

TEST_F(Ite6805Eq, NoValidCountAtAllSwitchesTheScdcSettingAndStartsOver) {
    plug(0, 1920, 1080, 60);
    pass(0);
    rx(0).parityErrors = true;
    rx(0).scriptEq({0x80}, {kNoCount});
    start(0);
    select(0);
    eq().iTE6805_EQ_fsm(0);   // trigger
    eq().iTE6805_hdmirx_port0_EQ_irq(0);
    eq().iTE6805_EQ_fsm(0);   // failed: first table code, check
    EXPECT_EQ(data(0).STATEEQ, STATEEQ_Idle);
    EXPECT_EQ(rx(0).reg(3, 0xE5) & 0x1C, 0x1C);
}

TEST_F(Ite6805Eq, EachDeviceKeepsItsOwnTableAndStep) {
    plug(0, 1920, 1080, 60);    // HDMI 1.x
    plug(1, 3840, 2160, 60);    // HDMI 2.0
    pass(0);
    pass(1);
    rx(0).parityErrors = true;
    std::vector<Sample> failing(12, counts(300, 300, 300));
    rx(0).scriptEq({0x80}, failing);
    start(0);
    ASSERT_TRUE(runUntil(0, STATEEQ_Retry));

    // Device 1 runs an HDMI 2.0 equalisation meanwhile.
    start(1);
    ASSERT_TRUE(runUntil(1, STATEEQ_EQDone));
    EXPECT_EQ(eq().st[1].EQTable, iTE6805_EQ_Table_Hdmi20);

    // Device 0 goes on through the HDMI 1.x table.
    rx(0).clearLog();
    select(0);
    eq().iTE6805_EQ_fsm(0);
    std::vector<uint8_t> ch0 = writesTo(0, 3, 0x27);
    ASSERT_GE(ch0.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(ch0.begin(), ch0.begin() + 4), (std::vector<uint8_t>{0x81, 0xBF, 0x87, 0x8F}));
    EXPECT_EQ(eq().st[0].EQTable, iTE6805_EQ_Table_Hdmi10);
}

TEST_F(Ite6805Eq, InterruptHandlersAndHeldState) {
    plug(0, 1920, 1080, 60);
    pass(0);
    select(0);
    rx(0).raise(0x07, 0x18);
    eq().iTE6805_hdmirx_port0_EQ_irq(0);
    EXPECT_EQ(rx(0).reg(0, 0x07), 0x08);   // port 0 leaves bit 3
    EXPECT_EQ(eq().st[0].EQDone, 1);
    rx(0).raise(0x0C, 0x18);
    eq().iTE6805_hdmirx_port1_EQ_irq(0);
    EXPECT_EQ(rx(0).reg(0, 0x0C), 0x00);   // port 1 clears every bit read

    EXPECT_EQ(ite6805_eq::iTE6805_Find_indexof_DEF(0x1F), 4);
    EXPECT_EQ(ite6805_eq::iTE6805_Find_indexof_DEF(0x00), 13);
    EXPECT_EQ(ite6805_eq::iTE6805_Find_indexof_DEF(0x55), 4);   // not a row: row 4

    data(0).STATEEQ = STATEEQ_KeepEQStateUntil5VOff;
    for (STATEEQ_Type s : {STATEEQ_Idle, STATEEQ_Start, STATEEQ_EQDone}) {
        eq().iTE6805_EQ_chg(s, 0);
        EXPECT_EQ(data(0).STATEEQ, STATEEQ_KeepEQStateUntil5VOff);
    }
}

}  // namespace
