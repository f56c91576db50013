// The smart-mapping wizard driven by the panel's keys: what it hands to the
// FPGA manager (line_type, g_jyfile_name, the mapping value, then the
// operation word), the numbers it refuses, the port grids, the scan-file
// list and the busy rule.
#include <QAbstractButton>
#include <QFontInfo>
#include <QImage>
#include <QPushButton>
#include <QSet>
#include <QToolButton>

#include <cstdio>
#include <map>
#include <set>

#include "card_pages_fixture.h"
#include "core/syncupdate.h"
#include "support/keypad_shots.h"

namespace {

using panel::KEY_BACK;
using panel::KEY_LEFT;
using panel::KEY_MODE;
using panel::KEY_OK;
using panel::KEY_RIGHT;

const char kRed[] = "border:1px solid rgb(255,0,0)";
const char kFocus[] = "border:1px solid rgb(255,171,84)";

class SmartMappingTest : public CardPageTest {
protected:
    // From the function list into quick setup and on to step 3 (Next, Next).
    void toStep3() {
        panel::press({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // step 1: Button_next
        panel::press({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // step 2: Button_next_2
    }
    void writeScanFiles(const std::string& folder, int n, const std::string& prefix) {
        for (int i = 0; i < n; ++i) writeFile(folder + prefix + std::to_string(i) + ".jyfile", "x");
    }
    static constexpr int kUnbounded = 1 << 20;
    // Pixels a name keeps free between its letters and a highlight's border.
    static constexpr int kNameClearOfBorder = 2;
    // The extent of what a routing button draws of its picture: the button
    // drawn without its text (the picture keeps its size), the pixels inside
    // its border that differ from its background.
    static QSize drawnPicture(QToolButton* b) {
        const QString text = b->text();
        b->setText(QString());
        const QImage image = b->grab().toImage();
        b->setText(text);
        const QRgb background = image.pixel(image.width() / 2, 1 + 1);
        QRect ink;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x)
                if (image.pixel(x, y) != background) ink |= QRect(x, y, 1, 1);
        return ink.size();
    }
    // A file row drawn with a highlight's border (focused or selected): the
    // pixels its name's letters leave free between them and the border, at
    // the left and at the right (the letters: pixels inside the border that
    // differ from the highlight's background). -1 for a row with no border.
    static std::pair<int, int> nameClearOfBorder(QLabel* row) {
        const QImage image = row->grab().toImage();
        const QRgb border = image.pixel(0, image.height() / 2);
        const QRgb background = image.pixel(1, 1 + 1);
        if (border == background) return {-1, -1};
        QRect ink;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x)
                if (image.pixel(x, y) != background) ink |= QRect(x, y, 1, 1);
        return {ink.left() - 1, image.width() - 2 - ink.right()};
    }
    QStringList rowTexts(SmartMapping* page) const {
        QStringList out;
        for (QLabel* l : page->fileRows()) out << l->text();
        return out;
    }
};

TEST_F(SmartMappingTest, FreshPageThenSendWithoutEditsHandsOverTheDefaults) {
    openPanel();
    manager();
    SmartMapping* page = openSmartMapping();
    EXPECT_EQ(stackOf(page), SmartMapping::STACK_CABINET);
    EXPECT_EQ(page->function_index, SmartMapping::FUNC_QUICK);
    EXPECT_EQ(in<QLineEdit>(page, "lineEdit_X")->text(), "128");
    EXPECT_EQ(in<QLineEdit>(page, "lineEdit_Y")->text(), "96");
    EXPECT_EQ(line_type.route_way, 1);
    EXPECT_EQ(line_type.port, 0);

    toStep3();
    EXPECT_EQ(stackOf(page), SmartMapping::STACK_SCREEN);
    EXPECT_EQ(line_type.width, 128);
    EXPECT_EQ(line_type.height, 96);
    EXPECT_EQ(g_send_para.operation(), 0);
    panel::press({KEY_LEFT, KEY_OK});   // wraps from rows to Button_send
    EXPECT_EQ(line_type.width, 128);
    EXPECT_EQ(line_type.height, 96);
    EXPECT_EQ(line_type.offset_x, 0);
    EXPECT_EQ(line_type.offset_y, 0);
    EXPECT_EQ(line_type.port, 0);
    EXPECT_EQ(line_type.rows, 1);
    EXPECT_EQ(line_type.cols, 1);
    EXPECT_EQ(line_type.route_way, 1);
    EXPECT_EQ(g_send_para.word(), 0x0001);
    ASSERT_NE(g_qround_bar, nullptr);
    EXPECT_TRUE(g_qround_bar->isVisible());

    // Busy: back and mode do nothing until the manager reports 100.
    panel::press({KEY_BACK, KEY_BACK, KEY_BACK, KEY_MODE});
    EXPECT_EQ(g_smartmapping, page);
    EXPECT_EQ(g_custommode, nullptr);
    emit page->sig_qround_bar_update(40);
    EXPECT_EQ(g_qround_bar->value(), 40);
    emit page->sig_qround_bar_update(100);
    EXPECT_EQ(g_qround_bar, nullptr);
    panel::press({KEY_BACK, KEY_BACK, KEY_BACK});   // step 3 -> step 2 -> step 1 -> list
    EXPECT_EQ(page->inside, 0);
    panel::press(KEY_BACK);
    EXPECT_EQ(g_smartmapping, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_OPTION);
}

// The busy rule in every state of the wizard: while the ring shows, back and
// the mode key change nothing (the function, its step, its grids and the page
// shown stay, the page stays open); once the ring has closed back acts again.
TEST_F(SmartMappingTest, BackAndModeDoNothingWhileTheRingShowsInEveryState) {
    openPanel();
    manager();
    writeScanFiles("/data/smartmapping/", 1, "hall_");
    const std::vector<int> step3 = {KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_OK};
    auto plus = [](std::vector<int> keys, std::initializer_list<int> more) {
        keys.insert(keys.end(), more);
        return keys;
    };
    struct State {
        const char* what;
        std::vector<int> keys;   // from a fresh page
    };
    const State states[] = {
        {"function list", {}},
        {"quick setup step 1", {KEY_OK}},
        {"quick setup step 2", {KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK}},
        {"quick setup port grid", {KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK, KEY_OK}},
        {"quick setup step 3", step3},
        {"routing grid", plus(step3, {KEY_RIGHT, KEY_RIGHT, KEY_OK})},
        {"load scan port page", {KEY_RIGHT, KEY_OK}},
        {"load scan port grid", {KEY_RIGHT, KEY_OK, KEY_OK}},
        {"load scan file page", {KEY_RIGHT, KEY_OK, KEY_LEFT, KEY_OK}},
        {"curing parameter", {KEY_LEFT, KEY_LEFT, KEY_OK}},
        {"mapping switch", {KEY_LEFT, KEY_OK}},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.what);
        SmartMapping* page = openSmartMapping();
        for (int k : s.keys) panel::press(k);
        auto state = [page] {
            return std::vector<int>{page->inside,     page->function_index, page->quick_step, page->port_grid,
                                    page->route_grid, page->file_page,      page->scan_grid,  stackOf(page)};
        };
        const std::vector<int> before = state();
        QRoundProgressBar::create_qround_bar(page);
        ASSERT_NE(g_qround_bar, nullptr);
        panel::press({KEY_BACK, KEY_MODE});
        ASSERT_EQ(g_smartmapping, page);
        EXPECT_EQ(g_custommode, nullptr);
        EXPECT_NE(g_qround_bar, nullptr);
        EXPECT_EQ(state(), before);
        g_qround_bar->para_sync(100);
        ASSERT_EQ(g_qround_bar, nullptr);
        panel::press(KEY_BACK);
        EXPECT_TRUE(g_smartmapping == nullptr || state() != before);
        delete g_smartmapping;
        panel::settle();
    }
}

TEST_F(SmartMappingTest, WithoutAnFpgaManagerNothingIsPostedAndNoRingShows) {
    openPanel();
    SmartMapping* page = openSmartMapping();
    toStep3();
    panel::press({KEY_LEFT, KEY_OK});
    EXPECT_EQ(g_send_para.operation(), 0);
    EXPECT_EQ(g_qround_bar, nullptr);
    panel::press({KEY_BACK, KEY_BACK, KEY_BACK, KEY_BACK});
    EXPECT_EQ(g_smartmapping, nullptr) << page;
}

TEST_F(SmartMappingTest, NumbersOutsideTheirRangeAreRefusedAtTheirField) {
    struct Case {
        const char* field;
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"lineEdit_line", "300", false},    {"lineEdit_line", "0", false},      {"lineEdit_line", "", false},
        {"lineEdit_column", "256", false},  {"lineEdit_X", "0", false},         {"lineEdit_Y", "70000", false},
        {"lineEdit_horzion", "65536", false}, {"lineEdit_vert", "abc", false},  {"lineEdit_line", "255", true},
        {"lineEdit_X", "65535", true},      {"lineEdit_vert", "65535", true},
    };
    openPanel();
    manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.text + "\"");
        resetRequest();
        SmartMapping* page = openSmartMapping();
        const bool cabinet = std::string(c.field) == "lineEdit_X" || std::string(c.field) == "lineEdit_Y";
        QLineEdit* edit = in<QLineEdit>(page, c.field);
        if (cabinet) {
            edit->setText(QString::fromLatin1(c.text));
            panel::press({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});
        } else {
            toStep3();
            edit->setText(QString::fromLatin1(c.text));
            panel::press({KEY_LEFT, KEY_OK});
        }
        if (c.accepted) {
            EXPECT_FALSE(edit->styleSheet().contains(kRed));
            if (cabinet) {
                EXPECT_EQ(stackOf(page), SmartMapping::STACK_PORT);
                EXPECT_EQ(c.field[9] == 'X' ? line_type.width : line_type.height, QString::fromLatin1(c.text).toInt());
            } else {
                EXPECT_EQ(g_send_para.operation(), SEND_OP_SMART_MAPPING);
                if (c.field[9] == 'l') EXPECT_EQ(line_type.rows, 255);
                else EXPECT_EQ(line_type.offset_y, 65535);
            }
        } else {
            EXPECT_TRUE(edit->styleSheet().contains(kRed));
            EXPECT_EQ(g_send_para.operation(), 0);
            EXPECT_EQ(g_qround_bar, nullptr);
            EXPECT_EQ(stackOf(page), cabinet ? SmartMapping::STACK_CABINET : SmartMapping::STACK_SCREEN);
            if (cabinet) {
                EXPECT_EQ(line_type.width, 0);
                EXPECT_EQ(line_type.height, 0);
            } else {
                EXPECT_EQ(line_type.rows, 0);
                EXPECT_EQ(line_type.offset_x, 0);
            }
            // The focus is on the bad field: OK opens the keypad for it.
            panel::run({panel::key(KEY_OK), panel::check([edit] {
                            EXPECT_EQ(g_lineedit, edit);
                            g_numberkeyboard->on_Button_close_clicked();
                        })});
        }
        if (g_qround_bar) emit page->sig_qround_bar_update(100);
        delete page;
    }
}

TEST_F(SmartMappingTest, TypedNumbersArriveThroughTheKeypad) {
    openPanel();
    manager();
    SmartMapping* page = openSmartMapping();
    toStep3();
    // Rows 300 typed on the keypad: refused at Send; 12 accepted.
    panel::run({panel::key(KEY_OK), panel::typeOnKeypad(QStringLiteral("300"))});
    EXPECT_EQ(in<QLineEdit>(page, "lineEdit_line")->text(), "300");
    EXPECT_EQ(g_numberkeyboard->titleText(), "箱体行数");
    panel::press({KEY_LEFT, KEY_OK});
    EXPECT_EQ(g_send_para.operation(), 0);
    EXPECT_EQ(page->quick_focus[2], 0);
    panel::run({panel::key(KEY_OK), panel::typeOnKeypad(QStringLiteral("12"))});
    panel::press({KEY_LEFT, KEY_OK});
    EXPECT_EQ(line_type.rows, 12);
    EXPECT_EQ(g_send_para.word(), SEND_OP_SMART_MAPPING);
}

// The routing pictures are the only way to tell the routes apart: the
// Vietnamese and the Chinese grids draw them at least as large as the
// others, measured on the pixels each button draws its picture with.
TEST_F(SmartMappingTest, RoutePicturesKeepTheChineseSizeInEveryLanguage) {
    openPanel();
    std::map<uint8_t, QSize> smallest;
    for (uint8_t language : panel::languages()) {
        g_language = language;
        SmartMapping* page = openSmartMapping();
        toStep3();
        panel::press({KEY_RIGHT, KEY_RIGHT, KEY_OK});   // the routing grid
        ASSERT_EQ(stackOf(page), SmartMapping::STACK_ROUTES);
        QSize least(kUnbounded, kUnbounded);
        for (int i = 1; i <= 16; ++i) {
            auto* b = in<QToolButton>(page, QStringLiteral("Button_route%1").arg(i).toLatin1().constData());
            least = least.boundedTo(drawnPicture(b));
        }
        smallest[language] = least;
        delete page;
        panel::settle();
    }
    // Every language's pictures keep the Chinese size, the form's.
    for (const auto& each : smallest) {
        EXPECT_GE(each.second.width(), smallest[LANG_CHINESE].width()) << int(each.first);
        EXPECT_GE(each.second.height(), smallest[LANG_CHINESE].height()) << int(each.first);
    }
    for (uint8_t large : {LANG_VIETNAMESE, LANG_CHINESE})
        for (const auto& other : smallest) {
            EXPECT_GE(smallest[large].width(), other.second.width()) << int(large) << " against " << int(other.first);
            EXPECT_GE(smallest[large].height(), other.second.height()) << int(large) << " against " << int(other.first);
        }
}

TEST_F(SmartMappingTest, RoutingGridChoosesThePatternAndCancelKeepsIt) {
    openPanel();
    SmartMapping* page = openSmartMapping();
    toStep3();
    panel::press({KEY_RIGHT, KEY_RIGHT, KEY_OK});   // Button_route
    EXPECT_EQ(stackOf(page), SmartMapping::STACK_ROUTES);
    panel::press({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // pattern 5
    EXPECT_EQ(line_type.route_way, 5);
    EXPECT_EQ(stackOf(page), SmartMapping::STACK_SCREEN);
    EXPECT_EQ(panel::imageOf(in(page, "Button_route")), ":/png/line5.png");
    EXPECT_EQ(in<QPushButton>(page, "Button_route")->text(), "走线5");
    panel::press({KEY_OK, KEY_LEFT, KEY_OK});   // the grid opens on pattern 5: left is 4
    EXPECT_EQ(line_type.route_way, 4);
    panel::press({KEY_OK, KEY_LEFT, KEY_BACK});  // back leaves the grid without a change
    EXPECT_EQ(line_type.route_way, 4);
    panel::press({KEY_OK, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_OK});   // 4, 3, 2, 1, then Cancel
    EXPECT_EQ(line_type.route_way, 4);
    EXPECT_EQ(stackOf(page), SmartMapping::STACK_SCREEN);
    EXPECT_TRUE(in(page, "Button_route")->styleSheet().contains(kFocus));
}

TEST_F(SmartMappingTest, PortGridsAndTheirBackKeys) {
    openPanel();
    manager();
    SmartMapping* page = openSmartMapping();
    panel::press({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // to step 2, group 1-8 focused
    EXPECT_EQ(in<QPushButton>(page, "Button_wlan1")->text(), "网口1~8");
    panel::press({KEY_RIGHT, KEY_OK});                      // group 9-16, into its grid
    EXPECT_TRUE(page->port_grid);
    EXPECT_EQ(line_type.port, 8);
    panel::press(KEY_LEFT);                                 // tile 0 -> tile 7
    EXPECT_EQ(page->tile, 7);
    EXPECT_EQ(line_type.port, 15);
    EXPECT_EQ(in<QLabel>(page->portGrid(), "tile_text7")->text(), "LED16");
    panel::press(KEY_BACK);                                 // leaves the grid: port before it
    EXPECT_FALSE(page->port_grid);
    EXPECT_EQ(line_type.port, 0);
    panel::press({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // choose tile 2 of 9-16
    EXPECT_EQ(line_type.port, 10);
    EXPECT_EQ(page->saved_port, 10);
    panel::press({KEY_OK, KEY_RIGHT, KEY_BACK});            // in again, move, back: the chosen port stays
    EXPECT_EQ(line_type.port, 10);

    // Load scan: back leaves the port where the knob left it until a tile was chosen.
    writeFile("/data/smartmapping/a.jyfile", "x");
    panel::press({KEY_BACK, KEY_BACK});                     // step 1, function list
    page->language_changed();
    ASSERT_GT(page->scan_file_count, 0);
    panel::press({KEY_RIGHT, KEY_OK});                      // Load scan, port page: group 9-16 focused
    EXPECT_EQ(stackOf(page), SmartMapping::STACK_SCAN_PORT);
    EXPECT_EQ(page->scan_focus, 1);
    panel::press({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_BACK});
    EXPECT_EQ(line_type.port, 11);                          // no tile chosen: where the knob left it
    panel::press({KEY_OK, KEY_RIGHT, KEY_OK});              // tile 1 chosen
    EXPECT_EQ(line_type.port, 9);
    panel::press({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_BACK});
    EXPECT_EQ(line_type.port, 9);
}

TEST_F(SmartMappingTest, WithoutScanFilesTheKnobSkipsLoadScanBothWays) {
    openPanel();
    SmartMapping* page = openSmartMapping();
    EXPECT_EQ(page->scan_file_count, 0);
    EXPECT_TRUE(in(page, "Button_loadscan")->styleSheet().startsWith("background-color: gray"));
    panel::press(KEY_RIGHT);
    EXPECT_EQ(page->function_index, SmartMapping::FUNC_CURE);
    EXPECT_EQ(stackOf(page), SmartMapping::STACK_CURE);
    panel::press(KEY_LEFT);
    EXPECT_EQ(page->function_index, SmartMapping::FUNC_QUICK);
    EXPECT_TRUE(in(page, "Button_loadscan")->styleSheet().startsWith("background-color: gray"));
    panel::press({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT});        // cure, mapping, quick setup
    EXPECT_EQ(page->function_index, SmartMapping::FUNC_QUICK);

    // One file on the stick makes it usable.
    writeFile("/mnt/usb1/wall.jyfile", "x");
    page->language_changed();
    EXPECT_EQ(page->scan_file_count, 1);
    panel::press(KEY_RIGHT);
    EXPECT_EQ(page->function_index, SmartMapping::FUNC_LOAD_SCAN);
    EXPECT_EQ(stackOf(page), SmartMapping::STACK_SCAN_PORT);
}

TEST_F(SmartMappingTest, FileListPagesColoursAndLoad) {
    openPanel();
    manager();
    writeScanFiles("/data/smartmapping/", 2, "dev");
    writeScanFiles("/mnt/usb1/", 5, "usb");
    writeFile("/mnt/usb1/notes.txt", "not a scan file");
    SmartMapping* page = openSmartMapping();
    panel::press({KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // Load scan, Button_next_5
    ASSERT_EQ(stackOf(page), SmartMapping::STACK_SCAN_FILES);
    EXPECT_EQ(page->device_count, 2);
    EXPECT_EQ(page->total_count, 7);
    EXPECT_EQ(page->last_file_page, 2);

    std::set<QString> seen;
    const int rowsPerPage[3] = {3, 3, 1};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(page->fileRows().size(), rowsPerPage[p]);
        EXPECT_EQ(page->previousArrow() != nullptr, p > 0);
        EXPECT_EQ(page->nextArrow() != nullptr, p < 2);
        for (int k = 0; k < rowsPerPage[p]; ++k) {
            QLabel* row = page->fileRows()[k];
            const bool device = 3 * p + k < 2;
            EXPECT_EQ(row->text().startsWith(device ? "dev" : "usb"), true) << row->text().toStdString();
            EXPECT_TRUE(row->styleSheet().contains(device ? "color: #FFFFFF" : "color: #00FF00"));
            seen.insert(row->text());
        }
        EXPECT_TRUE(page->fileRows()[0]->styleSheet().contains(kFocus));
        for (int k = 0; k < rowsPerPage[p]; ++k) panel::press(KEY_RIGHT);   // past the last row: next page
    }
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(page->file_page_index, 0);                    // after the last page, the first again

    // OK chooses the focused row (row 1 of page 0), Load posts operation 2.
    panel::press({KEY_RIGHT, KEY_OK});
    EXPECT_EQ(jyfile_name(), "/data/smartmapping/" + page->fileRows()[1]->text());
    EXPECT_EQ(page->list_focus, 1);
    panel::press(KEY_OK);
    EXPECT_EQ(g_send_para.word(), SEND_OP_LOAD_SCAN);
    ASSERT_NE(g_qround_bar, nullptr);

    // Busy: a stick change leaves the list and the chosen file alone.
    const QString chosen = jyfile_name();
    const QStringList rows = rowTexts(page);
    writeScanFiles("/mnt/usb1/", 3, "late");
    page->syncUpdate(SYNC_USB_MOUNTED);
    EXPECT_EQ(jyfile_name(), chosen);
    EXPECT_EQ(rowTexts(page), rows);
    EXPECT_EQ(page->total_count, 7);
    emit page->sig_qround_bar_update(100);

    // Idle: 101 and 102 rebuild the shown list at row 0.
    for (int code : {SYNC_USB_REMOVED, SYNC_USB_MOUNTED}) {
        page->syncUpdate(code);
        EXPECT_EQ(page->total_count, 10) << code;
        EXPECT_EQ(page->selected_row, 0) << code;
        EXPECT_EQ(page->list_focus, 0) << code;
        EXPECT_EQ(stackOf(page), SmartMapping::STACK_SCAN_FILES);
        EXPECT_EQ(jyfile_name(), page->file_list[0]);
    }
}

TEST_F(SmartMappingTest, ListsHoldAtMostAHundredFilesAndAnEmptyListLoadsNothing) {
    openPanel();
    manager();
    writeScanFiles("/data/smartmapping/", 60, "d");
    writeScanFiles("/mnt/usb1/", 60, "u");
    SmartMapping* page = openSmartMapping();
    panel::press({KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});
    EXPECT_EQ(page->device_count, 60);
    EXPECT_EQ(page->total_count, 100);
    EXPECT_EQ(page->file_list.size(), 100);
    EXPECT_EQ(page->last_file_page, 33);

    // Every file gone: "No loaded file!", nothing chosen, Load posts nothing.
    for (int i = 0; i < 60; ++i) {
        std::remove(host("/data/smartmapping/d" + std::to_string(i) + ".jyfile").c_str());
        std::remove(host("/mnt/usb1/u" + std::to_string(i) + ".jyfile").c_str());
    }
    g_language = LANG_ENGLISH;
    page->syncUpdate(SYNC_USB_REMOVED);
    ASSERT_NE(page->emptyListLabel(), nullptr);
    EXPECT_EQ(page->emptyListLabel()->text(), "No loaded file!");
    EXPECT_TRUE(jyfile_name().isEmpty());
    EXPECT_EQ(page->button_index, 0);                       // focus on Previous
    // The emptied list read in every language.
    for (uint8_t language : panel::languages()) {
        g_language = language;
        page->language_changed();
        panel::shootInLanguage(page, QStringLiteral("smartmapping_scan_files_empty"));
    }
    g_language = LANG_ENGLISH;
    panel::press({KEY_RIGHT, KEY_OK});                      // Load
    EXPECT_EQ(g_send_para.operation(), 0);
    EXPECT_EQ(g_qround_bar, nullptr);
    panel::press({KEY_LEFT, KEY_OK});                       // Previous: the port page
    EXPECT_EQ(stackOf(page), SmartMapping::STACK_SCAN_PORT);
}

// A file name is shown as it is named: markup in it is not drawn, a name
// that is not ASCII reads as the file system gives it, and choosing it hands
// over its path.
TEST_F(SmartMappingTest, FileNamesShowAsTheyAreNamed) {
    openPanel();
    manager();
    const QStringList names = {QStringLiteral("<h1><u>BIG.jyfile"), QStringLiteral("扫描参数.jyfile"),
                               QStringLiteral("Ünïcode_latin1.jyfile")};
    for (const QString& n : names) writeFile("/mnt/usb1/" + n.toStdString(), "x");
    for (uint8_t language : panel::languages()) {
        g_language = language;
        SmartMapping* page = openSmartMapping();
        panel::press({KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // Load scan, Button_next_5
        ASSERT_EQ(stackOf(page), SmartMapping::STACK_SCAN_FILES);
        ASSERT_EQ(page->fileRows().size(), names.size());
        const QStringList shown = rowTexts(page);
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()), QSet<QString>(names.begin(), names.end()));
        for (QLabel* row : page->fileRows()) {
            SCOPED_TRACE(row->text().toStdString());
            // Drawn as plain text, one line of the row's font: a heading would
            // stand taller than its row and spill out of it.
            EXPECT_LE(row->sizeHint().height(), row->height());
        }
        panel::shootInLanguage(page, QStringLiteral("smartmapping_odd_file_names"));
        // OK on the focused row (row 0) chooses it.
        panel::press(KEY_OK);
        EXPECT_EQ(jyfile_name(), "/mnt/usb1/" + page->fileRows()[0]->text());
        delete page;
        panel::settle();
        resetRequest();
    }
}

// A long file name is cut in the middle of its row, keeping its end, in
// every row style (resting, focused, selected) and every language; choosing
// it hands over its whole path.
TEST_F(SmartMappingTest, LongFileNamesAreElidedInTheirRows) {
    openPanel();
    manager();
    const std::string device = "scan_parameters_of_the_left_stage_wall_cabinets_2024.jyfile";
    const std::string usb = "Tham_số_quét_màn_hình_sân_khấu_chính_phía_trước.jyfile";
    writeFile("/data/smartmapping/" + device, "x");
    writeFile("/mnt/usb1/" + usb, "x");
    for (uint8_t language : panel::languages()) {
        g_language = language;
        SmartMapping* page = openSmartMapping();
        panel::press({KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // Load scan, Button_next_5
        ASSERT_EQ(stackOf(page), SmartMapping::STACK_SCAN_FILES);
        ASSERT_EQ(page->fileRows().size(), 2);
        for (QLabel* row : page->fileRows()) {
            EXPECT_TRUE(row->text().contains(QChar(0x2026))) << row->text().toStdString();
            EXPECT_TRUE(row->text().endsWith(QStringLiteral(".jyfile"))) << row->text().toStdString();
        }
        panel::shootInLanguage(page, QStringLiteral("smartmapping_long_file_names"));
        panel::press(KEY_RIGHT);   // the second row focused, the first selected
        panel::shootInLanguage(page, QStringLiteral("smartmapping_long_file_names_second"));
        panel::press(KEY_OK);      // chosen
        EXPECT_EQ(jyfile_name(), QString::fromStdString("/mnt/usb1/" + usb));
        delete page;
        panel::settle();
        resetRequest();
    }
}

// A focused or chosen row draws its name 2 px clear of the highlight's
// border, at both ends, in every language: long names cut to the row, of
// the device and of the stick, in a list at the form's size (the stick's
// name there filled its row up to the border) and in one raised for marks.
TEST_F(SmartMappingTest, AHighlightedRowsNameStandsClearOfItsBorder) {
    openPanel();
    manager();
    const std::vector<std::vector<std::string>> lists = {
        {"/data/smartmapping/scan_parameters_of_the_left_stage_wall_cabinets_2024.jyfile",
         "/mnt/usb1/arena_ribbon_board_north_side_terminal_A.jyfile"},
        {"/data/smartmapping/scan_parameters_of_the_left_stage_wall_cabinets_2024.jyfile",
         "/mnt/usb1/arena_ribbon_board_north_side_terminal_A.jyfile",
         "/mnt/usb1/Tham_số_quét_màn_hình_sân_khấu_chính_phía_trước.jyfile"},
    };
    for (const std::vector<std::string>& files : lists) {
        for (const std::string& f : files) writeFile(f, "x");
        for (uint8_t language : panel::languages()) {
            g_language = language;
            SmartMapping* page = openSmartMapping();
            panel::press({KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // Load scan, Button_next_5
            ASSERT_EQ(page->fileRows().size(), int(files.size()));
            auto expectClear = [page](int row, const char* state) {
                QLabel* label = page->fileRows().at(row);
                const std::pair<int, int> clear = nameClearOfBorder(label);
                ASSERT_GE(clear.first, 0) << state << " row " << row << " has no highlight";
                EXPECT_GE(clear.first, kNameClearOfBorder) << state << " " << label->text().toStdString() << ", at the left";
                EXPECT_GE(clear.second, kNameClearOfBorder) << state << " " << label->text().toStdString() << ", at the right";
            };
            for (int row = 0; row < int(files.size()); ++row) {
                if (row > 0) panel::press(KEY_RIGHT);
                expectClear(row, "focused");
                panel::press(KEY_OK);
                expectClear(row, "chosen");
                if (row == 1) panel::shootInLanguage(page, QStringLiteral("smartmapping_scan_row_chosen%1").arg(files.size()));
                panel::press(KEY_BACK);   // the focus back to the rows
            }
            delete page;
            panel::settle();
            resetRequest();
        }
    }
}

// Seven scan files of two sets whose names differ only at their ends, a
// name with stacked marks on the second page: every page draws the list at
// one size, the size those marks need, and no two rows read the same.
TEST_F(SmartMappingTest, AScanListOfSeveralPagesIsOneSizeAndTellsItsFilesApart) {
    openPanel();
    manager();
    const std::string device = "scan_parameters_of_the_left_stage_wall_v";
    for (int v = 1; v <= 3; ++v) writeFile("/data/smartmapping/" + device + std::to_string(v) + ".jyfile", "x");
    const std::string usb = "Tham_số_quét_màn_hình_sân_khấu_chính_phía_trước_v";
    for (int v = 1; v <= 4; ++v) writeFile("/mnt/usb1/" + usb + std::to_string(v) + ".jyfile", "x");
    for (uint8_t language : panel::languages()) {
        g_language = language;
        SmartMapping* page = openSmartMapping();
        panel::press({KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // Load scan, Button_next_5
        ASSERT_EQ(stackOf(page), SmartMapping::STACK_SCAN_FILES);
        QStringList shown;
        std::set<int> sizes;
        for (int p = 1; p <= 3; ++p) {
            for (QLabel* row : page->fileRows()) {
                shown << row->text();
                sizes.insert(QFontInfo(row->font()).pixelSize());
            }
            panel::shootInLanguage(page, QStringLiteral("smartmapping_scan_list_page%1").arg(p));
            panel::press({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT});   // past the page's last row
        }
        EXPECT_EQ(shown.size(), 7);
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size()) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(sizes, std::set<int>{panel::kToneOnCapPixels});   // "số" on the USB pages
        delete page;
        panel::settle();
        resetRequest();
    }
}

TEST_F(SmartMappingTest, MappingSwitchInvertsBitSevenAndPostsTheMappingValue) {
    openPanel();
    fpga_manage* f = manager();
    struct Case {
        uint8_t before, after;
        const char* icon;
        uint32_t value;
    };
    const Case cases[] = {{0x85, 0x05, ":/png/button_off.png", 0}, {0x05, 0x85, ":/png/button_on.png", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.before));
        resetRequest();
        board().fpga->setReg(0, c.before);
        SmartMapping* page = openSmartMapping();
        panel::press({KEY_LEFT});                           // preview of the switch shows the state
        EXPECT_EQ(stackOf(page), SmartMapping::STACK_MAPPING);
        EXPECT_EQ(panel::imageOf(in(page, "Button_mapping_state")),
                  c.before & 0x80 ? ":/png/button_on.png" : ":/png/button_off.png");
        panel::press(KEY_OK);                               // into the function
        EXPECT_EQ(g_send_para.operation(), 0);
        panel::press(KEY_OK);                               // toggles
        EXPECT_EQ(board().fpga->reg(0), c.after);
        EXPECT_EQ(f->reg(0, 0), c.after);
        EXPECT_EQ(panel::imageOf(in(page, "Button_mapping_state")), c.icon);
        EXPECT_EQ(g_send_para.u32(SendPara::MAP_VALUE), c.value);
        EXPECT_EQ(g_send_para.word(), SEND_OP_MAPPING_ENABLE);
        ASSERT_NE(g_qround_bar, nullptr);
        panel::press(KEY_OK);                               // busy: no second toggle
        EXPECT_EQ(board().fpga->reg(0), c.after);
        emit page->sig_qround_bar_update(100);
        delete page;
    }
}

TEST_F(SmartMappingTest, CuringPostsOperationThree) {
    openPanel();
    manager();
    SmartMapping* page = openSmartMapping();
    panel::press({KEY_LEFT, KEY_LEFT, KEY_OK});             // mapping, curing; into it
    EXPECT_TRUE(in(page, "Button_confirm")->styleSheet().contains(kFocus));
    panel::press({KEY_RIGHT, KEY_OK});                      // the knob does nothing here
    EXPECT_EQ(g_send_para.word(), SEND_OP_CURE_PARA);
    panel::press(KEY_BACK);                                 // busy: stays in the function
    EXPECT_EQ(page->inside, 1);
    emit page->sig_qround_bar_update(100);
    panel::press(KEY_BACK);
    EXPECT_EQ(page->inside, 0);
}

TEST_F(SmartMappingTest, ModeKeyClosesThePageAndTheSettingsMenu) {
    openPanel();
    g_option = new Option();
    panel::chainPage(g_option);
    g_option->show();
    SmartMapping* page = openSmartMapping();
    panel::press({KEY_OK, KEY_RIGHT});                      // inside quick setup: the mode key works in every state
    panel::press(KEY_MODE);
    panel::settle();
    EXPECT_EQ(g_smartmapping, nullptr);
    EXPECT_EQ(g_option, nullptr);
    EXPECT_EQ(g_mode_shortcut_key, 1);
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
    (void)page;
}

TEST_F(SmartMappingTest, LanguagesTextsAndFunctionButtonGeometry) {
    openPanel();
    writeFile("/data/smartmapping/hall.jyfile", "x");
    SmartMapping* page = openSmartMapping();
    struct Case {
        uint8_t language;
        int height, loadY, mappingY;
        const char* cancel;
    };
    // Vietnamese, at the 13 px the marks of "số" need, takes three lines
    // for "Chạm vào\nmàn hình\nnhanh" and two for the others.
    const Case cases[] = {{LANG_CHINESE, 20, 77, 145, "取消"},
                          {LANG_ENGLISH, 30, 87, 177, "Cancle"},
                          {LANG_RUSSIAN, 30, 87, 177, "Отмена"},
                          {LANG_VIETNAMESE, 36, 104, 194, "Hủy bỏ"},
                          {7, 30, 87, 177, "Cancle"}};
    toStep3();
    panel::press({KEY_RIGHT, KEY_RIGHT, KEY_OK});           // the routing grid
    for (const Case& c : cases) {
        g_language = c.language;
        page->language_changed();
        EXPECT_EQ(in<QAbstractButton>(page, "Button_loadscan")->geometry(), QRect(2, c.loadY, 74, c.height)) << int(c.language);
        EXPECT_EQ(in<QAbstractButton>(page, "Button_mapping")->geometry(), QRect(2, c.mappingY, 74, c.height));
        EXPECT_EQ(in<QAbstractButton>(page, "Button_mapping")->text(), "Mapping");
        EXPECT_EQ(in<QAbstractButton>(page, "Button_cancel")->text(), QString::fromUtf8(c.cancel));
    }
}

TEST_F(SmartMappingTest, StickCodesRefreshThePageThenShowTheirTips) {
    openPanel();
    SmartMapping* page = openSmartMapping();
    for (int code : {SYNC_USB_ADDED, SYNC_USB_REMOVED, SYNC_USB_MOUNTED}) {
        SCOPED_TRACE(code);
        panel::run({panel::check([code] { SyncUpdate::pInstance()->para_sync(code); }),   // the tip's loop runs
                    panel::check([] {
                        EXPECT_TRUE(g_tip->isVisible());
                        ticks(TIP::kShowTicks);
                    })});
        EXPECT_FALSE(g_tip->isVisible());
    }
    EXPECT_EQ(g_smartmapping, page);
}

// A load the FPGA manager ends on an error shows why in a tip, in the page's
// language, each reason reading whole.
TEST_F(SmartMappingTest, AFailedLoadShowsWhyInATip) {
    openPanel();
    SmartMapping* page = openSmartMapping();
    struct Case {
        uint8_t language;
        const char* suffix;
        const char* damaged;   // the text for a damaged file
    };
    const Case cases[] = {{LANG_CHINESE, "zh", "加载扫描失败!\n文件已损坏"},
                          {LANG_ENGLISH, "en", "Load scan failed!\nThe file is damaged"},
                          {LANG_RUSSIAN, "ru", "Загрузка сканирования не удалась!\nФайл повреждён"},
                          {LANG_VIETNAMESE, "vn", "Cài đặt quét thất bại!\nTập tin bị hỏng"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        g_language = c.language;
        for (RcvFailure why : {RcvFailure::BAD_FILE, RcvFailure::FPGA_DOWN, RcvFailure::NO_FILE, RcvFailure::NO_CARD}) {
            panel::run({panel::check([page, why] { page->operation_failed(SEND_OP_LOAD_SCAN, why); }),   // its loop runs
                        panel::check([&c, why] {
                            ASSERT_TRUE(g_tip->isVisible());
                            QLabel* text = g_tip->contentFrame()->findChild<QLabel*>();
                            ASSERT_NE(text, nullptr);
                            if (why == RcvFailure::BAD_FILE) {
                                EXPECT_EQ(text->text(), QString::fromUtf8(c.damaged));
                            }
                            // Each text reads whole in the tip (a line too long
                            // for it wrapped at a blank).
                            const QString shot = QStringLiteral("smartmapping_load_failed_tip_%1_%2")
                                                     .arg(QString::fromLatin1(c.suffix))
                                                     .arg(int(why));
                            panel::shoot(g_tip, shot);
                            panel::expectTextsFit(g_tip, shot);
                            ticks(TIP::kShowTicks);
                        })});
            EXPECT_FALSE(g_tip->isVisible());
        }
    }
    EXPECT_EQ(g_smartmapping, page);
}

// Without a scan file (the wizard's usual state) Load scan is drawn grey in
// every language and each function's page is shown beside it; quick setup's
// fields are shot holding the largest number each takes, typed on the
// keypad, beside the last routing pattern, and the keypad is shot over each
// of them.
TEST_F(SmartMappingTest, ShotsWithoutScanFilesAndWithTheLargestNumbers) {
    openPanel();
    manager();
    for (uint8_t language : panel::languages()) {
        g_language = language;
        SmartMapping* page = openSmartMapping();
        ASSERT_EQ(page->scan_file_count, 0);
        EXPECT_TRUE(styleOf(page, "Button_loadscan").contains("gray"));
        auto shoot = [page](const char* name) {
            panel::shootInLanguage(page, QStringLiteral("smartmapping_no_scan_files_") + name);
        };
        shoot("cabinet");
        panel::press(KEY_RIGHT);   // past Load scan to curing
        EXPECT_EQ(page->function_index, SmartMapping::FUNC_CURE);
        shoot("cure");
        panel::press({KEY_LEFT, KEY_OK});   // quick setup, opened
        const QString largestSize = QString::number(65535), largestCount = QString::number(255);
        panel::run({panel::key(KEY_OK), panel::typeOnKeypad(largestSize), panel::key(KEY_RIGHT), panel::key(KEY_OK),
                    panel::typeOnKeypad(largestSize)});
        EXPECT_EQ(in<QLineEdit>(page, "lineEdit_Y")->text(), largestSize);
        shoot("cabinet_largest");
        const auto self = [page] { return page; };
        panel::run(panel::keypadOverFields(self, {"lineEdit_X", "lineEdit_Y"}, QStringLiteral("smartmapping_keypad")));
        panel::press({KEY_RIGHT, KEY_OK});                         // step 1: Next
        panel::press({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_OK});   // step 2: Next
        shoot("screen");
        // The widest routing number beside its picture.
        panel::press({KEY_RIGHT, KEY_RIGHT, KEY_OK, KEY_LEFT, KEY_LEFT, KEY_OK});
        EXPECT_EQ(line_type.route_way, SmartMapping::kRoutes);
        panel::press({KEY_LEFT, KEY_LEFT});   // back to the rows
        panel::run({panel::key(KEY_OK), panel::typeOnKeypad(largestCount), panel::key(KEY_RIGHT), panel::key(KEY_OK),
                    panel::typeOnKeypad(largestCount), panel::keys({KEY_RIGHT, KEY_RIGHT, KEY_OK}),
                    panel::typeOnKeypad(largestSize), panel::key(KEY_RIGHT), panel::key(KEY_OK),
                    panel::typeOnKeypad(largestSize)});
        EXPECT_EQ(in<QLineEdit>(page, "lineEdit_vert")->text(), largestSize);
        shoot("screen_largest");
        panel::run(panel::keypadOverFields(self, {"lineEdit_line", "lineEdit_column", "lineEdit_horzion", "lineEdit_vert"},
                                           QStringLiteral("smartmapping_keypad")));
        // All four are taken: quick setup posts them.
        panel::press({KEY_RIGHT, KEY_RIGHT, KEY_OK});
        EXPECT_EQ(line_type.offset_x, 65535);
        EXPECT_EQ(line_type.offset_y, 65535);
        EXPECT_EQ(line_type.rows, 255);
        if (g_qround_bar) QRoundProgressBar::del_qround_bar();
        delete page;
        panel::settle();
        resetRequest();
    }
}

// Every page of the wizard in the four languages, for people to look at.
TEST_F(SmartMappingTest, Shots) {
    openPanel();
    manager();
    writeScanFiles("/data/smartmapping/", 2, "hall_");
    writeScanFiles("/mnt/usb1/", 2, "stage_");
    for (uint8_t language : panel::languages()) {
        g_language = language;
        board().fpga->setReg(0, 0);
        SmartMapping* page = openSmartMapping();
        auto shoot = [page](const char* name) { panel::shootInLanguage(page, QStringLiteral("smartmapping_") + name); };
        shoot("cabinet");
        panel::press({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK});
        shoot("port");
        panel::press({KEY_RIGHT, KEY_OK, KEY_LEFT});
        shoot("port_grid");
        panel::press({KEY_BACK, KEY_RIGHT, KEY_RIGHT, KEY_OK});
        shoot("screen");
        panel::press({KEY_RIGHT, KEY_RIGHT, KEY_OK});
        shoot("routes");
        panel::press({KEY_BACK, KEY_BACK, KEY_BACK, KEY_BACK, KEY_RIGHT, KEY_OK});
        shoot("scan_port");
        panel::press({KEY_LEFT, KEY_OK});
        shoot("scan_files");
        panel::press({KEY_BACK, KEY_BACK, KEY_RIGHT});
        shoot("cure");
        board().fpga->setReg(0, 0x80);
        panel::press(KEY_RIGHT);
        shoot("mapping");
        panel::press({KEY_OK, KEY_OK});
        ASSERT_NE(g_qround_bar, nullptr);
        emit page->sig_qround_bar_update(45);
        shoot("mapping_busy");
        EXPECT_EQ(stackOf(page), SmartMapping::STACK_MAPPING);
        QRoundProgressBar::del_qround_bar();
        delete page;
        panel::settle();
        resetRequest();
    }
}

}  // namespace
