/*
 * Puts a filter in front of the Qt message handler already in place: one accessibility warning is
 * dropped, and everything else goes on to that handler through g_previous.
 */
#include "platform/QtMessages.h"

#include <QLatin1String>
#include <QString>
#include <QtGlobal>
#include <cstring>

namespace platform {

namespace {

QtMessageHandler g_previous = nullptr;

bool isUnansweredBusAddress(const QMessageLogContext& context, const QString& message)
{
    return context.category && std::strcmp(context.category, "qt.accessibility.atspi") == 0 &&
           message.startsWith(QLatin1String(
               "AtSpiAdaptor::applicationInterface does not implement \"GetApplicationBusAddress\""));
}

void withoutBridgeNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && isUnansweredBusAddress(context, message))
        return;
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

void quietAccessibilityBridge()
{
    // A second install would get this filter back as the previous handler, and it would then call
    // itself without end.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    g_previous = qInstallMessageHandler(withoutBridgeNoise);
}

} // namespace platform
