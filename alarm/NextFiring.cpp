#include "NextFiring.h"

#include <algorithm>
#include <optional>

namespace alarms {

namespace {

constexpr std::int64_t secsPerDay = std::int64_t{24} * 3600;

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// The wall-clock second at which the local clock first shows localSec or a later one, by the zone's
// offsets around it.
std::int64_t reachedAt(std::int64_t localSec, std::int64_t nowSec, const Clock& clock)
{
    // Each offset the zone has near that day, tried for a second that shows the local time; the time of
    // a day that a zone moved back shows twice, and the later showing counts only once the first is past.
    std::optional<std::int64_t> ahead;
    bool shown = false;
    for (const std::int64_t probe : {localSec - secsPerDay, localSec, localSec + secsPerDay}) {
        const int offset = clock.utcOffsetSecs(probe * 1000);
        const std::int64_t utc = localSec - offset;
        if (clock.utcOffsetSecs(utc * 1000) != offset)
            continue;
        shown = true;
        if (utc > nowSec)
            ahead = ahead ? std::min(*ahead, utc) : utc;
    }
    if (shown)
        return ahead.value_or(nowSec);
    // Skipped that day: reached at the first second of the later offset, which lies between the seconds
    // that would show it under each offset.
    const int laterOffset = clock.utcOffsetSecs((localSec + secsPerDay) * 1000);
    std::int64_t before = localSec - laterOffset - 1;
    std::int64_t after = localSec - clock.utcOffsetSecs((localSec - secsPerDay) * 1000);
    while (after - before > 1) {
        const std::int64_t mid = before + (after - before) / 2;
        (clock.utcOffsetSecs(mid * 1000) == laterOffset ? after : before) = mid;
    }
    return after;
}

} // namespace

std::int64_t nextFiringSec(QTime alarmTime, const QString& alarmText, const FormatSettings& format,
                           const Clock& clock)
{
    const std::int64_t nowMs = clock.nowMSecsSinceEpoch();
    const std::int64_t nowSec = floorDiv(nowMs, 1000);
    const std::int64_t today = floorDiv(nowSec + clock.utcOffsetSecs(nowMs), secsPerDay) * secsPerDay;
    std::optional<std::int64_t> next;
    for (const QTime time : {alarmTime, alarmTime.addSecs(12 * 3600)}) {
        if (TimeToStr(time, format) != alarmText)
            continue;
        const std::int64_t ofDay = time.msecsSinceStartOfDay() / 1000;
        // Yesterday's too: a zone moved east may still show it ahead.
        for (std::int64_t day = -1; day <= 2; ++day) {
            const std::int64_t at = reachedAt(today + day * secsPerDay + ofDay, nowSec, clock);
            if (at > nowSec)
                next = next ? std::min(*next, at) : at;
        }
    }
    return next.value_or(nowSec + secsPerDay);
}

} // namespace alarms
