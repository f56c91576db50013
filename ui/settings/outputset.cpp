#include "outputset.h"

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui/frame/option.h"

OutputSet* g_outputset = nullptr;

OutputSet::OutputSet(QWidget* parent) : StandInPage("OutputSet", {"输出设置", "Output settings", "Настройки выхода", "Cài đặt đầu ra"}, parent) {}

OutputSet::~OutputSet() { panel::release(g_outputset, this); }

void OutputSet::back() {
    panel::release(g_outputset, this);
    returnTo(PAGE_OPTION, g_option);
}
