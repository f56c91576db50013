// The PC's parameter save (group 0x81) of FPGA 0 from the device's launch
// on: until the FPGA's parameter image and its readback copy are loaded, a
// save is refused and the record in the FPGA-side flash keeps the output
// geometry the last save stored; once they are loaded, a save stores what
// the FPGA shows.
#include <gtest/gtest.h>

#include <vector>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "core/startup.h"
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
    // One command through the dispatcher; the reply's status, -1 without one.
    int command(uint8_t group, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> b = {uint8_t(kFpgaSide), uint8_t(kFpgaSide >> 8), 0x10, 0xF0, 0x10, 0, 0, 0, 0, group};
        b.insert(b.end(), data.begin(), data.end());
        const unsigned length = unsigned(b.size());
        b.resize(256);
        md_.body_capacity = b.size();
        return md_.message_group_deal(b.data(), length, 5) > 0 ? b[frame_body::DATA] : -1;
    }
    int save() { return command(0x81, {}); }
    void pcWritePort0(uint16_t x, uint16_t y) {
        ASSERT_EQ(command(0x60, {kPort0X, 0, 0, 0, 4, 0, 0, 0, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)}),
                  0);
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
    EXPECT_EQ(shownPort0(), placed) << "the stored place is loaded";
    EXPECT_EQ(save(), 0) << "once loaded, a save is served";
    EXPECT_EQ(recordPort0(sector()), placed);

    // Run 3: the place survives.
    fresh();
    bringUp();
    EXPECT_EQ(shownPort0(), placed);
}

}  // namespace
