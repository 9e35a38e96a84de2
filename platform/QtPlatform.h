#pragma once

class QWidget;

namespace platform {

// The choices about Qt's platform plugin, made from the environment before the application object exists.
// Whatever the user set explicitly is left as it is.
void chooseQtPlatform();

// Whether the windows live on a Wayland compositor, where a client can neither raise its window nor keep it
// above others; valid once the application object exists.
bool onWayland();

// Brings a minimised window back as a normal one.
void unminimise(QWidget& window);

} // namespace platform
