// ctest-labels: threads
// The scaler manager's thread: identification, the start-up sequence and
// the FPGA gate, the flagged parameter diff of a pass with its hand-offs to
// the FPGA and source managers, the LED-size hand-off, the debug commands and
// the input follow-up. Passes are driven directly; one test runs the real
// thread on the simulated board.
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/message_deal.h"
#include "core/global.h"
#include "core/scaler_wakeup.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "scaler/omenu.h"
#include "scaler_fixture.h"
#include "support/thread_stats.h"
#include "sources/varkosource.h"

namespace {

constexpr unsigned kBrightReg[3] = {0x3A, 0x3C, 0x3E};   // bank 0x0C, 2 bytes, per output channel

}  // namespace

class ThreadTest : public ScalerTest {
protected:
    void SetUp() override {
        ScalerTest::SetUp();
        g_debugSwitch = 0;
        g_force_bkcolor = 1;
        g_set_led_para = 0;
        g_fpga_c331_start = 0;
        g_osd_update = 0;
        fpga = fpga_manage::pInstance();
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        src_mgr = varkosource::pInstance();
        src_mgr->audio_switch_req = 0;
        QObject::connect(ram, &QevRamPara::sig_update_para, [this](int code) { signals_.push_back(code); });
    }
    void TearDown() override {
        c331_manage::prnEn[c331_manage::PRN_THREAD] = 0;
        g_debugSwitch = 0;
        ScalerTest::TearDown();
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
    }

    // A writer's change under the hand-off rule.
    void write(const std::function<void()>& f, uint8_t flag = 1) {
        ParaWriteLock lock(flag);
        f();
    }
    void pass() { m->c331managerdeal(nullptr); }
    // The start-up sequence, as after five good identifier reads.
    void startUp() {
        m->init_state = 5;
        m->threadStep();
        ASSERT_EQ(m->init_state, 6);
    }

    // The operations a pass chose, from the manager's debug lines.
    std::vector<std::string> diffOps(const std::function<void()>& f) { return passOperations(f); }
    static bool has(const std::vector<std::string>& ops, const std::string& prefix) {
        return std::any_of(ops.begin(), ops.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    }
    static long countOf(const std::vector<std::string>& ops, const std::string& prefix) {
        return std::count_if(ops.begin(), ops.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    }

    bool writesBank(unsigned bank) {
        for (const sim::ScalerAccess& a : chip->accesses())
            if (a.write && a.addr != 0 && a.bank == bank) return true;
        return false;
    }

    fpga_manage* fpga = nullptr;
    varkosource* src_mgr = nullptr;
    std::vector<int> signals_;
};

// ---- identification and start-up ---------------------------------------------

// A deleted manager closes the chip's descriptor: nothing keeps the chip it
// drove once the board is replaced.
TEST_F(ThreadTest, ADeletedManagerLetsGoOfTheChip) {
    const std::weak_ptr<sim::ScalerChip> driven = board().scaler;
    delete c331_manage::p_c331_manage;
    c331_manage::p_c331_manage = m = nullptr;
    chip = nullptr;
    sim::Board::install();
    EXPECT_TRUE(driven.expired());
}

TEST_F(ThreadTest, FiveGoodIdentifierReadsAmongBadOnesCompleteIdentification) {
    // true = the read returns the identifier, false = a corrupted read.
    const bool reads[] = {true, false, true, false, false, true, true, false, true};
    int good = 0;
    for (bool ok : reads) {
        chip->corruptReads = !ok;
        m->threadStep();
        if (ok) ++good;
        EXPECT_EQ(m->init_state, good) << "a bad read neither counts nor resets the count";
    }
    chip->corruptReads = false;
    EXPECT_EQ(m->init_state, 5);
    EXPECT_EQ(g_fpga_c331_start, 0) << "the gate opens only after the start-up sequence";
}

TEST_F(ThreadTest, StartUpRunsInOrderAndOpensTheFpgaGate) {
    for (int i = 0; i < 5; ++i) m->threadStep();
    const size_t idReads = chip->accesses().size();
    m->threadStep();
    EXPECT_EQ(m->init_state, 6);
    EXPECT_EQ(g_fpga_c331_start, 1);

    // Positions in the chip's log of: the start-up register set (the output
    // PLL, bank 0xFF), the green background of each output channel, the
    // brightness writes (neutral 50), and the last write of the sequence.
    const std::vector<sim::ScalerAccess> log = chip->accesses();
    auto first = [&](std::function<bool(const sim::ScalerAccess&)> pred, size_t from = 0) {
        for (size_t i = from; i < log.size(); ++i)
            if (pred(log[i])) return i;
        return log.size();
    };
    const size_t initial = first([](const sim::ScalerAccess& a) { return a.write && a.bank == 0xFF && a.addr; });
    std::vector<size_t> green;
    for (unsigned och = 0; och < 8; ++och)
        green.push_back(first([&](const sim::ScalerAccess& a) {
            return a.write && a.bank == 0x08 + 0x10 * och && a.addr == 0x4A && a.value == 0xFF;
        }));
    const size_t bright = first([](const sim::ScalerAccess& a) {
        return a.write && a.bank == 0x0C && a.addr == kBrightReg[0];
    });
    ASSERT_LT(initial, log.size());
    EXPECT_GT(initial, idReads - 1);
    for (unsigned och = 0; och < 8; ++och) {
        ASSERT_LT(green[och], log.size()) << "output channel " << och << " not painted";
        EXPECT_GT(green[och], initial);
        EXPECT_LT(green[och], bright);
        EXPECT_EQ(reg(0x08 + 0x10 * och, 0x48), 1u);
    }
    ASSERT_LT(bright, log.size());
    for (unsigned och = 0; och < 8; ++och)
        for (unsigned r : kBrightReg) EXPECT_EQ(reg(0x0C + 0x10 * och, r, 2), 0u) << "neutral brightness";
}

TEST_F(ThreadTest, NoGreenScreenOnceTheFpgaIsUp) {
    g_force_bkcolor = 2;
    startUp();
    for (unsigned och = 0; och < 8; ++och) EXPECT_NE(reg(0x08 + 0x10 * och, 0x49, 3), 0x00FF00u);
}

TEST_F(ThreadTest, ChangeFlaggedDuringIdentificationIsAppliedByTheFirstPass) {
    m->threadStep();
    write([&] { ram->setWord(RAM_BRIGHTNESS, 20); });
    for (int i = 0; i < 5; ++i) m->threadStep();
    ASSERT_EQ(m->init_state, 6);
    EXPECT_EQ(fpga->set_bri_flag, 0);
    EXPECT_EQ(m->para_change_flag, 1);

    m->threadStep();
    EXPECT_EQ(fpga->set_bri_flag, 1);
    EXPECT_EQ(m->para_change_flag, 0);
    EXPECT_EQ(signals_, std::vector<int>{1});
}

TEST_F(ThreadTest, DebugCommandBit6RunsIdentificationAndStartUpAgain) {
    startUp();
    g_fpga_c331_start = 0;
    write([&] { ram->RAM_REG_BLOCK[RAM_REG_DEBUG_ACTION] = 0x40; });
    pass();
    EXPECT_EQ(m->init_state, 0);
    EXPECT_EQ(ram->RAM_REG_BLOCK[RAM_REG_DEBUG_ACTION], 0);
    for (int i = 0; i < 6; ++i) m->threadStep();
    EXPECT_EQ(m->init_state, 6);
    EXPECT_EQ(g_fpga_c331_start, 1);
}

// ---- one pass ----------------------------------------------------------------------

// After start-up, with window 0 alone on the 1920 x 1080 canvas.
class PassTest : public ThreadTest {
protected:
    void SetUp() override {
        ThreadTest::SetUp();
        startUp();
        write([&] {
            disableWindows();
            setWindow(0, 0, 0, 1920, 1080, SRC_HDMI1);
        });
        pass();
        chip->clearLog();
        signals_.clear();
    }
};

TEST_F(PassTest, HandOffRules) {
    // Nothing changed but the flag raised (2: user modes follow): one
    // notification with the flag's value, the flag lowered, no chip access.
    write([] {}, 2);
    pass();
    EXPECT_EQ(signals_, std::vector<int>{2});
    EXPECT_EQ(m->para_change_flag, 0);
    EXPECT_TRUE(chip->accesses().empty());

    // A field written back to its applied value: no chip operation.
    signals_.clear();
    const uint16_t contrast = ram->word(RAM_CONTRAST);
    write([&] { ram->setWord(RAM_CONTRAST, contrast + 1); });
    write([&] { ram->setWord(RAM_CONTRAST, contrast); });
    pass();
    EXPECT_TRUE(chip->accesses().empty());

    // Two writers, two fields, one pass and one notification.
    signals_.clear();
    std::vector<std::string> ops = diffOps([&] {
        write([&] { ram->setWord(RAM_SHARPNESS, ram->word(RAM_SHARPNESS) + 1); });
        write([&] { ram->setWord(RAM_SATURATION, ram->word(RAM_SATURATION) + 1); });
        pass();
        pass();
    });
    EXPECT_EQ(ops, (std::vector<std::string>{"sharpness", "saturation"}));
    EXPECT_EQ(signals_, std::vector<int>{1});
}

TEST_F(PassTest, LedWidthChangeRunsOnePanelSetUpAndRaisesTheOffsetFlag) {
    // Two outputs side by side: the panel set-up centres them.
    write([&] {
        ram->setWord(RAM_SPLICE_MODE, SPLICE_H);
        ram->setWord(RAM_OUT1_RECT + RAM_RECT_W, 1000);
    });
    pass();
    const uint16_t x0 = ram->word(RAM_OUT_OFFSET_X), y0 = ram->word(RAM_OUT_OFFSET_Y);
    fpga->set_lcd_flag = 0;
    const std::vector<std::string> ops = diffOps([&] {
        write([&] { ram->setWord(RAM_LED_WIDTH, 3000); });
        pass();
    });
    EXPECT_EQ(countOf(ops, "panel set-up"), 1);
    EXPECT_EQ(m->pnl.width, 3000);
    EXPECT_EQ(g_set_led_para, 2);
    ASSERT_TRUE(ram->word(RAM_OUT_OFFSET_X) != x0 || ram->word(RAM_OUT_OFFSET_Y) != y0)
        << "the panel set-up was to move the output offsets";
    EXPECT_EQ(fpga->set_lcd_flag, 1);

    // The next pass finds nothing left of it.
    fpga->set_lcd_flag = 0;
    const std::vector<std::string> again = diffOps([&] {
        write([] {});
        pass();
    });
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(fpga->set_lcd_flag, 0);
}

TEST_F(PassTest, BrightnessWritesTheNeutralValueAndHandsTheLevelToTheFpga) {
    for (unsigned och = 0; och < 8; ++och)
        for (unsigned r : kBrightReg) chip->setValue(0x0C + 0x10 * och, r, 2, 0x155);
    write([&] { ram->setWord(RAM_BRIGHTNESS, 80); });
    pass();
    EXPECT_EQ(fpga->set_bri_flag, 1);
    for (unsigned och = 0; och < 8; ++och)
        for (unsigned r : kBrightReg) EXPECT_EQ(reg(0x0C + 0x10 * och, r, 2), 0u) << "not the value for 80";
}

TEST_F(PassTest, PositionAndMirrorTogetherRunOnlyTheReinitialisation) {
    const unsigned b = ramWin(0);
    const std::vector<std::string> ops = diffOps([&] {
        write([&] {
            ram->setWord(b + RAM_WIN_MIRROR, 1);
            ram->setWord(b + RAM_WIN_X, 100);
        });
        pass();
    });
    EXPECT_EQ(ops, std::vector<std::string>{"windows re-initialised"});
    EXPECT_EQ(m->pwinfo[0].attr, 1) << "the re-initialisation takes the mirror from the table";

    // The mirror alone is applied on its own.
    const std::vector<std::string> alone = diffOps([&] {
        write([&] { ram->setWord(b + RAM_WIN_MIRROR, 2); });
        pass();
    });
    EXPECT_EQ(alone, std::vector<std::string>{"mirror win:0"});
    EXPECT_EQ(m->win_vmirror[0], 1);
}

TEST_F(PassTest, CropBackToPlainInputSwitchesTheCropOffFirst) {
    setCrop(3, 0x8000 | 0x0100 | SRC_HDMI2, 100, 50, 640, 360);
    const unsigned srcWord = ramWin(0) + RAM_WIN_SOURCE;
    const std::vector<std::string> on = diffOps([&] {
        write([&] { ram->setWord(srcWord, RAM_WIN_SOURCE_CROP | 3); });
        pass();
    });
    EXPECT_EQ(on, (std::vector<std::string>{"crop on win:0 entry:3", "source win:0 source:3"}));
    EXPECT_EQ(m->PM_INPUT_OFFSET_EN[0], 1u);

    const std::vector<std::string> off = diffOps([&] {
        write([&] { ram->setWord(srcWord, SRC_DVI); });
        pass();
    });
    EXPECT_EQ(off, (std::vector<std::string>{"crop off win:0", "source win:0 source:1"}));
    EXPECT_EQ(m->PM_INPUT_OFFSET_EN[0], 0u);
    EXPECT_EQ(m->PM_INPUT[0], uint32_t(c331_manage::qevApi_inputCvtC331(SRC_DVI)));
}

TEST_F(PassTest, EdidChangesOfTwoInputsGiveOneRequestAPassAndNoneIsLost) {
    src_mgr->edid_written[1] = 1;
    write([&] {
        ram->setWord(ramEdid(3) + RAM_TIMING_WIDTH, 1280);
        ram->setWord(ramEdid(1) + RAM_TIMING_HZ, 50);
    });
    pass();
    EXPECT_EQ(src_mgr->edid_write_req[1], 1);
    EXPECT_EQ(src_mgr->edid_written[1], 0);
    EXPECT_EQ(src_mgr->edid_write_req[3], 0) << "one request a pass";
    EXPECT_EQ(m->para_change_flag, 1) << "input 3 waits for the next pass";

    pass();
    EXPECT_EQ(src_mgr->edid_write_req[3], 1);
    EXPECT_EQ(m->para_change_flag, 0);
}

// Changes handed to the FPGA and source managers as request flags.
TEST_F(PassTest, RequestFlags) {
    struct Case {
        const char* name;
        std::function<void(QevRamPara*)> change;
        std::function<bool(fpga_manage*, varkosource*)> raised;
    };
    const Case cases[] = {
        {"audio of window 3, not the audio window",
         [](QevRamPara* r) { r->ram_para[ramWin(3) + RAM_WIN_AUDIO_FLAGS] ^= RAM_WIN_AUDIO_ON; },
         [](fpga_manage*, varkosource* s) { return s->audio_switch_req == 1; }},
        {"source of the audio window",
         [](QevRamPara* r) {
             r->setWord(RAM_AUDIO_WIN, 0);
             r->setWord(ramWin(0) + RAM_WIN_SOURCE, (r->word(ramWin(0) + RAM_WIN_SOURCE) + 1) % 6);
         },
         [](fpga_manage*, varkosource* s) { return s->audio_switch_req == 1; }},
        {"screen off", [](QevRamPara* r) { r->setWord(RAM_SCREEN_OFF, 1); },
         [](fpga_manage* f, varkosource*) { return f->output_status_flag == 1; }},
        {"brightness", [](QevRamPara* r) { r->setWord(RAM_BRIGHTNESS, r->word(RAM_BRIGHTNESS) ^ 1); },
         [](fpga_manage* f, varkosource*) { return f->set_bri_flag == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fpga->set_bri_flag = fpga->set_lcd_flag = fpga->output_status_flag = 0;
        src_mgr->audio_switch_req = 0;
        EXPECT_FALSE(c.raised(fpga, src_mgr));
        write([&] { c.change(ram); });
        pass();
        EXPECT_TRUE(c.raised(fpga, src_mgr));
    }
}

TEST_F(PassTest, FadeTimesAndPatternAndOsd) {
    write([&] {
        ram->setWord(RAM_WIN_FADE_TIMES + 4 * 2, 12);       // window 2 fade-in
        ram->setWord(RAM_WIN_FADE_TIMES + 4 * 5 + 2, 7);   // window 5 fade-out
        ram->setWord(RAM_OSD_ON, 1);
    });
    pass();
    EXPECT_EQ(m->PM_FADE_IN[2], 12u);
    EXPECT_EQ(m->PM_FADE_OUT[5], 7u);
    EXPECT_EQ(m->PM_OSD_EN, 1);
    EXPECT_EQ(g_osd_update, 0) << "the OSD file is read in the same pass";

    write([&] { ram->ram_para[RAM_TEST_PATTERN] = 3; });
    pass();
    EXPECT_TRUE(m->qevApi_IsPatternGen());
}

TEST_F(PassTest, DebugByte34RunsTheLowestBitOnly) {
    struct Case {
        uint8_t bits;
        unsigned bank;    // pattern bank whose mode register the action writes
        unsigned mode;
        unsigned untouched;   // bank it must leave alone
    };
    const Case cases[] = {
        {0x03, 0x48, 137, 0x08},   // bit 0: input bar only
        {0x06, 0x08, 9, 0x48},     // bit 1: output bar only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        chip->setReg(c.bank, 0x57, 0);
        chip->setReg(c.untouched, 0x57, 0x5A);
        write([&] { ram->RAM_REG_BLOCK[RAM_REG_DEBUG_ACTION] = c.bits; });
        pass();
        EXPECT_EQ(reg(c.bank, 0x57), c.mode);
        EXPECT_EQ(reg(c.untouched, 0x57), 0x5Au);
        EXPECT_EQ(ram->RAM_REG_BLOCK[RAM_REG_DEBUG_ACTION], 0);
    }
    // Bit 2 switches every bar off.
    write([&] { ram->RAM_REG_BLOCK[RAM_REG_DEBUG_ACTION] = 0x04; });
    pass();
    for (unsigned bank : {0x08u, 0x18u, 0x28u, 0x38u, 0x48u, 0x58u}) EXPECT_EQ(reg(bank, 0x57), 0u);

    // Bytes 35 and 36 are cleared once run.
    write([&] {
        ram->RAM_REG_BLOCK[RAM_REG_DEBUG_PARAM] = 7;   // dump 6: white background
        ram->RAM_REG_BLOCK[RAM_REG_DEBUG_PRINT] = 1;
    });
    pass();
    EXPECT_EQ(reg(0x08, 0x49, 3), 0xFFFFFFu);
    EXPECT_EQ(ram->RAM_REG_BLOCK[RAM_REG_DEBUG_PARAM], 0);
    EXPECT_EQ(ram->RAM_REG_BLOCK[RAM_REG_DEBUG_PRINT], 0);
}

TEST_F(PassTest, NoInputFollowUpWhileTheTestPatternIsOn) {
    const uint32_t port = m->PM_INPUT[0];
    ASSERT_LT(port, 6u);
    m->pattern_on = 1;
    m->PI_UPDATE[port] = 1;
    pass();
    EXPECT_EQ(m->PI_UPDATE[port], 1u);
    EXPECT_TRUE(chip->accesses().empty());

    m->pattern_on = 0;
    m->PI_FORCE_UPD[port] = 1;
    pass();
    EXPECT_EQ(m->PI_UPDATE[port], 0u);
    EXPECT_EQ(m->PI_FORCE_UPD[port], 0u);
    EXPECT_FALSE(chip->accesses().empty()) << "the window of the port was set up again";
}

// ---- LED-size hand-off with the FPGA manager -----------------------------------------

TEST_F(PassTest, LedSizeWaitReleasesTheMutexAndEndsWhenTheFpgaManagerIsDone) {
    g_force_bkcolor = 2;   // FPGA up
    g_set_led_para = 1;
    write([&] {
        ram->setWord(RAM_LED_WIDTH, 2560);
        ram->setWord(RAM_BRIGHTNESS, ram->word(RAM_BRIGHTNESS) ^ 1);
    });
    pass();
    EXPECT_EQ(m->para_change_flag, 1);
    EXPECT_EQ(fpga->set_bri_flag, 0) << "the whole pass waits for the panel";
    ASSERT_TRUE(m->para_mutex.try_lock()) << "a writer can get in while it waits";
    m->para_mutex.unlock();
    EXPECT_TRUE(signals_.empty());

    G_timeTicks += 50;
    {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        g_set_led_para = 0;
    }
    const std::vector<std::string> ops = diffOps([&] { pass(); });
    EXPECT_EQ(countOf(ops, "panel set-up"), 1);
    EXPECT_EQ(m->pnl.width, 2560);
    EXPECT_EQ(g_set_led_para, 2);
    EXPECT_EQ(fpga->set_bri_flag, 1);
    EXPECT_EQ(m->para_change_flag, 0);
}

TEST_F(PassTest, LedSizeWaitIsBoundedAndThePanelWaitsForTheHandOff) {
    struct Case {
        const char* name;
        uint8_t forceBk;
        unsigned ticks;   // ticks after the first try
    };
    const Case cases[] = {
        {"FPGA not up: nothing to wait for", 1, 0},
        {"FPGA up but its steps never end", 2, c331_manage::kLedParaWaitTicks},
    };
    uint16_t width = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_force_bkcolor = c.forceBk;
        g_set_led_para = 1;
        fpga->set_bri_flag = 0;
        width += 8;
        write([&] {
            ram->setWord(RAM_LED_WIDTH, width);
            ram->setWord(RAM_BRIGHTNESS, ram->word(RAM_BRIGHTNESS) ^ 1);
        });
        pass();
        G_timeTicks += c.ticks;
        std::vector<std::string> ops = diffOps([&] { pass(); });
        EXPECT_EQ(fpga->set_bri_flag, 1) << "the rest of the change is applied";
        EXPECT_EQ(m->para_change_flag, 0);
        EXPECT_FALSE(has(ops, "panel set-up")) << "never while g_set_led_para is 1";
        EXPECT_NE(m->pnl.width, width);
        EXPECT_EQ(g_set_led_para, 1);

        // Passes while the FPGA manager still holds it leave the panel be.
        ops = diffOps([&] { pass(); });
        EXPECT_TRUE(ops.empty());

        {
            std::lock_guard lock(Utils::_led_para_init_mutex);
            g_set_led_para = 0;
        }
        ops = diffOps([&] { pass(); });
        EXPECT_EQ(countOf(ops, "panel set-up"), 1);
        EXPECT_EQ(m->pnl.width, width);
        EXPECT_EQ(g_set_led_para, 2);
        EXPECT_EQ(m->para_change_flag, 0);
    }
}

// ---- the real thread ---------------------------------------------------------------------

class RealThreadTest : public ThreadTest {
protected:
    // The manager as start-up makes it, its thread running, once it has
    // opened the FPGA manager's gate (the fixture deletes it).
    c331_manage* startThread() {
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = nullptr;
        m = c331_manage::pInstance();
        started_ = waitUntil([] { return g_fpga_c331_start == 1; }, std::chrono::seconds(30), WaitEvents::Skip);
        return m;
    }
    bool started_ = false;
};

TEST_F(RealThreadTest, TheThreadStartsTheChipOpensTheGateAndAppliesChanges) {
    delete c331_manage::p_c331_manage;
    c331_manage::p_c331_manage = nullptr;
    c331_manage* t = c331_manage::pInstance();
    m = t;

    auto waitFor = [](const std::function<bool()>& pred) {
        return waitUntil(pred, std::chrono::seconds(30), WaitEvents::Skip);
    };
    ASSERT_TRUE(waitFor([] { return g_fpga_c331_start == 1; }));
    EXPECT_EQ(t->init_state, 6);

    write([&] { ram->setWord(RAM_BRIGHTNESS, ram->word(RAM_BRIGHTNESS) ^ 1); });
    EXPECT_TRUE(waitFor([&] { return fpga->set_bri_flag == 1; }));
    EXPECT_TRUE(waitFor([&] { return t->para_change_flag == 0; }));

    t->stop();   // the fixture deletes the object
}

// A PC parameter write (group 0xB0, brightness) that arrives while the thread
// is idle is applied at the tick it arrives: the clock is moved only by the
// thread's own waits, and the write lands on its tick from inside them.
TEST_F(RealThreadTest, APcParameterWriteIsAppliedAtTheTickItArrives) {
    c331_manage* t = startThread();
    ASSERT_TRUE(started_);

    std::atomic<unsigned> appliedAt{0};
    QObject::connect(ram, &QevRamPara::sig_update_para, [&](int code) {
        if (code == 1 && appliedAt == 0) appliedAt = G_timeTicks.load();
    });
    message_deal dispatcher;
    dispatcher.body_capacity = 4096;
    const unsigned writeAt = G_timeTicks + 50;
    std::atomic<bool> written{false};
    pf::clock::setTickListener([&](unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (++G_timeTicks != writeAt) continue;
            std::vector<uint8_t> body(dispatcher.body_capacity);
            const uint8_t request[] = {0x01, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, 0xB0, 0x31, 0, 6, 77, 0};
            std::copy(std::begin(request), std::end(request), body.begin());
            dispatcher.message_group_deal(body.data(), sizeof request, 5);
            written = true;
        }
    });
    const bool applied = waitUntil([&] { return appliedAt != 0; }, std::chrono::seconds(30), WaitEvents::Skip);
    t->stop();   // the fixture deletes the object
    pf::clock::setTickListener([](unsigned n) { G_timeTicks += n; });
    ASSERT_TRUE(written);
    ASSERT_TRUE(applied);
    EXPECT_EQ(appliedAt, writeAt);
    EXPECT_EQ(ram->word(RAM_BRIGHTNESS), 77);
    EXPECT_EQ(fpga->set_bri_flag, 1);
}

// Real time: each writer of what an idle pass checks wakes the thread, so its
// change starts a pass at once instead of at the end of the idle wait (one
// tick). Each hand-off is timed from the write to the pass's first access to
// the chip, at random points of the wait.
TEST_F(RealThreadTest, EachHandOffStartsAPassAtOnce) {
    using Clock = std::chrono::steady_clock;
    // The time of the first chip access after it is armed.
    struct FirstAccess : sim::ScalerPeripheral {
        std::atomic<int64_t> at{0};
        void written(sim::ScalerChip&, uint8_t, uint8_t, uint8_t) override { mark(); }
        bool read(sim::ScalerChip&, uint8_t, uint8_t, uint8_t&) override {
            mark();
            return false;
        }
        void mark() {
            int64_t none = 0;
            at.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        }
    };
    auto first = std::make_shared<FirstAccess>();
    chip->addPeripheral(first);

    pf::clock::setVirtual(false);
    c331_manage* t = startThread();
    ASSERT_TRUE(started_);
    // A wake-up (well under a millisecond on a quiet machine) stands out from
    // the end of a 400 ms wait even on a loaded machine or under a sanitizer.
    t->idle_wait_us = 400000;
    constexpr double kAtOnceMs = 50.0;
    // The FPGA is up: a pass that applies anything starts by lifting the
    // forced colour, and one held by the LED size keeps its flag raised.
    g_force_bkcolor = 0;
    const int port = static_cast<int>(t->PM_INPUT[0]);
    HdmiInfo& record = src_mgr->hdminfo[c331_manage::qevApi_GetPortDevId(port)];
    chip->setPortTiming(port, 2200, 1125, 1000, 450000, 1920);

    struct HandOff {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> raise;
        std::function<bool()> done;   // the pass has taken the hand-off whole
    };
    const auto flagTaken = [&] { return t->para_change_flag == 0; };
    const HandOff handOffs[] = {
        {"parameter write", [] {}, [&] { write([&] { ram->setWord(RAM_CONTRAST, ram->word(RAM_CONTRAST) ^ 1); }); },
         flagTaken},
        {"OSD window update", [] {}, [&] { t->osd_win_update = 1; }, [&] { return t->osd_win_update == 0; }},
        {"LED size released by the FPGA manager",
         [&] {
             {
                 std::lock_guard lock(Utils::_led_para_init_mutex);
                 g_set_led_para = 1;
             }
             write([&] { ram->setWord(RAM_LED_WIDTH, ram->word(RAM_LED_WIDTH) ^ 1); });
         },
         [] {
             std::lock_guard lock(Utils::_led_para_init_mutex);
             g_set_led_para = 0;
         },
         [&] { return flagTaken() && g_set_led_para == 2; }},
        // Last: from here on the input is measured on every pass.
        {"input timing record",
         [&] {
             ScalerHandOffLock lock(&Utils::_source_hdminfo_mutex);
             record.stable = 0;
         },
         [&] {
             ScalerHandOffLock lock(&Utils::_source_hdminfo_mutex);
             record = HdmiInfo{1920, 44, 148, 1, 2200, 1080, 5, 36, 1, 1125, 148.5f, 0, 0, 0, 0, 0, 1};
         },
         [] { return true; }},
    };
    std::mt19937 rng(7);
    // The thread sleeps in its idle wait with nothing handed to it: every
    // pass started so far has ended, however long a loaded machine took.
    const auto threadIdle = [] { return scalerWakeup().idle(); };
    for (const HandOff& h : handOffs) {
        SCOPED_TRACE(h.what);
        std::vector<double> ms;
        for (int trial = 0; trial < 15; ++trial) {
            h.prepare();
            ASSERT_TRUE(waitUntil(threadIdle, std::chrono::seconds(5), WaitEvents::Skip));
            first->at = 0;
            // Somewhere inside the thread's idle wait.
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 10000));
            ASSERT_EQ(first->at, 0) << "an idle pass touched the chip";
            const auto t0 = Clock::now();
            h.raise();
            ASSERT_TRUE(waitUntil([&] { return first->at != 0; }, std::chrono::seconds(2), WaitEvents::Skip));
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::duration(first->at) - t0.time_since_epoch())
                             .count());
            // The pass runs to its end before the next hand-off is prepared.
            ASSERT_TRUE(waitUntil(h.done, std::chrono::seconds(2), WaitEvents::Skip));
            ASSERT_TRUE(waitUntil(threadIdle, std::chrono::seconds(5), WaitEvents::Skip));
        }
        std::sort(ms.begin(), ms.end());
        EXPECT_LT(ms[ms.size() / 2], kAtOnceMs) << "median of " << ms.size() << " hand-offs, slowest " << ms.back() << " ms";
    }
    t->stop();   // the fixture deletes the object
    pf::clock::setVirtual(true);
}

// Real time: the idle thread passes once a tick, not every millisecond.
TEST_F(RealThreadTest, IdleThreadWakesAboutOnceATick) {
    pf::clock::setVirtual(false);
    c331_manage* t = startThread();
    ASSERT_TRUE(started_);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long before = threadSwitches("scaler");
    ASSERT_GE(before, 0) << "the thread names itself by its role";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long wakeups = threadSwitches("scaler") - before;
    t->stop();
    pf::clock::setVirtual(true);
    EXPECT_GE(wakeups, 20) << "the tick's fallback pass";
    EXPECT_LE(wakeups, 200);
}
