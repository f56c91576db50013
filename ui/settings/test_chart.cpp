#include "test_chart.h"

#include <QLabel>
#include <QPushButton>

#include <iterator>
#include <vector>

#include "core/qevrampara.h"
#include "ui/frame/option.h"
#include "ui/frame/panel.h"
#include "ui_test_chart.h"

test_chart* g_test_chart = nullptr;

namespace {

// A tile's focus: a frame of 2 px a pixel apart from its picture, which
// shows as well on the red and green pictures as on the dark page (drawn on
// the picture's edge it merged with them). At rest the frame's room stays,
// so that the picture keeps its place.
const QString kTileRest = QStringLiteral("color: rgb(255, 255, 255);border:2px solid transparent;padding:1px;");
const QString kTileFocused = QStringLiteral("border:2px solid rgb(255,171,84);padding:1px;");
// The tiles take that room around the form's pictures, the names under
// them the room below.
constexpr int kTileFrame = 3, kNameDrop = 2;
const QString kCloseRest = QStringLiteral("color: rgb(255, 255, 255);background-color:rgb(0,0,0);border:1px solid rgb(255,255,255);");
const QString kCloseFocused = QStringLiteral("color: rgb(255, 255, 255); background-color:rgb(0,0,0);border:1px solid rgb(255,171,84);");

// Pattern names; Russian and Vietnamese number the patterns (1..8).
const PageText kTexts[] = {
    {"label_testimage", {"测试图", "Test pattern", "Тестовый образец", "Biểu đồ kiểm tra"}},
    {"Button_closetest", {"关闭测试图", "Close", "Закрыть", "Đóng"}},
};
const char* const kPatternNames[test_chart::kPatterns][2] = {
    {"红色", "Red"},   {"绿色", "Green"},      {"蓝色", "Blue"},          {"白色", "White"},
    {"黑色", "Black"}, {"色带", "Colour bar"}, {"竖线", "Vertical line"}, {"横线", "Horizontal line"},
};
const char* const kNumbered[2] = {"Тест %1", "Kiểm tra %1"};
// Each name is centred under its picture, as wide as the grid's step leaves
// it ("Kiểm tra 1" needs 58 px at the 11 px its marks need); the eight are
// drawn at one size.
constexpr int kNameWidth = 68;

}  // namespace

test_chart::test_chart(QWidget* parent) : SettingsPage("test_chart", parent), ui(new Ui::test_chart) {
    ui->setupUi(this);
    QLabel* const tiles[kPatterns] = {ui->label_test1, ui->label_test2, ui->label_test3, ui->label_test4,
                                      ui->label_test5, ui->label_test6, ui->label_test7, ui->label_test8};
    QLabel* const names[kPatterns] = {ui->label_red,   ui->label_green, ui->label_blue,  ui->label_white,
                                      ui->label_black, ui->label_color, ui->label_hline, ui->label_wline};
    for (uint8_t i = 0; i < kPatterns; ++i) {
        tiles[i]->setScaledContents(true);
        panel::setPixmap(tiles[i], panel::image(QStringLiteral("img_test%1").arg(i + 1)));
        const QRect tile = tiles[i]->geometry();
        names[i]->setGeometry(tile.center().x() + 1 - kNameWidth / 2, names[i]->y() + kNameDrop, kNameWidth,
                              names[i]->height());
        tiles[i]->setGeometry(tile.adjusted(-kTileFrame, -kTileFrame, kTileFrame, kTileFrame));
    }
    menulist_init();
    language_changed();
}

test_chart::~test_chart() {
    delete ui;
    panel::release(g_test_chart, this);
}

void test_chart::menulist_init() {
    rows_ = {ui->label_test1, ui->label_test2, ui->label_test3, ui->label_test4, ui->label_test5,
             ui->label_test6, ui->label_test7, ui->label_test8, ui->Button_closetest};
    ui_select = 0;
    // Every tile at rest takes the focus frame's room around its picture
    // too, so that no picture changes its size as the focus comes and goes.
    for (size_t row = 0; row < rows_.size(); ++row) styleRow(int(row), row == ui_select ? RowLook::Focused : RowLook::Rest);
}

void test_chart::language_changed() {
    applyTexts(this, kTexts);
    QLabel* const labels[kPatterns] = {ui->label_red,   ui->label_green, ui->label_blue,  ui->label_white,
                                       ui->label_black, ui->label_color, ui->label_hline, ui->label_wline};
    const int column = languageColumn();
    for (uint8_t i = 0; i < kPatterns; ++i) {
        QString text;
        if (column == LANG_CHINESE || column == LANG_ENGLISH) text = QString::fromUtf8(kPatternNames[i][column]);
        else text = QString::fromUtf8(kNumbered[column - LANG_RUSSIAN]).arg(i + 1);
        setFittedText(labels[i], text);
    }
    panel::fitAsOne(std::vector<QWidget*>(std::begin(labels), std::end(labels)));
}

void test_chart::syncUpdate() {
    if (languageChanged()) language_changed();
}

void test_chart::styleRow(int row, RowLook look) {
    const bool focused = look != RowLook::Rest;
    if (row == kCloseRow) rows_[size_t(row)]->setStyleSheet(focused ? kCloseFocused : kCloseRest);
    else rows_[size_t(row)]->setStyleSheet(focused ? kTileFocused : kTileRest);
}

void test_chart::writePattern(uint8_t value) {
    ParaWriteLock lock;
    QevRamPara::pInstance()->ram_para[RAM_TEST_PATTERN] = value;
}

void test_chart::slot_Button_on_clicked() { writePattern(ui_select < kPatterns ? uint8_t(ui_select + 1) : 0); }

void test_chart::slot_Button_back_clicked() {
    writePattern(0);
    returnTo(g_test_chart, PAGE_OPTION, g_option);
}

void test_chart::okKey() {
    if (ui_select < kPatterns) slot_Button_on_clicked();
    else slot_Button_back_clicked();
}

void test_chart::modeKey() {
    leaveForUserModes(g_test_chart);
}
