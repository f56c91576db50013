/*
 * Grabs the primary screen through Qt.
 */
#include "panel_screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace pf {

QPixmap grabPanelScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 means the whole screen.
    return screen ? screen->grabWindow(0) : QPixmap();
}

}  // namespace pf
