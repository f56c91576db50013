#include "advancedoption.h"

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui/frame/option.h"

AdvancedOption* g_advancedoption = nullptr;

AdvancedOption::AdvancedOption(QWidget* parent) : StandInPage("AdvancedOption", {"高级设置", "Advanced settings", "Дополнительно", "Cài đặt nâng cao"}, parent) {}

AdvancedOption::~AdvancedOption() { panel::release(g_advancedoption, this); }

void AdvancedOption::back() {
    panel::release(g_advancedoption, this);
    returnTo(PAGE_OPTION, g_option);
}
