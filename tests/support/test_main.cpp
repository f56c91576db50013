// Test programs run with a QApplication on Qt's offscreen platform, so that
// signals, timers and pages work as on the device; pages stack as on the
// device's screen (the host page stack).
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/panel_stack.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The pages' key traces go to Qt's debug channel; tests assert state instead.
    ::setenv("QT_LOGGING_RULES", "default.debug=false", 0);
    QApplication app(argc, argv);
    pf::PanelStack::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
