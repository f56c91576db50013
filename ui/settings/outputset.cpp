/*
 * Offers two pages, LED size and port output, and shows the current LED size in a note.
 * language_changed sets the texts and reads the size from parameter RAM in the same pass, so
 * calling it is also how the note is refreshed. The pages come back through leavePageToOutputSet,
 * which closes the page, refreshes this menu if it exists and sets the page focus to it.
 */
#include "outputset.h"

#include <QPushButton>

#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/panel.h"
#include "ui/settings/ledset.h"
#include "ui/settings/netset.h"
#include "ui_outputset.h"

OutputSet* g_outputset = nullptr;

namespace {
constexpr int kInfoPoints = 7;   // the form's size of the note
constexpr int kInfoMargin = 5;
}  // namespace

OutputSet::OutputSet(QWidget* parent) : SubMenu("OutputSet", parent), ui(new Ui::OutputSet) {
    ui->setupUi(this);
    // The note takes the page's width up to its right margin: the
    // Vietnamese one needs 288 px at the 11 px its marks need.
    ui->label_info->setGeometry(ui->label_info->x(), ui->label_info->y(), width() - ui->label_info->x() - kInfoMargin,
                                ui->label_info->height());
    panel::setPixmap(ui->label_note_OK, panel::image(QStringLiteral("OK_Enter")));
    panel::setPixmap(ui->label_note_back, panel::image(QStringLiteral("back_return")));
    setRows({{ui->Button_ledset, [this] { on_Button_ledset_clicked(); }},
             {ui->Button_lanset, [this] { on_Button_lanset_clicked(); }}});
    menulist_init();
    language_changed();
}

OutputSet::~OutputSet() {
    delete ui;
    releaseGlobal();
}

void OutputSet::releaseGlobal() { panel::release(g_outputset, this); }

void OutputSet::language_changed() {
    ui->label_title->setText(panel::text("输出设置", "Output Seeting", "Выход", "Thông số đầu ra"));
    ui->Button_ledset->setText(panel::text("LED设置", "LED Setting", "Настройки\nLED", "Cài đặt\nLED"));
    ui->Button_lanset->setText(panel::text("网口输出", "Port output", "Настройка\nLAN", "Cài đặt\ncổng MẠNG"));
    const QevRamPara* ram = QevRamPara::pInstance();
    // The first arg() fills %1 and the second %2, so 1920 and 1080 give "1920x1080" in whichever
    // language was chosen.
    panel::setFittedText(ui->label_info,
                         panel::text("当前设置LED屏宽高为: %1x%2", "LED Screen can be set:%1x%2",
                                     "Текущий размер LED (px): %1x%2", "Gợi ý: Kích thước màn hình LED hiện tại::%1x%2")
                             .arg(ram->word(RAM_LED_WIDTH))
                             .arg(ram->word(RAM_LED_HEIGHT)),
                         kInfoPoints);
    fitRowTexts();
}

void OutputSet::on_Button_ledset_clicked() { panel::openPage(g_ledset, PAGE_LED_SET); }
void OutputSet::on_Button_lanset_clicked() { panel::openPage(g_netset, PAGE_NET_SET); }

void leavePageToOutputSet(QDialog* page) {
    // Must be set before close(), which looks at it to decide on deletion.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->close();
    // Runs on the way back because the page may have changed the LED size; the menu may be absent,
    // hence the test.
    if (g_outputset) g_outputset->language_changed();
    g_page_focus = PAGE_OUTPUT_SET;
}
