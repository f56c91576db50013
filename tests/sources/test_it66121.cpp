// The SDI path's HDMI transmitter: register access, tables, bring-up, mode
// selection, colour conversion, the transmitter loop with hot-plug and EDID,
// infoframes and audio, against the simulated chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ledout/fpga_manage.h"
#include "sim/video/it66121_model.h"
#include "sources/it66121_hdmitx_drv.h"
#include "sources/it66121_hdmitx_sys.h"
#include "sources/it66121_sys.h"
#include "sources/sdi_it66121.h"
#include "source_support.h"

using namespace it66121;
using Model = sim::It66121Model;

namespace {

// ---- EDID building -------------------------------------------------------------

using Block = std::vector<uint8_t>;

// The checksum byte makes all 128 bytes add up to 0 modulo 256. A sum of 0 over bytes 0 to 126
// gives 0x100, which the cast turns into 0. Call it after the last change to a block; the tests
// that want a bad checksum alter byte 127 afterwards.
void seal(Block& b) {
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    b[127] = static_cast<uint8_t>(0x100 - sum);
}

// Everything but the header, the version, the extension count and the checksum stays zero. The
// count is only a claim: nothing ties it to the blocks joined behind this one, which lets a test
// announce 255 extensions and supply four.
Block baseBlock(uint8_t extensions) {
    Block b(128, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, b.begin());
    b[18] = 1;   // EDID 1.3
    b[19] = 3;
    b[126] = extensions;
    seal(b);
    return b;
}

// A CEA extension: tag 02, revision 03, capability byte, the data blocks,
// the detailed timings right after them.
Block ceaBlock(uint8_t caps, const std::vector<uint8_t>& dataBlocks) {
    // Byte 2 is the offset just past the data blocks, so the 20 bytes of kHdmiDataBlocks give 24.
    // The blocks may fill bytes 4 to 126, 123 bytes at most: seal() overwrites byte 127, and a
    // longer list would be copied past the end of the vector.
    Block b(128, 0);
    b[0] = 0x02;
    b[1] = 0x03;
    b[2] = static_cast<uint8_t>(4 + dataBlocks.size());
    b[3] = caps;
    std::copy(dataBlocks.begin(), dataBlocks.end(), b.begin() + 4);
    seal(b);
    return b;
}

// Data blocks of an HDMI sink: audio (one descriptor), video (VIC 16
// native, 4, 31), HDMI vendor block (physical address 1.0.0.0, 36-bit deep
// colour, max TMDS 0x2D), speaker allocation.
const std::vector<uint8_t> kHdmiDataBlocks = {
    0x23, 0x09, 0x07, 0x07,                          // audio: LPCM 2 ch
    0x43, 0x90, 0x04, 0x1F,                          // video
    0x67, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x20, 0x2D,  // HDMI vendor block
    0x83, 0x01, 0x00, 0x00,                          // speaker allocation
};
// Bit 6 announces basic audio and bit 5 YCbCr 4:4:4 input. With both set and the HDMI vendor block
// present, the hot-plug test expects AudioEnable 1 and OutputColorMode 2.
constexpr uint8_t kCapsAudio444 = 0x40 | 0x20;

// Order matters: the block at index n lands at byte 128 * n, which is where a reader of the EDID
// looks for it. The base block therefore has to come first.
std::vector<uint8_t> join(const std::vector<Block>& blocks) {
    std::vector<uint8_t> out;
    for (const Block& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<uint8_t> hdmiSinkEdid() { return join({baseBlock(1), ceaBlock(kCapsAudio444, kHdmiDataBlocks)}); }

// The sum wraps at 256 on purpose. An infoframe is valid when its header bytes, payload and
// checksum add up to 0 in eight bits, so the callers add the three header bytes to this result and
// compare with 0.
uint8_t sum(const std::vector<uint8_t>& bytes) {
    uint8_t s = 0;
    for (uint8_t b : bytes) s = static_cast<uint8_t>(s + b);
    return s;
}

// ---- fixture ----------------------------------------------------------------------

// The transmitter of the source manager on the board's video bus.
class It66121Test : public SourceTest {
protected:
    // The base fixture has to run first, since the bus and src are used right after it. A failed
    // ASSERT_TRUE here ends SetUp, and GoogleTest then skips the test body, so no test runs with a
    // null chip.
    void SetUp() override {
        SourceTest::SetUp();
        chip = sim::it66121Model(bus());
        ASSERT_TRUE(chip);
        tx = src->p_it66121;
        hs = tx->hdmitx_sys;
        drv = tx->hdmitx_drv;
    }

    // Brings the chip up as the source thread does and forces the loop on.
    void bringUpWithLoop() {
        // The order is that of the source manager's steps: pads, chip test, tables. LoopEnable
        // comes last because IT66121_init leaves it at 0, and without it HDMITX_DevLoopProc does
        // nothing. The function returns void because ASSERT_EQ needs that.
        tx->sdi_it66121_init();
        ASSERT_EQ(tx->IT66121_Test(), 1);
        tx->IT66121_init();
        hs->LoopEnable = 1;
    }
    // The bank is given to the model explicitly, so the result doesn't depend on the bank the
    // driver left selected. Register numbers are cut to eight bits.
    std::vector<uint8_t> bank1(uint8_t first, int n) const {
        std::vector<uint8_t> v;
        for (int i = 0; i < n; ++i) v.push_back(chip->reg(1, static_cast<uint8_t>(first + i)));
        return v;
    }
    // Writes to the SDI path's pads (SDI set-up 0x207800, GS2971 reset 0x202848).
    std::vector<std::string> padWrites() const {
        // rfind with position 0 matches only at the start of the line, so it is a prefix test. The
        // result keeps the order of the trace and covers what was recorded since the trace was
        // last cleared.
        std::vector<std::string> out;
        for (const std::string& l : trace())
            if (l.rfind("/dev/mem w 207800 ", 0) == 0 || l.rfind("/dev/mem w 202848 ", 0) == 0) out.push_back(l);
        return out;
    }

    std::shared_ptr<Model> chip;
    // These three are borrowed from src in SetUp and are not freed by this class. They point at
    // the objects the source manager itself drives, so a change made through them is seen by
    // sourcecheck.
    it66121_sys* tx = nullptr;
    it66121_hdmitx_sys* hs = nullptr;
    it66121_hdmitx_drv* drv = nullptr;
};

// ---- register tables ------------------------------------------------------------------

TEST(It66121Tables, TranscribedTablesHaveTheirRowsAndEndMarks) {
    // The row count leaves out the end mark: table[rows] must be the all-zero row, and table[rows
    // - 1] is the last row that takes effect.
    struct Case {
        const char* name;
        const structRegSetEntry* table;
        int rows;
        structRegSetEntry first, last;
    };
    const Case cases[] = {
        {"Init", HDMITX_Init_Table, 34, {0x0F, 0x40, 0x00}, {0x20, 0x01, 0x00}},
        {"DefaultVideo", HDMITX_DefaultVideo_Table, 26, {0x72, 0xFF, 0x00}, {0x04, 0x08, 0x00}},
        {"SetHDMI", HDMITX_SetHDMI_Table, 3, {0xC0, 0x01, 0x01}, {0xC6, 0x03, 0x03}},
        {"SetDVI", HDMITX_SetDVI_Table, 6, {0x0F, 0x01, 0x01}, {0xC6, 0x03, 0x00}},
        {"AVIInfo", HDMITX_DefaultAVIInfo_Table, 17, {0x0F, 0x01, 0x01}, {0xCD, 0x03, 0x03}},
        {"AudioInfo", HDMITX_DeaultAudioInfo_Table, 9, {0x0F, 0x01, 0x01}, {0xCE, 0x03, 0x03}},
        {"CHStatus", HDMITX_Aud_CHStatus_LPCM_20bit_48Khz, 11, {0x0F, 0x01, 0x01}, {0x0F, 0x01, 0x00}},
        {"SPDIF", HDMITX_AUD_SPDIF_2ch_24bit, 9, {0x0F, 0x11, 0x00}, {0x04, 0x14, 0x00}},
        {"PwrOn", HDMITX_PwrOn_Table, 9, {0x0F, 0x78, 0x38}, {0x0F, 0x78, 0x08}},
        {"PwrDown", HDMITX_PwrDown_Table, 10, {0x0F, 0x40, 0x00}, {0x0F, 0x78, 0x78}},
    };
    auto same = [](const structRegSetEntry& a, const structRegSetEntry& b) {
        return a.reg == b.reg && a.mask == b.mask && a.value == b.value;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same(c.table[0], c.first));
        EXPECT_TRUE(same(c.table[c.rows - 1], c.last));
        EXPECT_TRUE(same(c.table[c.rows], {0, 0, 0}));
        // Loading stops at the first all-zero row, so one that slipped in early would silently
        // drop the rest of the table. A wait row such as {0x01, 0x00, 0x00} is no end mark,
        // because its register field, the time in milliseconds, is not zero.
        for (int i = 0; i < c.rows; ++i)
            EXPECT_FALSE(same(c.table[i], {0, 0, 0})) << "early end row at " << i;
    }
    // A few rows inside: the waits, the bank selection and the colour matrix.
    EXPECT_TRUE(same(HDMITX_Init_Table[3], {0x01, 0x00, 0x00}));
    EXPECT_TRUE(same(HDMITX_Init_Table[7], {0x0F, 0x01, 0x00}));
    EXPECT_TRUE(same(HDMITX_DefaultVideo_Table[3], {0x73, 0xFF, 0x00}));
    EXPECT_TRUE(same(HDMITX_DefaultVideo_Table[23], {0x87, 0xFF, 0x04}));
    EXPECT_TRUE(same(HDMITX_PwrDown_Table[4], {0x01, 0x00, 0x00}));
}

// Each pair is multiplied as toRgb times toYuv, and the product has to be the identity matrix.
// This catches a mistyped or swapped coefficient in either table without repeating the tables
// here.
TEST(It66121Tables, ColourMatricesInvertEachOther) {
    struct Pair {
        const char* name;
        const CscMatrix& toRgb;
        const CscMatrix& toYuv;
    };
    const Pair pairs[] = {
        {"601 full", bCSCMtx_YUV2RGB_ITU601_0_255, bCSCMtx_RGB2YUV_ITU601_0_255},
        {"601 limited", bCSCMtx_YUV2RGB_ITU601_16_235, bCSCMtx_RGB2YUV_ITU601_16_235},
        {"709 full", bCSCMtx_YUV2RGB_ITU709_0_255, bCSCMtx_RGB2YUV_ITU709_0_255},
        {"709 limited", bCSCMtx_YUV2RGB_ITU709_16_235, bCSCMtx_RGB2YUV_ITU709_16_235},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.toYuv.b[1], 0x80);   // chroma centred on 128
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int k = 0; k < 3; ++k)
                    v += double(cscCoefficient(p.toRgb, r, k)) * cscCoefficient(p.toYuv, k, c);
                // Coefficients are fixed-point numbers in which CSC_COEFF_ONE stands for 1.0. A
                // product of two carries that scale twice, hence the two factors. The 0.005
                // tolerance below leaves room for rounded coefficients.
                v /= double(CSC_COEFF_ONE) * CSC_COEFF_ONE;
                EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 0.005) << "row " << r << " col " << c;
            }
        }
        // Luma row of RGB to YUV: the weights add up to the range's scale.
        const int lumaSum = cscCoefficient(p.toYuv, 0, 0) + cscCoefficient(p.toYuv, 0, 1) +
                            cscCoefficient(p.toYuv, 0, 2);
        // A non-zero first byte is the luma offset of a limited-range table. Its luma runs from 16
        // to 235, 219 steps instead of 255, so the weights add up to about 0.859 of CSC_COEFF_ONE.
        // Full-range weights add up to CSC_COEFF_ONE itself, with two units of slack for rounding.
        EXPECT_NEAR(lumaSum, p.toYuv.b[0] ? CSC_COEFF_ONE * 219.0 / 255 : CSC_COEFF_ONE, 2);
    }
}

// ---- register access --------------------------------------------------------------------

TEST_F(It66121Test, LoadRegSettingFollowsTheRowRules) {
    chip->setReg(0, 0x21, 0xF8);
    const structRegSetEntry table[] = {
        {0x20, 0xFF, 0x5A},   // write
        {0x21, 0x0F, 0x03},   // masked: 0xF8 -> 0xF3
        {0x05, 0x00, 0x00},   // wait 5 ms
        {0x0F, 0x01, 0x01},   // bank 1
        {0x40, 0xFF, 0x11},
        {0x0F, 0x01, 0x00},   // bank 0
        {0x00, 0x00, 0x00},   // end
        {0x22, 0xFF, 0x77},   // never reached
    };
    chip->clearLog();
    pf::trace::clear();
    // The elapsed time is compared for equality below, so only the wait row may move this clock.
    // Bus transfers must add nothing to it.
    const uint64_t t0 = pf::clock::nowUs();
    drv->hdmitx_LoadRegSetting(table);

    EXPECT_EQ(chip->reg(0, 0x20), 0x5A);
    EXPECT_EQ(chip->reg(0, 0x21), 0xF3);
    EXPECT_EQ(chip->reg(1, 0x40), 0x11);
    EXPECT_EQ(chip->reg(0, 0x40), 0x00);
    EXPECT_EQ(chip->reg(0, 0x0F) & 1, 0);
    EXPECT_TRUE(chip->writesTo(0, 0x22).empty());
    EXPECT_EQ(pf::clock::nowUs() - t0, 5000u);
    // The wait row puts nothing on the bus: writes 0x20, read+write 0x21,
    // read+write 0x0F, write 0x40, read+write 0x0F.
    std::vector<std::string> lines;
    for (const std::string& l : trace())
        if (l.rfind("/dev/i2c-0", 0) == 0) lines.push_back(l);
    // The messages add up as 1 for 0x20, 3 for 0x21, 3 for 0x0F, 1 for 0x40 and 3 for 0x0F again.
    // A full mask skips the read; a partial mask needs it to keep the other bits.
    EXPECT_EQ(lines.size(), 11u);   // a register read is a write and a read message
    EXPECT_EQ(chip->writes().size(), 5u);
}

TEST_F(It66121Test, ReadsOfAnAbsentChipGiveZero) {
    // This object has no open device, so the read must fail on the descriptor alone and still
    // return 0.
    sdi_it66121 io;
    io.i2c_fd = -1;
    EXPECT_EQ(io.HDMITX_ReadI2C_Byte(0x01), 0);

    chip->setReg(0, 0x20, 0x99);
    chip->nak = true;
    EXPECT_EQ(tx->sdi->HDMITX_ReadI2C_Byte(0x20), 0);
    // The buffer starts with non-zero bytes so that the clearing shows: a failed read must leave
    // zeros and not old data, since callers could otherwise take stale bytes for register values.
    uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(tx->sdi->HDMITX_ReadI2C_ByteN(0x20, buf, 4), 0);
    EXPECT_EQ(std::count(buf, buf + 4, 0), 4);
    EXPECT_EQ(tx->sdi->HDMITX_WriteI2C_Byte(0x20, 1), 0);

    // A request beyond the longest transfer fails and writes nothing.
    std::vector<uint8_t> big(sdi_it66121::MAX_READ + 1, 0xAA);
    chip->nak = false;
    // An oversized request is refused before the buffer is touched, so the 0xAA bytes survive.
    // This differs from the failed transfer above, which clears the buffer; the return value is 0
    // in both cases.
    EXPECT_EQ(tx->sdi->HDMITX_ReadI2C_ByteN(0x20, big.data(), int(big.size())), 0);
    EXPECT_EQ(std::count(big.begin(), big.end(), 0xAA), long(big.size()));
}

TEST_F(It66121Test, ChipTestNeedsTheIdentifier) {
    struct Case {
        const char* name;
        bool nak, wrongId;
        uint8_t found;
    };
    // The middle case acknowledges its address but returns other identifier bytes. An answer on
    // the bus alone must not count as the transmitter.
    for (const Case& c : {Case{"answers", false, false, 1}, Case{"another chip", false, true, 0},
                          Case{"absent", true, false, 0}}) {
        SCOPED_TRACE(c.name);
        chip->nak = c.nak;
        chip->wrongId = c.wrongId;
        EXPECT_EQ(tx->IT66121_Test(), c.found);
        EXPECT_EQ(tx->test_result, c.found);
    }
    // The identifier is read from bank 0.
    chip->nak = false;
    chip->wrongId = false;
    // Bank 1 is left selected on purpose. The test has to switch to bank 0 before it reads the
    // identifier, and it stays there afterwards.
    chip->setReg(0, 0x0F, 0x01);
    EXPECT_EQ(tx->IT66121_Test(), 1);
    EXPECT_EQ(chip->reg(0, 0x0F) & 1, 0);
}

// ---- bring-up ------------------------------------------------------------------------------

TEST_F(It66121Test, BringUpLoadsTheTablesAndSelects1080p) {
    tx->sdi_it66121_init();
    ASSERT_EQ(tx->IT66121_Test(), 1);
    pf::trace::clear();
    const uint64_t t0 = pf::clock::nowUs();
    tx->IT66121_init();

    // Default AVI infoframe (RGB, checksum 0x57), audio infoframe
    // (checksum 0x71), 48 kHz channel status and N = 6144.
    EXPECT_EQ(bank1(0x58, 6), (std::vector<uint8_t>{0x10, 0x08, 0x00, 0x00, 0x00, 0x57}));
    EXPECT_EQ(bank1(0x68, 6), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x71}));
    EXPECT_EQ(bank1(0x91, 4), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(bank1(0x98, 2), (std::vector<uint8_t>{0x02, 0xDA}));
    // N is stored low byte first: 0x00, 0x18, 0x00 is 0x001800, or 6144.
    EXPECT_EQ(bank1(0x33, 3), (std::vector<uint8_t>{0x00, 0x18, 0x00}));
    EXPECT_EQ(chip->reg(0, 0xCD), 0x03);
    EXPECT_EQ(chip->reg(0, 0xCE), 0x03);
    EXPECT_EQ(chip->reg(0, 0xE0), 0xD1);
    EXPECT_EQ(chip->reg(0, 0xE2), 0xE4);
    EXPECT_EQ(chip->reg(0, 0x8D), 0x9C);
    EXPECT_EQ(chip->writesTo(0, 0x09), (std::vector<uint8_t>{0xFC, 0xFC}));   // then bits 1:0 cleared
    EXPECT_EQ(chip->reg(0, 0x0F) & 1, 0);       // left in bank 0

    // CHANGE_INPUT(7): VIC 16, 148.5 MHz, 16:9, BT.709, limited range.
    EXPECT_EQ(hs->VIC, 16);
    EXPECT_EQ(hs->PixelClock, 148500000u);
    EXPECT_EQ(hs->Aspect169, 1);
    EXPECT_EQ(hs->Colorimetry709, 1);
    EXPECT_EQ(hs->PixelRepeat, 0);
    // The value is built from three parts: 0x01 for YCbCr 4:2:2 input, 0x10 for BT.709 and 0x20
    // for limited range.
    EXPECT_EQ(hs->InputSignalType, 0x31);
    EXPECT_EQ(hs->OutputColorMode, 0);
    // Bring-up only records the mode. The change stays pending until a loop pass applies it, and
    // the loop is still off at this point.
    EXPECT_EQ(hs->ModeChangePending, 1);
    EXPECT_EQ(hs->LoopEnable, 0);
    EXPECT_EQ(drv->DevDesc[1], 0x98);

    // Two 1 ms table waits, then the 50 ms reset pulse of the GS2971.
    EXPECT_EQ(pf::clock::nowUs() - t0, 52000u);
    EXPECT_EQ(padWrites(), (std::vector<std::string>{"/dev/mem w 202848 0", "/dev/mem w 202848 1"}));
}

TEST_F(It66121Test, SourceManagerStepsBringTheTransmitterUp) {
    releaseResets();
    src->poll_mask = 0;
    // Each pass of sourcecheck advances at most one step: the first sets up, the second tests the
    // chip, the third loads the tables. The repeated 3 checks that a further pass stays in the
    // final step.
    const uint8_t steps[] = {1, 2, 3, 3};
    for (uint8_t step : steps) {
        src->sourcecheck(nullptr);
        EXPECT_EQ(src->sdi_enable_step, step);
    }
    EXPECT_EQ(tx->test_result, 1);
    EXPECT_EQ(tx->test_fail_count, 0);
    EXPECT_TRUE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_0, 1));
    EXPECT_EQ(hs->VIC, 16);
    EXPECT_EQ(chip->reg(0, 0xCD), 0x03);
    EXPECT_EQ(hs->ModeChangePending, 1);   // the loop stays idle
}

TEST_F(It66121Test, ChipTestCutOffAfterTenFailures) {
    releaseResets();
    src->poll_mask = 0;
    // Another chip answering at the address fails like an absent one.
    chip->wrongId = true;
    // The first pass only moves to step 1. The next ten each test the chip and fail, and the 19
    // that remain must leave the count at 10.
    for (int i = 0; i < 30; ++i) src->sourcecheck(nullptr);
    EXPECT_EQ(tx->test_fail_count, 10);
    EXPECT_EQ(src->sdi_enable_step, 1);
    EXPECT_FALSE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_0, 1));
    // With the trace emptied, one more pass must not address the transmitter at all. Its 7-bit bus
    // address is 0x4C, which is 0x98 >> 1, so no trace line may contain it.
    pf::trace::clear();
    src->sourcecheck(nullptr);
    EXPECT_EQ(src->sdi_enable_step, 1);
    const auto lines = trace();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find(" 4c") != std::string::npos; }));
}

TEST_F(It66121Test, ChipAnsweringBeforeTheCutOffIsBroughtUp) {
    releaseResets();
    src->poll_mask = 0;
    chip->nak = true;
    // Four passes give three failures, because the first only reaches step 1. Once the chip
    // answers, one pass tests it and the next loads the tables. The failure count is kept at 3 and
    // not reset by the success.
    for (int i = 0; i < 4; ++i) src->sourcecheck(nullptr);
    EXPECT_EQ(tx->test_fail_count, 3);
    EXPECT_FALSE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_0, 1));
    chip->nak = false;
    for (int i = 0; i < 2; ++i) src->sourcecheck(nullptr);
    EXPECT_EQ(src->sdi_enable_step, 3);
    EXPECT_EQ(tx->test_fail_count, 3);
    EXPECT_TRUE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_0, 1));
}

TEST_F(It66121Test, SdiInitSetsThePads) {
    tx->sdi_it66121_init();
    EXPECT_EQ(padWrites(), (std::vector<std::string>{"/dev/mem w 207800 10", "/dev/mem w 202848 1"}));
}

TEST_F(It66121Test, ChangeInputSelectsTheModeTable) {
    struct Row {
        uint8_t mode, vic;
        uint32_t clock;
        uint8_t aspect, c709, repeat;
    };
    // The clock is the one before pixel repetition: mode 5 has 13.5 MHz with repeat 1, so 27 MHz
    // on the link. Modes 18 and 36 check the fallback to VIC 1, and mode 25 gives VIC 16 like mode
    // 7.
    const Row rows[] = {
        {0, 1, 25000000, 0, 0, 0},    {1, 2, 27000000, 0, 0, 0},    {2, 3, 27000000, 1, 0, 0},
        {3, 4, 74250000, 1, 1, 0},    {4, 5, 74250000, 1, 1, 0},    {5, 6, 13500000, 0, 0, 1},
        {6, 7, 13500000, 1, 0, 1},    {7, 16, 148500000, 1, 1, 0},  {8, 17, 27000000, 0, 0, 0},
        {9, 18, 27000000, 1, 0, 0},   {10, 19, 74250000, 1, 1, 0},  {11, 20, 74250000, 1, 1, 0},
        {12, 21, 13500000, 0, 0, 1},  {13, 22, 13500000, 1, 0, 1},  {14, 31, 148500000, 1, 1, 0},
        {15, 32, 74250000, 1, 1, 0},  {16, 33, 74250000, 1, 1, 0},  {17, 34, 74250000, 1, 1, 0},
        {18, 1, 25000000, 0, 0, 0},   {36, 1, 25000000, 0, 0, 0},   {25, 16, 148500000, 1, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("mode " + std::to_string(r.mode));
        // Cleared before every call, so that the 1 expected below can only come from this
        // CHANGE_INPUT.
        hs->ModeChangePending = 0;
        tx->CHANGE_INPUT(r.mode);
        EXPECT_EQ(hs->VIC, r.vic);
        EXPECT_EQ(hs->PixelClock, r.clock);
        EXPECT_EQ(hs->Aspect169, r.aspect);
        EXPECT_EQ(hs->Colorimetry709, r.c709);
        EXPECT_EQ(hs->PixelRepeat, r.repeat);
        // Bit 4 follows the colorimetry, and bit 5, limited range, is set for every row but VIC 1.
        // Mode 1 gives 0x20, mode 7 gives 0x30 and mode 0 gives 0; the low bits add 0x01 in each
        // case.
        EXPECT_EQ(hs->InputSignalType & 0x30, (r.c709 ? 0x10 : 0) | (r.vic != 1 ? 0x20 : 0));
        EXPECT_EQ(hs->InputSignalType & 0x03, 0x01);
        EXPECT_EQ(hs->ModeChangePending, 1);
    }
    EXPECT_TRUE(chip->writes().empty());   // mode variables only
}

TEST_F(It66121Test, DisplayOptionOutsideTheTableChangesNothing) {
    tx->CHANGE_INPUT(3);   // 720p60
    for (int vic : {0, 8, 15, 23, 35, 60, 62, 255}) {
        SCOPED_TRACE(vic);
        // Set to 1 to show that a rejected VIC also cancels a change that was already waiting. The
        // mode variables keep the 720p60 values chosen before the loop.
        hs->ModeChangePending = 1;
        hs->HDMITX_ChangeDisplayOption(static_cast<IT66121_tagHDMI_Video_Type>(vic), IT66121_OUT_YUV444);
        EXPECT_EQ(hs->ModeChangePending, 0);
        EXPECT_EQ(hs->VIC, 4);
        EXPECT_EQ(hs->PixelClock, 74250000u);
        EXPECT_EQ(hs->InputSignalType, 0x31);
    }
    // VIC 61 takes 720p timing but is kept as VIC 0.
    hs->HDMITX_ChangeDisplayOption(IT66121_VIC_720p30, IT66121_OUT_RGB444);
    EXPECT_EQ(hs->VIC, 0);
    EXPECT_EQ(hs->PixelClock, 74250000u);
    EXPECT_EQ(hs->ModeChangePending, 1);
    // The colour argument counts only once an output colour mode is set.
    hs->HDMITX_ChangeDisplayOption(IT66121_VIC_1080p60, IT66121_OUT_YUV444);
    EXPECT_EQ(hs->OutputColorMode, 0);
    // Zero means RGB and holds whatever colour is passed. Once the field is non-zero, YUV444 sets
    // it to 2 and YUV422 to 1.
    hs->OutputColorMode = 1;
    hs->HDMITX_ChangeDisplayOption(IT66121_VIC_1080p60, IT66121_OUT_YUV444);
    EXPECT_EQ(hs->OutputColorMode, 2);
    hs->HDMITX_ChangeDisplayOption(IT66121_VIC_1080p60, IT66121_OUT_YUV422);
    EXPECT_EQ(hs->OutputColorMode, 1);
}

// ---- video output ------------------------------------------------------------------------

TEST_F(It66121Test, ColourConversionFollowsInputAndOutput) {
    // The low two bits of the input are the colour format: 0 RGB, 1 YCbCr 4:2:2, 2 YCbCr 4:4:4.
    // Bit 4 selects BT.709 and bit 5 limited range, so 0x31 to RGB picks the limited BT.709
    // matrix. No matrix is needed when both sides are RGB or both are YCbCr.
    struct Case {
        uint8_t in, out;
        const CscMatrix* matrix;
        uint8_t mode;
        int bypass;   // -1 unchanged
    };
    const Case cases[] = {
        {0x01, 0, &bCSCMtx_YUV2RGB_ITU601_0_255, 3, 0},
        {0x11, 0, &bCSCMtx_YUV2RGB_ITU709_0_255, 3, 0},
        {0x22, 0, &bCSCMtx_YUV2RGB_ITU601_16_235, 3, 0},
        {0x31, 0, &bCSCMtx_YUV2RGB_ITU709_16_235, 3, 0},
        {0x30, 2, &bCSCMtx_RGB2YUV_ITU709_16_235, 2, 0},
        {0x00, 1, &bCSCMtx_RGB2YUV_ITU601_0_255, 2, 0},
        {0x30, 0, nullptr, 0, 1},
        {0x31, 2, nullptr, 0, 1},
        {0x03, 0, nullptr, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        // All bits are preset to show which survive: bits 2 to 4 stay, bits 5 to 7 are cleared and
        // bits 0 and 1 take the mode. 0xFF with mode 3 ends as 0x1F. Register 0x0F is preset to
        // 0x40 so that a change of bit 4 shows.
        chip->setReg(0, 0x72, 0xFF);
        chip->setReg(0, 0x0F, 0x40);
        chip->clearLog();
        drv->hdmitx_SetCSCScale(c.in, c.out);
        EXPECT_EQ(chip->reg(0, 0x72), 0x1C | c.mode);
        if (c.matrix) {
            for (int i = 0; i < CSC_MATRIX_BYTES; ++i)
                EXPECT_EQ(chip->writesTo(0, static_cast<uint8_t>(0x73 + i)), std::vector<uint8_t>{c.matrix->b[i]});
        } else {
            EXPECT_TRUE(chip->writesTo(0, 0x73).empty());
        }
        if (c.bypass >= 0) EXPECT_EQ((chip->reg(0, 0x0F) >> 4) & 1, c.bypass);
        else EXPECT_EQ(chip->reg(0, 0x0F), 0x40);
    }
}

TEST_F(It66121Test, AfeLevelFollowsThePixelClock) {
    struct Case {
        uint32_t clock;
        uint8_t repeat;
        uint8_t level;
    };
    // The level comes from the clock after repetition, with limits that belong to the lower level:
    // up to 20 MHz is 0, up to 80 MHz is 1, above that 2. 13.5 MHz repeated once is 27 MHz and
    // gives 1; 45 MHz repeated once is 90 MHz and gives 2.
    for (const Case& c : {Case{80000000, 0, 1}, Case{80000001, 0, 2}, Case{20000000, 0, 0},
                          Case{20000001, 0, 1}, Case{13500000, 1, 1}, Case{148500000, 0, 2},
                          Case{45000000, 1, 2}}) {
        hs->PixelClock = c.clock;
        hs->PixelRepeat = c.repeat;
        EXPECT_EQ(hs->pixelClockLevel(), c.level) << c.clock << " x" << (1 + c.repeat);
    }
    // The presets are the medium-level values, so the high set-up has to clear bits as well as set
    // them. The medium call afterwards has to bring the same values back.
    chip->setReg(0, 0x62, 0x10);
    chip->setReg(0, 0x64, 0x09);
    drv->hdmitx_SetupAFE(IT66121_PCLK_HIGH);
    EXPECT_EQ(chip->reg(0, 0x62), 0x80);
    EXPECT_EQ(chip->reg(0, 0x64), 0x80);
    drv->hdmitx_SetupAFE(IT66121_PCLK_MEDIUM);
    EXPECT_EQ(chip->reg(0, 0x62), 0x10);
    EXPECT_EQ(chip->reg(0, 0x64), 0x09);
    EXPECT_EQ(chip->reg(0, 0x68) & 0x10, 0x10);
    EXPECT_EQ(chip->writesTo(0, 0x61), (std::vector<uint8_t>{0x10, 0x00, 0x10, 0x00}));
}

// ---- the loop ----------------------------------------------------------------------------------

TEST_F(It66121Test, LoopStaysIdleUntilEnabled) {
    tx->sdi_it66121_init();
    tx->IT66121_Test();
    tx->IT66121_init();
    chip->plugSink(hdmiSinkEdid());
    chip->clearLog();
    pf::trace::clear();
    // With LoopEnable at 0 a pass must not even read the chip, although a sink is plugged in. The
    // pending mode change is kept for the first pass after the loop is enabled.
    for (int i = 0; i < 3; ++i) hs->HDMITX_DevLoopProc();
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(hs->HPDStatus, 0);
    EXPECT_EQ(hs->ModeChangePending, 1);
}

TEST_F(It66121Test, HotPlugOfAnHdmiSinkSetsUpVideoAndAudio) {
    bringUpWithLoop();
    hs->HDMITX_DevLoopProc();   // no sink yet: nothing changes
    EXPECT_EQ(hs->HPDStatus, 0);

    chip->plugSink(hdmiSinkEdid());
    // This pass only detects the sink, reads its EDID and marks the changes as pending. The output
    // is programmed by the next pass, so the registers of the new mode are checked after a second
    // call.
    hs->HDMITX_DevLoopProc();
    EXPECT_EQ(hs->HPDStatus, 1);
    EXPECT_EQ(hs->HPDChanged, 1);
    EXPECT_EQ(drv->TxFlags & it66121_hdmitx_drv::TXF_HPD, it66121_hdmitx_drv::TXF_HPD);
    EXPECT_EQ(hs->HDMIMode, 1);
    EXPECT_EQ(hs->AudioEnable, 1);
    EXPECT_EQ(hs->OutputColorMode, 2);
    EXPECT_EQ(hs->ModeChangePending, 1);
    EXPECT_EQ(hs->AudioChangePending, 1);
    EXPECT_EQ(chip->reg(0, 0x06), 0x00);   // hot-plug interrupt cleared
    // The sink's capabilities.
    const IT66121_RxCap& cap = hs->RxCapability;
    // The vendor identifier is stored low byte first: 0x03, 0x0C, 0x00 reads as 0x000C03.
    EXPECT_EQ(cap.IEEEOUI, 0x000C03u);
    EXPECT_EQ(cap.Flags & (IT66121_RxCap::VALID_CEA | IT66121_RxCap::HDMI_VSDB), 0x03);
    EXPECT_EQ(cap.NativeVDOMode, 16);
    // VIC v is kept as bit v % 8 of byte v / 8. VIC 4 is bit 4 of byte 0, VIC 16 bit 0 of byte 2
    // and VIC 31 bit 7 of byte 3. The native mark, bit 7 of the descriptor 0x90, is taken off
    // before that.
    EXPECT_EQ(cap.VDOMode[0], 0x10);          // VIC 4
    EXPECT_EQ(cap.VDOMode[2], 0x01);          // VIC 16
    EXPECT_EQ(cap.VDOMode[3], 0x80);          // VIC 31
    EXPECT_EQ(cap.AUDDesCount, 1);
    EXPECT_EQ(cap.PhyAddr[0], 0x10);
    EXPECT_EQ(cap.DeepColor, 0x20);
    EXPECT_EQ(cap.MaxTMDSClock, 0x2D);
    EXPECT_EQ(cap.SpeakerAllocBlk[0], 0x01);
    // Blocks 0 and 1, 32 bytes at a time.
    const auto reads = chip->edidReads();
    ASSERT_EQ(reads.size(), 8u);
    EXPECT_EQ(reads[4].offset, 128);
    EXPECT_EQ(reads[7].offset, 224);

    chip->clearLog();
    hs->HDMITX_DevLoopProc();   // sets the output
    EXPECT_EQ(hs->ModeChangePending, 0);
    EXPECT_EQ(hs->AudioChangePending, 0);
    // AVI infoframe: YCbCr 4:4:4, 16:9, BT.709, VIC 16.
    const std::vector<uint8_t> avi = bank1(0x58, 14);
    // 0x50 is YCbCr 4:4:4 (2 << 5) plus 0x10. 0xA8 is BT.709 (2 << 6), 16:9 (2 << 4) and 8 in the
    // low four bits.
    EXPECT_EQ(avi[0], 0x50);
    EXPECT_EQ(avi[1], 0xA8);
    EXPECT_EQ(avi[3], 16);
    EXPECT_EQ(static_cast<uint8_t>(sum(avi) + 0x82 + 0x02 + 0x0D), 0);
    EXPECT_EQ(chip->reg(0, 0xCD), 0x03);
    EXPECT_EQ(chip->reg(0, 0xC0), 0x01);
    EXPECT_EQ(chip->reg(0, 0xC1) & 0x01, 0);   // AV mute off at the end
    EXPECT_EQ(chip->writesTo(0, 0xC1).front() & 0x01, 0x01);   // ...on while set up
    EXPECT_EQ(chip->reg(0, 0x04) & 0x3C, 0);   // video, AFE and audio out of reset
    EXPECT_EQ(chip->reg(0, 0x62) & 0x90, 0x80);   // 148.5 MHz: high AFE level
    EXPECT_EQ(chip->reg(0, 0x70), 0x41);       // YCbCr 4:2:2 input, enabled
    EXPECT_EQ(chip->reg(0, 0x72) & 0x03, 0);   // YCbCr to YCbCr: no conversion
    // Audio: infoframe, N for 48 kHz, S/PDIF two channels enabled.
    EXPECT_EQ(bank1(0x68, 1)[0], 0x01);
    EXPECT_EQ(static_cast<uint8_t>(sum(bank1(0x68, 6)) + 0x84 + 0x01 + 0x0A), 0);
    EXPECT_EQ(bank1(0x33, 3), (std::vector<uint8_t>{0x00, 0x18, 0x00}));
    EXPECT_EQ(bank1(0x98, 2), (std::vector<uint8_t>{0x02, 0xDB}));
    EXPECT_EQ(chip->reg(0, 0xE0), 0xD1);
    EXPECT_EQ(chip->reg(0, 0xCE), 0x03);
    EXPECT_EQ(chip->reg(0, 0x0F) & 1, 0);

    chip->clearLog();
    hs->HDMITX_DevLoopProc();   // steady: only the status check
    EXPECT_TRUE(chip->writes().empty());

    // Pulled out: video off, powered down.
    chip->unplugSink();
    hs->HDMITX_DevLoopProc();
    EXPECT_EQ(hs->HPDStatus, 0);
    EXPECT_EQ(hs->AudioChangePending, 0);
    EXPECT_EQ(chip->reg(0, 0x61), 0x30);
    EXPECT_EQ(chip->reg(0, 0x04) & 0x08, 0x08);
    EXPECT_EQ(chip->reg(0, 0x0F) & 0x78, 0x78);
}

TEST_F(It66121Test, SinkWithoutHdmiVendorBlockRunsAsDvi) {
    struct Case {
        const char* name;
        std::vector<uint8_t> edid;
        Model::DdcFault fault;
    };
    Block badSum = baseBlock(1);
    // Flipped after sealing, so the checksum is the only fault. The header and revision cases are
    // sealed again after their change, so that they fail for their own reason and not for the
    // checksum.
    badSum[127] ^= 0x01;
    Block badHeader = baseBlock(1);
    badHeader[7] = 0x01;
    seal(badHeader);
    Block otherOui = ceaBlock(kCapsAudio444, {0x65, 0x00, 0x00, 0x01, 0x10, 0x00});
    Block revision2 = ceaBlock(kCapsAudio444, kHdmiDataBlocks);
    revision2[1] = 0x02;
    seal(revision2);
    const Case cases[] = {
        {"no extension", baseBlock(0), Model::DdcFault::None},
        {"bad checksum", join({badSum, ceaBlock(kCapsAudio444, kHdmiDataBlocks)}), Model::DdcFault::None},
        {"bad header", join({badHeader, ceaBlock(kCapsAudio444, kHdmiDataBlocks)}), Model::DdcFault::None},
        {"other vendor", join({baseBlock(1), otherOui}), Model::DdcFault::None},
        {"CEA revision 2", join({baseBlock(1), revision2}), Model::DdcFault::None},
        {"DDC error", hdmiSinkEdid(), Model::DdcFault::Error},
        {"DDC time-out", hdmiSinkEdid(), Model::DdcFault::Timeout},
    };
    bringUpWithLoop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault has to be in place before the pass that sees the sink, because that pass reads
        // the EDID.
        chip->ddcFault = c.fault;
        chip->plugSink(c.edid);
        hs->HDMITX_DevLoopProc();
        EXPECT_EQ(hs->HPDStatus, 1);
        EXPECT_EQ(hs->HDMIMode, 0);
        EXPECT_EQ(hs->AudioEnable, 0);
        EXPECT_EQ(hs->OutputColorMode, 0);
        EXPECT_EQ(hs->RxCapability.Flags & IT66121_RxCap::HDMI_VSDB, 0);
        chip->clearLog();
        hs->HDMITX_DevLoopProc();
        EXPECT_EQ(chip->reg(0, 0xC0), 0x00);
        EXPECT_EQ(chip->writesTo(0, 0xCD), std::vector<uint8_t>{0x00});
        EXPECT_EQ(chip->writesTo(0, 0xD2), std::vector<uint8_t>{0x00});
        EXPECT_TRUE(chip->writesTo(1, 0x68).empty());   // no audio in DVI mode
        // The sink is pulled and the loop run once more so that the next case starts from
        // HPDStatus 0 and sees a new hot-plug. Without this pass its EDID would not be tied to a
        // fresh connection.
        chip->unplugSink();
        chip->ddcFault = Model::DdcFault::None;
        hs->HDMITX_DevLoopProc();
    }
}

TEST_F(It66121Test, EdidReadTimesOutAfter250Polls) {
    bringUpWithLoop();
    chip->ddcFault = Model::DdcFault::Timeout;
    chip->plugSink(hdmiSinkEdid());
    uint8_t block[128];
    const uint64_t t0 = pf::clock::nowUs();
    EXPECT_EQ(drv->getHDMITX_EDIDBlock(0, block), 0);
    const uint64_t waited = pf::clock::nowUs() - t0;
    // 250 polls of 1 ms each give the lower limit; the upper one allows for a few further waits.
    // The single recorded read shows that the block is given up after its first 32-byte request.
    EXPECT_GE(waited, 250000u);
    EXPECT_LT(waited, 260000u);
    EXPECT_EQ(chip->edidReads().size(), 1u);
}

TEST_F(It66121Test, AtMostFourExtensionsAreRead) {
    bringUpWithLoop();
    // Block 0 claims 255 extensions; the sink holds five blocks.
    std::vector<Block> blocks = {baseBlock(255)};
    for (int i = 0; i < 4; ++i) blocks.push_back(ceaBlock(0, {0x41, 0x10}));
    chip->plugSink(join(blocks));
    hs->HDMITX_DevLoopProc();
    int lastBlock = 0;
    for (const Model::EdidRead& r : chip->edidReads())
        lastBlock = std::max(lastBlock, r.segment * 2 + r.offset / 128);
    EXPECT_EQ(lastBlock, 4);
    EXPECT_EQ(chip->edidReads().size(), 5u * 4u);
    EXPECT_EQ(hs->HDMIMode, 0);
    EXPECT_EQ(hs->RxCapability.VDOMode[2], 0x01);   // VIC 16 of the extensions
}

// ---- hostile extension blocks ---------------------------------------------------------------------

// The block sits at the start of 256 bytes whose second half is a trap: a
// parser that reads past byte 127 finds VICs 1-8 and an HDMI vendor block.
struct TrappedBlock {
    uint8_t bytes[256] = {};
    TrappedBlock() {
        // 0x48 is tag 2, video, with length 8, and 0x67 is tag 3, vendor, with length 7: the top
        // three bits of a header are the tag and the low five the length.
        const uint8_t trap[] = {0x48, 1, 2, 3, 4, 5, 6, 7, 8, 0x67, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x20, 0x2D};
        std::copy(trap, trap + sizeof trap, bytes + 128);
        bytes[0] = 0x02;
        bytes[1] = 0x03;
    }
    // Empty data blocks (reserved tag) covering bytes from..to exactly.
    void filler(int from, int to) {
        while (from <= to) {
            // The length leaves out the header byte and has only five bits, hence the limit of 31.
            // filler(6, 124) puts headers at 6, 38, 70 and 102, the last with length 22, and ends
            // at 124.
            const int len = std::min(to - from, 31);
            bytes[from] = static_cast<uint8_t>(len);
            from += len + 1;
        }
    }
    void put(int at, std::initializer_list<uint8_t> v) { std::copy(v.begin(), v.end(), bytes + at); }
};

TEST_F(It66121Test, HostileExtensionBlocksStayInsideTheirBlock) {
    // The parsed field is the return value of ParseCEAEDID. Data found before a block is rejected
    // is kept: the overlong case returns 0 but still reports VIC 16.
    struct Case {
        const char* name;
        std::function<void(TrappedBlock&)> build;
        uint8_t parsed;
        uint8_t vic16to23;   // expected VDOMode[2]
        uint8_t hdmi;
    };
    const Case cases[] = {
        {"offset 127, the last block ending at 126",
         [](TrappedBlock& t) {
             // 127 is the largest offset that keeps the data blocks in front of the checksum byte.
             // The video block at 125 and 126 must still be read, which adds VIC 17 to VIC 16 and
             // gives 0x03.
             t.bytes[2] = 127;
             t.put(4, {0x41, 0x10});
             t.filler(6, 124);
             t.put(125, {0x41, 0x11});
         },
         1, 0x03, 0},
        {"block length running past the end",
         [](TrappedBlock& t) {
             t.bytes[2] = 127;
             t.put(4, {0x41, 0x10});
             t.filler(6, 101);
             t.bytes[102] = 0x5F;   // video, 31 bytes: up to byte 133
         },
         0, 0x01, 0},
        {"offset beyond the block, a header on the checksum byte",
         [](TrappedBlock& t) {
             // An offset of 0xFF must not carry the parser past byte 126. If it took byte 127 as a
             // header, it would read eight bytes from 128 on and pick up low VICs from the trap.
             t.bytes[2] = 0xFF;
             t.put(4, {0x41, 0x10});
             t.filler(6, 126);
             t.bytes[127] = 0x48;   // video, 8 bytes: the trap's VICs
         },
         1, 0x01, 0},
        {"offset below 5", [](TrappedBlock& t) { t.put(2, {4, 0, 0x41, 0x10}); }, 0, 0x00, 0},
        {"HDMI vendor block shorter than its fields",
         [](TrappedBlock& t) {
             // The header at 120 declares five bytes, 121 to 125, so the block ends with the
             // physical address. The maximum TMDS clock would be the seventh byte, at 127, where
             // 0x2D waits: it must stay 0 while the HDMI identifier still counts.
             t.bytes[2] = 127;
             t.filler(4, 119);
             t.put(120, {0x65, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x2D});   // 126: empty block, 127: bait
         },
         1, 0x00, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrappedBlock t;
        c.build(t);
        // Each case starts from an empty record, so whatever the checks below find was set by this
        // block.
        hs->RxCapability = {};
        EXPECT_EQ(hs->ParseCEAEDID(t.bytes), c.parsed);
        // The mask covers VICs 1 to 7, which share byte 0. Bit 0 would be VIC 0, which is no video
        // format.
        EXPECT_EQ(hs->RxCapability.VDOMode[0] & 0xFE, 0) << "read the trap's VICs";
        EXPECT_EQ(hs->RxCapability.VDOMode[2], c.vic16to23);
        EXPECT_EQ(hs->RxCapability.Flags & IT66121_RxCap::HDMI_VSDB ? 1 : 0, c.hdmi);
        EXPECT_EQ(hs->RxCapability.MaxTMDSClock, 0);
        EXPECT_EQ(hs->RxCapability.DeepColor, 0);
    }
}

TEST_F(It66121Test, VendorBlockThreeDFlagAfterTheLatencyFields) {
    struct Case {
        const char* name;
        std::vector<uint8_t> vsdb;
        uint8_t has3D;
    };
    // Byte 8 of the block says what follows: 0x80 and 0x40 each add two latency bytes and 0x20
    // announces the video byte that holds the 3D flag. It is byte 9 without latencies and byte 13
    // after both. The last case declares 11 bytes, so its flag lies outside the block and must
    // read as absent.
    const Case cases[] = {
        {"no latency", {0x69, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x2D, 0x20, 0x80}, 1},
        {"both latencies", {0x6D, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x2D, 0xE0, 1, 2, 3, 4, 0x80}, 1},
        {"video flag clear", {0x69, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x2D, 0x00, 0x80}, 0},
        {"3D byte missing", {0x6B, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x2D, 0xE0, 1, 2, 3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b = ceaBlock(0, c.vsdb);
        hs->RxCapability = {};
        EXPECT_EQ(hs->ParseCEAEDID(b.data()), 1);
        EXPECT_EQ(hs->RxCapability.Flags & IT66121_RxCap::HDMI_VSDB, IT66121_RxCap::HDMI_VSDB);
        EXPECT_EQ((hs->RxCapability.Flags & IT66121_RxCap::HAS_3D) ? 1 : 0, c.has3D);
    }
}

TEST_F(It66121Test, AudioDescriptorsAreCappedAtFour) {
    std::vector<uint8_t> audio = {0x3F};   // 31 bytes: 10 descriptors
    // The payload counts up from 1, which makes the position readable from the value: byte 2 of
    // descriptor 3 is payload byte 3 * 3 + 2, counted from 0, and holds 12.
    for (int i = 0; i < 31; ++i) audio.push_back(static_cast<uint8_t>(i + 1));
    Block b = ceaBlock(0x40, audio);
    EXPECT_EQ(hs->ParseCEAEDID(b.data()), 1);
    EXPECT_EQ(hs->RxCapability.AUDDesCount, 4);
    EXPECT_EQ(hs->RxCapability.AUDDes[3][2], 12);
}

// ---- interrupts -----------------------------------------------------------------------------------

TEST_F(It66121Test, PendingInterruptsAreServedAndCleared) {
    bringUpWithLoop();
    // Setting all causes at once checks that one pass serves each of them. The commands to 0x15
    // then show the order: 0x09 clears the DDC FIFO, and the two 0x0F abort the hung transfer.
    chip->setReg(0, 0x06, 0x80 | 0x10 | 0x04);   // audio FIFO, DDC FIFO, DDC hang
    chip->setReg(0, 0x07, 0x02);                 // key failure
    chip->setReg(0, 0xEE, 0x05);
    chip->clearLog();
    hs->HDMITX_DevLoopProc();
    EXPECT_EQ(hs->HPDChanged, 0);   // no sink, no hot-plug interrupt
    EXPECT_EQ(chip->writesTo(0, 0x04).size(), 3u);   // audio FIFO set, clear; DDC reset
    const std::vector<uint8_t> cmds = chip->writesTo(0, 0x15);
    EXPECT_EQ(cmds, (std::vector<uint8_t>{0x09, 0x0F, 0x0F}));
    EXPECT_EQ(chip->reg(0, 0x0A) & 0x02, 0x02);
    // The value read from 0xEE is written back unchanged to clear exactly the bits that were
    // pending.
    EXPECT_EQ(chip->writesTo(0, 0xEE), std::vector<uint8_t>{0x05});
    const std::vector<uint8_t> sys = chip->writesTo(0, 0x0E);
    // An ASSERT, because the two elements are indexed next. The first write sets bit 0 to clear
    // the interrupts and the second takes it back, with bit 1 set in both.
    ASSERT_EQ(sys.size(), 2u);
    EXPECT_EQ(sys[0] & 0x03, 0x03);
    EXPECT_EQ(sys[1] & 0x03, 0x02);
    EXPECT_EQ(chip->reg(0, 0x06), 0);
    EXPECT_EQ(chip->reg(0, 0x07), 0);
    EXPECT_EQ(chip->reg(0, 0xEE), 0);

    // A hot-plug interrupt alone reports a change even when the state is the
    // same as last seen (pulled and plugged between two passes).
    chip->setReg(0, 0x06, 0x01);
    hs->HDMITX_DevLoopProc();
    EXPECT_EQ(hs->HPDChanged, 1);
    EXPECT_EQ(hs->HPDStatus, 0);
}

// ---- infoframes and audio ----------------------------------------------------------------------------

TEST_F(It66121Test, VendorInfoFrameCarriesThe3DStructure) {
    // The structure goes into the top four bits of PB5, so 6 gives 0x60 and 8 gives 0x80. Only 8
    // carries the extra byte PB6, which raises the length from 5 to 6. The value 3 ends up as 0.
    struct Case {
        uint8_t s, pb5, length;
        bool pb6;
    };
    for (const Case& c : {Case{0, 0x00, 5, false}, Case{6, 0x60, 5, false}, Case{8, 0x80, 6, true},
                          Case{3, 0x00, 5, false}}) {
        SCOPED_TRACE(int(c.s));
        chip->clearLog();
        hs->ConfigfHdmiVendorSpecificInfoFrame(c.s);
        EXPECT_EQ(chip->reg(1, 0x80), 0x40);
        EXPECT_EQ(chip->reg(1, 0x81), c.pb5);
        EXPECT_EQ(chip->writesTo(1, 0x82).size(), c.pb6 ? 1u : 0u);
        // For structure 0 the bytes before the checksum add up to 0xD6, so the checksum register
        // must hold 0x2A to bring the total to 0.
        uint8_t total = static_cast<uint8_t>(0x81 + 0x01 + c.length + 0x03 + 0x0C + 0x00 + 0x40 + c.pb5 +
                                             chip->reg(1, 0x83));
        EXPECT_EQ(total, 0);
        EXPECT_EQ(chip->reg(0, 0xD2), 0x03);
    }
}

TEST_F(It66121Test, AudioSampleRateSetsNAndChannelStatus) {
    struct Case {
        uint32_t rate;
        uint8_t code;
        uint32_t n;
    };
    // The last row is a rate without an entry of its own: 22050 gets the code and N of 48 kHz.
    const Case cases[] = {
        {44100, 0, 6272}, {48000, 2, 6144}, {32000, 3, 4096}, {88200, 8, 12544}, {96000, 10, 12288},
        {176400, 12, 25088}, {192000, 14, 24576}, {768000, 9, 24576}, {22050, 2, 6144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        drv->HDMITX_EnableAudioOutput(IT66121_AUDIO_LPCM, IT66121_AUDIO_I2S, c.rate, 6, nullptr, 148500000);
        const std::vector<uint8_t> n = bank1(0x33, 3);
        // N has 20 bits, low byte first, with only the low four bits of the third register
        // belonging to it. 192 kHz needs 24576, which is 0x6000 and reads as 0x00, 0x60, 0x00.
        EXPECT_EQ(n[0] | n[1] << 8 | (n[2] & 0x0F) << 16, int(c.n));
        EXPECT_EQ(chip->reg(1, 0x98), c.code);
        // The upper four bits repeat the rate code inverted, and the lower four are the word
        // length 0x0B. Code 2 gives 0xDB and code 0 gives 0xFB.
        EXPECT_EQ(chip->reg(1, 0x99), static_cast<uint8_t>(((~c.code & 0x0F) << 4) | 0x0B));
        EXPECT_EQ(drv->AudFs, c.code);
        // Six channels travel as three stereo pairs, one enable bit each, hence the low bits 0x07.
        // The two-channel set-up in the hot-plug test has only one of them set.
        EXPECT_EQ(chip->reg(0, 0xE0), 0xC7);       // I2S, three sample words
        EXPECT_EQ(chip->reg(0, 0x04) & 0x14, 0);   // released
    }
}

}  // namespace
