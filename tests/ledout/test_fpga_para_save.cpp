// The PC's accesses to FPGA 0's parameter image (read, write and save,
// groups 0x61, 0x60 and 0x81) from the device's launch on: until the FPGA
// holds its image (loaded and written into it since its last reset), a read
// answers zeros and touches nothing, a write and a save are refused, and the
// record in the FPGA-side flash keeps the output geometry the last save
// stored; once it holds it, each is served and a save stores what the FPGA
// shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QMutexLocker>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "core/startup.h"
#include "core/utils.h"
#include "fpga_manager_support.h"
#include "sim/fpga/fpga_flash.h"

namespace {

constexpr uint16_t kFpgaSide = 0xF000;
constexpr unsigned kPort0X = 8;
constexpr uint32_t kSector = fpga_flash_rec::PARA_MARKER;
constexpr size_t kSectorSize = 4096;

class ParaSaveTest : public FpgaManagerTest {
protected:
    void TearDown() override {
        startup::markReady();
        FpgaManagerTest::TearDown();
    }
    // One command through the dispatcher: the reply from its status on,
    // empty without one.
    std::vector<uint8_t> reply(uint8_t group, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> b = {uint8_t(kFpgaSide), uint8_t(kFpgaSide >> 8), 0x10, 0xF0, 0x10, 0, 0, 0, 0, group};
        b.insert(b.end(), data.begin(), data.end());
        const unsigned length = unsigned(b.size());
        b.resize(256);
        md_.body_capacity = b.size();
        const int n = md_.message_group_deal(b.data(), length, 5);
        return n > 0 ? std::vector<uint8_t>(b.begin() + frame_body::DATA, b.begin() + frame_body::DATA + n)
                     : std::vector<uint8_t>();
    }
    // The reply's status, -1 without one.
    int command(uint8_t group, const std::vector<uint8_t>& data) {
        const std::vector<uint8_t> r = reply(group, data);
        return r.empty() ? -1 : r[0];
    }
    int save() { return command(0x81, {}); }
    int writePort0(uint16_t x, uint16_t y) {
        return command(0x60, {kPort0X, 0, 0, 0, 4, 0, 0, 0, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)});
    }
    void pcWritePort0(uint16_t x, uint16_t y) { ASSERT_EQ(writePort0(x, y), 0); }
    // The status, then port 0's x and y, as the PC reads them.
    std::vector<uint8_t> readPort0() { return reply(0x61, {kPort0X, 0, 0, 0, 4, 0}); }
    static std::vector<uint8_t> readReply(const std::vector<uint16_t>& xy) {
        return {0, uint8_t(xy[0]), uint8_t(xy[0] >> 8), uint8_t(xy[1]), uint8_t(xy[1] >> 8)};
    }
    // Lines of the refused saves in the device's log.
    size_t refusedSaveLines() {
        const std::string log = readFile("/data/varkojy/log/zadEnglneLog");
        size_t n = 0;
        for (size_t at = log.find("parameter save refused"); at != std::string::npos;
             at = log.find("parameter save refused", at + 1))
            ++n;
        return n;
    }
    std::vector<uint8_t> sector() { return board().fpgaFlash->contents(kSector, kSectorSize); }
    // Port 0's x and y in a record (the image from its second byte), and as
    // the FPGA holds them.
    static std::vector<uint16_t> recordPort0(const std::vector<uint8_t>& s) {
        return {uint16_t(s[1 + kPort0X] | s[2 + kPort0X] << 8), uint16_t(s[3 + kPort0X] | s[4 + kPort0X] << 8)};
    }
    std::vector<uint16_t> shownPort0() {
        const std::vector<uint8_t> b = chip().ram(fpga_ram::PARA, kPort0X, 4);
        return {uint16_t(b[0] | b[1] << 8), uint16_t(b[2] | b[3] << 8)};
    }
    message_deal md_;
};

TEST_F(ParaSaveTest, ASaveBeforeTheImageIsLoadedIsRefusedAndKeepsTheStoredGeometry) {
    const std::vector<uint16_t> placed = {100, 50};
    // Run 1: the PC places port 0 and saves.
    bringUp();
    pcWritePort0(placed[0], placed[1]);
    ASSERT_EQ(save(), 0);
    const std::vector<uint8_t> stored = sector();
    ASSERT_EQ(stored[0], fpga_flash_rec::VALID);
    ASSERT_EQ(recordPort0(stored), placed);

    // Run 2: saves from the launch on, as a PC sends them.
    fresh();
    startup::begin();
    startup::markImageLoaded();
    EXPECT_EQ(save(), 1) << "before the managers exist";
    startup::markReady();
    EXPECT_EQ(save(), 1) << "the FPGA is not up";
    release();
    int sent = 0, notRefused = 0;
    while (fpga->vbo_init_step[0] != fpga_manage::VBO_DONE && sent < 3000) {
        pass();
        if (fpga->vbo_init_step[0] == fpga_manage::VBO_DONE) break;
        ++sent;
        if (save() != 1) ++notRefused;
    }
    ASSERT_EQ(fpga->vbo_init_step[0], fpga_manage::VBO_DONE);
    EXPECT_GT(sent, 0) << "saves were sent while the FPGA came up";
    EXPECT_EQ(notRefused, 0) << "of " << sent << " saves before the image was loaded";
    EXPECT_EQ(sector(), stored) << "nothing written before the load";
    EXPECT_LE(refusedSaveLines(), 1u) << "the refusals of one start-up: one line an interval";
    EXPECT_EQ(shownPort0(), placed) << "the stored place is loaded";
    EXPECT_EQ(save(), 0) << "once loaded, a save is served";
    EXPECT_EQ(recordPort0(sector()), placed);

    // Run 3: the place survives.
    fresh();
    bringUp();
    EXPECT_EQ(shownPort0(), placed);
}

// Through the FPGA's start, pass by pass, and while a reset holds it: each
// read answers zeros and leaves the image and its readback copy, each write
// and save is refused. A write answered "done" there would be replaced by
// the load; a read would copy the FPGA's zeros into the image, and a save
// store them.
TEST_F(ParaSaveTest, EveryPcAccessWaitsUntilTheFpgaHoldsItsImage) {
    const std::vector<uint16_t> placed = {100, 50};
    bringUp();
    pcWritePort0(placed[0], placed[1]);
    ASSERT_EQ(save(), 0);
    const std::vector<uint8_t> stored = sector();

    // The accesses at one moment, and how many were served that should not.
    struct Served {
        unsigned moments = 0, reads = 0, touched = 0, writes = 0, saves = 0;
    } served;
    const std::vector<uint8_t> zeros = {0, 0, 0, 0, 0};
    const auto notYet = [&] {
        const uint8_t* img = fpga_manage::MCU_RAM_PARA_func[0];
        const uint8_t* back = fpga_manage::MCU_RAM_ETH_BACK_PARA_func[0];
        const std::vector<uint8_t> image(img, img + fpga_ram::IMAGE_SIZE), copy(back, back + fpga_ram::ETH_PARA_SIZE);
        ++served.moments;
        served.reads += readPort0() != zeros;
        served.touched += !std::equal(image.begin(), image.end(), img) || !std::equal(copy.begin(), copy.end(), back);
        served.writes += writePort0(200, 100) != 1;
        served.saves += save() != 1;
    };
    const auto expectNoneServed = [&](const char* when) {
        EXPECT_GT(served.moments, 0u) << when;
        EXPECT_EQ(served.reads, 0u) << "reads of " << served.moments << " " << when;
        EXPECT_EQ(served.touched, 0u) << "reads that changed the image " << when;
        EXPECT_EQ(served.writes, 0u) << "writes of " << served.moments << " " << when;
        EXPECT_EQ(served.saves, 0u) << "saves of " << served.moments << " " << when;
        served = Served();
    };
    // Passes until FPGA 0 holds its image, the accesses after each.
    const auto startPassByPass = [&] {
        for (int i = 0; i < 3000 && !fpga->para_in_chip(0); ++i) {
            notYet();
            pass();
        }
        ASSERT_TRUE(fpga->para_in_chip(0));
    };

    fresh();
    startup::begin();
    startup::markImageLoaded();
    notYet();
    expectNoneServed("before the managers exist");
    startup::markReady();
    notYet();
    release();
    startPassByPass();
    expectNoneServed("from ready until the FPGA holds its image");
    EXPECT_EQ(sector(), stored);
    EXPECT_EQ(readPort0(), readReply(placed)) << "the stored place";
    EXPECT_EQ(writePort0(200, 100), 0);
    EXPECT_EQ(readPort0(), readReply({200, 100}));

    // A reset (as an update or a new LED size starts one): the FPGA starts
    // again from the stored record.
    fpga->reset_fpga_rst(0);
    notYet();
    pass();
    startPassByPass();
    expectNoneServed("from a reset until the FPGA holds its image again");
    EXPECT_EQ(sector(), stored) << "no save while it was reset";
    EXPECT_EQ(readPort0(), readReply(placed)) << "the start loads the stored place";
    EXPECT_EQ(shownPort0(), placed);

    fresh();
    bringUp();
    EXPECT_EQ(shownPort0(), placed);
}

// Register 80 is a PC's only sign of "not yet": from the moment a reset
// starts until the FPGA holds its image again it never reads 3 (up) while
// the image reads zeros, whoever starts the reset: the PC's update, a new
// LED size, a load whose image check failed. Held in reset, the FPGA keeps
// no register: the version's register fields read 0.
TEST_F(ParaSaveTest, RegisterEightyNeverReadsUpBesideAnImageOfZeros) {
    const std::vector<uint16_t> placed = {100, 50};
    bringUp();
    pcWritePort0(placed[0], placed[1]);
    ASSERT_EQ(save(), 0);

    struct Case {
        const char* what;
        std::function<void()> start;
        bool checkFails;
    };
    const Case cases[] = {
        {"the PC's update", [&] { ASSERT_EQ(command(0x84, {}), 0); }, false},
        {"a new LED size",
         [&] {
             {
                 std::lock_guard lock(Utils::_led_para_init_mutex);
                 g_set_led_para = 2;
             }
             pass();
         },
         false},
        {"a load whose image check fails",
         [&] {
             chip().paraWritesLost = true;
             fpga->reset_fpga_rst(0);
         },
         true},
    };
    constexpr unsigned kVersionRegs[] = {1, 6, 7, 8, 9};   // registers 21, 28-31 in the reply
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned moments = 0, notUp = 0, upBesideZeros = 0, heldWithRegisters = 0;
        const auto look = [&] {
            const std::vector<uint8_t> r80 = reply(0xA1, {fpga_reg::FPGA_STATE, 0});
            ASSERT_EQ(r80.size(), 2u);
            ++moments;
            if (r80[1] != fpga_reg::STATE_UP)
                ++notUp;
            else if (readPort0() != readReply(placed))
                ++upBesideZeros;
            if (!fpga->rst_pending[0]) return;
            const std::vector<uint8_t> version = reply(0x82, {});
            for (unsigned at : kVersionRegs) heldWithRegisters += version.at(at) != 0;
        };
        c.start();
        look();
        bool checkFailed = false;
        for (int i = 0; i < 3000 && fpga->get_fpga_status() != 1; ++i) {
            pass();
            if (!fpga->ram_check_ok[0] && chip().paraWritesLost) {
                checkFailed = true;
                chip().paraWritesLost = false;   // the next load succeeds
            }
            look();
        }
        ASSERT_EQ(fpga->get_fpga_status(), 1u) << "up again";
        EXPECT_EQ(checkFailed, c.checkFails);
        EXPECT_GT(notUp, 0u) << "the reset was seen";
        EXPECT_EQ(upBesideZeros, 0u) << "of " << moments << " looks, register 80 read 3 beside the image's zeros";
        EXPECT_EQ(heldWithRegisters, 0u) << "register bytes of an FPGA held in reset";
        EXPECT_EQ(readPort0(), readReply(placed)) << "the stored place once up";
    }
}

}  // namespace
