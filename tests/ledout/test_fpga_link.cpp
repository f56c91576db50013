// The SPI link to FPGA 0 and flash A: command words with the steering pads
// in order, the flash operations, and their failures.
#include <cstring>
#include <filesystem>
#include <functional>

#include "core/utils.h"

#include "fpga_support.h"

namespace {
const std::string kFpga = "/dev/spidev32766.1";
const std::string kFlash = "/dev/spidev32766.3";
// Steering of one FPGA 0 access around the command word and the data.
const std::string kCmdHigh = "/dev/mem w 207838 10", kCmdLow = "/dev/mem w 207838 0";
const std::string kSelBLow = "/dev/mem w 207810 0", kSelBHigh = "/dev/mem w 207810 10";
const std::string kSelAHigh = "/dev/mem w 207900 10";
}  // namespace

using LinkTest = FpgaTest;

TEST_F(LinkTest, CommandWordsAndSteering) {
    chip().setRam(7, 0x234, {0xA1, 0xB2});
    struct Case {
        const char* name;
        std::function<void(fpga_manage*)> access;
        std::string word, data;
    };
    const Case cases[] = {
        {"register read", [](fpga_manage* m) { uint8_t v = 0; m->read_fpga_register(31, &v, 0); EXPECT_EQ(v, 0x24); },
         kFpga + " w 05 00 1f 00", kFpga + " x ff | 24"},
        {"masked register write", [](fpga_manage* m) { m->write_fpga_register(2, 0x0C, 0, 0x08); },
         kFpga + " w 04 00 02 08", kFpga + " w 0c"},
        {"RAM write at 0x1234", [](fpga_manage* m) { const uint8_t d[2] = {1, 2}; m->write_fpga_ram(d, 0x1234, 2, 1, 0); },
         kFpga + " w 02 01 34 02", kFpga + " w 01 02"},
        {"RAM read", [](fpga_manage* m) { uint8_t d[2] = {}; m->read_fpga_ram(d, 0x234, 2, 7, 0); EXPECT_EQ(d[1], 0xB2); },
         kFpga + " w 03 07 34 02", kFpga + " x ff ff | a1 b2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pf::trace::clear();
        c.access(f);
        const std::vector<std::string> want = {kCmdHigh, kSelBLow, kSelAHigh, c.word, kCmdLow, c.data, kSelBHigh, kSelAHigh};
        EXPECT_EQ(trace(), want);
    }
    EXPECT_EQ(chip().reg(2), 0x08);   // only the masked bit reached the register
    EXPECT_EQ(chip().ram(1, 0x234, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(chip().ignored, 0u);
}

TEST_F(LinkTest, CommandWordFields) {
    EXPECT_EQ(fpga_manage::fpga_cmd_to_spi_data(1, 50, 0x1FFF, 1), 0x0FFF3203u);
    EXPECT_EQ(fpga_manage::fpga_reg_cmd_to_spi_data(2, 0, 130, 0, 0xF0), 0xF0820004u);
    EXPECT_EQ(fpga_manage::fpga_reg_cmd_to_spi_data(2, 0, 130, 1, 0xF0), 0x00820005u);   // no mask in a read
}

TEST_F(LinkTest, FpgaOneAndOtherIndicesFail) {
    testing::internal::CaptureStderr();
    uint8_t v = 0x5A;
    EXPECT_EQ(f->read_fpga_register(31, &v, 1), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can't send spi message"), std::string::npos);
    EXPECT_EQ(v, 0x5A);
    pf::trace::clear();
    EXPECT_EQ(f->write_fpga_register(0, 1, 2, 0xFF), -1);
    EXPECT_TRUE(trace().empty());
}

TEST_F(LinkTest, TransfersWithoutSteeringAreIgnored) {
    // A scaler transfer leaves both steering lines high: the FPGA ignores it.
    const uint8_t word[4] = {0x05, 0, 31, 0};
    f->pad_spi_sel_a = 0x10;
    f->pad_spi_sel_b = 0x10;
    f->p_fpga_drv->SPI_Transfer_Write(f->spi_fd[0], word, 4);
    EXPECT_EQ(chip().ignored, 1u);
}

TEST_F(LinkTest, FlashReadBounds) {
    std::vector<uint8_t> buf(4096, 0);
    pf::trace::clear();
    EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_READ(2, 0x100, 0, buf.data()), 0);
    EXPECT_TRUE(trace().empty());   // no line touched
    EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_READ(2, 0x800000 - 16, 17, buf.data()), 0);

    flash().load(0x7FFFF0, std::vector<uint8_t>(16, 0x3C));
    EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_READ(2, 0x800000 - 16, 16, buf.data()), 1);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 16), std::vector<uint8_t>(16, 0x3C));

    // Over 2048 bytes: chunks of at most 2048, each one transfer.
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    flash().load(0x10000, data);
    flash().clearOps();
    EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_READ(2, 0x10000, 3000, buf.data()), 1);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 3000), data);
    const auto ops = flash().ops();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].len, 2048u);
    EXPECT_EQ(ops[1].addr, 0x10000u + 2048);
    EXPECT_EQ(ops[1].len, 952u);
}

TEST_F(LinkTest, FlashWriteSplitsAtPageBoundaries) {
    std::vector<uint8_t> buf(4 + 300);
    for (size_t i = 0; i < 300; ++i) buf[4 + i] = uint8_t(i + 1);
    const std::vector<uint8_t> data(buf.begin() + 4, buf.end());
    EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_WRITE(2, 0x1F0, buf.data(), 300), 1);
    EXPECT_EQ(flash().contents(0x1F0, 300), data);
    const auto ops = flash().ops();
    ASSERT_EQ(ops.size(), 3u);   // 16 to the page end, a whole page, then 28
    EXPECT_EQ(ops[0].len, 16u);
    EXPECT_EQ(ops[1].addr, 0x200u);
    EXPECT_EQ(ops[1].len, 256u);
    EXPECT_EQ(ops[2].len, 28u);
    // The 4 bytes in front of the second piece carry its command and address.
    EXPECT_EQ(buf[4 + 16 - 4], 0x02);
    EXPECT_EQ(buf[4 + 16 - 2], 0x02);
    EXPECT_EQ(buf[4 + 16 - 1], 0x00);
    EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_WRITE(2, 0x7FFFFF, buf.data(), 2), 0);
    EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_WRITE(2, 0, buf.data(), 0), 0);
}

TEST_F(LinkTest, FlashErase) {
    flash().load(0x8000, std::vector<uint8_t>(0x10000, 0));
    struct Case {
        unsigned sector, kind, count;
        int result;
        std::vector<std::pair<uint32_t, uint32_t>> erased;   // start, size
    };
    const Case cases[] = {
        {8, 0, 2, 1, {{0x8000, 0x1000}, {0x9000, 0x1000}}},
        {8, 1, 1, 1, {{0x8000, 0x8000}}},
        {16, 2, 1, 1, {{0x10000, 0x10000}}},
        {8, 3, 1, 0, {}},        // no such kind
        {8, 0, 0, 1, {}},        // nothing to erase, a busy wait only
        {2047, 0, 2, 0, {}},     // past sector 2048
        {2040, 1, 1, 1, {{0x7F8000, 0x8000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sector << "/" << c.kind << "/" << c.count);
        flash().clearOps();
        pf::trace::clear();
        EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_ERASE(2, c.sector, c.kind, c.count), c.result);
        std::vector<std::pair<uint32_t, uint32_t>> erased;
        for (const auto& op : flash().ops()) erased.push_back({op.addr, op.len});
        EXPECT_EQ(erased, c.erased);
        if (c.count == 0) {
            EXPECT_EQ(lines(kFlash).size(), 1u);   // the status read
        }
    }
    EXPECT_EQ(flash().contents(0x8000, 4), std::vector<uint8_t>(4, 0xFF));
}

TEST_F(LinkTest, FlashBusyForeverIsBounded) {
    flash().busyForever = true;
    const unsigned start = G_timeTicks;
    std::vector<uint8_t> buf(4 + 8, 0);
    EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_ERASE(2, 1, 0, 1), 0);
    EXPECT_GE(G_timeTicks - start, 300u);   // about 3 s of polling, through the clock
    EXPECT_LE(G_timeTicks - start, 310u);
    EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_WRITE(2, 0, buf.data(), 8), 0);
    EXPECT_EQ(f->pad_flash_cs_a.value(), 0x10);   // lines released
    EXPECT_EQ(f->pad_spi_sel_b.value(), 0x10);
    EXPECT_TRUE(Utils::_spi_mutex.try_lock());
    Utils::_spi_mutex.unlock();
}

// An erase or a page program keeps the flash busy for its time on the
// board's clock, as sim/fpga_flash.conf sets it; the flash operations wait
// it out. Lines the flash cannot read are warned about and change nothing.
TEST_F(LinkTest, FlashTimesFromTheDescription) {
    const sim::FpgaFlash::Timing defaults = flash().timing();
    for (const char* bad : {"sector_erase_ms = -1", "sector_erase_ms = 10001", "sector_erase_ms = soon",
                            "erase_ms = 3", "page_program_us 5", "page_program_us = 5 6", "page_program_us =",
                            "tear_seed = -1", "tear_seed = 4294967296", "tear_seed = 0x10"}) {
        SCOPED_TRACE(bad);
        const size_t warned = flash().warnings().size();
        flash().parseDescription(bad);
        EXPECT_EQ(flash().warnings().size(), warned + 1);
        EXPECT_EQ(flash().timing().sectorEraseUs, defaults.sectorEraseUs);
        EXPECT_EQ(flash().timing().pageProgramUs, defaults.pageProgramUs);
    }
    flash().parseDescription("# a slow part\nsector_erase_ms = 400\nblock64_erase_ms = 2000\npage_program_us = 3000\n");
    struct Case {
        const char* what;
        std::function<int()> op;
        uint64_t busyUs;
    };
    std::vector<uint8_t> buf(4 + 300, 0);
    const Case cases[] = {
        {"4 KB erase", [&] { return f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_ERASE(2, 8, 0, 1); }, 400000},
        {"two 64 KB erases", [&] { return f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_ERASE(2, 16, 2, 2); }, 4000000},
        {"three pages", [&] { return f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_WRITE(2, 0x1F0, buf.data(), 300); }, 9000},
        {"a read", [&] { return f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_READ(2, 0, 300, buf.data()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t t0 = pf::clock::nowUs();
        EXPECT_EQ(c.op(), 1);
        const uint64_t took = pf::clock::nowUs() - t0;
        EXPECT_GE(took, c.busyUs);
        EXPECT_LT(took, c.busyUs + 3 * fpga_flash::BUSY_POLL_LONG_US);
        EXPECT_FALSE(flash().busy());
    }
}

TEST_F(LinkTest, FlashUniqueIdAndFreshImage) {
    uint8_t id[8] = {};
    f->p_fpga_drv->FPGA_SPI_FLASH_SSTF016B_RD_UID(2, id);
    EXPECT_EQ(std::vector<uint8_t>(id, id + 8), std::vector<uint8_t>(flash().uid.begin(), flash().uid.end()));
    EXPECT_EQ(lines(kFlash).back(), kFlash + " x 4b 00 00 00 00 ff ff ff ff ff ff ff ff | 00 00 00 00 00 5a 17 93 2c 68 e1 04 b7");
    // A fresh flash is erased but for the configuration block; its file is
    // made at its first change, and the next board on the root finds it.
    EXPECT_EQ(flash().contents(0x6C0000, 1), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(flash().contents(0x6C0001, 256), sim::FpgaFlash::configBlock());
    EXPECT_FALSE(exists("/sim/fpga_flash_a.bin"));
    std::vector<uint8_t> buf = {0, 0, 0, 0, 0x12, 0x34};
    ASSERT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_WRITE(2, 0x123456, buf.data(), 2), 1);
    EXPECT_EQ(std::filesystem::file_size(host("/sim/fpga_flash_a.bin")), 0x800000u);
    delete fpga_manage::p_fpga_manage;
    fpga_manage::p_fpga_manage = nullptr;
    sim::Board::install();
    EXPECT_EQ(flash().contents(0x123456, 2), (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(flash().contents(0x6C0001, 256), sim::FpgaFlash::configBlock());
    EXPECT_EQ(flash().contents(0x6C0101, 1), std::vector<uint8_t>{0xFF});
}

TEST_F(LinkTest, FlashBIsNotOpened) {
    testing::internal::CaptureStderr();
    std::vector<uint8_t> buf(16, 0);
    EXPECT_EQ(f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_READ(3, 0, 16, buf.data()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can't send spi message"), std::string::npos);
}

TEST_F(LinkTest, WriteProtectReleaseAndLcdSequences) {
    f->p_fpga_drv->FPGA_SPI_Disable_WP(f->spi_fd[2]);
    EXPECT_EQ(flash().ignored, 10u);   // not steered to the flash: nothing counts
    pf::trace::clear();
    f->pad_spi_sel_a = 0x10;
    f->pad_spi_sel_b = 0;
    f->pad_flash_cs_a = 0;
    f->p_fpga_drv->FPGA_SPI_Disable_WP(f->spi_fd[2]);
    const std::vector<std::string> want = {
        kFlash + " w 06", kFlash + " w 01 ff ff", kFlash + " x ff ff | 00 00", kFlash + " w 06",
        kFlash + " w 31 00", kFlash + " w 06", kFlash + " x ff 00 | 00 00", kFlash + " w 06",
        kFlash + " x ff 00 | 00 00 *2"};
    EXPECT_EQ(lines(kFlash), want);

    pf::trace::clear();
    const uint8_t data[2] = {0xA5, 0x5A};
    EXPECT_EQ(f->write_LCD_register(0x1234, data, 0, 2), 0);
    const std::vector<std::string> lcd = {kCmdHigh, kCmdLow, kFpga + " w 34", kFpga + " w a5", kFpga + " w 5a"};
    EXPECT_EQ(trace(), lcd);
}

// A power cut while an erase or a page program runs leaves its range as a
// real part can: each bit the command changes has changed or not, and a run
// that ends before the command's time is up (the board goes away, the
// process ends) leaves it so in the flash's file for the next run. Once its
// time is up the range is finished, seen or not.
TEST_F(LinkTest, AnEraseOrProgramCutShortLeavesItsRangeTorn) {
    using V = std::vector<uint8_t>;
    constexpr uint32_t kSector = 8, kAt = kSector * 4096;
    const V zeros(4096, 0x00), erased(4096, 0xFF);
    // What the range holds: "before", "after", or "torn" with the bytes
    // that differ from both counted.
    struct Seen {
        unsigned before = 0, after = 0, torn = 0;
    } seen;
    const auto judge = [&](const V& got, const V& before, const V& after) {
        bool same = true, done = true;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(uint8_t(got[i] & ~(before[i] | after[i])), 0) << "a bit no command set, at " << i;
            EXPECT_EQ(uint8_t(~got[i] & before[i] & after[i]), 0) << "a bit no command cleared, at " << i;
            same = same && got[i] == before[i];
            done = done && got[i] == after[i];
        }
        ++(same ? seen.before : done ? seen.after : seen.torn);
    };
    V data(4 + 256, 0);
    for (size_t i = 4; i < data.size(); ++i) data[i] = uint8_t(i * 37);
    const V programmed(data.begin() + 4, data.end());
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        flash().tearSeed = seed;
        flash().load(kAt, zeros);
        flash().cutAt(flash().writeCommands(), sim::FpgaFlash::CutWhen::While);
        f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_ERASE(2, kSector, 0, 1);
        EXPECT_FALSE(flash().powered());
        flash().powerUp();
        judge(flash().contents(kAt, 4096), zeros, erased);

        flash().load(kAt, erased);
        flash().cutAt(flash().writeCommands(), sim::FpgaFlash::CutWhen::While);
        V buf = data;
        f->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_WRITE(2, kAt, buf.data(), 256);
        flash().powerUp();
        V page = flash().contents(kAt, 256);
        judge(page, V(256, 0xFF), programmed);
    }
    EXPECT_GT(seen.torn, 8u) << "most cuts leave a mix";

    // The run ends while an erase runs (the board goes away), or after its
    // time: the next run on the root finds it torn, or finished.
    board().mem->setReg16(sim::pad::SPI_SEL_A, fpga_pad::HIGH);
    board().mem->setReg16(sim::pad::SPI_SEL_B, fpga_pad::LOW);
    board().mem->setReg16(sim::pad::FLASH_A_CS, fpga_pad::LOW);
    const uint8_t wren[1] = {0x06}, erase[4] = {0x20, 0x00, 0x80, 0x00};
    for (const bool timeUp : {false, true}) {
        SCOPED_TRACE(timeUp ? "after its time" : "while it runs");
        flash().load(kAt, zeros);
        flash().transfer(wren, nullptr, 1, 0);
        flash().transfer(erase, nullptr, 4, 0);
        ASSERT_TRUE(flash().busy());
        if (timeUp) pf::clock::advanceUs(flash().timing().sectorEraseUs);
        sim::Board::install();
        const V got = board().fpgaFlash->contents(kAt, 4096);
        if (timeUp) {
            EXPECT_EQ(got, erased);
        } else {
            EXPECT_NE(got, erased) << "not finished";
            judge(got, zeros, erased);
        }
        board().mem->setReg16(sim::pad::SPI_SEL_A, fpga_pad::HIGH);
        board().mem->setReg16(sim::pad::SPI_SEL_B, fpga_pad::LOW);
        board().mem->setReg16(sim::pad::FLASH_A_CS, fpga_pad::LOW);
    }
}

// Which bits a cut leaves changed comes from the seed the board description
// gives (tear_seed in sim/fpga_flash.conf): a run with the same seed tears
// the same command the same way. Without the line each board draws a seed
// of its own.
TEST_F(LinkTest, TheFlashTearsAsItsDescriptionSeedsIt) {
    using V = std::vector<uint8_t>;
    constexpr uint32_t kAt = 8 * 4096;
    const uint8_t wren[1] = {0x06}, erase[4] = {0x20, 0x00, 0x80, 0x00};
    // A new board on the root, and the first command of its flash (an
    // erase of a sector of zeros) cut while it runs: what it leaves.
    const auto tornOnANewBoard = [&] {
        sim::Board::install();
        sim::FpgaFlash& fl = *board().fpgaFlash;
        fl.load(kAt, V(4096, 0x00));
        board().mem->setReg16(sim::pad::SPI_SEL_A, fpga_pad::HIGH);
        board().mem->setReg16(sim::pad::SPI_SEL_B, fpga_pad::LOW);
        board().mem->setReg16(sim::pad::FLASH_A_CS, fpga_pad::LOW);
        fl.cutAt(fl.writeCommands(), sim::FpgaFlash::CutWhen::While);
        fl.transfer(wren, nullptr, 1, 0);
        fl.transfer(erase, nullptr, 4, 0);
        fl.powerUp();
        return fl.contents(kAt, 4096);
    };
    writeFile("/sim/fpga_flash.conf", "tear_seed = 4000000000\n");
    const V first = tornOnANewBoard();
    EXPECT_EQ(board().fpgaFlash->tearSeed, 4000000000u);
    EXPECT_FALSE(board().fpgaFlash->tearSeedDrawn());
    EXPECT_EQ(tornOnANewBoard(), first) << "the same seed, the same tear";
    EXPECT_NE(first, V(4096, 0x00));
    EXPECT_NE(first, V(4096, 0xFF));

    writeFile("/sim/fpga_flash.conf", "sector_erase_ms = 50\n");
    tornOnANewBoard();
    const uint32_t drawn = board().fpgaFlash->tearSeed;
    EXPECT_TRUE(board().fpgaFlash->tearSeedDrawn());
    tornOnANewBoard();
    EXPECT_NE(board().fpgaFlash->tearSeed, drawn) << "each board draws its own";
    EXPECT_TRUE(board().fpgaFlash->tearSeedDrawn());
}
