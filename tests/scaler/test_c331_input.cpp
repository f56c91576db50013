// Input ports, their timing and state, input channels, point-to-point
// memory and crops.
#include "scaler/scaler_fixture.h"

namespace {

using Inputs = ScalerTest;

// One window on source s covering the 1920 x 1080 canvas of one channel.
class OneWindow : public ScalerTest {
protected:
    // Puts the window into the parameter image before qevApi_PnlInit2, because that call builds
    // the window table from the image. Call it first in a test: load_hdmi and check_input_port
    // then find window 0 on this source, and port is valid only afterwards.
    void show(int s) {
        disableWindows();
        setWindow(0, 0, 0, 1920, 1080, static_cast<uint16_t>(s));
        m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
        port = c331_manage::qevApi_inputCvtC331(s);
    }
    // Holds 0 until show() has run, and 0 is itself a real port (that of source 3), so reading it
    // too early goes unnoticed.
    int port = 0;
};

// The table is its own inverse: ports 0 to 3 are 3 - s and ports 4 and 5 are 9 - s. Source 0 gives
// port 3, and port 3 gives source 0.
TEST(InputPorts, SourceToPortAndBack) {
    const int ports[6] = {3, 2, 1, 0, 5, 4};
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(c331_manage::qevApi_inputCvtC331(s), ports[s]);
        EXPECT_EQ(c331_manage::qevApi_GetPortDevId(ports[s]), s);
    }
    // The two directions treat bad input differently. A bad source gives 255, which is no port,
    // while bad port 9 gives source 3, the same answer as valid port 0, so a caller cannot tell
    // the two apart.
    EXPECT_EQ(c331_manage::qevApi_inputCvtC331(6), 255);
    EXPECT_EQ(c331_manage::qevApi_inputCvtC331(-1), 255);
    EXPECT_EQ(c331_manage::qevApi_GetPortDevId(9), 3);
}

// Runs the two steps in the order they depend on: load_hdmi copies the receiver's data into
// PI_HDMI_INFO, indexed by port and not by source, and check_input_port then measures the port and
// derives its state, rate and active area.
TEST_F(OneWindow, LiveInputIsDerivedAndItsWindowMarked) {
    show(SRC_HDMI1);
    ASSERT_EQ(port, 1);
    liveInput(SRC_HDMI1, 1920, 1080);
    m->load_hdmi();
    EXPECT_EQ(m->g_chg_input[0], 1u);
    EXPECT_EQ(m->PI_HDMI_INFO[1].Hact, 1920);
    m->check_input_port(m->spi_fd);
    EXPECT_EQ(m->PI_UPDATE[1], 1u);
    EXPECT_EQ(m->PI_STATE[1], static_cast<uint32_t>(PORT_PROGRESSIVE));
    EXPECT_NEAR(m->PI_FV[1], 60.0, 0.01);
    // The active area starts after sync and back porch: 44 + 148 = 192 pixels across and, below, 5
    // + 36 = 41 lines down.
    EXPECT_EQ(m->PI_ACT[1].hst, 44 + 148);
    EXPECT_EQ(m->PI_ACT[1].hw, 1920);
    EXPECT_EQ(m->PI_ACT[1].vst, 5 + 36);
    EXPECT_EQ(m->PI_ACT[1].vw, 1080);
    // Parallel port 1: single data rate and sync polarity with bit 2 set.
    EXPECT_EQ(reg(0x00, 0x18, 2) & 0x10, 0u);
    EXPECT_EQ(reg(0x06, 0x39), 4u);
    // Nothing changes on a second load.
    m->g_chg_input[0] = 0;
    m->load_hdmi();
    EXPECT_EQ(m->g_chg_input[0], 0u);
}

// A port is derived again only when its reading moves beyond a tolerance. Totals may differ by 2
// either way, and C and the period by 100, so that measuring jitter does not restart a running
// picture.
TEST_F(OneWindow, TotalsWithinTwoKeepThePort) {
    show(SRC_HDMI1);
    liveInput(SRC_HDMI1, 1920, 1080);
    m->load_hdmi();
    m->check_input_port(m->spi_fd);
    m->g_chg_input[0] = 0;
    // One sixtieth of 27,000,000 is 450000, the reading that belongs to 60 Hz.
    const uint32_t period = 27000000 / 60;
    struct Step {
        uint32_t htotal, vtotal, c, period;
        bool rederive;
    };
    const Step steps[] = {
        {2200 + 2, 1125, 1000, period, false},        // horizontal total moved by 2
        {2200, 1125 - 2, 1000 + 100, period + 100, false},
        {2200 + 3, 1125, 1000, period, true},         // by 3: re-derived
        {2200 + 3, 1125, 1000 + 101, period, true},   // C by 101
    };
    for (const Step& s : steps) {
        chip->setPortTiming(port, s.htotal, s.vtotal, s.c, s.period, 1920);
        // Each step compares with the previous reading; start from the base.
        m->PI_PORT_INFO[port][PINFO_HTOTAL] = 2200;
        m->PI_PORT_INFO[port][PINFO_VTOTAL] = 1125;
        m->PI_PORT_INFO[port][PINFO_C] = 1000;
        m->PI_PORT_INFO[port][PINFO_PERIOD] = period;
        m->check_input_port(m->spi_fd);
        // PI_UPDATE describes the latest check alone. It was 1 after the first derivation, so the
        // 0 expected in the first row also shows that each check clears it.
        EXPECT_EQ(m->PI_UPDATE[port], s.rederive ? 1u : 0u) << s.htotal << " " << s.c;
    }
    // The forced-update mark re-derives an unchanged port.
    chip->setPortTiming(port, 2200, 1125, 1000, period, 1920);
    // Takes in the base reading as the previous one, since the last row left a total of 2203
    // behind. The update below can then come only from the forced mark.
    m->check_input_port(m->spi_fd);
    m->PI_FORCE_UPD[port] = 1;
    m->check_input_port(m->spi_fd);
    EXPECT_EQ(m->PI_UPDATE[port], 1u);
}

// A picture this wide is split over two channels, each carrying half of every line. PI_ACT holds
// the half (3840 / 2 = 1920, start 192 / 2 = 96), PI_ACT_FULL the whole. Heights stay whole
// because only the lines are divided.
TEST_F(OneWindow, VByOne4kIsCarriedOnAPairWithHalvedArea) {
    show(SRC_HDMI3);   // port 5, V-by-One receiver 1
    ASSERT_EQ(port, 5);
    liveInput(SRC_HDMI3, 3840, 2160, 30.0, 8);
    m->load_hdmi();
    chip->clearLog();
    m->check_input_port(m->spi_fd);
    EXPECT_EQ(m->PI_STATE[5], static_cast<uint32_t>(PORT_VBO_PAIR));
    EXPECT_EQ(m->PI_SCAN_MODE[5], 0u);
    EXPECT_EQ(m->PI_ACT_FULL[5].hw, 3840);
    EXPECT_EQ(m->PI_ACT_FULL[5].hst, 192);
    EXPECT_EQ(m->PI_ACT[5].hw, 1920);
    EXPECT_EQ(m->PI_ACT[5].hst, 96);
    EXPECT_EQ(m->PI_ACT[5].vw, 2160);
    // Receiver 1 restarted with all eight lanes, lane layout and enables.
    EXPECT_EQ(reg(0x02, 0x5C), 5u);
    EXPECT_EQ(reg(0x02, 0x6B), 0xFFu);
    EXPECT_EQ(reg(0x00, 0x20, 2), 1028u);
    EXPECT_EQ(reg(0x00, 0x3A), 0x02u);
    // The order of the writes counts, not just the last value: 13 has bit 1 low, which resets
    // receiver 1 alone, and 15 releases it again.
    std::vector<uint8_t> resets;
    for (const auto& a : chip->accesses())
        if (a.write && a.bank == 0x02 && a.addr == 0x7F) resets.push_back(a.value);
    EXPECT_EQ(resets, (std::vector<uint8_t>{13, 15}));
    // Crop offsets are taken on the doubled width.
    ST_RECT crop = {100, 0, 1000, 2160};
    // Side 1 is what remains to the right of the crop: 3840 - (100 + 1000) = 2740. Working from
    // the halved 1920 would give a far smaller offset.
    EXPECT_EQ(m->qevApi_CropGetOffset(5, &crop, 1), 3840 - 1100);
}

// Lanes, width and rate can each demand the pair by itself. 2560 at 30 Hz has fewer pixels per
// second than 1920 at 60 Hz and still needs it, so the width counts on its own and not just the
// pixel rate.
TEST_F(OneWindow, FourLanesOrAWidePictureNeedThePair) {
    struct Case {
        int hact, lane;
        double fps;
        uint32_t state;
    };
    const Case cases[] = {{1920, 2, 60.0, PORT_PROGRESSIVE}, {1920, 4, 60.0, PORT_VBO_PAIR},
                          {2560, 2, 30.0, PORT_VBO_PAIR},    {1920, 2, 144.0, PORT_VBO_PAIR},
                          {1920, 0, 60.0, PORT_PROGRESSIVE}};   // a lane count of 0 counts as 1
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hact * 100 + c.lane);
        show(SRC_HDMI4);   // port 4, receiver 0
        liveInput(SRC_HDMI4, c.hact, 1080, c.fps, c.lane);
        m->load_hdmi();
        m->check_input_port(m->spi_fd);
        EXPECT_EQ(m->PI_STATE[4], c.state);
    }
}

// The measured total is that of one field, half the frame's lines rounded down: 1125 gives 562,
// 525 gives 262 and 625 gives 312. Both 1080i standards share 562, so there the field rate
// decides. A total of 400 fits no standard and is handled as progressive.
TEST_F(OneWindow, InterlacedStandardsByVerticalTotal) {
    struct Case {
        int measuredVtotal;
        double fps;
        uint32_t state, interlace;
    };
    const Case cases[] = {{562, 59.94, PORT_1080I_HI, 1}, {562, 50.0, PORT_1080I_LO, 1}, {262, 59.94, PORT_525I, 1},
                          {312, 50.0, PORT_625I, 1},       {400, 60.0, PORT_PROGRESSIVE, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measuredVtotal);
        show(SRC_HDMI2);   // port 0
        liveInput(SRC_HDMI2, 1920, 540, c.fps, 1, 1, c.measuredVtotal);
        m->load_hdmi();
        m->check_input_port(m->spi_fd);
        EXPECT_EQ(m->PI_STATE[0], c.state);
        EXPECT_EQ(m->PI_SCAN_MODE[0], c.interlace);
        // State and scan mode are kept twice, in their own arrays and in the port's PI_PORT_INFO
        // record, and both copies must agree.
        EXPECT_EQ(m->PI_PORT_INFO[0][PINFO_STATE], c.state);
        EXPECT_EQ(m->PI_PORT_INFO[0][PINFO_INTERLACE], c.interlace);
    }
}

// Double data rate carries two pixels per clock, so a line of 1920 pixels takes 960 clocks. Bit 4
// of the port register selects it and has to follow each change of mode in both directions.
TEST_F(OneWindow, DoubleDataRateHalvesTheArea) {
    show(SRC_HDMI1);
    liveInput(SRC_HDMI1, 1920, 1080);
    // Set before load_hdmi, which passes the receiver's data mode on to the port; check_input_port
    // alone would still work with the old one.
    src[SRC_HDMI1].datamode = 1;
    m->load_hdmi();
    m->check_input_port(m->spi_fd);
    EXPECT_EQ(m->PI_STATE[1], static_cast<uint32_t>(PORT_DDR));
    EXPECT_EQ(m->PI_ACT[1].hw, 960);
    EXPECT_EQ(reg(0x00, 0x18, 2) & 0x10, 0x10u);
    // A data mode outside the table is single data rate.
    src[SRC_HDMI1].datamode = 7;
    m->load_hdmi();
    m->check_input_port(m->spi_fd);
    EXPECT_EQ(m->PI_STATE[1], static_cast<uint32_t>(PORT_PROGRESSIVE));
}

TEST_F(OneWindow, LostSignalShowsTheBackgroundOnce) {
    show(SRC_HDMI1);
    liveInput(SRC_HDMI1, 1920, 1080);
    m->load_hdmi();
    m->check_input_port(m->spi_fd);
    // Selects black instead of the forced colour. The variable is global and outlives the test, so
    // it is set back to 1 at the end; the checks in between are EXPECTs, which do not leave the
    // function early.
    g_force_bkcolor = 0;
    chip->setPortTiming(port, 0, 0, 0, 0, 0);
    m->check_input_port(m->spi_fd);
    EXPECT_EQ(m->PI_UPDATE[port], 1u);
    EXPECT_EQ(m->PI_STATE[port], 0u);
    // Without a signal the area gets a start of 16 and a size of 0, so later crop offsets on this
    // port come out as 0.
    EXPECT_EQ(m->PI_ACT[port].hst, 16);
    EXPECT_EQ(m->PI_ACT[port].hw, 0);
    EXPECT_EQ(m->PI_ACT_FULL[port].vst, 16);
    EXPECT_EQ(reg(0x08, 0x48), 1u);        // background on, black
    EXPECT_EQ(reg(0x08, 0x49, 3), 0u);
    // Still without signal: a parallel port is left alone.
    chip->clearLog();
    m->check_input_port(m->spi_fd);
    EXPECT_EQ(m->PI_UPDATE[port], 0u);
    for (const auto& a : chip->accesses()) EXPECT_FALSE(a.write && a.bank == 0x08 && a.addr == 0x48);
    g_force_bkcolor = 1;
}

// While the receiver reports itself unstable, load_hdmi raises no change mark and check_input_port
// causes no bus traffic, not even a read. The log is cleared between the two so that it covers the
// second call alone.
TEST_F(OneWindow, UnstableReceiverIsNotFollowed) {
    show(SRC_HDMI1);
    liveInput(SRC_HDMI1, 1920, 1080);
    src[SRC_HDMI1].stable = 0;
    m->g_chg_input[0] = 0;
    m->load_hdmi();
    chip->clearLog();
    m->check_input_port(m->spi_fd);
    EXPECT_TRUE(chip->frames().empty());
    EXPECT_EQ(m->g_chg_input[0], 0u);
}

// Bit 7 of PI_CHECK_NOSIG asks for the port to be measured and bit 0 records that no signal was
// found, so 0x80 becomes 0x81 when the timing reads zero. Bit 7 stays set, which keeps the port
// under watch.
TEST_F(OneWindow, VByOneValidityCheck) {
    show(SRC_HDMI4);   // port 4
    liveInput(SRC_HDMI4, 1920, 1080, 60.0, 2);
    m->PI_CHECK_NOSIG[4] = 0x80;
    m->check_port_valid(m->spi_fd);
    EXPECT_EQ(m->PI_CHECK_NOSIG[4], 0x80u);
    chip->setPortTiming(4, 0, 0, 0, 0, 0);
    chip->clearLog();
    m->check_port_valid(m->spi_fd);
    EXPECT_EQ(m->PI_CHECK_NOSIG[4], 0x81u);
    std::vector<uint8_t> resets;
    for (const auto& a : chip->accesses())
        if (a.write && a.bank == 0x02 && a.addr == 0x7F) resets.push_back(a.value);
    // 14 has bit 0 low, which resets receiver 0, the one behind port 4; 15 releases it.
    EXPECT_EQ(resets, (std::vector<uint8_t>{14, 15}));
    EXPECT_EQ(reg(0x02, 0x4F), 0x80u);
    // Without bit 7 the port is not measured.
    m->PI_CHECK_NOSIG[4] = 0;
    chip->clearLog();
    m->check_port_valid(m->spi_fd);
    EXPECT_TRUE(chip->frames().empty());
}

// 7 modulo 6 is 1, the DVI source, which enters at port 2. A window number outside the table
// changes nothing: PM_INPUT[3] keeps 6, one past the last port, meaning no input.
TEST_F(OneWindow, NewSourceModuloSix) {
    show(SRC_HDMI1);
    m->c331_SetInputsource(0, 7);   // as source 1
    EXPECT_EQ(m->pwinfo[0].src, SRC_DVI);
    EXPECT_EQ(m->PM_INPUT[0], 2u);
    m->c331_SetInputsource(3, SRC_EXT);   // no such window: ignored
    EXPECT_EQ(m->PM_INPUT[3], 6u);
}

// The four offsets are the margins cut off at left, right, top and bottom, not a position and
// size. For the first crop they are 100, 1920 - 900 = 1020, 50 and 1080 - 650 = 430.
TEST_F(OneWindow, CropsClipAndFold) {
    show(SRC_HDMI1);
    liveInput(SRC_HDMI1, 1920, 1080);
    m->load_hdmi();
    m->check_input_port(m->spi_fd);
    ST_RECT inside = {100, 50, 800, 600};
    m->c331_SetCrop(0, 1, &inside);
    EXPECT_EQ(m->PM_INPUT_OFFSET_EN[0], 1u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][0], 100u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][1], 1920u - 900u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][2], 50u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][3], 1080u - 650u);
    // Past the right edge: the whole width from x = 0.
    ST_RECT past = {1500, 0, 1000, 500};
    // 1500 + 1000 = 2500 exceeds 1920, so both horizontal margins drop to 0. The vertical pair is
    // judged separately and keeps its crop: 1080 - 500 = 580.
    m->c331_SetCrop(0, 1, &past);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][0], 0u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][1], 0u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][3], 580u);
    // Off clears the offsets; a window past 5 is ignored.
    m->c331_SetCrop(0, 0, &inside);
    EXPECT_EQ(m->PM_INPUT_OFFSET_EN[0], 0u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][0], 0u);
    m->c331_SetCrop(6, 1, &inside);
    // The rectangle is null, so this call relies on the window number being checked before the
    // rectangle is read.
    m->c331_SetCrop(-1, 1, nullptr);
    // Offsets of a port without active size are 0; a side outside 0..3 is 0.
    EXPECT_EQ(m->qevApi_CropGetOffset(3, &inside, 0), 0);
    // Port 1 has a live active area here, so the 0 comes from side 4 alone.
    EXPECT_EQ(m->qevApi_CropGetOffset(1, &inside, 4), 0);
    EXPECT_EQ(m->qevApi_CropGetOffset(9, &inside, 0), 0);
}

// The window names crop entry 2 instead of an input, and the entry names the source. Its offsets
// depend on the input size, so they must be worked out again whenever the timing changes: at 1280
// x 720 the right margin is 1280 - (100 + 400) = 780.
TEST_F(OneWindow, CropsFollowTheInputTiming) {
    disableWindows();
    setCrop(2, 0x8000 | SRC_HDMI1, 100, 100, 400, 300);
    setWindow(0, 0, 0, 1920, 1080, RAM_WIN_SOURCE_CROP | 2);
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    liveInput(SRC_HDMI1, 1280, 720);
    m->load_hdmi();
    m->check_input_port(m->spi_fd);   // re-derived: qevApi_updateCrop
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][1], 1280u - 500u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][3], 720u - 400u);

    // The input shrinks under a crop that no longer fits: the same clamp as a
    // crop switched on (whole width or height from 0), whether the timing
    // change or a rebuilt window table sets the offsets.
    setCrop(2, 0x8000 | SRC_HDMI1, 100, 500, 700, 300);
    liveInput(SRC_HDMI1, 640, 480);
    m->load_hdmi();
    // This check reads the crop entry from the image again. The earlier entry would leave a right
    // margin of 640 - 500 = 140, whereas the new one ends at 800 both across and down, past 640
    // and 480, and gives zeros.
    m->check_input_port(m->spi_fd);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][0], 0u) << "past the right edge: whole width";
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][1], 0u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][2], 0u) << "past the bottom: whole height";
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][3], 0u);
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    EXPECT_EQ(m->PM_INPUT_OFFSET_EN[0], 1u);
    for (int side = 0; side < 4; ++side) EXPECT_EQ(m->PM_INPUT_OFFSET[0][side], 0u) << "window table, side " << side;
    // Only the side that runs past is clamped.
    setCrop(2, 0x8000 | SRC_HDMI1, 100, 40, 1000, 400);
    // Across, 100 + 1000 = 1100 runs past 640 and is clamped; down, 40 + 400 = 440 fits in 480,
    // which leaves 40 above and 40 below.
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][0], 0u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][1], 0u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][2], 40u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][3], 480u - 440u);
}

// ---- input channels ---------------------------------------------------------------

class Channels : public ScalerTest {
protected:
    // Leaves all six windows without shape, mode or input, so that a test's demand for channels
    // comes only from the windows it adds with window().
    void SetUp() override {
        ScalerTest::SetUp();
        for (int w = 0; w < 6; ++w) {
            m->PM_WIN_SHAPE[w][0] = m->PM_WIN_SHAPE[w][1] = 0;
            m->PM_WIN_DBD_MODE[w] = 0;
            m->PM_INPUT[w] = 6;
        }
    }
    // Makes a window usable without giving it a channel; that is left to set_input or to direct
    // writes to ich_owner. The scan mode belongs to the port, so a later call for another window
    // on the same port overwrites it.
    void window(int w, int port, int interlaced = 0) {
        m->PM_WIN_SHAPE[w][0] = m->PM_WIN_SHAPE[w][1] = 1;
        m->PM_INPUT[w] = static_cast<uint32_t>(port);
        m->PI_SCAN_MODE[port] = static_cast<uint32_t>(interlaced);
    }
    // Entry c is the window that holds input channel c, or -1 when the channel is free.
    std::vector<int> owners() const { return std::vector<int>(m->ich_owner, m->ich_owner + 8); }
};

TEST_F(Channels, ProgressiveInputsFillZeroToThreeThenPairsOfFourToSeven) {
    const int ports[6] = {0, 0, 2, 3, 1, 1};
    for (int w = 0; w < 6; ++w) {
        window(w, ports[w]);
        EXPECT_EQ(m->set_input(w, ports[w]), 0) << w;
    }
    EXPECT_EQ(owners(), (std::vector<int>{0, 1, 2, 3, 4, 5, -1, -1}));
    // win_ich is the reverse of ich_owner: the channels of one window, ended by -1.
    EXPECT_EQ(m->win_ich[4][0], 4);
    EXPECT_EQ(m->win_ich[4][1], -1);
}

// With channel 2 busy, a single channel is taken from 3 although 0 and 1 are free; once 3 is busy
// too, the choice falls back to 0.
TEST_F(Channels, ChannelThreeIsTakenWhenTwoIsBusy) {
    m->ich_owner[2] = 5;
    window(5, 2);
    window(0, 0);
    EXPECT_EQ(m->check_ich(0, 0), 3);
    m->ich_owner[3] = 5;
    EXPECT_EQ(m->check_ich(0, 0), 0);
    // Pairs: 4/5, then 6/7, 2/3, 0/1.
    for (int c = 0; c < 8; ++c) m->ich_owner[c] = -1;
    EXPECT_EQ(m->check_ich(0, 1), 4);
    // One busy half rules out the whole pair, so 4/5 is passed over although 4 is still free.
    m->ich_owner[5] = 1;
    EXPECT_EQ(m->check_ich(0, 1), 6);
    m->ich_owner[6] = 1;
    EXPECT_EQ(m->check_ich(0, 1), 2);
}

// An interlaced input needs one of channels 0 to 3. With all four held, a progressive window gives
// way: window 0 goes to channel 4 and window 4 gets channel 0. The result 1 says that another
// window was moved, and mark 2 in g_chg_input tells that window to follow.
TEST_F(Channels, InterlacedInputMovesAProgressiveOneOutOfChannelZero) {
    const int ports[4] = {0, 0, 2, 3};
    for (int w = 0; w < 4; ++w) {
        window(w, ports[w]);
        ASSERT_EQ(m->set_input(w, ports[w]), 0);
    }
    window(4, 1, 1);   // interlaced
    EXPECT_EQ(m->set_input(4, 1), 1);
    EXPECT_EQ(owners(), (std::vector<int>{4, 1, 2, 3, 0, -1, -1, -1}));
    EXPECT_EQ(m->g_chg_input[0], 2u);
    EXPECT_EQ(m->win_ich[0][0], 4);
    // All four low channels interlaced: the lowest free high channel.
    for (int w = 0; w < 4; ++w) m->PI_SCAN_MODE[ports[w]] = 1;
    window(5, 5);
    // Channel 0 now belongs to window 4 on port 1, which the ports table does not list.
    m->PI_SCAN_MODE[1] = 1;
    // No low channel can be vacated, so window 5 goes high; channel 4 already holds window 0,
    // which leaves 5 as the lowest free one.
    EXPECT_EQ(m->adjust_ich(1, 0, 5), 0);
    EXPECT_EQ(m->ich_owner[5], 5);
}

TEST_F(Channels, VByOnePairMakesRoomByMovingAHalf) {
    window(0, 0);
    window(1, 4);
    m->ich_owner[5] = 0;                         // window 0 sits on channel 5
    for (int c : {6, 7, 2, 3}) m->ich_owner[c] = 3;   // others taken by window 3
    window(3, 2);
    m->PM_WIN_SHAPE[3][0] = 1;
    // Window 1 needs 4 and 5 together, but window 0 holds 5. With 6 and 7 taken, the first free
    // place for window 0 is channel 0, and the pair then goes to window 1.
    EXPECT_EQ(m->adjust_ich(0, 1, 1), 0);
    EXPECT_EQ(m->ich_owner[4], 1);
    EXPECT_EQ(m->ich_owner[5], 1);
    EXPECT_EQ(m->ich_owner[0], 0);               // moved to the first free of 6, 7, 0, 1, 2, 3
    EXPECT_EQ(m->g_chg_input[0], 2u);
}

// A V-by-One window on port 4 is counted as two channels until its input is known to need fewer,
// so five of them ask for ten of the eight. set_input reports such a failure as 2.
TEST_F(Channels, TooManyChannelsFailsAndUnusableWindowsLoseTheirs) {
    for (int w = 0; w < 5; ++w) window(w, 4);    // five V-by-One windows need ten channels
    EXPECT_EQ(m->check_ich_all(0), -1);
    EXPECT_EQ(m->set_input(0, 4), 2);
    m->PM_WIN_SHAPE[1][0] = 0;
    m->ich_owner[3] = 1;
    m->reset_ich(1);
    EXPECT_EQ(m->ich_owner[3], -1);
    // A window without a shape is unavailable.
    EXPECT_EQ(m->set_input(1, 4), 2);
    // A point-to-point mode outside the table.
    window(2, 0);
    m->PM_WIN_DBD_MODE[2] = 60;
    // Removes the other windows' demand, so the failure below can come only from mode 60 and not
    // from a lack of channels.
    for (int w : {0, 3, 4}) m->PM_WIN_SHAPE[w][0] = 0;
    EXPECT_EQ(m->set_input(2, 0), 2);
}

// Parallel port p has code 2p, so port 3 gives 6. Port 4 starts at 8 and port 5 at 12; the second
// channel of a pair adds 1 with four lanes and 2 with eight, hence 8, 9 beside 12, 14 in the last
// row.
TEST_F(Channels, ChannelSourceSelectByMode) {
    struct Case {
        uint32_t mode;
        int port, lane4, lane5;
        std::vector<int> channels;
        std::vector<unsigned> codes;
    };
    const Case cases[] = {
        {0, 3, 1, 1, {2}, {6}},
        {0, 4, 8, 1, {4, 5}, {8, 10}},
        {1, 5, 1, 4, {6, 7}, {12, 13}},
        {DBD_CMOS_IN1234, 0, 1, 1, {0, 1, 2, 3}, {0, 2, 4, 6}},
        {DBD_VBO_IN12, 4, 4, 8, {4, 5, 6, 7}, {8, 9, 12, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.port);
        for (int i = 0; i < 8; ++i) m->ich_owner[i] = -1;
        for (int ch : c.channels) m->ich_owner[ch] = 0;
        // Owners were written directly, so the per-window lists must be rebuilt before set_ichsel
        // can find this window's channels.
        m->rebuild_ich_lists();
        m->PM_WIN_DBD_MODE[0] = c.mode;
        m->PM_INPUT[0] = static_cast<uint32_t>(c.port);
        m->PI_HDMI_INFO[4].lane = c.lane4;
        m->PI_HDMI_INFO[5].lane = c.lane5;
        m->set_ichsel(m->spi_fd, 0);
        for (size_t i = 0; i < c.channels.size(); ++i)
            EXPECT_EQ(reg(0x00, 0x10 + c.channels[i]), c.codes[i]) << i;
    }
}

// ---- point-to-point memory ---------------------------------------------------------

TEST_F(Channels, PointToPointMemoryBlocks) {
    for (int p = 0; p < 4; ++p) m->PI_ACT_FULL[p] = {192, 1920, 41, 1080};
    m->PM_WIN_DBD_MODE[0] = DBD_CMOS_IN1234;
    // Each of the four inputs takes one memory block, counted up from 0.
    ASSERT_EQ(m->set_dbd_mem(m->spi_fd, 0), 0);
    EXPECT_EQ(std::vector<int>(m->win_dbd_blk[0], m->win_dbd_blk[0] + 4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(m->win_dbd_line[0], 24u);
    EXPECT_EQ(m->win_dbd_addr[0][0], 0x2A800000u);
    // A vertical mode takes blocks from the top: only 4 and 5 are left.
    m->PM_WIN_DBD_MODE[1] = DBD_CMOS_IN12V;
    ASSERT_EQ(m->set_dbd_mem(m->spi_fd, 1), 0);
    EXPECT_EQ(std::vector<int>(m->win_dbd_blk[1], m->win_dbd_blk[1] + 2), (std::vector<int>{5, 4}));
    // Four steps of 0x1DC0000 above 0x40D00000, which is 0x48400000.
    EXPECT_EQ(m->win_dbd_addr[1][2], 0x40D00000u + 4u * 0x1DC0000u);
    EXPECT_EQ(m->win_dbd_line[1], 6u);
    // Three free blocks are not enough for four inputs: nothing is held.
    m->reset_dbd_mem(0);
    m->reset_dbd_mem(1);
    m->dbd_blk_owner[1] = 5;
    m->dbd_blk_owner[2] = 5;
    m->dbd_blk_owner[4] = 5;
    // Blocks 0, 3 and 5 are free, one too few. The request is all or nothing: a partial hold would
    // keep blocks from other windows without being usable.
    EXPECT_EQ(m->set_dbd_mem(m->spi_fd, 0), -1);
    for (int b = 0; b < 6; ++b) EXPECT_NE(m->dbd_blk_owner[b], 0);
    // A single input that fits shares its channel's frame store.
    m->PM_WIN_DBD_MODE[2] = DBD_SINGLE_INPUT;
    m->PM_INPUT[2] = 1;
    m->ich_owner[3] = 2;
    // Sharing needs the window's channel, and the list must name channel 3 before set_dbd_mem can
    // point at that channel's frame store.
    m->rebuild_ich_lists();
    EXPECT_EQ(m->set_dbd_mem(m->spi_fd, 2), 0);
    EXPECT_EQ(m->win_dbd_addr[2][1], m->PS_MEM_SC[3][1]);
    // Too large to share: a block of its own.
    m->PI_ACT_FULL[1].hw = 2561;
    EXPECT_EQ(m->check_dbd_input(m->spi_fd, 1), 1);
    EXPECT_EQ(m->set_dbd_mem(m->spi_fd, 2), 0);
    EXPECT_EQ(m->win_dbd_blk[2][0], 0);
}

TEST_F(Channels, RegisterHelpers) {
    struct Rtct {
        int mode;
        uint8_t v[7];
    };
    const Rtct modes[] = {{0, {0, 0, 0, 0, 0, 0, 0}},
                          {1, {0x99, 0x99, 0x21, 0x43, 0x55, 0x77, 0x99}},
                          {2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                          {3, {0xFF, 0xFF, 0x21, 0x43, 0x55, 0x77, 0xFF}},
                          {9, {0x99, 0x99, 0xFF, 0xFF, 0xFF, 0xFF, 0x99}}};
    for (const Rtct& r : modes) {
        SCOPED_TRACE(r.mode);
        // Bit 7 is set beforehand to show that switching bit 0 on and off leaves the register's
        // other bits alone.
        chip->setReg(0x00, 0x29, 0x80);
        m->c331drv->init_reg_acc_param();
        chip->clearLog();
        m->set_rtct(m->spi_fd, r.mode);
        // The whole sequence is compared in order: bit 0 of 0x29 goes on, registers 0x22 to 0x28
        // are written, and bit 0 goes off again. Both changes read the register first.
        ExpectedFrames e;
        e.read(0x00, 0x29, 1);
        e.write(0x00, 0x29, 1, 0x81);
        for (unsigned i = 0; i < 7; ++i) e.write(0x00, 0x22 + i, 1, r.v[i]);
        e.read(0x00, 0x29, 1);
        e.write(0x00, 0x29, 1, 0x80);
        EXPECT_EQ(chip->frames(), e.frames);
    }
    // Frequency range: toggle flips bit 3; a rate sets it below 50 MHz.
    chip->setReg(0x02, 0x68, 0xA3);
    // Flips bit 3 and nothing else: 0xA3 becomes 0xAB. Receiver 1 uses register 0x68, receiver 0
    // register 0x4C.
    m->set_VBORXfrange(m->spi_fd, 1, 1, 0);
    EXPECT_EQ(reg(0x02, 0x68), 0xABu);
    m->set_VBORXfrange(m->spi_fd, 0, 0, 40e6f);
    EXPECT_EQ(reg(0x02, 0x4C) & 8, 8u);
    // An unlocked receiver whose period never settles is polled 250 times, no more.
    chip->setValue(0xAE, 0x5C, 3, 0xFFFFFF);
    chip->clearLog();
    m->set_VBORXfrange(m->spi_fd, 0, 0, 60e6f);
    size_t reads = 0;
    for (const auto& a : chip->accesses()) reads += (!a.write && a.bank == 0xAE) ? 1 : 0;
    // Each poll reads the three bytes of the period, so 250 polls make 750 reads.
    EXPECT_EQ(reads, 250u * 3);
    chip->setVboLock(0, true);
    chip->clearLog();
    m->set_VBORXfrange(m->spi_fd, 0, 0, 60e6f);
    for (const auto& a : chip->accesses()) EXPECT_NE(a.bank, 0xAE);
}

// With the video stopped no field ever changes, so each wait must end by its own limit; otherwise
// a lost input would hang the caller. The field waits still return a usable field number.
TEST_F(Channels, WaitsAreBounded) {
    chip->videoRunning = false;
    EXPECT_EQ(m->wait_ifld_change(m->spi_fd, 1), 1);   // field 0 never changes: 0 + 1
    EXPECT_EQ(m->wait_ofld_change(m->spi_fd, 2), 1);
    chip->clearLog();
    m->wait1_pivs(m->spi_fd, 2);
    size_t reads = 0;
    for (const auto& a : chip->accesses()) reads += a.write ? 0 : 1;
    // The wait gives up after 90 reads, and the registers checked below are 0 afterwards.
    EXPECT_EQ(reads, 45u * 2);
    EXPECT_EQ(reg(0x05, 0x08), 0u);
    EXPECT_EQ(reg(0x00, 0x29), 0u);
    chip->videoRunning = true;
    EXPECT_EQ(m->wait_ifld_change(m->spi_fd, 4), 2);   // moving fields: the next one
}

}  // namespace
