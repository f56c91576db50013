// The simulated FPGA's power-up: its reset line, the start-up status bits,
// the picture measurement in RAM 1, the faults that make each fail, and the
// LED wall on its output ports.
#include <gtest/gtest.h>

#include <QDate>

#include <vector>

#include "fpga_support.h"
#include "sim/ledwall/led_wall.h"
#include "sim/scaler/scaler_chip.h"

namespace {
class PowerModelTest : public FpgaTest {
protected:
    uint8_t readReg(unsigned r) {
        uint8_t v = 0xEE;
        f->read_fpga_register(r, &v, 0);
        return v;
    }
    std::vector<uint8_t> readRam(unsigned id, unsigned off, unsigned n) {
        std::vector<uint8_t> d(n, 0xEE);
        f->read_fpga_ram(d.data(), off, n, id, 0);
        return d;
    }
};

TEST_F(PowerModelTest, HeldInResetItReadsZeroAndRestartsOnRelease) {
    f->write_fpga_ram(std::vector<uint8_t>{1, 2, 3}.data(), 0, 3, 1, 0);
    f->write_fpga_register(23, 0x02, 0, 0xFF);
    EXPECT_EQ(readReg(23), 0x02) << "register 23 reads back as written";
    f->pad_s5p210_a = fpga_pad::LOW;
    EXPECT_EQ(readReg(fpga_reg::VERSION_YEAR), 0);
    f->write_fpga_register(23, 0x01, 0, 0xFF);   // lost
    // Held, it keeps no state at all, also as the board looks at it.
    EXPECT_EQ(chip().reg(fpga_reg::VERSION_YEAR), 0);
    EXPECT_EQ(chip().reg(23), 0);
    EXPECT_EQ(chip().ram(1, 0, 3), (std::vector<uint8_t>{0, 0, 0}));
    const unsigned before = chip().powerOns();
    f->pad_s5p210_a = fpga_pad::HIGH;
    EXPECT_EQ(readReg(fpga_reg::VERSION_YEAR), sim::FpgaChip::kBuildYear);
    EXPECT_EQ(chip().powerOns(), before + 1);
    EXPECT_EQ(readReg(23), 0) << "power-on registers";
    EXPECT_EQ(readRam(1, 0, 3), (std::vector<uint8_t>{0, 0, 0})) << "cleared RAMs";
    EXPECT_EQ(readReg(0) & 0x08, 0);
    EXPECT_EQ(readReg(fpga_reg::AGE_LOG) & 0x1C, 0x1C) << "V-by-One locked";
}

TEST_F(PowerModelTest, StartUpStatusBitsFollowTheSteps) {
    EXPECT_EQ(readReg(22) & 0x98, 0x88) << "error set, not locked, power good";
    f->write_fpga_register(3, 0x40, 0, 0x40);
    EXPECT_EQ(readReg(22) & 0x18, 0x00);
    f->write_fpga_register(3, 0x80, 0, 0x80);
    EXPECT_EQ(readReg(22) & 0x18, 0x10);
    chip().vboStartFails = true;
    chip().vboLockFails = true;
    chip().powerOkFails = true;
    EXPECT_EQ(readReg(22) & 0x98, 0x08);
    chip().vboUnlocked = true;
    EXPECT_EQ(readReg(fpga_reg::AGE_LOG) & 0x1C, 0);
}

TEST_F(PowerModelTest, RamOneCarriesThePictureMeasurement) {
    f->write_fpga_ram(std::vector<uint8_t>(8, 0xAB).data(), 116, 8, 1, 0);
    const auto m = readRam(1, 114, 12);
    EXPECT_EQ(m[0], 0);   // 114 holds what was written (nothing)
    EXPECT_EQ(m[2] | m[3] << 8, 3840) << "a scaler with no output set up";
    EXPECT_EQ(m[4] | m[5] << 8, 2160);
    // The picture the scaler sends once its output channels are set up
    // (channel 0: active width, active lines plus one), as wide as the
    // widest LED canvas on one channel.
    board().scaler->setValue(0x08, 0x42, 2, 8188);
    board().scaler->setValue(0x08, 0x46, 2, 1080 + 1);
    EXPECT_EQ(readRam(1, 116, 4), (std::vector<uint8_t>{8188 & 0xFF, 8188 >> 8, 1080 & 0xFF, 1080 >> 8}));
    const uint32_t clock = m[6] | m[7] << 8 | m[8] << 16 | uint32_t(m[9]) << 24;
    EXPECT_GE(clock, 714286u);
    EXPECT_LE(clock, 999999u);
    chip().measureFails = true;
    EXPECT_EQ(readRam(1, 120, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    chip().paraWritesLost = true;
    f->write_fpga_ram(std::vector<uint8_t>{9}.data(), 0, 1, 1, 0);
    EXPECT_EQ(readRam(1, 0, 1)[0], 0);
}

// One read of the measurement gives one picture, however its input changes
// during the read: a width or height taken byte by byte from two pictures is
// the size of neither.
TEST_F(PowerModelTest, OneReadOfTheMeasurementIsOnePicture) {
    using Picture = sim::FpgaChip::Picture;
    const Picture pictures[] = {{1920, 1080}, {3840, 2160}};
    unsigned looks = 0;
    chip().setInput([&] { return pictures[looks++ % 2]; });
    const auto m = readRam(1, 116, 4);
    const uint16_t w = uint16_t(m[0] | m[1] << 8), h = uint16_t(m[2] | m[3] << 8);
    EXPECT_EQ(looks, 1u) << "looks at the input";
    EXPECT_EQ(w, pictures[0].width);
    EXPECT_EQ(h, pictures[0].height);
}

// Registers 29, 30 and 31 are the design's build day, month and year in BCD,
// which the device-information page shows as a date.
TEST_F(PowerModelTest, VersionRegistersHoldABuildDate) {
    auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
    const uint8_t day = readReg(29), month = readReg(30), year = readReg(fpga_reg::VERSION_YEAR);
    for (uint8_t v : {day, month, year}) EXPECT_TRUE((v & 0x0F) <= 9 && (v >> 4) <= 9) << int(v);
    EXPECT_TRUE(QDate(2000 + bcd(year), bcd(month), bcd(day)).isValid())
        << std::hex << int(year) << "-" << int(month) << "-" << int(day);
}

TEST_F(PowerModelTest, HealthCheckRaisesTheInterrupt) {
    EXPECT_EQ(f->pad_fpga_irq_a.value() & 1, 0);
    chip().requestHealthCheck();
    EXPECT_EQ(readReg(22) & 0x60, 0x60);
    EXPECT_EQ(f->pad_fpga_irq_a.value() & 1, 1);
    f->write_fpga_register(22, 0, 0, 0x60);
    EXPECT_EQ(f->pad_fpga_irq_a.value() & 1, 0);
}

// sim/fpga.conf: a health failure at a time after the board started; lines
// it cannot read are warned about and change nothing.
TEST_F(PowerModelTest, HealthFailureFromTheDescription) {
    for (const char* bad : {"health_fail_at = soon", "health_fail = 3", "health_fail_at 3", "health_fail_at = -1",
                            "health_fail_at = 3 4", "health_fail_at ="}) {
        SCOPED_TRACE(bad);
        const size_t warned = chip().warnings().size();
        chip().parseDescription(bad);
        EXPECT_EQ(chip().warnings().size(), warned + 1);
    }
    // The time counts from the board's start, a few seconds before the test's.
    const uint64_t t0 = pf::clock::nowUs();
    chip().parseDescription("# comment only\n\n");
    pf::clock::advanceUs(100000000);
    EXPECT_EQ(readReg(fpga_reg::VERSION_YEAR), sim::FpgaChip::kBuildYear) << "nothing was scheduled";
    chip().parseDescription("health_fail_at = 160.5");
    pf::clock::advanceUs(t0 + 145000000 - pf::clock::nowUs());
    EXPECT_EQ(readReg(fpga_reg::VERSION_YEAR), sim::FpgaChip::kBuildYear);
    pf::clock::advanceUs(t0 + 160500000 - pf::clock::nowUs());
    EXPECT_EQ(readReg(fpga_reg::VERSION_YEAR), 0) << "the configuration is lost";
    EXPECT_EQ(readReg(22) & 0x60, 0x60);
    EXPECT_EQ(f->pad_fpga_irq_a.value() & 1, 1);
    f->pad_s5p210_a = fpga_pad::LOW;
    f->pad_s5p210_a = fpga_pad::HIGH;
    EXPECT_EQ(readReg(fpga_reg::VERSION_YEAR), sim::FpgaChip::kBuildYear) << "good again after the power-on";
    EXPECT_EQ(readReg(22) & 0x40, 0);
}

TEST_F(PowerModelTest, WallOnTheOutputPorts) {
    board().wall->parseDescription(sim::LedWall::defaultDescription());
    EXPECT_EQ(chip().reg(fpga_reg::LINK_LO), 0x03) << "PORT1 and PORT2 of the default wall";
    board().wall->setLink(1, false);
    EXPECT_EQ(chip().reg(fpga_reg::LINK_LO), 0x01);
    board().wall->parseDescription("PORT9 = 1\n");
    EXPECT_EQ(chip().reg(fpga_reg::LINK_LO), 0x00);
    EXPECT_EQ(chip().reg(fpga_reg::LINK_HI), 0x01);
    // A frame sent on a port reaches the wall, and its answer the receive
    // RAM a round trip later.
    const uint8_t body[] = {0xFF, 0x0F, 0x00, 0xF0, 0x10, 0x67, 0x01, 0x09, 0x00, 0xA0, 0x01};
    std::vector<uint8_t> frame(body, body + sizeof body);
    uint8_t x = 0;
    for (uint8_t b : frame) x ^= b;
    frame.push_back(x);
    // Port 8 (pair 4): send RAM 11, length in register 154, select 148, start 146.
    board().wall->clearLog();
    f->write_fpga_ram(frame.data(), 0, static_cast<unsigned>(frame.size()), 11, 0);
    f->write_fpga_register(154, static_cast<uint8_t>(frame.size() - 1), 0, 0xFF);
    f->write_fpga_register(148, 0x01, 0, 0xFF);
    f->write_fpga_register(146, 0x10, 0, 0xF0);
    ASSERT_FALSE(board().wall->log().empty());
    EXPECT_FALSE(board().wall->log()[0].answer) << "the cards took it at once";
    EXPECT_EQ(chip().queuedAnswers(), 0u) << "not back inside the send";
    EXPECT_EQ(f->pad_fpga_irq_a.value() & 1, 0);
    pf::clock::advanceUs(sim::LedWall::kRoundTripUs - 1);
    EXPECT_EQ(chip().queuedAnswers(), 0u);
    pf::clock::advanceUs(1);
    EXPECT_EQ(chip().queuedAnswers(), 1u) << "back a round trip after the send";
    EXPECT_EQ(f->pad_fpga_irq_a.value() & 1, 1) << "with the interrupt";
    f->pad_s5p210_a = fpga_pad::LOW;
    board().wall->setLink(8, true);
    EXPECT_EQ(chip().reg(fpga_reg::LINK_HI), 0x01);
    f->pad_s5p210_a = fpga_pad::HIGH;
    EXPECT_EQ(readReg(fpga_reg::LINK_HI), 0x01) << "links survive the restart";
    EXPECT_EQ(chip().queuedAnswers(), 0u) << "answers do not";
}

// Answers that come faster than the driver takes them fill a receive RAM's
// port pair and no more: the rest are lost, as on the wire. The log of the
// frames sent keeps the latest.
TEST_F(PowerModelTest, ItsReceiveRamsAndItsLogOfSendsHoldABoundedNumberOfFrames) {
    const std::vector<uint8_t> answer = {0x10, 0xF0, 0x01, 0x00, 0x10, 0x67, 1, 1, 0, 0xA0, 0, 0x42};
    for (unsigned i = 0; i < 3 * sim::FpgaChip::kRxFrames; ++i) {
        chip().answer(0, answer);
        chip().answer(1, answer);   // the same pair's receive RAM
        chip().answer(4, answer);
    }
    EXPECT_EQ(chip().queuedAnswers(), 2 * sim::FpgaChip::kRxFrames);
    EXPECT_EQ(chip().lostAnswers(), 7 * sim::FpgaChip::kRxFrames);
    const uint8_t frame[] = {0xFF, 0x0F, 0x00, 0xF0, 0x10, 0x67};
    f->write_fpga_ram(frame, 0, sizeof frame, 3, 0);
    f->write_fpga_register(26, sizeof frame - 1, 0, 0xFF);
    f->write_fpga_register(132, 0x01, 0, 0xFF);
    for (unsigned i = 0; i < 2 * sim::FpgaChip::kSentKept; ++i) f->write_fpga_register(130, 0x10, 0, 0xF0);
    EXPECT_EQ(chip().sent().size(), sim::FpgaChip::kSentKept);
}
}  // namespace
