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

    // The marker lives in a private folder: a directory of this user's own with mode 0700, not a link.
    // runtimeDir empty: $XDG_RUNTIME_DIR when it is one, else such a folder under the temp directory. A
    // $XDG_RUNTIME_DIR that names nothing is unset, so call it before any thread starts.
    static Result acquire(const QString& name, const QString& runtimeDir = QString());
};

// Whether $XDG_RUNTIME_DIR names a private folder as the marker needs it.
bool sessionRuntimeFolderIsPrivate();

// Where the session's runtime folder is missing or not private, Qt warns about it whenever it looks it
// up; the program already works around it, so those warnings are kept off stderr. Every other
// message passes unchanged. Call before the application object exists.
void quietRefusedRuntimeFolder();

} // namespace platform
