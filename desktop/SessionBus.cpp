#include "SessionBus.h"

#include <QFileInfo>

namespace desktop {

QDBusConnection sessionBus()
{
    // libdbus takes the runtime folder's bus when no address is set.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus")))
        return QDBusConnection(QString());
    return QDBusConnection::sessionBus();
}

} // namespace desktop
