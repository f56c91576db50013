// The crop table and window sources of the parameter image.
#include "param_support.h"

namespace {

class CropTest : public ParamTest {
protected:
    void SetUp() override {
        ParamTest::SetUp();
        p = QevRamPara::pInstance();   // no parameter file: the built-in defaults
    }
    uint16_t key(unsigned entry) const { return p->word(0x5C0 + 10 * entry); }
    void setKey(unsigned entry, uint16_t k) { p->setWord(0x5C0 + 10 * entry, k); }
    void add(int source, int x, int y, int w, int h) {
        CROP_PARA c{source, x, y, w, h};
        p->QevAddNewCrop(source, &c);
        p->QevCropSourceInit();
    }
    void persisted() { std::memcpy(p->RAM_SAVED_IMAGE, p->ram_para, 4096); }

    QevRamPara* p = nullptr;
};

}  // namespace

TEST_F(CropTest, NewImageHasNoCrops) {
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(p->QevAddCropID(s), 1);
        EXPECT_EQ(p->QevGetCropID(s, 1), 0);
        EXPECT_EQ(p->QevGetSourceNum(s, 40), 0);
        EXPECT_EQ(p->QevGetSourceNum(5, 1000), 0);   // entry 0's key 0x0005 is not in use
    }
    for (unsigned char b : g_cut_source_state) EXPECT_EQ(b, 0);
}

TEST_F(CropTest, AddDeleteAndReuse) {
    add(2, 10, 20, 300, 400);
    add(2, 1, 2, 3, 4);
    add(2, 5, 6, 7, 8);
    EXPECT_EQ(key(0), 0x8002);
    EXPECT_EQ(key(1), 0x8102);
    EXPECT_EQ(key(2), 0x8202);
    EXPECT_EQ(p->word(0x5C0 + 2), 10);
    EXPECT_EQ(p->word(0x5C0 + 8), 400);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(p->QevGetSourceNum(2, 40), 3);
    EXPECT_EQ(p->QevGetSourceNum(2, 2), 2);   // among the first two entries only
    EXPECT_EQ(p->QevAddCropID(2), 4);
    EXPECT_EQ(p->QevAddCropID(3), 1);

    setFlag(0);
    p->QevDeleteCrop(2, 2);
    EXPECT_EQ(key(1), 0);
    EXPECT_EQ(p->word(0x5CA + 2), 1);   // the rectangle stays
    EXPECT_EQ(flag(), 1);
    p->QevCropSourceInit();
    EXPECT_EQ(p->QevAddCropID(2), 2);
    add(2, 9, 9, 9, 9);
    EXPECT_EQ(key(1), 0x8102);
    EXPECT_EQ(p->word(0x5CA + 2), 9);
}

TEST_F(CropTest, NthCropFollowsCropIds) {
    setKey(4, 0x8003);   // source 3, crop id 1, entry 4
    setKey(1, 0x8203);   // source 3, crop id 3, entry 1
    p->setWord(0x5CA + 2, 11);
    p->setWord(0x5CA + 4, 22);
    p->setWord(0x5CA + 6, 33);
    p->setWord(0x5CA + 8, 44);
    p->QevCropSourceInit();
    EXPECT_EQ(p->QevGetCropID(3, 1), 1);
    EXPECT_EQ(p->QevGetCropID(3, 2), 3);
    EXPECT_EQ(p->QevGetCropID(3, 3), 0);
    EXPECT_EQ(p->QevGetCropID(3, 0), 0);
    EXPECT_EQ(p->QevAddCropID(3), 2);

    CROP_PARA out{-1, -1, -1, -1, -1};
    int index = -1;
    p->QevGetCropPara(3, 2, &out, &index);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(out.key, 0x8203);
    EXPECT_EQ(out.x, 11);
    EXPECT_EQ(out.height, 44);

    CROP_PARA untouched{7, 7, 7, 7, 7};
    p->QevGetCropPara(3, 3, &untouched, &index);
    EXPECT_EQ(index, 40);
    EXPECT_EQ(untouched.key, 7);
    EXPECT_EQ(untouched.x, 7);

    // Editing reaches the scaler at once; the key stays.
    CROP_PARA edit{3, 100, 200, 0x12345, 400};
    p->QevSetCropPara(3, 2, &edit);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(key(1), 0x8203);
    EXPECT_EQ(p->word(0x5CA + 2), 100);
    EXPECT_EQ(p->word(0x5CA + 6), 0x2345);   // low 16 bits

    setFlag(0);
    p->QevSetCropPara(3, 5, &edit);   // no such crop
    p->QevDeleteCrop(4, 1);
    EXPECT_EQ(flag(), 0);
}

TEST_F(CropTest, FullTableAndForeignKeys) {
    // Keys the PC may write: an unknown source and a crop id past 40.
    setKey(0, 0x8007);
    setKey(1, 0xFF02);
    p->QevCropSourceInit();
    for (unsigned char b : g_cut_source_state) EXPECT_EQ(b, 0);
    EXPECT_EQ(p->QevGetSourceNum(7, 40), 1);

    // Every entry in use: an add stores nothing.
    for (unsigned e = 0; e < 40; ++e) setKey(e, uint16_t(0x8000 | (e << 8) | 1));
    p->QevCropSourceInit();
    EXPECT_EQ(p->QevAddCropID(1), 0);
    EXPECT_EQ(p->QevGetCropID(1, 40), 40);
    setFlag(0);
    unsigned char before[4096];
    std::memcpy(before, p->ram_para, 4096);
    add(1, 1, 1, 1, 1);
    add(0, 1, 1, 1, 1);
    add(6, 1, 1, 1, 1);   // no such source
    EXPECT_EQ(std::memcmp(before, p->ram_para, 4096), 0);
    EXPECT_EQ(flag(), 0);
}

TEST_F(CropTest, WindowSourceFromImageAndUserModeBlock) {
    // Window 1 of a user-mode block shows crop entry 7, whose key names source 3.
    unsigned char* block = p->RAM_USER_MODE_SLOT[0] + 2;
    QevRamPara::put16(block, 0x568 + 26, 0x8007);
    QevRamPara::put16(block, 0x240 + 70, 0x8103);
    short isCrop = -1;
    char cropIndex = -1;
    EXPECT_EQ(p->QevGetImageSource(block, 1, &isCrop, &cropIndex, 1), 3);
    EXPECT_EQ(isCrop, 1);
    EXPECT_EQ(cropIndex, 7);

    // The image: window 0 shows source 4 by default.
    cropIndex = -1;
    EXPECT_EQ(p->QevGetImageSource(p->ram_para, 0, &isCrop, &cropIndex, 0), 4);
    EXPECT_EQ(isCrop, 0);
    EXPECT_EQ(cropIndex, -1);

    // A crop index of 40 or more names no entry: no crop.
    p->setWord(0x8E8 + 26 * 2, 0x8028);
    EXPECT_EQ(p->QevGetImageSource(p->ram_para, 2, &isCrop, &cropIndex, 0), 0);
    EXPECT_EQ(isCrop, 0);
    EXPECT_EQ(cropIndex, -1);
    p->setWord(0x8E8 + 26 * 2, 0x80FF);
    EXPECT_EQ(p->QevGetImageSource(p->ram_para, 2, &isCrop, &cropIndex, 0), 0);
    EXPECT_EQ(p->QevGetImageSource(block, 6, &isCrop, &cropIndex, 1), 0);   // no window 6
}

TEST_F(CropTest, SettingAWindowSource) {
    add(5, 0, 0, 960, 540);   // entry 0, source 5 crop id 1
    add(5, 960, 0, 960, 540); // entry 1
    setFlag(0);

    struct Case {
        int nth;
        char source;
        char window;
        uint16_t word;   // expected source word afterwards
        bool written;
    };
    const Case cases[] = {
        {0, 2, 3, 0x0002, true},    // whole source
        {2, 5, 3, 0x8001, true},    // second crop of source 5: entry 1
        {1, 5, 0, 0x8000, true},
        {3, 5, 3, 0x8001, false},   // no third crop: the window keeps its source
        {1, 1, 0, 0x8000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.nth) * 100 + c.source);
        setFlag(0);
        persisted();
        p->setWord(0x362, 4);
        persisted();   // the current mode equals its saved copy
        p->QevSetImageSource(c.nth, c.source, c.window);
        EXPECT_EQ(p->word(0x8E8 + 26 * c.window), c.word);
        EXPECT_EQ(flag(), c.written ? 1 : 0);
        EXPECT_EQ(p->word(0x362), c.written ? 0 : 4);
    }

    // A mode called but not yet persisted stays in force.
    persisted();
    p->setWord(0x362, 6);
    p->QevSetImageSource(0, 1, 2);
    EXPECT_EQ(p->word(0x8E8 + 52), 1);
    EXPECT_EQ(p->word(0x362), 6);

    setFlag(0);
    p->QevSetImageSource(0, 1, 6);   // no window 6
    EXPECT_EQ(flag(), 0);
}
