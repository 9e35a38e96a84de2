#pragma once

#include "AlarmSlot.h"
#include "TimeText.h"

#include <QString>
#include <QTime>
#include <cstdint>

namespace alarms {

// The first wall-clock second after nowMs (in seconds since the epoch) at which the local clock shows the
// armed text, as a slot armed at that time of day fires: its own time, and the other half of the day's
// where the format tells the halves apart by nothing. A local time that the zone skips that day is
// reached at the change, when the local clock moves past it. Looked up in the zone in force now, so a
// new zone, daylight saving time and a set clock move it.
std::int64_t nextFiringSec(QTime alarmTime, const QString& alarmText, const FormatSettings& format,
                           const Clock& clock);

} // namespace alarms
