#include "inputcut.h"

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui/frame/option.h"
#include "ui/pages/inputchoose.h"

InputCut* g_inputcut = nullptr;

InputCut::InputCut(QWidget* parent) : StandInPage("InputCut", {"输入裁剪", "Input crop", "Обрезка входа", "Cắt đầu vào"}, parent) {}

InputCut::~InputCut() { panel::release(g_inputcut, this); }

void InputCut::back() {
    closePage();
    panel::release(g_inputcut, this);
    if (!g_inputchoose) {
        if (g_option) g_option->language_changed();
        g_page_focus = PAGE_OPTION;
    } else {
        g_page_focus = PAGE_INPUT_CHOOSE;
    }
}
