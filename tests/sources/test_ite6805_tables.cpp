// The iTE6805 data tables: size, first and last rows and end mark of each.
#include <gtest/gtest.h>

#include "sources/iTE6805_tables.h"

namespace {

// Pins the driver's constant tables by their sizes, their outer rows and a few values in between,
// so a lost, added or shifted row shows up. The initialisation table is walked to its end mark,
// and the index reached is the number of steps: 133 rows are 132 steps plus the mark. The tests
// only read the tables and share no state, so their order does not matter.
TEST(Ite6805Tables, InitTableHas132StepsAndTheEndMark) {
    ASSERT_EQ(iTE6805_INIT_HDMI_TABLE_SIZE, 133);
    int steps = 0;
    while (iTE6805_INIT_HDMI_TABLE[steps].ucAddr != iTE6805_INI_REG_END) ++steps;
    EXPECT_EQ(steps, 132);
    const iTE6805_INI_REG& first = iTE6805_INIT_HDMI_TABLE[0];
    EXPECT_EQ(first.ucAddr, 0x0F);
    EXPECT_EQ(first.andmask, 0xFF);
    EXPECT_EQ(first.ucValue, 0x00);
    const iTE6805_INI_REG& second = iTE6805_INIT_HDMI_TABLE[1];
    EXPECT_EQ(second.ucAddr, 0x22);
    EXPECT_EQ(second.ucValue, 0x08);
    const iTE6805_INI_REG& last = iTE6805_INIT_HDMI_TABLE[131];   // 0F/07/00
    EXPECT_EQ(last.ucAddr, 0x0F);
    EXPECT_EQ(last.andmask, 0x07);
    EXPECT_EQ(last.ucValue, 0x00);
    const iTE6805_INI_REG& beforeLast = iTE6805_INIT_HDMI_TABLE[130];   // CB/06/00
    EXPECT_EQ(beforeLast.ucAddr, 0xCB);
    EXPECT_EQ(beforeLast.andmask, 0x06);
    EXPECT_EQ(iTE6805_INIT_HDMI_TABLE[132].ucAddr, 0xFF);
    // a masked step in the middle: C4/70/30
    EXPECT_EQ(iTE6805_INIT_HDMI_TABLE[46].ucAddr, 0xC4);
    EXPECT_EQ(iTE6805_INIT_HDMI_TABLE[46].andmask, 0x70);
    EXPECT_EQ(iTE6805_INIT_HDMI_TABLE[46].ucValue, 0x30);
}

TEST(Ite6805Tables, ColourMatricesAreTheThreeYCbCrToRgbTables) {
    struct Case {
        int id;
        unsigned char first, sixth, last2;
    } cases[] = {{5, 0x04, 0x81, 0x10}, {7, 0x04, 0xBA, 0x10}, {8, 0x04, 0xCC, 0x11}};
    for (const Case& c : cases) {
        // The id is a search key and not an index: 5, 7 and 8 exist, while 6, which lies between
        // them, gives a null pointer. The assertion stops the test before a missing matrix is
        // dereferenced.
        const iTE6805_CSC_Matrix* m = iTE6805_CSC_Find(c.id);
        ASSERT_NE(m, nullptr) << c.id;
        EXPECT_EQ(m->bytes[0], c.first);
        EXPECT_EQ(m->bytes[5], c.sixth);
        EXPECT_EQ(m->bytes[20], c.last2);
        EXPECT_EQ(m->bytes[21], 0x00);
        EXPECT_EQ(m->bytes[2], 0xA7);
    }
    EXPECT_EQ(iTE6805_CSC_Find(6), nullptr);
}

TEST(Ite6805Tables, EqualiserCodeTables) {
    // Both tables hold the same four codes in a different order, so the position matters: index 1
    // is 0x07 in the first and 0x3F in the second. Exchanged tables would fail there.
    const unsigned char hdmi20[] = {0x01, 0x07, 0x0F, 0x3F};
    const unsigned char hdmi10[] = {0x01, 0x3F, 0x07, 0x0F};
    for (int i = 0; i < iTE6805_EQ_TABLE_SIZE; ++i) {
        EXPECT_EQ(iTE6805_EQ_Table_Hdmi20[i], hdmi20[i]);
        EXPECT_EQ(iTE6805_EQ_Table_Hdmi10[i], hdmi10[i]);
    }
    ASSERT_EQ(iTE6805_RS_VALUE_COUNT, 14);
    EXPECT_EQ(RS_Value[0], 0x7F);
    EXPECT_EQ(RS_Value[4], 0x1F);
    EXPECT_EQ(RS_Value[13], 0x00);
}

TEST(Ite6805Tables, CecMessageSizes) {
    int nonZero = 0;
    // The comparison yields 0 or 1, so the sum is the number of opcodes with an entry. It also
    // notices an entry added or lost among the opcodes not checked singly.
    for (int i = 0; i < 256; ++i) nonZero += iTE6805_cec_msg_size[i] != 0;
    EXPECT_EQ(nonZero, 75);
    EXPECT_EQ(iTE6805_cec_msg_size[0x00], 0x84);   // first
    EXPECT_EQ(iTE6805_cec_msg_size[0xFF], 0x82);   // last
    EXPECT_EQ(iTE6805_cec_msg_size[0x83], 0x82);   // Give Physical Address: direct only
    EXPECT_EQ(iTE6805_cec_msg_size[0x36], 0xE2);
    EXPECT_EQ(iTE6805_cec_msg_size[0x01], 0x00);
}

TEST(Ite6805Tables, SamplingFrequencyRanges) {
    ASSERT_EQ(iTE6805_FS_RANGE_COUNT, 14);
    EXPECT_EQ(iTE6805_FS_RANGES[0].low, 26);
    EXPECT_EQ(iTE6805_FS_RANGES[0].high, 39);
    EXPECT_EQ(iTE6805_FS_RANGES[0].code, 3);
    EXPECT_EQ(iTE6805_FS_RANGES[13].low, 895);
    EXPECT_EQ(iTE6805_FS_RANGES[13].high, 1325);
    EXPECT_EQ(iTE6805_FS_RANGES[13].code, 53);
    // ranges ascend and leave the 203-225 gap
    for (int i = 1; i < iTE6805_FS_RANGE_COUNT; ++i) {
        EXPECT_LE(iTE6805_FS_RANGES[i - 1].high, iTE6805_FS_RANGES[i].low);
        // Neighbouring ranges may share a bound but must not overlap. Where the bounds differ,
        // only the step from 203 to 225 is accepted, so a value such as 210 belongs to no range.
        if (iTE6805_FS_RANGES[i - 1].high != iTE6805_FS_RANGES[i].low) {
            EXPECT_EQ(iTE6805_FS_RANGES[i - 1].high, 203);
            EXPECT_EQ(iTE6805_FS_RANGES[i].low, 225);
        }
    }
}

}  // namespace
