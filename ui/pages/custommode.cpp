#include "custommode.h"

#include <QComboBox>
#include <QDebug>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <cstring>

#include "core/alias.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "scaler/omenu.h"
#include "ui/frame/lockwindow.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/panel.h"
#include "ui/frame/qevcontrol.h"
#include "ui/frame/sourceinfo.h"
#include "ui_custommode.h"

CustomMode* g_custommode = nullptr;

namespace {

QevRamPara* ram() { return QevRamPara::pInstance(); }

// Texts with numbers: the language's format filled with printf rules.
template <class... Args>
QString format(const char* zh, const char* en, const char* ru, const char* vn, Args... args) {
    return QString::asprintf(panel::text(zh, en, ru, vn).toUtf8().constData(), args...);
}

constexpr int kSummaryPt = 8;   // the summary's form font
constexpr int kDetailFontPx = 10;
constexpr int kOsdLines = 3;
constexpr uint8_t kAudioFlagOn = 0x80;

const QRect kListBox(3, 28, 320, 24);
// The summary beside the mode's picture: its lines one under the other from
// y 2, each a line of the list's font high; a brightness line wider than the
// room beside the picture (at the 13 px the marks of the Vietnamese "Chế độ"
// need) goes under the picture, across the frame. The rule under the
// summary, then the window list (or the OSD) down to the buttons.
constexpr int kSummaryTop = 2, kSummaryX = 86, kSummaryRight = 311, kSummaryBelowX = 5;
constexpr int kRuleY = 58;   // the form's rule under the summary
// The detail takes the frame's width: a window's line (four-digit positions
// and sizes on the largest wall) and the OSD lines need it; a pixel apart
// from the rule above and the buttons under it.
constexpr int kDetailX = 3, kDetailW = 308, kDetailGap = 1;
// The buttons under the detail, one row at one size: the form's 8 points
// (11 px) or the 13 px the marks of "Nhiều hơn" need, which it takes 67 px
// wide, and 2 px clear of the frame at each side; 2 px above the frame's
// foot, so that the window list under a raised summary keeps its rows.
constexpr int kButtonPx = 11;
constexpr int kButtonsY = 157, kButtonW = 76, kButtonH = 20;
constexpr int kButtonX[3] = {42, 122, 202};   // use, delete, more

const char* const kTileColours[] = {"#D5E5FF", "#D4FC79", "#FC9D79", "#7E9AC9", "#32CC4C", "#4777FF"};
const char kTileOther[] = "#CCCCCC";
const char kDetailStyle[] = "background-color: #10101C;color: #FFFFFF;";

// Window list: column x of the tile and of the texts; a text line reaches to
// the next column's tile ("HDMI1_Crop40 Откл", "[7680,4320]7680x4320").
// Three rows 30 apart, or as far apart as the room under a taller summary
// leaves (a row is two lines of the list's 10 px and the gap between them,
// 27 high). The gap keeps the underscore of a crop's name ("HDMI1_Crop2")
// nearer its letters than the figures under it, which it would read as a
// line over.
constexpr int kColumnTile[2] = {0, 150};
constexpr int kColumnText[2] = {24, 176};
constexpr int kColumnTextWidth = kColumnTile[1] - kColumnText[0] - 2;
constexpr int kRows = 3, kRowTop = 2, kRowStep = 30, kLineGap = 1, kTileSide = 24;
// The OSD detail: its text from the top (three lines at most), its settings
// (two lines) at the foot.
constexpr int kOsdTextX = 6, kOsdTextY = 2, kOsdTextH = 50, kOsdInfoX = 2, kOsdInfoH = 30, kOsdInfoFoot = 4, kOsdW = 300;

// Field X of a slot (its record holds image offset X at ramModeRecord(X)).
uint16_t slotWord(const unsigned char* slot, unsigned offset) {
    return QevRamPara::get16(slot, ramModeRecord(offset));
}
int slotSigned(const unsigned char* slot, unsigned offset) { return int16_t(slotWord(slot, offset)); }

QString stateWord(bool on) {
    return on ? panel::text("开启", "ON", "Вкл", "Mở") : panel::text("关闭", "OFF", "Откл", "Đóng");
}

// The RRGGBB digits of an OSD colour string (the file may write "0x" first).
QString osdColour(const std::string& text) {
    const QString s = QString::fromStdString(text);
    return s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2) : s;
}

}  // namespace

CustomMode::CustomMode(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::CustomMode),
      style_focused_(QStringLiteral("background-color: #212435;color: rgb(255, 255, 255);border:1px solid rgb(255, 171, 84);")),
      style_normal_(QStringLiteral("background-color: #212435;color: rgb(255, 255, 255);border:1px solid rgb(255, 255, 255);")) {
    ui->setupUi(this);
    // The summary lines are lower than a line of their font.
    for (QWidget* w : {ui->label_ID, ui->label_name, ui->label_LED}) panel::fitHeight(w);
    panel::standApart(ui->label_using);   // the in-use mark beside the ID
    // The mode's name, a list of its own beside the summary's lines.
    for (QLabel* l : {ui->label_ID, ui->label_LED, ui->label_brightness}) panel::nameList(l, QStringLiteral("summary"));
    panel::nameList(ui->label_name, QStringLiteral("mode name"));
    ui->label_name->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    QFont f = font();
    f.setPixelSize(kDetailFontPx);
    setFont(f);
    detail_font_.setPixelSize(kDetailFontPx);
    ui->label_blank->hide();
    ui->label_name->setTextFormat(Qt::PlainText);   // a name the PC gives, never markup
    QPushButton* const buttons[] = {ui->Button_use, ui->Button_delete, ui->Button_more};
    for (size_t i = 0; i < std::size(buttons); ++i) buttons[i]->setGeometry(kButtonX[i], kButtonsY, kButtonW, kButtonH);

    const int current = ram()->QevGetCurrentModeIndex();
    g_mode_select = current > 0 ? uint8_t(current - 1) : 0;

    list_box_ = new qevcontrol(QRect(19, 0, 100, 22), QRect(0, 0, 20, 22), QRect(118, 0, 20, 22), this);
    list_box_->setGeometry(kListBox);

    init();
    lcd_para_init();
    image_para_init();
    menulist_init();

    ui->Button_use->setStyleSheet(style_normal_);
    language_changed();
}

CustomMode::~CustomMode() {
    delete ui;
    panel::release(g_custommode, this);
}

QPushButton* CustomMode::button(uint8_t index) const {
    switch (index) {
        case BUTTON_USE: return ui->Button_use;
        case BUTTON_DELETE: return ui->Button_delete;
        case BUTTON_MORE: return ui->Button_more;
        default: return nullptr;
    }
}

const unsigned char* CustomMode::slot() const { return ram()->RAM_USER_MODE_SLOT[g_mode_select % RAM_USER_MODE_COUNT]; }

void CustomMode::init() {
    list_box_->setFocusPolicy(Qt::NoFocus);
    QComboBox* box = list_box_->combobox();
    box->setFocusPolicy(Qt::NoFocus);
    QStringList names;
    for (unsigned i = 1; i <= RAM_USER_MODE_COUNT; ++i) names << slotName(i);
    box->insertItems(box->count(), names);
    box->setCurrentIndex(g_mode_select);
}

QString CustomMode::slotName(unsigned i) { return format("用户模式%d", "MODE %d", "Слот %d", "Chế độ %d", i); }

namespace {

// The name line of slot i, from the names PCs gave the modes (by slot):
// the prefix and the given name, else its numbered default.
QString namePrefix() { return panel::text("名称:", "Name:", "Название:", "Tên:"); }

QString nameLine(int i, const std::map<int, std::string>& given) {
    const auto it = given.find(i);
    if (it != given.end()) return namePrefix() + QString::fromStdString(it->second);
    return format("名称:用户模式%d", "Name:Mode%d", "Название:Слот%d", "Tên:Chế độ%d", i + 1);
}

QString ledLine(const unsigned char* s) {
    return format("LED参数:%dx%d", "LED size:%dx%d", "Размер LED:%dx%d", "Kích thước LED:%dx%d", slotSigned(s, RAM_LED_WIDTH),
                  slotSigned(s, RAM_LED_HEIGHT));
}

QString pictureLine(const unsigned char* s) {
    unsigned audioWin = slotWord(s, RAM_AUDIO_WIN) & 0xFF;
    if (audioWin >= RAM_WIN_COUNT) audioWin = 0;
    const bool soundOn =
        s[ramModeRecord(RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * audioWin + RAM_WIN_AUDIO_FLAGS)] & kAudioFlagOn;
    const int bri = slotSigned(s, RAM_BRIGHTNESS);
    const int con = slotSigned(s, RAM_CONTRAST);
    return soundOn ? format("亮度:%d 对比度:%d 音量:开启", "Bri:%d CTRST:%d Volume:ON", "Яркость:%d Контраст:%d Громкость:Вкл",
                            "Độ sáng:%d Tương phản:%d Âm:Mở", bri, con)
                   : format("亮度:%d 对比度:%d 音量:关闭", "Bri:%d CTRST:%d Volume:OFF",
                            "Яркость:%d Контраст:%d Громкость:Откл", "Độ sáng:%d Tương phản:%d Âm:đóng", bri, con);
}

QString idLine(int i) { return QStringLiteral("ID:%1").arg(i + 1); }

// The lines of the summary of slot i beside its name: its ID, LED and
// picture lines.
QStringList summaryLines(int i) {
    const unsigned char* s = ram()->RAM_USER_MODE_SLOT[i];
    return {idLine(i), ledLine(s), pictureLine(s)};
}

// The name lines of all slots.
QStringList nameLines(const std::map<int, std::string>& given) {
    QStringList lines;
    for (int i = 0; i < int(RAM_USER_MODE_COUNT); ++i) lines << nameLine(i, given);
    return lines;
}

}  // namespace

void CustomMode::lcd_para_init() {
    const int i = g_mode_select;
    const unsigned char* s = slot();

    // The summary's lines and the mode's name are two lists, each at one
    // size whichever slot it shows: the form's, or what the marks of any
    // mode's lines, or names, need. A name a PC gave may carry marks the
    // device's own lines never need (those over a capital, at 15 px): they
    // raise the name alone.
    QFont form = ui->label_ID->font();
    form.setPointSize(kSummaryPt);
    const int formPixels = QFontInfo(form).pixelSize();
    const int pixels = panel::listPixels(formPixels, RAM_USER_MODE_COUNT, summaryLines);
    const std::map<int, std::string> givenNames = json_alias_names("usermode");
    const QStringList names = nameLines(givenNames);
    const int namePixels = panel::listPixels(formPixels, names);

    // A name a PC gave is cut with an ellipsis to the label, keeping the
    // letters that tell it apart from the other slots' names, which the knob
    // brings up in its place; the mode's own name, the LED and picture lines
    // take the room beside them.
    const auto given = givenNames.find(i);
    QFont nameFont = ui->label_name->font();
    nameFont.setPixelSize(namePixels);
    ui->label_name->setFont(nameFont);
    if (given != givenNames.end()) {
        QStringList slotNames;
        for (const auto& [slot, name] : givenNames)
            if (slot >= 0 && slot < int(RAM_USER_MODE_COUNT)) slotNames << QString::fromStdString(name);
        panel::setElidedText(ui->label_name, QString::fromStdString(given->second), slotNames, namePrefix());
    } else {
        ui->label_name->setText(nameLine(i, givenNames));
    }
    ui->label_ID->setText(idLine(i));
    ui->label_LED->setText(ledLine(s));
    ui->label_brightness->setText(pictureLine(s));
    panel::fitAsOneAt({ui->label_ID, ui->label_LED, ui->label_brightness}, pixels);
    panel::fitAsOneAt({ui->label_name}, namePixels);
    // The picture line beside the picture, or under it for every slot where
    // one slot's is wider than the room beside it.
    QFont font = ui->label_brightness->font();
    bool below = false;
    for (int k = 0; k < int(RAM_USER_MODE_COUNT); ++k)
        if (panel::widestLine(font, pictureLine(ram()->RAM_USER_MODE_SLOT[k])) > kSummaryRight - kSummaryX) below = true;
    // The name stands at the foot of its line, the marks that rise over a
    // capital of any mode's name having the room over it.
    layOutSummary(below, panel::lineHeight(nameFont) + panel::marksAbove(nameFont, names));

    ui->Button_more->setText(panel::text("更多", "More", "Больше", "Nhiều hơn"));
    ui->label_using->setVisible(ram()->QevGetCurrentModeIndex() == i + 1);
}

void CustomMode::layOutSummary(bool pictureBelow, int nameLine) {
    const int line = panel::lineHeight(ui->label_ID->font());
    int y = kSummaryTop;
    for (QLabel* l : {ui->label_ID, ui->label_name, ui->label_LED}) {
        const int h = l == ui->label_name ? nameLine : line;
        l->setGeometry(kSummaryX, y, l->width(), h);
        y += h;
    }
    ui->label_using->move(ui->label_using->x(), ui->label_ID->y() + (line - ui->label_using->height()) / 2);
    QLabel* bright = ui->label_brightness;
    if (!pictureBelow)
        bright->setGeometry(kSummaryX, y, kSummaryRight - kSummaryX, line);
    else
        bright->setGeometry(kSummaryBelowX, std::max(y, ui->label->geometry().bottom() + 1), kSummaryRight - kSummaryBelowX,
                            line);
    ui->lineEdit->move(ui->lineEdit->x(), std::max(kRuleY, bright->geometry().bottom() + 1));
}

QRect CustomMode::detailRect() const {
    const int top = ui->lineEdit->geometry().bottom() + 1 + kDetailGap;
    return QRect(kDetailX, top, kDetailW, kButtonsY - kDetailGap - top);
}

void CustomMode::image_para_init() {
    delete detail_;
    detail_ = nullptr;
    if (!get_mode_status()) {
        for (QWidget* w : {static_cast<QWidget*>(ui->label_LED), static_cast<QWidget*>(ui->label_brightness),
                           static_cast<QWidget*>(ui->Button_delete), static_cast<QWidget*>(ui->Button_use),
                           static_cast<QWidget*>(ui->label_using), static_cast<QWidget*>(ui->Button_more)})
            w->hide();
        ui->label_blank->show();
        button_hide = 1;
        return;
    }
    for (QWidget* w : {static_cast<QWidget*>(ui->label_LED), static_cast<QWidget*>(ui->label_brightness),
                       static_cast<QWidget*>(ui->Button_delete), static_cast<QWidget*>(ui->Button_use)})
        w->show();
    ui->label_blank->hide();
    const bool osd = slotWord(slot(), RAM_OSD_ON) != 0;
    ui->Button_more->setVisible(osd);
    button_hide = osd ? 0 : 1;

    detail_ = new QWidget(ui->frame);
    detail_->setObjectName(QStringLiteral("widget_detail"));
    detail_->setGeometry(detailRect());
    detail_->setMinimumSize(50, 60);
    if (button_level == 1 && button_hide == 0 && button_select == BUTTON_MORE)
        osdDetail();
    else
        windowList();
    detail_->show();
}

void CustomMode::windowList() {
    const unsigned char* s = slot();
    unsigned char* block = const_cast<unsigned char*>(s) + RAM_USER_MODE_DATA;
    const int line = panel::lineHeight(detail_font_);
    // A row is two lines; the rows start at kRowTop and stand kRowStep apart
    // where the detail has the room, else closer and from its top edge.
    const int rowHeight = 2 * line + kLineGap;
    const int room = detail_->height() - rowHeight;
    const int top = std::clamp(room - (kRows - 1) * rowHeight, 0, kRowTop);
    const int step = std::clamp((room - top) / (kRows - 1), rowHeight, kRowStep);
    for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
        const int column = int(k) / kRows;
        const int y = top + step * (int(k) % kRows);
        const unsigned entry = RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * k;

        auto* tile = new QLabel(QString::number(k + 1), detail_);
        tile->setGeometry(kColumnTile[column], y, kTileSide, kTileSide);
        tile->setFont(detail_font_);
        tile->setAlignment(Qt::AlignCenter);
        color_fill(tile, char(k));

        short isCrop = 0;
        char cropIndex = 0;
        const int source = ram()->QevGetImageSource(block, uint8_t(k), &isCrop, &cropIndex, 1);
        QString name = sourceinfo::get_source_name_by_sourceid(uint8_t(source));
        if (isCrop) name += QStringLiteral("_Crop%1").arg(int(uint8_t(cropIndex)) + 1);
        name += QLatin1Char(' ') + stateWord(slotWord(s, entry + RAM_WIN_ENABLE) != 0);
        auto* nameLabel = new QLabel(name, detail_);
        nameLabel->setGeometry(kColumnText[column], y, kColumnTextWidth, line);   // a line high: an underscore shows

        auto* rect = new QLabel(QStringLiteral("[%1,%2]%3x%4")
                                    .arg(slotWord(s, entry + RAM_WIN_X))
                                    .arg(slotWord(s, entry + RAM_WIN_Y))
                                    .arg(slotWord(s, entry + RAM_WIN_W))
                                    .arg(slotWord(s, entry + RAM_WIN_H)),
                                detail_);
        rect->setGeometry(kColumnText[column], y + line + kLineGap, kColumnTextWidth, line);
        for (QLabel* l : {nameLabel, rect}) {
            l->setFont(detail_font_);
            l->setStyleSheet(QString::fromLatin1(kDetailStyle));
            panel::fitHeight(l);
        }
    }
}

void CustomMode::osdDetail() {
    OSD_LIST list;
    get_json_omenu_para(QevRamPara::mode_osd_path(g_mode_select).c_str(), &list);
    const OMENU_PARA& o = list.osd[0];
    const bool chinese = g_language == LANG_CHINESE;
    const char* effect;
    switch (o.effect) {
        case 2: effect = chinese ? "特技:上移" : "effect:move up"; break;
        case 3: effect = chinese ? "特技:下移" : "effect:move down"; break;
        case 4: effect = chinese ? "特技:左移" : "effect:move left"; break;
        case 5: effect = chinese ? "特技:右移" : "effect:move right"; break;
        default: effect = chinese ? "特技:静止" : "effect:static"; break;
    }
    const QString summary =
        QStringLiteral("osd [x:%1,y:%2,w:%3,h:%4] ").arg(unsigned(o.pos_x)).arg(unsigned(o.pos_y)).arg(unsigned(o.pos_w)).arg(unsigned(o.pos_h)) +
        QString::fromUtf8(chinese ? "字体大小:" : "font size:") + QStringLiteral("%1*%2\n").arg(unsigned(o.fontw)).arg(unsigned(o.fonth)) +
        QString::fromUtf8(chinese ? "字-行间距 [h:" : "space [h:") +
        QStringLiteral("%1,v:%2] ").arg(unsigned(o.wordspace)).arg(unsigned(o.verticalspace)) +
        QString::fromUtf8(chinese ? "字幕坐标[x:" : "char[x:") + QStringLiteral("%1,y:%2] ").arg(unsigned(o.startx)).arg(unsigned(o.starty)) +
        QString::fromUtf8(chinese ? "速度:" : "speed:") + QStringLiteral("%1,").arg(unsigned(o.speed)) + QString::fromUtf8(effect);
    auto* info = new QLabel(summary, detail_);
    info->setObjectName(QStringLiteral("label_osd_info"));
    // The OSD's settings at the foot of the detail, its text above them.
    const int infoY = detail_->height() - kOsdInfoH - kOsdInfoFoot;
    info->setGeometry(kOsdInfoX, infoY, kOsdW, kOsdInfoH);
    info->setFont(detail_font_);
    info->setFrameShape(QFrame::NoFrame);
    info->setStyleSheet(QString::fromLatin1(kDetailStyle));

    QStringList lines = QString::fromStdString(o.texts).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString text = QString::fromStdString(o.texts);
    if (lines.size() > kOsdLines) text = lines.mid(0, kOsdLines).join(QLatin1Char('\n'));
    auto* label = new QLabel(text, detail_);
    label->setObjectName(QStringLiteral("label_osd_text"));
    label->setTextFormat(Qt::PlainText);   // the OSD's own text, never markup
    label->setGeometry(kOsdTextX, kOsdTextY, kOsdW, std::min(kOsdTextH, infoY - kOsdTextY - kOsdTextY));
    label->setFont(detail_font_);
    label->setFrameShape(QFrame::NoFrame);
    label->setStyleSheet(QStringLiteral("background-color:#") + osdColour(o.backpara_color) + QStringLiteral(";color:#") +
                         osdColour(o.font_color) + QLatin1Char(';'));
}

void CustomMode::menulist_init() {
    button_level = 0;
    button_select = BUTTON_USE;
    ui_select = g_mode_select;
    list_box_->set_box_default();
}

void CustomMode::language_changed() {
    ui->label_title->setText(panel::text("用户模式", "User mode", "Слот", "Chế độ người dùng"));
    ui->Button_delete->setText(panel::text("删除", "Delete", "Удалить", "Xoá bỏ"));
    ui->Button_use->setText(panel::text("调用", "Invoke", "Вызвать", "Dùng"));
    ui->Button_more->setText(panel::text("更多", "More", "Больше", "Nhiều hơn"));
    panel::fitAsOneAt({ui->Button_use, ui->Button_delete, ui->Button_more}, kButtonPx);
    panel::setFittedText(ui->label_using, panel::text("使用中\u00AD", "Using", "Использовать", "sử dụng"), kSummaryPt);
    ui->label_blank->setText(panel::text("未保存用户模式数据", "Usermode does not exist", "Настройки не сохранены",
                                         "Chế độ không được lưu"));
    // The slots' names in the list, the summary and the detail.
    QComboBox* box = list_box_->combobox();
    for (int i = 0; i < box->count(); ++i) box->setItemText(i, slotName(unsigned(i + 1)));
    lcd_para_init();
    image_para_init();
}

void CustomMode::syncUpdate() {
    if (ram()->QevLanguageChanged()) language_changed();
}

int CustomMode::get_mode_status() { return ram()->QevUserModeSaved(g_mode_select); }

void CustomMode::color_fill(QLabel* label, char n) {
    const char* colour = (n >= 0 && n < char(RAM_WIN_COUNT)) ? kTileColours[int(n)] : kTileOther;
    label->setStyleSheet(QStringLiteral("background-color: %1;").arg(QLatin1String(colour)));
}

void CustomMode::qev_button_selinfo(char kind, char index) {
    if (kind == 0) {
        if (QPushButton* b = button(uint8_t(index))) b->setStyleSheet(style_focused_);
        qev_button_mode_clicked();
    } else if (kind == 1) {
        if (QPushButton* b = button(uint8_t(index))) b->setStyleSheet(style_normal_);
    } else if (kind == 2) {
        for (uint8_t b = 0; b < BUTTON_COUNT; ++b) button(b)->setStyleSheet(style_normal_);
    }
}

void CustomMode::qev_button_mode_clicked() {
    g_mode_select = ui_select;
    lcd_para_init();
    image_para_init();
}

void CustomMode::on_Button_use_clicked() {
    const int i = g_mode_select;
    if (!ram()->QevUserModeSaved(i)) return;
    QevRamPara* r = ram();
    ParaWriteLock lock;
    r->setWord(RAM_CUR_MODE, uint16_t(i + 1));
    std::memcpy(r->ram_para + RAM_MODE_AREA, r->RAM_USER_MODE_SLOT[i] + RAM_USER_MODE_DATA, RAM_MODE_AREA_SIZE);
}

void CustomMode::on_Button_delete_clicked() {
    if (!get_mode_status()) return;
    ram()->mode_file_deal(g_mode_select, 1);
    lcd_para_init();
    image_para_init();
}

void CustomMode::closePage() {
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    panel::release(g_custommode, this);
}

void CustomMode::slot_Button_back_clicked() {
    closePage();
    if (g_mainwindow) g_mainwindow->language_changed();
    g_page_focus = PAGE_MAIN;
}

void CustomMode::closeToHome() {
    g_mode_shortcut_key = 0;
    closePage();
    g_lockwindow = new LockWindow();
    g_page_focus = PAGE_HOME;
    g_lockwindow->show();
}

void CustomMode::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(lcdshow)[Press]\n");
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(lcdshow)[Press]\n");
    event->accept();
}

void CustomMode::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    event->accept();
    switch (key) {
        case Qt::Key_F5: qDebug("this is right-code [CustomMode][Release] ui_select=%#x", ui_select); break;
        case Qt::Key_F4: qDebug("this is left-code [CustomMode][Release] ui_select=%#x", ui_select); break;
        case Qt::Key_F6: qDebug("this is OK button(CustomMode)[Release]\n"); break;
        case Qt::Key_PowerOff: qDebug("this is back button(CustomMode)[Release]\n"); break;
        default: return;   // the mode key and any other key do nothing here
    }
    if (button_level == 0)
        listKey(key);
    else
        buttonKey(key);
}

void CustomMode::listKey(int key) {
    switch (key) {
        case Qt::Key_F5:
        case Qt::Key_F4:
            list_box_->set_box_default();
            ui_select = key == Qt::Key_F5 ? (ui_select + 1) % RAM_USER_MODE_COUNT
                                          : (ui_select + RAM_USER_MODE_COUNT - 1) % RAM_USER_MODE_COUNT;
            list_box_->set_boxindexsel(char(ui_select));
            qev_button_mode_clicked();
            break;
        case Qt::Key_F6:
            if (!get_mode_status()) break;
            button_level = 1;
            list_box_->set_box_modify();
            button_select = BUTTON_USE;
            qev_button_selinfo(0, BUTTON_USE);
            break;
        case Qt::Key_PowerOff:
            if (g_mode_shortcut_key)
                closeToHome();
            else
                slot_Button_back_clicked();
            break;
    }
}

void CustomMode::buttonKey(int key) {
    const uint8_t count = BUTTON_COUNT - button_hide;
    switch (key) {
        case Qt::Key_F5:
        case Qt::Key_F4:
            qev_button_selinfo(1, char(button_select));
            button_select = key == Qt::Key_F5 ? (button_select + 1) % count : (button_select + count - 1) % count;
            qev_button_selinfo(0, char(button_select));
            break;
        case Qt::Key_F6: {
            button_level = 0;
            list_box_->set_box_default();
            const uint8_t chosen = button_select;
            if (chosen == BUTTON_USE) on_Button_use_clicked();
            else if (chosen == BUTTON_DELETE) on_Button_delete_clicked();
            qev_button_selinfo(2, 0);
            break;
        }
        case Qt::Key_PowerOff:
            button_level = 0;
            list_box_->set_box_default();
            qev_button_selinfo(2, 0);
            qev_button_mode_clicked();
            break;
    }
}
