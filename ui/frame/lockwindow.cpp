#include "lockwindow.h"

#include <QDebug>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>

#include <cstdio>
#include <vector>

#include "core/alias.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/panel.h"
#include "ui/frame/sourceinfo.h"
#include "ui/frame/mode_key.h"
#include "ui_lockwindow.h"

namespace {

// Tile layout inside the tile area: window k in column k & 1, row k >> 1.
constexpr int kTileAreaY = 74;
constexpr int kTileAreaHeight = 160;
constexpr int kPanelWidth = 320;
constexpr int kTileColumn = 155;
constexpr int kTileRow = 50;
constexpr int kTileFontPx = 10;
constexpr int kTopLinePoints = 9;   // the form's size of the top line
// A tile's texts take its width beside the number, up to the next tile's
// number or the screen's edge: "3840x2160@120Hz" needs 109 px at the 11 px
// the Vietnamese "no signal" of another tile needs.
constexpr int kTileTextW = 110;

const char* const kNumberStyles[RAM_WIN_COUNT] = {
    "background-color: #867AE9;font: 20px", "background-color: #EBA83A;font: 20px",
    "background-color: #005A8D;font: 20px", "background-color: #FF96AD;font: 20px",
    "background-color: #39A9CB;font: 20px", "background-color: #FC5404;font: 20px",
};

QString ledSizeTemplate() { return panel::text("LED屏:%1 x %2", "LED size:%1 x %2", "Размер LED:%1 x %2", "Led:%1 x %2"); }
QString windowOffText() { return panel::text("未开启", "Close", "Откл", "Đóng"); }
QString noSignalText() { return panel::text("无信号", "No signal", "Нет сигнала", "Không có tín hiệu"); }
QString blackText() { return panel::text("黑屏", "Black", "Черный", "Quay lại"); }

QLabel* tileLabel(QWidget* parent, const QString& name, unsigned window, const QRect& geometry, const char* style) {
    auto* label = new QLabel(parent);
    label->setObjectName(name + QString::number(window));
    label->setGeometry(geometry);
    label->setStyleSheet(QString::fromLatin1(style));
    QFont font = label->font();
    font.setPixelSize(kTileFontPx);
    label->setFont(font);
    panel::fitHeight(label);
    return label;
}

// What a shown window displays: its source, the name on the tile and the
// picture size (the crop's for a crop window).
struct TileSource {
    unsigned source = 0;
    QString name;
    unsigned width = 0;
    unsigned height = 0;
};

QString aliasOr(unsigned source) {
    ALIAS_PARA alias;
    if (get_json_alias_para(&alias, "source", int(source))) return QString::fromStdString(alias.name);
    return sourceinfo::get_source_name_by_sourceid(static_cast<unsigned char>(source));
}

// The window's source or crop. A crop is read from the window's own entry of
// the crop table; an entry that is not in use counts as a zeroed record.
TileSource tileSource(QevRamPara* ram, unsigned window) {
    TileSource t;
    short isCrop = 0;
    char cropIndex = 0;
    t.source = unsigned(ram->QevGetImageSource(ram->ram_para, static_cast<unsigned char>(window), &isCrop, &cropIndex, 0));
    const QString fixedName = sourceinfo::get_source_name_by_sourceid(static_cast<unsigned char>(t.source));
    if (!isCrop) {
        t.name = aliasOr(t.source);
        if (t.source < RAM_SOURCE_COUNT) {
            t.width = ram->word(ramSourceInfo(t.source) + RAM_TIMING_WIDTH);
            t.height = ram->word(ramSourceInfo(t.source) + RAM_TIMING_HEIGHT);
        }
        return t;
    }
    ram->QevCropSourceInit();
    CROP_PARA crop{};
    const unsigned entry = ramCrop(static_cast<unsigned char>(cropIndex));
    if (ram->word(entry + RAM_CROP_KEY) & RAM_CROP_KEY_USED) {
        crop.key = ram->word(entry + RAM_CROP_KEY);
        crop.width = ram->word(entry + RAM_CROP_W);
        crop.height = ram->word(entry + RAM_CROP_H);
    }
    t.name = fixedName + QStringLiteral("_Crop%1").arg(((crop.key >> RAM_CROP_KEY_ID_SHIFT) & 0x7F) + 1);
    t.width = unsigned(crop.width);
    t.height = unsigned(crop.height);
    return t;
}

// Resolution text, or the no-signal text when any of the three is 0 or the
// source names no input.
QString signalText(QevRamPara* ram, const TileSource& t) {
    if (t.source >= RAM_SOURCE_COUNT) return noSignalText();
    const unsigned hz = ram->word(ramSourceInfo(t.source) + RAM_TIMING_HZ);
    if (t.width == 0 || t.height == 0 || hz == 0) return noSignalText();
    return QStringLiteral("%1x%2@%3Hz").arg(t.width).arg(t.height).arg(hz);
}

}  // namespace

LockWindow::LockWindow(QWidget* parent) : QDialog(parent), ui(new Ui::LockWindow) {
    ui->setupUi(this);
    ui->widget->installEventFilter(this);
    panel::setIcon(ui->main_Button, panel::image(QStringLiteral("menu_status")), QSize(20, 20));
    ui->main_Button->hide();
    const struct {
        QLabel* label;
        const char* image;
    } icons[] = {{ui->label_ip, "ip"}, {ui->label_LED_icon, "LED"}, {ui->label_bright_icon, "bright"},
                 {ui->label_contrast_icon, "contrast"}};
    for (const auto& i : icons) {
        panel::setPixmap(i.label, panel::image(QString::fromLatin1(i.image)));
        i.label->setScaledContents(true);
    }
    ui->label_volume->hide();
    para_init();
    image_init();
    ip_changed();
    language_changed();
    if (g_debugSwitch == 254) std::printf("\n LockWindow::LockWindow ");
}

LockWindow::~LockWindow() {
    delete ui;
    panel::release(g_lockwindow, this);
}

void LockWindow::ledSizeText() {
    QevRamPara* ram = QevRamPara::pInstance();
    // A longer text (Russian, a five-digit size) steps the form's 9 pt down.
    panel::setFittedText(ui->label_input, ledSizeTemplate().arg(ram->word(RAM_LED_WIDTH)).arg(ram->word(RAM_LED_HEIGHT)),
                         kTopLinePoints);
    topLineAsOne();
}

void LockWindow::topLineAsOne() {
    // The LED size and the address share the top line: one size.
    panel::setFittedText(ui->label_IPaddr, ui->label_IPaddr->text(), kTopLinePoints);
    panel::fitAsOne({ui->label_input, ui->label_IPaddr});
}

void LockWindow::para_init() {
    QevRamPara* ram = QevRamPara::pInstance();
    ledSizeText();
    ui->label_bright->setText(QString::number(ram->word(RAM_BRIGHTNESS)));
    ui->label_contrast->setText(QString::number(ram->word(RAM_CONTRAST)));
    panel::setPixmap(ui->label_volume_icon,
                     panel::image(volume_check() == 1 ? QStringLiteral("volume_open") : QStringLiteral("volume_close")));
    ui->label_volume_icon->setScaledContents(true);
}

int LockWindow::volume_check() {
    QevRamPara* ram = QevRamPara::pInstance();
    unsigned k = ram->ram_para[RAM_AUDIO_WIN];
    if (k >= RAM_WIN_COUNT) k = 0;
    return (ram->ram_para[ramWin(k) + RAM_WIN_AUDIO_FLAGS] & RAM_WIN_AUDIO_ON) ? 1 : 0;
}

void LockWindow::image_init() {
    delete tile_frame;
    tile_frame = new QFrame(this);
    tile_frame->setObjectName(QStringLiteral("tile_frame"));
    tile_frame->setGeometry(0, kTileAreaY, kPanelWidth, kTileAreaHeight);
    tile_frame->installEventFilter(this);
    const unsigned screenOff = QevRamPara::pInstance()->word(RAM_SCREEN_OFF);
    for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) buildTile(k, screenOff);
    // The tiles' names and the lines under them are two lists, each drawn at
    // one size: the lines at the size every line fits at, never below what
    // their marks need; the names (a PC may give a source a name of any
    // length, with any marks) at the size their marks need, each then cut
    // with an ellipsis to its label where it does not fit. A name's marks so
    // never raise the lines past their room.
    std::vector<QWidget*> lines;
    std::vector<QLabel*> names;
    for (QLabel* l : tile_frame->findChildren<QLabel*>()) {
        if (l->objectName().startsWith(QLatin1String("tile_name"))) {
            panel::nameList(l, QStringLiteral("tile names"));
            names.push_back(l);
        } else if (l->objectName().startsWith(QLatin1String("tile_info"))) {
            panel::nameList(l, QStringLiteral("tile lines"));
            QFont font = l->font();
            panel::shrinkToFit(font, l->text(), l->width());
            l->setFont(font);
            lines.push_back(l);
        }
    }
    panel::fitAsOne(lines);
    // Each name keeps the letters that tell it apart from the other tiles'.
    QStringList shown;
    for (const QLabel* l : names)
        if (!l->text().isEmpty()) shown << l->text();
    for (QLabel* l : names) panel::setElidedText(l, l->text(), shown);
    panel::fitAsOne(std::vector<QWidget*>(names.begin(), names.end()));
    tile_frame->show();
}

void LockWindow::buildTile(unsigned k, unsigned screenOff) {
    QevRamPara* ram = QevRamPara::pInstance();
    const int x = int(k & 1) * kTileColumn;
    const int y = int(k >> 1) * kTileRow;

    tile_number = new QLabel(tile_frame);
    tile_number->setObjectName(QStringLiteral("tile_number%1").arg(k));
    tile_number->setStyleSheet(QString::fromLatin1(kNumberStyles[k]));
    tile_number->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    tile_number->setText(QString::number(k + 1));
    tile_number->setGeometry(10 + x, 10 + y, 40, 40);
    tile_name = tileLabel(tile_frame, QStringLiteral("tile_name"), k, QRect(55 + x, 13 + y, kTileTextW, 15),
                          "color: rgb(255, 255, 255)");
    tile_name->setTextFormat(Qt::PlainText);   // a source's alias, never markup
    tile_info = nullptr;
    tile_freeze = nullptr;

    const unsigned win = ramWin(k);
    const bool shown = k == 0 || ram->word(win + RAM_WIN_ENABLE) == 1;
    if (!shown) {
        tile_info = tileLabel(tile_frame, QStringLiteral("tile_info"), k, QRect(55 + x, 20 + y, kTileTextW, 15),
                              "color: rgb(255, 255, 255)");
        tile_info->setText(windowOffText());
        return;
    }
    const TileSource source = tileSource(ram, k);
    tile_name->setText(source.name);
    tile_info = tileLabel(tile_frame, QStringLiteral("tile_info"), k, QRect(55 + x, 28 + y, kTileTextW, 12),
                          "color: rgb(255, 255, 255);");
    const uint16_t flags = ram->word(win + RAM_WIN_FLAGS);
    if (screenOff == 1) {
        tile_info->setText(blackText());
    } else {
        tile_info->setText(signalText(ram, source));
        if (flags & RAM_WIN_FLAG_BLACK) tile_info->setText(blackText());
    }
    if ((flags & RAM_WIN_FLAG_FREEZE) || screenOff == 2) {
        tile_freeze = new QLabel(tile_number);
        tile_freeze->setObjectName(QStringLiteral("tile_freeze%1").arg(k));
        tile_freeze->setGeometry(0, 0, 16, 16);
        tile_freeze->setScaledContents(true);
        panel::setPixmap(tile_freeze, panel::image(QStringLiteral("freeze")));
    }
}

void LockWindow::language_changed() {
    ledSizeText();
    image_init();
}

void LockWindow::syncUpdate() {
    QevRamPara* ram = QevRamPara::pInstance();
    if (ram->QevLanguageChanged() == 1) language_changed();
    if (ram->word(RAM_LED_WIDTH) != ram->savedWord(RAM_LED_WIDTH) ||
        ram->word(RAM_LED_HEIGHT) != ram->savedWord(RAM_LED_HEIGHT))
        ledSizeText();
    if (ram->word(RAM_BRIGHTNESS) != ram->savedWord(RAM_BRIGHTNESS))
        ui->label_bright->setText(QString::number(ram->word(RAM_BRIGHTNESS)));
    if (ram->word(RAM_CONTRAST) != ram->savedWord(RAM_CONTRAST))
        ui->label_contrast->setText(QString::number(ram->word(RAM_CONTRAST)));
    image_init();
    ip_changed();
}

void LockWindow::ip_changed() {
    ui->label_IPaddr->setText(g_str_ip);
    topLineAsOne();
}

void LockWindow::openMainMenu() {
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    g_page_focus = PAGE_MAIN;
    if (g_mainwindow) g_mainwindow->language_changed();
}

// The container and the tile area handle no event themselves; a tap on
// either opens the main menu.
bool LockWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ui->widget && watched != tile_frame) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) openMainMenu();
    return true;
}

void LockWindow::on_main_Button_clicked() { openMainMenu(); }

void LockWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6)
        qDebug("this is OK button[LockWindow], addr = (g_page_focus) %p\n", static_cast<void*>(g_mainwindow));
    else if (event->key() == Qt::Key_PowerOff)
        qDebug("this is back button[LockWindow][Press]\n");
}

void LockWindow::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F6:
            qDebug("this is ok button[LockWindow][Release]");
            openMainMenu();
            if (g_mainwindow) g_mainwindow->show();
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [LockWindow][Release]");
            setAttribute(Qt::WA_DeleteOnClose);
            close();
            panel::release(g_lockwindow, this);
            mode_key_to_user_modes();
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button[LockWindow][Release]");
            break;
        case Qt::Key_F4:
            qDebug("this is left-code [LockWindow][Release]");
            break;
        case Qt::Key_F5:
            qDebug("this is right-code [LockWindow][Release]");
            break;
        default:
            break;
    }
}
