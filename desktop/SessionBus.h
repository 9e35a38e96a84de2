#pragma once

#include <QDBusConnection>

namespace desktop {

// The session bus, or a connection that is not connected where the session has none. Without a bus address
// libdbus would launch a bus of its own, which would outlive the program: then none is asked for.
QDBusConnection sessionBus();

} // namespace desktop
