// What the front panel's 320x240 screen shows, for the screen capture: on
// the board the frame buffer's content; on the host the pages as the
// device's screen would stack them (panel_stack.h), or an empty picture
// when nothing stacks them.
#pragma once

#include <QPixmap>

namespace pf {

QPixmap grabPanelScreen();

}  // namespace pf
