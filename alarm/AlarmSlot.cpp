#include "AlarmSlot.h"

#include <algorithm>

namespace alarms {

namespace {

constexpr std::int64_t secsPerDay = std::int64_t{24} * 3600;

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// Two characters each, as the fields show them; a negative value keeps its sign behind the zero.
QString twoChars(int value)
{
    return (value < 10 ? QStringLiteral("0") : QString()) + QString::number(value);
}

} // namespace

IntegerError::IntegerError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString())
{}

AlarmSlot::AlarmSlot(SlotView& view, Host& host, const Clock& clock, TickSource& ticks,
                     const FormatProvider& format)
    : m_view(view), m_host(host), m_clock(clock), m_ticks(ticks), m_format(format)
{}

void AlarmSlot::arm()
{
    m_view.showPicture(Picture::AlarmClock);
    m_state = State::Refused;
    const std::array<FieldValue, 3> fields = m_view.fieldValues();
    for (const FieldValue& field : fields) {
        if (!field.number) {
            m_ticks.cancel();
            throw IntegerError(field.text);
        }
    }
    const int hour = *fields[0].number;
    const int minute = *fields[1].number;
    const int second = *fields[2].number;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        m_ticks.cancel();
        throw TimeError(twoChars(hour) + QLatin1Char(':') + twoChars(minute) + QLatin1Char(':') +
                        twoChars(second));
    }
    m_alarmTime = QTime(hour, minute, second);
    m_renderedIn = m_format.format();
    m_alarmText = TimeToStr(m_alarmTime, m_renderedIn);

    const std::int64_t nowMs = m_clock.nowMSecsSinceEpoch();
    // The second of arming is behind us: arming at the alarm's own second does not fire.
    m_lastTickSec = floorDiv(nowMs, 1000);
    m_lastOffset = m_clock.utcOffsetSecs(nowMs);
    scheduleNext(nowMs, m_lastOffset);
    m_view.setFieldsEnabled(false);
    m_state = State::Armed;
}

void AlarmSlot::disarm()
{
    m_view.showPicture(Picture::ClockFace);
    m_ticks.cancel();
    m_state = State::Disarmed;
    m_host.stopMelody();
    m_view.setFieldsColour(FieldColour::Black);
    m_view.setFieldsEnabled(true);
}

bool AlarmSlot::tick()
{
    if (m_state != State::Armed && m_state != State::Fired)
        return false;
    // A change of format is noticed here as well, in case it came without word.
    formatChanged();
    const std::int64_t nowMs = m_clock.nowMSecsSinceEpoch();
    const int nowOffset = m_clock.utcOffsetSecs(nowMs);
    scheduleNext(nowMs, nowOffset);
    const std::int64_t nowSec = floorDiv(nowMs, 1000);
    const std::int64_t lastLocal = m_lastTickSec + m_lastOffset;
    const std::int64_t offsetJump = nowOffset - m_lastOffset;
    m_lastTickSec = nowSec;
    m_lastOffset = nowOffset;
    if (!reachedSince(lastLocal, nowSec + nowOffset, offsetJump))
        return false;
    fire();
    return true;
}

void AlarmSlot::formatChanged()
{
    if (m_state != State::Armed && m_state != State::Fired)
        return;
    const FormatSettings& format = m_format.format();
    if (format == m_renderedIn)
        return;
    m_renderedIn = format;
    m_alarmText = TimeToStr(m_alarmTime, format);
}

// Whether the alarm's text is among the local clock's seconds begun since the previous tick. The local
// clock moves with real time and with its offset from UTC: a new zone or the start of daylight saving
// time skips seconds while no time passes, so those are reached however many they are, and only the real
// time between the ticks is held to the half hour.
bool AlarmSlot::reachedSince(std::int64_t lastLocalSec, std::int64_t nowLocalSec,
                             std::int64_t offsetJump) const
{
    // A clock set back, or an offset moved back, reaches its seconds again; only the second now showing
    // counts then.
    std::int64_t first = nowLocalSec < lastLocalSec ? nowLocalSec : lastLocalSec + 1;
    first = std::max(first, nowLocalSec - maxLateSecs - std::max<std::int64_t>(offsetJump, 0));
    const std::optional<std::int64_t> next = nextShowing(first);
    return next && *next <= nowLocalSec;
}

// The times of day that render as the alarm's text are its own, and the other half of the day's where a
// 12-hour format tells the halves apart by nothing.
std::optional<std::int64_t> AlarmSlot::nextShowing(std::int64_t fromLocalSec) const
{
    std::optional<std::int64_t> next;
    const FormatSettings& format = m_format.format();
    for (const QTime time : {m_alarmTime, m_alarmTime.addSecs(12 * 3600)}) {
        if (TimeToStr(time, format) != m_alarmText)
            continue;
        const std::int64_t ofDay = time.msecsSinceStartOfDay() / 1000;
        const std::int64_t at =
            fromLocalSec + (ofDay - fromLocalSec % secsPerDay + 2 * secsPerDay) % secsPerDay;
        next = std::min(next.value_or(at), at);
    }
    return next;
}

void AlarmSlot::scheduleNext(std::int64_t nowMs, int nowOffset)
{
    const std::int64_t nowSec = floorDiv(nowMs, 1000);
    // Without word of a moved clock, each second is looked at so that a move is seen a second later at most.
    const std::int64_t dueSec = m_ticks.reportsMoves() ? nextDueSec(nowSec, nowOffset) : nowSec + 1;
    m_ticks.schedule(std::chrono::milliseconds(dueSec * 1000 - nowMs) + tickAim);
}

// The next second at which the local clock shows the alarm's text, or at which its offset changes before
// then (daylight saving time), which may carry it past the alarm.
std::int64_t AlarmSlot::nextDueSec(std::int64_t nowSec, int nowOffset) const
{
    std::int64_t dueSec = nowSec + secsPerDay;
    if (const std::optional<std::int64_t> local = nextShowing(nowSec + 1 + nowOffset))
        dueSec = std::min(dueSec, *local - nowOffset);
    if (m_clock.utcOffsetSecs(dueSec * 1000) == nowOffset)
        return dueSec;
    // The first second of the new offset.
    std::int64_t before = nowSec;
    while (dueSec - before > 1) {
        const std::int64_t mid = before + (dueSec - before) / 2;
        (m_clock.utcOffsetSecs(mid * 1000) == nowOffset ? before : dueSec) = mid;
    }
    return dueSec;
}

void AlarmSlot::fire()
{
    if (m_host.trayActive()) {
        m_host.showWindow();
        m_host.deactivateTray();
    }
    m_host.raiseWindow();
    m_host.openMelody();
    m_host.playMelody();
    m_view.setFieldsEnabled(true);
    m_view.setFieldsColour(FieldColour::Red);
    m_state = State::Fired;
}

} // namespace alarms
