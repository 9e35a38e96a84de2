#pragma once

class QWidget;

namespace platform {

// Keeps a window out of the taskbar. Call it before each show: window managers drop the hint when a
// window is hidden. Does nothing where the display is not X11.
void skipTaskbar(QWidget* window);

// Makes a hidden window map as a normal window at its next show. Once minimised, a window keeps asking to be
// mapped minimised even after the window manager restored it (Qt leaves the iconic initial state in its
// hints), so a window brought back from the tray would come back as a taskbar entry. Does nothing where the
// display is not X11.
void mapNormal(QWidget* window);

} // namespace platform
