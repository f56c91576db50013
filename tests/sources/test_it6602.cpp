// The IT6602 receivers of inputs 0-3 against the simulated chips: finding the
// chip, loading its register set, following a source that is plugged and
// pulled, and publishing its timing.
#include <QMutexLocker>

#include "core/utils.h"
#include "sim/scaler/scaler_chip.h"
#include "source_support.h"

namespace {

constexpr int HDMI1 = 2;
constexpr uint8_t HDMI1_MASK = 0x04;

class It6602Test : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        releaseResets();
        src->poll_mask = HDMI1_MASK;
    }
    HdmiInfo info(int input) {
        std::lock_guard lock(Utils::_source_hdminfo_mutex);
        return src->hdminfo[input];
    }
    bool videoOn(int input) { return src->p_it6602->it6602data[input].m_VState == VSTATE_VideoOn; }
};

struct IdentifyCase {
    const char* name;
    uint8_t chipAddr;   // 0: absent
    int found;
    uint8_t addrAfter;
    uint8_t failures;
};

class It6602Identify : public It6602Test, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(It6602Identify, FindsTheChipAtEitherAddressOrNotAtAll) {
    const IdentifyCase& c = GetParam();
    if (c.chipAddr)
        chip(HDMI1).address = c.chipAddr;
    else
        chip(HDMI1).nak = true;
    const uint8_t mask = HDMI1_MASK;
    ASSERT_TRUE(Drv_I2C0::i2c_write(src->i2c_fd, video_i2c::RX_MUX, 0, &mask, 1));
    varko_it6602& rx = *src->p_it6602;
    EXPECT_EQ(rx.IT6602_fsm_init(src->i2c_fd, HDMI1), c.found);
    EXPECT_EQ(rx.chip_addr, c.addrAfter);
    EXPECT_EQ(rx.identify_fail[HDMI1], c.failures);
    EXPECT_EQ(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_0, 3), c.found == 1);
    // The reset runs whatever the result: it reached the chip when there is one.
    EXPECT_EQ(rx.it6602data[HDMI1].m_VState, VSTATE_SWReset);
}

INSTANTIATE_TEST_SUITE_P(Addresses, It6602Identify,
                         ::testing::Values(IdentifyCase{"at0x90", 0x90, 1, 0x90, 0},
                                           IdentifyCase{"at0x94only", 0x94, 1, 0x94, 1},
                                           IdentifyCase{"absent", 0, 0, 0x94, 2}),
                         [](const ::testing::TestParamInfo<IdentifyCase>& i) { return std::string(i.param.name); });

TEST_F(It6602Test, TheAddressFoundLastServesEveryInput) {
    for (int i = 0; i < 4; ++i) chip(i).address = 0x94;
    src->poll_mask = 0x0F;
    src->sourcecheck(nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(src->it6602_init_step[i], 1) << i;
    EXPECT_EQ(src->p_it6602->chip_addr, 0x94);
    EXPECT_EQ(reg(RAM_REG_INPUT_STATUS_0) & 0x1D, 0x1D);
}

TEST_F(It6602Test, AnAbsentChipKeepsTheInputInStepZero) {
    chip(HDMI1).nak = true;
    for (int i = 0; i < 5; ++i) src->sourcecheck(nullptr);
    EXPECT_EQ(src->it6602_init_step[HDMI1], 0);
    EXPECT_EQ(src->p_it6602->identify_fail[HDMI1], 10);
    chip(HDMI1).nak = false;
    src->sourcecheck(nullptr);
    EXPECT_EQ(src->it6602_init_step[HDMI1], 1);
}

TEST_F(It6602Test, AppliesTheRegisterSetAsReadModifyWritesInOrder) {
    bus().setSource(HDMI1, std::nullopt);
    const uint8_t mask = HDMI1_MASK;
    ASSERT_TRUE(Drv_I2C0::i2c_write(src->i2c_fd, video_i2c::RX_MUX, 0, &mask, 1));
    varko_it6602& rx = *src->p_it6602;
    rx.i2c_fd = src->i2c_fd;
    rx.cur = HDMI1;
    rx.chip_addr = 0x90;
    rx.hdmirxrd_it6602(0);   // the chip is out of reset
    // Bits outside each row's mask must survive: preset them in the chip.
    chip(HDMI1).setReg(0, 0x17, 0x3F);   // row 17/C0/80 keeps bits 0-5
    chip(HDMI1).setReg(1, 0xC0, 0x73);   // row C0/8C/88 of bank 1 keeps 0x73 & ~0x8C
    chip(HDMI1).clearLog();
    rx.hdimrx_write_init_it6602(varko_it6602::IT6602_HDMI_INIT_TABLE);

    auto writes = chip(HDMI1).writes();
    size_t rows = 0;
    while (varko_it6602::IT6602_HDMI_INIT_TABLE[rows].reg != 0xFF) ++rows;
    EXPECT_EQ(rows, 81u);
    ASSERT_EQ(writes.size(), rows);   // one write per row, in table order
    uint8_t bank = 0;
    for (size_t i = 0; i < rows; ++i) {
        const IT6602_RegSet& r = varko_it6602::IT6602_HDMI_INIT_TABLE[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(writes[i].reg, r.reg);
        if (r.reg == 0x0F) bank = r.value & 3;
        if (r.reg >= 0x10) {
            EXPECT_EQ(writes[i].bank, bank);
        }
        EXPECT_EQ(writes[i].value & r.mask, r.value & r.mask);
    }
    EXPECT_EQ(chip(HDMI1).reg(0, 0x17), (0x3F & ~0xC0) | 0x80);
    EXPECT_EQ(chip(HDMI1).reg(1, 0xC0), (0x73 & ~0x8C) | 0x88);
}

TEST_F(It6602Test, PublishesAPluggedSourceAndClearsItWhenPulled) {
    ASSERT_TRUE(pollUntil([&] { return videoOn(HDMI1); }));
    RAM_TIMING_ENTRY e = sourceInfo(HDMI1);
    EXPECT_EQ(e.width, 1920);
    EXPECT_EQ(e.height, 1080);
    EXPECT_EQ(e.hz, 60);
    HdmiInfo h = info(HDMI1);
    EXPECT_EQ(h.Hact, 1920);
    EXPECT_EQ(h.Htotal, 2200);
    EXPECT_EQ(h.Hsync, 44);
    EXPECT_EQ(h.Hback, 148);
    EXPECT_EQ(h.Vact, 1080);
    EXPECT_EQ(h.Vtotal, 1125);
    EXPECT_EQ(h.Vsync, 5);
    EXPECT_EQ(h.Vback, 36);
    EXPECT_EQ(h.Hpol, 1);
    EXPECT_EQ(h.Vpol, 1);
    EXPECT_FLOAT_EQ(h.pfreq, 148.5f);   // from the measured clock, (0xC1 << 12) + (0xC2 << 4) + (0xC0 >> 4)
    EXPECT_EQ(h.type, 0);
    EXPECT_EQ(h.ip, 0);
    EXPECT_EQ(h.nosignal, 0);
    EXPECT_EQ(h.stable, 1);
    ASSERT_FALSE(notifications.empty());
    EXPECT_EQ(notifications.back(), SYNC_PARA_CHANGED);
    // The hot-plug line of the port is high while the source is in.
    EXPECT_TRUE(chip(HDMI1).hotplugHigh());

    notifications.clear();
    bus().setSource(HDMI1, std::nullopt);
    src->sourcecheck(nullptr);
    e = sourceInfo(HDMI1);
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.height, 0);
    EXPECT_EQ(e.hz, 0);
    EXPECT_EQ(info(HDMI1).nosignal, 1);
    ASSERT_FALSE(notifications.empty());
    EXPECT_EQ(notifications.back(), SYNC_PARA_CHANGED);
    EXPECT_FALSE(videoOn(HDMI1));
    EXPECT_FALSE(chip(HDMI1).hotplugHigh());

    // Plugged again: published again.
    bus().setSource(HDMI1, sim::standardTiming(1280, 720, 60));
    ASSERT_TRUE(pollUntil([&] { return videoOn(HDMI1); }));
    EXPECT_EQ(sourceInfo(HDMI1).width, 1280);
    EXPECT_EQ(info(HDMI1).nosignal, 0);
}

// The receiver's parallel video reaches the scaler's port of the input, which
// measures it (horizontal total, vertical total, C, frame period and active
// width, the counts less one as the chip holds them) while the receiver sends
// and reads no signal once the source is pulled.
TEST_F(It6602Test, TheScalerMeasuresTheVideoTheReceiverSends) {
    const sim::ScalerChip& scaler = *board().scaler;
    constexpr unsigned kPort = 1;   // HDMI1's scaler port
    auto measured = [&] {
        return std::vector<uint32_t>{scaler.value(0xAE, 0x08 + 2 * kPort, 2), scaler.value(0xAE, 0x20 + 2 * kPort, 2),
                                     scaler.value(0xAE, 0x38 + 2 * kPort, 2), scaler.value(0xAE, 0x50 + 3 * kPort, 3),
                                     scaler.value(0xAF, 0x08 + 2 * kPort, 2)};
    };
    const std::vector<uint32_t> none = {0, 0, 0, 0, 0};
    EXPECT_EQ(measured(), none) << "nothing is sent before the receiver is up";
    ASSERT_TRUE(pollUntil([&] { return videoOn(HDMI1); }));
    // 1080p60: 2200 x 1125 at 148.5 MHz, a frame of 450000 cycles of the 27 MHz reference.
    EXPECT_EQ(measured(), (std::vector<uint32_t>{2199, 1125, 999, 449999, 1920}));
    bus().setSource(HDMI1, std::nullopt);
    src->sourcecheck(nullptr);
    EXPECT_EQ(measured(), none);
}

TEST_F(It6602Test, PublishesTheRateOfEachTiming) {
    struct Case {
        uint16_t w, h, rate;
        bool interlaced;
        uint16_t pubHeight, pubRate;
    };
    const Case cases[] = {
        {1920, 1080, 60, false, 1080, 60}, {1920, 1080, 50, false, 1080, 50}, {1920, 1080, 30, false, 1080, 30},
        {1280, 720, 50, false, 720, 50},   {1920, 1080, 60, true, 540, 60},   {1920, 1080, 50, true, 540, 50},
        {1600, 900, 56, false, 900, 60},   // 55 Hz and more counts as 60
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.interlaced ? "i" : "p") +
                     std::to_string(c.rate));
        bus().setSource(HDMI1, sim::standardTiming(c.w, c.h, c.rate, c.interlaced));
        src->sourcecheck(nullptr);
        ASSERT_TRUE(pollUntil([&] { return videoOn(HDMI1) && sourceInfo(HDMI1).width == c.w; }));
        RAM_TIMING_ENTRY e = sourceInfo(HDMI1);
        EXPECT_EQ(e.height, c.pubHeight);
        EXPECT_EQ(e.hz, c.pubRate);
        EXPECT_EQ(info(HDMI1).ip, c.interlaced ? 1 : 0);
    }
}

TEST_F(It6602Test, AChipWithoutTimingPublishesNoSignalInsteadOfDividingByZero) {
    varko_it6602& rx = *src->p_it6602;
    ASSERT_TRUE(pollUntil([&] { return videoOn(HDMI1); }));
    // The chip goes silent: every read gives 0 (counts and totals included).
    chip(HDMI1).nak = true;
    rx.cur = HDMI1;
    EXPECT_FALSE(rx.get_vid_info(HDMI1));
    rx.TMDSCheck(0);
    EXPECT_EQ(rx.tmds_clock[HDMI1], 0u);
    rx.it6602data[HDMI1].m_VState = VSTATE_SyncChecking;
    rx.IT6602SwitchVideoState(VSTATE_VideoOn);
    EXPECT_EQ(sourceInfo(HDMI1).width, 0);
    EXPECT_EQ(sourceInfo(HDMI1).hz, 0);
    HdmiInfo h = info(HDMI1);
    EXPECT_EQ(h.nosignal, 1);
    EXPECT_EQ(h.Htotal, 0);
    EXPECT_EQ(h.Vtotal, 0);
}

TEST_F(It6602Test, OscillatorCountsOutsideTheToleranceFallBackToTheNominal) {
    struct Case {
        uint32_t count, used;
    };
    const Case cases[] = {{48700, 48700}, {24346, 48696}, {24347, 24347}, {73045, 73045}, {73046, 48696},
                          {0, 48696},     {4869600, 48696}, {5000000, 50000}, {99999999, 48696}};
    for (const Case& c : cases) EXPECT_EQ(varko_it6602::OSCvalueCompare(c.count), c.used) << c.count;

    // The measure itself, read from the chip's counter.
    chip(HDMI1).oscCount = 50000;
    chip(HDMI1).oscWideRange = true;
    ASSERT_TRUE(pollUntil([&] { return src->it6602_init_step[HDMI1] == 2; }));
    EXPECT_EQ(src->p_it6602->osc_count[HDMI1], 50000u);
}

TEST_F(It6602Test, BestEqualiserValueFromTheStoredErrorCounts) {
    struct Case {
        uint8_t c0, c1, c2, best;
    };
    const Case cases[] = {{5, 3, 4, 1}, {5, 3, 3, 2}, {2, 3, 4, 0}, {10, 10, 10, 2}, {1, 1, 2, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(varko_it6602::bestEqIndex(c.c0, c.c1, c.c2), c.best) << int(c.c0) << int(c.c1) << int(c.c2);

    // Written to the port's EQ register with its overwrite enabled.
    ASSERT_TRUE(pollUntil([&] { return src->it6602_init_step[HDMI1] == 2; }));
    varko_it6602& rx = *src->p_it6602;
    rx.cur = HDMI1;
    rx.dev().EQPort[0].stored_ecc[0] = 5;
    rx.dev().EQPort[0].stored_ecc[1] = 3;
    rx.dev().EQPort[0].stored_ecc[2] = 4;
    chip(HDMI1).setReg(0, 0x27, 0x83);   // bit 7 set: an EQ value is in force
    EXPECT_EQ(rx.JudgeBestEQ(0), 1);
    EXPECT_EQ(chip(HDMI1).reg(0, 0x27), 0x9F);
    EXPECT_EQ(chip(HDMI1).reg(0, 0x26) & 0x20, 0x20);
}

TEST_F(It6602Test, TheEqualiserRunEndsAndLeavesVideoOn) {
    ASSERT_TRUE(pollUntil([&] { return videoOn(HDMI1); }));
    varko_it6602& rx = *src->p_it6602;
    // The TMDS check started an equaliser run on the selected port; a clean
    // link ends it.
    ASSERT_TRUE(pollUntil([&] { return rx.it6602data[HDMI1].EQPort[0].running == 0 &&
                                       rx.it6602data[HDMI1].EQPort[0].state == 255; }, 300));
    EXPECT_TRUE(videoOn(HDMI1));
    EXPECT_EQ(sourceInfo(HDMI1).width, 1920);
}

TEST_F(It6602Test, AClockWithoutSyncResetsTheLanesAndPulsesTheHotPlug) {
    chip(HDMI1).noSync = true;
    bus().setSource(HDMI1, std::nullopt);
    ASSERT_TRUE(pollUntil([&] { return src->it6602_init_step[HDMI1] == 2; }));
    chip(HDMI1).clearLog();
    bus().setSource(HDMI1, sim::standardTiming(1920, 1080, 60));
    // Lane reset (0x11 bits 0-3 set, then cleared) with the hot-plug low around it.
    auto recovered = [&] {
        bool laneSet = false, laneClear = false, hpdLow = false, hpdHigh = false;
        for (auto& w : chip(HDMI1).writes()) {
            if (w.bank == 0 && w.reg == 0x11 && (w.value & 0x0F) == 0x0F) laneSet = hpdLow;
            if (w.bank == 0 && w.reg == 0x11 && (w.value & 0x0F) == 0 && laneSet) laneClear = true;
            if (w.bank == 1 && w.reg == 0xB0 && (w.value & 3) == 1) hpdLow = true;
            if (w.bank == 1 && w.reg == 0xB0 && (w.value & 3) == 3 && laneClear) hpdHigh = true;
        }
        return hpdHigh;
    };
    ASSERT_TRUE(pollUntil(recovered, 400));
    EXPECT_EQ(src->p_it6602->it6602data[HDMI1].m_VState, VSTATE_SyncWait);
    EXPECT_EQ(sourceInfo(HDMI1).width, 0);
}

TEST_F(It6602Test, ThreeDFramePackingProgramsTheSyncGenerator) {
    varko_it6602& rx = *src->p_it6602;
    // Vendor infoframe: HDMI identifier, 3D present, frame packing; VIC 4.
    const uint8_t vsif[11] = {0x81, 0x01, 0x05, 0x00, 0x03, 0x0C, 0x00, 0x40, 0x00, 0x00, 0x00};
    bus().setSource(HDMI1, sim::standardTiming(1280, 720, 60));   // VIC 4
    ASSERT_TRUE(pollUntil([&] { return videoOn(HDMI1) && sourceInfo(HDMI1).width == 1280; }));
    for (uint8_t i = 0; i < sizeof vsif; ++i) chip(HDMI1).setReg(2, uint8_t(0x24 + i), vsif[i]);
    rx.cur = HDMI1;
    rx.IT6602_DE3DFrame();
    EXPECT_EQ(rx.it6602data[HDMI1].de3d_result, 1);
    EXPECT_EQ(chip(HDMI1).reg(0, 0x66) & 0x10, 0x10);
    EXPECT_EQ(chip(HDMI1).reg(0, 0x85) & 0x20, 0x20);
    // V total 749: 0x9D = 749 >> 4, 0x9C bits 4-7 = 749 & 15; active start 774.
    EXPECT_EQ(chip(HDMI1).reg(1, 0x9D), 749 >> 4);
    EXPECT_EQ(chip(HDMI1).reg(1, 0x9C) >> 4, 749 & 15);
    EXPECT_EQ(chip(HDMI1).reg(1, 0x92), 774 & 0xFF);
    EXPECT_EQ(chip(HDMI1).reg(1, 0x93) & 0x0F, 774 >> 8);
    // LR start = 774 - 360 = 414, LR end = 774 + 360 = 1134.
    EXPECT_EQ(chip(HDMI1).reg(1, 0x8F), 414 & 0xFF);
    EXPECT_EQ(chip(HDMI1).reg(1, 0x91), 1134 >> 4);
}

}  // namespace
