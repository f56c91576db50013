/*
 * Shows the aging log page by page, with counters of the differences beside it. ageloginit()
 * builds the log view and fills it with an idle line, or, when there are records, hands over to
 * update_agelog(), which formats the records of page_index through recordLine(). The two buttons
 * step page_index round the pages and call update_agelog() again. Records and counters come from
 * the factoryage_log variables, which this code only reads.
 */
#include "factoryage.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "platform/qpath.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/panel.h"
#include "ui/settings/advancedoption.h"
#include "ui_factoryage.h"

factoryage* g_factoryage = nullptr;

namespace {

constexpr int kFontPixels = 10;
constexpr int kRecordFields = 5;   // date, time, registers 42, 40, 43
// The values are positions in a record split at its blanks, so their order is the order in the log
// line: register 42 comes before 40.
enum Field { F_DATE, F_TIME, F_REG42, F_REG40, F_REG43 };

// The bits of register 40 shown as flags, bit 0 first.
const char* const kFlagNames[] = {"DDR0", "DDR1", "DE", "HS", "VS"};

const QString kButtonRest = QStringLiteral("color:rgb(255,255,255);\nborder:1px solid rgb(255, 255, 255);");
const QString kButtonFocused = QStringLiteral("color:rgb(255,255,255);\nborder:1px solid rgb(255,171,84);");

// Pads with zeros: 7 becomes 007. Text that is no number gives 000, and a longer number keeps all
// its digits.
QString threeDigits(const QString& field) { return QString::asprintf("%03d", field.toInt()); }

}  // namespace

factoryage::factoryage(QWidget* parent) : SettingsPage("factoryage", parent), ui(new Ui::factoryage) {
    ui->setupUi(this);
    // The right column holds two lists: the record count and page, then the
    // counters of the differences.
    for (QWidget* w : {ui->page_info, ui->label_page}) panel::nameList(w, QStringLiteral("pages"));
    for (QWidget* w : {ui->label_3, ui->label_5, ui->label_10, ui->label_20, ui->label_more})
        panel::nameList(w, QStringLiteral("counters"));
    // The font must be sized before ageloginit(), which gives it to the log label.
    font_.setPixelSize(kFontPixels);
    para_init();
    menulist_init();
    ageloginit();
}

factoryage::~factoryage() {
    delete ui;
    panel::release(g_factoryage, this);
}

void factoryage::menulist_init() {
    rows_ = {ui->ButtonNext, ui->ButtonPriv};
    ui_select = 0;
    styleRow(0, RowLook::Focused);
}

void factoryage::styleRow(int row, RowLook look) {
    rows_[size_t(row)]->setStyleSheet(look == RowLook::Rest ? kButtonRest : kButtonFocused);
}

// Rounds up: a full page of records gives 1, one record more gives 2, and an empty log gives 0,
// which both button handlers have to allow for.
int factoryage::pages() {
    const int n = factoryage_log.size();
    return n / kRecordsPerPage + (n % kRecordsPerPage ? 1 : 0);
}

// Returns an empty string unless the record splits into exactly five fields, and update_agelog()
// skips such a line. Two blanks in a row count as an extra, empty field.
QString factoryage::recordLine(const QString& record) {
    const QStringList f = record.split(QLatin1Char(' '));
    if (f.size() != kRecordFields) return QString();
    QString line = f[F_DATE] + QLatin1Char(' ') + f[F_TIME] + QLatin1Char(' ') + threeDigits(f[F_REG42]) + QLatin1Char(' ');
    // Register 40 is read as a decimal number. A value of 5 has bits 0 and 2 set, so DDR0 and DE
    // are green and DDR1, HS and VS red.
    const int bits = f[F_REG40].toInt();
    for (size_t b = 0; b < sizeof kFlagNames / sizeof kFlagNames[0]; ++b)
        line += QStringLiteral("<font color = #%1 >%2</font> ")
                    .arg(QLatin1String(bits & (1 << b) ? "00FF00" : "FF0000"), QLatin1String(kFlagNames[b]));
    return line + threeDigits(f[F_REG43]);
}

void factoryage::ageloginit() {
    QString when;
    {
        // The mutex is held only while the local time is read and formatted, not while the widgets
        // are built.
        std::lock_guard lock(Utils::_system_mutex);
        when = pf::localDateTime().toString(QStringLiteral("MM-dd hh:mm"));
    }
    const QString idle = when + QStringLiteral("  ") + QString::fromUtf8("正在老化中...");
    // Deleting the view also deletes the label that is its child, so log_label_ is invalid until
    // it is assigned again below. Nothing may write to the label in between.
    delete log_view_;
    log_view_ = new QWidget(ui->frame);
    log_view_->setGeometry(0, 0, 280, 236);
    log_label_ = new QLabel(log_view_);
    log_label_->setObjectName(QStringLiteral("label_log"));
    log_label_->setGeometry(0, 0, 260, 236);
    log_label_->setFont(font_);
    log_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    log_label_->setStyleSheet(QStringLiteral("background-color: #10101C;color: #FFFFFF;"));
    log_label_->setFrameShape(QFrame::NoFrame);
    if (factoryage_log.isEmpty()) {
        log_label_->setText(idle);
        page_text_.clear();
        showCounters(true);
        ui->page_info->setText(QStringLiteral("0"));
        ui->label_page->setText(QStringLiteral("0/0"));
    } else {
        // The label has to exist by now, because update_agelog() writes the records straight into
        // it.
        update_agelog();
    }
    // A child widget added to a parent that is already visible stays hidden until it is shown.
    log_view_->show();
}

void factoryage::showCounters(bool zero) {
    const struct {
        QLabel* label;
        unsigned count;
        const char* name;
    } counters[] = {{ui->label_3, factoryage_log_diff3, "<3"},
                    {ui->label_5, factoryage_log_diff5, "<5"},
                    {ui->label_10, factoryage_log_diff10, "<10"},
                    {ui->label_20, factoryage_log_diff20, "<20"},
                    {ui->label_more, factoryage_log_diffmore, ">20"}};
    // The name follows the number directly: a count of 4 in the first row reads 4<3. With zero
    // set, the stored counts are ignored.
    for (const auto& c : counters) c.label->setText(QString::number(zero ? 0 : c.count) + QLatin1String(c.name));
}

void factoryage::update_agelog() {
    const int n = factoryage_log.size();
    if (n == 0) {
        ageloginit();   // the idle text with the time of now
    } else {
        // The page covers the records from first up to, but not including, last, which is cut to
        // the log's size on a page that is not full.
        const int first = page_index * kRecordsPerPage;
        const int last = qMin(n, first + kRecordsPerPage);
        page_text_.clear();
        for (int i = first; i < last; ++i) {
            const QString line = recordLine(factoryage_log[i]);
            if (line.isEmpty()) continue;   // not five fields: skipped
            if (i != first) page_text_ += QStringLiteral("<br>");
            page_text_ += line;
        }
        log_label_->setText(page_text_);
    }
    showCounters(false);
    ui->page_info->setText(QString::number(n));
    ui->label_page->setText(QStringLiteral("%1/%2").arg(page_index + 1).arg(pages()));
}

void factoryage::on_ButtonNext_clicked() {
    const int p = pages();
    // Also covers the empty log, where 0 >= 0 holds. Otherwise the last page leads back to the
    // first: with three pages, index 2 goes to 0.
    if (page_index >= p) return;
    page_index = uint8_t(page_index + 1 == p ? 0 : page_index + 1);
    update_agelog();
}

void factoryage::on_ButtonPriv_clicked() {
    const int p = pages();
    // Without this return an empty log would turn 0 - 1 into index 255. With three pages, index 0
    // goes to 2.
    if (p == 0) return;
    page_index = uint8_t(page_index == 0 ? p - 1 : page_index - 1);
    update_agelog();
}

void factoryage::okKey() {
    if (ui_select == 0) on_ButtonNext_clicked();
    else on_ButtonPriv_clicked();
}

void factoryage::slot_Button_back_clicked() {
    returnTo(g_factoryage, PAGE_ADVANCED_OPTION, g_advancedoption, true);
}

void factoryage::modeKey() {
    leaveForUserModes(g_factoryage);
}
