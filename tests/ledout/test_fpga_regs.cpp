// The register image: reads, masked writes with their side effects, the
// command block the PC posts through register 2, and the identification bytes.
#include <algorithm>
#include <cstring>

#include "fpga_support.h"

namespace {
// Byte offset of a 4096-byte slot, 1741 * 4096 = 7131136. The brightness record starts exactly one
// slot later, so even a full 1024-byte command block stored here cannot reach it.
constexpr uint32_t kScheduleRecord = 1741 * 4096;
constexpr uint32_t kBrightRecord = 1742 * 4096;
}  // namespace

class RegTest : public FpgaTest {
protected:
    // A command block: command, flash flag, n data bytes.
    void post(uint8_t command, uint8_t flag, std::vector<uint8_t> data, unsigned n = 0) {
        // Clearing the whole block first matters because the flash checks compare it byte for
        // byte; leftovers of an earlier post would otherwise count as payload.
        std::memset(f->MCU_RAM_CMD, 0, fpga_ram::CMD_SIZE);
        f->MCU_RAM_CMD[0] = 0xAA;
        f->MCU_RAM_CMD[1] = command;
        f->MCU_RAM_CMD[2] = flag;
        // A zero n means "use the real data size"; a non-zero n declares a length that may exceed
        // the bytes supplied, which the overlong test relies on.
        if (!n) n = unsigned(data.size());
        // The length goes in low byte first: 1017 is 0x03F9, stored as F9 03.
        f->MCU_RAM_CMD[6] = uint8_t(n);
        f->MCU_RAM_CMD[7] = uint8_t(n >> 8);
        // The copy has no bounds check, so data must fit in CMD_SIZE - 8 bytes.
        std::copy(data.begin(), data.end(), f->MCU_RAM_CMD + 8);
    }
    // Returns a copy of the block as it stands now, so compare it with flash before the next post
    // overwrites it.
    std::vector<uint8_t> block(unsigned n) const { return std::vector<uint8_t>(f->MCU_RAM_CMD, f->MCU_RAM_CMD + n); }
};

TEST_F(RegTest, ImageOnlyAndIgnoredAddresses) {
    f->write_to_register(70, 0xFF, 0x5A, 0);
    EXPECT_EQ(f->reg(70), 0x5A);
    // Only the masked bits change: (0x5A & 0xF0) | (0xA3 & 0x0F) = 0x53.
    f->write_to_register(70, 0x0F, 0xA3, 0);
    EXPECT_EQ(f->reg(70), 0x53);
    f->write_to_register(100, 0xFF, 0x11, 0);   // read-only through this path
    f->write_to_register(170, 0xFF, 0x11, 0);
    f->read_from_register(170, 0);
    f->read_from_register(64, 0);               // processor-only: not read
    f->write_to_register(0, 0xFF, 0x11, 2);     // no such FPGA
    EXPECT_EQ(f->reg(100), 0);
    EXPECT_EQ(f->reg(170), 0);
    EXPECT_TRUE(lines("/dev/spidev32766.1").empty());
}

TEST_F(RegTest, ReadModifyWriteReachesTheFpga) {
    // Only the chip is seeded, so the result proves that the old value was read from it: 0x81 with
    // bit 0x40 set is 0xC1.
    chip().setReg(3, 0x81);
    f->write_to_register(3, 0x40, 0xFF, 0);
    EXPECT_EQ(chip().reg(3), 0xC1);
    EXPECT_EQ(f->reg(3), 0xC1);
    const auto t = lines("/dev/spidev32766.1");
    // The read of register 3 has to precede the write. The write header ends in 40, the mask
    // passed in, and the merged value follows as a transfer of its own.
    const std::vector<std::string> want = {"/dev/spidev32766.1 w 05 00 03 00", "/dev/spidev32766.1 x ff | 81",
                                           "/dev/spidev32766.1 w 04 00 03 40", "/dev/spidev32766.1 w c1"};
    EXPECT_EQ(t, want);
    chip().setReg(150, 0x10);
    f->read_from_register(150, 0);
    EXPECT_EQ(f->reg(150), 0x10);
}

TEST_F(RegTest, BlackScreenDrivesScreenState) {
    // The sense is inverted: setting bit 2 gives screen state 0, clearing it gives 1, and byte 29
    // of the extended RAM follows the state.
    f->write_to_register(0, 0x04, 0x04, 0);
    EXPECT_EQ(ScreenState, 0);
    EXPECT_EQ(f->MCU_RAM_EXTEND[29], 0);
    EXPECT_EQ(chip().reg(0), 0x04);
    f->write_to_register(0, 0x04, 0x00, 0);
    EXPECT_EQ(ScreenState, 1);
    EXPECT_EQ(f->MCU_RAM_EXTEND[29], 1);
}

TEST_F(RegTest, RegisterTwoRunsTheCommandBlock) {
    post(2, 0xAA, {1, 0x02, 0x13, 0x24, 0x35});
    f->write_to_register(2, 0xFF, 0x07, 0);
    EXPECT_EQ(f->onoff_table[0].flags[0], 1);   // the schedule was taken
    // The bytes after the first are decoded from BCD, so 0x13 becomes decimal 13.
    EXPECT_EQ(std::vector<uint8_t>(f->onoff_table[0].bytes, f->onoff_table[0].bytes + 4),
              (std::vector<uint8_t>{2, 13, 24, 35}));
    EXPECT_EQ(chip().reg(2), 0x01);   // bits 1 and 2 never reach the FPGA
    // The record is the command block itself, header included: 8 + 5 data bytes = 13. The next
    // four bytes must still be erased.
    EXPECT_EQ(flash().contents(kScheduleRecord, 13), block(13));
    EXPECT_EQ(flash().contents(kScheduleRecord + 13, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(f->reg(66), 1);

    post(2, 0x55, {});
    // Here the mask covers bit 2 alone, which is enough to run the block. Flag 0x55 erases the
    // record and clears the schedule that 0xAA stored.
    f->write_to_register(2, 0x04, 0x04, 0);
    EXPECT_EQ(flash().contents(kScheduleRecord, 13), std::vector<uint8_t>(13, 0xFF));
    EXPECT_EQ(f->reg(66), 0);
    EXPECT_EQ(f->onoff_table[0].flags[0], 0);

    // No marker: nothing runs.
    post(2, 0xAA, {1, 0x02, 0x13, 0x24, 0x35});
    f->MCU_RAM_CMD[0] = 0;
    f->Dealwith_mcu_ram();
    // This holds information only because the erase above left the flag at 0; the block is
    // otherwise the same one that set it to 1.
    EXPECT_EQ(f->onoff_table[0].flags[0], 0);
    EXPECT_EQ(f->reg(66), 0);
}

TEST_F(RegTest, BrightnessCommands) {
    g_change[chg::BRI_RELOAD] = 0;
    post(3, 0xAA, {0x10, 77});   // hand by raw value: bit 4 of the mode ignored
    f->Dealwith_mcu_ram();
    EXPECT_EQ(f->reg(64), 77);
    EXPECT_EQ(g_change[chg::BRI_LEVEL], 77u);
    EXPECT_EQ(flash().contents(kBrightRecord, 10), block(10));
    EXPECT_EQ(g_change[chg::BRI_RELOAD], 1u);

    g_change[chg::BRI_RELOAD] = 0;
    post(3, 0x55, {0, 12});      // hand, erase flag: nothing more
    f->Dealwith_mcu_ram();
    EXPECT_EQ(f->reg(64), 12);
    EXPECT_EQ(g_change[chg::BRI_RELOAD], 0u);
    // The record still begins with the block stored by the first post, so the erase flag had no
    // effect in hand mode.
    EXPECT_EQ(flash().contents(kBrightRecord, 2), (std::vector<uint8_t>{0xAA, 3}));

    // A non-zero start value makes the later 0 proof of a reset.
    g_change[chg::VMF_MISSES] = 7;
    post(3, 0x55, {2});          // automatic, erase flag
    f->Dealwith_mcu_ram();
    EXPECT_EQ(flash().contents(kBrightRecord, 10), std::vector<uint8_t>(10, 0xFF));
    EXPECT_EQ(g_change[chg::BRI_RELOAD], 1u);
    EXPECT_EQ(g_change[chg::VMF_MISSES], 0u);

    g_change[chg::BRI_RELOAD] = 0;
    g_change[chg::VMF_MISSES] = 7;
    post(3, 0x33, {1});          // table, no flash flag: only the miss count reset
    f->Dealwith_mcu_ram();
    EXPECT_EQ(g_change[chg::BRI_RELOAD], 0u);
    EXPECT_EQ(g_change[chg::VMF_MISSES], 0u);
}

TEST_F(RegTest, OverlongCommandBlockStoresNothing) {
    post(2, 0xAA, {9, 9}, 1017);   // 1017 + 8 bytes would run past the block
    f->Dealwith_mcu_ram();
    EXPECT_EQ(flash().contents(kScheduleRecord, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(f->reg(66), 0);
    post(2, 0xAA, {9, 9}, 1016);   // exactly the block: stored
    f->Dealwith_mcu_ram();
    EXPECT_EQ(flash().contents(kScheduleRecord, 1024), block(1024));
    EXPECT_EQ(f->reg(66), 1);
}

TEST_F(RegTest, IdentificationBytes) {
    f->Version_to_RAM();
    f->PHY_status_to_RAM();
    f->FPGA_to_RAM(0);
    // The identification bytes occupy separate ranges of the command block, 12 to 15, 24 to 27 and
    // 30 to 33, so they can be checked together after the three calls.
    EXPECT_EQ(std::vector<uint8_t>(f->MCU_RAM_CMD + 24, f->MCU_RAM_CMD + 28), (std::vector<uint8_t>{1, 0x11, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(f->MCU_RAM_CMD + 30, f->MCU_RAM_CMD + 34), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::vector<uint8_t>(f->MCU_RAM_CMD + 12, f->MCU_RAM_CMD + 16),
              (std::vector<uint8_t>{chip().reg(28), chip().reg(29), chip().reg(30), 0x24}));
}
