#include "TimeText.h"

namespace alarms {

TimeError::TimeError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid time").arg(text).toStdString())
{
}

QTime Time() { return QTime::currentTime(); }

} // namespace alarms
