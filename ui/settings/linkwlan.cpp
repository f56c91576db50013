/*
 * Runs the page that edits an address, mask and gateway as twelve octet fields, and the serial
 * port view, which shows texts and reacts just to back and mode. The address page fills rows_
 * before anything else uses it, since showSettings, styling and the OK key find their widgets
 * through it by row number. A field's send_show opens the shared number keypad, whose result comes
 * back through confirmString into g_lineedit. Apply checks the twelve octets, stores the three
 * joined strings in one write, and after that succeeds calls initIPAddress and signals
 * SYNC_PARA_CHANGED.
 */
#include "linkwlan.h"

#include <QDebug>
#include <QPushButton>
#include <QStringList>

#include <iterator>

#include "core/config_engine.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "platform/pf.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/option.h"
#include "ui/frame/panel.h"
#include "ui/frame/tip.h"
#include "ui/settings/linkoption.h"
#include "ui_linkcom.h"
#include "ui_linkwlan.h"

linkwlan* g_linkwlan = nullptr;
linkcom* g_linkcom = nullptr;

namespace {

constexpr int kGroup = 4;          // octets of one address
constexpr int kMaxOctet = 255;
constexpr int kMaxDigits = 3;
constexpr unsigned kSyncPauseUs = 100;

const PageText kWlanTexts[] = {
    {"label_wlan", {"网口设置", "Net connect", "Сетевое подключение", "Cài đặt cổng mạng"}},
    {"label_IpSet", {"IP地址", "IP", "IP-адрес", "Địa chỉ IP"}},
    {"label_netmask", {"子网掩码", "Mask", "Маска", "Cài đặt mặt lạ con"}},
    {"label_gateway", {"默认网关", "Gate", "Шлюз", "Cổng vào"}},
    {"Button_apply", {"应用", "Apply", "OK", "Đồng ý"}},
    {"Button_cancle", {"取消", "Cancle", "Отмена", "Hủy bỏ"}},
};
const PageText kComTexts[] = {
    {"label_com", {"串口连接", "Serial port", "COM-порт", "Cài đặt cổng nối tiếp"}},
    {"label_baud", {"波特率", "Baud rate", "Скорость передачи", "Tốc độ truyền"}},
    {"label_bit", {"数据位", "Data bits", "Биты данных", "Bit dữ liệ"}},
    {"label_stop", {"停止位", "Stop bit", "Бит остановки", "Dừng bit"}},
};

const char kWhite[] = "rgb(255, 255, 255)";
const QString kFieldFocused =
    QStringLiteral("color:rgb(255,255,255);background-color:rgb(33, 36, 53);border:1px solid rgb(255,171,84);");
const QString kFieldBad =
    QStringLiteral("color:rgb(255,255,255);background-color:rgb(33, 36, 53);border:1px solid rgb(255,0,0);");
const QString kButtonRest = QStringLiteral("color:rgb(255,255,255);border:1px solid rgb(255, 255, 255);");
const QString kButtonFocused = QStringLiteral("color:rgb(255,255,255);border:1px solid rgb(255,171,84);");

// An octet at rest: the group of four with its dots looks like one framed
// box, so the first octet has a left border and the last a right one.
QString fieldRest(int row) {
    QString s = QStringLiteral("color:rgb(255,255,255);background-color:rgb(33, 36, 53);border:none;"
                               "border-top:1px solid %1;border-bottom:1px solid %1;")
                    .arg(QLatin1String(kWhite));
    // With four octets to a group, row 4 (4 % 4 = 0) gets the left border and row 7 (7 % 4 = 3)
    // the right one; rows 5 and 6 get neither.
    if (row % kGroup == 0) s += QStringLiteral("border-left:1px solid %1;").arg(QLatin1String(kWhite));
    if (row % kGroup == kGroup - 1) s += QStringLiteral("border-right:1px solid %1;").arg(QLatin1String(kWhite));
    return s;
}

}  // namespace

// ---- linkwlan ----

linkwlan::linkwlan(QWidget* parent) : SettingsPage("linkwlan", parent), ui(new Ui::linkwlan) {
    ui->setupUi(this);
    // This order is the row order: 0..3 address, 4..7 mask, 8..11 gateway. showSettings, fieldRest
    // and Apply compute positions from it.
    My_lineEdit* const fields[kOctets] = {ui->lineEditIp1,   ui->lineEditIp2,   ui->lineEditIp3,   ui->lineEditIp4,
                                          ui->lineEditMask1, ui->lineEditMask2, ui->lineEditMask3, ui->lineEditMask4,
                                          ui->lineEditGate1, ui->lineEditGate2, ui->lineEditGate3, ui->lineEditGate4};
    // A field of the form is lower than a line of its font: each address
    // (fields and dots, one framed box) grows evenly to hold it, the dots in
    // the fields' font.
    QLabel* const dots[] = {ui->labelIpDot1,   ui->labelIpDot2,   ui->labelIpDot3,   ui->labelMaskDot1, ui->labelMaskDot2,
                            ui->labelMaskDot3, ui->labelGateDot1, ui->labelGateDot2, ui->labelGateDot3};
    // Taken before fitHeight, which may move the fields: a top going from 50 to 46 gives raised =
    // 4, and the dots move up by the same 4.
    const int formTop = fields[0]->y();
    for (My_lineEdit* f : fields) {
        panel::setNumberRange(f, 0, kMaxOctet);
        panel::fitHeight(f);
    }
    const int raised = formTop - fields[0]->y();
    for (QLabel* dot : dots) {
        dot->setFont(fields[0]->font());
        dot->setGeometry(dot->x(), dot->y() - raised, dot->width(), fields[0]->height());
    }
    for (My_lineEdit* f : fields) connect(f, &My_lineEdit::send_show, this, &linkwlan::show_numberkeyboard_ui);
    if (g_numberkeyboard)
        connect(g_numberkeyboard, &NumberKeyboard::sendKeyBoardUIDataToLineEdit, this, &linkwlan::confirmString);
    // After the twelve fields Apply lands on row 12 and Cancel on 13, matching kApplyRow and
    // kCancelRow. octet() reads rows_, so this must precede showSettings.
    rows_.assign(std::begin(fields), std::end(fields));
    rows_.push_back(ui->Button_apply);
    rows_.push_back(ui->Button_cancle);
    showSettings();
    para_init();
    menulist_init();
    language_changed();
}

linkwlan::~linkwlan() {
    // g_lineedit outlives this page, so a pointer to one of its fields is cleared while the fields
    // still exist to be found; a field of another page is left alone.
    if (g_lineedit && findChildren<QLineEdit*>().contains(g_lineedit)) g_lineedit = nullptr;
    delete ui;
    panel::release(g_linkwlan, this);
}

// Valid for 0..11 alone: rows 12 and 13 hold buttons, for which the cast would be wrong.
My_lineEdit* linkwlan::octet(int i) const { return static_cast<My_lineEdit*>(rows_[size_t(i)]); }

void linkwlan::showSettings() {
    const QString* const values[] = {&g_str_ip, &g_srt_mask, &g_str_gateway};
    for (int g = 0; g < int(std::size(values)); ++g) {
        // A value of fewer than four parts fills only as many fields.
        const QStringList parts = values[g]->split(QLatin1Char('.'));
        // The row is group * 4 + part, so the mask's third part goes to row 6. A value "10.0"
        // fills two fields and blanks the other two.
        for (int i = 0; i < kGroup; ++i) octet(g * kGroup + i)->setText(i < parts.size() ? parts[i] : QString());
    }
}

void linkwlan::menulist_init() {
    for (int i = 0; i < kOctets; ++i) styleRow(i, RowLook::Rest);
    ui_select = 0;
    styleRow(0, RowLook::Focused);
}

void linkwlan::language_changed() { applyTexts(this, kWlanTexts); }

void linkwlan::syncUpdate() {
    if (languageChanged()) language_changed();
}

void linkwlan::styleRow(int row, RowLook look) {
    const bool focused = look != RowLook::Rest;
    // Buttons have no red look: Editing and Focused give them the same border.
    if (row >= kOctets) rows_[size_t(row)]->setStyleSheet(focused ? kButtonFocused : kButtonRest);
    else if (look == RowLook::Editing) rows_[size_t(row)]->setStyleSheet(kFieldBad);
    else rows_[size_t(row)]->setStyleSheet(focused ? kFieldFocused : fieldRest(row));
}

void linkwlan::show_numberkeyboard_ui(QString) {
    // sender() is the field whose signal is being delivered; a plain call has no such field and
    // returns at once.
    auto* field = qobject_cast<My_lineEdit*>(sender());
    if (!field || !g_numberkeyboard) return;
    // Set before exec(), which blocks until the keypad closes, because confirmString writes to
    // this field.
    g_lineedit = field;
    const bool mask = field->objectName().startsWith(QLatin1String("lineEditMask"));
    g_numberkeyboard->label_show(mask ? QStringLiteral("Mask") : QStringLiteral("IP"), field->text());
    g_numberkeyboard->exec();
}

void linkwlan::confirmString(QString text) {
    if (g_lineedit) g_lineedit->setText(text);
}

// The digit test comes before toInt, so "+5" or " 7" is refused, and three digits at most keep the
// conversion from overflowing. "256" passes both tests and fails on the bound.
QString linkwlan::canonicalOctet(const QString& typed) {
    if (typed.isEmpty() || typed.size() > kMaxDigits) return QString();
    for (QChar c : typed)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QString();
    const int v = typed.toInt();
    return v <= kMaxOctet ? QString::number(v) : QString();
}

void linkwlan::on_Button_net_apply_clicked() {
    // Results are collected apart from the fields, so a refusal at octet 9 leaves octets 0..8 as
    // typed.
    QString octets[kOctets];
    for (int i = 0; i < kOctets; ++i) {
        octets[i] = canonicalOctet(octet(i)->text());
        if (octets[i].isEmpty()) {   // refused: the first bad octet is shown in red
            // The old row goes to rest first; the selection then moves to the bad octet, so the OK
            // key reopens the keypad on it.
            styleRow(ui_select, RowLook::Rest);
            ui_select = uint8_t(i);
            styleRow(i, RowLook::Editing);
            return;
        }
    }
    for (int i = 0; i < kOctets; ++i) octet(i)->setText(octets[i]);
    const auto join = [&](int first) { return QStringList(octets + first, octets + first + kGroup).join(QLatin1Char('.')); };
    const QString address = join(0), mask = join(kGroup), gateway = join(2 * kGroup);
    // Compared in canonical form, so typing 010 for a stored 10 counts as no change and skips the
    // store and everything after it. The fields have been rewritten by then.
    if (address == g_str_ip && mask == g_srt_mask && gateway == g_str_gateway) return;
    qDebug("net apply ip %s", qPrintable(address));
    qDebug("net apply mask %s", qPrintable(mask));
    qDebug("net apply gateway %s", qPrintable(gateway));
    ConfigEngine* config = ConfigEngine::pInstance();
    // One store of the three: a cut never leaves a new address with an old mask.
    if (!config->write_config_variants(
            {{ConfigItem::IPAddress, address}, {ConfigItem::SubNetMask, mask}, {ConfigItem::GateWay, gateway}})) {
        // Not stored, so not applied: the page shows the address the device
        // keeps, under the notice that the save failed.
        showSettings();
        if (g_tip) g_tip->tip_create(TIP::TIP_SAVE_FAILED);
        return;
    }
    // Reached after a successful store: flushes written data to storage before initIPAddress runs.
    pf::system("sync");
    pf::usleep(kSyncPauseUs);
    Utils::initIPAddress();
    QevRamPara::pInstance()->test_signal(SYNC_PARA_CHANGED);
}

void linkwlan::okKey() {
    // Emits the field's own signal rather than calling the slot, so that sender() in
    // show_numberkeyboard_ui finds the field.
    if (ui_select < kOctets) emit octet(ui_select)->send_show(octet(ui_select)->objectName());
    else if (ui_select == kApplyRow) on_Button_net_apply_clicked();
    else slot_Button_back_clicked();
}

void linkwlan::slot_Button_back_clicked() {
    returnTo(g_linkwlan, PAGE_LINK_OPTION, g_linkoption);
}

void linkwlan::modeKey() {
    leaveForUserModes(g_linkwlan);
}

// ---- linkcom ----

linkcom::linkcom(QWidget* parent) : SettingsPage("linkcom", parent), ui(new Ui::linkcom) {
    ui->setupUi(this);
    para_init();
    // No rows are registered for this view: knob, OK and row styling are empty overrides, so the
    // texts are its whole set-up.
    language_changed();
    menulist_init();
}

linkcom::~linkcom() {
    delete ui;
    panel::release(g_linkcom, this);
}

void linkcom::language_changed() { applyTexts(this, kComTexts); }

void linkcom::syncUpdate() {
    if (languageChanged()) language_changed();
}

void linkcom::slot_Button_back_clicked() {
    returnTo(g_linkcom, PAGE_LINK_OPTION, g_linkoption);
}

void linkcom::modeKey() {
    leaveForUserModes(g_linkcom);
}
