// The second a wake-up is asked for: the next at which an armed slot fires, in the zone in force.
#include "alarm/NextFiring.h"

#include "SlotFixture.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* name;
    const char* zone;
    const char* now; // local, ISO
    QTime alarm;
    bool twelveHourWithoutDesignator;
    const char* expected; // local, ISO, with its offset
};

std::int64_t at(const char* iso, const QTimeZone& zone)
{
    QDateTime local = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    if (local.timeSpec() == Qt::LocalTime)
        local = QDateTime(local.date(), local.time(), zone);
    return local.toSecsSinceEpoch();
}

class NextFiringTest : public testing::TestWithParam<Case>
{
};

TEST_P(NextFiringTest, IsTheSecondTheSlotFiresAt)
{
    const Case& c = GetParam();
    fake::Clock clock;
    clock.zone = QTimeZone(c.zone);
    ASSERT_TRUE(clock.zone->isValid());
    clock.nowMs = at(c.now, *clock.zone) * 1000 + 400;
    alarms::FormatSettings format{true, false, false, ":", "am", "pm", "."};
    if (c.twelveHourWithoutDesignator) {
        format.twelveHour = true;
        format.amString.clear();
        format.pmString.clear();
    }
    const QString text = alarms::TimeToStr(c.alarm, format);
    EXPECT_EQ(alarms::nextFiringSec(c.alarm, text, format, clock), at(c.expected, *clock.zone));
}

const Case cases[] = {
    {"later_today", "Europe/Berlin", "2027-01-10T06:00:00", QTime(7, 30), false, "2027-01-10T07:30:00+01:00"},
    {"passed_today_so_tomorrow", "Europe/Berlin", "2027-01-10T08:00:00", QTime(7, 30), false,
     "2027-01-11T07:30:00+01:00"},
    // The second of a firing, or of the arming, is behind: the next day's.
    {"at_its_own_second", "Europe/Berlin", "2027-01-10T07:30:00", QTime(7, 30), false,
     "2027-01-11T07:30:00+01:00"},
    {"across_the_spring_change", "Europe/Berlin", "2027-03-27T20:00:00", QTime(7, 0), false,
     "2027-03-28T07:00:00+02:00"},
    // 02:30 does not exist that night: the slot fires when the clock jumps past it.
    {"skipped_by_the_spring_change", "Europe/Berlin", "2027-03-27T20:00:00", QTime(2, 30), false,
     "2027-03-28T03:00:00+02:00"},
    // 02:30 comes twice in the autumn: first the summer one, then, once that is past, the winter one.
    {"repeated_by_the_autumn_change", "Europe/Berlin", "2027-10-30T20:00:00", QTime(2, 30), false,
     "2027-10-31T02:30:00+02:00"},
    {"repeated_second_time", "Europe/Berlin", "2027-10-31T02:45:00+02:00", QTime(2, 30), false,
     "2027-10-31T02:30:00+01:00"},
    {"another_zone", "America/New_York", "2027-01-10T06:00:00", QTime(7, 30), false,
     "2027-01-10T07:30:00-05:00"},
    // A 12-hour clock that shows no designator fires in both halves of the day.
    {"twelve_hours_either_half", "Europe/Berlin", "2027-01-10T08:00:00", QTime(7, 30), true,
     "2027-01-10T19:30:00+01:00"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NextFiringTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
