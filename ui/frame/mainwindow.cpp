#include "mainwindow.h"

#include "core/global.h"
#include "core/qevrampara.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setFixedSize(320, 240);
    setStyleSheet(QStringLiteral("background-color: rgb(16, 16, 28);"));
}

void MainWindow::slot_update_timer_ticks() {
    ++G_timeTicks;
}

void MainWindow::syncUpdate() {
    QevRamPara::pInstance()->QevLanguageChanged();
}
