// Scaler register access: the exact frames of writes, reads, masked writes
// and bank selects, the pads steered before each message, and the chip
// model's own protocol.
#include <linux/spi/spidev.h>

#include <memory>

#include "ledout/fpga_manage.h"
#include "scaler/c331_drv.h"
#include "scaler/scaler_frames.h"
#include "support/sim_fixture.h"

namespace {

// Compares what a register driver sends over SPI with frames written out by hand, on a simulated
// chip that logs its traffic. The fixture opens a new driver on a new board and clears that log,
// so a test sees only its own accesses. The driver remembers the selected bank between accesses,
// so whether a bank select comes first depends on the access before it. The later tests look at
// the device trace and the pad registers, then make transfers fail or the chip absent. The last
// test drives the chip model directly, without the driver.
class C331Drv : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        chip = board().scaler.get();
        ASSERT_NE(chip, nullptr);
        // Made under this test's root: its constructor writes to the log.
        drv = std::make_unique<c331_drv>();
        fd = drv->initialize();
        ASSERT_GE(fd, 0);
        chip->clearLog();
    }
    sim::ScalerChip* chip = nullptr;
    std::unique_ptr<c331_drv> drv;
    int fd = -1;
};

// One row: what the code does, then the frames the chip must see.
struct DrvCase {
    const char* name;
    // The rows' lambdas capture nothing, so they convert to a plain function pointer and get the
    // driver, descriptor and chip as arguments.
    void (*run)(c331_drv& d, int fd, sim::ScalerChip& chip, unsigned& result);
    std::vector<Frame> frames;
    unsigned result;   // the read's result where there is one
};

TEST_F(C331Drv, WorkedExamplesGiveExactFrames) {
    const DrvCase cases[] = {
        {"write 0x00FF00 to bank 0x08 addr 0x49 width 3, offset 0x20",
         [](c331_drv& d, int f, sim::ScalerChip&, unsigned&) {
             // The offset is added to the bank, 0x08 + 0x20 = 0x28. Bit 7 of the address byte
             // marks a write, so 0x49 goes out as 0xC9, and the value follows from its low byte
             // up.
             d.write_C331(f, C331_REG(0x08, 0x49, 3), 0x00FF00, 0x20);
         },
         {{0x80, 0x28}, {0xC9, 0x00}, {0xCA, 0xFF}, {0xCB, 0x00}},
         0},
        {"2-byte read of bank 0x0C addr 0x3A",
         [](c331_drv& d, int f, sim::ScalerChip& c, unsigned& r) {
             // setReg puts the value straight into the chip and leaves no frame. The lower address
             // holds the low byte, so 0x34 and 0x12 read back as 0x1234.
             c.setReg(0x0C, 0x3A, 0x34);
             c.setReg(0x0C, 0x3B, 0x12);
             r = d.read_C331(f, C331_REG(0x0C, 0x3A, 2), 0);
         },
         {{0x80, 0x0C}, {0x3A, 0xFF}, {0x3B, 0xFF}},
         0x1234},
        {"width 0 write sends the bank select only",
         [](c331_drv& d, int f, sim::ScalerChip&, unsigned&) { d.write_C331(f, C331_REG(0x05, 0x10, 0), 0x77, 0); },
         {{0x80, 0x05}},
         0},
        {"width 0 read returns 0",
         [](c331_drv& d, int f, sim::ScalerChip& c, unsigned& r) {
             // The planted 0x99 would show up in the result if the read ignored its zero width.
             c.setReg(0x06, 0x10, 0x99);
             r = d.read_C331(f, C331_REG(0x06, 0x10, 0), 0);
         },
         {{0x80, 0x06}},
         0},
        {"masked write 0x05 under 0x0F on 0xA3 writes 0xA5",
         [](c331_drv& d, int f, sim::ScalerChip& c, unsigned& r) {
             c.setReg(0x00, 0x18, 0xA3);
             // Bits outside the mask come from the chip: (0xA3 & 0xF0) | (0x05 & 0x0F) = 0xA5.
             // That takes a read and then a write, and one bank select serves both.
             d.write_c331_mask(f, C331_REG(0x00, 0x18, 1), 0x05, 0x0F, 0);
             r = c.reg(0x00, 0x18);
         },
         {{0x80, 0x00}, {0x18, 0xFF}, {0x98, 0xA5}},
         0xA5},
        {"two writes in one bank send one select",
         [](c331_drv& d, int f, sim::ScalerChip&, unsigned&) {
             d.write_C331(f, C331_REG(0x03, 0x44, 1), 0x2B, 0);
             d.write_C331(f, C331_REG(0x03, 0x45, 1), 0x09, 0);
         },
         {{0x80, 0x03}, {0xC4, 0x2B}, {0xC5, 0x09}},
         0},
        {"after init_reg_acc_param the same bank is selected again",
         [](c331_drv& d, int f, sim::ScalerChip&, unsigned&) {
             d.write_C331(f, C331_REG(0x03, 0x44, 1), 1, 0);
             // Only the driver forgets its bank here; the chip is still on 0x03, so the repeated
             // select shows that the driver trusts its own record.
             d.init_reg_acc_param();
             d.write_C331(f, C331_REG(0x03, 0x44, 1), 2, 0);
         },
         {{0x80, 0x03}, {0xC4, 0x01}, {0x80, 0x03}, {0xC4, 0x02}},
         0},
        {"4-byte write goes out least significant byte first",
         [](c331_drv& d, int f, sim::ScalerChip&, unsigned&) { d.write_C331(f, C331_REG(0x03, 0x5E, 4), 0x76543210, 0); },
         {{0x80, 0x03}, {0xDE, 0x10}, {0xDF, 0x32}, {0xE0, 0x54}, {0xE1, 0x76}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one driver. Without this reset, a row that starts in the bank the
        // previous row ended in, as the neighbouring bank 0x03 rows do, would lack its expected
        // select.
        drv->init_reg_acc_param();
        chip->clearLog();
        unsigned result = 0;
        c.run(*drv, fd, *chip, result);
        EXPECT_EQ(chip->frames(), c.frames);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(C331Drv, WritesLandLittleEndianInTheChipAndReadBack) {
    // Bank 0x16 plus offset 0x30 is bank 0x46, which is where the chip is asked for the value.
    drv->write_C331(fd, C331_REG(0x16, 0x1C, 4), 0x12345678, 0x30);
    EXPECT_EQ(chip->value(0x46, 0x1C, 4), 0x12345678u);
    EXPECT_EQ(drv->read_C331(fd, C331_REG(0x16, 0x1C, 4), 0x30), 0x12345678u);
    EXPECT_EQ(chip->bank(), 0x46);
    // This read leaves bank 0x46, so it also covers a bank switch. The model answers 0x24 here
    // without the test having written it.
    EXPECT_EQ(drv->read_C331(fd, C331_REG(0xB2, 0x08, 1), 0), 0x24u);
}

TEST_F(C331Drv, DeviceSetUpAndSpeeds) {
    // These settings were made by initialize() in SetUp; nothing in this test sets them.
    EXPECT_EQ(chip->mode, SPI_MODE_3);
    EXPECT_EQ(chip->bits, 8);
    EXPECT_EQ(chip->maxSpeed, 10000000u);
    pf::trace::clear();
    drv->write_C331(fd, C331_REG(0x02, 0x7F, 1), 14, 0);
    // The result is not needed, only the message. The bank is still selected from the write, so
    // the two accesses make three messages in all.
    drv->read_C331(fd, C331_REG(0x02, 0x7F, 1), 0);
    auto t = trace();
    // Writes are transmit-only, reads full-duplex with the data in the second byte.
    std::vector<std::string> spi;
    for (const auto& l : t)
        if (l.rfind("/dev/spidev32766.0", 0) == 0) spi.push_back(l);
    ASSERT_EQ(spi.size(), 3u);
    EXPECT_EQ(spi[0], "/dev/spidev32766.0 w 80 02");
    EXPECT_EQ(spi[1], "/dev/spidev32766.0 w ff 0e");
    // Register 0x7F is sent as 0xFF for a write and as 0x7F for a read. The read sends a dummy
    // 0xFF while the value 0x0E comes back in the second byte.
    EXPECT_EQ(spi[2], "/dev/spidev32766.0 x 7f ff | 00 0e");
}

TEST_F(C331Drv, SteeringPadsAreIdleBeforeEveryMessage) {
    fpga_manage* f = fpga_manage::pInstance();
    ASSERT_TRUE(static_cast<bool>(f->pad_spi_sel_a));
    // Both pads start away from 0x10, so finding 0x10 afterwards proves that the access wrote
    // them.
    f->pad_spi_sel_a = 0;
    f->pad_spi_sel_b = 0;
    pf::trace::clear();
    drv->write_C331(fd, C331_REG(0x09, 0x12, 1), 1, 0);
    EXPECT_EQ(f->pad_spi_sel_a.value(), 0x10);
    EXPECT_EQ(f->pad_spi_sel_b.value(), 0x10);
    // Both pads are written, a then b, before each of the two messages.
    char a[64], b[64];
    // The expected trace text is built from each pad's own offset, so the test holds no pad
    // address itself.
    std::snprintf(a, sizeof a, "/dev/mem w %x 10", f->pad_spi_sel_a.offset());
    std::snprintf(b, sizeof b, "/dev/mem w %x 10", f->pad_spi_sel_b.offset());
    std::vector<std::string> t = trace();
    std::vector<std::string> kinds;
    for (const auto& l : t) {
        if (l.rfind(a, 0) == 0) kinds.push_back("a");
        else if (l.rfind(b, 0) == 0) kinds.push_back("b");
        else if (l.rfind("/dev/spidev32766.0", 0) == 0) kinds.push_back("spi");
    }
    // One register write in a new bank is two messages, the select and the data byte, and each has
    // its own pair of pad writes.
    EXPECT_EQ(kinds, (std::vector<std::string>{"a", "b", "spi", "a", "b", "spi"}));
    // TearDown does not remove this singleton, so the test does, and clears the pointer so that
    // nobody picks up the deleted object.
    delete fpga_manage::p_fpga_manage;
    fpga_manage::p_fpga_manage = nullptr;
}

TEST_F(C331Drv, FailedTransfersAreSurvivedAndReadAsZero) {
    chip->faults.ioError = true;
    // A write reports nothing to the caller, so the check is simply that it returns.
    drv->write_C331(fd, C331_REG(0x08, 0x49, 3), 0x123456, 0);
    EXPECT_EQ(drv->read_C331(fd, C331_REG(0xB2, 0x08, 1), 0), 0u);
    // A failed select leaves the bank unknown, so the next access selects again.
    EXPECT_EQ(drv->cur_bank, -1);
    chip->faults.ioError = false;
    // The driver recovers without being initialized again, because the unknown bank forces a new
    // select.
    EXPECT_EQ(drv->read_C331(fd, C331_REG(0xB2, 0x08, 1), 0), 0x24u);
}

TEST_F(C331Drv, AbsentChipGivesNoDescriptorAndNoCrash) {
    chip->faults.absent = true;
    // The fixture's driver was opened while the chip was present, so a second one is needed to see
    // the failed open.
    c331_drv other;
    int bad = other.initialize();
    EXPECT_LT(bad, 0);
    // The negative descriptor is used on purpose: accesses must tolerate it, and a read gives 0.
    other.write_C331(bad, C331_REG(0x08, 0x49, 3), 1, 0);
    EXPECT_EQ(other.read_C331(bad, C331_REG(0xB2, 0x08, 1), 0), 0u);
}

TEST(ScalerChipModel, BankSelectReadsAndCorruption) {
    sim::ScalerChip chip;
    uint8_t rx[2] = {0, 0};
    const uint8_t sel[2] = {0x80, 0xB2};
    chip.transfer(sel, nullptr, 2, 0);
    const uint8_t rd[2] = {0x08, 0xFF};
    chip.transfer(rd, rx, 2, 0);
    EXPECT_EQ(rx[1], 0x24);
    chip.corruptReads = true;
    chip.transfer(rd, rx, 2, 0);
    // The corrupted read returns the inverted byte, 0xDB. The cast is needed because ~ works on
    // int and would give -37.
    EXPECT_EQ(rx[1], static_cast<uint8_t>(~0x24));
    auto acc = chip.accesses();
    ASSERT_EQ(acc.size(), 3u);
    EXPECT_TRUE(acc[0].write);
    // A bank select is logged as a write to address 0, already under the new bank. Code that lists
    // register writes can skip it by that address.
    EXPECT_EQ(acc[0].addr, 0);
    EXPECT_EQ(acc[0].bank, 0xB2);
    EXPECT_FALSE(acc[1].write);
    EXPECT_EQ(acc[1].bank, 0xB2);
    EXPECT_EQ(acc[1].value, 0x24);
}

}  // namespace
