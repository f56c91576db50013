#include "lockwindow.h"

#include <QKeyEvent>
#include <QLabel>

#include "core/global.h"
#include "core/qevrampara.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/panel.h"
#include "ui/pages/custommode.h"

LockWindow::LockWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LockWindow"));
    setWindowTitle(QStringLiteral("Dialog"));
    setFixedSize(320, 240);
    setStyleSheet(QStringLiteral("background-color: rgb(16, 16, 28);"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("label_title"));
    title_->setGeometry(10, 100, 300, 40);
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);font: 18px;"));
    language_changed();
}

LockWindow::~LockWindow() { panel::release(g_lockwindow, this); }

void LockWindow::language_changed() { title_->setText(panel::text("主页", "Home", "Главная", "Trang chủ")); }

void LockWindow::syncUpdate() {
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
}

void LockWindow::leave() {
    setAttribute(Qt::WA_DeleteOnClose);
    close();
}

void LockWindow::keyPressEvent(QKeyEvent* event) { event->accept(); }

void LockWindow::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_F6:
        leave();
        g_page_focus = PAGE_MAIN;
        if (g_mainwindow) {
            g_mainwindow->language_changed();
            g_mainwindow->show();
        }
        break;
    case Qt::Key_Stop:
        leave();
        panel::release(g_lockwindow, this);
        g_mode_shortcut_key = 1;
        g_custommode = new CustomMode();
        g_page_focus = PAGE_CUSTOM_MODE;
        g_custommode->show();
        break;
    default:
        break;
    }
    event->accept();
}
