/*
 * Builds a two-button menu that opens the serial port view or the network address page. Both
 * buttons reach their page method by two routes, the clicked signal and the action handed to
 * setRows, and either route ends in panel::openPage with the page's global and id. Texts are set
 * in the current language first, then fitted to the rows.
 */
#include "linkoption.h"

#include <QPushButton>

#include "ui/frame/mode_key.h"
#include "ui/settings/linkwlan.h"
#include "ui/frame/panel.h"
#include "ui_linkoption.h"

LinkOption* g_linkoption = nullptr;

LinkOption::LinkOption(QWidget* parent) : SubMenu("LinkOption", parent), ui(new Ui::LinkOption) {
    ui->setupUi(this);
    connect(ui->Button_com, &QPushButton::clicked, this, &LinkOption::on_Button_linkcom_clicked);
    connect(ui->Button_wlan, &QPushButton::clicked, this, &LinkOption::on_Button_linkwlan_clicked);
    setRows({{ui->Button_com, [this] { on_Button_linkcom_clicked(); }},
             {ui->Button_wlan, [this] { on_Button_linkwlan_clicked(); }}});
    para_init();
    language_changed();
    menulist_init();
}

LinkOption::~LinkOption() {
    delete ui;
    // Called from here because a virtual call made in the base destructor no longer reaches this
    // class's override.
    releaseGlobal();
}

void LinkOption::releaseGlobal() { panel::release(g_linkoption, this); }

void LinkOption::language_changed() {
    ui->label_title->setText(panel::text("通讯设置", "Communication", "Подключение", "Cài đặt giao tiếp"));
    ui->Button_com->setText(panel::text("串口连接", "Serial port", "COM-порт", "Cài đặt cổng\n nối tiếp"));
    ui->Button_wlan->setText(panel::text("网口设置", "Net connect", "Сетевое по\nдключение", "Cài đặt\ncổng mạng"));
    fitRowTexts();
}

// The serial port view.
void LinkOption::on_Button_linkcom_clicked() { panel::openPage(g_linkcom, PAGE_LINK_COM); }
// The network address page.
void LinkOption::on_Button_linkwlan_clicked() { panel::openPage(g_linkwlan, PAGE_LINK_WLAN); }
