// The test-pattern page and the two picture pages: focus walking, what each
// key writes into the parameter image under the change flag, Reset, the
// presets, leaving by back and by the mode key, and their screens.
#include <QImage>

#include <string>
#include <vector>

#include "settings_pages_fixture.h"
#include "ui/settings/quality.h"
#include "ui/settings/temperature.h"
#include "ui/settings/test_chart.h"

using namespace panel;

namespace {

using PictureTest = SettingsPagesTest;

// ---- test pattern ----

TEST_F(PictureTest, PatternFocusWrapsThroughClose) {
    test_chart* page = open(g_test_chart, PAGE_TEST_CHART);
    for (int i = 0; i < 8; ++i) key(KEY_RIGHT);
    EXPECT_EQ(page->ui_select, test_chart::kCloseRow);
    EXPECT_EQ(page->row(8)->styleSheet(),
              QStringLiteral("color: rgb(255, 255, 255); background-color:rgb(0,0,0);border:1px solid rgb(255,171,84);"));
    EXPECT_EQ(page->row(7)->styleSheet(), QStringLiteral("color: rgb(255, 255, 255);border:2px solid transparent;padding:1px;"));
    key(KEY_RIGHT);
    EXPECT_EQ(page->ui_select, 0);
    EXPECT_EQ(page->row(0)->styleSheet(), QStringLiteral("border:2px solid rgb(255,171,84);padding:1px;"));
    key(KEY_LEFT);
    EXPECT_EQ(page->ui_select, test_chart::kCloseRow);
    EXPECT_EQ(page->row(0)->styleSheet(), QStringLiteral("color: rgb(255, 255, 255);border:2px solid transparent;padding:1px;"));
    EXPECT_EQ(g_test_chart, page);
}

// The focus shows on every tile, the red and the green ones too: as drawn,
// a frame of the focus colour 2 px wide around the tile, and a pixel of the
// page's dark between it and the picture.
TEST_F(PictureTest, TheFocusFrameStandsApartFromEveryPicture) {
    test_chart* page = open(g_test_chart, PAGE_TEST_CHART);
    const QRgb focus = qRgb(255, 171, 84);
    for (int k = 0; k < test_chart::kPatterns; ++k) {
        SCOPED_TRACE(k);
        const QImage shot = page->grab().toImage();
        const QRect tile(page->row(k)->mapTo(page, QPoint(0, 0)), page->row(k)->size());
        const QRgb dark = shot.pixel(tile.left() - 1, tile.center().y());   // the page beside the tile
        // Into the tile from the middle of each side: the frame, then the gap.
        const QPoint in[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        const QPoint edge[4] = {{tile.left(), tile.center().y()}, {tile.right(), tile.center().y()},
                                {tile.center().x(), tile.top()}, {tile.center().x(), tile.bottom()}};
        for (int side = 0; side < 4; ++side) {
            EXPECT_EQ(shot.pixel(edge[side]), focus) << side;
            EXPECT_EQ(shot.pixel(edge[side] + in[side]), focus) << side;
            EXPECT_EQ(shot.pixel(edge[side] + 2 * in[side]), dark) << side;
        }
        key(KEY_RIGHT);
    }
}

// Every picture is drawn at the form's 50x50 wherever the focus is, before
// and after the focus has been on it: the focus frame takes room around the
// picture, never from it. Measured on the page as drawn: the pixels of a
// tile that are neither the page's dark nor the focus frame.
TEST_F(PictureTest, EveryPictureKeepsItsSizeAsTheFocusWalksTheGrid) {
    test_chart* page = open(g_test_chart, PAGE_TEST_CHART);
    const QRgb focus = qRgb(255, 171, 84);
    auto pictureSizes = [&] {
        const QImage shot = page->grab().toImage();
        std::vector<std::string> sizes;
        for (int k = 0; k < test_chart::kPatterns; ++k) {
            const QRect tile(page->row(k)->mapTo(page, QPoint(0, 0)), page->row(k)->size());
            const QRgb dark = shot.pixel(tile.left() - 1, tile.center().y());
            QRect picture;
            for (int y = tile.top(); y <= tile.bottom(); ++y)
                for (int x = tile.left(); x <= tile.right(); ++x)
                    if (shot.pixel(x, y) != dark && shot.pixel(x, y) != focus) picture |= QRect(x, y, 1, 1);
            sizes.push_back(std::to_string(picture.width()) + "x" + std::to_string(picture.height()));
        }
        return sizes;
    };
    const std::vector<std::string> form(test_chart::kPatterns, "50x50");
    EXPECT_EQ(pictureSizes(), form) << "opened";
    for (int step = 1; step <= test_chart::kCloseRow + 1; ++step) {
        key(KEY_RIGHT);
        EXPECT_EQ(pictureSizes(), form) << "focus on " << int(page->ui_select);
    }
}

TEST_F(PictureTest, EachTileWritesItsPatternWithTheFlag) {
    test_chart* page = open(g_test_chart, PAGE_TEST_CHART);
    for (int k = 0; k < 8; ++k) {
        setFlag(0);
        key(KEY_OK);
        EXPECT_EQ(byte(RAM_TEST_PATTERN), k + 1) << k;
        EXPECT_EQ(flag(), 1) << k;
        EXPECT_EQ(page->ui_select, k);   // the focus stays
        key(KEY_RIGHT);
    }
    EXPECT_EQ(panel::imageOf(child(page, "label_test6")), QStringLiteral(":/png/img_test6.png"));
}

TEST_F(PictureTest, CloseAndBackTurnThePatternOffAndReturnToTheMenu) {
    for (bool byClose : {true, false}) {
        openMenus();
        test_chart* page = open(g_test_chart, PAGE_TEST_CHART);
        key(KEY_RIGHT);
        key(KEY_OK);   // pattern 2 on
        ASSERT_EQ(byte(RAM_TEST_PATTERN), 2);
        setFlag(0);
        if (byClose) keys({KEY_LEFT, KEY_LEFT, KEY_OK});
        else key(KEY_BACK);
        EXPECT_EQ(byte(RAM_TEST_PATTERN), 0) << byClose;
        EXPECT_EQ(flag(), 1);
        EXPECT_EQ(g_test_chart, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_OPTION);
        EXPECT_NE(g_option, nullptr);
        panel::settle();
        EXPECT_FALSE(QApplication::topLevelWidgets().contains(page));
        delete g_option;
    }
}

TEST_F(PictureTest, ModeKeyLeavesThePatternOn) {
    openMenus();
    open(g_test_chart, PAGE_TEST_CHART);
    keys({KEY_RIGHT, KEY_RIGHT, KEY_OK, KEY_MODE});
    EXPECT_EQ(byte(RAM_TEST_PATTERN), 3);
    EXPECT_EQ(g_test_chart, nullptr);
    expectUserModesOnTop();
}

TEST_F(PictureTest, PatternTextsFollowALanguageChangeFromOutside) {
    test_chart* page = open(g_test_chart, PAGE_TEST_CHART);
    EXPECT_EQ(text(page, "label_red"), QString::fromUtf8("红色"));
    ram->ram_para[RAM_LANGUAGE] = LANG_RUSSIAN;
    SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
    EXPECT_EQ(g_language, LANG_RUSSIAN);
    EXPECT_EQ(text(page, "label_red"), QString::fromUtf8("Тест 1"));
    EXPECT_EQ(text(page, "label_wline"), QString::fromUtf8("Тест 8"));
    EXPECT_EQ(text(page, "Button_closetest"), QString::fromUtf8("Закрыть"));
    delete page;
    panel::shootLanguages(QStringLiteral("test_chart"), [] { return open(g_test_chart, PAGE_TEST_CHART); });
}

// ---- picture quality ----

struct EditCase {
    const char* name;
    int start;                     // value in the image (low byte) when the page opens
    std::vector<int> keys;         // after OK on row 0 (brightness)
    uint8_t flagDuringKeys;        // change flag held at this value while the keys run
    int image;                     // low byte of 0x880 afterwards
    const char* shown;
    bool written;                  // the last key wrote (flag raised by the page)
};

class QualityEdit : public PictureTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(QualityEdit, KeysGiveValueTextAndWrite) {
    const EditCase& c = GetParam();
    ram->setWord(RAM_BRIGHTNESS, uint16_t(c.start));
    quality* page = open(g_quality, PAGE_QUALITY);
    key(KEY_OK);
    ASSERT_EQ(page->edit, 1);
    for (int k : c.keys) {
        setFlag(c.flagDuringKeys);
        key(k);
    }
    EXPECT_EQ(byte(RAM_BRIGHTNESS), c.image);
    EXPECT_EQ(text(page, "lineEdit_bright"), QString::fromLatin1(c.shown));
    if (c.flagDuringKeys == 0) {
        EXPECT_EQ(flag(), c.written ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QualityEdit,
    ::testing::Values(
        EditCase{"ZeroAndLeftStaysZeroAndWrites", 0, {KEY_LEFT}, 0, 0, "0", true},
        EditCase{"HundredAndRightStaysHundred", 100, {KEY_RIGHT}, 0, 100, "100", true},
        EditCase{"StepsThenOkKeep", 40, {KEY_RIGHT, KEY_RIGHT, KEY_OK}, 0, 42, "42", true},
        EditCase{"StepsThenBackRestoresTheEntryValue", 40, {KEY_RIGHT, KEY_RIGHT, KEY_BACK}, 0, 40, "40", true},
        EditCase{"KnobWhileFlagSetChangesNothing", 40, {KEY_RIGHT, KEY_LEFT}, 1, 40, "40", false}),
    [](const ::testing::TestParamInfo<EditCase>& i) { return std::string(i.param.name); });

TEST_F(PictureTest, OkAndBackInEditWriteEvenWhileTheFlagIsSet) {
    ram->ram_para[RAM_BRIGHTNESS] = 40;
    quality* page = open(g_quality, PAGE_QUALITY);
    keys({KEY_OK, KEY_RIGHT});
    setFlag(0);   // the scaler took the step
    key(KEY_RIGHT);   // 42 accepted
    ASSERT_EQ(byte(RAM_BRIGHTNESS), 42);
    // Back with the scaler still busy: the entry value is restored and written.
    ram->ram_para[RAM_BRIGHTNESS] = 99;
    setFlag(1);
    key(KEY_BACK);
    EXPECT_EQ(page->edit, 0);
    EXPECT_EQ(byte(RAM_BRIGHTNESS), 40);
    EXPECT_EQ(text(page, "lineEdit_bright"), QStringLiteral("40"));
    EXPECT_EQ(g_quality, page);   // back ended the edit, not the page
    // OK with the flag set keeps and writes the shown value.
    key(KEY_OK);
    setFlag(0);
    key(KEY_RIGHT);
    ram->ram_para[RAM_BRIGHTNESS] = 7;
    setFlag(1);
    key(KEY_OK);
    EXPECT_EQ(byte(RAM_BRIGHTNESS), 41);
    EXPECT_EQ(page->ui_select, 0);
}

TEST_F(PictureTest, RowsWriteTheLowByteOfTheirOwnFields) {
    // Screen rows: Brightness 0x880, Sharpness 0x884, Contrast 0x882, Saturation 0x886.
    // Each word is 0x01xx: shown as 256 + xx; a step down is clamped to 100,
    // which goes into the low byte; the high byte stays.
    const unsigned fields[4] = {RAM_BRIGHTNESS, RAM_SHARPNESS, RAM_CONTRAST, RAM_SATURATION};
    for (unsigned i = 0; i < 8; ++i) ram->setWord(RAM_BRIGHTNESS + 2 * i, uint16_t(0x100 | (30 + i)));
    quality* page = open(g_quality, PAGE_QUALITY);
    EXPECT_EQ(text(page, "lineEdit_Contrast"), QStringLiteral("287"));
    for (int row = 0; row < 4; ++row) {
        unsigned char before[16];
        std::memcpy(before, ram->ram_para + RAM_BRIGHTNESS, 16);
        setFlag(0);
        keys({KEY_OK, KEY_LEFT, KEY_OK, KEY_RIGHT});
        for (unsigned off = 0; off < 16; ++off) {
            const bool mine = RAM_BRIGHTNESS + off == fields[row];
            EXPECT_EQ(ram->ram_para[RAM_BRIGHTNESS + off], mine ? 100 : before[off]) << row << " " << off;
        }
    }
    EXPECT_EQ(page->ui_select, quality::kResetRow);
    key(KEY_RIGHT);
    EXPECT_EQ(page->ui_select, 0);
    key(KEY_LEFT);
    EXPECT_EQ(page->ui_select, quality::kResetRow);
}

TEST_F(PictureTest, ResetRestoresTheBlockAndShowsIt) {
    for (unsigned off = 0; off < 16; ++off) ram->ram_para[RAM_BRIGHTNESS + off] = uint8_t(3 + off);
    quality* page = open(g_quality, PAGE_QUALITY);
    setFlag(1);   // Reset is not held back
    key(KEY_LEFT);
    key(KEY_OK);
    const uint16_t defaults[8] = {100, 50, 10, 50, 2, 64, 64, 64};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(word(RAM_BRIGHTNESS + 2 * i), defaults[i]) << i;
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(text(page, "lineEdit_bright"), QStringLiteral("100"));
    EXPECT_EQ(text(page, "lineEdit_Sharpness"), QStringLiteral("10"));
    EXPECT_EQ(text(page, "lineEdit_Contrast"), QStringLiteral("50"));
    EXPECT_EQ(text(page, "lineEdit_Saturation"), QStringLiteral("50"));
    // The next edit starts from the number shown, not a stale one.
    setFlag(0);
    keys({KEY_RIGHT, KEY_OK, KEY_LEFT});
    EXPECT_EQ(byte(RAM_BRIGHTNESS), 99);
    delete page;
    panel::shootLanguages(QStringLiteral("quality"), [] {
        quality* page = open(g_quality, PAGE_QUALITY);
        key(KEY_RIGHT);
        return page;
    });
}

TEST_F(PictureTest, QualityBackAndModeKeys) {
    openMenus();
    open(g_quality, PAGE_QUALITY);
    key(KEY_BACK);
    EXPECT_EQ(g_quality, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_IMAGE_QUALITY);
    open(g_quality, PAGE_QUALITY);
    keys({KEY_OK, KEY_MODE});
    EXPECT_EQ(g_quality, nullptr);
    expectUserModesOnTop();
}

// ---- colour temperature ----

TEST_F(PictureTest, GainsTouchOnlyTheirOwnField) {
    const unsigned fields[3] = {RAM_COLOR_TEMP_R, RAM_COLOR_TEMP_G, RAM_COLOR_TEMP_B};
    for (int i = 0; i < 3; ++i) {
        for (unsigned off = 0; off < 16; off += 2) ram->setWord(RAM_BRIGHTNESS + off, uint16_t(20 + off));
        temperature* page = open(g_temperature, PAGE_TEMPERATURE);
        for (int r = 0; r <= i; ++r) key(KEY_RIGHT);
        setFlag(0);
        keys({KEY_OK, KEY_RIGHT, KEY_OK});
        for (unsigned off = 0; off < 16; ++off) {
            const unsigned at = RAM_BRIGHTNESS + off;
            const int want = off % 2 ? 0 : at == fields[i] ? 20 + off + 1 : 20 + off;
            EXPECT_EQ(byte(at), want) << i << " " << off;
        }
        EXPECT_EQ(flag(), 1);
        page->slot_Button_back_clicked();
        panel::settle();
    }
}

TEST_F(PictureTest, PresetAboveThreeOpensAsCustomAndBackWritesTheRemembered) {
    ram->setWord(RAM_COLOR_TEMP_PRESET, 7);
    temperature* page = open(g_temperature, PAGE_TEMPERATURE);
    auto* box = child<QComboBox>(page, "comboBox_type");
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->currentText(), QString::fromUtf8("自定义"));
    keys({KEY_OK, KEY_LEFT});   // 0 -> 3, shown, not written
    EXPECT_EQ(box->currentIndex(), 3);
    EXPECT_EQ(byte(RAM_COLOR_TEMP_PRESET), 7);
    setFlag(0);
    key(KEY_BACK);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(byte(RAM_COLOR_TEMP_PRESET), 0);
    EXPECT_EQ(flag(), 1);
    keys({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});
    EXPECT_EQ(byte(RAM_COLOR_TEMP_PRESET), 2);
    EXPECT_EQ(g_temperature, page);
    key(KEY_LEFT);
    EXPECT_EQ(page->ui_select, 3);
    delete page;
    panel::shootLanguages(QStringLiteral("temperature"), [] {
        temperature* page = open(g_temperature, PAGE_TEMPERATURE);
        key(KEY_LEFT);
        return page;
    });
}

// Each caption stands on the line of its value's text, in every language.
TEST_F(PictureTest, CaptionsStandOnTheLineOfTheirValues) {
    for (uint8_t language : panel::languages()) {
        g_language = language;
        temperature* t = open(g_temperature, PAGE_TEMPERATURE);
        panel::expectCaptionsOnTheirFieldsLines(
            {{child<QLabel>(t, "label_type"), child(t, "comboBox_type")},
             {child<QLabel>(t, "label_name_red"), child(t, "lineEdit_name_red")},
             {child<QLabel>(t, "label_name_green"), child(t, "lineEdit_name_green")},
             {child<QLabel>(t, "label_name_blue"), child(t, "lineEdit_name_blue")}},
            panel::inLanguage(QStringLiteral("temperature")));
        delete t;
        quality* q = open(g_quality, PAGE_QUALITY);
        panel::expectCaptionsOnTheirFieldsLines(
            {{child<QLabel>(q, "label_bright"), child(q, "lineEdit_bright")},
             {child<QLabel>(q, "label_Sharpness"), child(q, "lineEdit_Sharpness")},
             {child<QLabel>(q, "label_Contrast"), child(q, "lineEdit_Contrast")},
             {child<QLabel>(q, "label_Saturation"), child(q, "lineEdit_Saturation")},
             {child<QLabel>(q, "label_reset"), child(q, "lineEdit_Reset")}},
            panel::inLanguage(QStringLiteral("quality")));
        delete q;
        panel::settle();
    }
}

}  // namespace
