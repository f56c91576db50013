/*
 * Fills a read-only device page from three places: constants for the program version, the FPGA
 * manager for the FPGA version digits and port links, and parameter RAM for the input timings. The
 * constructor sets up the form and then runs the same refresh methods that are used later, so a
 * new page is complete before it is shown. After that syncUpdate() redraws what can change while
 * the page is open. Keys act on release, and leaving goes through the back slot, which closes the
 * page, refreshes the main window and hands the page focus back.
 */
#include "machinestate.h"

#include <QDebug>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>

#include <vector>

#include "core/global.h"
#include "core/qevrampara.h"
#include "ledout/fpga_manage.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/panel.h"
#include "ui/frame/sourceinfo.h"
#include "ui/frame/mode_key.h"
#include "ui_machinestate.h"


namespace {

// The program's own version, shown as MCU:V11.02.01 2024-05-05.
constexpr unsigned kVersionMajor = 11, kVersionMinor = 2, kVersionPatch = 1;
// The year is written as 0x2024 because version_changed() prints it in base 16, where the digits
// come out as 2024. A decimal 2024 here would print as 7e8.
constexpr unsigned kVersionYear = 0x2024, kVersionMonth = 5, kVersionDay = 5;

// FPGA registers of the version line (BCD digits printed in hexadecimal).
constexpr unsigned kRegVersion = 28, kRegDay = 29, kRegMonth = 30, kRegYear = 31;
constexpr unsigned kFpgaMajor = 0x11, kFpgaMinor = 0;
// Added to the BCD year register before printing: a register value of 0x24 gives 0x2024, shown as
// 2024.
constexpr unsigned kCentury = 0x2000;
constexpr int kVersionPoints = 7;      // form font of the version lines
constexpr int kPortNumberPixels = 10;  // port numbers over the link icons
// Port i starts at 2 + 18 * i, so the sixteenth starts at 272 and ends at 288, exactly the width
// initWlan() gives the row. A wider step needs a wider frame.
constexpr int kPortStep = 18, kPortX = 2, kPortW = 16;  // a port's icon, its number centred over it

// Pads to two digits in the given base. In base 16 a BCD byte shows its own digits: 0x11 gives 11
// and 5 gives 05.
QString two(unsigned v, int base) { return QStringLiteral("%1").arg(v, 2, base, QLatin1Char('0')); }

uint8_t fpgaRegister(unsigned address) {
    const fpga_manage* f = fpga_manage::p_fpga_manage;
    return f ? f->reg(address) : 0;
}

}  // namespace

MachineState::MachineState(QWidget* parent) : QDialog(parent), ui(new Ui::MachineState) {
    ui->setupUi(this);
    panel::fitHeight(ui->label_title);
    ui->label_FPGA1->setGeometry(150, 15, 140, 15);
    ui->label_FPGA2->hide();
    // The order of this table is the source number; sourceIcon() keeps the same order for the
    // pictures.
    QLabel* const names[RAM_SOURCE_COUNT] = {ui->sourceid0name, ui->sourceid1name, ui->sourceid2name,
                                             ui->sourceid3name, ui->sourceid4name, ui->sourceid5name};
    for (unsigned s = 0; s < RAM_SOURCE_COUNT; ++s) {
        const auto id = static_cast<unsigned char>(s);
        names[s]->setText(sourceinfo::get_source_specialstyle0_by_sourceid(id).arg(sourceinfo::get_source_name_by_sourceid(id)));
    }
    panel::setIcon(ui->Button_back, panel::image(QStringLiteral("back")), QSize(32, 32));
    // The button stays hidden, but its slot is still the way out: the release of the back key
    // calls it directly.
    ui->Button_back->hide();
    panel::setPixmap(ui->label_state1, panel::image(QStringLiteral("output_state")));
    panel::setPixmap(ui->label_state2, panel::image(QStringLiteral("input_state")));
    for (QLabel* l : {ui->label_state1, ui->label_state2, ui->label_state3}) l->setScaledContents(true);
    initWlan();
    language_changed();
    version_changed();
    source_check();
    // While g_str_barcode is a single space the label keeps the text from the form.
    if (g_str_barcode != QStringLiteral(" ")) ui->label_2->setText(QStringLiteral("SN:") + g_str_barcode);
}

MachineState::~MachineState() {
    delete ui;
    panel::release(g_machinestate, this);
}

void MachineState::version_changed() {
    panel::setFittedText(ui->label_MCU,
                         QStringLiteral("MCU:V%1.%2.%3 %4-%5-%6")
                             .arg(two(kVersionMajor, 10), two(kVersionMinor, 10), two(kVersionPatch, 10))
                             .arg(kVersionYear, 0, 16)
                             .arg(two(kVersionMonth, 16), two(kVersionDay, 16)),
                         kVersionPoints);
    panel::setFittedText(ui->label_FPGA1,
                         QStringLiteral("FPGA:V%1.%2.%3 %4-%5-%6")
                             .arg(two(kFpgaMajor, 16), two(kFpgaMinor, 16), two(fpgaRegister(kRegVersion), 16))
                             .arg(fpgaRegister(kRegYear) + kCentury, 0, 16)
                             .arg(two(fpgaRegister(kRegMonth), 16), two(fpgaRegister(kRegDay), 16)),
                         kVersionPoints);
    // Comes after both texts are set, since each was fitted on its own and the two lines are then
    // matched as a pair.
    panel::fitAsOne({ui->label_MCU, ui->label_FPGA1});
}

void MachineState::initWlan() {
    // The labels of the old row are children of the frame and go with it. On the first call the
    // pointer is null and the delete does nothing.
    delete port_frame;
    port_frame = new QFrame(ui->frame);
    port_frame->setObjectName(QStringLiteral("port_frame"));
    port_frame->setGeometry(20, 20, 288, 65);
    port_frame->setStyleSheet(QStringLiteral("background-color: rgb(33, 36, 53);"));
    const uint32_t links = fpga_manage::p_fpga_manage ? fpga_manage::p_fpga_manage->get_wlan_state() : 0;
    std::vector<QWidget*> numbers;
    for (unsigned i = 0; i < kPorts; ++i) {
        const int x = kPortX + kPortStep * int(i);
        auto* number = new QLabel(port_frame);
        number->setGeometry(x, 13, kPortW, 14);
        number->setAlignment(Qt::AlignCenter);
        number->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
        panel::setFittedText(number, QString::number(i + 1), kPortNumberPixels, true);
        numbers.push_back(number);
        auto* icon = new QLabel(port_frame);
        icon->setObjectName(QStringLiteral("port%1").arg(i + 1));
        icon->setGeometry(x, 27, kPortW, 14);
        icon->setScaledContents(true);
        // Bit i belongs to port i + 1: a link word of 0x5 shows ports 1 and 3 online and the rest
        // offline.
        panel::setPixmap(icon, panel::image((links >> i) & 1 ? QStringLiteral("online") : QStringLiteral("offline")));
    }
    panel::fitAsOne(numbers);
    // A child added to a window that is already visible stays hidden until it is shown, which is
    // the case when syncUpdate() rebuilds the row.
    port_frame->show();
}

// The table is indexed without a check, so source must be below RAM_SOURCE_COUNT, as the loop in
// source_check() ensures.
QLabel* MachineState::sourceIcon(unsigned source) const {
    QLabel* const icons[RAM_SOURCE_COUNT] = {ui->sourceid0pixmap, ui->sourceid1pixmap, ui->sourceid2pixmap,
                                             ui->sourceid3pixmap, ui->sourceid4pixmap, ui->sourceid5pixmap};
    return icons[source];
}

void MachineState::source_check() {
    QevRamPara* ram = QevRamPara::pInstance();
    for (unsigned s = 0; s < RAM_SOURCE_COUNT; ++s) {
        const unsigned info = ramSourceInfo(s);
        // An input counts as online only with width, height and refresh rate all nonzero; 1920 by
        // 1080 with a rate of 0 is shown offline.
        const bool online = ram->word(info + RAM_TIMING_WIDTH) && ram->word(info + RAM_TIMING_HEIGHT) &&
                            ram->word(info + RAM_TIMING_HZ);
        QLabel* icon = sourceIcon(s);
        sourceinfo::set_sourceonline_pixmap(icon, static_cast<unsigned char>(s), online ? 1 : 0);
        icon->setScaledContents(true);
    }
}

void MachineState::language_changed() {
    ui->label_title->setText(panel::text("设备信息", "Devices", "Устроство", "Thiết bị"));
    panel::setPixmap(ui->label_state3, panel::image(g_language == LANG_CHINESE ? QStringLiteral("version_state")
                                                                               : QStringLiteral("en_version_state")));
}

void MachineState::syncUpdate(int code) {
    if (QevRamPara::pInstance()->QevLanguageChanged() == 1) language_changed();
    source_check();
    if (fpga_manage::p_fpga_manage && code == SYNC_LINK_STATE) initWlan();
}

// The attribute makes close() delete the page through a posted event, not at once, so the
// statements that follow leave() in the back slot still run on a living object.
void MachineState::leave() {
    setAttribute(Qt::WA_DeleteOnClose);
    close();
}

void MachineState::on_Button_back_clicked() {
    leave();
    // The main window redraws its pictures and texts here, so a language change made while this
    // page was open shows on return.
    if (g_mainwindow) g_mainwindow->language_changed();
    panel::release(g_machinestate, this);
    g_page_focus = PAGE_MAIN;
}

// Presses are only logged. The base class is not called, so QDialog's own handling of Escape and
// Enter does not take place on this page.
void MachineState::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6)
        qDebug("this is OK button[LockWindow], addr = (g_page_focus) %p\n", static_cast<void*>(g_machinestate));
    else if (event->key() == Qt::Key_PowerOff)
        qDebug("this is back button[LockWindow][Press]\n");
}

void MachineState::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F6:
            qDebug("this is ok button[LockWindow][Release]");
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [machinestate][Release]");
            mode_key_to_user_modes();
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button[LockWindow][Release]");
            on_Button_back_clicked();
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
