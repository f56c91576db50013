// link-wrap: _ZN11fpga_manage20check_fpga_ram_paramEi
// Loading an FPGA: the configuration block, the identifier, the parameter
// image from its flash record or the defaults, the image check.
//
// The image check is reached through the linker first (check_fpga_ram_param
// here, then the program's), to see what a PC reads of register 80 at that
// moment of the load.
#include <cstring>
#include <fstream>
#include <string>

#include <functional>

#include "core/ram_layout.h"
#include "fpga_support.h"
#include "sources/varkosource.h"

namespace {
// Register 80 of the FPGA each time a load checked its image.
std::vector<uint8_t> g_stateAtCheck;
}  // namespace

extern "C" int __real__ZN11fpga_manage20check_fpga_ram_paramEi(fpga_manage* f, int fpga);
extern "C" int __wrap__ZN11fpga_manage20check_fpga_ram_paramEi(fpga_manage* f, int fpga) {
    g_stateAtCheck.push_back(f->reg(fpga_reg::FPGA_STATE, fpga));
    return __real__ZN11fpga_manage20check_fpga_ram_paramEi(f, fpga);
}

namespace {
constexpr uint32_t kMarker = 0x6C7000;
constexpr uint32_t kRecord = 0x6C7001;

std::vector<uint8_t> savedImage() {
    std::vector<uint8_t> img(1024);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 + 1);
    return img;
}
}  // namespace

class InitTest : public FpgaTest {
protected:
    void SetUp() override {
        FpgaTest::SetUp();
        for (unsigned p = 0; p < 16; ++p) chip().setLink(p, false);   // an output without cards
    }
    void TearDown() override {
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        FpgaTest::TearDown();
    }
    const uint8_t* image(int fpga = 0) const { return fpga_manage::MCU_RAM_PARA_func[fpga]; }
};

TEST_F(InitTest, FreshFlashGivesTheDefaults) {
    f->fpgainit(0);
    const uint8_t* img = image();
    // RAM1 with the port areas replaced and the link mirror applied (no link).
    std::vector<uint8_t> want(fpga_manage::RAM1, fpga_manage::RAM1 + 256);
    want.resize(1024, 0);
    for (unsigned p = 0; p < 16; ++p) {
        const unsigned x = fpga_manage::port_area(p).x;
        const uint8_t area[8] = {0, 0, 0, 0, 0x00, 0x05, 0x00, 0x02};
        std::memcpy(want.data() + x, area, 8);
        const uint8_t pair[4] = {0x76, 0x05, 0xD2, 0x01};
        std::memcpy(want.data() + 296 + 4 * p, pair, 4);
        want[276 + p] = uint8_t(p + 1);
    }
    want[96] = 0x05 & 0xE4;
    want[100] = want[104] = 0;   // port 0 without link: count and status cleared
    EXPECT_EQ(std::vector<uint8_t>(img, img + 1024), want);
    EXPECT_EQ(chip().ram(1, 0, 1024), want);
    EXPECT_EQ(chip().ram(50, 0, 256), sim::FpgaFlash::configBlock());
    EXPECT_EQ(chip().reg(2) & 0x08, 0x08);
    EXPECT_EQ(f->ram_check_ok[0], 1);
    EXPECT_EQ(f->rst_pending[0], 0);
    for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(chip().reg(32 + k), flash().uid[k]);
    EXPECT_EQ(f->MCU_RAM_CMD[15], 0x24);
    EXPECT_EQ(chip().reg(23) & 0x40, 0);   // the pulse ended
}

TEST_F(InitTest, SavedRecordIsLoaded) {
    const auto saved = savedImage();
    flash().load(kMarker, {0xAA});
    flash().load(kRecord, saved);
    std::memset(ram->ram_para + RAM_OUT_OFFSET_X, 0, 4);   // no output offset
    // The on/off record comes back with the image (bytes 12 on then take the
    // FPGA's version).
    const std::vector<uint8_t> onoff = {0xAA, 2, 0xAA, 0, 0, 0, 4, 0, 1, 0x07, 0x30, 0x22};
    flash().load(0x6CD000, onoff);
    f->fpgainit(0);
    EXPECT_EQ(f->reg(66), 1);
    EXPECT_EQ(std::vector<uint8_t>(f->MCU_RAM_CMD, f->MCU_RAM_CMD + onoff.size()), onoff);
    const uint8_t* img = image();
    std::vector<uint8_t> want = saved;
    std::fill(want.begin() + 96, want.begin() + 128, 0);
    for (unsigned p = 0; p < 16; ++p) want[276 + p] = uint8_t(p + 1);
    for (unsigned p = 4; p < 16; ++p) {   // ports without link lose their counts
        const unsigned c = fpga_manage::port_cards_offset(p);
        want[c] = want[c + 1] = want[c + 2] = 0;
    }
    want[512] &= 0xF0;
    want[513] = 0;
    EXPECT_EQ(std::vector<uint8_t>(img, img + 1024), want);
    EXPECT_EQ(f->ram_check_ok[0], 1);
    // The readback copy holds the loaded areas.
    const uint8_t* back = fpga_manage::MCU_RAM_ETH_BACK_PARA_func[0];
    EXPECT_EQ(back[4 + 8], saved[19]);
}

TEST_F(InitTest, OtherMarkerMeansNoRecord) {
    flash().load(kMarker, {0xAB});
    flash().load(kRecord, savedImage());
    f->fpgainit(0);
    EXPECT_EQ(image()[0], 0x00);
    EXPECT_EQ(image()[1], 0x05);
    EXPECT_EQ(f->para16(0, fpga_manage::port_area(7).w), 1280);
}

TEST_F(InitTest, ImageCheckMismatchResetsTheFpga) {
    chip().corruptReads = true;
    f->fpgainit(0);
    EXPECT_EQ(f->ram_check_ok[0], 0);
    EXPECT_EQ(f->rst_pending[0], 1);
    EXPECT_EQ(board().mem->reg16(fpga_pad::S5P210_A), 0);   // reset line held
}

TEST_F(InitTest, SecondFpgaNumbersItsPorts) {
    f->fpgainit(1);   // not fitted: every transfer fails, the image is still built
    for (unsigned p = 0; p < 16; ++p) EXPECT_EQ(image(1)[276 + p], 17 + p);
    EXPECT_EQ(f->ram_check_ok[1], 0);
    f->fpgainit(2);   // no such FPGA
}

// Register 80 reads 3 ("up") only once the FPGA holds its image, loaded and
// checked: a PC that reads 3 never then reads the zeros of an FPGA whose
// check failed and that went back into reset. A check that keeps failing
// (the manager resets and loads again every few seconds) is logged once for
// each cause until the FPGA loads.
TEST_F(InitTest, RegisterEightyReadsUpOnlyOnceTheImageIsCheckedAndAFailingCheckIsLoggedOnce) {
    const auto endReset = [&] {
        f->pad_s5p210_a = fpga_pad::HIGH;
        f->rst_pending[0] = 0;
    };
    const auto logged = [&](const std::string& text) {
        std::ifstream in(host("/data/varkojy/log/zadEnglneLog"));
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        size_t n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
        return n;
    };
    const std::string differs = "FPGA 1: its parameter RAM reads back other values";
    const std::string unreadable = "FPGA 1: its parameter RAM could not be read";
    struct Case {
        const char* what;
        std::function<void(bool)> fault;
        const std::string& line;
    };
    const Case cases[] = {
        {"the RAM reads back other values", [&](bool on) { chip().corruptReads = on; }, differs},
        {"the RAM cannot be read", [&](bool on) { chip().faults.ioError = on; }, unreadable},
    };
    g_stateAtCheck.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault(true);
        for (int load = 0; load < 3; ++load) {
            endReset();
            f->fpgainit(0);
            EXPECT_EQ(f->ram_check_ok[0], 0);
            EXPECT_EQ(f->reg(fpga_reg::FPGA_STATE), fpga_reg::STATE_NOT_READY);
        }
        c.fault(false);
        EXPECT_EQ(logged(c.line), 1u) << "three failed loads, one line";
    }
    endReset();
    f->fpgainit(0);
    EXPECT_EQ(f->ram_check_ok[0], 1);
    EXPECT_EQ(f->reg(fpga_reg::FPGA_STATE), fpga_reg::STATE_UP);
    EXPECT_EQ(logged("FPGA 1 holds its parameter image after 6 failed image checks"), 1u);
    ASSERT_EQ(g_stateAtCheck.size(), 7u);
    for (uint8_t state : g_stateAtCheck) EXPECT_NE(state, fpga_reg::STATE_UP) << "register 80 while the image was checked";

    // A new failure after a good load is logged again.
    chip().corruptReads = true;
    f->fpgainit(0);
    chip().corruptReads = false;
    EXPECT_EQ(logged(differs), 2u);
}
