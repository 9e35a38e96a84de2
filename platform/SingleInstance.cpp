#include "SingleInstance.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Only a folder of our own, writable by no one else, may hold the marker: otherwise another user could
// block the program or take over its marker.
bool isPrivateFolder(int dirFd)
{
    struct stat st{};
    return fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString markerFolder(const QString& runtimeDir)
{
    if (!runtimeDir.isEmpty())
        return runtimeDir;
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty())
        return xdg;
    const QString own = QDir::tempPath() + QStringLiteral("/zarn-alarm-%1").arg(geteuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700); // an existing one is checked below
    return own;
}

int lockWhole(int fd, short type, bool wait)
{
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    int rc;
    do
        rc = fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl);
    while (rc == -1 && errno == EINTR);
    return rc;
}

} // namespace

SingleInstance::Result SingleInstance::acquire(const QString& name, const QString& runtimeDir)
{
    const QByteArray folder = QFile::encodeName(markerFolder(runtimeDir));
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return Result::Unavailable;
    if (!isPrivateFolder(dirFd)) {
        ::close(dirFd);
        return Result::Unavailable;
    }
    const int fd = ::openat(dirFd, QFile::encodeName(name).constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dirFd);
    if (fd < 0)
        return Result::Unavailable;
    struct stat st{};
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

QString defaultTitle(const QString& executableFileName)
{
    const QString base = executableFileName.section(u'.', 0, 0);
    if (base.isEmpty())
        return base;
    return base.left(1) + base.mid(1).toLower();
}

} // namespace platform
