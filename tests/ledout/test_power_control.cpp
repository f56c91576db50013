// The power control: the multi-function card's permission read every 1000
// ticks, its eight power outputs switched off one by one after the signal
// of window 0's source has gone, and on again when it returns.
#include <cstring>

#include "fpga_manager_support.h"

namespace {
constexpr unsigned kVmfPort = 2;   // PORT3 in led_wall.conf
constexpr uint8_t kGroupRead = 0x61, kGroupReg = 0xA0;

struct Switch {
    unsigned output;   // 1..8
    uint8_t value;     // 1 off, 3 on
};
// The output a register-write frame to the card switches.
Switch switchOf(const std::vector<uint8_t>& f) {
    unsigned i = 0;
    while (i < 4 && !(f[11] & (3u << (2 * i)))) ++i;
    return {(f[10] - 2u) * 4 + i + 1, uint8_t((f[13] >> (2 * i)) & 3)};
}
}  // namespace

class PowerTest : public FpgaManagerTest {
protected:
    void SetUp() override {
        FpgaManagerTest::SetUp();
        source_ = ram->QevGetImageSource(ram->ram_para, 0, nullptr, nullptr, 0);
        for (unsigned w = 1; w <= 5; ++w) ram->setWord(ramWin(w) + RAM_WIN_ENABLE, 0);
        signal(true);
    }
    void up(const std::string& wall) {
        this->wall().parseDescription(wall);
        bringUp();
        ASSERT_GE(passUntil([&] { return fpga->MCU_RAM_PARA_func[0][fpga_manage::port_status_offset(kVmfPort)] != 0; },
                            2000),
                  0);
    }
    void signal(bool on) {
        const unsigned at = ramSourceInfo(unsigned(source_));
        ram->setWord(at + RAM_TIMING_WIDTH, on ? 1920 : 0);
        ram->setWord(at + RAM_TIMING_HEIGHT, on ? 1080 : 0);
        ram->setWord(at + RAM_TIMING_HZ, on ? 60 : 0);
    }
    // Frames sent to the card with a group, from the chip's record.
    std::vector<std::vector<uint8_t>> cardFrames(uint8_t group) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& s : board().fpga->sent())
            if (s.port == kVmfPort && s.frame.size() > 9 && s.frame[0] == 0x00 && s.frame[1] == 0x60 &&
                s.frame[9] == group)
                out.push_back(s.frame);
        return out;
    }
    std::vector<uint8_t> outputs() { return wall().vmf(kVmfPort).outputs(); }
    // Passes until `ticks` have passed; the tick of every change of outputs.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> watch(uint32_t ticks) {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> changes;
        std::vector<uint8_t> last = outputs();
        const uint32_t start = G_timeTicks;
        while (G_timeTicks - start < ticks) {
            pass();
            if (outputs() != last) {
                last = outputs();
                changes.push_back({G_timeTicks.load(), last});
            }
        }
        return changes;
    }
    int source_ = 0;
};

TEST_F(PowerTest, SignalGoneSwitchesTheOutputsOffOneByOne) {
    up("PORT1 = 4\nPORT3 = 2 vmf\n");
    watch(1200);   // armed by the signal; permission read from the card
    EXPECT_EQ(fpga->reg(fpga_reg::POWER_CTRL), 1);
    EXPECT_EQ(outputs(), std::vector<uint8_t>(8, 3));

    signal(false);
    const uint32_t gone = G_timeTicks;
    const auto changes = watch(2500);
    ASSERT_EQ(changes.size(), 8u);
    EXPECT_GT(changes[0].first - gone, 1000u);
    for (unsigned n = 0; n < 8; ++n) {
        std::vector<uint8_t> want(8, 3);
        for (unsigned k = 0; k <= n; ++k) want[k] = 1;
        EXPECT_EQ(changes[n].second, want);
        if (n) {
            EXPECT_GE(changes[n].first - changes[n - 1].first, 51u);
        }
    }
    EXPECT_EQ(fpga->pwr_all_stopped, 1);
    const int writes = wall().vmf(kVmfPort).registerWrites;
    watch(1500);   // stays off, nothing more sent
    EXPECT_EQ(wall().vmf(kVmfPort).registerWrites, writes);
}

TEST_F(PowerTest, SignalBackMidwaySwitchesAllOnFromOutputOne) {
    up("PORT1 = 4\nPORT3 = 2 vmf\n");
    watch(1200);
    signal(false);
    ASSERT_GE(passUntil([&] { return outputs()[2] == 1; }, 2000), 0);   // outputs 1-3 off
    board().fpga->clearSent();
    signal(true);
    watch(1000);
    EXPECT_EQ(outputs(), std::vector<uint8_t>(8, 3));
    // (An output or two more may still go off before the signal check
    // sees the signal back.)
    std::vector<unsigned> order;
    for (const auto& f : cardFrames(kGroupReg))
        if (switchOf(f).value == 3) order.push_back(switchOf(f).output);
    EXPECT_EQ(order, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(fpga->pwr_all_stopped, 0);
    EXPECT_EQ(fpga->pwr_next_output, 1);
}

TEST_F(PowerTest, WithoutPermissionNothingSwitches) {
    up("PORT1 = 4\nPORT3 = 2 vmf power=0\n");
    watch(1200);
    signal(false);
    watch(3000);
    EXPECT_EQ(fpga->reg(fpga_reg::POWER_CTRL), 0);
    EXPECT_EQ(outputs(), std::vector<uint8_t>(8, 3));
    EXPECT_TRUE(cardFrames(kGroupReg).empty());
    EXPECT_FALSE(cardFrames(kGroupRead).empty());   // the permission was read
}

TEST_F(PowerTest, AnotherWindowOnStopsThePowerControl) {
    ram->setWord(ramWin(3) + RAM_WIN_ENABLE, 1);
    up("PORT1 = 4\nPORT3 = 2 vmf\n");
    watch(1200);
    signal(false);
    watch(3000);
    EXPECT_TRUE(cardFrames(kGroupRead).empty());
    EXPECT_TRUE(cardFrames(kGroupReg).empty());
    EXPECT_EQ(outputs(), std::vector<uint8_t>(8, 3));
}

// The permission is read every 1000 ticks on the card's port.
TEST_F(PowerTest, PermissionReadEvery1000Ticks) {
    up("PORT1 = 4\nPORT3 = 2 vmf\n");
    watch(1100);
    board().fpga->clearSent();
    std::vector<uint32_t> at;
    const uint32_t start = G_timeTicks;
    while (G_timeTicks - start < 3500) {
        pass();
        if (cardFrames(kGroupRead).size() > at.size()) at.push_back(G_timeTicks);
    }
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GT(at[1] - at[0], 1000u);
    EXPECT_LE(at[1] - at[0], 1010u);
    const std::vector<uint8_t> ram0 = {0x00, 0x60, 0x00, 0xF0, 0x10, 0xBB, 0x03, 0x00, 0x00, 0x61,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    const auto f = cardFrames(kGroupRead).front();
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.end() - 1), ram0);
}

// An answer shorter than the RAM0 block gives zeros past its end, never
// what the receive RAM held of an earlier frame.
TEST_F(PowerTest, ShortAnswerReadsNoStaleBytes) {
    bringUp();
    std::memset(fpga->vmf_ram0_block, 0x11, sizeof fpga->vmf_ram0_block);
    board().fpga->setRam(2 + 2 * (kVmfPort / 2), 0, std::vector<uint8_t>(400, 0x22));
    std::vector<uint8_t> a = {0x00, 0xF0, 0x00, 0x60, 0x10, 0xBB, 0x03, 0x00, 0x00, 0x61, 0x00, 0x00};
    for (size_t i = 0; i + 1 < a.size(); ++i) a.back() ^= a[i];
    fpga->vmf_port = kVmfPort;
    g_change[chg::VMF_EXPECT] = kGroupRead;
    g_change[chg::VMF_RESULT] = 0;
    board().fpga->answer(kVmfPort, a);
    {
        std::lock_guard lock(fpga->irq_mutex);
        fpga->reg_IRQ_Dealwith(0, 1);
        ASSERT_EQ(fpga->vmf_answer_ready, 1);
        fpga->VMF_RAM0_data_back_result(0);
    }
    EXPECT_EQ(g_change[chg::VMF_RESULT], 1u);
    std::vector<uint8_t> want(256, 0);
    want[0] = a.back();   // the frame from byte 11 on: its check byte, then nothing
    EXPECT_EQ(std::vector<uint8_t>(fpga->vmf_ram0_block, fpga->vmf_ram0_block + 256), want);
}

// The answer check takes the answer the receive path found for the card,
// even when another frame waits behind it on the same port pair (and the
// FPGA presents that one as soon as the first is released): here another
// multi-function card's answer, or a receiving card's search answer, on
// the neighbouring port of the pair.
TEST_F(PowerTest, AnswerCheckReadsTheCardsOwnAnswer) {
    bringUp();
    auto frame = [](std::vector<uint8_t> f) {
        f.push_back(0);
        for (size_t i = 0; i + 1 < f.size(); ++i) f.back() ^= f[i];
        return f;
    };
    // The card's RAM0 answer: power permitted (data byte 44 = 1).
    std::vector<uint8_t> mine = {0x00, 0xF0, 0x00, 0x60, 0x10, 0xBB, 0x03, 0x00, 0x00, 0x61, 0x00};
    mine.resize(11 + 256, 0);
    mine[11 + 44] = 1;
    std::vector<uint8_t> other = mine;   // the neighbour's card: not permitted
    other[3] = 0x70;
    other[11 + 44] = 0;
    std::vector<uint8_t> search(30, 0);   // a receiving card's search answer to the controller
    search[1] = 0xF0;
    search[9] = 0x10;
    const struct {
        const char* what;
        std::vector<uint8_t> behind;
    } cases[] = {{"another card's answer", frame(other)}, {"a search answer", frame(search)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fpga->vmf_port = kVmfPort;
        std::memset(fpga->vmf_ram0_block, 0, sizeof fpga->vmf_ram0_block);
        g_change[chg::VMF_EXPECT] = kGroupRead;
        g_change[chg::VMF_RESULT] = 0;
        board().fpga->answer(kVmfPort, frame(mine));
        board().fpga->answer(kVmfPort + 1, c.behind);
        {
            std::lock_guard lock(fpga->irq_mutex);
            fpga->reg_IRQ_Dealwith(0, 1);
            ASSERT_EQ(fpga->vmf_answer_ready, 1);
            fpga->VMF_RAM0_data_back_result(0);
        }
        EXPECT_EQ(g_change[chg::VMF_RESULT], 1u) << "the good answer is taken";
        EXPECT_EQ(fpga->vmf_ram0_block[44], 1) << "with the card's own data";
        // What waits behind it is served later, as usual.
        for (int i = 0; i < 5 && board().fpga->queuedAnswers(); ++i) {
            std::lock_guard lock(fpga->irq_mutex);
            fpga->reg_IRQ_Dealwith(0, 1);
        }
        fpga->vmf_answer_ready = 0;
    }
    // An answer that came on another port pair is not the card's: the wait goes on.
    g_change[chg::VMF_RESULT] = 0;
    board().fpga->answer(0, frame(mine));
    std::lock_guard lock(fpga->irq_mutex);
    fpga->reg_IRQ_Dealwith(0, 1);
    ASSERT_EQ(fpga->vmf_answer_ready, 1);
    fpga->VMF_RAM0_data_back_result(0);
    EXPECT_EQ(g_change[chg::VMF_RESULT], 0u);
    EXPECT_EQ(fpga->vmf_answer_ready, 0);
}
