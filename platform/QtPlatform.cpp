#include "QtPlatform.h"

#include "DisplayCheck.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace platform {

QString chooseQtPlatform()
{
    choosePlatformFromEnvironment();
    return chooseDisplay();
}

void choosePlatformFromEnvironment()
{
    // In a Wayland session with XWayland beside it, X11 is where a window may stay on top and come to the
    // front by itself; Qt would pick Wayland there. Wayland remains the fallback if the X server refuses.
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && x11 && wayland)
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    // The clock repaints the same few cells every second. From a shared-memory image Qt would first wait
    // for the X server to finish reading the last one, a round trip that wakes a second thread each time;
    // an image this small costs less sent plainly.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void unminimise(QWidget& window)
{
    // A Wayland client cannot take its window out of the minimised state; mapped anew, the window is back.
    if (onWayland() && window.isVisible())
        window.hide();
    window.showNormal();
}

} // namespace platform
