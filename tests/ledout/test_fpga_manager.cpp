// The FPGA manager's pass on the simulated board: bring-up of FPGA 0 on
// virtual time, the ways it fails, the hand-offs from the scaler manager,
// link watching and the screen-control requests.
#include <gtest/gtest.h>

#include <QMutexLocker>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/global.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "core/utils.h"
#include "comm/message_deal.h"
#include "fpga_manager_support.h"
#include "offset_support.h"
#include "sim/fpga/fpga_flash.h"

namespace {

// Register 31 of a live FPGA is its build year in BCD, 0x19..0x30.
TEST_F(FpgaManagerTest, BringUpOnVirtualTime) {
    std::vector<std::pair<int, unsigned>> vbo = {{0, G_timeTicks}}, check;   // (step, tick) as each was reached
    release();
    for (int i = 0; i < 3000 && fpga->get_fpga_status() == 0; ++i) {
        pass();
        const int v = fpga->vbo_init_step[0], c = fpga->power_check_step[0];
        if (vbo.empty() || vbo.back().first != v) vbo.push_back({v, G_timeTicks});
        if (fpga->vbo_init_step[0] == fpga_manage::VBO_DONE && (check.empty() || check.back().first != c))
            check.push_back({c, G_timeTicks});
    }
    ASSERT_EQ(fpga->get_fpga_status(), 1u);
    std::vector<int> steps;
    for (auto& s : vbo) steps.push_back(s.first);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 5, 6, 7}));
    for (size_t i = 2; i + 1 < vbo.size(); ++i)
        EXPECT_GE(vbo[i].second - vbo[i - 1].second, 31u) << "step " << vbo[i].first;
    steps.clear();
    for (auto& s : check) steps.push_back(s.first);
    // Step 0 passes on to 7 in the pass of V-by-One step 6.
    EXPECT_EQ(steps, (std::vector<int>{7, 1, 8, 2, 9, 10, 3, 14, 15, 18}));
    EXPECT_GT(check[1].second - check[0].second, 70u) << "the picture is measured after more than 70 ticks";
    EXPECT_EQ(g_force_bkcolor, 0);
    EXPECT_EQ(fpga->ram_check_ok[0], 1);
    // fpgainit loaded the parameter RAM: the port numbers are in the FPGA.
    EXPECT_EQ(chip().ram(fpga_ram::PARA, fpga_para::PORT_NUMBERS, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(fpga->reg(fpga_reg::FPGA_STATE), fpga_reg::STATE_UP);
}

TEST_F(FpgaManagerTest, NothingHappensUntilTheSourceManagerReleasesTheFpga) {
    fpga->pad_s5p210_a = fpga_pad::HIGH;   // the line alone is not enough
    pc_cmd.set(G_timeTicks.load());
    pf::trace::clear();
    pass(500);
    EXPECT_EQ(fpga->get_fpga_status(), 0u);
    EXPECT_EQ(fpga->vbo_init_step[0], 0);
    EXPECT_FALSE(pc_cmd.valid()) << "the PC command flag still expires";
    for (const std::string& l : trace()) EXPECT_EQ(l.find("/dev/spidev32766.1"), std::string::npos) << l;
}

struct Failure {
    const char* name;
    std::function<void(FpgaManagerTest&)> arrange;   // before the release
    std::function<void(FpgaManagerTest&)> midway;    // once, after 200 passes
    bool comesUp;
    int resets;                                       // resets of FPGA 0 seen
};

TEST_F(FpgaManagerTest, FailuresOfTheBringUp) {
    const Failure cases[] = {
        {"build year 24 restarts at step 1", [](FpgaManagerTest& t) { t.chip().buildYear = 0x18; }, nullptr, false, 0},
        {"build year 49 restarts at step 1", [](FpgaManagerTest& t) { t.chip().buildYear = 0x31; }, nullptr, false, 0},
        {"build year 25 is accepted", [](FpgaManagerTest& t) { t.chip().buildYear = 0x19; }, nullptr, true, 0},
        {"build year 48 is accepted", [](FpgaManagerTest& t) { t.chip().buildYear = 0x30; }, nullptr, true, 0},
        {"step 2 always failing: two resets, then on",
         [](FpgaManagerTest& t) { t.chip().vboStartFails = true; }, nullptr, true, 2},
        {"parameter RAM check mismatch resets until the RAM holds",
         [](FpgaManagerTest& t) { t.chip().paraWritesLost = true; },
         [](FpgaManagerTest& t) { t.chip().paraWritesLost = false; }, true, 1},
        {"picture measurement out of range: no further than step 7",
         [](FpgaManagerTest& t) { t.chip().measureFails = true; }, nullptr, false, 0},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.arrange) c.arrange(*this);
        release();
        int resets = 0;
        bool wasPending = false;
        for (int i = 0; i < 4000 && fpga->get_fpga_status() == 0; ++i) {
            pass();
            if (i == 200 && c.midway) c.midway(*this);
            if (fpga->rst_pending[0] && !wasPending) ++resets;
            wasPending = fpga->rst_pending[0];
        }
        EXPECT_EQ(fpga->get_fpga_status(), c.comesUp ? 1u : 0u);
        EXPECT_EQ(resets, c.resets);
    }
}

// Only the marker 0xAA is a record: 0xAB gives the defaults, whose bytes
// 96..127 (port 0's count 2 among them) are not cleared.
// Only the marker 0xAA is a record: 0xAB gives the defaults, whose bytes
// 96..127 (port 0's count 2 among them) are not cleared.
TEST_F(FpgaManagerTest, FlashRecordMarker) {
    for (uint8_t marker : {0xAA, 0xAB}) {
        SCOPED_TRACE(marker);
        fresh();
        board().fpgaFlash->load(fpga_flash_rec::PARA_IMAGE, std::vector<uint8_t>(1024, 0x77));
        board().fpgaFlash->load(fpga_flash_rec::PARA_MARKER, {marker});
        bringUp();
        const uint8_t* image = fpga->MCU_RAM_PARA_func[0];
        EXPECT_EQ(image[5], marker == 0xAA ? 0x77 : fpga_manage::RAM1[5]);
        EXPECT_EQ(image[100], marker == 0xAA ? 0x00 : 0x02);
        EXPECT_EQ(image[127], 0x00);
    }
}

// A health check that finds a dead build year resets the FPGA as any other
// reset does: the line held low for at least 201 ticks, then the V-by-One
// start from step 1, the parameter RAM loaded again, the power-up check, and
// the card search on the ports again. The fault comes from sim/fpga.conf.
TEST_F(FpgaManagerTest, FailedHealthCheckResetsTheFpga) {
    writeFile("/sim/fpga.conf", "# faults\nhealth_fail_at = 35\n");
    const uint64_t start = pf::clock::nowUs();
    fresh();   // the board starts and reads the file
    bringUp();
    const unsigned powerOns = chip().powerOns();
    pf::trace::clear();
    ASSERT_GE(passUntil([&] { return fpga->get_fpga_status() == 0; }, 4000), 0);
    EXPECT_GE(pf::clock::nowUs() - start, 35000000u);
    EXPECT_LT(pf::clock::nowUs() - start, 35050000u) << "found within a few passes";
    EXPECT_EQ(fpga->reg(fpga_reg::FPGA_STATE), fpga_reg::STATE_NOT_READY);
    ASSERT_TRUE(chip().inReset()) << "the reset line goes low on the pass that found it";
    const unsigned low = G_timeTicks;

    std::vector<int> vbo;
    bool paraLoaded = false;
    unsigned on = 0;
    for (int i = 0; i < 3000 && fpga->get_fpga_status() == 0; ++i) {
        pass();
        if (!on && chip().powerOns() > powerOns) {
            on = G_timeTicks;
            wall().clearLog();

        }
        if (vbo.empty() || vbo.back() != fpga->vbo_init_step[0]) vbo.push_back(fpga->vbo_init_step[0]);
        paraLoaded = paraLoaded || chip().ram(fpga_ram::PARA, fpga_para::PORT_NUMBERS, 2) == std::vector<uint8_t>{1, 2};
    }
    ASSERT_EQ(fpga->get_fpga_status(), 1u);
    EXPECT_EQ(chip().powerOns(), powerOns + 1);
    EXPECT_GE(on - low, 201u) << "reset pulse";
    EXPECT_EQ(vbo, (std::vector<int>{fpga_manage::VBO_DONE, 1, 2, 3, 5, 6, 7})) << "the V-by-One start from step 1";
    EXPECT_TRUE(paraLoaded) << "the parameter RAM is written again after the power-on";
    EXPECT_EQ(chip().reg(fpga_reg::VERSION_YEAR), sim::FpgaChip::kBuildYear) << "good again after the power-on";

    pass(200);
    std::vector<int> searched;
    for (const auto& e : wall().log())
        if (!e.answer && e.bytes.size() == rcv::SEARCH_LEN && e.bytes[rcv::GROUP] == rcv::RCV_GROUP_SEARCH)
            searched.push_back(e.port);
    EXPECT_NE(std::find(searched.begin(), searched.end(), 0), searched.end()) << "the ports are searched again";
    EXPECT_EQ(fpga->get_port_card_num(0), wall().port(0).cards);

    // The run's trace marks the fault and the reset line.
    std::vector<std::string> marks;
    for (const std::string& l : trace())
        if (l.rfind("# fpga0", 0) == 0) marks.push_back(l);
    EXPECT_EQ(marks, (std::vector<std::string>{"# fpga0 health check fails", "# fpga0 reset low", "# fpga0 power-on"}));
    EXPECT_NE(readFile("/data/varkojy/log/zadEnglneLog").find("FPGA 1 failed its health check"), std::string::npos);
}

// The PC's parameter save keeps the port areas so that the device shows the
// same picture after a restart: with an output offset applied, the areas the
// FPGA gets after the restart are those it had before the save.
TEST_F(FpgaManagerTest, OutputOffsetAfterAParameterSaveAndRestart) {
    OffsetSave s(*this);
    bringUp();
    const std::vector<uint16_t> plain = s.areas();
    s.setOffset(10, 5);
    const std::vector<uint16_t> shown = s.areas();
    ASSERT_EQ(shown[2], plain[2] + 10) << "port 0 moved by the offset";
    s.save();
    s.restart();
    EXPECT_EQ(s.areas(), shown) << "the same picture after the restart";

    // Saved and restarted again, and then the offset taken back.
    s.save();
    s.restart();
    EXPECT_EQ(s.areas(), shown);
    s.setOffset(0, 0);
    EXPECT_EQ(s.areas(), plain);
}

// A first start without a saved record shows the default areas with the
// offset the parameter file gives, as it shows them after a save and a
// restart.
TEST_F(FpgaManagerTest, OutputOffsetOnAStartWithoutASavedRecord) {
    OffsetSave s(*this);
    ram->setWord(RAM_OUT_OFFSET_X, 10);
    ram->setWord(RAM_OUT_OFFSET_Y, 5);
    bringUp();
    const std::vector<uint16_t> shown = s.areas();
    EXPECT_EQ(shown, s.withOffset(s.pcAreas())) << "the start applies the offset";
    s.save();
    s.restart();
    EXPECT_EQ(s.areas(), shown) << "the same picture after a save and a restart";
}

// The PC reads and writes the parameter RAM without the output offset (the
// readback copy); a save after either keeps what the PC saw or set.
TEST_F(FpgaManagerTest, OutputOffsetAfterAPcAccessAndASave) {
    OffsetSave s(*this);
    bringUp();
    const std::vector<uint16_t> plain = s.areas();
    s.setOffset(10, 5);
    const std::vector<uint16_t> shown = s.areas();
    EXPECT_EQ(s.pcReadPort0(), (std::vector<uint16_t>{plain[2], plain[3]})) << "read without the offset";
    s.save();
    s.restart();
    EXPECT_EQ(s.areas(), shown) << "a read changes nothing the save keeps";
    EXPECT_EQ(s.imageAreas(), shown) << "nor the live image";

    s.pcWritePort0(100, 50);
    s.save();
    s.restart();
    EXPECT_EQ(s.pcReadPort0(), (std::vector<uint16_t>{100, 50}));
    EXPECT_EQ(s.areas()[2], 110) << "the offset applied to what the PC wrote";
    s.setOffset(0, 0);
    const std::vector<uint16_t> now = s.areas();
    EXPECT_EQ(now[2], 100);
    EXPECT_EQ(now[3], 50);
}

// With one output channel a PC read answers half the monitor width; the
// image, which goes back to the FPGA and into the saved record, keeps the
// FPGA's value however many reads come, whether or not they cover it.
TEST_F(FpgaManagerTest, HalvedMonitorWidthIsOnlyInTheAnswer) {
    bringUp();
    uint8_t out[4] = {};
    fpga->para_pc_read(0, fpga_para::MONITOR, 2, out, false);
    const uint16_t width = uint16_t(out[0] | out[1] << 8);
    ASSERT_GT(width, 1) << "the FPGA measures a width";
    for (int i = 0; i < 3; ++i) fpga->para_pc_read(0, 8, 4, out, true);
    EXPECT_EQ(fpga->para16(0, fpga_para::MONITOR), width) << "reads that do not cover it leave the image";
    fpga->para_pc_read(0, fpga_para::MONITOR, 2, out, true);
    EXPECT_EQ(out[0] | out[1] << 8, width / 2) << "the answer halved";
    fpga->para_pc_read(0, fpga_para::MONITOR + 1, 1, out, true);
    EXPECT_EQ(out[0], uint8_t((width / 2) >> 8)) << "its high byte read alone";
    EXPECT_EQ(fpga->para16(0, fpga_para::MONITOR), width) << "the image keeps the FPGA's value";
}

// A PC write of the areas under an output offset shows at once as the PC
// reads it plus the offset, the whole picture alike, and stays so through
// the PC's commit, an offset commit, a save and a restart.
TEST_F(FpgaManagerTest, PcWriteUnderAnOutputOffsetShowsAtOnce) {
    struct Case {
        const char* what;
        uint16_t ox, oy;
        unsigned at;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> low(64), ports4to7(32), ports8to15(64);
    for (size_t i = 0; i < low.size(); ++i) low[i] = uint8_t(3 * i + 1);
    for (size_t i = 0; i < ports4to7.size(); ++i) ports4to7[i] = uint8_t(5 * i + 2);
    for (size_t i = 0; i < ports8to15.size(); ++i) ports8to15[i] = uint8_t(7 * i + 3);
    const Case cases[] = {
        {"port 0 at (100,50)", 10, 5, 8, {100, 0, 50, 0}},
        {"port 0 x, its low byte alone, the sum carrying into the high byte", 10, 5, 8, {0xF8}},
        {"port 0 y high byte, then its width", 10, 5, 11, {1, 0x80, 2}},
        {"port 3 x high byte and y (x at an odd offset)", 10, 5, 44, {1, 2, 0}},
        {"picture size", 10, 5, 60, {0x80, 7, 0x38, 4}},
        {"ports 0-3 and the picture area in one write", 10, 5, 0, low},
        {"ports 4-7", 10, 5, 520, ports4to7},
        {"ports 8-15", 10, 5, 576, ports8to15},
        {"a negative offset wrapping", 0xFFF0, 0xFFFB, 8, {5, 0, 3, 0}},
        {"no offset", 0, 0, 8, {100, 0, 50, 0}},
    };
    OffsetSave s(*this);
    bringUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.setOffset(c.ox, c.oy);
        ASSERT_EQ(s.pcWrite(c.at, c.bytes), 0);
        EXPECT_EQ(s.pcRead(c.at, unsigned(c.bytes.size())), c.bytes) << "the PC reads what it wrote";
        const std::vector<uint16_t> shown = s.areas();
        EXPECT_EQ(shown, s.withOffset(s.pcAreas())) << "the FPGA shows it with the offset at once";
        EXPECT_EQ(s.imageAreas(), shown) << "the live image as the FPGA";

        s.pcCommit();
        EXPECT_EQ(s.areas(), shown) << "after the PC's commit";
        s.setOffset(c.ox, c.oy);
        EXPECT_EQ(s.areas(), shown) << "after an offset commit";
        s.save();
        s.restart();
        EXPECT_EQ(s.areas(), shown) << "after a save and a restart";
        EXPECT_EQ(s.pcRead(c.at, unsigned(c.bytes.size())), c.bytes) << "read after the restart";
    }

    // FPGA 1 is never loaded on this board: a write there is refused and
    // changes neither its image nor its readback copy.
    s.setOffset(10, 5);
    EXPECT_EQ(s.pcWrite(8, {100, 0, 50, 0}, 2), 1);
    EXPECT_EQ(fpga->para16(1, 8), 0);
    EXPECT_EQ(fpga->para16(1, 10), 0);
    EXPECT_EQ(fpga_manage::MCU_RAM_ETH_BACK_PARA_func[1][4], 0);
}

TEST_F(FpgaManagerTest, PowerOkNeverSetEndsAfterTheResetsAreSpent) {
    pf::trace::capture(false);   // a long run
    chip().powerOkFails = true;
    release();
    int resets = 0;
    bool wasPending = false;
    int i = 0;
    for (; i < 200000 && fpga->get_fpga_status() == 0; ++i) {
        pass();
        if (fpga->rst_pending[0] && !wasPending) ++resets;
        wasPending = fpga->rst_pending[0];
    }
    EXPECT_EQ(fpga->get_fpga_status(), 1u);
    EXPECT_EQ(resets, fpga_manage::kMaxPowerResets + 1);
    pass(5000);
    EXPECT_EQ(fpga->get_fpga_status(), 1u) << "no further reset";
    EXPECT_EQ(fpga->power_check_resets[0], fpga_manage::kMaxPowerResets + 1);
}

// ---- hand-offs ----

TEST_F(FpgaManagerTest, FlagsRaisedWhileDownApplyOnceUp) {
    ram->setWord(RAM_SCREEN_OFF, 1);
    fpga->output_status_flag = 1;
    fpga->set_lcd_flag = 1;
    fpga->set_bri_flag = 1;
    g_set_led_para = 1;
    pass(100);
    EXPECT_EQ(fpga->output_status_flag, 1);
    EXPECT_EQ(fpga->set_lcd_flag, 1);
    EXPECT_EQ(fpga->set_bri_flag, 1);
    EXPECT_EQ(g_set_led_setup, 0) << "the LED-size hand-over waits for the FPGA";
    bringUp();
    pass();
    EXPECT_EQ(fpga->output_status_flag, 0);
    EXPECT_EQ(fpga->set_lcd_flag, 0);
    EXPECT_EQ(fpga->set_bri_flag, 0);
    EXPECT_TRUE(chip().reg(fpga_reg::SCREEN_CTRL) & 0x04) << "screen off: black";
    EXPECT_TRUE(chip().reg(fpga_reg::CMD_CTRL) & 0x01);
}

TEST_F(FpgaManagerTest, ScreenOffValueGivesBlackOrPicture) {
    bringUp();
    for (uint16_t off : {0, 1, 2, 0}) {
        ram->setWord(RAM_SCREEN_OFF, off);
        fpga->output_status_flag = 1;
        pass();
        EXPECT_EQ(fpga->output_status_flag, 0);
        EXPECT_EQ((chip().reg(fpga_reg::SCREEN_CTRL) & 0x04) != 0, off != 0) << off;
    }
}

TEST_F(FpgaManagerTest, RequestRaisedDuringAnApplyIsKept) {
    std::atomic<uint8_t> flag{1};
    QMutex m;
    fpga_manage::apply_handoff(flag, m, [&] {
        flag = 1;   // the scaler asks again while the FPGA is written
        return 1;
    });
    EXPECT_EQ(flag, 1);
    fpga_manage::apply_handoff(flag, m, [] { return 1; });
    EXPECT_EQ(flag, 0);
    flag = 1;
    fpga_manage::apply_handoff(flag, m, [] { return 0; });
    EXPECT_EQ(flag, 1) << "a refused apply keeps the request";
}

TEST_F(FpgaManagerTest, LedSizeHandOverSteps) {
    {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        g_set_led_para = 1;
        g_set_led_setup = 0;
    }
    pass(50);
    EXPECT_EQ(g_set_led_setup, 0) << "nothing while FPGA 0 is down";
    bringUp();
    std::vector<std::pair<int, unsigned>> steps;   // (setup, the manager's stamp) as each began
    for (int i = 0; i < 200; ++i) {
        const int s = g_set_led_para == 1 ? g_set_led_setup : 3;
        if (steps.empty() || steps.back().first != s) steps.push_back({s, fpga->led_para_tick});
        if (s == 1) {
            EXPECT_TRUE(chip().reg(fpga_reg::SCREEN_CTRL) & 0x04) << "black";
        } else if (s == 2) {
            EXPECT_FALSE(chip().reg(fpga_reg::START_CTRL) & 0x20) << "status 5";
        }
        if (s == 3) break;
        pass();
    }
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].first, 1);
    EXPECT_EQ(steps[1].first, 2);
    EXPECT_EQ(steps[2].first, 3);   // released
    EXPECT_GE(steps[1].second - steps[0].second, 11u);
    EXPECT_GE(steps[2].second - steps[1].second, 31u);
    EXPECT_EQ(g_set_led_setup, 0);
}

TEST_F(FpgaManagerTest, LedSizeHandOverValueTwoResetsTheFpga) {
    bringUp();
    {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        g_set_led_para = 2;
        g_set_led_setup = 1;
    }
    pass();
    EXPECT_EQ(g_set_led_para, 0);
    EXPECT_EQ(g_set_led_setup, 0);
    EXPECT_EQ(fpga->rst_pending[0], 1);
    EXPECT_EQ(fpga->pad_s5p210_a.value(), fpga_pad::LOW);
    EXPECT_GE(passUntil([&] { return fpga->get_fpga_status() == 1; }, 2000), 201);
}

TEST_F(FpgaManagerTest, ScreenControlTables) {
    bringUp();
    struct Case {
        int status;
        bool second;   // SCREEN_fpgactrl_status2
        unsigned reg;
        uint8_t mask, value;
    } cases[] = {
        {0, false, 0, 0x04, 0x04}, {1, false, 0, 0x04, 0x00}, {2, false, 0, 0x02, 0x02}, {3, false, 0, 0x02, 0x00},
        {4, false, 3, 0x20, 0x20}, {5, false, 3, 0x20, 0x00}, {7, false, 23, 0x01, 0x00}, {8, false, 23, 0x01, 0x01},
        {0, true, 0, 0x04, 0x04},  {4, true, 3, 0x20, 0x20},  {10, true, 23, 0x08, 0x08}, {11, true, 23, 0x08, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.second ? " (2)" : ""));
        chip().setReg(c.reg, static_cast<uint8_t>(c.value ^ c.mask));
        if (c.second)
            fpga->SCREEN_fpgactrl_status2(c.status, 0);
        else
            fpga->SCREEN_fpgactrl_status(c.status);
        EXPECT_EQ(chip().reg(c.reg) & c.mask, c.value);
    }
    const auto before = chip().reg(0);
    fpga->SCREEN_fpgactrl_status(6);   // no such request
    fpga->SCREEN_fpgactrl_status2(1, 0);
    EXPECT_EQ(chip().reg(0), before);
}

TEST_F(FpgaManagerTest, LinkChangeReportedOnlyOnceUp) {
    std::vector<int> codes;
    QObject::connect(ram, &QevRamPara::sig_update_para, [&](int c) { codes.push_back(c); });
    EXPECT_EQ(fpga->get_wlan_state(), 0u);
    bringUp();
    EXPECT_EQ(fpga->get_wlan_state(), 0x0003u);
    pass(100);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), SYNC_LINK_STATE), 1);
    EXPECT_EQ(fpga->link_state, 0x0003);
}
}  // namespace
