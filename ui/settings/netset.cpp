/*
 * Shows sixteen output ports through a window of four slots and, for the selected port, its area
 * in four number fields. Three counters carry the state, with ui_select = ui_min_select + ui_sel:
 * the port, the port of slot 0, and the slot. The knob keys first move the selection within the
 * window, then shift the window, after which the marker, area fields, names and link icons are
 * redrawn from the counters. The data comes from fpga_manage; without it the fields read 0 and the
 * icons show offline.
 */
#include "netset.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <limits>

#include "core/qevrampara.h"
#include "ledout/fpga_manage.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/panel.h"
#include "ui/settings/outputset.h"
#include "ui_netset.h"

netset* g_netset = nullptr;

namespace {
const char kUnselected[] =
    "background-color:transparent; border:1px solid rgb(255, 255, 255);border-radius:1px;padding:2px 4px";
// The selected button drops its own border, since net_frame is placed at its slot as the marker.
const char kSelected[] =
    "background-color:transparent; border:0px solid rgb(255, 255, 255);border-radius:1px;padding:2px 4px";

// The selection marker: x = 24 + 68 x slot, y 40, 58 x 41.
constexpr int kMarkerX = 24, kMarkerStep = 68, kMarkerY = 40, kMarkerW = 58, kMarkerH = 41;
constexpr unsigned kLinkBits = 32;
constexpr int kLabelPoints = 9;
// The fields show 16-bit words of the card's parameters.
constexpr int kMaxWord = std::numeric_limits<uint16_t>::max();
constexpr int kCaptionGap = 3;
constexpr int kCaptionLeft = 6;   // inside the frame's rounded border

}  // namespace

netset::netset(QWidget* parent) : QDialog(parent), ui(new Ui::netset) {
    // initMenu reads ui_min_select through portNames and initWlan, before menulist_init runs.
    ui_select = ui_sel = ui_min_select = 0;
    ui->setupUi(this);
    panel::setPixmap(ui->l_p, panel::image(QStringLiteral("ltri")));
    panel::setPixmap(ui->r_p, panel::image(QStringLiteral("rtri")));
    for (QLineEdit* f : {ui->x_lineEdit, ui->y_lineEdit, ui->w_lineEdit, ui->h_lineEdit}) panel::setNumberRange(f, 0, kMaxWord);
    // Each caption takes the room before its field, right-aligned a few
    // pixels from it ("Ширина" touched its field): the four are one form's
    // captions, drawn at one size, and the fields stand where the longest
    // of them fits at the form's size.
    const auto between = [](QLabel* caption, int left, const QWidget* field) {
        // The width is what remains between left and the gap: a field at x = 60 with left = 6
        // gives 60 - 3 - 6 = 51, pixels 6..56.
        caption->setGeometry(left, caption->y(), field->x() - kCaptionGap - left, caption->height());
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    between(ui->x_label, kCaptionLeft, ui->x_lineEdit);
    between(ui->w_label, kCaptionLeft, ui->w_lineEdit);
    // right() is the last pixel inside the field, hence the + 1 before the gap.
    between(ui->y_label, ui->x_lineEdit->geometry().right() + 1 + kCaptionGap, ui->y_lineEdit);
    between(ui->h_label, ui->w_lineEdit->geometry().right() + 1 + kCaptionGap, ui->h_lineEdit);
    initMenu();
    para_init();
    language_changed();
    menulist_init();
}

netset::~netset() {
    delete ui;
    panel::release(g_netset, this);
}

void netset::initMenu() {
    wlan_para_get(0);
    initWlan();
}

void netset::wlan_para_get(unsigned short port) {
    // Without the FPGA manager there is no parameter RAM image: the fields show 0.
    const fpga_manage* fpga = fpga_manage::p_fpga_manage;
    // A port of 16 or more falls back to port 0.
    const FpgaPortPlace place = fpga ? fpga->port_place(port < kPorts ? port : 0) : FpgaPortPlace{};
    QLineEdit* const fields[4] = {ui->x_lineEdit, ui->y_lineEdit, ui->w_lineEdit, ui->h_lineEdit};
    const uint16_t values[4] = {place.x, place.y, place.w, place.h};
    for (int i = 0; i < 4; ++i) fields[i]->setText(QString::number(values[i]));
    portNames();
}

void netset::portNames() {
    QLabel* const names[kSlots] = {ui->LED1label, ui->LED2label, ui->LED3label, ui->LED4label};
    const QString format = g_language == LANG_CHINESE ? QString::fromUtf8("网口LED%1") : QStringLiteral("LED%1");
    // Names count from one: with ui_min_select = 12 the slots read 13..16.
    for (unsigned k = 0; k < kSlots; ++k) names[k]->setText(format.arg(ui_min_select + 1 + k));
}

void netset::initWlan() {
    const uint32_t bits = fpga_manage::p_fpga_manage ? fpga_manage::p_fpga_manage->get_wlan_state() : 0;
    QLabel* const icons[kSlots] = {ui->L1label, ui->L2label, ui->L3label, ui->L4label};
    for (unsigned k = 0; k < kSlots; ++k) {
        const unsigned p = ui_min_select + k;
        // The bound is tested before the shift, as shifting a 32-bit value by 32 or more is
        // undefined. Bits 0x5 with slot 0 on port 0 put slots 0 and 2 online.
        const bool linked = p < kLinkBits && (bits >> p) & 1u;
        panel::setPixmap(icons[k], panel::image(linked ? QStringLiteral("online_up") : QStringLiteral("offline_up")));
    }
}

void netset::menulist_init() {
    ui_select = 0;
    ui_min_select = 0;
    ui_sel = 0;
    QPushButton* const table[kSlots] = {ui->LED1Button, ui->LED2Button, ui->LED3Button, ui->LED4Button};
    // selectSlot works through slots_ and current_, so both must be filled before a knob key
    // arrives.
    std::copy(std::begin(table), std::end(table), slots_);
    for (QPushButton* b : slots_) b->setStyleSheet(QString::fromLatin1(kUnselected));
    current_ = slots_[0];
    current_->setStyleSheet(QString::fromLatin1(kSelected));
    placeMarker();
}

void netset::language_changed() {
    ui->label_netset->setText(panel::text("网口输出", "Port output", "Настройка LAN", "Cài đặt cổng MẠNG"));
    panel::setFittedText(ui->x_label, ui->x_label->text(), kLabelPoints);
    panel::setFittedText(ui->y_label, ui->y_label->text(), kLabelPoints);
    panel::setFittedText(ui->w_label, panel::text("宽", "W", "Ширина", "Rộng"), kLabelPoints);
    panel::setFittedText(ui->h_label, panel::text("高", "H", "Высота", "Cao"), kLabelPoints);
    panel::fitAsOne({ui->x_label, ui->y_label, ui->w_label, ui->h_label});
    portNames();
}

void netset::syncUpdate() {
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
}

void netset::placeMarker() { ui->net_frame->setGeometry(kMarkerX + kMarkerStep * ui_sel, kMarkerY, kMarkerW, kMarkerH); }

void netset::selectSlot(uint8_t slot) {
    // current_ still points at the old button here, so it is restyled before being replaced.
    // ui_select is left to the caller.
    current_->setStyleSheet(QString::fromLatin1(kUnselected));
    ui_sel = slot;
    current_ = slots_[ui_sel];
    current_->setStyleSheet(QString::fromLatin1(kSelected));
}

void netset::slot_Button_back_clicked() {
    // The global is released before the close, since the deletion may come later than the close
    // itself.
    panel::release(g_netset, this);
    leavePageToOutputSet(this);
}

void netset::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(netset)[Press]\n");
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(netset)[Press]\n");
}

void netset::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F4:
        case Qt::Key_F5: {
            const bool right = event->key() == Qt::Key_F5;
            qDebug(right ? "this is right-code [netset][Release] ui_select=%#x"
                         : "this is left-code [netset][Release] ui_select=%#x",
                   ui_select);
            if (right && ui_sel < kSlots - 1) {
                selectSlot(uint8_t(ui_sel + 1));
                ++ui_select;
            } else if (right && ui_select < kPorts - 1) {
                // Slot 3 stays selected and the window shifts: port 3 goes to 4 and slot 0 to port
                // 1. At port 15 no branch runs.
                ++ui_select;
                ui_min_select = uint8_t(ui_select - (kSlots - 1));
            } else if (!right && ui_sel > 0) {
                selectSlot(uint8_t(ui_sel - 1));
                --ui_select;
            } else if (!right && ui_select > 0) {
                // Mirror case at slot 0: port and window step down together, so the port stays
                // equal to ui_min_select and cannot pass 0.
                --ui_min_select;
                --ui_select;
            }
            placeMarker();
            // Both redraws read the counters, so they follow the branches above; at either end
            // they repeat for the same port, picking up a changed link state.
            wlan_para_get(ui_select);
            initWlan();
            break;
        }
        case Qt::Key_F6:
            qDebug("this is OK button(netset)[Release]\n");
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(netset)[Release]\n");
            slot_Button_back_clicked();
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [netset][Release]");
            mode_key_to_user_modes();
            break;
        default:
            break;
    }
}
