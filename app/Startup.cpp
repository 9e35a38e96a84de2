/*
 * Builds the refused copy's message box without showing it; the caller runs it.
 */
#include "Startup.h"

#include "platform/GuardedApplication.h"

#include <QMessageBox>

namespace app {

std::unique_ptr<QMessageBox> makeAlreadyRunningBox(const QString& executableFileName)
{
    // No parent is passed, so the returned pointer alone owns the box.
    return std::make_unique<QMessageBox>(QMessageBox::NoIcon, platform::defaultTitle(executableFileName),
                                         QStringLiteral("Программа \"ZARN-Будильник\" уже работает!"),
                                         QMessageBox::Ok);
}

} // namespace app
