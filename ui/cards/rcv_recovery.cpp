/*
 * Runs the dialog that queries the receiving cards, lists the entries found and starts a recovery.
 * Key releases move the focus between two buttons or press the focused one, and start() posts the
 * operation through cards::post(). A failure comes back through operation_failed(), which only
 * stores it, while syncUpdate() rebuilds the list. rcv_self_recovery_file_list() draws from stored
 * state (result_count, result_list, current_page, failed_why_), so a change to these shows only
 * once it has run again.
 */
#include "rcv_recovery.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "card_ops.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "ledout/rcv_frame.h"
#include "ledout/rcv_operations.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/panel.h"
#include "ui/settings/advancedoption.h"
#include "ui_rcv_recovery.h"

rcv_recovery* g_rcv_recovery = nullptr;

namespace {

using cards::Text;

const char kButtonStyle[] = "color:rgb(255, 255, 255);border:1px solid rgb(255, 255, 255);";
// Differs from kButtonStyle in the border colour alone, so moving the focus does not shift the
// button's text.
const char kButtonFocusStyle[] = "color:rgb(255, 255, 255);border:1px solid rgb(255,171,84);";
const char kRowClickedOffStyle[] = "background-color: rgb(33, 36, 53);color: #FFFFFF;";
const char kRowSelectedStyle[] = "background-color:#4777FF;color: #FFFFFF;";

constexpr int kRowPoints = 7;
// Rows start at x 5, so they end at 225 and the failure note at 245; the arrows begin at 250.
constexpr int kRowWidth = 220;
constexpr int kFailureWidth = 240;   // left of the page arrows
constexpr int kFailureRows = 2;      // what failed, and why
constexpr int kFormPoints = 9;
// The two buttons about the form's centres, wide enough for "Восстановить"
// at the form's 9 points: they are drawn at one size.
constexpr int kButtonY = 153, kButtonW = 104, kButtonH = 30;
// With a width of 104 the buttons span x 48 to 152 and 178 to 282.
constexpr int kButtonCentreX[2] = {100, 230};
// Result fields: screen, port, the card that answered, the package's cards.
constexpr int kResultFields = 4;

const Text kTitle = {{"接收卡自恢复", "Receiving card self recovery", "Самовосстановление приемной карты",
                      "Thẻ nhận tự phục hồi"}, {}};
const Text kUpdate = {{"接收卡更新", "Receiving card update", "Получить обновление карты",
                       "Nhận thông tin cập nhập về thẻ"}, {}};
// Vietnamese has its own 7 points here; the empty size lists of kTitle and kUpdate leave the size
// to the one passed to apply().
const Text kQuery = {{"查询", "Query", "Считать", "Tìm hiểu"}, {9, 9, 9, 7}};
const Text kRecovery = {{"恢复", "Recovery", "Восстановить", "Phục hồi"}, {9, 9, 9, 7}};
const Text kEmpty = {{"暂无接收卡需要更新!", "No receiving cards that need to be updated!",
                      "Обновление принимающих карт не требуется!", "Chưa có thẻ nhận nào để cập nhật!"}, {}};

// The drawn line of one result entry; a red card number when it lies beyond
// the cards the package holds for that port.
QString resultText(const QStringList& f, bool beyond) {
    // The fields of "1/2/5/4" read "Find Screen1, LED2, Rcv5", with the 5 in red because the
    // package holds 4 cards. The font tag colours the number without touching the rest of the
    // line. Languages other than Chinese get the English wording.
    const QString card = QStringLiteral("<font color = %1 >%2</font>")
                             .arg(beyond ? QStringLiteral("#FF0000") : QStringLiteral("#FFFFFF"), f[2]);
    if (g_language == LANG_CHINESE)
        return QStringLiteral("发现 屏幕%1, 网口LED%2, 接收卡%3").arg(f[0], f[1], card);
    return QStringLiteral("Find Screen%1, LED%2, Rcv%3").arg(f[0], f[1], card);
}

}  // namespace

rcv_recovery::rcv_recovery(QWidget* parent) : QDialog(parent), ui(new Ui::rcv_recovery) {
    ui->setupUi(this);
    ui->label_para_file->hide();
    ui->Button_closetest->hide();
    buttons_[0] = ui->Button_check;
    buttons_[1] = ui->Button_self_covery;
    for (size_t i = 0; i < std::size(buttons_); ++i)
        buttons_[i]->setGeometry(kButtonCentreX[i] - kButtonW / 2, kButtonY, kButtonW, kButtonH);
    // Needs buttons_ filled, as it styles both. It also creates the list frame, which
    // language_changed() then finds and draws again.
    menulist_init();
    language_changed();
}

rcv_recovery::~rcv_recovery() {
    delete ui;
    panel::release(g_rcv_recovery, this);
}

void rcv_recovery::language_changed() {
    cards::apply(ui->label_title, kTitle, 11);
    cards::apply(ui->label_rcv_update, kUpdate, kFormPoints);
    cards::apply(ui->Button_check, kQuery, kFormPoints);
    cards::apply(ui->Button_self_covery, kRecovery, kFormPoints);
    // Comes after both buttons have their text and their own size, since it brings the two to a
    // common one.
    panel::fitAsOne({ui->Button_check, ui->Button_self_covery});
    // The list's texts are worded while it is drawn, so a new language needs a rebuild.
    if (frame_file_) rcv_self_recovery_file_list();
}

void rcv_recovery::menulist_init() {
    ui_select = 0;
    buttons_[1]->setStyleSheet(QString::fromLatin1(kButtonStyle));
    buttons_[0]->setStyleSheet(QString::fromLatin1(kButtonFocusStyle));
    rcv_self_recovery_file_list();
}

void rcv_recovery::rcv_self_recovery_file_list() {
    // Deleting the frame deletes the labels and buttons in it, so the pointers to them are cleared
    // right after; the click slot would otherwise restyle a destroyed label.
    delete frame_file_;
    for (QLabel*& l : labels_) l = nullptr;
    empty_ = nullptr;
    failure_ = nullptr;
    recovery_blocked = 0;
    QFont font = this->font();
    font.setPointSize(kRowPoints);
    frame_file_ = cards::listFrame(ui->frame, QRect(10, 50, 280, 90));
    const bool failed = failed_why_ != RcvFailure::NONE;
    int rows = 0;
    if (result_count == 0) {
        // A failed Query shows its failure alone, never "nothing to update".
        if (!failed) {
            // No arrows beside it: the note takes the list's whole width.
            empty_ = cards::listText(frame_file_, cards::pick(kEmpty),
                                     cards::listRow(0, frame_file_->width() - 2 * cards::kListMargin), font);
            cards::fit(empty_);
            empty_->setStyleSheet(QString::fromLatin1(cards::kListRowStyle));
        }
    } else {
        const int first = current_page * kSlots;
        // A page that is not full ends after the remainder. Were kSlots 3, five results on page 1
        // would give first = 3 and, as 5 < 6, end = 3 + 5 % 3 = 5.
        const int end = result_count < (current_page + 1) * kSlots ? first + result_count % kSlots
                                                                   : (current_page + 1) * kSlots;
        // The count and the list are separate values, so the list's own size bounds the loop as
        // well.
        for (int n = first; n < end && n < result_list.size(); ++n) {
            const int s = n - first;
            const QStringList f = result_list[n].split(QLatin1Char('/'), Qt::SkipEmptyParts);
            // An entry with fewer than four fields is left out: its slot stays blank and its
            // labels_ pointer null, which is why the click slot tests for null.
            if (f.size() < kResultFields) continue;
            // Card 5 of a package with 4 lies beyond, card 4 does not. toInt() yields 0 for a
            // field that is no number.
            const bool beyond = f[2].toInt() > f[3].toInt();
            recovery_blocked = beyond ? 1 : 0;
            texts_[s] = resultText(f, beyond);
            QLabel* label = cards::listText(frame_file_, texts_[s], cards::listRow(s, kRowWidth), font);
            label->setObjectName(QStringLiteral("result%1").arg(s));
            label->setStyleSheet(QString::fromLatin1(n == file_select ? kRowSelectedStyle : cards::kListRowStyle));
            labels_[s] = label;
            connect(cards::listRowButton(frame_file_, s, kRowWidth), &QPushButton::clicked, this,
                    &rcv_recovery::qev_button_file_clicked);
            // Follows the last row drawn, so the failure note starts below it: at y 30 after one
            // row, at y 5 with none.
            rows = s + 1;
        }
    }
    if (failed) {
        QRect place = cards::listRow(rows, kFailureWidth);
        // Two rows make 25 * 1 + 20 = 45, enough for the title and reason lines of failureText().
        place.setHeight(cards::kListRowStep * (kFailureRows - 1) + cards::kListRowHeight);
        failure_ = cards::listText(frame_file_, cards::failureText(failed_op_, failed_why_), place, font);
        failure_->setObjectName(QStringLiteral("failure"));
        panel::standApart(failure_);   // a note under the list
        failure_->setStyleSheet(QString::fromLatin1(cards::kListRowStyle));
        cards::fit(failure_);
    }
    auto arrow = [this](int y, const char* image, void (rcv_recovery::*slot)()) {
        connect(cards::listArrow(frame_file_, QRect(250, y, 20, 20), image), &QPushButton::clicked, this, slot);
    };
    // An arrow is drawn only where there is a page to go to; the first page has no "previous" and
    // the last no "next".
    if (current_page > 0) arrow(5, "previous", &rcv_recovery::qev_Button_previous_clicked);
    if (current_page < last_page) arrow(80, "next", &rcv_recovery::qev_Button_next_clicked);
    // A child added to a parent that is already visible stays hidden until shown, as happens with
    // each rebuild while the dialog is open.
    frame_file_->show();
}

void rcv_recovery::qev_button_file_clicked() {
    bool ok = false;
    // The row number is the object name set by listRowButton(). Without a sender, or with a name
    // that is no slot number, the call ends before labels_ is indexed.
    const int s = sender() ? sender()->objectName().toInt(&ok) : -1;
    if (!ok || s < 0 || s >= kSlots) return;
    if (file_select < kSlots && labels_[file_select]) labels_[file_select]->setStyleSheet(QString::fromLatin1(kRowClickedOffStyle));
    file_select = static_cast<uint8_t>(s);
    if (labels_[s]) labels_[s]->setStyleSheet(QString::fromLatin1(kRowSelectedStyle));
}

void rcv_recovery::qev_Button_previous_clicked() {
    if (current_page > 0) --current_page;
    rcv_self_recovery_file_list();
}

void rcv_recovery::qev_Button_next_clicked() {
    // Wraps from the last page to page 0, whereas the previous slot stops at 0.
    current_page = static_cast<int8_t>(current_page >= last_page ? 0 : current_page + 1);
    rcv_self_recovery_file_list();
}

void rcv_recovery::focusButton(uint8_t index) {
    // The old button is restyled before ui_select changes, as that index is the record of which
    // one had the focus. Focusing the same button again still ends in the focus style. The index
    // must be 0 or 1.
    buttons_[ui_select]->setStyleSheet(QString::fromLatin1(kButtonStyle));
    ui_select = index;
    buttons_[ui_select]->setStyleSheet(QString::fromLatin1(kButtonFocusStyle));
}

// With two buttons, left and right both land on the other one; while the progress ring is up the
// focus stays where it is.
void rcv_recovery::menulist_sel_left() {
    if (!cards::busy()) focusButton(ui_select == 0 ? 1 : 0);
}

void rcv_recovery::menulist_sel_right() {
    if (!cards::busy()) focusButton(ui_select == 1 ? 0 : 1);
}

bool rcv_recovery::start(uint8_t operation) {
    // The true makes the post conditional: if another operation is already posted, the ring closes
    // again and start() returns false.
    if (!cards::post(this, operation, true)) return false;
    buttons_[ui_select]->setStyleSheet(QString::fromLatin1(kButtonFocusStyle));
    return true;
}

void rcv_recovery::operation_failed(uint8_t op, RcvFailure why) {
    // Has to be stored before the rebuild that is to show the note. The reason then stays through
    // later rebuilds until an OK press clears it.
    failed_op_ = op;
    failed_why_ = why;
}

void rcv_recovery::menulist_button_ok_page() {
    if (g_send_para.operation() != SEND_OP_IDLE || cards::busy()) return;
    if (ui_select == 0) {
        // A count of 0 is enough to drop the old rows, since the list is then drawn without
        // reading result_list. The reset comes before start() because the operation runs on the
        // manager thread, and clearing afterwards could wipe out what it has reported.
        result_count = 0;
        failed_why_ = RcvFailure::NONE;
        rcv_self_recovery_file_list();
        start(SEND_OP_RECOVERY_CHECK);
        return;
    }
    if (recovery_blocked) return;
    // Recovery acts on the result shown: none (no check yet, or a check
    // without answer) sends the focus back to Query.
    if (result_count == 0 || result_list.isEmpty()) {
        focusButton(0);
        return;
    }
    // Takes the note of an earlier failure off the list before the new attempt; the result rows
    // stay, as result_count is unchanged.
    if (failed_why_ != RcvFailure::NONE) {
        failed_why_ = RcvFailure::NONE;
        rcv_self_recovery_file_list();
    }
    start(SEND_OP_RECOVERY);
}

void rcv_recovery::syncUpdate(int code) {
    const uint16_t answered = g_send_para.checkResult();
    // Besides its own code, any update redraws the list while the last check result is something
    // other than all good or none.
    if (code == SYNC_RCV_RESULT || (answered != rcv_op::CHECK_ALL_GOOD && answered != rcv_op::CHECK_NONE))
        rcv_self_recovery_file_list();
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
}

void rcv_recovery::menulist_back_page() {
    if (cards::busy()) return;
    // Must be set before close(), which then schedules the deletion through the event loop, so the
    // lines after it still run on a live object. The release here comes ahead of the one in the
    // destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    panel::release(g_rcv_recovery, this);
    if (g_advancedoption) g_advancedoption->language_changed();
    g_page_focus = PAGE_ADVANCED_OPTION;
}

// Presses are only logged; the actions run on release. QDialog's own handler is not called, so its
// defaults, such as Escape closing the dialog, do not apply.
void rcv_recovery::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(temperature)[Press]\n");
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(temperature)[Press]\n");
}

void rcv_recovery::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F6:
            qDebug("this is OK button(rcv_recovery)[Release]\n");
            menulist_button_ok_page();
            break;
        case Qt::Key_F4:
            qDebug("this is left-code [rcv_recovery][Release] ui_select=%#x", ui_select);
            menulist_sel_left();
            break;
        case Qt::Key_F5:
            qDebug("this is right-code [rcv_recovery][Release] ui_select=%#x", ui_select);
            menulist_sel_right();
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(rcv_recovery)[Release]\n");
            menulist_back_page();
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [rcv_recovery][Release]");
            // The busy test stands here because the other keys have theirs inside the methods they
            // call.
            if (!cards::busy()) mode_key_to_user_modes();
            break;
        default:
            break;
    }
}
