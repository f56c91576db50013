// Window geometry and scaling: scaling decisions, pieces per output channel,
// margins, overlay lists and layer coefficients, the zoom filter, freeze or
// fade around a set-up, and whole set-ups checked on the chip's registers.
#include "scaler/scaler_fixture.h"

namespace {

using Window = ScalerTest;

TEST(Scaling, Decisions) {
    struct Case {
        int in, out, mode, shrink, zoom;
    };
    const Case cases[] = {
        {1920, 3840, 2, 0, 32760},   // (1919 << 16) / 3839 + 1
        {3840, 1920, 1, 32760, 0},
        {1920, 1920, 0, 0, 0},
        {0, 1920, 0, 0, 0},
        {1920, -5, 0, 0, 0},
        {2, 3, 2, 0, 32769},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        _ScalingSt s{};
        c331_manage::calc_scaling({0, c.in, 0, c.in}, {0, c.out, 0, c.out}, &s);
        EXPECT_EQ(s.hmode, c.mode);
        EXPECT_EQ(s.hshrink, c.shrink);
        EXPECT_EQ(s.hzoom, c.zoom);
        EXPECT_EQ(s.vmode, c.mode);
        EXPECT_EQ(s.vshrink, c.shrink);
        EXPECT_EQ(s.vzoom, c.zoom);
    }
}

TEST_F(Window, PiecesPerOutputChannel) {
    m->PS_ACTHW = 1920;
    m->PS_ACTVW = 1080;
    m->PM_WIN_SHAPE[0][0] = 2;
    m->PM_WIN_SHAPE[0][1] = 1;
    _ImageWindowDef2_St p[8];
    m->calc_oact({1500, 1000, 100, 500}, p, 0);
    EXPECT_EQ(p[0].hst, 1500);
    EXPECT_EQ(p[0].hw, 420);
    EXPECT_EQ(p[1].hst, 0);
    EXPECT_EQ(p[1].hw, 580);
    EXPECT_TRUE(p[0].hfirst && !p[0].hlast);
    EXPECT_TRUE(p[1].hlast && !p[1].hfirst);
    EXPECT_EQ(p[0].vst, 100);
    EXPECT_EQ(p[0].vw, 500);
    EXPECT_TRUE(p[0].vfirst && p[0].vlast);
    // Ending exactly on the column's end fills it; a window past a column gets nothing there.
    m->calc_oact({0, 1920, 0, 1080}, p, 0);
    EXPECT_EQ(p[0].hw, 1920);
    EXPECT_EQ(p[1].hw, 0);
    m->calc_oact({2000, 500, 0, 1080}, p, 0);
    EXPECT_EQ(p[0].hw, 0);
    EXPECT_EQ(p[1].hst, 80);
    EXPECT_EQ(p[1].hw, 500);
    EXPECT_TRUE(p[1].hfirst && p[1].hlast);
}

TEST_F(Window, MarginsOfAWindowInItsBlock) {
    m->PS_ACTHW = 1920;
    m->PS_ACTVW = 1080;
    ST_WIN_INFO w{};
    w.x = 2000;
    w.w = 1000;
    w.y = 100;
    w.h = 500;
    w.hcnt = 1;
    w.vcnt = 1;
    EXPECT_EQ(m->qevApi_OchGetWinOffset1(&w, 0), 80);
    EXPECT_EQ(m->qevApi_OchGetWinOffset1(&w, 1), 840);
    EXPECT_EQ(m->qevApi_OchGetWinOffset1(&w, 2), 100);
    EXPECT_EQ(m->qevApi_OchGetWinOffset1(&w, 3), 480);
    EXPECT_EQ(m->qevApi_OchGetWinOffset1(&w, 4), 0);
}

TEST_F(Window, OverlayListAndLayerCoefficients) {
    // Channels 2, 0 and 5 join output channel 3, in ascending window priority.
    for (int c = 0; c < 8; ++c) {
        m->PM_OVERLAY[c] = static_cast<uint32_t>(c + 1);
        m->PM_WIN_NUM[c] = 6;
    }
    m->PM_OVERLAY[2] = m->PM_OVERLAY[0] = m->PM_OVERLAY[5] = 4;
    m->PM_OVERLAY[3] = 4;
    m->PM_WIN_NUM[2] = 1;
    m->PM_WIN_NUM[0] = 2;
    m->PM_WIN_NUM[5] = 3;
    m->PM_WIN_NUM[3] = 6;   // channel 3 itself shows nothing: bottom-most
    m->pwinfo[1].pri = 0;
    m->pwinfo[2].pri = 2;
    m->pwinfo[3].pri = 4;
    m->PM_OVERLAY[3] = 8;   // channel 3 joins channel 7 instead
    m->update_overlay_info();
    m->set_overlay(m->spi_fd);
    EXPECT_EQ(reg(0x3E, 0x09, 4), 0xD8Au);
    EXPECT_EQ(reg(0x7E, 0x09, 4), 0xFBu);  // channels 3 and 7 on channel 7
    EXPECT_EQ(reg(0x1E, 0x09, 4), 0x9u);   // channel 1 alone on itself
    // Reset: the top-most present layer of each combination gets 0x80.
    m->reset_layer_coef(m->spi_fd);
    for (unsigned u = 0; u < 4; ++u) {
        const unsigned b = 0x0E + 0x10 * u;
        EXPECT_EQ(reg(b, 0x12 + 5 * 0 + 0), 0u);
        EXPECT_EQ(reg(b, 0x12 + 5 * 1 + 0), 0x80u);
        EXPECT_EQ(reg(b, 0x12 + 5 * 7 + 2), 0x80u);
        EXPECT_EQ(reg(b, 0x12 + 5 * 7 + 1), 0u);
        EXPECT_EQ(reg(b, 0x12 + 5 * 15 + 3), 0x80u);
    }
}

TEST_F(Window, FadeStepsMixTheWindowWithTheLayerBelow) {
    for (int c = 0; c < 8; ++c) m->PM_WIN_NUM[c] = 6;
    // Unit 0: layer 0 channel 0 (window 1), layer 1 channel 1 (window 0).
    m->ovl_list[0][0] = 0;
    m->ovl_list[0][1] = 1;
    m->PM_WIN_NUM[0] = 1;
    m->PM_WIN_NUM[1] = 0;
    chip->clearLog();
    m->set_layer_coef(m->spi_fd, 0, 4, 1);   // fade window 0 in over 4 steps
    // Last step: full; combination 3 (both layers) gives 128 to layer 1, 0 below.
    EXPECT_EQ(reg(0x0E, 0x12 + 5 * 3 + 1), 128u);
    EXPECT_EQ(reg(0x0E, 0x12 + 5 * 3 + 0), 0u);
    EXPECT_EQ(reg(0x0E, 0x12 + 5 * 1 + 0), 0x80u);   // window 1 alone keeps 0x80
    // The steps in between: 0, 32, 64, 96, 128 to the window, the rest below.
    std::vector<uint8_t> top, below;
    for (const auto& a : chip->accesses())
        if (a.write && a.bank == 0x0E && a.addr == 0x12 + 5 * 3 + 1) top.push_back(a.value);
    for (const auto& a : chip->accesses())
        if (a.write && a.bank == 0x0E && a.addr == 0x12 + 5 * 3 + 0) below.push_back(a.value);
    EXPECT_EQ(top, (std::vector<uint8_t>{0, 32, 64, 96, 128}));
    EXPECT_EQ(below, (std::vector<uint8_t>{128, 96, 64, 32, 0}));
}

TEST_F(Window, VerticalZoomFilter) {
    m->set_lut_vzoom_4sym(m->spi_fd, 0, 2);
    EXPECT_EQ(reg(0x2A, 0x68), 64u);
    for (unsigned a = 0x69; a <= 0x7F; ++a) EXPECT_EQ(reg(0x2A, a), 0u);
    m->set_lut_vzoom_4sym(m->spi_fd, 32760, 2);
    const unsigned want[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 254, 253, 252, 252, 253, 0, 5, 13, 24, 35, 46, 56, 62, 64};
    for (unsigned i = 0; i < 24; ++i) EXPECT_EQ(reg(0x2A, 0x68 + i), want[i]) << i;
    chip->clearLog();
    m->set_lut_vzoom_4sym(m->spi_fd, 1, 8);   // no such channel
    EXPECT_TRUE(chip->frames().empty());
}

// ---- whole set-ups ---------------------------------------------------------------

// A canvas, one or two windows from the image, live inputs, and the set-up
// the manager runs for them.
class SetUp : public ScalerTest {
protected:
    void run() {
        m->check_input_port(m->spi_fd);
        chip->clearLog();
        m->set_output(m->spi_fd);
    }
    // Writes to a register during the last set-up, in order.
    std::vector<uint8_t> writes(uint8_t bank, uint8_t addr) {
        std::vector<uint8_t> v;
        for (const auto& a : chip->accesses())
            if (a.write && a.addr != 0 && a.bank == bank && a.addr == addr) v.push_back(a.value);
        return v;
    }
};

TEST_F(SetUp, OneToOneWindowOnOneChannel) {
    disableWindows();
    setWindow(0, 0, 0, 1920, 1080, SRC_HDMI1);   // port 1
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    liveInput(SRC_HDMI1, 1920, 1080);
    m->load_hdmi();
    run();
    const int c = m->win_ich[0][0];
    ASSERT_EQ(c, 0);
    const unsigned ib = 0x10 + 0x10 * c;
    EXPECT_EQ(reg(0x00, 0x10 + c), 2u);                      // source select: port 1
    EXPECT_EQ(reg(ib, 0x17, 2), 44u + 148u - 7u);             // input start
    EXPECT_EQ(reg(ib, 0x19, 2), 1920u);
    EXPECT_EQ(reg(ib, 0x1B, 2), 5u + 36u + 1u);
    EXPECT_EQ(reg(ib, 0x1D, 2), 1080u);
    EXPECT_EQ(reg(0x11, 0x44), 0x80u);                        // no shrink
    EXPECT_EQ(reg(0x11, 0x47, 2), 0u);
    EXPECT_EQ(reg(0x16, 0x1C, 4), m->PS_MEM_SC[0][0]);
    // Output channel 0 reads the channel's frame store and shows the window.
    EXPECT_EQ(reg(0x08, 0x08, 2), 0x001u);
    EXPECT_EQ(reg(0x16, 0x08, 4), m->PS_MEM_SC[0][0]);
    EXPECT_EQ(reg(0x08, 0x40, 2), m->PS_ACTHST);
    EXPECT_EQ(reg(0x08, 0x42, 2), 1920u);
    EXPECT_EQ(reg(0x08, 0x44, 2), m->PS_ACTVST);
    EXPECT_EQ(reg(0x08, 0x46, 2), 1080u);
    EXPECT_EQ(reg(0x0A, 0x46), 0u);                           // no zoom
    // The picture is shown (background off) and updates are released.
    EXPECT_EQ(reg(0x08, 0x48), 0u);
    EXPECT_EQ(reg(0x00, 0x22), 0x99u);
    EXPECT_EQ(reg(0x00, 0x24), 0x21u);
    // The set-up consumed the marks.
    EXPECT_EQ(m->g_chg_input[0], 0u);
    // A window without marks is not touched again.
    chip->clearLog();
    m->set_output(m->spi_fd);
    EXPECT_TRUE(writes(0x08, 0x42).empty());
}

TEST_F(SetUp, ShrinkAndZoom) {
    disableWindows();
    setWindow(0, 0, 0, 1920, 1080, SRC_HDMI1);
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    liveInput(SRC_HDMI1, 3840, 2160, 30.0);
    m->load_hdmi();
    run();
    EXPECT_EQ(reg(0x11, 0x44), 199u);
    EXPECT_EQ(reg(0x11, 0x47, 2), 32760u);
    EXPECT_EQ(reg(0x11, 0x49), 0x84u);
    EXPECT_EQ(reg(0x11, 0x4C, 2), (1079u << 16) / 2159u + 1u);
    EXPECT_EQ(reg(0x0A, 0x46), 0u);
    // Now a small input zoomed up.
    liveInput(SRC_HDMI1, 960, 540);
    m->load_hdmi();
    run();
    EXPECT_EQ(reg(0x11, 0x44), 0x80u);
    EXPECT_EQ(reg(0x0A, 0x46), 3u);
    EXPECT_EQ(reg(0x0A, 0x49, 2), (959u << 16) / 1919u + 1u);
    EXPECT_EQ(reg(0x0A, 0x4E, 2), (539u << 16) / 1079u + 1u);
    EXPECT_EQ(reg(0x0A, 0x68 + 23), 64u);   // zoom filter table
}

TEST_F(SetUp, WindowAcrossTwoOutputChannels) {
    disableWindows();
    setWindow(0, 3000, 100, 1500, 1000, SRC_HDMI1);
    m->qevApi_PnlInit2(7680, 2160, 0, 0, SPLICE_NONE);   // 4 x 1 channels of 3840 x 2160
    ASSERT_EQ(m->pwinfo[0].hcnt, 2);
    liveInput(SRC_HDMI1, 1920, 1080);
    m->load_hdmi();
    run();
    EXPECT_EQ(reg(0x08, 0x40, 2), m->PS_ACTHST + 3000u);
    EXPECT_EQ(reg(0x08, 0x42, 2), 840u);
    EXPECT_EQ(reg(0x18, 0x40, 2), m->PS_ACTHST);
    EXPECT_EQ(reg(0x18, 0x42, 2), 660u);
    EXPECT_EQ(reg(0x08, 0x44, 2), m->PS_ACTVST + 100u);
    EXPECT_EQ(reg(0x18, 0x46, 2), 1000u);
    // The second channel follows the first one's timing and picture.
    EXPECT_EQ(reg(0x08, 0x08, 2), 0x0001u);
    EXPECT_EQ(reg(0x18, 0x08, 2), 0x1011u);
    // Channels 2 and 3 show nothing.
    EXPECT_EQ(reg(0x28, 0x42, 2), 0u);
    EXPECT_EQ(reg(0x38, 0x42, 2), 0u);
    // The second column starts in the source where the first ended: 840 output
    // pixels zoomed from 1920 to 1500 (ratio (1919 << 16) / 1499 + 1 shrinks).
    EXPECT_NE(reg(0x26, 0x08, 4), reg(0x16, 0x08, 4));
}

TEST_F(SetUp, CroppedWindow) {
    disableWindows();
    setCrop(0, 0x8000 | SRC_HDMI1, 100, 50, 960, 540);
    setWindow(0, 0, 0, 1920, 1080, RAM_WIN_SOURCE_CROP | 0);
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    liveInput(SRC_HDMI1, 1920, 1080);
    m->load_hdmi();
    run();
    EXPECT_EQ(m->IWIN[0].hst, 100);
    EXPECT_EQ(m->IWIN[0].hw, 960);
    EXPECT_EQ(m->IWIN[0].vst, 50);
    EXPECT_EQ(m->IWIN[0].vw, 540);
    EXPECT_EQ(reg(0x10, 0x17, 2), 192u + 100u - 7u);
    EXPECT_EQ(reg(0x10, 0x19, 2), 960u);
    EXPECT_EQ(reg(0x10, 0x1B, 2), 41u + 50u + 1u);
    EXPECT_EQ(reg(0x0A, 0x46), 3u);   // zoomed to the window
}

TEST_F(SetUp, PointToPointSingleInput) {
    disableWindows();
    setWindow(0, 0, 0, 1920, 1080, SRC_HDMI1, RAM_WIN_FLAG_DBD);
    ram->setWord(ramWin(0) + RAM_WIN_DBD_KIND, 0);
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    ASSERT_EQ(m->PM_WIN_DBD_MODE[0], static_cast<uint32_t>(DBD_SINGLE_INPUT));
    liveInput(SRC_HDMI1, 1280, 720);
    m->load_hdmi();
    run();
    // Shown unscaled: input and output the input's size.
    EXPECT_EQ(m->IWIN[0].hw, 1280);
    EXPECT_EQ(m->OWIN[0].hw, 1280);
    EXPECT_EQ(m->OWIN[0].vw, 720);
    const int c = m->win_ich[0][0];
    ASSERT_GE(c, 0);
    EXPECT_EQ(reg(0x10 + 0x10 * c, 0x17, 2), 192u - 7u);
    EXPECT_EQ(reg(0x10 + 0x10 * c, 0x19, 2), 1280u);
    EXPECT_EQ(reg(0x11 + 0x10 * c, 0x47, 2), 0u);
    EXPECT_EQ(reg(0x08, 0x42, 2), 1280u);
    EXPECT_EQ(reg(0x0A, 0x46), 0u);
    // A mode outside the kinds folds to a single input.
    ram->setWord(ramWin(0) + RAM_WIN_DBD_KIND, 200);
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    EXPECT_EQ(m->PM_WIN_DBD_MODE[0], static_cast<uint32_t>(DBD_SINGLE_INPUT));
}

TEST_F(SetUp, FreezeOrFade) {
    disableWindows();
    setWindow(0, 0, 0, 1920, 1080, SRC_HDMI1);
    setWindow(1, 0, 0, 960, 540, SRC_HDMI2, RAM_WIN_FLAG_EFFECT);
    m->qevApi_PnlInit2(3840, 1080, 0, 0, SPLICE_NONE);
    liveInput(SRC_HDMI1, 1920, 1080);
    liveInput(SRC_HDMI2, 1920, 1080);
    m->load_hdmi();
    m->check_input_port(m->spi_fd);
    m->set_output(m->spi_fd);   // first set-up after the layout: freeze

    auto fadeWrites = [&]() {
        size_t n = 0;
        for (const auto& a : chip->accesses()) n += (a.write && a.bank == 0x0E && a.addr >= 0x12) ? 1 : 0;
        return n;
    };
    auto freezeWrites = [&]() {
        size_t n = 0;
        for (const auto& a : chip->accesses())
            n += (a.write && (a.bank & 0x0F) == 0x00 && a.bank >= 0x10 && a.addr == 0x09 && a.value == 2) ? 1 : 0;
        return n;
    };
    struct Case {
        const char* name;
        std::vector<int> changed;
        bool fade;
    };
    const Case cases[] = {
        {"one window with the switch effect fades", {1}, true},
        {"one window without it freezes", {0}, false},
        {"two windows freeze", {0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int w : c.changed) m->g_chg_input[w] = 1;
        m->PM_FADE_OUT[1] = m->PM_FADE_IN[1] = 2;
        chip->clearLog();
        m->set_output(m->spi_fd);
        EXPECT_EQ(fadeWrites() > 0, c.fade);
        EXPECT_EQ(freezeWrites() > 0, !c.fade);
    }
}

TEST_F(SetUp, StateCodeOutsideTheTableIsAWholeProgressiveInput) {
    disableWindows();
    setWindow(0, 0, 0, 1920, 1080, SRC_HDMI1);
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    liveInput(SRC_HDMI1, 1920, 1080);
    m->load_hdmi();
    m->check_input_port(m->spi_fd);
    m->PI_STATE[1] = 99;
    m->PI_PORT_INFO[1][PINFO_STATE] = 0xFFFFFFFF;
    m->g_chg_input[0] = 1;
    m->set_output(m->spi_fd);
    EXPECT_EQ(m->IWIN[0].hw, 1920);
    EXPECT_EQ(reg(0x10, 0x19, 2), 1920u);
    EXPECT_EQ(reg(0x03, 0x08), 0u);   // not split across a pair
    ST_RECT crop = {0, 0, 100, 100};
    EXPECT_EQ(m->qevApi_CropGetOffset(1, &crop, 1), 1820);
}

TEST_F(SetUp, NoSignalWindowShowsItsBackground) {
    disableWindows();
    setWindow(0, 0, 0, 1920, 1080, SRC_HDMI1);
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    g_force_bkcolor = 1;
    m->g_chg_input[0] = 1;
    m->set_output(m->spi_fd);
    EXPECT_EQ(reg(0x08, 0x48), 1u);
    EXPECT_EQ(reg(0x08, 0x49, 3), 0x00FF00u);
    g_force_bkcolor = 0;
    m->g_chg_input[0] = 1;
    m->set_output(m->spi_fd);
    EXPECT_EQ(reg(0x08, 0x48), 1u);
    EXPECT_EQ(reg(0x08, 0x49, 3), 0u);
    g_force_bkcolor = 1;
}

}  // namespace
