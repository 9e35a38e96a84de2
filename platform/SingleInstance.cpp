#include "SingleInstance.h"

#include <QDir>
#include <QtGlobal>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Only a folder of our own, open to no one else, may hold the marker: otherwise another user could
// block the program or take over its marker. The mode is the one the desktop's runtime folder must have.
bool isPrivateFolder(int dirFd)
{
    struct stat st = {};
    return fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0777) == 0700;
}

int openPrivateFolder(const QString& path)
{
    const int dirFd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd >= 0 && !isPrivateFolder(dirFd)) {
        ::close(dirFd);
        return -1;
    }
    return dirFd;
}

// A folder that is gone (removed at logout under a terminal multiplexer left running, or never made for a
// shell reached through su) counts as none. The variable goes too: Qt would make the folder anew with the
// private mode, and a second copy would then look for the marker there.
QString sessionRuntimeFolder()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    struct stat st = {};
    if (!xdg.isEmpty() && ::lstat(xdg.constData(), &st) != 0 && errno == ENOENT) {
        qunsetenv("XDG_RUNTIME_DIR");
        return QString();
    }
    return QFile::decodeName(xdg);
}

// Where the marker goes when the session has no private runtime folder.
QString ownRuntimeFolder()
{
    return QDir::tempPath() + QStringLiteral("/zarn-alarm-%1").arg(geteuid());
}

// A folder another user made in its place is refused by the checks, never used.
int openMarkerFolder(const QString& runtimeDir)
{
    if (!runtimeDir.isEmpty())
        return openPrivateFolder(runtimeDir);
    if (const QString xdg = sessionRuntimeFolder(); !xdg.isEmpty()) {
        if (const int fd = openPrivateFolder(xdg); fd >= 0)
            return fd;
    }
    ::mkdir(QFile::encodeName(ownRuntimeFolder()).constData(), 0700);
    return openPrivateFolder(ownRuntimeFolder());
}

QtMessageHandler g_previousHandler = nullptr;

void withoutRuntimeFolderWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool aboutRuntimeFolder = type == QtWarningMsg &&
                                    message.startsWith(QLatin1String("QStandardPaths: ")) &&
                                    (message.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
                                     message.contains(QLatin1String("runtime directory")));
    if (!aboutRuntimeFolder)
        g_previousHandler(type, context, message);
}

int lockWhole(int fd, short type, bool wait)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    int rc = 0;
    do
        rc = fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl);
    while (rc == -1 && errno == EINTR);
    return rc;
}

} // namespace

SingleInstance::Result SingleInstance::acquire(const QString& name, const QString& runtimeDir)
{
    const int dirFd = openMarkerFolder(runtimeDir);
    if (dirFd < 0)
        return Result::Unavailable;
    const int fd =
        ::openat(dirFd, QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dirFd);
    if (fd < 0)
        return Result::Unavailable;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        return Result::Unavailable;
    }

    // A write lock is granted only when no process holds the marker. Every holder then keeps a shared
    // lock, which POSIX converts atomically, so there is no moment in which the marker looks free.
    // The descriptor is never closed: the kernel releases the lock when the process ends.
    if (lockWhole(fd, F_WRLCK, false) == 0) {
        lockWhole(fd, F_RDLCK, false);
        return Result::Acquired;
    }
    if (errno == EACCES || errno == EAGAIN) {
        lockWhole(fd, F_RDLCK, true); // waits out a first copy's brief write lock
        return Result::AlreadyRunning;
    }
    ::close(fd);
    return Result::Unavailable;
}

bool sessionRuntimeFolderIsPrivate()
{
    const QString xdg = sessionRuntimeFolder();
    const int fd = xdg.isEmpty() ? -1 : openPrivateFolder(xdg);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void quietRefusedRuntimeFolder()
{
    static bool quiet = false;
    if (quiet || sessionRuntimeFolderIsPrivate())
        return;
    quiet = true;
    g_previousHandler = qInstallMessageHandler(withoutRuntimeFolderWarnings);
}

} // namespace platform
