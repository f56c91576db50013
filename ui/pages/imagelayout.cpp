#include "imagelayout.h"

#include <QComboBox>
#include <QDebug>
#include <QFontInfo>
#include <QLineEdit>

#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>
#include <QKeyEvent>

#include "core/alias.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "ui/frame/option.h"
#include "ui/frame/panel.h"
#include "ui/frame/sourceinfo.h"
#include "ui/frame/mode_key.h"
#include "ui_imagelayout.h"

ImageLayout* g_imagelayout = nullptr;

namespace {

constexpr int kTabStep = 51, kTabX = 7, kTabY = 39, kTabW = 51, kTabH = 49;
constexpr int kMirrors = 4;
constexpr int kFramePoints = 7;   // the form's size for the labels of the frame

// Point-to-point kinds shown by the combo (items 1..3); item 0 is "off".
struct DbdItem {
    uint16_t kind;
    int item;
};
constexpr DbdItem kDbdItems[] = {{0, 1}, {8, 2}, {9, 3}};   // DBD_SINGLE_INPUT, DBD_VBO_IN12, DBD_VBO_IN12V

const char kFrameImageStyle[] =
    "#frame_image{border:1px solid;border-left-color:rgb(255,171,84);border-right-color:rgb(255,171,84);border-top-"
    "color:rgb(255,171,84);}";
const char kFrameStyle[] = "#frame{border:1px solid rgb(255,171,84);}";

uint16_t winWord(uint8_t window, unsigned field) { return QevRamPara::pInstance()->word(ramWin(window) + field); }

// The names PCs gave the windows, by window.
using GivenNames = std::map<int, std::string>;
GivenNames givenNames() { return json_alias_names("win"); }

QString namePrefix() { return panel::text("名称:", "Name:", "Название:", "Tên:"); }

// The window's name line: the prefix and the name a PC gave it, else its
// numbered default.
QString nameLine(uint8_t window, const GivenNames& given) {
    const auto it = given.find(window);
    if (it != given.end()) return namePrefix() + QString::fromStdString(it->second);
    return panel::text("画面名称:画面%1", "Name:Image%1", "Название:Канал%1", "Tên:Hình ảnh%1").arg(window + 1);
}

QString sourceLine(uint8_t window) {
    QevRamPara* ram = QevRamPara::pInstance();
    short isCrop = 0;
    char cropIndex = 0;
    const int source = ram->QevGetImageSource(ram->ram_para, window, &isCrop, &cropIndex, 0);
    return panel::text("信源:", "Source:", "Источник:", "Nguồn tín hiệu:") +
           sourceinfo::get_source_name_by_sourceid(static_cast<unsigned char>(source));
}

QString stateLine(uint8_t window) {
    const QString state = winWord(window, RAM_WIN_ENABLE) ? panel::text("开启", "ON", "Вкл", "Mở")
                                                           : panel::text("关闭", "OFF", "Откл", "Đóng");
    return panel::text("画面状态:", "Image state:", "Состояние:", "Trạng thái:") + state;
}

// The point-to-point combo's entries.
QStringList dbdEntries() {
    return {panel::text("点对点关闭", "OFF", "Откл", "Đóng"), panel::text("点对点开启", "ON", "Вкл", "Mở"),
            panel::text("HD3,HD4水平拼接", "HD3,HD4 Hor", "Гор HD3,HD4", "Nối ngang HD3,HD4"),
            panel::text("HD3,HD4垂直拼接", "HD3,HD4 Ver", "Вер HD3,HD4", "Ghép dọc HD3,HD4")};
}

}  // namespace

ImageLayout::ImageLayout(QWidget* parent) : QDialog(parent), ui(new Ui::ImageLayout) {
    ui->setupUi(this);
    ui->image_name->setTextFormat(Qt::PlainText);   // a window's alias, never markup
    source_place_ = ui->image_source->geometry();
    // The fields show the window's words as stored.
    for (QLineEdit* f : {ui->lineEdit_X, ui->lineEdit_Y, ui->lineEdit_W, ui->lineEdit_H})
        panel::setNumberRange(f, 0, std::numeric_limits<uint16_t>::max());
    menulist_init();
    ui->comboBox_P2P->insertItems(0, dbdEntries());
    // The entries take the whole inside of the box, in a font fitted to the
    // widest of them.
    ui->comboBox_P2P->setStyleSheet(panel::comboStyle(QStringLiteral("\ncolor:rgb(255,255,255);\nborder:1px solid rgb(255, 255, 255);\n")));
    panel::fitComboFont(ui->comboBox_P2P);
    image_init();
    image_para_update();
    language_changed();
}

ImageLayout::~ImageLayout() {
    delete ui;
    panel::release(g_imagelayout, this);
}

void ImageLayout::menulist_init() { ui_select = 0; }

void ImageLayout::language_changed() {
    ui->label_title->setText(panel::text("画面布局", "Screen layout", "Расположение", "Bố cục màn hình"));
    ui->label_P2P->setText(panel::text("点对点", "DBD", "Пиксель к пикселю", "Điểm tới điểm"));
    ui->label_mirror->setText(panel::text("镜像", "mirror", "Отражение", "Ảnh phản chiếu"));
    const QStringList dbd = dbdEntries();
    for (int i = 0; i < dbd.size(); ++i) ui->comboBox_P2P->setItemText(i, dbd[i]);
    panel::fitComboFont(ui->comboBox_P2P);
    // The window's details, fitted with the captions above.
    image_init();
    image_para_update();
    panel::setFittedText(ui->label_X, ui->label_X->text(), kFramePoints);
    panel::setFittedText(ui->label_Y, ui->label_Y->text(), kFramePoints);
    panel::setFittedText(ui->label_W, panel::text("宽", "W", "Ширина", "Rộng"), kFramePoints);
    panel::setFittedText(ui->label_H, panel::text("高", "H", "Высота", "Cao"), kFramePoints);
    panel::fitAsOne({ui->label_X, ui->label_Y, ui->label_W, ui->label_H});
    panel::alignCaption(ui->label_X, ui->lineEdit_X);
    panel::alignCaption(ui->label_Y, ui->lineEdit_Y);
    panel::alignCaption(ui->label_W, ui->lineEdit_W);
    panel::alignCaption(ui->label_H, ui->lineEdit_H);
}

void ImageLayout::fitInfo() {
    // One size for the details whichever window they show: the form's, or
    // the size the marks of any window's lines need. A line wider than its
    // label takes the room beside it (or a second line); the name is cut
    // with an ellipsis rather than drawn smaller: a name from the alias file
    // can be of any length.
    QFont form = ui->image_name->font();
    form.setPointSize(kFramePoints);
    const int captions = panel::listPixels(QFontInfo(form).pixelSize(), {ui->label_P2P->text(), ui->label_mirror->text()});
    const GivenNames given = givenNames();
    const int pixels = panel::listPixels(captions, kWindows, [&given](int w) {
        return QStringList{nameLine(uint8_t(w), given), sourceLine(uint8_t(w)), stateLine(uint8_t(w))};
    });
    QFont font = ui->image_name->font();
    font.setPixelSize(pixels);
    ui->image_name->setFont(font);
    // The source line stands at the right of its form's place, as wide as
    // the widest window's source line: the name takes the room left of it.
    int sourceW = 0;
    for (uint8_t w = 0; w < kWindows; ++w) sourceW = std::max(sourceW, panel::widestLine(font, sourceLine(w)));
    sourceW = std::min(sourceW, source_place_.width());
    ui->image_source->setGeometry(source_place_.right() + 1 - sourceW, source_place_.y(), sourceW, source_place_.height());
    // A name a PC gave keeps the letters that tell it apart from the other
    // windows' names, which the knob brings up in its place.
    const auto it = given.find(ui_select);
    if (it != given.end()) {
        QStringList windows;
        for (const auto& [window, name] : given)
            if (window >= 0 && window < kWindows) windows << QString::fromStdString(name);
        panel::setElidedText(ui->image_name, QString::fromStdString(it->second), windows, namePrefix());
    } else {
        panel::setElidedText(ui->image_name, nameLine(ui_select, given));
    }
    panel::fitAsOneAt({ui->image_name, ui->image_source, ui->image_state, ui->label_P2P, ui->label_mirror}, pixels);
}

void ImageLayout::syncUpdate() {
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
}

void ImageLayout::image_init() {
    ui->image_state->setText(stateLine(ui_select));
    fitInfo();
    ui->frame_image->setStyleSheet(QString::fromLatin1(kFrameImageStyle));
}

void ImageLayout::image_para_update() {
    const uint8_t w = ui_select;
    ui->image_source->setText(sourceLine(w));
    fitInfo();

    ui->lineEdit_X->setText(QString::number(winWord(w, RAM_WIN_X)));
    ui->lineEdit_Y->setText(QString::number(winWord(w, RAM_WIN_Y)));
    ui->lineEdit_W->setText(QString::number(winWord(w, RAM_WIN_W)));
    ui->lineEdit_H->setText(QString::number(winWord(w, RAM_WIN_H)));
    mirror_select(winWord(w, RAM_WIN_MIRROR));

    if (!(winWord(w, RAM_WIN_FLAGS) & RAM_WIN_FLAG_DBD)) {
        ui->comboBox_P2P->setCurrentIndex(0);
    } else {
        const uint16_t kind = winWord(w, RAM_WIN_DBD_KIND);
        for (const DbdItem& d : kDbdItems)
            if (d.kind == kind) ui->comboBox_P2P->setCurrentIndex(d.item);
    }
    ui->frame->setStyleSheet(QString::fromLatin1(kFrameStyle));
}

void ImageLayout::mirror_select(int m) {
    if (m < 0 || m >= kMirrors) return;
    QLabel* const icons[kMirrors] = {ui->mirror1, ui->mirror2, ui->mirror3, ui->mirror4};
    for (int i = 0; i < kMirrors; ++i) {
        icons[i]->setScaledContents(true);
        panel::setPixmap(icons[i], panel::image(QStringLiteral("mirror%1_%2").arg(i + 1).arg(i == m ? "on" : "off")));
    }
}

void ImageLayout::showWindow(uint8_t window) {
    ui_select = window;
    ui->frame_image->setGeometry(kTabStep * ui_select + kTabX, kTabY, kTabW, kTabH);
    image_init();
    image_para_update();
}

void ImageLayout::slot_Button_back_clicked() {
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    panel::release(g_imagelayout, this);
    if (g_option) g_option->language_changed();
    g_page_focus = PAGE_OPTION;
}

void ImageLayout::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK ImageLayout(Option)[Press]\n");
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back ImageLayout(Option)[Press]\n");
}

void ImageLayout::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F5:
            qDebug("this is right-code [ImageLayout][Release] ui_select=%#x", ui_select);
            showWindow(uint8_t((ui_select + 1) % kWindows));
            break;
        case Qt::Key_F4:
            qDebug("this is left-code [ImageLayout][Release] ui_select=%#x", ui_select);
            showWindow(uint8_t((ui_select + kWindows - 1) % kWindows));
            break;
        case Qt::Key_F6:
            qDebug("this is OK button(ImageLayout)[Release]\n");
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(ImageLayout)[Release]\n");
            slot_Button_back_clicked();
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [ImageLayout][Release]");
            mode_key_to_user_modes();
            break;
        default:
            break;
    }
}
