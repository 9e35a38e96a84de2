#pragma once

#include <QString>

class QWidget;

namespace platform {

// Every choice about Qt's platform plugin, made before the application object exists: those the environment
// decides (choosePlatformFromEnvironment), then only displays that answer (chooseDisplay). Whatever the user
// set explicitly is left as it is. Returns why no display answers, in a few words; empty when one does.
QString chooseQtPlatform();

// The part of chooseQtPlatform that looks at the environment alone, not at any display.
void choosePlatformFromEnvironment();

// Whether the windows live on a Wayland compositor, where a client can neither raise its window nor keep it
// above others; valid once the application object exists.
bool onWayland();

// Brings a minimised window back as a normal one.
void unminimise(QWidget& window);

} // namespace platform
