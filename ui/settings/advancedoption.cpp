/*
 * Runs the advanced settings menu, whose five rows open other pages. Two rows are conditional: the
 * recovery row opens its page only while recovery_usable_ is set, which language_changed()
 * refreshes from the recovery folder, and the aging row goes through the keypad first. For that,
 * on_Button_age_clicked() sets asking_code_ around the keypad's exec(), and confirmString()
 * accepts an entry only in that time and calls the click handler again with age_access_ set. The
 * menu may be deleted during these nested calls, so both methods check a QPointer before they
 * write a member afterwards.
 */
#include "advancedoption.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>

#include "core/qevrampara.h"
#include "ledout/fpga_manage.h"
#include "ledout/rcv_recovery_file.h"
#include "ui/settings/factory.h"
#include "ui/settings/lcdshow.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/panel.h"
#include "ui/settings/factoryage.h"
#include "ui_advancedoption.h"

AdvancedOption* g_advancedoption = nullptr;

namespace {
const char kNormal[] =
    "background-color: rgb(33, 36, 53);border:2px;border-radius:10px;padding:2px 4px;color:rgb(255,255,255)";
const char kFocused[] =
    "background-color: rgb(33, 36, 53); border:2px solid rgb(255,171,84);border-radius:10px;padding:2px "
    "4px;color:rgb(255,255,255)";
// The gray pair stands in for kNormal and kFocused on the recovery row while it is unusable. The
// focused one keeps the orange border, so the cursor can still be seen on that row.
const char kGray[] = "background-color: gray;border:2px;border-radius:10px;padding:2px 4px;color:rgb(255,255,255)";
const char kGrayFocused[] =
    "background-color: gray; border:2px solid rgb(255,171,84);border-radius:10px;padding:2px "
    "4px;color:rgb(255,255,255)";

const char kRecoveryFolder[] = "/data/rcvrecovery";
const char kCodeTitle[] = "key";
const char kCodeMask[] = "**********";
}  // namespace

AdvancedOption::AdvancedOption(QWidget* parent)
    : SubMenu("AdvancedOption", QString::fromLatin1(kNormal), QString::fromLatin1(kFocused), parent),
      ui(new Ui::AdvancedOption),
      style_gray_(QString::fromLatin1(kGray)),
      style_gray_focused_(QString::fromLatin1(kGrayFocused)) {
    ui->setupUi(this);
    panel::setPixmap(ui->label_note_OK, panel::image(QStringLiteral("OK_Enter")));
    panel::setPixmap(ui->label_note_back, panel::image(QStringLiteral("back_return")));
    // The order has to match enum Row, since rowStyle() picks out the recovery row by its index:
    // Button_rcv_recovery is the third entry and ROW_RECOVERY is 2.
    setRows({{ui->Button_LCDshow, [this] { on_Button_LCDshow_clicked(); }},
             {ui->Button_other, [this] { on_Button_other_clicked(); }},
             {ui->Button_rcv_recovery, [this] { on_Button_rcv_recovery_clicked(); }},
             {ui->Button_factory, [this] { on_Button_factory_clicked(); }},
             {ui->Button_age, [this] { on_Button_age_clicked(); }}});
    para_init();
    language_changed();
    menulist_init();
    age_access_ = 0;
    // The connection is made once, here, so the keypad has to exist before the menu for its
    // entries to reach confirmString().
    if (g_numberkeyboard)
        connect(g_numberkeyboard, &NumberKeyboard::sendKeyBoardUIDataToLineEdit, this, &AdvancedOption::confirmString);
}

AdvancedOption::~AdvancedOption() {
    delete ui;
    releaseGlobal();
}

void AdvancedOption::releaseGlobal() { panel::release(g_advancedoption, this); }

QString AdvancedOption::rowStyle(uint8_t index, bool focused) const {
    if (index == ROW_RECOVERY && !recovery_usable_) return focused ? style_gray_focused_ : style_gray_;
    return SubMenu::rowStyle(index, focused);
}

void AdvancedOption::language_changed() {
    fpga_manage* fm = fpga_manage::p_fpga_manage;
    // Only a read that returns 0 decides the flag, an empty list giving 0. With no manager or
    // another result the flag keeps its earlier value.
    if (fm && fm->p_rcvRecovery && fm->p_rcvRecovery->get_dir_file(QString::fromLatin1(kRecoveryFolder)) == 0)
        recovery_usable_ = fm->p_rcvRecovery->recoveryFiles().isEmpty() ? 0 : 1;
    ui->label_title->setText(panel::text("高级设置", "Advanced Settings", "Доп.опции", "Cài đặt nâng cao"));
    ui->Button_LCDshow->setText(panel::text("液晶显示", "LCD display", "ЖК\nдисплей", "Màn hình\nLCD"));
    ui->Button_other->setText(panel::text("其他设置", "Others", "Другие\nнастройки", "Khôi phục\ncài đăt gốc"));
    ui->Button_rcv_recovery->setText(
        panel::text("接收卡自恢复", "Rcv\nrecovery", "Самовосст\nановление", "Thẻ nhận tự\nphục hồi"));
    ui->Button_factory->setText(panel::text("工厂设置", "Factory", "Системные\nнастройки", "Khôi phục\ncàiđăt gốc"));
    ui->Button_age->setText(panel::text("工厂老化", "Aging", "Заводское\nстрение", "Lão hóa\nnhà máy"));
    // The flag may have changed above, so the row's style is set again, with the focus border if
    // it is the current row.
    ui->Button_rcv_recovery->setStyleSheet(rowStyle(ROW_RECOVERY, current == ui->Button_rcv_recovery));
    fitRowTexts();
}

void AdvancedOption::request_refresh() {
    // Page and pointer are tested when the queued call runs, not when it is posted, so a menu
    // closed in between is left alone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (g_page_focus == PAGE_ADVANCED_OPTION && g_advancedoption) g_advancedoption->language_changed();
        },
        Qt::QueuedConnection);
}

// The LCD display page.
void AdvancedOption::on_Button_LCDshow_clicked() { panel::openPage(g_lcdshow, PAGE_LCD_SHOW); }
// The other settings page.
void AdvancedOption::on_Button_other_clicked() { panel::openPage(g_othersetup, PAGE_OTHER_SETUP); }
// The factory reset page.
void AdvancedOption::on_Button_factory_clicked() { panel::openPage(g_factory, PAGE_FACTORY); }

void AdvancedOption::on_Button_rcv_recovery_clicked() {
    if (!recovery_usable_) return;
    panel::openPage(g_rcv_recovery, PAGE_RCV_RECOVERY);
}

void AdvancedOption::on_Button_age_clicked() {
    if (age_access_) {
        panel::openPage(g_factoryage, PAGE_FACTORY_AGE);
        return;
    }
    if (!g_numberkeyboard) return;
    g_numberkeyboard->label_show(QString::fromLatin1(kCodeTitle), QString::fromLatin1(kCodeMask));
    QPointer<AdvancedOption> self(this);
    asking_code_ = true;
    g_numberkeyboard->exec();
    if (self) asking_code_ = false;
}

void AdvancedOption::confirmString(QString text) {
    if (!asking_code_ || text != QLatin1String(kAgingCode)) return;
    QPointer<AdvancedOption> self(this);
    // Cleared before the page opens, so entries typed while it is up fail the test above.
    // age_access_ holds only for this one call, which makes the next click ask for the code again.
    asking_code_ = false;
    age_access_ = 1;
    on_Button_age_clicked();
    if (self) age_access_ = 0;
}
