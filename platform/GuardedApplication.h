#pragma once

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

} // namespace platform
