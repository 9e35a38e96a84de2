#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace platform {

// The report's text: a full stop is added when the last character's code is above '.'.
QString reportText(const QString& message);

// The default error report: a modal box with the application title, the error icon and OK.
// Timers keep being served underneath it.
void reportError(const QString& message);

// The one boundary every handler goes through, so no exception crosses Qt's event loop.
template <class Handler> void guarded(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QString());
    }
}

} // namespace platform
