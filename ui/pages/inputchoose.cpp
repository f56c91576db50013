#include "inputchoose.h"

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui/frame/mainwindow.h"
#include "ui/pages/imagelayout.h"

InputChoose* g_inputchoose = nullptr;

InputChoose::InputChoose(QWidget* parent) : StandInPage("InputChoose", {"信号源切换", "Source switch", "Выбор источника", "Chọn nguồn"}, parent) {}

InputChoose::~InputChoose() { panel::release(g_inputchoose, this); }

void InputChoose::back() {
    closePage();
    panel::release(g_inputchoose, this);
    if (!g_imagelayout) {
        if (g_mainwindow) g_mainwindow->language_changed();
        g_page_focus = PAGE_MAIN;
    }
}
