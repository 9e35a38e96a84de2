#pragma once

#include "alarm/AlarmSlot.h"
#include "tests/Printers.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fake {

using alarms::FieldColour;
using alarms::FormatSettings;
using alarms::Picture;

struct Clock : alarms::Clock
{
    std::int64_t nowMs = 0;
    std::int64_t nowMSecsSinceEpoch() const override { return nowMs; }
    int utcOffsetSecs(std::int64_t ms) const override
    {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        return zone ? zone->offsetFromUtc(at) : at.toLocalTime().offsetFromUtc();
    }
    // The zone in force; nothing: the process's own (TZ).
    std::optional<QTimeZone> zone;
};

struct Ticks : alarms::TickSource
{
    explicit Ticks(const Clock& clock) : clock(clock) {}
    void schedule(std::chrono::milliseconds delay) override
    {
        dueMs = clock.nowMs + delay.count();
        lastDelay = delay;
    }
    void cancel() override { dueMs.reset(); }
    bool reportsMoves() const override { return says; }
    // What the production source does on the kernel's word that the wall clock moved.
    void timeMoved()
    {
        if (dueMs)
            dueMs = clock.nowMs;
    }

    const Clock& clock;
    bool says = true; // word of a moved clock comes, as from the kernel
    std::optional<std::int64_t> dueMs;
    std::chrono::milliseconds lastDelay{};
};

struct Format : alarms::FormatProvider
{
    const FormatSettings& format() const override { return settings; }
    FormatSettings settings{true, false, false, ":", "am", "pm", "."};
};

// Every call lands in one log shared by both slots, so the order across them shows.
struct Host : alarms::Host
{
    bool trayActive() const override { return tray; }
    void showWindow() override { log.emplace_back("show"); }
    void deactivateTray() override
    {
        log.emplace_back("untray");
        tray = false;
    }
    void raiseWindow() override { log.emplace_back("raise"); }
    void openMelody() override
    {
        log.emplace_back("open");
        if (openFails)
            throw std::runtime_error("The specified device is not open or is not recognized by MCI");
        playing = false;
    }
    void playMelody() override
    {
        log.emplace_back("play");
        playing = true;
    }
    void stopMelody() override
    {
        log.emplace_back("stop");
        if (stopFails)
            throw std::runtime_error("No MCI device open");
        playing = false;
    }

    bool tray = false;
    bool openFails = false;
    bool stopFails = false;
    bool playing = false;
    std::vector<std::string> log;
};

struct View : alarms::SlotView
{
    explicit View(const Clock& clock) : clock(clock) {}
    std::array<alarms::FieldValue, 3> fieldValues() const override { return values; }
    void setFieldsEnabled(bool on) override { enabled = on; }
    void setFieldsColour(FieldColour c) override
    {
        colour = c;
        if (c == FieldColour::Red)
            firedAtMs.push_back(clock.nowMs);
    }
    void showPicture(Picture p) override { picture = p; }

    const Clock& clock;
    std::array<alarms::FieldValue, 3> values{11, 0, 0};
    bool enabled = true;
    std::optional<FieldColour> colour; // nothing: as the window painted it at start
    Picture picture = Picture::ClockFace;
    std::vector<std::int64_t> firedAtMs;
};

// Two slots sharing one host, one clock and one format, as in the window.
class SlotFixture : public testing::Test
{
protected:
    struct Slot
    {
        explicit Slot(SlotFixture& f)
            : view(f.clock), ticks(f.clock), slot(view, f.host, f.clock, ticks, f.format)
        {}
        View view;
        Ticks ticks;
        alarms::AlarmSlot slot;
    };

    void SetUp() override { useTimeZone("UTC"); }
    void TearDown() override { useTimeZone(m_savedTz); }

    void useTimeZone(const std::optional<std::string>& tz)
    {
        if (tz)
            setenv("TZ", tz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Milliseconds since the epoch of a local wall-clock reading.
    static std::int64_t local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch();
    }
    static std::int64_t utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
    }

    void arm(Slot& s, int h, int m, int sec)
    {
        s.view.values = {h, m, sec};
        s.slot.arm();
    }

    // Delivers every tick due before untilMs, each moved by lateness() (negative: early), then sets the clock
    // there. While shown, the window's clock also ticks both slots at the start of each second.
    void run(
        std::int64_t untilMs, const std::function<std::int64_t()>& lateness = [] { return 0; })
    {
        for (;;) {
            Slot* next = nullptr;
            for (Slot* s : {&one, &two}) {
                if (s->ticks.dueMs && (!next || *s->ticks.dueMs < *next->ticks.dueMs))
                    next = s;
            }
            const std::int64_t secondMs = (clock.nowMs / 1000 + 1) * 1000;
            if (shown && secondMs < untilMs && (!next || secondMs < *next->ticks.dueMs)) {
                clock.nowMs = secondMs;
                for (Slot* s : {&one, &two})
                    tickNow(*s);
                continue;
            }
            if (!next || *next->ticks.dueMs >= untilMs)
                break;
            clock.nowMs = std::max(clock.nowMs, *next->ticks.dueMs + lateness());
            tickNow(*next);
        }
        clock.nowMs = std::max(clock.nowMs, untilMs);
    }

    // The wall clock is set by deltaMs (or the machine sleeps that long, which the steady clock does not
    // count): a pending tick still waits out the rest of its delay, unless the kernel's word brings it now.
    void moveWallClock(std::int64_t deltaMs, bool kernelSays)
    {
        clock.nowMs += deltaMs;
        for (Slot* s : {&one, &two}) {
            if (s->ticks.dueMs)
                *s->ticks.dueMs += deltaMs;
            if (kernelSays && s->ticks.says)
                s->ticks.timeMoved();
        }
    }

    // One tick at exactly this moment, as a late or early timer would deliver it.
    void tickAt(Slot& s, std::int64_t ms)
    {
        clock.nowMs = ms;
        tickNow(s);
    }

    // A tick says whether it fired: the window relies on it to see that its alarm was noticed.
    static void tickNow(Slot& s)
    {
        const std::size_t before = s.view.firedAtMs.size();
        const bool fired = s.slot.tick();
        EXPECT_EQ(fired, s.view.firedAtMs.size() > before);
    }

    bool shown = false;
    Clock clock;
    Format format;
    Host host;
    Slot one{*this};
    Slot two{*this};

private:
    std::optional<std::string> m_savedTz =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

} // namespace fake
