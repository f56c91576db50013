// The single-parameter command (group 0xB0): items applied in order under
// the scaler's lock, out-of-range items skipped, the change flag raised once
// when any item was taken.
#include "comm/dispatch_support.h"
#include "core/ram_layout.h"

namespace {
using V = std::vector<uint8_t>;

V items(std::initializer_list<std::pair<uint8_t, uint16_t>> list) {
    V d = {0x31, 0};
    for (const auto& i : list) {
        d.push_back(i.first);
        d.push_back(uint8_t(i.second));
        d.push_back(uint8_t(i.second >> 8));
    }
    return d;
}
}  // namespace

TEST_F(DispatchTest, SingleParameterItems) {
    const unsigned w2 = ramWin(2);
    struct Case {
        const char* what;
        V data;
        unsigned offset;   // image word expected to hold `value` afterwards
        uint16_t value;
        uint8_t flag;
    };
    // Each case starts from brightness 50, colour preset 1, source words 3,
    // screen on, no user mode and audio window 2.
    const Case cases[] = {
        {"brightness 150 is out of range", items({{6, 150}}), RAM_BRIGHTNESS, 50, 0},
        {"the last in-range brightness wins", items({{6, 150}, {6, 80}}), RAM_BRIGHTNESS, 80, 1},
        {"the same value still commits", items({{6, 50}}), RAM_BRIGHTNESS, 50, 1},
        {"colour preset 3", items({{10, 3}}), RAM_COLOR_TEMP_PRESET, 3, 1},
        {"colour preset 4", items({{10, 4}}), RAM_COLOR_TEMP_PRESET, 1, 0},
        {"blue 100", items({{13, 100}}), RAM_COLOR_TEMP_B, 100, 1},
        {"window 5 source 5", items({{51, 5}}), ramWin(5) + RAM_WIN_SOURCE, 5, 1},
        {"window 3 source 6", items({{45, 6}}), ramWin(3) + RAM_WIN_SOURCE, 3, 0},
        {"screen on", items({{60, 1}}), RAM_SCREEN_OFF, 0, 1},
        {"screen off", items({{60, 0}}), RAM_SCREEN_OFF, 1, 1},
        {"user mode value 8 is skipped", items({{54, 8}}), RAM_CUR_MODE, 0, 0},
        {"user mode value 16 invokes mode 9", items({{54, 16}}), RAM_CUR_MODE, 9, 1},
        {"an unknown item", items({{7, 1}}), RAM_BRIGHTNESS, 50, 0},
        {"audio on for the audio window", items({{93, 1}}), w2 + RAM_WIN_AUDIO_VOLUME, 0x8064, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ram->setWord(RAM_BRIGHTNESS, 50);
        ram->setWord(RAM_COLOR_TEMP_PRESET, 1);
        for (unsigned w = 0; w < RAM_WIN_COUNT; ++w) ram->setWord(ramWin(w) + RAM_WIN_SOURCE, 3);
        ram->setWord(RAM_SCREEN_OFF, 0);
        ram->setWord(RAM_CUR_MODE, 0);
        ram->setWord(RAM_AUDIO_WIN, 2);
        ram->setWord(w2 + RAM_WIN_AUDIO_VOLUME, 0);
        ram->RAM_USER_MODE_SLOT[8][0] = ram->RAM_USER_MODE_SLOT[8][1] = 0xAA;
        m->para_change_flag = 0;
        Reply r = ask(kCpu, 0xB0, c.data);
        EXPECT_EQ(r.n, 2);
        EXPECT_EQ(V(r.b.begin() + 10, r.b.begin() + 12), (V{0, 0x31}));
        EXPECT_EQ(ram->word(c.offset), c.value);
        EXPECT_EQ(m->para_change_flag, c.flag);
    }
}

TEST_F(DispatchTest, SingleParameterRequestsThatAreNotTaken) {
    ram->setWord(RAM_BRIGHTNESS, 50);
    // Too short, or not tagged 0x31: refused.
    Reply shortOne = ask(kCpu, 0xB0, {0x31, 0, 6});
    EXPECT_EQ(shortOne.n, 1);
    EXPECT_EQ(shortOne.status(), 1);
    EXPECT_EQ(ask(kCpu, 0xB0, {0x30, 0, 6, 80, 0}).status(), 1);

    // An item whose value bytes reach the check byte is not taken, even when
    // the bytes behind the body would make a valid one.
    V data = items({{6, 70}});
    data.push_back(6);   // a second item's id, its value past the body
    ask(kCpu, 0xB0, data);
    EXPECT_EQ(ram->word(RAM_BRIGHTNESS), 70);
    ram->setWord(RAM_BRIGHTNESS, 50);
    m->para_change_flag = 0;
    Reply cut = ask(kCpu, 0xB0, {0x31, 0, 6, 80, 0}, 0, 0, 14);   // body ends inside the value
    EXPECT_EQ(cut.n, 2);
    EXPECT_EQ(ram->word(RAM_BRIGHTNESS), 50);
    EXPECT_EQ(m->para_change_flag, 0);

    // Audio item while the audio window names no window: nothing is written.
    ram->setWord(RAM_AUDIO_WIN, 6);
    std::vector<uint8_t> before(ram->ram_para, ram->ram_para + RAM_IMAGE_SIZE);
    ask(kCpu, 0xB0, items({{93, 1}}));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram->ram_para));
    EXPECT_EQ(m->para_change_flag, 0);
}
