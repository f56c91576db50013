#include "machinestate.h"

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui/frame/mainwindow.h"

MachineState::MachineState(QWidget* parent) : StandInPage("MachineState", {"设备信息", "Device information", "Информация", "Thông tin thiết bị"}, parent) {}

MachineState::~MachineState() { panel::release(g_machinestate, this); }

void MachineState::back() {
    closePage();
    panel::release(g_machinestate, this);
    g_page_focus = PAGE_MAIN;
    if (g_mainwindow) g_mainwindow->language_changed();
}
