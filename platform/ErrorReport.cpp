#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

QString reportText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void reportError(const QString& message)
{
    // Parented to the active window so the window manager stacks the box above the always-on-top main window.
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), reportText(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace platform
