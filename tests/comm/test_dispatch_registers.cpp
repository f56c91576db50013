// The register commands: FPGA registers, the processor's registers and their
// actions, and the commit of PC-written parameters.
#include "comm/dispatch_support.h"
#include "core/ram_layout.h"
#include "core/config_engine.h"
#include "core/syncupdate.h"
#include "platform/host.h"
#include "sim/fpga/fpga_flash.h"

TEST_F(DispatchTest, ProcessorRegisterWrites) {
    struct Case {
        uint8_t r, mask, value;
        uint8_t status;
        unsigned byte;     // RAM_REG_BLOCK byte that must hold `stored`
        uint8_t stored;
        uint8_t flag;      // the change flag afterwards
    };
    const Case cases[] = {
        {163, 0x00, 4, 0, RAM_REG_DEBUG_PARAM, 5, 1},    // value + 1, whatever the mask
        {162, 0x0F, 0xFF, 0, RAM_REG_DEBUG_ACTION, 0x0F, 1},
        {164, 0xF0, 0x3C, 0, RAM_REG_DEBUG_PRINT, 0x30, 1},
        {160, 0x03, 0x01, 0, RAM_REG_HPD_CMD_B, 0x01, 0},
        {20, 0x0F, 0xA5, 1, 20, 0x05, 0},                // no action: stored, status 1
        {4, 0xFF, 0x12, 0, 4, 0x12, 0},
        {12, 0xFF, 0x12, 0, 12, 0x00, 0},                // ignored
        {170, 0xFF, 0x12, 1, 170, 0x00, 0},
    };
    for (const Case& c : cases) {
        m->para_change_flag = 0;
        Reply r = writeReg(kCpu, c.r, c.mask, c.value);
        EXPECT_EQ(r.n, 1) << int(c.r);
        EXPECT_EQ(r.status(), c.status) << int(c.r);
        EXPECT_EQ(ram->RAM_REG_BLOCK[c.byte], c.stored) << int(c.r);
        EXPECT_EQ(m->para_change_flag, c.flag) << int(c.r);
    }
    ram->RAM_REG_BLOCK[20] = 0xF0;
    writeReg(kCpu, 20, 0x0F, 0x0A);
    EXPECT_EQ(ram->RAM_REG_BLOCK[20], 0xFA) << "bits outside the mask are kept";
}

TEST_F(DispatchTest, RegisterReads) {
    Reply high = readReg(kCpu, 170);
    EXPECT_EQ(high.n, 2);
    EXPECT_EQ(high.data(), std::vector<uint8_t>{1});
    EXPECT_EQ(high.status(), 1);
    EXPECT_EQ(readReg(kCpu, 4, 0x5A).data(), std::vector<uint8_t>{0x5A});
    EXPECT_EQ(readReg(kCpu, 5, 0x5A).data(), std::vector<uint8_t>{0});
    fpga->write_to_register(fpga_reg::BRIGHTNESS, 0xFF, 0x37, 0);
    Reply f = readReg(kFpgaSide, fpga_reg::BRIGHTNESS);
    EXPECT_EQ(f.status(), 0);
    EXPECT_EQ(f.data(), std::vector<uint8_t>{0x37});
}

TEST_F(DispatchTest, FpgaRegisterWriteReachesTheChip) {
    pf::trace::clear();
    Reply r = writeReg(kFpgaSide, fpga_reg::SCREEN_CTRL, fpga_reg::SCREEN_BLACK, fpga_reg::SCREEN_BLACK);
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(fpga->reg(fpga_reg::SCREEN_CTRL, 0) & fpga_reg::SCREEN_BLACK, fpga_reg::SCREEN_BLACK);
    bool wrote = false;
    for (const auto& l : trace()) wrote |= l.rfind("/dev/spidev32766.1 w", 0) == 0;
    EXPECT_TRUE(wrote);
}

// The FPGA's state (register 80) is the manager's own record: a PC's write
// of it changes nothing, as for the other registers the manager sets, so
// that no PC leaves an FPGA that is up "not ready" for good, nor makes one
// that is not "up"; the processor-only registers around it take the PC's
// writes.
TEST_F(DispatchTest, APcsWriteOfTheFpgaStateChangesNothing) {
    fpgaUp();
    const struct {
        uint8_t state;    // as the manager set it
        uint8_t written;
    } cases[] = {{fpga_reg::STATE_UP, 0}, {fpga_reg::STATE_UP, fpga_reg::STATE_STARTING},
                 {fpga_reg::STATE_NOT_READY, fpga_reg::STATE_UP}, {fpga_reg::STATE_STARTING, fpga_reg::STATE_UP}};
    for (const auto& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + ", written " + std::to_string(c.written));
        fpga->set_reg(fpga_reg::FPGA_STATE, c.state);
        EXPECT_EQ(writeReg(kFpgaSide, fpga_reg::FPGA_STATE, 0xFF, c.written).status(), 0);
        EXPECT_EQ(fpga->reg(fpga_reg::FPGA_STATE, 0), c.state);
        EXPECT_EQ(readReg(kFpgaSide, fpga_reg::FPGA_STATE).data(), std::vector<uint8_t>{c.state});
    }
    fpga->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP);
    writeReg(kFpgaSide, fpga_reg::FPGA_STATE, 0xFF, 0);
    EXPECT_EQ(writeRam(kFpgaSide, 0x08, {1, 0}).status(), 0) << "the FPGA still takes the PC's image writes";
    for (const unsigned r : {fpga_reg::FPGA_STATE - 1, fpga_reg::FPGA_STATE + 1}) {
        writeReg(kFpgaSide, uint8_t(r), 0xFF, 0x5C);
        EXPECT_EQ(fpga->reg(r, 0), 0x5C) << r;
    }
}

TEST_F(DispatchTest, PointToPointOfWindowZero) {
    const unsigned w0 = ramWin(0);
    ram->setWord(w0 + RAM_WIN_DBD_KIND, 8);
    ram->setWord(w0 + RAM_WIN_FLAGS, RAM_WIN_FLAG_DBD);
    writeReg(kCpu, 161, 0x10, 0x10);
    EXPECT_EQ(m->para_change_flag, 0) << "already kind 8 with the flag: nothing changes";
    writeReg(kCpu, 161, 0x28, 0x28);   // bit 3 comes before bit 5
    EXPECT_EQ(ram->word(w0 + RAM_WIN_DBD_KIND), 0);
    EXPECT_EQ(m->para_change_flag, 1);
    m->para_change_flag = 0;
    writeReg(kCpu, 161, 0x04, 0x04);
    EXPECT_EQ(ram->word(w0 + RAM_WIN_FLAGS) & RAM_WIN_FLAG_DBD, 0);
    EXPECT_EQ(ram->word(w0 + RAM_WIN_DBD_KIND), 0);
    EXPECT_EQ(m->para_change_flag, 1);
    EXPECT_EQ(ram->RAM_REG_BLOCK[161], 0) << "register 161 is not stored";
}

TEST_F(DispatchTest, StagedWriteReachesTheScalerOnlyAfterTheCommit) {
    ram->setWord(RAM_CUR_MODE, 0);
    std::memcpy(ram->RAM_SAVED_IMAGE, ram->ram_para, RAM_IMAGE_SIZE);
    ram->setWord(RAM_SWITCH_MODE, 1);
    const uint16_t contrast = ram->word(RAM_CONTRAST) == 40 ? 41 : 40;
    EXPECT_EQ(writeRam(kCpu, RAM_CONTRAST, {uint8_t(contrast), 0}).status(), 0);
    EXPECT_EQ(ram->word(RAM_CONTRAST), contrast);
    EXPECT_EQ(m->para_change_flag, 0);
    EXPECT_EQ(writeReg(kCpu, 11, 0x02, 0x02).status(), 0);
    EXPECT_EQ(m->para_change_flag, 1);
    EXPECT_EQ(ram->RAM_REG_BLOCK[11], 0x02);
    for (unsigned w = 0; w < RAM_WIN_COUNT; ++w)
        EXPECT_EQ(ram->ram_para[ramWin(w) + RAM_WIN_FLAGS] & 0x0C, 0x04) << "window " << w;
}

TEST_F(DispatchTest, CommitClearsAnUnchangedUserMode) {
    ram->setWord(RAM_CUR_MODE, 3);
    std::memcpy(ram->RAM_SAVED_IMAGE, ram->ram_para, RAM_IMAGE_SIZE);
    writeRam(kCpu, RAM_BRIGHTNESS, {55, 0});
    writeReg(kCpu, 11, 0x02, 0x02);
    EXPECT_EQ(ram->word(RAM_CUR_MODE), 0);
    EXPECT_EQ(ram->word(RAM_BRIGHTNESS), 55);
    EXPECT_EQ(m->para_change_flag, 1);
}

TEST_F(DispatchTest, UpdateRegistersToggleTheUpdateFlag) {
    writeReg(kCpu, 10, 0xFF, 0x01);
    EXPECT_EQ(g_update_flag, 1);
    writeReg(kCpu, 10, 0xFF, 0x80);
    EXPECT_EQ(g_update_flag, 0);
    writeReg(kCpu, 9, 0xFF, 16);
    EXPECT_EQ(g_update_flag, 1);
    writeReg(kCpu, 9, 0xFF, 15);
    EXPECT_EQ(g_update_flag, 0);
}

TEST_F(DispatchTest, RebootAndInstallRequests) {
    G_timeTicks = 1234;
    writeReg(kCpu, 161, 0x01, 0x01);
    EXPECT_EQ(g_app_reset_flag, 1);
    EXPECT_EQ(G_reboot_tickTicks, 1234u);
    g_app_reset_flag = 0;
    g_update_status = 0;
    g_update_flag = 1;
    writeReg(kCpu, 14, 0x01, 0x01);
    writeReg(kCpu, 14, 0x02, 0x02);
    std::string shell;
    for (const auto& c : pf::shell::history()) shell += c + "\n";
    const auto chmod = shell.find("chmod 777 -R /data/app");
    const auto mv = shell.find("mv /data/app/qevK58N2  /data/app/qevK58N");
    const auto reboot = shell.find("reboot");
    EXPECT_NE(chmod, std::string::npos);
    EXPECT_NE(mv, std::string::npos);
    EXPECT_NE(reboot, std::string::npos);
    EXPECT_LT(chmod, mv);
    EXPECT_LT(mv, reboot);
    EXPECT_NE(readFile("/data/configs/led_load_config.ini").find("app_path=/data/app/qevK58N -platform linuxfb"),
              std::string::npos);
}

TEST_F(DispatchTest, DefaultsOfThePictureControls) {
    ram->setWord(RAM_BRIGHTNESS, 3);
    ram->setWord(RAM_LANGUAGE, 2);
    writeReg(kCpu, 16, 0x10, 0x10);
    EXPECT_EQ(ram->word(RAM_BRIGHTNESS),
              QevRamPara::get16(ConfigEngine::default_para_ramlist.data(), RAM_BRIGHTNESS - 0x2FE));
    EXPECT_EQ(ram->word(RAM_LANGUAGE), 2) << "only the picture controls";
    EXPECT_EQ(m->para_change_flag, 1);
}

// The PC posts a clock command in the command block and starts it with
// register 2 bit 2: the clock is set through the shell, only the device's.
TEST_F(DispatchTest, CommandBlockThroughRegisterTwoSetsTheClock) {
    pf::shell::clearHistory();
    writeRam(kFpgaSide, 0x05000000, {0xAA, 1, 0, 0, 0, 0, 7, 0, 0x24, 0x20, 0x03, 0x05, 0x09, 0x07, 0x00});
    writeReg(kFpgaSide, fpga_reg::CMD_CTRL, fpga_reg::CMD_BLOCK, fpga_reg::CMD_BLOCK);
    EXPECT_EQ(pf::shell::history(), std::vector<std::string>{"date \"2024-3-5 9:7:0\";hwclock -wu"});
    TimeRealType t{};
    fpga->IT8563WE_Get(&t);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.minute, 7);
}

// The command block's records: a store or an erase the flash does not take
// is answered as refused, and the record before stands; once the flash
// takes it again the same request is answered as done.
TEST_F(DispatchTest, ACommandBlockRecordTheFlashRefusesIsAnsweredAsRefused) {
    struct Case {
        const char* what;
        uint8_t command, flag;
        std::vector<uint8_t> data;
        unsigned sector;
    };
    std::vector<uint8_t> table = {1};   // the half-hour table
    for (uint8_t s = 0; s < fpga_manage::HALF_HOURS; ++s) table.push_back(uint8_t(1 + s % 16));
    const Case cases[] = {
        {"schedule stored", fpga_cmd::CMD_SCHEDULE, fpga_cmd::FLAG_STORE, {1, 0x07, 0x30, 0x22, 0},
         fpga_flash_rec::SCHEDULE_SECTOR},
        {"schedule erased", fpga_cmd::CMD_SCHEDULE, fpga_cmd::FLAG_ERASE, {0}, fpga_flash_rec::SCHEDULE_SECTOR},
        {"brightness table stored", fpga_cmd::CMD_BRIGHTNESS, fpga_cmd::FLAG_STORE, table, fpga_flash_rec::BRIGHT_SECTOR},
        {"brightness by hand stored", fpga_cmd::CMD_BRIGHTNESS, fpga_cmd::FLAG_STORE, {0, 9}, fpga_flash_rec::BRIGHT_SECTOR},
        {"brightness erased", fpga_cmd::CMD_BRIGHTNESS, fpga_cmd::FLAG_ERASE, {1}, fpga_flash_rec::BRIGHT_SECTOR},
    };
    fpgaUp();
    sim::FpgaFlash& flash = *board().fpgaFlash;
    const auto run = [&](const Case& c) {
        std::vector<uint8_t> block = {fpga_cmd::MARK, c.command, c.flag, 0, 0, 0, uint8_t(c.data.size()), 0};
        block.insert(block.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(writeRam(kFpgaSide, 0x05000000, block).status(), 0);
        return writeReg(kFpgaSide, fpga_reg::CMD_CTRL, fpga_reg::CMD_BLOCK, fpga_reg::CMD_BLOCK).status();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A record to keep, other than the one stored, or to erase.
        const std::vector<uint8_t> other =
            c.command == fpga_cmd::CMD_SCHEDULE ? std::vector<uint8_t>{1, 0x08, 0x15, 0x23, 0}
                                                : std::vector<uint8_t>(table.size(), 5);
        ASSERT_EQ(run({"", c.command, fpga_cmd::FLAG_STORE, other, c.sector}), 0);
        const std::vector<uint8_t> before = flash.contents(c.sector * 4096u, 4096);
        flash.refusedSector = int(c.sector);
        EXPECT_EQ(run(c), 1);
        flash.refusedSector = -1;
        EXPECT_EQ(flash.contents(c.sector * 4096u, 4096), before) << "the record before stands";
        EXPECT_EQ(run(c), 0);
        EXPECT_NE(flash.contents(c.sector * 4096u, 4096), before);
    }
}

// A commit reaches the parameter file before it is answered; while the file
// cannot be written it is answered as failed, stays in force and is written
// by the next save that succeeds.
TEST_F(DispatchTest, CommitIsAnsweredByWhatTheParameterFileHolds) {
    constexpr unsigned kFileOffset = RAM_FILE_DATA - RAM_PERSIST_START;
    const auto fileWord = [this](unsigned off) {
        const std::string f = readFile("/data/ram_device_info");
        if (f.size() < kFileOffset + off + 2) return -1;
        return int(uint8_t(f[kFileOffset + off]) | uint8_t(f[kFileOffset + off + 1]) << 8);
    };
    const int before = fileWord(RAM_BRIGHTNESS);
    ASSERT_NE(before, 33);

    pf::fault::setFileFault(pf::fault::FileOp::Write, true);
    writeRam(kCpu, RAM_BRIGHTNESS, {33, 0});
    Reply failed = writeReg(kCpu, 11, 0x02, 0x02);
    SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);   // the GUI's save fails too
    pf::fault::clearFileFaults();
    EXPECT_EQ(failed.status(), 1);
    EXPECT_EQ(m->para_change_flag, 1) << "the change is applied all the same";
    EXPECT_EQ(ram->word(RAM_BRIGHTNESS), 33);
    EXPECT_EQ(fileWord(RAM_BRIGHTNESS), before);
    EXPECT_NE(readFile("/data/varkojy/log/zadEnglneLog").find("parameter commit: the parameter file could not be written"),
              std::string::npos);

    // The next save that succeeds writes it.
    SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
    EXPECT_EQ(fileWord(RAM_BRIGHTNESS), 33);

    // Writable: the file holds a commit when it is answered, with no GUI
    // save in between.
    writeRam(kCpu, RAM_BRIGHTNESS, {44, 0});
    EXPECT_EQ(writeReg(kCpu, 11, 0x02, 0x02).status(), 0);
    EXPECT_EQ(fileWord(RAM_BRIGHTNESS), 44);
}

// A PC writes the LED size together with windows that show crops: the
// commit turns those windows into their crops' whole sources, as a new
// canvas asks, and hands the size over to the FPGA manager once. Windows
// the PC then sets to crops and commits while the saved copy still lags
// behind the new size (the scaler takes seconds over a new canvas) keep
// their crops, and the size is not handed over again. Once the saved copy
// has been kept anew, a size the image holds that differs from it is a new
// canvas again, the one an earlier commit brought included.
TEST_F(DispatchTest, ALaterCommitKeepsTheCropsOfItsWindowsWhileTheNewLedSizeIsApplied) {
    fpgaUp();
    ram->setWord(RAM_CUR_MODE, 0);
    for (uint16_t e = 0; e < 2; ++e) {
        const unsigned crop = ramCrop(e);
        ram->setWord(crop + RAM_CROP_KEY, uint16_t(RAM_CROP_KEY_USED | e << RAM_CROP_KEY_ID_SHIFT | SRC_HDMI1));
        ram->setWord(crop + RAM_CROP_W, 960);
        ram->setWord(crop + RAM_CROP_H, 540);
    }
    ram->setWord(ramWin(1) + RAM_WIN_ENABLE, 1);
    ram->QevCropSourceInit();
    const auto keepSaved = [] { SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED); };
    keepSaved();
    const auto le = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
    const uint16_t kCrop0 = RAM_WIN_SOURCE_CROP | 0, kCrop1 = RAM_WIN_SOURCE_CROP | 1;
    const auto showCrops = [&] {
        ASSERT_EQ(writeRam(kCpu, ramWin(0) + RAM_WIN_SOURCE, le(kCrop0)).status(), 0);
        ASSERT_EQ(writeRam(kCpu, ramWin(1) + RAM_WIN_SOURCE, le(kCrop1)).status(), 0);
    };
    const auto commit = [&] {
        g_set_led_para = 0;
        ASSERT_EQ(writeReg(kCpu, 11, 0x02, 0x02).status(), 0);
    };
    using Sources = std::vector<uint16_t>;
    const auto sources = [&] { return Sources{ram->word(ramWin(0) + RAM_WIN_SOURCE), ram->word(ramWin(1) + RAM_WIN_SOURCE)}; };

    writeRam(kCpu, RAM_LED_WIDTH, le(3840));
    showCrops();
    commit();
    EXPECT_EQ(sources(), (Sources{SRC_HDMI1, SRC_HDMI1})) << "a new canvas: the crops' whole sources";
    EXPECT_EQ(g_set_led_para, 1) << "the size handed over";

    showCrops();   // 1.5 s later: the saved copy still holds the old size
    commit();
    EXPECT_EQ(sources(), (Sources{kCrop0, kCrop1})) << "no new canvas: the crops stay";
    EXPECT_EQ(g_set_led_para, 0) << "the size was handed over already";
    EXPECT_EQ(ram->word(RAM_LED_WIDTH), 3840);

    keepSaved();
    writeRam(kCpu, RAM_LED_WIDTH, le(1920));
    showCrops();
    commit();
    EXPECT_EQ(sources(), (Sources{SRC_HDMI1, SRC_HDMI1}));
    EXPECT_EQ(g_set_led_para, 1);

    // The panel sets 3840 again and the saved copy takes it; then the PC
    // brings 1920, the size its last commit handed over, back.
    keepSaved();
    ram->setWord(RAM_LED_WIDTH, 3840);
    keepSaved();
    writeRam(kCpu, RAM_LED_WIDTH, le(1920));
    commit();
    EXPECT_EQ(g_set_led_para, 1) << "1920 differs from the canvas in force";
}
