// Shared fixture of the source switch and input crop page tests: the panel
// with an empty crop table, HDMI1 live at 1920x1080@60, and helpers that
// fill input timings and crop entries. Every page of these tests is
// forgotten at the end.
#pragma once

#include "panel_fixture.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/pages/inputchoose.h"
#include "ui/pages/inputcut.h"

class CropPageTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        for (unsigned k = 0; k < RAM_CROP_COUNT; ++k) ram->setWord(entry(k) + RAM_CROP_KEY, 0);
        timing(SRC_HDMI1, 1920, 1080, 60);
        ram->QevCropSourceInit();
    }
    void TearDown() override {
        g_inputchoose = nullptr;
        g_inputcut = nullptr;
        g_option = nullptr;
        g_custommode = nullptr;
        PanelTest::TearDown();
    }
    static unsigned entry(unsigned k) { return RAM_CROP_TABLE + RAM_CROP_ENTRY_SIZE * k; }
    static unsigned win(unsigned w) { return RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * w; }
    void timing(uint8_t s, uint16_t w, uint16_t h, uint16_t hz) {
        const unsigned b = RAM_SOURCE_INFO + RAM_TIMING_ENTRY_SIZE * s;
        ram->setWord(b + RAM_TIMING_WIDTH, w);
        ram->setWord(b + RAM_TIMING_HEIGHT, h);
        ram->setWord(b + RAM_TIMING_HZ, hz);
    }
    // Names a PC gave two sources and two crops (table entries 0 and 1),
    // with Vietnamese letters whose marks stack: a tone mark over a
    // circumflex ("Đầu", "Số") needs 13 px to read as itself.
    void writeNamesWithMarks() {
        writeFile("/data/configs/alias.json",
                  R"({"namelist": {"source": [{"id": 2, "valid": "on", "name": "Đầu vào chính"},)"
                  R"( {"id": 3, "valid": "on", "name": "Số 2"}],)"
                  R"( "crop": [{"id": 0, "valid": "on", "name": "Đầu sân khấu"},)"
                  R"( {"id": 1, "valid": "on", "name": "Số 1 bên trái phía trước sân khấu chính"}]}})");
    }
    // Crop entry `index` in use: crop `id` of `source`.
    void crop(unsigned index, uint8_t source, int id, uint16_t x = 0, uint16_t y = 0, uint16_t w = 640, uint16_t h = 480) {
        ram->setWord(entry(index) + RAM_CROP_KEY, uint16_t(RAM_CROP_KEY_USED | ((id - 1) << RAM_CROP_KEY_ID_SHIFT) | source));
        ram->setWord(entry(index) + RAM_CROP_X, x);
        ram->setWord(entry(index) + RAM_CROP_Y, y);
        ram->setWord(entry(index) + RAM_CROP_W, w);
        ram->setWord(entry(index) + RAM_CROP_H, h);
    }
};
