#pragma once

#include <QString>

namespace platform {

// A per-user marker that exists while any process holding it lives. The first holder sees Acquired; every
// later one sees AlreadyRunning and holds the marker too until it ends. The kernel drops it with the
// process, so a crash leaves nothing stale.
class SingleInstance
{
public:
    enum class Result { Acquired, AlreadyRunning, Unavailable };

    // runtimeDir empty: $XDG_RUNTIME_DIR, else a private per-user folder under the temp directory.
    static Result acquire(const QString& name, const QString& runtimeDir = QString());
};

// The framework's default title for a program file: the name up to its first '.', the first character as
// it is and the rest in lower case ("ALARM.EXE" and "Alarm.Clock.exe" give "Alarm").
QString defaultTitle(const QString& executableFileName);

} // namespace platform
