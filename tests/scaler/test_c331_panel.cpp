// Panel set-up: pieces, arrangement, raster choice, the report in the
// parameter image, the output-channel registers; the window table and the
// output-channel allocation; out-of-range settings.
#include "scaler/scaler_fixture.h"

namespace {

using Panel = ScalerTest;

TEST(RasterList, RuleAndTellingRows) {
    const int n = c331_manage::rasterCount();
    ASSERT_EQ(n, 5199);
    int h, v;
    c331_manage::rasterAt(0, &h, &v);
    EXPECT_EQ(h, 660);
    EXPECT_EQ(v, 14994);
    c331_manage::rasterAt(n - 1, &h, &v);
    EXPECT_EQ(h, 8280);
    EXPECT_EQ(v, 1196);
    int groups = 0, prevH = 0, prevV = 0, at4400 = 0, last660 = 0;
    bool has2200[3] = {false, false, false};
    for (int i = 0; i < n; ++i) {
        c331_manage::rasterAt(i, &h, &v);
        const long long d = static_cast<long long>(h) * v - 9900000;
        ASSERT_LE(d < 0 ? -d : d, 4092) << h << "x" << v;
        ASSERT_TRUE(h > prevH || (h == prevH && v > prevV));
        if (h != prevH) ++groups;
        if (h == 2200 && v >= 4499 && v <= 4501) has2200[v - 4499] = true;
        if (h == 4400) ++at4400;
        if (h == 660) last660 = v;
        prevH = h;
        prevV = v;
    }
    EXPECT_EQ(groups, 1906);
    EXPECT_EQ(last660, 15006);
    EXPECT_TRUE(has2200[0] && has2200[1] && has2200[2]);
    EXPECT_EQ(at4400, 1);
}

struct PanelCase {
    const char* name;
    int ledW, ledH, out1w, out1h, splice;
    // expected
    int use1och, hcnt, vcnt, arrang, htt, vtt, width, height;
    uint16_t xoffs, yoffs, across, down;
};

TEST_F(Panel, CasesGiveGeometryReportAndRegisters) {
    const PanelCase cases[] = {
        // 1920 x 1080, no splice: one channel, pair (1940, 5101), height from the canvas.
        {"none 1920x1080", 1920, 1080, 0, 0, SPLICE_NONE, 1, 2, 1, 5, 1940, 5101, 1920, 1080, 0, 0, 1, 1},
        // Exactly 9,800,000 pixels still fits one channel ...
        {"none 3500x2800", 3500, 2800, 0, 0, SPLICE_NONE, 1, 2, 1, 5, 3520, 2812, 3500, 2800, 0, 0, 1, 1},
        // ... one pixel more takes the two-channel rule: half width, 4 x 1.
        {"none 621x15781", 621, 15781, 0, 0, SPLICE_NONE, 0, 4, 1, 6, 386, 15857, 310, 15781, 0, 0, 2, 1},
        // Splice H with the first output past half the width: x offset -1.
        {"H 6000x2000 out1w 5001", 6000, 2000, 5001, 0, SPLICE_H, 0, 4, 1, 6, 2576, 3842, 2500, 3766, 0xFFFF, 0, 4, 1},
        // Splice V with the first output the whole height: no second piece, no offset.
        {"V 1920x1080 out1h 1080", 1920, 1080, 0, 1080, SPLICE_V, 1, 1, 2, 8, 1940, 5101, 1920, 1080, 0, 0, 1, 2},
        // Splice CP21: no piece, the first listed raster.
        {"CP21 1920x1080", 1920, 1080, 0, 0, SPLICE_CP21, 1, 2, 1, 5, 660, 14994, 640, 1080, 0, 0, 1, 2},
        // Splice mode 10 is taken modulo 6 (CP12).
        {"mode 10 -> CP12", 1920, 1080, 0, 0, 10, 1, 2, 1, 5, 1940, 5101, 1920, 1080, 0, 0, 1, 1},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        chip->clearLog();
        m->qevApi_PnlInit2(c.ledW, c.ledH, c.out1w, c.out1h, c.splice);
        EXPECT_EQ(m->use1och, c.use1och);
        EXPECT_EQ(m->pnl.och_HCnt, c.hcnt);
        EXPECT_EQ(m->pnl.och_VCnt, c.vcnt);
        EXPECT_EQ(static_cast<int>(m->pnl.arrang), c.arrang);
        EXPECT_EQ(m->pnl.och.htt, c.htt);
        EXPECT_EQ(m->pnl.och.vtt, c.vtt);
        EXPECT_EQ(m->pnl.och.width, c.width);
        EXPECT_EQ(m->pnl.och.height, c.height);
        EXPECT_EQ(ram->word(RAM_OUT_OFFSET_X), c.xoffs);
        EXPECT_EQ(ram->word(RAM_OUT_OFFSET_Y), c.yoffs);
        EXPECT_EQ(ram->word(RAM_OUT_REPORT + 0), c.across);
        EXPECT_EQ(ram->word(RAM_OUT_REPORT + 2), c.down);
        EXPECT_EQ(ram->word(RAM_OUT_REPORT + 4), static_cast<uint16_t>(c.width));
        EXPECT_EQ(ram->word(RAM_OUT_REPORT + 6), static_cast<uint16_t>(c.height));
        EXPECT_EQ(ram->word(RAM_OUT_REPORT + 8), 0);
        // Every output channel carries the timing.
        const int hsw = 12, hfp = c.use1och ? 4 : 32, vsw = c.use1och ? 3 : 12, vfp = c.use1och ? 4 : 32;
        const int hbp = c.htt - c.width - hsw - hfp, vbp = c.vtt - c.height - vsw - vfp;
        for (unsigned n = 0; n < 8; ++n) {
            const unsigned b = 0x08 + 0x10 * n;
            EXPECT_EQ(reg(b, 0x0A, 2), static_cast<uint32_t>(c.htt - 2)) << n;
            EXPECT_EQ(reg(b, 0x0C, 2), static_cast<uint32_t>(c.vtt - 2)) << n;
            EXPECT_EQ(reg(b, 0x40, 2), static_cast<uint32_t>(hsw + hbp)) << n;
            EXPECT_EQ(reg(b, 0x42, 2), static_cast<uint32_t>(c.width)) << n;
            EXPECT_EQ(reg(b, 0x44, 2), static_cast<uint32_t>(vsw + vbp) & 0xFFFF) << n;
            EXPECT_EQ(reg(b, 0x46, 2), static_cast<uint32_t>(c.height + 1) & 0xFFFF) << n;
            EXPECT_EQ(reg(b, 0x2A, 2), static_cast<uint32_t>(hsw + hbp + c.width)) << n;
        }
        EXPECT_EQ(reg(0x03, 0x44), static_cast<uint32_t>(hsw / 2 - 1));
        EXPECT_EQ(reg(0x03, 0x45), static_cast<uint32_t>(vsw - 1));
        EXPECT_EQ(reg(0x02, 0x08), 9u);
        EXPECT_EQ(reg(0x02, 0x78), 9u);
        EXPECT_EQ(reg(0x00, 0x4B), 11u);
        EXPECT_EQ(reg(0x00, 0x4D), 137u);
        EXPECT_EQ(m->PS_VBOTX_MODE, 2u);
    }
}

TEST_F(Panel, OneChannelPanelSizeAndRouting) {
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_NONE);
    EXPECT_EQ(m->PS_PANEL_HW, 3840u);
    EXPECT_EQ(m->PS_PANEL_VW, 1080u);
    EXPECT_EQ(m->PS_VBOTX_LAYOUT, 0u);
    EXPECT_EQ(reg(0x03, 0x55, 4), 0x03020100u);
    m->qevApi_PnlInit2(1920, 1080, 0, 0, SPLICE_CP12);
    EXPECT_EQ(reg(0x03, 0x55, 4), 0u);
    m->qevApi_PnlInit2(1920, 1080, 0, 540, SPLICE_V);
    EXPECT_EQ(m->PS_VBOTX_LAYOUT, 1u);
    EXPECT_EQ(m->PS_PANEL_HW, 1920u);
    EXPECT_EQ(m->PS_PANEL_VW, 2u * static_cast<uint32_t>(m->pnl.och.height));
    EXPECT_EQ(reg(0x03, 0x55, 4), 0x00010000u);
}

TEST_F(Panel, LedSizeOutOfRangeFoldsWithoutFault) {
    // The largest LED size and a first output larger than the canvas.
    disableWindows();
    setWindow(0, 0, 0, 65535, 65535, SRC_HDMI1);
    for (int splice = 0; splice < 6; ++splice) {
        SCOPED_TRACE(splice);
        m->qevApi_PnlInit2(65535, 65535, 70000, 70000, splice);
        EXPECT_GE(m->pnl.och.width, 0);
        EXPECT_GE(m->pnl.och_HCnt * m->pnl.och_VCnt, 2);
        EXPECT_EQ(m->wincnt, 1);
        for (int c = 0; c < 8; ++c) EXPECT_LE(m->PM_WIN_NUM[c], 6u);
    }
    // A zero canvas: the window table falls back to the canvas, nothing divides by zero.
    m->qevApi_PnlInit2(0, 0, 0, 0, SPLICE_NONE);
    EXPECT_EQ(m->wincnt, 1);
    EXPECT_EQ(m->qevApi_OchGetWinOffset1(&m->pwinfo[0], 3), 0);
    m->calc_owin2(0);
    _ImageWindowDef2_St pieces[8];
    m->calc_oact(m->OWIN[0], pieces, 0);
}

TEST_F(Panel, WindowTableFromTheImage) {
    disableWindows();
    // Two windows, the second showing crop entry 3 of HDMI3 (source 4).
    setWindow(0, 0, 0, 1920, 1080, SRC_HDMI1);
    setWindow(1, 100, 50, 640, 360, RAM_WIN_SOURCE_CROP | 3, RAM_WIN_FLAG_EFFECT | RAM_WIN_FLAG_DBD);
    ram->setWord(ramWin(1) + RAM_WIN_DBD_KIND, 7);
    ram->setWord(ramWin(1) + RAM_WIN_MIRROR, 2);
    setCrop(3, 0x8000 | SRC_HDMI3, 10, 20, 300, 200);
    ram->setWord(RAM_WIN_PRIORITY + 2, 0);   // same layer as window 0
    ram->setWord(RAM_WIN_FADE_TIMES + 4, 30);
    ram->setWord(RAM_WIN_FADE_TIMES + 6, 40);
    m->qevApi_PnlInit2(3840, 1080, 0, 0, SPLICE_NONE);
    ASSERT_EQ(m->wincnt, 2);
    const ST_WIN_INFO& r1 = m->pwinfo[1];
    EXPECT_EQ(r1.x, 100);
    EXPECT_EQ(r1.src, SRC_HDMI3);
    EXPECT_EQ(m->win_crop[1], 1);
    EXPECT_EQ(r1.crop, 3);
    EXPECT_EQ(r1.attr, 2);
    EXPECT_EQ(m->win_vmirror[1], 1);
    EXPECT_EQ(m->PM_WIN_FADE_EN[1], 1u);
    EXPECT_EQ(m->PM_WIN_DBD_MODE[1], static_cast<uint32_t>(DBD_CMOS_IN1234Q));
    EXPECT_EQ(m->PM_FADE_IN[1], 30u);
    EXPECT_EQ(m->PM_FADE_OUT[1], 40u);
    // The second window's layer was taken: it moves to the lowest free one.
    EXPECT_EQ(m->pwinfo[0].pri, 0);
    EXPECT_EQ(r1.pri, 1);
    EXPECT_EQ(m->PM_INPUT[1], 5u);   // HDMI3 (source 4) enters port 5
    EXPECT_EQ(m->PM_INPUT_OFFSET_EN[1], 1u);
}

TEST_F(Panel, BadWindowsFallBackToTheWholeCanvas) {
    struct Bad {
        const char* name;
        uint16_t x, w, source, mirror, enable;
    };
    const Bad bad[] = {
        {"wider than the canvas", 0, 65535, SRC_HDMI1, 0, 1},
        {"past the right edge", 7000, 1000, SRC_HDMI1, 0, 1},
        {"source 7", 0, 100, 7, 0, 1},
        {"mirror 4", 0, 100, SRC_HDMI1, 4, 1},
        {"enable word with a zero low byte", 0, 100, SRC_HDMI1, 0, 0x100},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        disableWindows();
        setWindow(0, b.x, 0, b.w, 100, b.source, 0, b.enable);
        ram->setWord(ramWin(0) + RAM_WIN_MIRROR, b.mirror);
        m->qevApi_PnlInit2(3840, 1080, 0, 0, SPLICE_NONE);   // 2 x 1 channels of 3840 x 1080
        ASSERT_EQ(m->wincnt, 1);
        EXPECT_EQ(m->pwinfo[0].x, 0);
        EXPECT_EQ(m->pwinfo[0].w, 3840);
        EXPECT_EQ(m->pwinfo[0].h, 1080);
        EXPECT_EQ(m->pwinfo[0].enable, 1);
    }
}

TEST_F(Panel, CropIndexPastTheTableShowsNoCrop) {
    disableWindows();
    setWindow(0, 0, 0, 1920, 1080, RAM_WIN_SOURCE_CROP | 0xFF);
    m->qevApi_PnlInit2(3840, 1080, 0, 0, SPLICE_NONE);
    ASSERT_EQ(m->wincnt, 1);
    EXPECT_EQ(m->win_crop[0], 0);
    EXPECT_EQ(m->PM_INPUT_OFFSET_EN[0], 0u);
    // The source word's low bits (7) name no input either: the whole canvas.
    EXPECT_EQ(m->pwinfo[0].src, 0);
    EXPECT_EQ(m->pwinfo[0].w, 3840);
}

TEST_F(Panel, PriorityAboveFiveFolds) {
    disableWindows();
    setWindow(0, 0, 0, 100, 100, SRC_HDMI1);
    ram->setWord(RAM_WIN_PRIORITY, 0xFFFF);
    m->qevApi_PnlInit2(3840, 1080, 0, 0, SPLICE_NONE);
    EXPECT_EQ(m->pwinfo[0].pri, 0xFFFF % 6);
}

struct AllocCase {
    const char* name;
    int ledW, ledH, splice;
    uint16_t x, y, w, h;
    int hcnt, vcnt;
    std::vector<int> channels;
    int left, right, top, bottom;
};

TEST_F(Panel, AllocationAndMargins) {
    const AllocCase cases[] = {
        // 7680 x 2160: four channels of 3840 across; a window over the first boundary.
        {"across two channels", 7680, 2160, SPLICE_NONE, 3000, 0, 1500, 1000, 2, 1, {0, 1}, 3000, 3180, 0, 1160},
        // Ending exactly on a boundary does not reach the next channel.
        {"ends on the boundary", 7680, 2160, SPLICE_NONE, 0, 0, 3840, 2160, 1, 1, {0}, 0, 0, 0, 0},
        // One channel carries the whole piece in arrangement 5.
        {"one channel, 2x1", 1920, 1080, SPLICE_NONE, 100, 100, 1000, 500, 1, 1, {0}, 100, 820, 100, 480},
        // Vertical splice on 2 x 2: a window in the right column over both rows.
        {"right column of 2x2", 7680, 4320, SPLICE_V, 4000, 0, 1000, 4320, 1, 2, {1, 3}, 160, 2680, 0, 0},
    };
    for (const AllocCase& c : cases) {
        SCOPED_TRACE(c.name);
        disableWindows();
        setWindow(0, c.x, c.y, c.w, c.h, SRC_HDMI1);
        m->qevApi_PnlInit2(c.ledW, c.ledH, 0, c.ledH / 2, c.splice);
        ASSERT_EQ(m->wincnt, 1);
        const ST_WIN_INFO& r = m->pwinfo[0];
        EXPECT_EQ(r.hcnt, c.hcnt);
        EXPECT_EQ(r.vcnt, c.vcnt);
        std::vector<int> ch;
        for (int k = 0; k < r.hcnt * r.vcnt; ++k) ch.push_back(r.ochLst[k]);
        EXPECT_EQ(ch, c.channels);
        EXPECT_EQ(static_cast<int>(m->PM_WIN_OFFSET[0][0]), c.left);
        EXPECT_EQ(static_cast<int>(m->PM_WIN_OFFSET[0][1]), c.right);
        EXPECT_EQ(static_cast<int>(m->PM_WIN_OFFSET[0][2]), c.top);
        EXPECT_EQ(static_cast<int>(m->PM_WIN_OFFSET[0][3]), c.bottom);
        // Channel owners and the channel-control bit of each output channel.
        for (int o = 0; o < 8; ++o) {
            const bool mine = std::find(c.channels.begin(), c.channels.end(), o) != c.channels.end();
            EXPECT_EQ(m->PM_WIN_NUM[o], mine ? 0u : 6u) << o;
            EXPECT_EQ(reg(0x00, 0x08 + o) & 1, mine ? 1u : 0u) << o;
        }
    }
}

TEST_F(Panel, OverlappingWindowsBorrowAFreeChannel) {
    disableWindows();
    setWindow(0, 0, 0, 3840, 2160, SRC_HDMI1);     // position 0
    setWindow(1, 1000, 500, 800, 600, SRC_HDMI2);  // also position 0
    m->qevApi_PnlInit2(7680, 2160, 0, 0, SPLICE_NONE);
    ASSERT_EQ(m->wincnt, 2);
    EXPECT_EQ(m->pwinfo[0].ochLst[0], 0);
    EXPECT_EQ(m->pwinfo[1].ochPos[0], 0);
    EXPECT_EQ(m->pwinfo[1].ochLst[0], 1);   // the lowest free channel
    EXPECT_EQ(m->och_borrow[1], 1);
    EXPECT_EQ(m->PM_OVERLAY[0], 1u);
    EXPECT_EQ(m->PM_OVERLAY[1], 1u);        // joins position 0
    EXPECT_EQ(m->PM_WIN_NUM[1], 1u);
    EXPECT_EQ(m->PM_AREA_NUM[1], 0u);
    EXPECT_EQ(m->layout_mark[0], 1);
}

TEST_F(Panel, OutputBackgroundFollowsChannelUse) {
    disableWindows();
    setWindow(0, 0, 0, 3840, 2160, SRC_HDMI1);
    setWindow(1, 1000, 500, 800, 600, SRC_HDMI2);
    m->qevApi_PnlInit2(7680, 2160, 0, 0, SPLICE_NONE);
    g_force_bkcolor = 1;
    m->qevApi_SetOutBkg(0);
    EXPECT_EQ(reg(0x08, 0x49, 3), 0x00FF00u);   // in use
    EXPECT_EQ(reg(0x28, 0x49, 3), 0u);          // channel 2 free
    EXPECT_EQ(reg(0x1E, 0x0D, 2), 0x55u);       // channel 1 borrowed
    EXPECT_EQ(reg(0x0E, 0x0D, 2), 0u);
    g_force_bkcolor = 0;
    m->qevApi_SetOutBkg(0);
    EXPECT_EQ(reg(0x08, 0x49, 3), 0u);
    g_force_bkcolor = 1;
}

}  // namespace
