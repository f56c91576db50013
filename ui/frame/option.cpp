/*
 * Shows the settings menu's tiles, moves a highlight over them by key and opens the chosen page.
 * One index, ui_select, ties it together: the icon table, the button array and the opener table
 * share the same order, so a change to one must be made in all three. The constructor fills the
 * button array before it loads icons, because the refresh walks that array. Key releases move the
 * highlight or call the same slots a button click does. The static requests reach the menu through
 * g_option, on the GUI thread.
 */
#include "option.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>

#include "core/global.h"
#include "core/qevrampara.h"
#include "platform/pf.h"
#include "ui/cards/smartmapping.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/panel.h"
#include "ui/frame/mode_key.h"
#include "ui/pages/imagelayout.h"
#include "ui/pages/inputcut.h"
#include "ui/settings/advancedoption.h"
#include "ui/settings/imagequality.h"
#include "ui/settings/linkoption.h"
#include "ui/settings/outputset.h"
#include "ui/settings/test_chart.h"
#include "ui_option.h"

namespace {

// Columns of the per-language tables: Chinese, English (and every other
// value), Russian, Vietnamese.
constexpr int kLanguages = 4;
// The language value doubles as the table column, so the tables must follow the order of the enum.
// A value past LANG_VIETNAMESE reads the English column.
int languageColumn() { return g_language <= LANG_VIETNAMESE ? int(g_language) : int(LANG_ENGLISH); }

constexpr int kIconHeight = 60;

// Each entry's image name and icon widths by language column.
struct EntryLook {
    // Base name without its language prefix: "output_set" loads as :/png/ru_output_set.png in
    // Russian and as :/png/output_set.png in Chinese.
    const char* image;
    int width[kLanguages];
};

// The Vietnamese captions are drawn at the size from which a tone mark stands
// apart from the circumflex or breve under it; "Hình ảnh", "Kiểm tra" and
// "Nâng cao" take wider images to hold them at that size.
const EntryLook kLooks[Option::kEntries] = {
    {"output_set", {55, 75, 55, 55}},   {"input_cut", {55, 70, 70, 70}},
    {"image_layout", {55, 70, 55, 55}}, {"link_set", {55, 70, 70, 70}},
    {"image_quality", {55, 75, 55, 70}}, {"test_chart", {55, 55, 55, 70}},
    {"smart_mapping", {55, 55, 55, 55}}, {"AdvanceButton", {55, 54, 70, 70}},
};
constexpr uint8_t kAdvanceEntry = 7;
const char kAdvanceEnglishImage[] = "advance_option";

const char kUsbFolder[] = "/mnt/usb1/";
const char kScanSuffix[] = "jyfile";

// Both tests matter: the callers dereference g_option right after this, and the focus test keeps a
// request from acting on the menu while another page has the focus.
bool menuOnScreen() { return g_page_focus == PAGE_OPTION && g_option; }

}  // namespace

Option::Option(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::Option),
      style_normal_(QStringLiteral("background-color: rgb(33, 36, 53);border:2px;border-radius:10px;padding:2px 4px;color:rgb(255,255,255)")),
      style_focused_(QStringLiteral("background-color: rgb(33, 36, 53); border:2px solid rgb(255,171,84);border-radius:10px;padding:2px 4px;color:rgb(255,255,255)")) {
    // setupUi also connects each on_<name>_clicked slot to the button with that object name, so a
    // button and its slot must be renamed together.
    ui->setupUi(this);
    panel::setPixmap(ui->label_note_OK, panel::image(QStringLiteral("OK_Enter")));
    panel::setPixmap(ui->label_note_back, panel::image(QStringLiteral("back_return")));
    ui_select = 0;
    // Must come before language_changed(), which reads entries_ and focused.
    menulist_init();
    language_changed();
}

Option::~Option() {
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete ui;
    panel::release(g_option, this);
}

void Option::menulist_init() {
    QPushButton* const table[kEntries] = {ui->output_set,    ui->input_cut,  ui->image_layout,  ui->link_set,
                                          ui->image_quality, ui->test_chart, ui->smart_mapping, ui->AdvanceButton};
    std::copy(std::begin(table), std::end(table), entries_);
    focused = ui->output_set;
    ui_select = 0;
    ui->output_set->setStyleSheet(QStringLiteral(
        "background-color: rgb(33, 36, 53); border:2px solid rgb(255,171,84);border-radius:10px;padding:2px 4px"));
}

void Option::language_changed() {
    ui->label_title->setText(panel::text("设置", "Setting", "Настройки", "Cài đặt"));
    const int column = languageColumn();
    for (uint8_t i = 0; i < kEntries; ++i) {
        // Only the English column swaps the last entry's image, giving en_advance_option.png at
        // width 54; Russian keeps ru_AdvanceButton.png at width 70.
        const char* image = (i == kAdvanceEntry && column == LANG_ENGLISH) ? kAdvanceEnglishImage : kLooks[i].image;
        panel::setIcon(entries_[i], panel::localizedImage(QString::fromLatin1(image)),
                       QSize(kLooks[i].width[column], kIconHeight));
    }
    // This tile alone gets its style set again on a refresh, chosen by focus so that the highlight
    // survives; the others keep the style they last received.
    ui->smart_mapping->setStyleSheet(focused == ui->smart_mapping ? style_focused_ : style_normal_);
}

void Option::syncUpdate() {
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
}

void Option::slot_Button_back_clicked() {
    // With this attribute close() only schedules the deletion, which the event loop carries out
    // later, so the object can still be used in the lines below.
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    panel::release(g_option, this);
    if (g_mainwindow) g_mainwindow->language_changed();
    // From here on menuOnScreen() is false, so a request still waiting in the queue does nothing.
    g_page_focus = PAGE_MAIN;
}

void Option::on_output_set_clicked() { panel::openPage(g_outputset, PAGE_OUTPUT_SET); }
void Option::on_input_cut_clicked() { panel::openPage(g_inputcut, PAGE_INPUT_CUT); }
void Option::on_image_layout_clicked() { panel::openPage(g_imagelayout, PAGE_IMAGE_LAYOUT); }
void Option::on_link_set_clicked() { panel::openPage(g_linkoption, PAGE_LINK_OPTION); }
void Option::on_image_quality_clicked() { panel::openPage(g_imagequality, PAGE_IMAGE_QUALITY); }
void Option::on_test_chart_clicked() { panel::openPage(g_test_chart, PAGE_TEST_CHART); }
void Option::on_smart_mapping_clicked() { panel::openPage(g_smartmapping, PAGE_SMART_MAPPING); }
void Option::on_AdvanceButton_clicked() { panel::openPage(g_advancedoption, PAGE_ADVANCED_OPTION); }

void Option::openEntry(uint8_t index) {
    using Opener = void (Option::*)();
    // Same order as entries_: index 4, for example, is image quality in both.
    constexpr Opener kOpeners[kEntries] = {
        &Option::on_output_set_clicked,    &Option::on_input_cut_clicked, &Option::on_image_layout_clicked,
        &Option::on_link_set_clicked,      &Option::on_image_quality_clicked, &Option::on_test_chart_clicked,
        &Option::on_smart_mapping_clicked, &Option::on_AdvanceButton_clicked};
    if (index >= kEntries) return;
    const Opener open = kOpeners[index];
    (this->*open)();
}

void Option::moveFocus(uint8_t index) {
    // The old tile loses its border before focused changes; afterwards nothing would point to it.
    // The index is not checked here, so callers must keep it below kEntries.
    focused->setStyleSheet(style_normal_);
    ui_select = index;
    focused = entries_[ui_select];
    focused->setStyleSheet(style_focused_);
}

void Option::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F6:
            qDebug("this is OK button(Option)[Release]\n");
            openEntry(ui_select);
            break;
        case Qt::Key_F4:
            // The walk wraps at both ends: back from 0 goes to 7, and below, forward from 7 gives
            // 8 % 8 = 0.
            moveFocus(ui_select == 0 ? kEntries - 1 : ui_select - 1);
            break;
        case Qt::Key_F5:
            moveFocus((ui_select + 1) % kEntries);
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [Option][Release]");
            mode_key_to_user_modes();
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(Option)[Release]\n");
            slot_Button_back_clicked();
            break;
        default:
            break;
    }
}

QImage Option::converToGrayscale(const QImage& image) { return image.convertToFormat(QImage::Format_Grayscale8); }

int Option::get_file_list_usbpath() {
    QDir dir(QString::fromStdString(pf::path(kUsbFolder)));
    // A missing folder yields an empty list, so the count is then 0.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    int count = 0;
    // suffix() is the part after the last dot and the comparison is case-sensitive: "a.b.jyfile"
    // counts, "a.JYFILE" does not.
    for (const QFileInfo& f : files)
        if (f.suffix() == QLatin1String(kScanSuffix)) ++count;
    return count;
}

void Option::request_close_on_usb_mount() {
    // The application object is the context, so the call runs in its thread. The lambda captures
    // no menu pointer and looks g_option up when it runs, since the menu may have closed in the
    // meantime.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
        if (menuOnScreen()) g_option->slot_Button_back_clicked();
    }, Qt::QueuedConnection);
}

void Option::request_refresh() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
        if (menuOnScreen()) g_option->language_changed();
    }, Qt::QueuedConnection);
}
