#pragma once

// platform/: the application layer that the controls and the desktop build on.

#include <QApplication>

namespace platform {

// The application object with the last net under every handler: an exception that escapes the handling
// of any event goes to the default error report, and the event loop carries on. Qt itself must never
// see it, for an exception through its event loop ends the process.
class GuardedApplication : public QApplication
{
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The framework's default application title for a program file, shown until the program sets its own:
// the name up to its first '.', the first character as it is and the rest in lower case ("ALARM.EXE" and
// "Alarm.Clock.exe" give "Alarm").
QString defaultTitle(const QString& executableFileName);

} // namespace platform
