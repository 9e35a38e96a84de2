#include "DisplayCheck.h"

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <xcb/xcb.h>

namespace platform {

namespace {

QString xProblem()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("DISPLAY is not set");
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("no X server answers at DISPLAY=%1").arg(QString::fromLocal8Bit(display));
    return QString();
}

QString waylandProblem()
{
    // Unset, libwayland connects to wayland-0 in the runtime folder, and so does Qt.
    const QByteArray set = qgetenv("WAYLAND_DISPLAY");
    const QByteArray name = set.isEmpty() ? QByteArrayLiteral("wayland-0") : set;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray path = name.startsWith('/') ? name
                            : runtime.isEmpty()  ? QByteArray()
                                                 : runtime + '/' + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool answers = false;
    if (!path.isEmpty() && static_cast<std::size_t>(path.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        answers = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    if (answers)
        return QString();
    if (set.isEmpty())
        return QStringLiteral("WAYLAND_DISPLAY is not set");
    return QStringLiteral("no Wayland compositor answers at WAYLAND_DISPLAY=%1")
        .arg(QString::fromLocal8Bit(name));
}

} // namespace

QString chooseDisplay()
{
    const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Without a choice Qt takes X11, or Wayland in a Wayland session: either may be tried.
    const QStringList platforms = chosen.isEmpty()
                                      ? QStringList{QStringLiteral("xcb"), QStringLiteral("wayland")}
                                      : chosen.split(u';', Qt::SkipEmptyParts);
    QStringList answering;
    QStringList problems;
    for (const QString& entry : platforms) {
        const QString platform = entry.section(u':', 0, 0);
        QString problem;
        if (platform == QLatin1String("xcb"))
            problem = xProblem();
        else if (platform.startsWith(QLatin1String("wayland")))
            problem = waylandProblem();
        else
            return QString(); // offscreen, VNC and the like need no display to be checked here
        if (problem.isEmpty())
            answering << entry;
        else if (!problems.contains(problem))
            problems << problem;
    }
    if (answering.isEmpty()) {
        // A Wayland display that is not set at all is not worth naming beside an X display that failed.
        if (problems.size() > 1)
            problems.removeAll(QStringLiteral("WAYLAND_DISPLAY is not set"));
        return problems.join(QStringLiteral(", and "));
    }
    if (answering.size() < platforms.size())
        qputenv("QT_QPA_PLATFORM", answering.join(u';').toLocal8Bit());
    // Qt's Wayland plugin takes an activation token only from the environment. Its place is made now, while
    // no other thread reads the environment: later only its value changes, which moves nothing under a
    // reader, where adding a variable may move the whole table.
    const bool wayland = std::any_of(answering.cbegin(), answering.cend(), [](const QString& entry) {
        return entry.startsWith(QLatin1String("wayland"));
    });
    if (wayland && !qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray());
    return QString();
}

} // namespace platform
