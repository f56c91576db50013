#include "linkoption.h"

#include "core/global.h"
#include "ui/frame/panel.h"

LinkOption* g_linkoption = nullptr;

LinkOption::LinkOption(QWidget* parent) : StandInPage("LinkOption", {"通讯设置", "Communication", "Связь", "Kết nối"}, parent) {}

LinkOption::~LinkOption() { panel::release(g_linkoption, this); }

void LinkOption::back() {
    closePage();
    panel::release(g_linkoption, this);
    g_page_focus = PAGE_OPTION;
}
