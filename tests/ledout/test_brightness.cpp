// The LED brightness: the value written to register 6 by hand, from the
// half-hour table and from the multi-function card's light sensor, the hand
// record in flash, and the brightness command of the command block.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/qevrampara.h"
#include "fpga_manager_support.h"
#include "scaler/c331_manage.h"
#include "sim/fpga/fpga_flash.h"

namespace {
constexpr uint32_t kBrightRecord = 0x6CE000;
constexpr unsigned kVmfPort = 2;   // PORT3 in led_wall.conf
const char kRegSixWrite[] = "/dev/spidev32766.1 w 04 00 06 ff";

}  // namespace

class BrightnessTest : public FpgaManagerTest {
protected:
    sim::FpgaFlash& flash() { return *board().fpgaFlash; }

    // Brings FPGA 0 up with the wall described and, when one is fitted,
    // waits until the card search has found the multi-function card.
    void upWith(const std::string& wallText) {
        wall().parseDescription(wallText);
        bringUp();
        fpga->read_from_register(fpga_reg::LINK_LO, 0);
        fpga->read_from_register(fpga_reg::LINK_HI, 0);
        if (wallText.find("vmf") != std::string::npos) {
            ASSERT_GE(passUntil([&] { return fpga->MCU_RAM_PARA_func[0][fpga_manage::port_status_offset(kVmfPort)] != 0; },
                                2000),
                      0);
        }
        pf::trace::clear();
    }
    int regSixWrites() const {
        int n = 0;
        for (const auto& l : trace())
            if (l == kRegSixWrite) ++n;
        return n;
    }
    void post(uint8_t flag, std::vector<uint8_t> data) {
        std::memset(fpga->MCU_RAM_CMD, 0, fpga_ram::CMD_SIZE);
        fpga->MCU_RAM_CMD[0] = 0xAA;
        fpga->MCU_RAM_CMD[1] = 3;
        fpga->MCU_RAM_CMD[2] = flag;
        fpga->MCU_RAM_CMD[6] = uint8_t(data.size());
        std::memcpy(fpga->MCU_RAM_CMD + 8, data.data(), data.size());
        fpga->write_to_register(fpga_reg::CMD_CTRL, fpga_reg::CMD_BLOCK, fpga_reg::CMD_BLOCK, 0);
    }
    void setLight(uint8_t level, bool valid = true, sim::VmfCard::Fault fault = sim::VmfCard::Fault::None) {
        sim::VmfCard c = wall().vmf(kVmfPort);
        c.light = level;
        c.lightValid = valid;
        c.fault = fault;
        wall().setVmf(kVmfPort, c);
    }
    uint32_t level() const { return g_change[chg::BRI_LEVEL]; }
    // Passes until `ticks` have passed since `start`.
    void passTicks(uint32_t start, uint32_t ticks) {
        while (G_timeTicks - start < ticks) pass();
    }
};

// ---- writing the brightness -------------------------------------------------------------

TEST_F(BrightnessTest, ValueWrittenToRegisterSix) {
    upWith("PORT1 = 4\n");
    struct Case {
        const char* what;
        bool fromScaler;
        uint8_t mode;
        uint16_t value;   // RAM_BRIGHTNESS from the scaler, else the level or raw value
        uint8_t reg6;
    };
    const Case cases[] = {
        {"scaler 0 in mode 0 is level 1", true, 0, 0, 15},
        {"scaler 0 in mode 16 is dark", true, 16, 0, 0},
        {"scaler 100", true, 0, 100, 255},
        {"scaler 50", true, 0, 50, 127},
        {"level 16", false, 0, 16, 255},
        {"level 1", false, 0, 1, 15},
        {"level 0 counts as 1", false, 0, 0, 15},
        {"level 20 counts as 16", false, 0, 20, 255},
        {"raw value as it is", false, 16, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip().setReg(fpga_reg::BRIGHT, 0x5A);
        chip().setReg(fpga_reg::START_CTRL, 0);
        fpga->MCU_RAM_PARA_func[0][fpga_para::BRIGHT_SET] = 0;
        fpga->bri_mode = c.mode;
        if (c.fromScaler) {
            ram->setWord(RAM_BRIGHTNESS, c.value);
            EXPECT_EQ(fpga->set_fpga_bri_val(), 1);
        } else {
            fpga->set_reg(fpga_reg::BRIGHTNESS, static_cast<uint8_t>(c.value), 0);
            EXPECT_EQ(fpga->Brightness_hand_dealwith(0), 1);
        }
        EXPECT_EQ(chip().reg(fpga_reg::BRIGHT), c.reg6);
        EXPECT_EQ(chip().reg(fpga_reg::START_CTRL) & 0x04, 0x04);
        EXPECT_EQ(fpga->MCU_RAM_PARA_func[0][fpga_para::BRIGHT_SET], 1);
    }
}

// The scaler's hand-off keeps the user's brightness as a hand record; the
// FPGA is left alone without a link, and the record reloads as mode 16.
TEST_F(BrightnessTest, ScalerHandOffSavesTheHandRecordEvenWithoutLink) {
    upWith("");
    chip().setReg(fpga_reg::BRIGHT, 0x5A);
    ram->setWord(RAM_BRIGHTNESS, 60);
    fpga->set_bri_flag = 1;
    pass();
    EXPECT_EQ(fpga->set_bri_flag, 0);
    EXPECT_EQ(chip().reg(fpga_reg::BRIGHT), 0x5A);
    std::vector<uint8_t> want = {0xAA, 3, 0xAA, 0, 0, 0, 0x31, 0x00, 16};
    want.insert(want.end(), 48, 153);   // 60 x 255 / 100
    EXPECT_EQ(flash().contents(kBrightRecord, 57), want);
    EXPECT_EQ(flash().contents(kBrightRecord + 57, 1), std::vector<uint8_t>{0xFF});

    fpga->bri_mode = 1;   // the running mode is not changed by the record ...
    fpga->record_bright_change();
    EXPECT_EQ(fpga->bri_mode, 16);   // ... until it is reloaded
    EXPECT_EQ(level(), 153u);
    EXPECT_EQ(g_change[chg::BRI_ENABLED], 1u);
}

// What the task writes goes back into RAM_BRIGHTNESS as already applied, so
// the scaler never hands it back as a change of the user's.
TEST_F(BrightnessTest, WriteBackOfRamBrightness) {
    upWith("PORT1 = 4\n");
    std::vector<int> emitted;
    QObject::connect(ram, &QevRamPara::sig_update_para, [&](int code) { emitted.push_back(code); });
    ram->setWord(RAM_BRIGHTNESS, 100);
    fpga->bri_mode = 0;
    fpga->set_reg(fpga_reg::BRIGHTNESS, 8, 0);
    fpga->Brightness_hand_dealwith(0);
    EXPECT_EQ(chip().reg(fpga_reg::BRIGHT), 127);
    EXPECT_EQ(ram->word(RAM_BRIGHTNESS), 49);   // 127 x 100 / 255
    EXPECT_FALSE(ram->QevApplyChanged(RAM_BRIGHTNESS));
    EXPECT_EQ(emitted, std::vector<int>{1});
    fpga->Brightness_hand_dealwith(0);   // already there: no second signal
    EXPECT_EQ(emitted, std::vector<int>{1});
    EXPECT_TRUE(flash().contents(kBrightRecord, 1) == std::vector<uint8_t>{0xFF});   // no hand record
}

// A brightness write from the command block while the scaler applies (the
// test holds the image's writers' lock, as the scaler's pass does): the FPGA
// shows the value at once, and another brightness write (the scaler's
// hand-off) goes through beside it, so the first holds no brightness lock
// while it waits. The image takes the FPGA's value once the apply is over.
TEST_F(BrightnessTest, AWriteDoesNotWaitForTheScalersApply) {
    upWith("PORT1 = 4\n");
    c331_manage* scaler = c331_manage::construct();
    c331_manage::p_c331_manage = scaler;
    ram->setWord(RAM_BRIGHTNESS, 100);
    fpga->bri_mode = 0;
    fpga->set_reg(fpga_reg::BRIGHTNESS, 8, 0);
    std::atomic<bool> handDone{false}, scalerDone{false};
    std::thread hand, fromScaler;
    {
        std::lock_guard apply(scaler->para_mutex);
        hand = std::thread([&] {
            fpga->Brightness_hand_dealwith(0);
            handDone = true;
        });
        EXPECT_TRUE(waitUntil([&] { return chip().reg(fpga_reg::BRIGHT) == 127; })) << "16 x 8 - 1";
        fromScaler = std::thread([&] {
            fpga->set_fpga_bri_val();
            scalerDone = true;
        });
        EXPECT_TRUE(waitUntil([&] { return scalerDone.load(); }));
        EXPECT_EQ(chip().reg(fpga_reg::BRIGHT), 255);
        EXPECT_FALSE(handDone) << "the image's copy waits for the apply";
        EXPECT_EQ(ram->word(RAM_BRIGHTNESS), 100);
    }
    hand.join();
    fromScaler.join();
    EXPECT_EQ(ram->word(RAM_BRIGHTNESS), 49);   // 127 x 100 / 255
    EXPECT_FALSE(ram->QevApplyChanged(RAM_BRIGHTNESS));
    c331_manage::p_c331_manage = nullptr;
    delete scaler;
}

// ---- the modes in virtual time --------------------------------------------------------------

// A hand value from the PC command: written at once, stored, reloaded at the
// next idle pass and then sent five times, one task run apart.
TEST_F(BrightnessTest, HandValueSentFiveTimesOneRunApart) {
    upWith("PORT1 = 4\n");
    post(0xAA, {0, 9});
    EXPECT_EQ(chip().reg(fpga_reg::BRIGHT), 143);   // 16 x 9 - 1
    EXPECT_EQ(flash().contents(kBrightRecord, 10), (std::vector<uint8_t>{0xAA, 3, 0xAA, 0, 0, 0, 2, 0, 0, 9}));
    // Ticks at which register 6 was written, over six task periods.
    pf::trace::clear();
    std::vector<uint32_t> at;
    const uint32_t start = G_timeTicks;
    while (G_timeTicks - start < 6000) {
        pass();
        for (int n = regSixWrites(); n > 0; --n) at.push_back(G_timeTicks);
        pf::trace::clear();
    }
    ASSERT_EQ(at.size(), 5u);
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 1], 1000u);
        EXPECT_LE(at[i] - at[i - 1], 1010u);
    }
    EXPECT_EQ(chip().reg(fpga_reg::BRIGHT), 143);
}

// The table's slot follows the device clock through the kept time; a new
// slot is sent twice at once and once more on the next run.
TEST_F(BrightnessTest, TableSlotsFromTheKeptTime) {
    upWith("PORT1 = 4\n");
    for (unsigned s = 0; s < 48; ++s) fpga->HalfHourValue[s] = 2;
    fpga->HalfHourValue[47] = 3;
    fpga->HalfHourValue[0] = 5;
    fpga->HalfHourValue[25] = 7;
    fpga->bri_mode = 1;
    struct Case {
        int hour, minute;
        uint8_t slot, level;
    };
    for (const Case& c : {Case{23, 59, 47, 3}, Case{0, 0, 0, 5}, Case{12, 30, 25, 7}}) {
        SCOPED_TRACE(c.slot);
        ASSERT_TRUE(pf::clock::takeDateCommand("2024-6-1 " + std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":0"));
        pf::usleep(30 * 10000);
        fpga->Record_Time_Deal();
        pf::trace::clear();
        fpga->Brightness_time_change();
        EXPECT_EQ(fpga->bri_last_slot, c.slot);
        EXPECT_EQ(chip().reg(fpga_reg::BRIGHT), 16 * c.level - 1);
        EXPECT_EQ(regSixWrites(), 2);
        pf::trace::clear();
        fpga->Brightness_time_change();
        fpga->Brightness_time_change();
        EXPECT_EQ(regSixWrites(), 1);
    }
}

TEST_F(BrightnessTest, RecordWithoutMarkSwitchesTheTaskOff) {
    upWith("PORT1 = 4\n");
    g_change[chg::BRI_ENABLED] = 1;
    g_change[chg::BRI_LEVEL] = 3;
    fpga->record_bright_change();
    EXPECT_EQ(g_change[chg::BRI_ENABLED], 0u);
    EXPECT_EQ(level(), 16u);
}

// The command block's table and automatic modes reach the task through the
// record: 0xAA stores it and the next idle pass takes it, 0x55 erases it and
// the task goes off.
TEST_F(BrightnessTest, TableCommandStoredAndErasedThroughRegisterTwo) {
    upWith("PORT1 = 4\n");
    std::vector<uint8_t> data = {1};
    for (uint8_t s = 0; s < 48; ++s) data.push_back(uint8_t(1 + s % 16));
    post(0xAA, data);
    EXPECT_EQ(chip().reg(fpga_reg::CMD_CTRL) & 0x04, 0);
    pass();
    EXPECT_EQ(fpga->bri_mode, 1);
    EXPECT_EQ(g_change[chg::BRI_ENABLED], 1u);
    EXPECT_EQ(std::vector<uint8_t>(fpga->HalfHourValue, fpga->HalfHourValue + 48),
              std::vector<uint8_t>(data.begin() + 1, data.end()));

    post(0x55, {1});
    pass();
    EXPECT_EQ(g_change[chg::BRI_ENABLED], 0u);
    EXPECT_EQ(level(), 16u);
    EXPECT_EQ(flash().contents(kBrightRecord, 1), std::vector<uint8_t>{0xFF});
}

// ---- the light sensor -----------------------------------------------------------------------------

class SensorTest : public BrightnessTest {
protected:
    void SetUp() override {
        BrightnessTest::SetUp();
        upWith("PORT1 = 4\nPORT3 = 2 vmf light=12\n");
        fpga->bri_mode = 2;
        g_change[chg::VMF_MISSES] = 0;
    }
    // Automatic runs; the levels reached after each.
    std::vector<uint32_t> runs(int n) {
        std::vector<uint32_t> out;
        for (int i = 0; i < n; ++i) {
            fpga->Brightness_auto_change();
            out.push_back(level());
        }
        return out;
    }
};

TEST_F(SensorTest, OneLevelARunTowardTheSensor) {
    g_change[chg::BRI_LEVEL] = 9;
    chip().clearSent();
    EXPECT_EQ(runs(4), (std::vector<uint32_t>{10, 11, 12, 12}));
    EXPECT_EQ(chip().reg(fpga_reg::BRIGHT), 191);
    // Each run read the sensor block of the card on its port.
    const auto sent = chip().sent();
    ASSERT_EQ(sent.size(), 4u);
    const std::vector<uint8_t> read = {0x00, 0x60, 0x00, 0xF0, 0x10, 0xBB, 0x03, 0x00, 0x00, 0x61,
                                       0x00, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00, 0x00};
    EXPECT_EQ(sent[0].port, kVmfPort);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].frame.begin(), sent[0].frame.end() - 1), read);
    EXPECT_EQ(fpga->reg(fpga_reg::VMF_ERRORS), 0);
}

TEST_F(SensorTest, LevelsOutsideTheRangeAreReachedOneStepAtATime) {
    struct Case {
        uint8_t start, request;
        std::vector<uint32_t> levels;
    };
    for (const Case& c : {Case{3, 0, {2, 1, 1}}, Case{14, 20, {15, 16, 16}}}) {
        SCOPED_TRACE(int(c.request));
        g_change[chg::BRI_LEVEL] = c.start;
        setLight(c.request);
        EXPECT_EQ(runs(3), c.levels);
    }
}

TEST_F(SensorTest, InvalidReadingOrRefusedAnswerChangesNothing) {
    using F = sim::VmfCard::Fault;
    struct Case {
        const char* what;
        bool valid;
        F fault;
        unsigned errors;   // MCU_REG_VMF_ERRORS after the run
        unsigned misses;
    };
    const Case cases[] = {
        {"invalid reading", false, F::None, 0, 0},
        {"wrong check byte", true, F::BadCheck, 1, 1},
        {"wrong group", true, F::WrongGroup, 1, 1},
        {"non-zero status", true, F::BadStatus, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_change[chg::BRI_LEVEL] = 5;
        g_change[chg::VMF_MISSES] = 0;
        fpga->set_reg(fpga_reg::VMF_ERRORS, 0, 0);
        setLight(12, c.valid, c.fault);
        EXPECT_EQ(runs(1), std::vector<uint32_t>{5});
        EXPECT_EQ(g_change[chg::VMF_NEW_DATA], 0u);
        EXPECT_EQ(fpga->reg(fpga_reg::VMF_ERRORS), c.errors);
        EXPECT_EQ(g_change[chg::VMF_MISSES], c.misses);
    }
}

TEST_F(SensorTest, TenMissesInARowGiveFullBrightness) {
    setLight(12, true, sim::VmfCard::Fault::Silent);
    g_change[chg::BRI_LEVEL] = 4;
    const uint32_t start = G_timeTicks;
    EXPECT_EQ(runs(9), std::vector<uint32_t>(9, 4));
    EXPECT_GE(G_timeTicks - start, 9u * 35);   // each run waited its 35 ticks
    EXPECT_EQ(g_change[chg::VMF_MISSES], 9u);
    EXPECT_EQ(runs(1), std::vector<uint32_t>{16});
    EXPECT_EQ(chip().reg(fpga_reg::BRIGHT), 255);
    EXPECT_EQ(g_change[chg::VMF_MISSES], 0u);
}

// The automatic mode runs from the idle pass once per task period.
TEST_F(SensorTest, AutomaticModeThroughThePasses) {
    g_change[chg::BRI_LEVEL] = 10;
    g_change[chg::BRI_ENABLED] = 1;
    const uint32_t start = G_timeTicks;
    g_change[chg::BRI_TICK] = start;
    passTicks(start, 990);
    EXPECT_EQ(level(), 10u);
    passTicks(start, 1010);
    EXPECT_EQ(level(), 11u);
    passTicks(start, 2050);
    EXPECT_EQ(level(), 12u);
}
