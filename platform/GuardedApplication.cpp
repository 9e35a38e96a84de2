/*
 * Passes each event Qt dispatches through guarded(), and derives a default title from a program's
 * file name.
 */
#include "GuardedApplication.h"

#include "ErrorReport.h"

namespace platform {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv)
{}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    // Stays false when the handler throws, so Qt takes that event as not handled.
    bool handled = false;
    guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

QString defaultTitle(const QString& executableFileName)
{
    QString base = executableFileName.section(u'.', 0, 0);
    if (base.isEmpty())
        return base;
    return base.left(1) + base.mid(1).toLower();
}

} // namespace platform
