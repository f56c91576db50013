// The kept date and time, setting the clock from the command block, and the
// on/off schedule with its flash record.
#include <cstring>
#include <string>

#include "fpga_manager_support.h"
#include "sim/fpga/fpga_flash.h"

namespace {
constexpr uint32_t kScheduleRecord = 0x6CD000;
}

class ClockTest : public FpgaManagerTest {
protected:
    sim::FpgaFlash& flash() { return *board().fpgaFlash; }
    void post(uint8_t command, uint8_t flag, const std::vector<uint8_t>& data) {
        std::memset(fpga->MCU_RAM_CMD, 0, fpga_ram::CMD_SIZE);
        fpga->MCU_RAM_CMD[0] = 0xAA;
        fpga->MCU_RAM_CMD[1] = command;
        fpga->MCU_RAM_CMD[2] = flag;
        fpga->MCU_RAM_CMD[6] = uint8_t(data.size());
        std::memcpy(fpga->MCU_RAM_CMD + 8, data.data(), data.size());
    }
    static std::vector<uint8_t> fields(const TimeRealType& t) {
        return {t.second, t.minute, t.hour, t.day, t.byte4, t.month, uint8_t(t.year), uint8_t(t.year >> 8)};
    }
};

TEST_F(ClockTest, CommandOneSetsTheClockThroughTheShell) {
    post(1, 0, {0x24, 0x20, 0x03, 0x05, 0x09, 0x07, 0x00});
    pf::shell::clearHistory();
    fpga->write_to_register(fpga_reg::CMD_CTRL, fpga_reg::CMD_BLOCK, fpga_reg::CMD_BLOCK, 0);
    EXPECT_EQ(pf::shell::history(), std::vector<std::string>{"date \"2024-3-5 9:7:0\";hwclock -wu"});
    TimeRealType t{};
    t.byte4 = 0x77;   // left as it was
    EXPECT_EQ(fpga->IT8563WE_Get(&t), 0u);
    EXPECT_EQ(fields(t), (std::vector<uint8_t>{0, 7, 9, 5, 0x77, 3, 0xE8, 0x07}));

    // Digits above 9 go out as converted; the shell refuses such a date and
    // the clock stays.
    post(1, 0, {0x24, 0x20, 0x13, 0x05, 0x09, 0x07, 0x00});
    pf::shell::clearHistory();
    fpga->Dealwith_mcu_ram();
    EXPECT_EQ(pf::shell::history(), std::vector<std::string>{"date \"2024-13-5 9:7:0\";hwclock -wu"});
    fpga->IT8563WE_Get(&t);
    EXPECT_EQ(t.month, 3);
}

TEST_F(ClockTest, TheBlockRunsOnceForTheWriteThatAsksForItEvenWhenRegisterTwoCannotBeReadBack) {
    bringUp();
    post(1, 0, {0x24, 0x20, 0x03, 0x05, 0x09, 0x07, 0x00});
    pf::shell::clearHistory();
    fpga->write_to_register(fpga_reg::CMD_CTRL, fpga_reg::CMD_BLOCK, fpga_reg::CMD_BLOCK, 0);
    ASSERT_EQ(pf::shell::history().size(), 1u);

    // The next write of register 2 (the load's "loaded" mark) finds the bus
    // failing: the block must not run again from the bit the first write
    // set (run under the load's lock, a brightness block would deadlock).
    pf::shell::clearHistory();
    board().fpga->faults.ioError = true;
    fpga->write_to_register(fpga_reg::CMD_CTRL, fpga_reg::CMD_PARA_LOADED, fpga_reg::CMD_PARA_LOADED, 0);
    board().fpga->faults.ioError = false;
    EXPECT_TRUE(pf::shell::history().empty());
    fpga->write_to_register(fpga_reg::CMD_CTRL, fpga_reg::CMD_PARA_LOADED, fpga_reg::CMD_PARA_LOADED, 0);
    EXPECT_TRUE(pf::shell::history().empty());
}

TEST_F(ClockTest, KeptTimeReadAtMostOncePer26TicksWhileUp) {
    ASSERT_TRUE(pf::clock::takeDateCommand("2024-6-1 10:00:00"));
    pf::usleep(30 * 10000);
    fpga->Record_Time_Deal();   // FPGA 0 not up: not read
    EXPECT_EQ(fpga->kept_time.year, 0);

    bringUp();
    ASSERT_TRUE(pf::clock::takeDateCommand("2024-6-1 11:00:00"));
    pf::usleep(30 * 10000);
    fpga->Record_Time_Deal();
    EXPECT_EQ(fpga->kept_time.hour, 11);
    ASSERT_TRUE(pf::clock::takeDateCommand("2024-6-1 12:00:00"));
    pf::usleep(25 * 10000);
    fpga->Record_Time_Deal();
    EXPECT_EQ(fpga->kept_time.hour, 11);   // 25 ticks since the last read
    pf::usleep(1 * 10000);
    fpga->Record_Time_Deal();
    EXPECT_EQ(fpga->kept_time.hour, 12);
    EXPECT_EQ(fpga->kept_time.year, 2024);
}

TEST_F(ClockTest, ScheduleTakesAtMostFourEntries) {
    std::vector<uint8_t> entries;
    for (uint8_t i = 0; i < 6; ++i)
        for (uint8_t k = 0; k < 4; ++k) entries.push_back(uint8_t(0x10 * i + k));   // BCD i k
    struct Case {
        uint8_t count;
        unsigned taken;
    };
    for (const Case& c : {Case{6, 4}, Case{2, 2}, Case{0, 0}}) {
        SCOPED_TRACE(int(c.count));
        std::vector<uint8_t> data = {c.count};
        data.insert(data.end(), entries.begin(), entries.end());
        post(2, 0, data);
        fpga->Dealwith_mcu_ram();
        for (unsigned i = 0; i < fpga_manage::ONOFF_ENTRIES; ++i) {
            const auto& e = fpga->onoff_table[i];
            const uint8_t on = i < c.taken ? 1 : 0;
            EXPECT_EQ(e.flags[0], on);
            EXPECT_EQ(e.flags[1], on);
            if (on) {
                const std::vector<uint8_t> want = {uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2),
                                                   uint8_t(10 * i + 3)};
                EXPECT_EQ(std::vector<uint8_t>(e.bytes, e.bytes + 4), want);
            }
        }
    }
}

TEST_F(ClockTest, OnOffRecordReloadedAtStartOnlyWhenValid) {
    // Missing record: register 66 and the block stay as they were.
    fpga->set_reg(fpga_reg::ONOFF_VALID, 0, 0);
    std::memset(fpga->MCU_RAM_CMD, 0x33, 64);
    fpga->record_onoff_time(2);
    EXPECT_EQ(fpga->reg(fpga_reg::ONOFF_VALID), 0);
    EXPECT_EQ(std::vector<uint8_t>(fpga->MCU_RAM_CMD, fpga->MCU_RAM_CMD + 64), std::vector<uint8_t>(64, 0x33));

    std::vector<uint8_t> record = {0xAA, 2, 0xAA, 0, 0, 0, 5, 0, 1, 0x06, 0x30, 0x22, 0x00};
    record.resize(60, 0x44);
    flash().load(kScheduleRecord, record);
    fpga->record_onoff_time(2);
    EXPECT_EQ(fpga->reg(fpga_reg::ONOFF_VALID), 1);
    EXPECT_EQ(std::vector<uint8_t>(fpga->MCU_RAM_CMD, fpga->MCU_RAM_CMD + 50),
              std::vector<uint8_t>(record.begin(), record.begin() + 50));
    EXPECT_EQ(fpga->MCU_RAM_CMD[50], 0x33);   // 50 bytes only
    EXPECT_EQ(fpga->onoff_table[0].flags[0], 0);   // not parsed at start
}
