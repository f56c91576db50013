// Shared fixture of the source switch and input crop page tests: the panel
// with an empty crop table, HDMI1 live at 1920x1080@60, and helpers that
// fill input timings and crop entries. Every page of these tests is
// forgotten at the end.
#pragma once

#include <QLabel>
#include <QTextDocument>

#include <string>

#include "names_apart.h"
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
    // Names a PC gave two sources and a crop of HDMI1 (table entry 0) that
    // start with capitals carrying two marks ("Ống", "Ấn", "Ầm"), which need
    // 15 px to read apart and rise above the line.
    void writeNamesWithMarkedCapitals() {
        writeFile("/data/configs/alias.json",
                  R"({"namelist": {"source": [{"id": 2, "valid": "on", "name": "Ống kính"},)"
                  R"( {"id": 3, "valid": "on", "name": "Ấn Độ"}],)"
                  R"( "crop": [{"id": 0, "valid": "on", "name": "Ầm thanh trái"}]}})");
    }
    // Long names a PC gave the six sources, in list position order
    // (HDMI1..EXT): a set of Russian and Vietnamese names whose marks need
    // 13 px, two names alike up to their last letter; a set with a capital
    // whose marks need 15 px; and Chinese, Russian and Vietnamese names,
    // two pairs alike up to their end (namesAlikeToTheirEnd).
    static QStringList longSourceNames(int set = 0) {
        if (set == 2) return namesAlikeToTheirEnd();
        if (set == 1)
            return {QString::fromUtf8("Подиум левый"), QString::fromUtf8("Ầm thanh sân khấu"),
                    QString::fromUtf8("Видеостена"), QString::fromUtf8("Đèn chiếu phía sau"),
                    QString::fromUtf8("Ưu tiên màn hình"), QString::fromUtf8("Широкоформатный экран")};
        return {QString::fromUtf8("Máy chiếu sân khấu"), QString::fromUtf8("Камера левая"),
                QString::fromUtf8("Tầng hai phía trước"), QString::fromUtf8("Проектор зал 1"),
                QString::fromUtf8("Проектор зал 2"), QString::fromUtf8("Экран в фойе")};
    }
    void writeLongSourceNames(int set = 0) {
        const QStringList names = longSourceNames(set);
        const int ids[] = {SRC_HDMI1, SRC_HDMI2, SRC_HDMI3, SRC_HDMI4, SRC_DVI, SRC_EXT};
        std::string list;
        for (int p = 0; p < names.size(); ++p)
            list += std::string(p ? ", " : "") + R"({"id": )" + std::to_string(ids[p]) + R"(, "valid": "on", "name": ")" +
                    names[p].toStdString() + R"("})";
        writeFile("/data/configs/alias.json", R"({"namelist": {"source": [)" + list + "]}}");
    }
    // The names the source row of `page` shows, in position order, each
    // without its count (which ends it: "(1)").
    static QStringList rowNames(const QWidget* page) {
        QStringList shown;
        for (int p = 0; p < int(RAM_SOURCE_COUNT); ++p) {
            const QLabel* label = page->findChild<QLabel*>(QStringLiteral("sourcelistseq%1name").arg(p));
            if (!label) return shown;
            QTextDocument doc;
            doc.setHtml(label->text());
            QString text = doc.toPlainText().trimmed();
            EXPECT_TRUE(text.endsWith(QStringLiteral("(1)"))) << text.toStdString();
            text.chop(3);
            shown << text.trimmed();
        }
        return shown;
    }
    // The source row of `page` keeps of each name the letters that tell it
    // apart: the whole name, or its first letters and more (five at least),
    // cut with an ellipsis; none reads as another; each is followed by its
    // count.
    static void expectRowTellsNamesApart(const QWidget* page, const QStringList& names) {
        expectNamesToldApart(rowNames(page), names);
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
