#include "smartmapping.h"

#include <QDebug>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "card_ops.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "ledout/fpga_manage.h"
#include "ledout/rcv_frame.h"
#include "ledout/rcv_operations.h"
#include "ledout/rcv_recovery_file.h"
#include "ledout/rcv_route.h"
#include "platform/pf.h"
#include "ui/frame/QRoundProgressBar.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/option.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/panel.h"
#include "ui/frame/tip.h"
#include "ui_smartmapping.h"

#include <algorithm>
#include <iterator>
#include <vector>

SmartMapping* g_smartmapping = nullptr;

namespace {

using cards::Text;

const char STYLE_BUTTON[] = "background-color: rgb(33, 36, 53);color:rgb(255, 255, 255);border:1px solid rgb(255, 255, 255);";
const char STYLE_BUTTON_FOCUS[] = "background-color: rgb(33, 36, 53);color:rgb(255, 255, 255);border:1px solid rgb(255,171,84);";
// Unusable (no scan file): grey and rounded, its text given the room the
// other looks give it (their 1 px border): a padding of 2 px 4 px cut the
// Russian "сканирование" and the Chinese line's height.
const char STYLE_DISABLED[] = "background-color: gray;border:2px;border-radius:10px;padding:1px;color:rgb(255,255,255)";
const char STYLE_OPEN[] = "color:rgb(255, 255, 255);border:1px solid rgb(71, 119, 255);";
const char STYLE_GROUP_CHOSEN[] = "background-color: #4777FF;color: rgb(255, 255, 255);border:1px solid rgb(255, 255, 255);";
const char STYLE_EDIT[] = "color:rgb(255, 255, 255);background-color:rgb(33, 36, 53);border:1px solid rgb(255,255,255);";
const char STYLE_EDIT_FOCUS[] = "color:rgb(255, 255, 255);background-color: rgb(33, 36, 53);border:1px solid rgb(255,171,84);";
// A field whose number was refused.
const char STYLE_EDIT_BAD[] = "color:rgb(255, 255, 255);background-color: rgb(33, 36, 53);border:1px solid rgb(255,0,0);";
const char STYLE_ROW_DEV_FOCUS[] = "background-color:#4777FF;color: #FFFFFF;border:1px solid rgb(255,171,84);";
const char STYLE_ROW_DEV_SEL[] = "background-color:#4777FF;color: #FFFFFF;border:1px solid rgb(255,255,255);";
const char STYLE_ROW_USB_FOCUS[] = "background-color:#4777FF;color: #00FF00;border:1px solid rgb(255,171,84);";
const char STYLE_ROW_USB_SEL[] = "background-color:#4777FF;color: #00FF00;border:1px solid rgb(255,255,255);";
const char STYLE_ROW_USB[] = "background-color: rgb(33, 36, 53);color: #00FF00";
const char STYLE_TILE[] = "background-color: #212435;border:1px solid #FFFFFF;";
const char STYLE_TILE_CHOSEN[] = "background-color: #212435;border:1px solid #00D65B;";
const char STYLE_TRANSPARENT[] = "background-color: transparent;";

const char kSmartFolder[] = "/data/smartmapping";
const char kUsbFolder[] = "/mnt/usb1/";
const char kScanSuffix[] = "jyfile";
// FPGA 0's register 0, bit 7: the receiving cards show their mapping.
constexpr unsigned kScreenCtrl = 0;
constexpr uint8_t kMappingBit = 0x80;
constexpr uint32_t kMappingOn = 9;
constexpr uint32_t kMappingOff = 0;

// Ranges of the typed numbers.
constexpr int kMaxSize = 65535;     // cabinet width and height 1.., offsets 0..
constexpr int kMaxCount = 255;      // rows and columns 1..

constexpr int kFormPoints = 9;
constexpr int kFileRowWidth = 190;
// The file rows' letters (the form's 7 points), raised for stacked marks.
constexpr int kFileRowPixels = 10;
// A file row's name starts this far in from the row's edge and ends as far
// before its other edge, clear of the border of a pixel a focused or
// selected row has. A name longer than the room left is cut in its middle.
constexpr int kFileRowIndent = 3;
constexpr int kFileRowBorder = 1;
constexpr int kFileNameRoom = kFileRowWidth - 2 * (kFileRowBorder + kFileRowIndent);
// The file page: the note under the title (two lines of 17 px in
// Vietnamese, down to y 61), then the list (its three rows and its margins)
// down to the step's buttons.
constexpr int kNoteY = 27;
const QRect kFileList(10, 62, 220, 88);
// Step 3's form: a caption left of each field, one row each (the offsets
// too: their fields take numbers up to 65535, as wide as the others'), from
// y 28 down to the step's buttons. The routing button holds its picture and
// the widest number's text beside it, 2 px clear of its frame ("Dấu vết16"
// takes 68 px at the 13 px its marks need); a caption longer than the room
// left of its field takes a second line, and its row the height of both.
// Rows are 22 high and 4 apart where the page has the room, else 20 high
// and as far apart as the room leaves (Vietnamese: two captions of two
// lines at 13 px).
constexpr int kScreenRowY = 28, kScreenRowH = 22, kScreenRowLeastH = 20, kScreenRowGap = 4;
constexpr int kCaptionX = 10, kCaptionGap = 2;
constexpr int kFieldX = 177, kFieldW = 58;
constexpr int kRouteButtonX = 131, kRouteButtonW = 104;
const QSize kRouteIcon(24, 16);
// The buttons at the foot of each step: Previous left, Next (Send, Load,
// Confirm) right, each two lines of 13 px high ("Thao tác\nphía trước"),
// Next as wide as "Bước tiếp theo" at 13 px (95 px) and the room that keeps
// it clear of the frame.
constexpr int kStepButtonY = 153, kStepButtonH = 36;
const QRect kPreviousButton(42, kStepButtonY, 85, kStepButtonH), kNextButton(131, kStepButtonY, 104, kStepButtonH);
constexpr int kSmallPoints = 7;
// The routing grid: a picture over its text in each button, the text clear
// of the button's frame. With one line of 7 points (Chinese) the grid is the
// form's, five columns 45 apart from x 10 and rows 45 apart from y 5, the
// buttons 44 wide. A longer word takes two lines under its picture (a word
// wider than the button breaks at its blank, the number after its last
// word: "vết16" needs 38 px with its marks, and 2 px clear of the frame at
// each side), which the form's rows have no room for without shrinking the
// pictures: the grid then takes the page's whole width (the function list
// hides meanwhile), seven columns of 44 px side by side in three rows of 60,
// so that the pictures keep the Chinese size.
constexpr int kGridTwoLinePoints = 6;   // raised to a readable size by the fit
struct RouteGrid {
    int columns, x, y, stepX, stepY, w, h;
    QSize icon;
};
const RouteGrid kRouteGridOneLine = {5, 10, 5, 45, 45, 44, 40, QSize(32, 20)};
const RouteGrid kRouteGridStacked = {7, 3, 0, 44, 65, 44, 60, QSize(32, 20)};
// The grid's Cancel beside the last row's buttons, at the stacked grid's
// right edge.
constexpr int kRouteCancelW = 60, kRouteCancelH = 24, kRouteCancelMargin = 6;
// The frame around the steps, right of the function list; across the whole
// page while the stacked grid shows.
const QRect kStepFrame(77, 41, 239, 192), kWideFrame(2, 41, 316, 192);
// The port tiles' names (the form's 8 px is below a readable size).
constexpr int kTileTextPx = panel::kLeastTextPixels;

const Text kTitle = {{"智能调屏", "Smart debugging screen", "Умная регулировка экрана", "Điều chỉnh màn hình thông minh"}, {}};
// The Vietnamese "Chạm vào màn\nhình nhanh" on three lines: at the 11 px its
// marks need, "Chạm vào màn" is wider than the list.
const Text kShortcut = {{"快捷点屏", "Debugging\nscreen", "Быстрое каса\nние экрана", "Chạm vào\nmàn hình\nnhanh"}, {9, 7, 6, 6}};
const Text kLoadScan = {{"加载扫描", "Load scan", "Загрузить\nсканирование", "Cài đặt\nquét"}, {9, 7, 6, 7}};
const Text kParaWeld = {{"参数固化", "Curing\nparameter", "Фиксация\nпараметров", "Lưu thông\nsố"}, {9, 7, 7, 7}};
const Text kMappingButton = {{"Mapping", "Mapping", "Mapping", "Mapping"}, {9, 7, 7, 7}};
// Function buttons: x 5, width 65; Chinese 20 pixels high, the others 30.
// The function list takes the width up to the frame beside it (the form's
// 5 and 65 leave "сканирование" and "Chạm vào màn" no room at 7 points, and
// "сканирование" needs 67 px at 9 px and 2 px clear of the frame at each
// side).
// Vietnamese is drawn at the 13 px the marks of "số" need: the first button
// three lines high for "Chạm vào\nmàn hình\nnhanh" (51 px and the border),
// the others two, spread down to the frame's foot.
constexpr int kFuncX = 2, kFuncW = 74;
constexpr int kFuncYChinese[SmartMapping::FUNC_COUNT] = {42, 77, 111, 145};
constexpr int kFuncYOther[SmartMapping::FUNC_COUNT] = {42, 87, 132, 177};
constexpr int kFuncYVietnamese[SmartMapping::FUNC_COUNT] = {42, 104, 149, 194};
constexpr int kFuncHVietnamese[SmartMapping::FUNC_COUNT] = {53, 36, 36, 36};
constexpr int kFuncHChinese = 20, kFuncHOther = 30;

const Text kStep1 = {{"步骤1箱体设置", "Step 1 Cabinet setup", "Шаг 1. Настройка кабинета", "Bước 1: Thiết lập cabin"}, {}};
const Text kBoxWidth = {{"箱体宽度", "Cabinet width", "Ширина кабинета", "Chiều rộng cabin"}, {}};
const Text kBoxHeight = {{"箱体高度", "Cabinet height", "Высота кабинета", "Chiều cao cabin"}, {}};
const Text kNext = {{"下一步", "Next", "Следующий\nшаг", "Bước tiếp theo"}, {9, 9, 7, 7}};
const Text kStep2 = {{"步骤2选择网口", "Step 2 Select port", "Шаг 2. Выберите сетевой порт", "Bước 2 :Chọn cổng mạng"}, {}};
const Text kPrevious = {{"上一步", "Previous", "Предыдущий\nшаг", "Thao tác\nphía trước"}, {9, 9, 7, 7}};
const Text kStep3 = {{"步骤3屏参设置", "Step 3 Screen parameter setting", "Шаг 3.Настройка параметров экрана",
                      "Bước 3:Cài đặt thông số màn hình"}, {9, 9, 7, 9}};
const Text kBoxLine = {{"箱体行数", "Number of Cabinet in rows", "Кол-во рядов", "Số lượng hàng tủ"}, {9, 7, 7, 7}};
const Text kBoxColumn = {{"箱体列数", "Number of Cabinet in lines", "Кол-во столбцов", "Số lượng cột tủ"}, {9, 7, 7, 7}};
const Text kRouteWay = {{"屏体走线方式", "Screen alignment mode", "Тип подключения кабинетов", "Chế độ căn chỉnh màn hình"},
                        {9, 7, 7, 7}};
// The offsets' captions on one line at the list's size: each has a row of
// its own (the form's two lines at 6 points were for two captions and two
// fields side by side).
const Text kHorizon = {{"水平偏移", "Horizontal offset", "Горизонтальное смещение", "Bù đắp theo chiều ngang"}, {9, 7, 7, 7}};
const Text kVert = {{"垂直偏移", "Vertical offset", "Вертикальное смещение", "Bù đắp theo chiều dọc"}, {9, 7, 7, 7}};
const Text kSend = {{"发送", "Send", "Отправить", "Gửi"}, {9, 9, 7, 7}};
const Text kRoute = {{"走线%1", "Routing %1", "След%1", "Dấu vết%1"}, {}};
const Text kCancel = {{"取消", "Cancle", "Отмена", "Hủy bỏ"}, {}};
const Text kScanStep1 = {{"步骤1选择网口", "Step 1 Select network port", "Шаг 1. Выбор LAN-порта", "Bước 1 Chọn cổng mạng"}, {}};
const Text kScanStep2 = {{"步骤2加载扫描参数", "Step 2 Upload scan parameters", "Шаг 2.Настройка сканирования",
                          "Bước 2Tải thông số quét"}, {}};
// The Vietnamese note breaks after "màn hình": at the 13 px the marks of
// "số" need, "Các tập tin tham số màn hình sau đã" is wider than the page.
const Text kDetected = {{"检测到以下屏参文件", "Detected the following screen parameter\n files",
                         "Были обнаружены следующие файлы \nпараметров экрана",
                         "Các tập tin tham số màn hình\nsau đã được phát hiện"}, {9, 6, 6, 6}};
const Text kPreviousFiles = {{"上一步", "Previous", "Предыдущий\nшаг", "Thao tác\nphía trước"}, {9, 9, 7, 6}};
const Text kLoad = {{"加载", "Load", "Загрузка", "Tải về"}, {9, 9, 7, 6}};
const Text kNoFile = {{"无加载文件!", "No loaded file!", "Нет файлов для загрузки!", "Không có tập tin để tải!"}, {}};
const Text kCureTitle = {{"参数固化操作", "Parameter curing operation", "Операция отверждения параметров", "Lưu thông số"},
                         {9, 9, 7, 9}};
const Text kConfirm = {{"确定", "OK", "OK", "Đồng ý"}, {}};
const Text kMappingTitle = {{"Mapping开关", "Mapping switch", "Переключатель сопоставления", "Bật mapping"}, {9, 9, 7, 9}};

// Keypad titles by line edit.
struct KeypadTitle {
    const char* edit;
    const char* chinese;
    const char* other;
};
const KeypadTitle kKeypadTitles[] = {
    {"lineEdit_X", "箱体宽度", "width"},          {"lineEdit_Y", "箱体高度", "height"},
    {"lineEdit_line", "箱体行数", "rows"},        {"lineEdit_column", "箱体列数", "lines"},
    {"lineEdit_horzion", "水平偏移", "Horizontal"}, {"lineEdit_vert", "垂直偏移", "Vertical"},
};

// Group buttons text: "网口%d~%d" in Chinese, "LED%d~%d" otherwise.
QString groupText(int first, int last) {
    const QString pattern = g_language == LANG_CHINESE ? QStringLiteral("网口%1~%2") : QStringLiteral("LED%1~%2");
    return pattern.arg(first).arg(last);
}

QString portName(int port) { return QStringLiteral("LED%1").arg(port + 1); }

int wrap(int value, int count) { return (value % count + count) % count; }

// A listed file's name: the part of its path after the folder (its fourth
// part split at '/'), line feeds removed; empty for a shorter path.
QString fileName(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() < 4 ? QString() : QString(parts[3]).remove(QLatin1Char('\n'));
}

// Moves an index one step (key F4 -1, F5 +1) with wrap over `count` items.
int stepIndex(int index, int key, int count) { return wrap(index + (key == Qt::Key_F5 ? 1 : -1), count); }

bool isKnob(int key) { return key == Qt::Key_F4 || key == Qt::Key_F5; }

void paint(QWidget* w, const char* style) { w->setStyleSheet(QString::fromLatin1(style)); }

}  // namespace

SmartMapping::SmartMapping(QWidget* parent) : QDialog(parent), ui(new Ui::SmartMapping) {
    ui->setupUi(this);
    ui->stackedWidget->setCurrentIndex(STACK_CABINET);
    group_button_ = ui->Button_wlan1;
    current_function = ui->Button_shortcut;
    paint(current_function, STYLE_BUTTON_FOCUS);
    for (QPushButton* b : {ui->Button_wlan3, ui->Button_wlan4, ui->Button_wlan7, ui->Button_wlan8}) b->hide();
    ui->Button_wlan1->setGeometry(10, 32, 55, 17);
    ui->Button_wlan5->setGeometry(10, 32, 55, 17);
    ui->Button_wlan2->setGeometry(70, 32, 55, 17);
    ui->Button_wlan6->setGeometry(70, 32, 55, 17);
    for (int i = 0; i < kRoutes; ++i)
        findChild<QToolButton*>(QStringLiteral("Button_route%1").arg(i + 1))->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    panel::setNumberRange(ui->lineEdit_X, 1, kMaxSize);
    panel::setNumberRange(ui->lineEdit_Y, 1, kMaxSize);
    panel::setNumberRange(ui->lineEdit_line, 1, kMaxCount);
    panel::setNumberRange(ui->lineEdit_column, 1, kMaxCount);
    panel::setNumberRange(ui->lineEdit_horzion, 0, kMaxSize);
    panel::setNumberRange(ui->lineEdit_vert, 0, kMaxSize);
    layoutScreen();
    for (QPushButton* next : {ui->Button_next, ui->Button_next_2, ui->Button_next_5, ui->Button_send, ui->Button_load,
                              ui->Button_confirm})
        next->setGeometry(kNextButton);
    for (QPushButton* previous : {ui->Button_front_2, ui->Button_front_3, ui->Button_front_6})
        previous->setGeometry(kPreviousButton);
    cancel_place_ = ui->Button_cancel->geometry();
    placeSteps();
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, [this] { placeSteps(); });
    // Titles and notes stand apart from the lists below them; the routing
    // button shows the pattern chosen, a value.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->label_step1, ui->label_step2, ui->label_step3, ui->label_step1_5,
                                                     ui->label_step2_6, ui->label_step2_7, ui->label_step1_6,
                                                     ui->label_step1_7, ui->Button_route})
        panel::standApart(w);
    function_index = FUNC_QUICK;
    inside = 0;
    language_changed();
    line_type.port = 0;
    line_type.route_way = 1;
    for (My_lineEdit* e : {ui->lineEdit_X, ui->lineEdit_Y, ui->lineEdit_line, ui->lineEdit_column, ui->lineEdit_horzion,
                           ui->lineEdit_vert})
        connect(e, &My_lineEdit::send_show, this, &SmartMapping::show_numberkeyboard_ui);
    if (g_numberkeyboard)
        connect(g_numberkeyboard, &NumberKeyboard::sendKeyBoardUIDataToLineEdit, this, &SmartMapping::confirmString);
}

SmartMapping::~SmartMapping() {
    delete ui;
    panel::release(g_smartmapping, this);
}

bool SmartMapping::busy() { return cards::busy(); }

// ---- texts -------------------------------------------------------------------

void SmartMapping::textsCabinet() {
    cards::apply(ui->label_step1, kStep1, kFormPoints);
    cards::apply(ui->label_boxwidth, kBoxWidth, kFormPoints);
    cards::apply(ui->label_boxheight, kBoxHeight, kFormPoints);
    panel::fitAsOne({ui->label_boxwidth, ui->label_boxheight});
    cards::apply(ui->Button_next, kNext, kFormPoints);
}

void SmartMapping::textsPort() {
    cards::apply(ui->label_step2, kStep2, kFormPoints);
    cards::apply(ui->Button_front_2, kPrevious, kFormPoints);
    cards::apply(ui->Button_next_2, kNext, kFormPoints);
    panel::fitAsOne({ui->Button_front_2, ui->Button_next_2});
    ui->Button_wlan1->setText(groupText(1, kTilesPerGroup));
    ui->Button_wlan2->setText(groupText(kTilesPerGroup + 1, 2 * kTilesPerGroup));
}

void SmartMapping::layoutScreen() {
    QLabel* const captions[] = {ui->label_boxline, ui->label_boxlcolumn, ui->label_routeway, ui->label_horizon,
                                ui->label_vert};
    QWidget* const fields[] = {ui->lineEdit_line, ui->lineEdit_column, ui->Button_route, ui->lineEdit_horzion,
                               ui->lineEdit_vert};
    constexpr size_t kRows = std::size(captions);
    // Each caption on one line where it fits left of its field, else on as
    // many as its words take.
    int captionH[kRows];
    int rooms[kRows];
    for (size_t i = 0; i < kRows; ++i) {
        QLabel* caption = captions[i];
        rooms[i] = (fields[i] == ui->Button_route ? kRouteButtonX : kFieldX) - kCaptionGap - kCaptionX;
        const bool wrap = panel::widestLine(caption->font(), caption->text()) > rooms[i];
        caption->setWordWrap(wrap);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        captionH[i] = wrap ? panel::wrappedHeight(caption->font(), caption->text(), rooms[i])
                           : panel::lineHeight(caption->font());
    }
    auto rowsHeight = [&](int fieldH) {
        int sum = 0;
        for (int h : captionH) sum += std::max(fieldH, h);
        return sum;
    };
    const int room = kStepButtonY - kScreenRowGap / 2 - kScreenRowY;
    const int gaps = int(kRows) - 1;
    const int fieldH = rowsHeight(kScreenRowH) + gaps * kScreenRowGap <= room ? kScreenRowH : kScreenRowLeastH;
    const int gap = std::min(kScreenRowGap, std::max(0, (room - rowsHeight(fieldH)) / gaps));
    int y = kScreenRowY;
    for (size_t i = 0; i < kRows; ++i) {
        const int rowH = std::max(fieldH, captionH[i]);
        const bool route = fields[i] == ui->Button_route;
        fields[i]->setGeometry(route ? kRouteButtonX : kFieldX, y + (rowH - fieldH) / 2, route ? kRouteButtonW : kFieldW,
                               fieldH);
        captions[i]->setGeometry(kCaptionX, y, rooms[i], rowH);
        y += rowH + gap;
    }
}

void SmartMapping::textsScreen() {
    cards::apply(ui->label_step3, kStep3, kFormPoints);
    layoutScreen();
    QLabel* const captions[] = {ui->label_boxline, ui->label_boxlcolumn, ui->label_routeway, ui->label_horizon,
                                ui->label_vert};
    const Text* const texts[] = {&kBoxLine, &kBoxColumn, &kRouteWay, &kHorizon, &kVert};
    for (size_t i = 0; i < std::size(captions); ++i) cards::applyCaption(captions[i], *texts[i], kFormPoints);
    panel::fitAsOne(std::vector<QWidget*>(std::begin(captions), std::end(captions)));
    layoutScreen();   // the rows at the height of the captions' lines at the list's size
    cards::apply(ui->Button_send, kSend, kFormPoints);
    cards::apply(ui->Button_front_3, kPrevious, kFormPoints);
    panel::fitAsOne({ui->Button_front_3, ui->Button_send});
    line_select(line_type.route_way >= 1 && line_type.route_way <= kRoutes ? line_type.route_way : 1);
}

bool SmartMapping::routesStacked() const {
    return g_language != LANG_CHINESE;
}

void SmartMapping::placeSteps() {
    const bool wide = ui->stackedWidget->currentIndex() == STACK_ROUTES && routesStacked();
    ui->frame->setGeometry(wide ? kWideFrame : kStepFrame);
    // The steps take the whole inside of the frame around it.
    ui->stackedWidget->setGeometry(ui->frame->geometry().adjusted(1, 1, -1, -1));
    for (QPushButton* b : {ui->Button_shortcut, ui->Button_loadscan, ui->Button_paraweld, ui->Button_mapping})
        b->setVisible(!wide);
}

void SmartMapping::textsRoutes() {
    // Under the pictures of the grid the number goes on a line of its own
    // where the word is longer than the Chinese one.
    const bool chinese = g_language == LANG_CHINESE;
    const bool stacked = routesStacked();
    QString pattern = cards::pick(kRoute);
    if (stacked) pattern.replace(QLatin1Char(' '), QLatin1Char('\n'));
    const RouteGrid& grid = stacked ? kRouteGridStacked : kRouteGridOneLine;
    placeSteps();
    std::vector<QWidget*> buttons;
    for (int i = 1; i <= kRoutes; ++i) {
        auto* b = findChild<QToolButton*>(QStringLiteral("Button_route%1").arg(i));
        b->setText(pattern.arg(i));
        QFont font = b->font();
        font.setPointSize(chinese ? kSmallPoints : kGridTwoLinePoints);
        b->setFont(font);
        const int cell = i - 1;
        b->setGeometry(grid.x + cell % grid.columns * grid.stepX, grid.y + cell / grid.columns * grid.stepY, grid.w,
                       grid.h);
        panel::setIcon(b, panel::image(QStringLiteral("line%1").arg(i)), grid.icon);
        cards::fit(b);
        buttons.push_back(b);
    }
    panel::fitAsOne(buttons);
    // Cancel in its place first: its text is fitted to the room it has there.
    if (stacked) {
        const QWidget* last = buttons.back();
        ui->Button_cancel->setGeometry(ui->stackedWidget->width() - kRouteCancelMargin - kRouteCancelW,
                                       last->geometry().bottom() + 1 - kRouteCancelH, kRouteCancelW, kRouteCancelH);
    } else {
        ui->Button_cancel->setGeometry(cancel_place_);
    }
    cards::apply(ui->Button_cancel, kCancel, kFormPoints);
}

void SmartMapping::textsScanPort() {
    cards::apply(ui->label_step1_5, kScanStep1, kFormPoints);
    cards::apply(ui->Button_next_5, kNext, kFormPoints);
    ui->Button_wlan5->setText(groupText(1, kTilesPerGroup));
    ui->Button_wlan6->setText(groupText(kTilesPerGroup + 1, 2 * kTilesPerGroup));
}

void SmartMapping::textsScanFiles() {
    cards::apply(ui->label_step2_6, kScanStep2, kFormPoints);
    cards::apply(ui->label_step2_7, kDetected, kSmallPoints);
    // The note's lines start under the title and end above the list.
    const QRect note = ui->label_step2_7->geometry();
    ui->label_step2_7->setGeometry(note.x(), kNoteY, note.width(), note.height());
    cards::apply(ui->Button_front_6, kPreviousFiles, kFormPoints);
    cards::apply(ui->Button_load, kLoad, kFormPoints);
    panel::fitAsOne({ui->Button_front_6, ui->Button_load});
    if (empty_label_) {
        empty_label_->setText(cards::pick(kNoFile));
        cards::fit(empty_label_);
    }
}

void SmartMapping::textsCure() {
    cards::apply(ui->label_step1_6, kCureTitle, kFormPoints);
    cards::apply(ui->Button_confirm, kConfirm, kFormPoints);
}

void SmartMapping::textsMapping() { cards::apply(ui->label_step1_7, kMappingTitle, kFormPoints); }

void SmartMapping::textsFunctions() {
    cards::apply(ui->label_title, kTitle, 11);
    QPushButton* const buttons[FUNC_COUNT] = {ui->Button_shortcut, ui->Button_loadscan, ui->Button_paraweld,
                                              ui->Button_mapping};
    const Text* const texts[FUNC_COUNT] = {&kShortcut, &kLoadScan, &kParaWeld, &kMappingButton};
    const bool chinese = g_language == LANG_CHINESE, vietnamese = g_language == LANG_VIETNAMESE;
    for (int i = 0; i < FUNC_COUNT; ++i) {
        buttons[i]->setGeometry(kFuncX, chinese ? kFuncYChinese[i] : vietnamese ? kFuncYVietnamese[i] : kFuncYOther[i],
                                kFuncW, chinese ? kFuncHChinese : vietnamese ? kFuncHVietnamese[i] : kFuncHOther);
        cards::apply(buttons[i], *texts[i], kFormPoints);
    }
    panel::fitAsOne(std::vector<QWidget*>(std::begin(buttons), std::end(buttons)));
}

void SmartMapping::language_changed() {
    // The texts of the page shown, a function's or the one the list
    // previews.
    switch (ui->stackedWidget->currentIndex()) {
        case STACK_PORT: textsPort(); break;
        case STACK_SCREEN: textsScreen(); break;
        case STACK_ROUTES: textsRoutes(); break;
        case STACK_SCAN_PORT: textsScanPort(); break;
        case STACK_SCAN_FILES: textsScanFiles(); break;
        case STACK_CURE: textsCure(); break;
        case STACK_MAPPING: textsMapping(); break;
        default: textsCabinet(); break;
    }

    fpga_manage* fpga = fpga_manage::p_fpga_manage;
    if (fpga && fpga->p_rcvRecovery && fpga->p_rcvRecovery->get_dir_file(kSmartFolder) == 0)
        scan_file_count = static_cast<uint8_t>(fpga->p_rcvRecovery->smartFiles().size());
    if (scan_file_count == 0) {
        // Only counted here: the list shown stays as it is.
        const QStringList shown = file_list;
        const int devices = device_count, total = total_count;
        file_list.clear();
        device_count = 0;
        get_file_list_usbpath();
        scan_file_count = static_cast<uint8_t>(total_count);
        file_list = shown;
        device_count = devices;
        total_count = total;
    }

    textsFunctions();
    // Load scan's look follows whether it can be used at all now; otherwise
    // it keeps the one the knob gave it (focused in the list, open, or
    // plain), as on the page walked anew to the same place.
    if (scan_file_count == 0) paint(ui->Button_loadscan, STYLE_DISABLED);
    else if (function_index != FUNC_LOAD_SCAN) paint(ui->Button_loadscan, STYLE_BUTTON);
    else paint(ui->Button_loadscan, inside ? STYLE_OPEN : STYLE_BUTTON_FOCUS);
}

void SmartMapping::line_select(int n) {
    if (n < 1 || n > kRoutes) return;
    panel::setIcon(ui->Button_route, panel::image(QStringLiteral("line%1").arg(n)), kRouteIcon);
    ui->Button_route->setText(cards::pick(kRoute).arg(n));
    QFont font = ui->Button_route->font();
    font.setPointSize(kSmallPoints);
    ui->Button_route->setFont(font);
    cards::fit(ui->Button_route);
    line_type.route_way = static_cast<uint8_t>(n);
}

void SmartMapping::button_select(QPushButton* button) {
    if (current_function && current_function != button) paint(current_function, STYLE_BUTTON);
    current_function = button;
    paint(button, STYLE_BUTTON_FOCUS);
}

// ---- posting -----------------------------------------------------------------

bool SmartMapping::post(uint8_t operation) { return cards::post(this, operation); }

bool SmartMapping::takeNumber(QLineEdit* edit, long* value) {
    if (panel::numberInRange(edit, value)) return true;
    markBadField(edit);
    return false;
}

void SmartMapping::markBadField(QLineEdit* edit) {
    const uint8_t step = quick_step;
    QWidget* old = quickItem(step, quick_focus[step]);
    if (old && old != edit) paint(old, qobject_cast<QLineEdit*>(old) ? STYLE_EDIT : STYLE_BUTTON);
    for (uint8_t i = 0; i < 7; ++i)
        if (quickItem(step, i) == edit) quick_focus[step] = i;
    paint(edit, STYLE_EDIT_BAD);
}

// ---- function list -----------------------------------------------------------

void SmartMapping::previewFunction() {
    switch (function_index) {
        case FUNC_QUICK:
            ui->stackedWidget->setCurrentIndex(STACK_CABINET);
            textsCabinet();
            break;
        case FUNC_LOAD_SCAN:
            prepareScanPort(false);
            break;
        case FUNC_CURE:
            ui->stackedWidget->setCurrentIndex(STACK_CURE);
            textsCure();
            break;
        default:
            on_Button_mapping_clicked();
            break;
    }
}

void SmartMapping::keyFunctionList(int key) {
    QPushButton* const buttons[FUNC_COUNT] = {ui->Button_shortcut, ui->Button_loadscan, ui->Button_paraweld,
                                              ui->Button_mapping};
    if (isKnob(key)) {
        QPushButton* old = buttons[function_index];
        int next = stepIndex(function_index, key, FUNC_COUNT);
        if (next == FUNC_LOAD_SCAN && scan_file_count == 0) next = stepIndex(next, key, FUNC_COUNT);
        if (old == ui->Button_loadscan && scan_file_count == 0) paint(old, STYLE_DISABLED);
        else paint(old, STYLE_BUTTON);
        function_index = static_cast<uint8_t>(next);
        paint(buttons[function_index], STYLE_BUTTON_FOCUS);
        previewFunction();
        return;
    }
    if (key == Qt::Key_PowerOff) {
        Button_back_clicked();
        return;
    }
    if (key != Qt::Key_F6 || busy()) return;
    switch (function_index) {
        case FUNC_QUICK:
            on_Button_shortcut_clicked();
            paint(ui->Button_shortcut, STYLE_OPEN);
            quick_step = 0;
            quick_focus[0] = 0;
            focusQuick(0);
            break;
        case FUNC_LOAD_SCAN:
            on_Button_loadscan_clicked();
            prepareScanPort(true);
            break;
        case FUNC_CURE:
            on_Button_paraweld_clicked();
            paint(ui->Button_paraweld, STYLE_OPEN);
            paint(ui->Button_confirm, STYLE_BUTTON_FOCUS);
            break;
        default:
            on_Button_mapping_clicked();
            paint(ui->Button_mapping, STYLE_OPEN);
            paint(ui->Button_mapping_state, STYLE_BUTTON_FOCUS);
            break;
    }
    inside = 1;
}

// Back from a function to the list: its focused item plain, its button focused.
void SmartMapping::leaveFunction(QWidget* focused) {
    if (focused) paint(focused, qobject_cast<QLineEdit*>(focused) ? STYLE_EDIT : STYLE_BUTTON);
    QPushButton* const buttons[FUNC_COUNT] = {ui->Button_shortcut, ui->Button_loadscan, ui->Button_paraweld,
                                              ui->Button_mapping};
    paint(buttons[function_index], STYLE_BUTTON_FOCUS);
    inside = 0;
    file_page_shown = false;
}

void SmartMapping::on_Button_shortcut_clicked() {
    if (busy()) return;
    button_select(ui->Button_shortcut);
    ui->stackedWidget->setCurrentIndex(STACK_CABINET);
    file_page_shown = false;
    textsCabinet();
}

void SmartMapping::on_Button_loadscan_clicked() {
    if (busy()) return;
    button_select(ui->Button_loadscan);
    ui->stackedWidget->setCurrentIndex(STACK_SCAN_PORT);
    textsScanPort();
    file_page_shown = false;
}

void SmartMapping::on_Button_paraweld_clicked() {
    if (busy()) return;
    button_select(ui->Button_paraweld);
    ui->stackedWidget->setCurrentIndex(STACK_CURE);
    textsCure();
    file_page_shown = false;
}

void SmartMapping::readMappingState(bool* on) {
    fpga_manage* fpga = fpga_manage::p_fpga_manage;
    *on = false;
    if (!fpga) return;
    fpga->read_from_register(kScreenCtrl, 0);
    *on = fpga->reg(kScreenCtrl, 0) & kMappingBit;
}

void SmartMapping::on_Button_mapping_clicked() {
    if (busy()) return;
    button_select(ui->Button_mapping);
    bool on = false;
    readMappingState(&on);
    panel::setIcon(ui->Button_mapping_state, panel::image(on ? QStringLiteral("button_on") : QStringLiteral("button_off")),
                   QSize(40, 20));
    ui->stackedWidget->setCurrentIndex(STACK_MAPPING);
    textsMapping();
    file_page_shown = false;
}

// ---- quick setup -------------------------------------------------------------

QWidget* SmartMapping::quickItem(uint8_t step, uint8_t index) const {
    QWidget* const cabinet[] = {ui->lineEdit_X, ui->lineEdit_Y, ui->Button_next};
    QWidget* const port[] = {ui->Button_wlan1, ui->Button_wlan2, ui->Button_front_2, ui->Button_next_2};
    QWidget* const screen[] = {ui->lineEdit_line,    ui->lineEdit_column, ui->Button_route, ui->lineEdit_horzion,
                               ui->lineEdit_vert,    ui->Button_front_3,  ui->Button_send};
    if (step == 0) return index < 3 ? cabinet[index] : nullptr;
    if (step == 1) return index < 4 ? port[index] : nullptr;
    return index < 7 ? screen[index] : nullptr;
}

// Plain look of a focus item: the chosen group button keeps its colour.
static void plainItem(QWidget* w, QWidget* chosenGroup) {
    if (qobject_cast<QLineEdit*>(w)) paint(w, STYLE_EDIT);
    else paint(w, w == chosenGroup ? STYLE_GROUP_CHOSEN : STYLE_BUTTON);
}

void SmartMapping::focusQuick(uint8_t index) {
    QWidget* old = quickItem(quick_step, quick_focus[quick_step]);
    if (old) plainItem(old, group_button_);
    quick_focus[quick_step] = index;
    QWidget* now = quickItem(quick_step, index);
    paint(now, qobject_cast<QLineEdit*>(now) ? STYLE_EDIT_FOCUS : STYLE_BUTTON_FOCUS);
}

void SmartMapping::on_Button_next_clicked() {
    long width = 0, height = 0;
    if (!takeNumber(ui->lineEdit_X, &width) || !takeNumber(ui->lineEdit_Y, &height)) return;
    line_type.width = static_cast<uint16_t>(width);
    line_type.height = static_cast<uint16_t>(height);
    plainItem(quickItem(0, quick_focus[0]), nullptr);
    on_Button_wlan1_clicked();
    textsPort();
    ui->stackedWidget->setCurrentIndex(STACK_PORT);
    paint(ui->Button_front_2, STYLE_BUTTON);
    paint(ui->Button_next_2, STYLE_BUTTON);
    quick_step = 1;
    quick_focus[1] = 0;
    paint(ui->Button_wlan1, STYLE_BUTTON_FOCUS);
}

void SmartMapping::on_Button_front_2_clicked() {
    plainItem(quickItem(1, quick_focus[1]), group_button_);
    ui->stackedWidget->setCurrentIndex(STACK_CABINET);
    textsCabinet();
    quick_step = 0;
    focusQuick(quick_focus[0]);
}

void SmartMapping::on_Button_next_2_clicked() {
    plainItem(quickItem(1, quick_focus[1]), group_button_);
    ui->stackedWidget->setCurrentIndex(STACK_SCREEN);
    textsScreen();
    paint(ui->Button_front_3, STYLE_BUTTON);
    paint(ui->Button_send, STYLE_BUTTON);
    quick_step = 2;
    quick_focus[2] = 0;
    paint(ui->lineEdit_line, STYLE_EDIT_FOCUS);
}

void SmartMapping::on_Button_front_3_clicked() {
    if (busy()) return;
    plainItem(quickItem(2, quick_focus[2]), nullptr);
    ui->stackedWidget->setCurrentIndex(STACK_PORT);
    textsPort();
    quick_step = 1;
    focusQuick(quick_focus[1]);
}

void SmartMapping::on_Button_send_clicked() {
    if (busy()) return;
    long rows = 0, cols = 0, horizontal = 0, vertical = 0;
    if (!takeNumber(ui->lineEdit_line, &rows) || !takeNumber(ui->lineEdit_column, &cols) ||
        !takeNumber(ui->lineEdit_horzion, &horizontal) || !takeNumber(ui->lineEdit_vert, &vertical))
        return;
    line_type.rows = static_cast<uint8_t>(rows);
    line_type.cols = static_cast<uint8_t>(cols);
    line_type.offset_x = static_cast<uint16_t>(horizontal);
    line_type.offset_y = static_cast<uint16_t>(vertical);
    post(SEND_OP_SMART_MAPPING);
}

void SmartMapping::on_Button_route_clicked() {
    ui->stackedWidget->setCurrentIndex(STACK_ROUTES);
    textsRoutes();
    route_grid = true;
    const int current = line_type.route_way >= 1 && line_type.route_way <= kRoutes ? line_type.route_way : 1;
    route_focus = static_cast<uint8_t>(current - 1);
    for (int i = 0; i <= kRoutes; ++i) {
        QWidget* b = i < kRoutes ? static_cast<QWidget*>(findChild<QToolButton*>(QStringLiteral("Button_route%1").arg(i + 1)))
                                 : ui->Button_cancel;
        paint(b, i == route_focus ? STYLE_EDIT_FOCUS : STYLE_EDIT);
    }
}

void SmartMapping::on_Button_cancel_clicked() {
    route_grid = false;
    ui->stackedWidget->setCurrentIndex(STACK_SCREEN);
    textsScreen();
    paint(quickItem(2, quick_focus[2]), STYLE_BUTTON);
    quick_step = 2;
    quick_focus[2] = 2;
    paint(ui->Button_route, STYLE_BUTTON_FOCUS);
}

void SmartMapping::keyRoutes(int key) {
    auto button = [this](int i) -> QWidget* {
        return i < kRoutes ? static_cast<QWidget*>(findChild<QToolButton*>(QStringLiteral("Button_route%1").arg(i + 1)))
                           : ui->Button_cancel;
    };
    if (isKnob(key)) {
        paint(button(route_focus), STYLE_EDIT);
        route_focus = static_cast<uint8_t>(stepIndex(route_focus, key, kRoutes + 1));
        paint(button(route_focus), STYLE_EDIT_FOCUS);
    } else if (key == Qt::Key_F6 && route_focus < kRoutes) {
        line_select(route_focus + 1);
        on_Button_cancel_clicked();
    } else if (key == Qt::Key_F6 || key == Qt::Key_PowerOff) {
        on_Button_cancel_clicked();
    }
}

void SmartMapping::keyQuickGrid(int key) {
    if (isKnob(key)) {
        tile = static_cast<uint8_t>(stepIndex(tile, key, kTilesPerGroup));
        line_type.port = static_cast<uint8_t>(group * kTilesPerGroup + tile);
        wlan_init(STACK_PORT, 0);
        return;
    }
    if (key == Qt::Key_F6) {
        QPushButton* b = grid_ ? grid_->findChild<QPushButton*>(QString::number(tile)) : nullptr;
        if (b) b->click();
    } else if (key == Qt::Key_PowerOff) {
        line_type.port = saved_port;
        wlan_init(STACK_PORT, 0);
    } else {
        return;
    }
    port_grid = false;
    paint(group_button_, STYLE_BUTTON_FOCUS);
}

void SmartMapping::keyQuick(int key) {
    if (route_grid) return keyRoutes(key);
    if (port_grid) return keyQuickGrid(key);
    static const int kItems[3] = {3, 4, 7};
    QWidget* item = quickItem(quick_step, quick_focus[quick_step]);
    if (isKnob(key)) {
        focusQuick(static_cast<uint8_t>(stepIndex(quick_focus[quick_step], key, kItems[quick_step])));
        if (quick_step == 1 && quick_focus[1] < 2) {
            (quick_focus[1] == 0 ? ui->Button_wlan1 : ui->Button_wlan2)->click();
            paint(group_button_, STYLE_BUTTON_FOCUS);
        }
        return;
    }
    if (key == Qt::Key_F6) {
        if (auto* edit = qobject_cast<My_lineEdit*>(item)) {
            emit edit->send_show(edit->text());
        } else if (item == ui->Button_next) {
            on_Button_next_clicked();
        } else if (item == ui->Button_wlan1 || item == ui->Button_wlan2) {
            saved_port = line_type.port;
            tile = 0;
            line_type.port = static_cast<uint8_t>(group * kTilesPerGroup);
            wlan_init(STACK_PORT, 0);
            paint(group_button_, STYLE_OPEN);
            port_grid = true;
        } else if (item == ui->Button_front_2) {
            on_Button_front_2_clicked();
        } else if (item == ui->Button_next_2) {
            on_Button_next_2_clicked();
        } else if (item == ui->Button_route) {
            on_Button_route_clicked();
        } else if (item == ui->Button_front_3) {
            on_Button_front_3_clicked();
        } else if (item == ui->Button_send) {
            on_Button_send_clicked();
        }
        return;
    }
    if (key != Qt::Key_PowerOff) return;
    if (quick_step == 0) leaveFunction(item);
    else if (quick_step == 1) on_Button_front_2_clicked();
    else on_Button_front_3_clicked();
}

// ---- port grid ---------------------------------------------------------------

void SmartMapping::wlan_init(int page, int) {
    QWidget* host = ui->stackedWidget->widget(page);
    delete grid_;
    grid_ = new QFrame(host);
    grid_->setObjectName(QStringLiteral("frame_wlan"));
    grid_->setGeometry(1, 59, 230, 88);
    QFont font = this->font();
    font.setPixelSize(kTileTextPx);
    for (int i = 0; i < kTilesPerGroup; ++i) {
        const int c = i % 4, r = i / 4;
        const int port = group * kTilesPerGroup + i;
        auto* frame = new QFrame(grid_);
        frame->setGeometry(10 + 55 * c, 2 + 45 * r, 50, 40);
        paint(frame, port == line_type.port ? STYLE_TILE_CHOSEN : STYLE_TILE);
        tile_frames_[i] = frame;
        auto* icon = new QLabel(grid_);
        icon->setGeometry(25 + 55 * c, 5 + 45 * r, 22, 15);
        icon->setScaledContents(true);
        panel::setPixmap(icon, panel::image(QStringLiteral("offline")));
        auto* text = new QLabel(portName(port), grid_);
        text->setObjectName(QStringLiteral("tile_text%1").arg(i));
        text->setGeometry(14 + 55 * c, 20 + 45 * r, 45, 20);
        text->setAlignment(Qt::AlignCenter);
        text->setFont(font);
        text->setStyleSheet(QStringLiteral("background-color: #212435;color: #FFFFFF"));
        auto* button = new QPushButton(grid_);
        button->setObjectName(QString::number(i));
        button->setGeometry(11 + 55 * c, 3 + 45 * r, 48, 38);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        paint(button, STYLE_TRANSPARENT);
        connect(button, &QPushButton::clicked, this, &SmartMapping::qev_button_wlan_clicked);
    }
    grid_->show();
}

void SmartMapping::chooseGroup(QPushButton* button, uint8_t g, int stack) {
    if (group_button_ && group_button_ != button) paint(group_button_, STYLE_BUTTON);
    group_button_ = button;
    paint(button, STYLE_GROUP_CHOSEN);
    group = g;
    tile = 0;
    wlan_init(stack, 0);
}

void SmartMapping::on_Button_wlan1_clicked() { chooseGroup(ui->Button_wlan1, 0, STACK_PORT); }
void SmartMapping::on_Button_wlan2_clicked() { chooseGroup(ui->Button_wlan2, 1, STACK_PORT); }
void SmartMapping::on_Button_wlan3_clicked() { chooseGroup(ui->Button_wlan3, 2, STACK_PORT); }
void SmartMapping::on_Button_wlan4_clicked() { chooseGroup(ui->Button_wlan4, 3, STACK_PORT); }
void SmartMapping::on_Button_wlan5_clicked() { chooseGroup(ui->Button_wlan5, 0, STACK_SCAN_PORT); }
void SmartMapping::on_Button_wlan6_clicked() { chooseGroup(ui->Button_wlan6, 1, STACK_SCAN_PORT); }
void SmartMapping::on_Button_wlan7_clicked() { chooseGroup(ui->Button_wlan7, 2, STACK_SCAN_PORT); }
void SmartMapping::on_Button_wlan8_clicked() { chooseGroup(ui->Button_wlan8, 3, STACK_SCAN_PORT); }

void SmartMapping::qev_button_wlan_clicked() {
    bool ok = false;
    const int index = sender() ? sender()->objectName().toInt(&ok) : -1;
    if (!ok || index < 0 || index >= kTilesPerGroup) return;
    if (tile_frames_[tile]) paint(tile_frames_[tile], STYLE_TILE);
    tile = static_cast<uint8_t>(index);
    line_type.port = static_cast<uint8_t>(group * kTilesPerGroup + tile);
    saved_port = line_type.port;
    if (tile_frames_[tile]) paint(tile_frames_[tile], STYLE_TILE_CHOSEN);
}

// ---- Load scan ---------------------------------------------------------------

QWidget* SmartMapping::scanItem(uint8_t index) const {
    QWidget* const items[] = {ui->Button_wlan5, ui->Button_wlan6, ui->Button_next_5};
    return index < 3 ? items[index] : nullptr;
}

void SmartMapping::focusScan(uint8_t index) {
    plainItem(scanItem(scan_focus), group_button_);
    scan_focus = index;
    paint(scanItem(scan_focus), STYLE_BUTTON_FOCUS);
}

void SmartMapping::prepareScanPort(bool opened) {
    ui->stackedWidget->setCurrentIndex(STACK_SCAN_PORT);
    textsScanPort();
    paint(ui->Button_next_5, STYLE_BUTTON);
    const bool high = line_type.port >= kTilesPerGroup;
    const uint8_t keepPort = line_type.port;
    (high ? ui->Button_wlan6 : ui->Button_wlan5)->click();
    line_type.port = keepPort;
    wlan_init(STACK_SCAN_PORT, 0);
    scan_focus = high ? 1 : 0;
    scan_grid = false;
    port_chosen = false;
    file_page = false;
    paint(scanItem(scan_focus), opened ? STYLE_BUTTON_FOCUS : STYLE_BUTTON);
    paint(ui->Button_loadscan, opened ? STYLE_OPEN : STYLE_BUTTON_FOCUS);
}

void SmartMapping::keyScanGrid(int key) {
    if (isKnob(key)) {
        tile = static_cast<uint8_t>(stepIndex(tile, key, kTilesPerGroup));
        line_type.port = static_cast<uint8_t>(group * kTilesPerGroup + tile);
        wlan_init(STACK_SCAN_PORT, 0);
        return;
    }
    if (key == Qt::Key_F6) {
        QPushButton* b = grid_ ? grid_->findChild<QPushButton*>(QString::number(tile)) : nullptr;
        if (b) b->click();
        port_chosen = true;
    } else if (key == Qt::Key_PowerOff) {
        if (port_chosen) line_type.port = saved_port;
        wlan_init(STACK_SCAN_PORT, 0);
    } else {
        return;
    }
    scan_grid = false;
    paint(group_button_, STYLE_BUTTON_FOCUS);
}

void SmartMapping::keyScan(int key) {
    if (scan_grid) return keyScanGrid(key);
    if (file_page) return keyFiles(key);
    if (isKnob(key)) {
        focusScan(static_cast<uint8_t>(stepIndex(scan_focus, key, 3)));
        if (scan_focus < 2) {
            (scan_focus == 0 ? ui->Button_wlan5 : ui->Button_wlan6)->click();
            paint(group_button_, STYLE_BUTTON_FOCUS);
        }
        return;
    }
    if (key == Qt::Key_F6) {
        if (scan_focus < 2) {
            saved_port = line_type.port;
            tile = 0;
            wlan_init(STACK_SCAN_PORT, 0);
            scan_grid = true;
        } else {
            on_Button_next_5_clicked();
        }
        return;
    }
    if (key == Qt::Key_PowerOff) leaveFunction(scanItem(scan_focus));
}

void SmartMapping::get_file_list_smartpath() {
    const QFileInfoList entries =
        QDir(QString::fromStdString(pf::path(kSmartFolder))).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo& f : entries) {
        if (file_list.size() >= kMaxFiles) break;
        if (f.isFile() && f.suffix() == QLatin1String(kScanSuffix))
            file_list.append(QString::fromLatin1(kSmartFolder) + QLatin1Char('/') + f.fileName());
    }
    device_count = file_list.size();
    total_count = device_count;
}

void SmartMapping::get_file_list_usbpath() {
    const QFileInfoList entries =
        QDir(QString::fromStdString(pf::path(kUsbFolder))).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo& f : entries) {
        if (file_list.size() >= kMaxFiles) break;
        if (f.isFile() && f.suffix() == QLatin1String(kScanSuffix))
            file_list.append(QString::fromLatin1(kUsbFolder) + f.fileName());
    }
    total_count = file_list.size();
}

void SmartMapping::on_Button_next_5_clicked() {
    file_list.clear();
    get_file_list_smartpath();
    get_file_list_usbpath();
    file_page_index = 0;
    last_file_page = total_count % kRowsPerPage == 0 ? total_count / kRowsPerPage - 1 : total_count / kRowsPerPage;
    if (last_file_page < 0) last_file_page = 0;
    file_page_shown = true;
    scan_file_list();
    textsScanFiles();
    prepareFilePage();
}

void SmartMapping::prepareFilePage() {
    file_page = true;
    button_index = 1;
    paint(ui->Button_load, STYLE_BUTTON);
    if (total_count > 0) {
        list_focus = 0;
        row_focus = selected_row;
        paint(ui->Button_front_6, STYLE_BUTTON);
        styleRow(row_focus, true, false);
    } else {
        list_focus = 1;
        button_index = 0;
        paint(ui->Button_front_6, STYLE_BUTTON_FOCUS);
    }
}

int SmartMapping::rowsOnPage() const {
    const int first = file_page_index * kRowsPerPage;
    return total_count >= first + kRowsPerPage ? kRowsPerPage : total_count % kRowsPerPage;
}

void SmartMapping::scan_file_list() {
    QWidget* host = ui->stackedWidget->widget(STACK_SCAN_FILES);
    delete frame_file_;
    row_labels_.clear();
    row_paths_.clear();
    previous_ = next_ = nullptr;
    empty_label_ = nullptr;
    frame_file_ = cards::listFrame(host, kFileList);
    QFont font = this->font();
    font.setPointSize(kSmallPoints);
    if (total_count == 0) {
        empty_label_ = cards::listText(frame_file_, cards::pick(kNoFile), QRect(5, 5, 200, 40), font);
        cards::fit(empty_label_);
        paint(empty_label_, cards::kListRowStyle);
        if (!busy()) set_jyfile_name(QString());
    } else {
        const int rows = rowsOnPage();
        QStringList names;
        for (const QString& path : file_list) names << fileName(path);
        // The rows of every page are one list, at the size the marks of the
        // whole list's names need: a name with marks stacked on its letters
        // raises them all, on whichever page it stands.
        font.setPixelSize(panel::listPixels(kFileRowPixels, names));
        const QFontMetrics metrics(font);
        for (int k = 0; k < rows; ++k) {
            const int i = kRowsPerPage * file_page_index + k;
            const QString path = file_list.value(i);
            if (names.value(i).isEmpty()) continue;
            // Cut in the middle: names of one set of files differ at their
            // ends ("hall_v1.jyfile", "hall_v2.jyfile").
            QLabel* label = cards::listText(frame_file_, metrics.elidedText(names[i], Qt::ElideMiddle, kFileNameRoom),
                                            cards::listRow(k, kFileRowWidth), font);
            label->setIndent(kFileRowIndent);
            label->setTextFormat(Qt::PlainText);   // a file name, never markup
            label->setObjectName(QStringLiteral("file_row%1").arg(k));
            QPushButton* button = cards::listRowButton(frame_file_, k, kFileRowWidth);
            paint(button, STYLE_TRANSPARENT);
            connect(button, &QPushButton::clicked, this, &SmartMapping::qev_button_file_clicked);
            row_labels_.append(label);
            row_paths_.append(path);
            const bool selected = k == selected_row;
            styleRow(k, selected, false);
            if (selected && !busy()) set_jyfile_name(path);
        }
        auto arrow = [&](int y, const char* image, void (SmartMapping::*slot)()) {
            QPushButton* b = cards::listArrow(frame_file_, QRect(200, y, 15, 20), image);
            connect(b, &QPushButton::clicked, this, slot);
            return b;
        };
        if (file_page_index > 0) previous_ = arrow(5, "previous", &SmartMapping::qev_Button_previous_clicked);
        if (file_page_index < last_file_page) next_ = arrow(55, "next", &SmartMapping::qev_Button_next_clicked);
    }
    frame_file_->show();
    ui->stackedWidget->setCurrentIndex(STACK_SCAN_FILES);
}

void SmartMapping::styleRow(int row, bool focused, bool selected) {
    if (row < 0 || row >= row_labels_.size()) return;
    const bool usb = kRowsPerPage * file_page_index + row >= device_count;
    const char* style = usb ? (focused ? STYLE_ROW_USB_FOCUS : selected ? STYLE_ROW_USB_SEL : STYLE_ROW_USB)
                            : (focused ? STYLE_ROW_DEV_FOCUS : selected ? STYLE_ROW_DEV_SEL : cards::kListRowStyle);
    paint(row_labels_[row], style);
}

void SmartMapping::moveRow(int step) {
    const int rows = rowsOnPage();
    const int next = row_focus + step;
    if (next >= 0 && next < rows) {
        styleRow(row_focus, false, false);
        row_focus = static_cast<uint8_t>(next);
        if (step > 0) selected_row = row_focus;
        styleRow(row_focus, true, false);
        return;
    }
    if (step > 0) {
        file_page_index = static_cast<int8_t>(file_page_index >= last_file_page ? 0 : file_page_index + 1);
        selected_row = row_focus = 0;
    } else {
        if (file_page_index == 0) return;
        --file_page_index;
        selected_row = row_focus = kRowsPerPage - 1;   // an earlier page is always full
    }
    scan_file_list();
    styleRow(row_focus, true, false);
}

void SmartMapping::keyFiles(int key) {
    const bool hasFiles = total_count > 0;
    if (list_focus == 0) {
        if (isKnob(key)) {
            moveRow(key == Qt::Key_F5 ? 1 : -1);
        } else if (key == Qt::Key_F6) {
            if (QPushButton* b = frame_file_->findChild<QPushButton*>(QString::number(row_focus))) b->click();
            list_focus = 1;
            paint(button_index ? ui->Button_load : ui->Button_front_6, STYLE_BUTTON_FOCUS);
        } else if (key == Qt::Key_PowerOff) {
            on_Button_front_6_clicked();
        }
        return;
    }
    QPushButton* current = button_index ? ui->Button_load : ui->Button_front_6;
    if (isKnob(key)) {
        paint(current, STYLE_BUTTON);
        button_index ^= 1;
        paint(button_index ? ui->Button_load : ui->Button_front_6, STYLE_BUTTON_FOCUS);
    } else if (key == Qt::Key_F6 && current == ui->Button_front_6) {
        on_Button_front_6_clicked();
    } else if (key == Qt::Key_F6) {
        on_Button_load_clicked();
        paint(ui->Button_load, STYLE_BUTTON);
        if (hasFiles) {
            styleRow(row_focus, true, false);
            list_focus = 0;
        }
    } else if (key == Qt::Key_PowerOff && hasFiles) {
        paint(current, STYLE_BUTTON);
        row_focus = selected_row;
        styleRow(row_focus, true, false);
        list_focus = 0;
    } else if (key == Qt::Key_PowerOff) {
        on_Button_front_6_clicked();
    }
}

void SmartMapping::on_Button_front_6_clicked() {
    if (busy()) return;
    ui->stackedWidget->setCurrentIndex(STACK_SCAN_PORT);
    textsScanPort();
    paint(ui->Button_front_6, STYLE_BUTTON);
    file_page = false;
    paint(scanItem(scan_focus), STYLE_BUTTON_FOCUS);
}

void SmartMapping::on_Button_load_clicked() {
    if (busy() || jyfile_name().isEmpty()) return;
    post(SEND_OP_LOAD_SCAN);
}

void SmartMapping::qev_button_file_clicked() {
    if (busy()) return;
    bool ok = false;
    const int row = sender() ? sender()->objectName().toInt(&ok) : -1;
    if (!ok || row < 0 || row >= row_paths_.size()) return;
    styleRow(selected_row, false, false);
    selected_row = static_cast<uint8_t>(row);
    row_focus = selected_row;
    set_jyfile_name(row_paths_[row]);
    styleRow(row, false, true);
}

void SmartMapping::qev_Button_previous_clicked() {
    if (busy()) return;
    if (file_page_index > 0) --file_page_index;
    scan_file_list();
}

void SmartMapping::qev_Button_next_clicked() {
    if (busy()) return;
    file_page_index = static_cast<int8_t>(file_page_index >= last_file_page ? 0 : file_page_index + 1);
    scan_file_list();
}

// ---- curing and mapping switch -------------------------------------------------

void SmartMapping::on_Button_confirm_clicked() {
    if (busy()) return;
    post(SEND_OP_CURE_PARA);
}

void SmartMapping::on_Button_mapping_state_clicked() {
    fpga_manage* fpga = fpga_manage::p_fpga_manage;
    if (busy() || !fpga) return;
    bool on = false;
    readMappingState(&on);
    fpga->write_to_register(kScreenCtrl, kMappingBit, on ? 0 : kMappingBit, 0);
    panel::setIcon(ui->Button_mapping_state,
                   panel::image(on ? QStringLiteral("button_off") : QStringLiteral("button_on")), QSize(40, 20));
    g_send_para.setU32(SendPara::MAP_VALUE, on ? kMappingOff : kMappingOn);
    post(SEND_OP_MAPPING_ENABLE);
}

void SmartMapping::keySingle(int key, QPushButton* function, QPushButton* action) {
    if (key == Qt::Key_F6) {
        action->click();
    } else if (key == Qt::Key_PowerOff) {
        paint(function, STYLE_BUTTON_FOCUS);
        paint(action, STYLE_BUTTON);
        inside = 0;
    }
}

// ---- number entry --------------------------------------------------------------

void SmartMapping::show_numberkeyboard_ui(QString) {
    auto* edit = qobject_cast<My_lineEdit*>(sender());
    if (!edit || !g_numberkeyboard) return;
    g_lineedit = edit;
    NumberKeyboard::Title title = {"", ""};
    for (const KeypadTitle& t : kKeypadTitles)
        if (edit->objectName() == QLatin1String(t.edit)) title = {t.chinese, t.other};
    g_numberkeyboard->label_show(title, edit->text());
    g_numberkeyboard->exec();
}

void SmartMapping::confirmString(QString text) {
    // Only into a field of this page: another page's edit may be gone.
    if (g_lineedit && g_lineedit->window() == this) g_lineedit->setText(text);
}

// ---- refresh and leaving -------------------------------------------------------

void SmartMapping::syncUpdate(int code) {
    if (code == SYNC_USB_ADDED) {
        qDebug("smartmapping: USB stick added");
        return;
    }
    if (code == SYNC_USB_REMOVED || code == SYNC_USB_MOUNTED) {
        // A load may be reading the chosen file: the list waits for the page's next build.
        if (busy()) return;
        selected_row = 0;
        if (file_page_shown) on_Button_next_5_clicked();
        return;
    }
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
}

void SmartMapping::operation_failed(uint8_t op, RcvFailure why) {
    if (g_tip) g_tip->tip_message([op, why] { return cards::failureText(op, why); });
}

void SmartMapping::Button_back_clicked() {
    if (busy()) return;
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    panel::release(g_smartmapping, this);
    if (g_option) g_option->language_changed();
    g_page_focus = PAGE_OPTION;
}

// ---- keys ----------------------------------------------------------------------

void SmartMapping::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(SmartMapping)[Press]\n");
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(lcdshow)[Press]\n");
}

void SmartMapping::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    switch (key) {
        case Qt::Key_F4: qDebug("this is left-code [smartmapping][Release] ui_select=%#x", function_index); break;
        case Qt::Key_F5: qDebug("this is right-code [smartmapping][Release] ui_select=%#x", function_index); break;
        case Qt::Key_F6: qDebug("this is OK button(smartmapping)[Release]\n"); break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(smartmapping)[Release]\n");
            // The busy rule: while the ring shows, back does nothing in any
            // state (a function left would hide the operation still running).
            if (busy()) return;
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [smartmapping][Release]");
            if (!busy()) mode_key_to_user_modes();
            return;
        default: return;
    }
    if (!inside) return keyFunctionList(key);
    switch (function_index) {
        case FUNC_QUICK: keyQuick(key); break;
        case FUNC_LOAD_SCAN: keyScan(key); break;
        case FUNC_CURE: keySingle(key, ui->Button_paraweld, ui->Button_confirm); break;
        default: keySingle(key, ui->Button_mapping, ui->Button_mapping_state); break;
    }
}
