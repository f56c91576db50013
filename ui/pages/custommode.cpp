#include "custommode.h"

#include "core/global.h"
#include "ui/frame/lockwindow.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/panel.h"

CustomMode* g_custommode = nullptr;

CustomMode::CustomMode(QWidget* parent)
    : StandInPage("CustomMode", {"用户模式", "User mode", "Пользовательский режим", "Chế độ người dùng"}, parent) {}

CustomMode::~CustomMode() { panel::release(g_custommode, this); }

void CustomMode::back() {
    closePage();
    panel::release(g_custommode, this);
    if (g_mode_shortcut_key == 1) {
        g_mode_shortcut_key = 0;
        g_lockwindow = new LockWindow();
        g_page_focus = PAGE_HOME;
        g_lockwindow->show();
        return;
    }
    if (g_mainwindow) g_mainwindow->language_changed();
    g_page_focus = PAGE_MAIN;
}
