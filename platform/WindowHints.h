#pragma once

class QWidget;

namespace platform {

// Keeps a window out of the taskbar. Call it before each show: window managers drop the hint when a
// window is hidden. Does nothing where the display is not X11.
void skipTaskbar(QWidget* window);

} // namespace platform
