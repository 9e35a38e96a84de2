#pragma once

#include <QString>

namespace platform {

// Narrows the platforms Qt would try (QT_QPA_PLATFORM, or X11 and Wayland when unset) to those whose
// display answers, so that Qt neither warns about a dead one nor aborts on it. Returns why none answers, in
// a few words for the one line the program prints before it ends; empty when one does, or when the user
// chose a platform that needs no display. Where Wayland answers, makes XDG_ACTIVATION_TOKEN's place in the
// environment (empty), for the token a notification hands on later. Call before any thread starts.
QString chooseDisplay();

} // namespace platform
