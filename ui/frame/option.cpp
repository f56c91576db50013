#include "option.h"

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui/frame/mainwindow.h"

Option::Option(QWidget* parent) : StandInPage("Option", {"设置", "Settings", "Настройки", "Cài đặt"}, parent) {}

Option::~Option() { panel::release(g_option, this); }

void Option::back() {
    closePage();
    panel::release(g_option, this);
    g_page_focus = PAGE_MAIN;
    if (g_mainwindow) g_mainwindow->language_changed();
}
