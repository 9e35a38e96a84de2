#pragma once

#include "TimeText.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace alarms {

// Wall-clock source and the local zone's offset; tests substitute a fake.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMSecsSinceEpoch() const = 0;
    // Seconds the local clock is ahead of UTC at that moment, as the zone in force now reckons it.
    virtual int utcOffsetSecs(std::int64_t msSinceEpoch) const = 0;
};

// One-shot wake-up, counted on a steady clock; the owner calls AlarmSlot::tick() when it elapses. A source
// that learns the wall clock was set, or that the machine woke from sleep, delivers a pending tick at once:
// the slot then decides what the move carried it past.
class TickSource
{
public:
    virtual ~TickSource() = default;
    virtual void schedule(std::chrono::milliseconds delay) = 0;
    virtual void cancel() = 0;
    // Whether such word comes. Only then may a slot sleep until its alarm; else it looks every second.
    virtual bool reportsMoves() const = 0;
};

// A field's text that is not a whole number; what() is UTF-8.
class IntegerError : public std::runtime_error
{
public:
    explicit IntegerError(const QString& text);
};

// One field as a slot reads it: the whole number its text holds, if it is one, and the text itself.
struct FieldValue
{
    FieldValue(int number) : number(number), text(QString::number(number)) {}
    FieldValue(std::optional<int> number, QString text) : number(number), text(std::move(text)) {}

    std::optional<int> number; // unclamped
    QString text;
};

enum class Picture { ClockFace, AlarmClock };
enum class FieldColour { Black, Red };

// The widgets of one slot: three fields and a status picture.
class SlotView
{
public:
    virtual ~SlotView() = default;
    virtual std::array<FieldValue, 3> fieldValues() const = 0; // hour, minute, second
    virtual void setFieldsEnabled(bool enabled) = 0;
    virtual void setFieldsColour(FieldColour colour) = 0;
    virtual void showPicture(Picture picture) = 0;
};

// What both slots share: the main window, the tray flag and the one melody.
// The melody operations raise std::exception-derived errors, which the caller reports.
class Host
{
public:
    virtual ~Host() = default;
    virtual bool trayActive() const = 0;
    virtual void showWindow() = 0; // its show event reopens the melody
    virtual void deactivateTray() = 0;
    virtual void raiseWindow() = 0;
    virtual void openMelody() = 0;
    virtual void playMelody() = 0;
    virtual void stopMelody() = 0;
};

class AlarmSlot
{
public:
    enum class State { Disarmed, Armed, Fired, Refused };

    AlarmSlot(SlotView& view, Host& host, const Clock& clock, TickSource& ticks,
              const FormatProvider& format);

    // Throws IntegerError when a field holds no whole number, TimeError when a value is out of range;
    // the slot is then Refused.
    void arm();
    void disarm(); // may throw the player's error after timer and picture are reset
    // True when it fired; reschedules first, so an error while firing leaves the slot ticking. The owner
    // may call it more often than it asks, such as with each second the window shows: a local clock moved
    // without word (a new zone) is then seen within a second.
    bool tick();
    // Renders the armed time again in the format now in force, so the alarm keeps its second.
    void formatChanged();

    // The aim of every tick: just past the second of the wall clock it is for.
    static constexpr std::chrono::milliseconds tickAim{1};
    // A tick that comes late (a stall, a resume, a wall clock set forward) still fires for an alarm second
    // this far behind it; an older one is stale and passed over.
    static constexpr std::int64_t maxLateSecs = std::int64_t{30} * 60;

    State state() const { return m_state; }
    const QString& alarmText() const { return m_alarmText; }

private:
    void fire();
    void scheduleNext(std::int64_t nowMs, int nowOffset);
    std::int64_t nextDueSec(std::int64_t nowSec, int nowOffset) const;
    bool reachedSince(std::int64_t lastLocalSec, std::int64_t nowLocalSec, std::int64_t offsetJump) const;
    // The first second at or after this one, by local seconds counted from the epoch, whose time of day
    // renders as the alarm's text, if one does.
    std::optional<std::int64_t> nextShowing(std::int64_t fromLocalSec) const;

    SlotView& m_view;
    Host& m_host;
    const Clock& m_clock;
    TickSource& m_ticks;
    const FormatProvider& m_format;
    State m_state = State::Disarmed;
    QString m_alarmText;
    QTime m_alarmTime;              // what the text renders
    FormatSettings m_renderedIn;    // the format the text was rendered in
    std::int64_t m_lastTickSec = 0; // the wall-clock second of the previous tick, or of the arming
    int m_lastOffset = 0;           // the local clock's offset from UTC then
};

} // namespace alarms
