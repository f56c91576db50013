// The iTE6805 receivers of inputs 4 and 5: identification, initialisation,
// measurement, the video state machine and the publication of the input's
// timing to the scaler and the parameter image.
#include <QCoreApplication>

#include <algorithm>

#include "test_ite6805_fixture.h"

namespace {

using Ite6805Receiver = Ite6805Test;

// Runs the iTE6805 driver against simulated receivers and checks its state, the registers it
// writes and the records it publishes. plug gives an input a signal, pass runs the driver for one
// device, and untilStable carries on until the video state machine settles. Publication is a
// handshake: the driver flags the scaler port, the scaler checks it, and the timing record follows
// after a wait in virtual time. Tests that call the driver directly select the device first. The
// simulated bus, scaler state, parameter image and virtual clock are shared, so tests looping over
// whole set-ups call freshSystem for each case.
constexpr int STATUS_BYTE = 37;

TEST_F(Ite6805Receiver, IdentificationFindsBothVariantsAndRetriesAnAbsentChip) {
    struct Case {
        int dev;
        uint8_t id2;
        bool absent;
        bool found;
        int bit;
    } cases[] = {
        {0, 0x05, false, true, 5},
        {1, 0x07, false, true, 6},
        {0, 0x06, false, false, 5},   // not an iTE6805
        {1, 0x05, true, false, 6},    // no answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.dev << " id " << int(c.id2) << " absent " << c.absent);
        freshSystem();
        // The status byte starts as the opposite of the expected result, so a driver that never
        // touches its bit fails. Device 1 with id 0x07 must turn bit 6 from 0 to 1, and an absent
        // device 1 must turn it from 1 to 0.
        reg(STATUS_BYTE) = c.found ? 0x00 : 0xFF;
        rx(c.dev).idByte2 = c.id2;
        rx(c.dev).nak = c.absent;
        pass(c.dev);
        EXPECT_EQ(sys->main_state[c.dev], c.found ? 1 : 0);
        EXPECT_EQ((reg(STATUS_BYTE) >> c.bit) & 1, c.found ? 1 : 0);
        EXPECT_EQ(sys->cnt[c.dev].IdentifyFailCount, c.found ? 0 : 1);
        if (c.found) {
            // initialised once: the last step of the init table and the calibrated clock
            EXPECT_EQ(data(c.dev).ChipID, rx(c.dev).revision.load());
            EXPECT_EQ(sys->p_drv->RCLK[c.dev], 19000u);
            EXPECT_EQ(rx(c.dev).cecReg(0x0C), 19000 / 160);   // CEC time unit
        } else {
            pass(c.dev);   // tried again on the next pass
            EXPECT_EQ(sys->cnt[c.dev].IdentifyFailCount, 2);
        }
        rx(c.dev).nak = false;
    }
}

// Both limits belong to the valid range: 13000 and 27000 are kept, while 12999 and 27001 fall back
// to 19000. A scaled fuse is divided by 100 before the check, so 2450000 becomes 24500 and is
// accepted.
TEST_F(Ite6805Receiver, OscillatorReadBackOutsideItsRangeUsesTheTypicalClock) {
    struct Case {
        uint32_t fuse;
        bool scaled;
        uint32_t rclk;
    } cases[] = {{12999, false, 19000}, {13000, false, 13000}, {27000, false, 27000},
                 {27001, false, 19000}, {2450000, true, 24500}, {0, false, 19000}};
    select(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fuse);
        rx(0).oscFuse = c.fuse;
        rx(0).oscFuseScaled = c.scaled;
        sys->p_drv->iTE6805_OCLK_Cal(0);
        EXPECT_EQ(sys->p_drv->RCLK[0], c.rclk);
        EXPECT_EQ(sys->p_drv->CEC_timeunit[0], uint8_t(c.rclk / 160));
        // The clock is stored as whole thousands plus a fraction in 256ths. 24500 gives 24 in
        // register 0x91 and 500 * 256 / 1000 = 128 in register 0x92.
        EXPECT_EQ(rx(0).reg(0, 0x91) & 0x3F, int(c.rclk / 1000));
        EXPECT_EQ(rx(0).reg(0, 0x92), uint8_t((c.rclk % 1000) * 256 / 1000));
        EXPECT_EQ(rx(0).reg(0, 0x0F) & 7, 0);   // bank 0 left selected
    }
}

TEST_F(Ite6805Receiver, CalibrationWaitsGiveUpAndInitialisationGoesOn) {
    rx(0).caofPolls = -1;         // CAOF never completes
    rx(0).fuseReadyAfter = -1;    // oscillator fuse never ready
    uint64_t t0 = pf::clock::nowUs();
    pass(0);
    // The difference is in microseconds of virtual time. The lower bound used below is 5000000 + 2
    // * 370000 = 5740000, and other delays in the pass may add to it.
    uint64_t waited = pf::clock::nowUs() - t0;
    EXPECT_EQ(sys->main_state[0], 1);
    // Per port 31 status polls and six pulses of the CAOF control bit.
    auto pulses = [&](uint8_t reg) {
        // Counts the writes to a bank 0 register that have bit 0x40 set. Writes that clear the bit
        // again are left out, so each pulse counts once.
        auto w = writesTo(0, 0, reg);
        return std::count_if(w.begin(), w.end(), [](uint8_t v) { return (v & 0x40) != 0; });
    };
    EXPECT_EQ(pulses(0x2A), 1 + 6);   // preparation, then six restarts
    EXPECT_EQ(pulses(0x32), 1 + 6);
    // 5000 fuse polls of 1 ms and the CAOF runs, all in virtual time.
    EXPECT_GE(waited, 5000000u + 2 * 370000u);
    EXPECT_EQ(sys->p_drv->RCLK[0], 19000u);
}

TEST_F(Ite6805Receiver, MeasurementOfASilentChipGivesNoTiming) {
    plug(0, 1920, 1080, 60);
    pass(0);
    // With the clock silent the horizontal total still reads 2200, because it comes from the
    // timing and not from the clock measurement. Removing the source then takes the totals to 0,
    // and the frame rate must come out as 0 as well.
    rx(0).silentClock = true;
    select(0);
    sys->p_drv->iTE6805_Get_VID_Info(0);
    EXPECT_EQ(timing(0).PCLK, 0u);
    EXPECT_EQ(timing(0).TMDSCLK, 0u);
    EXPECT_EQ(timing(0).HTotal, 2200);
    plug(0, std::nullopt);
    sys->p_drv->iTE6805_Get_VID_Info(0);   // no source: totals 0 as well
    EXPECT_EQ(timing(0).HTotal, 0);
    EXPECT_EQ(timing(0).FrameRate, 0u);
    EXPECT_EQ(sys->p_drv->iTE6805_Check_4K_Resolution(0), 0);
}

TEST_F(Ite6805Receiver, TimingRegistersOfBothRevisionLayouts) {
    for (uint8_t revision : {0xA0, 0x10, 0xE0}) {
        SCOPED_TRACE(int(revision));
        freshSystem();
        // The revision has to be in place before pass, since identification copies it into ChipID.
        // Setting it later would leave the driver with the revision it had already read.
        rx(0).revision = revision;
        plug(0, 1920, 1080, 60);
        pass(0);
        select(0);
        sys->p_drv->iTE6805_Get_VID_Info(0);
        const iTE6805_VTiming_Type& t = timing(0);
        // The expected values fit together: 88 + 44 + 148 = 280 is 2200 - 1920, and 4 + 5 + 36 =
        // 45 is 1125 - 1080. The pixel clock is 2200 * 1125 * 60 = 148.5 MHz, with a tolerance of
        // 100 kHz because it is measured.
        EXPECT_EQ(t.HActive, 1920);
        EXPECT_EQ(t.HTotal, 2200);
        EXPECT_EQ(t.HFrontPorch, 88);
        EXPECT_EQ(t.HSyncWidth, 44);
        EXPECT_EQ(t.HBackPorch, 148);
        EXPECT_EQ(t.VActive, 1080);
        EXPECT_EQ(t.VTotal, 1125);
        EXPECT_EQ(t.VFrontPorch, 4);
        EXPECT_EQ(t.VSyncWidth, 5);
        EXPECT_EQ(t.VBackPorch, 36);
        EXPECT_EQ(t.HSyncPol, 1);
        EXPECT_EQ(t.VSyncPol, 1);
        EXPECT_NEAR(double(t.PCLK), 148500.0, 100.0);
        EXPECT_EQ(t.FrameRate, 60u);
    }
}

TEST_F(Ite6805Receiver, AviRangeZeroFollowsTheVic) {
    struct Case {
        uint16_t w, h, rate;
        uint32_t range;
    } cases[] = {{640, 480, 60, RGB_RANGE_FULL}, {1920, 1080, 60, RGB_RANGE_LIMIT}};
    for (const Case& c : cases) {
        // The system is not rebuilt between the cases, so the second one must replace the full
        // range left by 640x480 with the limited range of 1920x1080.
        plug(0, c.w, c.h, c.rate);
        pass(0);
        select(0);
        sys->p_drv->iTE6805_Get_AVIInfoFrame_Info(0);
        EXPECT_EQ(data(0).AVIInfoFrame_RGBQuantizationRange, c.range) << c.w;
    }
}

TEST_F(Ite6805Receiver, StableOnlyAfterSixEqualAviReadings) {
    plug(0, 1920, 1080, 60);
    pass(0);
    select(0);
    sys->iTE6805_vid_chg(STATEV_CheckSync, 0);
    // Six passes stay in CheckSync and the seventh moves to VidStable, so a change to the driver's
    // count by one in either direction fails here.
    for (int i = 1; i <= 6; ++i) {
        sys->iTE6805_vid_fsm(0);
        EXPECT_EQ(data(0).STATEV, STATEV_CheckSync) << "pass " << i;
    }
    sys->iTE6805_vid_fsm(0);
    EXPECT_EQ(data(0).STATEV, STATEV_VidStable);

    // An AVI data byte that keeps changing keeps the input in CheckSync.
    sys->iTE6805_vid_chg(STATEV_CheckSync, 0);
    for (int i = 0; i < 20; ++i) {
        // The format alternates between 2 and 0, so no two successive readings agree. Twenty
        // passes are well beyond the seven that a steady signal needs, which shows that a
        // differing reading restarts the count.
        rx(0).setColorFormat(i % 2 ? 2 : 0);
        sys->iTE6805_vid_fsm(0);
        EXPECT_EQ(data(0).STATEV, STATEV_CheckSync) << "pass " << i;
    }
}

// One input per case, from plug-in to the timing record the scaler reads.
TEST_F(Ite6805Receiver, PublicationOfTimingLanesAndRate) {
    // The width of 2560 alone would allow 4 lanes, but 2722 / 4 leaves a remainder of 2. 2722 / 2
    // = 1361 is whole, so the case expects 2 lanes.
    sim::SourceTiming oddH = sim::standardTiming(2560, 1600, 60);
    oddH.hTotal = 2722;   // 4 lanes would need every horizontal value divisible by 4
    oddH.pixelKHz = 268500;
    struct Case {
        const char* name;
        sim::SourceTiming timing;
        uint8_t format;
        int lanes;
        uint16_t width, height, rate;
        int hact, htotal;
    } cases[] = {
        {"2160p30", sim::standardTiming(3840, 2160, 30), 0, 4, 3840, 2160, 30, 3840, 4400},
        {"2160p60 4:2:0", sim::standardTiming(3840, 2160, 60), 3, 8, 3840, 2160, 60, 3840, 4400},
        {"1080p60", sim::standardTiming(1920, 1080, 60), 0, 2, 1920, 1080, 60, 1920, 2200},
        {"1080p50", sim::standardTiming(1920, 1080, 50), 0, 2, 1920, 1080, 50, 1920, 2640},
        {"720p60", sim::standardTiming(1280, 720, 60), 0, 1, 1280, 720, 60, 1280, 1650},
        {"1600p60 odd H", oddH, 0, 2, 2560, 1600, 60, 2560, 2722},
    };
    // Three numberings meet here: receiver device 0 is input 4 in the parameter image (4 + dev)
    // and V-by-One port 5 at the scaler.
    const int dev = 0, port = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSystem();
        // A record or port state left by the previous case could satisfy the checks below before
        // this case has published anything.
        info(dev) = HdmiInfo{};
        scaler->PI_CHECK_NOSIG[port] = 0;
        plug(dev, c.timing, c.format);
        ASSERT_TRUE(untilStable(dev));

        // Parameter image at once: width (doubled for 4:2:0), height, rate.
        RAM_TIMING_ENTRY e = sourceInfo(4 + dev);
        EXPECT_EQ(e.width, c.width);
        EXPECT_EQ(e.height, c.height);
        EXPECT_EQ(e.hz, c.rate);
        // VBO_LaneCount holds the power of two, so 3 means 8 lanes. The published record's lane
        // field, checked further down, holds the plain number.
        EXPECT_EQ(1 << data(dev).VBO_LaneCount, c.lanes);

        // The scaler is told of a new signal; the record waits for its check.
        pass(dev);
        // 129 is 0x81, a port waiting for the scaler's check. The check clears bit 0, and the
        // driver sets the whole value to 0 once it has written the record.
        EXPECT_EQ(nosig(port), 129u);
        EXPECT_EQ(info(dev).stable, 0);
        // 5100 ms is 510 ticks, past the interval of about 500 ticks between records. The missing
        // scaler check is then what still holds the record back.
        pf::msleep(5100);
        pass(dev);
        EXPECT_EQ(info(dev).stable, 0) << "written while the scaler has not found the port valid";
        scalerValid(port);
        pass(dev);
        EXPECT_EQ(nosig(port), 0u);
        const HdmiInfo& h = info(dev);
        EXPECT_EQ(h.stable, 1);
        EXPECT_EQ(h.nosignal, 0);
        EXPECT_EQ(h.Hact, c.hact);
        EXPECT_EQ(h.Htotal, c.htotal);
        EXPECT_EQ(h.Vact, c.timing.vActive);
        EXPECT_EQ(h.Vtotal, c.timing.vTotal);
        EXPECT_EQ(h.lane, c.lanes);
        EXPECT_EQ(h.type, 1);
        EXPECT_EQ(h.datamode, 1);
        EXPECT_EQ(h.ip, 0);
        // The record's frequency is in MHz and is halved for 4:2:0: 2160p60 has a pixel clock of
        // 594 MHz and publishes about 297. The horizontal values in the same record are the full
        // ones.
        EXPECT_NEAR(h.pfreq * (c.format == 3 ? 2 : 1), c.timing.pixelKHz / 1000.0, 0.5);
        // The chip's own record keeps the measured (halved) horizontal values.
        EXPECT_EQ(timing(dev).HActive, c.format == 3 ? c.hact / 2 : c.hact);
    }
}

TEST_F(Ite6805Receiver, RecordIsRepublishedAboutEveryFiveSeconds) {
    plug(0, 1920, 1080, 60);
    ASSERT_TRUE(untilStable(0));
    std::vector<unsigned> at;   // ticks of each write
    const unsigned start = G_timeTicks;
    while (G_timeTicks - start < 4000) {   // 40 s in passes of 10 ticks
        pass(0);
        // The scaler's answer has to be played on each round that asks for it, or the next record
        // would be held back. Clearing stable after each write lets the loop recognise the
        // following one.
        if (nosig(5) & 1) scalerValid(5);
        if (info(0).stable) {
            at.push_back(G_timeTicks - start);
            info(0).stable = 0;
        }
        pf::msleep(100);
    }
    // With gaps of more than 500 and less than 560 ticks, 4000 ticks have room for seven or eight
    // records.
    ASSERT_GE(at.size(), 7u);
    EXPECT_LE(at.size(), 8u);
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_GT(at[i] - at[i - 1], 500u);
        EXPECT_LT(at[i] - at[i - 1], 560u);
    }
}

TEST_F(Ite6805Receiver, LossOfFiveVoltsOnPortZeroPublishesNoSignal) {
    plug(0, 1920, 1080, 60);
    ASSERT_TRUE(untilStable(0));
    ASSERT_EQ(sourceInfo(4).width, 1920);
    notifications.clear();
    plug(0, std::nullopt);
    pass(0);
    EXPECT_NE(data(0).STATEV, STATEV_VidStable);
    EXPECT_EQ(data(0).Flag_VidStable_Done, 0);
    RAM_TIMING_ENTRY e = sourceInfo(4);
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.height, 0);
    EXPECT_EQ(e.hz, 0);
    // The no-signal form; leaving the stable state then marks it not stable.
    const HdmiInfo& h = info(0);
    EXPECT_EQ(h.nosignal, 1);
    EXPECT_EQ(h.stable, 0);
    EXPECT_EQ(h.Hact, 0);
    EXPECT_EQ(h.Vtotal, 0);
    EXPECT_EQ(h.pfreq, 0.0f);
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(h.datamode, 1);
    EXPECT_EQ(h.lane, 1);
    EXPECT_FALSE(rx(0).hotplugHigh());
    // Notifications reach the list through the Qt event queue, so pending events must run before
    // the search. The list was emptied before the unplugging, so a 1 found here belongs to the
    // loss.
    QCoreApplication::processEvents();
    EXPECT_NE(std::find(notifications.begin(), notifications.end(), 1), notifications.end());
}

TEST_F(Ite6805Receiver, LossOfFiveVoltsOnPortOnePublishesNothing) {
    rx(1).setPort(1);
    plug(1, 1920, 1080, 60);
    ASSERT_TRUE(untilStable(1));
    EXPECT_EQ(data(1).CurrentPort, 1);
    ASSERT_EQ(sourceInfo(5).width, 1920);
    // This is a copy, not a reference to the live record. With a reference the comparisons after
    // the unplugging would compare the record with itself.
    const HdmiInfo before = info(1);
    plug(1, std::nullopt);
    pass(1);
    EXPECT_NE(data(1).STATEV, STATEV_VidStable);
    EXPECT_EQ(sourceInfo(5).width, 1920);
    EXPECT_EQ(info(1).nosignal, before.nosignal);
    EXPECT_EQ(info(1).Hact, before.Hact);
}

TEST_F(Ite6805Receiver, HotPlugCommandReachesTheDeviceBehindItsOwnChannel) {
    plug(0, 1920, 1080, 60);
    plug(1, 1920, 1080, 60);
    pass(0);
    pass(1);
    // The source manager has an IT6602 input selected (channel 0x01).
    unsigned char mask = 0x01;
    // 0xEE is the 8-bit form of 0x77, the address of the receiver multiplexer. Inputs 4 and 5 sit
    // behind channels 0x20 and 0x10, so the hot-plug call must switch the channel, write, and then
    // put 0x01 back.
    Drv_I2C0::i2c_write(src->i2c_fd, 0xEE, 0, &mask, 1);
    src->p_it6602->i2c_fd = src->i2c_fd;
    bus().it6602[0]->clearLog();
    for (int dev : {0, 1}) {
        SCOPED_TRACE(dev);
        rx(0).clearLog();
        rx(1).clearLog();
        sys->p_drv->iTE6805_Set_HPD_Ctrl(0, 0, static_cast<unsigned char>(dev));
        EXPECT_FALSE(rx(dev).hotplugHigh());
        EXPECT_FALSE(writesTo(dev, 3, 0xAB).empty());
        sys->p_drv->iTE6805_Set_HPD_Ctrl(0, 1, static_cast<unsigned char>(dev));
        EXPECT_TRUE(rx(dev).hotplugHigh());
        EXPECT_TRUE(writesTo(1 - dev, 3, 0xAB).empty()) << "the other receiver was driven";
        EXPECT_EQ(bus().rxMux->channels(), 0x01) << "the input's channel was not restored";
    }
    EXPECT_TRUE(bus().it6602[0]->writes().empty()) << "the IT6602 got the hot-plug command";

    // Port 1 has no line here: nothing on the bus.
    pf::trace::clear();
    // The bus trace is checked instead of a chip's log, so even a multiplexer switch without a
    // register write would fail.
    sys->p_drv->iTE6805_Set_HPD_Ctrl(1, 1, 0);
    EXPECT_TRUE(traceWith("/dev/i2c-0").empty());
}

TEST_F(Ite6805Receiver, LinkThatKeepsChangingRestartsTheSourceBringUp) {
    plug(0, 1920, 1080, 60);
    ASSERT_TRUE(untilStable(0));
    src->source_init_state = 5;
    src->rx_reset_req[4] = 0;
    uint32_t htt = 2200;
    auto check = [&](bool change) {
        if (change) scaler->PI_PORT_INFO[5][PINFO_HTOTAL] = ++htt;
        pf::msleep(1010);   // just over 100 ticks
        pass(0);
    };
    check(false);   // starts the watch
    // Twenty changes in two groups of ten, split by one unchanged check, must not restart
    // anything. A driver that counted changes in total would reach eleven early in the second
    // group.
    for (int i = 0; i < 10; ++i) check(true);
    check(false);   // one unchanged check: the count starts over
    for (int i = 0; i < 10; ++i) check(true);
    EXPECT_EQ(src->source_init_state, 5);
    EXPECT_EQ(src->rx_reset_req[4], 0);
    check(true);    // the eleventh change in a row
    EXPECT_EQ(src->source_init_state, 0);
    EXPECT_EQ(src->rx_reset_req[4], 1);
    EXPECT_EQ(src->source_init_tick, G_timeTicks.load());
}

TEST_F(Ite6805Receiver, RepeatedEccErrorsCycleHotPlugThenResetThePort) {
    plug(0, 1920, 1080, 60);
    ASSERT_TRUE(untilStable(0));
    auto eccErrors = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // One interrupt is raised per pass, so n errors are counted as n and not merged into a
            // single one.
            rx(0).raise(0x05, 0x20);
            pass(0);
        }
    };
    rx(0).clearLog();
    eccErrors(11);
    EXPECT_NE(data(0).STATEEQ, STATEEQ_KeepEQStateUntil5VOff);
    EXPECT_TRUE(writesTo(0, 3, 0xAB).empty());
    eccErrors(1);   // the twelfth: first hot-plug cycle
    EXPECT_EQ(data(0).STATEEQ, STATEEQ_KeepEQStateUntil5VOff);
    auto log = rx(0).writes();
    uint64_t set = 0, cleared = 0;
    // Finds the first write that sets bit 0x02 of register 0x23 and the first later write that
    // clears it. Their time stamps are in microseconds, so the bit is held for at least 300 ms.
    for (const auto& w : log) {
        if (w.bank != 0 || w.reg != 0x23) continue;
        if ((w.value & 0x02) && !set) set = w.us;
        if (!(w.value & 0x02) && set && !cleared) cleared = w.us;
    }
    ASSERT_NE(set, 0u);
    EXPECT_GE(cleared - set, 300000u);
    auto hpd = writesTo(0, 3, 0xAB);
    ASSERT_EQ(hpd.size(), 2u);
    EXPECT_EQ(hpd[0] & 0xC0, 0x40);   // low
    EXPECT_EQ(hpd[1] & 0xC0, 0xC0);   // high again
    // While held, equaliser requests are ignored.
    sys->p_eq->iTE6805_EQ_chg(STATEEQ_Start, 0);
    EXPECT_EQ(data(0).STATEEQ, STATEEQ_KeepEQStateUntil5VOff);

    eccErrors(12);   // second cycle
    // The log still holds the first cycle, and a cycle writes the register twice, low then high,
    // hence four writes.
    EXPECT_EQ(writesTo(0, 3, 0xAB).size(), 4u);
    rx(0).clearLog();
    eccErrors(12);   // third: the port's logic is reset
    bool reset = false;
    // The mask 0xFD ignores bit 0x02, so both 0xAC and 0xAE count as the reset value.
    for (uint8_t v : writesTo(0, 0, 0x23)) reset |= (v & 0xFD) == 0xAC;
    EXPECT_TRUE(reset);
    EXPECT_EQ(sys->cnt[0].ECCErrorCycles, 0);
    EXPECT_NE(data(0).STATEEQ, STATEEQ_KeepEQStateUntil5VOff);
}

TEST_F(Ite6805Receiver, AudioRateThatDisagreesWithTheStreamIsForced) {
    // 192 kHz by N and CTS on a 297 MHz link: TMDS x N passes 32 bits.
    rx(0).audioN = 24576;
    // The HDMI rate is TMDS * N / (128 * CTS). In kHz, 297000 * 24576 = 7299072000, which exceeds
    // the 32-bit limit of 4294967295; divided by 128 * 297000 it gives 192.
    rx(0).audioCts = 297000;
    rx(0).audioCsCode = 0x02;   // the stream says 48 kHz
    plug(0, 3840, 2160, 30);
    ASSERT_TRUE(untilStable(0));
    bool forced = false;
    // Forcing may need several disagreeing readings, so the interrupt is repeated. The limit of 40
    // ends the loop if forcing never comes, and the assertion below then reports it.
    for (int i = 0; i < 40 && !forced; ++i) {
        rx(0).raise(0x10, 0x80);   // audio interrupt while stable
        pass(0);
        forced = (rx(0).reg(0, 0x81) & 0x40) != 0;
    }
    EXPECT_EQ(data(0).Force_Sampling_Frequency, 14);   // 192 kHz
    ASSERT_TRUE(forced);
    EXPECT_EQ(rx(0).reg(0, 0x8A) & 0x3F, 14);
    EXPECT_EQ(sys->cnt[0].Current_AudioSamplingFreq_ErrorCount, 0);

    // A stream that agrees releases the forcing.
    rx(0).audioCsCode = 14;
    rx(0).raise(0x10, 0x80);
    pass(0);
    EXPECT_EQ(rx(0).reg(0, 0x81) & 0x40, 0);
}

TEST_F(Ite6805Receiver, ZeroCtsSkipsTheRateComputation) {
    plug(0, 1920, 1080, 60);
    ASSERT_TRUE(untilStable(0));
    select(0);
    // 0x77 is a marker: if it survives the call, no rate was computed and there was no division by
    // the zero CTS.
    data(0).Force_Sampling_Frequency = 0x77;
    rx(0).audioCts = 0;
    sys->iTE6805_Enable_Audio_Output(0);
    EXPECT_EQ(data(0).Force_Sampling_Frequency, 0x77);
}

// The whole path: the source manager polls input 4 behind channel 0x20.
TEST_F(Ite6805Receiver, SourceManagerPollsInputFourToPublication) {
    // The source manager owns a receiver object of its own, so its state is watched here and not
    // that of the fixture's sys.
    ite6805_sys* own = src->p_ite6805;
    ASSERT_NE(own, nullptr);
    bus().setSource(4, sim::standardTiming(3840, 2160, 30));
    releaseResets();
    src->poll_mask = 0x20;
    pf::trace::clear();
    ASSERT_TRUE(pollUntil([&] { return own->iTE6805_DATA[0].STATEV == STATEV_VidStable; }));
    EXPECT_FALSE(traceWith("/dev/i2c-0 w 77 00 20").empty());   // channel of input 4
    EXPECT_FALSE(traceWith("/dev/i2c-0 r 48 54").empty());      // identification
    EXPECT_EQ((reg(STATUS_BYTE) >> 5) & 1, 1);
    RAM_TIMING_ENTRY e = sourceInfo(4);
    EXPECT_EQ(e.width, 3840);
    EXPECT_EQ(e.height, 2160);
    EXPECT_EQ(e.hz, 30);

    ASSERT_TRUE(pollUntil([&] { return nosig(5) == 129u; }, 5));
    scalerValid(5);
    pf::msleep(5100);
    ASSERT_TRUE(pollUntil([&] { return info(0).stable == 1; }, 5));
    EXPECT_EQ(info(0).Hact, 3840);
    EXPECT_EQ(info(0).lane, 4);
    EXPECT_EQ(nosig(5), 0u);
}

// The scaler's follow-up of the V-by-One port: it checks the port the
// receiver reported, then takes the timing record and measures the port.
TEST_F(Ite6805Receiver, ScalerFollowsTheInputOnItsVByOnePort) {
    delete c331_manage::p_c331_manage;
    c331_manage* m = c331_manage::p_c331_manage = c331_manage::construct();
    // The fixture's pointer must follow the new scaler manager, because the port state read
    // through nosig belongs to that object.
    scaler = m;
    m->spi_fd = m->c331drv->initialize();
    m->load_system_param();
    m->define_param();
    m->load_param();
    m->PM_INPUT[0] = 5;   // window 0 shows input 4 (V-by-One port 5)

    bus().setSource(4, sim::standardTiming(3840, 2160, 30));
    releaseResets();
    src->poll_mask = 0x20;
    ite6805_sys* own = src->p_ite6805;
    ASSERT_TRUE(pollUntil([&] { return own->iTE6805_DATA[0].STATEV == STATEV_VidStable; }));
    ASSERT_TRUE(pollUntil([&] { return nosig(5) == 129u; }, 5));
    // The real check runs here in place of the scalerValid helper. It turns 0x81 into 0x80 when
    // the port is valid, which the receiver needs before it writes its record.
    m->check_port_valid(m->spi_fd);
    EXPECT_EQ(nosig(5), 0x80u) << "the scaler found the port invalid";
    pf::msleep(5100);
    ASSERT_TRUE(pollUntil([&] { return info(0).stable == 1; }, 5));
    EXPECT_EQ(nosig(5), 0u);

    // The record of device 0 is taken over under port number 5. This runs after stable has become
    // 1, as there is no finished record to load before that.
    m->load_hdmi();
    EXPECT_EQ(m->PI_HDMI_INFO[5].Hact, 3840);
    EXPECT_EQ(m->PI_HDMI_INFO[5].Vtotal, 2250);
    EXPECT_EQ(m->PI_HDMI_INFO[5].lane, 4);
    m->check_input_port(m->spi_fd);
    EXPECT_EQ(m->PI_PORT_INFO[5][PINFO_HTOTAL], 4400u);
    EXPECT_EQ(m->PI_PORT_INFO[5][PINFO_STATE], uint32_t(PORT_VBO_PAIR));   // 3840 wide: a channel pair
    delete m;
    c331_manage::p_c331_manage = nullptr;
    scaler = nullptr;
}

}  // namespace
