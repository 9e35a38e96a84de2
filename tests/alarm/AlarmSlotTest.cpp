#include "SlotFixture.h"

#include <random>

using alarms::FieldColour;
using alarms::FormatSettings;
using alarms::Picture;
using State = alarms::AlarmSlot::State;

namespace {

using Slots = fake::SlotFixture;
using Log = std::vector<std::string>;

TEST_F(Slots, ArmFireDisarmFollowTheStateTable)
{
    clock.nowMs = local(2024, 5, 6, 10, 59, 50, 300);
    arm(one, 11, 0, 0);
    EXPECT_EQ(one.slot.state(), State::Armed);
    EXPECT_EQ(one.slot.alarmText(), "11:00:00");
    EXPECT_EQ(one.view.picture, Picture::AlarmClock);
    EXPECT_FALSE(one.view.enabled);
    EXPECT_EQ(one.view.colour, std::nullopt);
    // Asleep until just past the alarm's second, not a second from arming.
    EXPECT_EQ(one.ticks.lastDelay, std::chrono::milliseconds(9701));

    run(local(2024, 5, 6, 10, 59, 59, 999));
    EXPECT_TRUE(host.log.empty());
    run(local(2024, 5, 6, 11, 0, 1));
    EXPECT_EQ(one.slot.state(), State::Fired);
    EXPECT_EQ(host.log, (Log{"raise", "open", "play"}));
    EXPECT_EQ(one.view.firedAtMs, std::vector<std::int64_t>{local(2024, 5, 6, 11, 0, 0, 1)});
    EXPECT_TRUE(one.view.enabled);
    EXPECT_EQ(one.view.colour, FieldColour::Red);
    EXPECT_EQ(one.view.picture, Picture::AlarmClock);
    EXPECT_TRUE(one.ticks.dueMs);

    // Still armed: the same second the next day fires again.
    run(local(2024, 5, 7, 11, 0, 1));
    EXPECT_EQ(one.view.firedAtMs.size(), 2u);
    EXPECT_EQ(one.slot.state(), State::Fired);

    host.log.clear();
    one.slot.disarm();
    EXPECT_EQ(one.slot.state(), State::Disarmed);
    EXPECT_EQ(host.log, Log{"stop"});
    EXPECT_EQ(one.view.picture, Picture::ClockFace);
    EXPECT_EQ(one.view.colour, FieldColour::Black);
    EXPECT_TRUE(one.view.enabled);
    EXPECT_FALSE(one.ticks.dueMs);
    EXPECT_EQ(one.slot.alarmText(), "11:00:00");

    // A tick already queued when the box was cleared does nothing.
    EXPECT_FALSE(one.slot.tick());
    run(local(2024, 5, 8, 11, 0, 1));
    EXPECT_EQ(one.view.firedAtMs.size(), 2u);
}

TEST_F(Slots, FiringFromTheTrayBringsTheWindowBackFirst)
{
    host.tray = true;
    clock.nowMs = local(2024, 5, 6, 6, 59, 0);
    arm(one, 7, 0, 0);
    run(local(2024, 5, 6, 7, 0, 1));
    EXPECT_EQ(host.log, (Log{"show", "untray", "raise", "open", "play"}));
}

TEST_F(Slots, MidnightArms)
{
    clock.nowMs = local(2024, 5, 6, 23, 59, 58);
    arm(one, 0, 0, 0);
    run(local(2024, 5, 7, 0, 0, 1));
    EXPECT_EQ(one.view.firedAtMs, std::vector<std::int64_t>{local(2024, 5, 7, 0, 0, 0, 1)});
}

struct RefusalRow
{
    const char* name;
    std::array<alarms::FieldValue, 3> values;
    const char* message;
};

void PrintTo(const RefusalRow& row, std::ostream* os)
{
    *os << row.name;
}

class Refusal : public fake::SlotFixture, public testing::WithParamInterface<RefusalRow>
{
};

TEST_P(Refusal, LeavesTheSlotRefusedUntilCleared)
{
    one.view.values = GetParam().values;
    try {
        one.slot.arm();
        FAIL() << "armed";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    EXPECT_EQ(one.slot.state(), State::Refused);
    EXPECT_EQ(one.view.picture, Picture::AlarmClock);
    EXPECT_TRUE(one.view.enabled);
    EXPECT_EQ(one.view.colour, std::nullopt);
    EXPECT_FALSE(one.ticks.dueMs);

    one.slot.disarm();
    EXPECT_EQ(one.slot.state(), State::Disarmed);
    EXPECT_EQ(one.view.picture, Picture::ClockFace);
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, Refusal,
    testing::Values(
        RefusalRow{"Hour24", {24, 0, 0}, "'24:00:00' is not a valid time"},
        RefusalRow{"Minute60", {11, 60, 0}, "'11:60:00' is not a valid time"},
        RefusalRow{"Second60", {11, 0, 60}, "'11:00:60' is not a valid time"},
        RefusalRow{"Negative", {-1, 5, 0}, "'0-1:05:00' is not a valid time"},
        RefusalRow{"ThreeDigits", {100, 0, 7}, "'100:00:07' is not a valid time"},
        RefusalRow{"HourNotANumber", {{{std::nullopt, "07."}, 0, 0}}, "'07.' is not a valid integer value"},
        RefusalRow{
            "SecondNotANumber", {{11, 0, {std::nullopt, "abc"}}}, "'abc' is not a valid integer value"},
        RefusalRow{
            "NotANumberBeforeOutOfRange", {{75, {std::nullopt, ""}, 0}}, "'' is not a valid integer value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Slots, ArmsWhereTheSeparatorIsNotAColon)
{
    format.settings = {true, false, false, ".", "", "", ","};
    clock.nowMs = local(2024, 5, 6, 10, 0, 0);
    arm(one, 11, 0, 0);
    EXPECT_EQ(one.slot.alarmText(), "11.00.00");
    run(local(2024, 5, 6, 11, 0, 1));
    EXPECT_EQ(one.view.firedAtMs.size(), 1u);
}

TEST_F(Slots, BothOnTheSameSecondFireAndRestartTheMelody)
{
    clock.nowMs = local(2024, 5, 6, 7, 29, 0, 500);
    arm(one, 7, 30, 0);
    arm(two, 7, 30, 0);
    run(local(2024, 5, 6, 7, 30, 1));
    EXPECT_EQ(one.view.firedAtMs, two.view.firedAtMs);
    ASSERT_EQ(one.view.firedAtMs.size(), 1u);
    EXPECT_EQ(host.log, (Log{"raise", "open", "play", "raise", "open", "play"}));
}

TEST_F(Slots, DisarmingEitherStopsTheMelody)
{
    clock.nowMs = local(2024, 5, 6, 7, 29, 0);
    arm(one, 7, 30, 0);
    arm(two, 16, 0, 0);
    run(local(2024, 5, 6, 7, 30, 1));
    ASSERT_TRUE(host.playing);
    two.slot.disarm();
    EXPECT_FALSE(host.playing);
    EXPECT_EQ(one.slot.state(), State::Fired);
    EXPECT_TRUE(one.ticks.dueMs);
}

TEST_F(Slots, TwoTicksInOneSecondFireOnce)
{
    clock.nowMs = local(2024, 5, 6, 7, 29, 59, 100);
    arm(one, 7, 30, 0);
    for (int ms : {1, 400, 999})
        tickAt(one, local(2024, 5, 6, 7, 30, 0, ms));
    EXPECT_EQ(one.view.firedAtMs.size(), 1u);
}

TEST_F(Slots, ArmingWithinTheAlarmSecondWaitsForTheNextDay)
{
    clock.nowMs = local(2024, 5, 6, 7, 30, 0, 200);
    arm(one, 7, 30, 0);
    run(local(2024, 5, 6, 7, 31, 0));
    EXPECT_TRUE(one.view.firedAtMs.empty());
    run(local(2024, 5, 7, 7, 30, 1));
    EXPECT_EQ(one.view.firedAtMs.size(), 1u);
}

// Ticks wander off their aim and the loop stalls now and then; each day still fires once per slot.
TEST_F(Slots, SixtyDaysOfJitteredTicksFireOncePerDay)
{
    std::mt19937 random(20240506);
    std::uniform_int_distribution<std::int64_t> jitter(-400, 400);
    std::uniform_int_distribution<std::int64_t> stall(0, 3000);
    std::bernoulli_distribution stalls(0.05);
    const auto lateness = [&] { return jitter(random) + (stalls(random) ? stall(random) : 0); };

    clock.nowMs = local(2024, 1, 1, 5, 0, 0, 123);
    arm(one, 6, 30, 0);
    arm(two, 6, 30, 2);
    const int days = 60;
    for (int day = 0; day < days; ++day) {
        const QDate date = QDate(2024, 1, 1).addDays(day);
        // The minutes around the alarms tick for real; the rest of the day passes in one long jump.
        const auto at = [&](int h, int m, int s) {
            return QDateTime(date, QTime(h, m, s)).toMSecsSinceEpoch();
        };
        clock.nowMs = std::max<std::int64_t>(clock.nowMs, at(6, 20, 0));
        for (auto* s : {&one, &two})
            tickNow(*s);
        run(at(6, 29, 59), lateness);
        // A stall right across the alarm seconds.
        run(at(6, 29, 59) + 999, [&] { return stall(random); });
        run(at(6, 40, 0), lateness);
        ASSERT_EQ(one.view.firedAtMs.size(), std::size_t(day + 1)) << date.toString().toStdString();
        ASSERT_EQ(two.view.firedAtMs.size(), std::size_t(day + 1)) << date.toString().toStdString();
        EXPECT_LE(one.view.firedAtMs.back() - at(6, 30, 0), 4400);
        EXPECT_GE(one.view.firedAtMs.back(), at(6, 30, 0));
        EXPECT_GE(two.view.firedAtMs.back(), at(6, 30, 2));
    }
}

struct StallRow
{
    int lateSecs;
    bool fires;
};

class Stall : public fake::SlotFixture, public testing::WithParamInterface<StallRow>
{
};

// The tick before the alarm second comes in time; the next one is held back by a stall.
TEST_P(Stall, FiresLateUpToHalfAnHour)
{
    clock.nowMs = local(2024, 5, 6, 7, 29, 0);
    arm(one, 7, 30, 0);
    run(local(2024, 5, 6, 7, 29, 59, 500));
    tickAt(one, local(2024, 5, 6, 7, 30, 0, 1) + GetParam().lateSecs * std::int64_t{1000});
    EXPECT_EQ(one.view.firedAtMs.size(), GetParam().fires ? 1u : 0u);
    run(local(2024, 5, 6, 9, 0, 0));
    EXPECT_EQ(one.view.firedAtMs.size(), GetParam().fires ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Lateness, Stall,
                         testing::Values(StallRow{0, true}, StallRow{1, true}, StallRow{61, true},
                                         StallRow{1799, true}, StallRow{1800, true}, StallRow{1801, false},
                                         StallRow{3600, false}),
                         [](const auto& info) { return "Late" + std::to_string(info.param.lateSecs) + "s"; });

struct MoveRow
{
    const char* name;
    std::int64_t moveMs;            // the wall clock set by this much, or the machine asleep this long
    bool kernelSays;                // the kernel's word arrives at once; else only the next tick sees it
    std::optional<std::int64_t> at; // the one firing, in ms after the move; nothing: passed over
};

class WallClockMoves : public fake::SlotFixture, public testing::WithParamInterface<MoveRow>
{
};

// Armed at 07:00:00.3 for 07:02:00, the clock is moved at 07:00:30.5; then nine hours tick by.
TEST_P(WallClockMoves, FirePastAlarmsUpToHalfAnHourOnce)
{
    const MoveRow& row = GetParam();
    clock.nowMs = local(2024, 5, 6, 7, 0, 0, 300);
    for (auto* s : {&one, &two})
        s->ticks.says = row.kernelSays;
    arm(one, 7, 2, 0);
    arm(two, 7, 2, 0);
    run(local(2024, 5, 6, 7, 0, 30, 500));
    moveWallClock(row.moveMs, row.kernelSays);
    const std::int64_t movedAt = clock.nowMs;
    run(movedAt + std::int64_t{9} * 3600 * 1000);
    for (auto* s : {&one, &two}) {
        if (!row.at) {
            EXPECT_TRUE(s->view.firedAtMs.empty());
            continue;
        }
        ASSERT_EQ(s->view.firedAtMs.size(), 1u);
        EXPECT_EQ(s->view.firedAtMs[0] - movedAt, *row.at);
    }
    // Wherever the move left the phase, the ticks are aimed at the seconds of the wall clock again.
    EXPECT_EQ(*one.ticks.dueMs % 1000, 1);
}

constexpr std::int64_t minute = std::int64_t{60} * 1000;
constexpr std::int64_t hour = 60 * minute;

INSTANTIATE_TEST_SUITE_P(
    SetOrSlept, WallClockMoves,
    testing::Values(
        // Forward past the alarm: at once on the kernel's word, else with the next second's tick.
        MoveRow{"Forward5MinutesSaid", 5 * minute, true, 0},
        MoveRow{"Forward5MinutesUnsaid", 5 * minute, false, 501},
        MoveRow{"ForwardToHalfAnHourPast", 31 * minute + 29500, true, 0},
        MoveRow{"ForwardBeyondHalfAnHourPast", 31 * minute + 30500, true, std::nullopt},
        MoveRow{"Forward40Minutes", 40 * minute, true, std::nullopt},
        MoveRow{"Forward40MinutesUnsaid", 40 * minute, false, std::nullopt},
        MoveRow{"ForwardADayAndAnHour", 25 * hour, true, std::nullopt},
        // Asleep across the alarm: the same rule on waking, whether or not the kernel says so.
        MoveRow{"Slept10Minutes", 10 * minute, true, 0},
        MoveRow{"Slept10MinutesUnsaid", 10 * minute, false, 501},
        MoveRow{"SleptAnHour", 60 * minute, true, std::nullopt},
        // Forward but short of the alarm: it fires on its own second.
        MoveRow{"ForwardShort", minute, true, 29500 + 1},
        // Back: the seconds between are reached again and fire when the wall clock gets there.
        MoveRow{"Back10Minutes", -10 * minute, true, 11 * minute + 29500 + 1},
        MoveRow{"BackAcrossMidnight", -8 * hour, false, 8 * hour + 89500 + 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A second reached twice fires twice: after the firing, the clock set back before the alarm. The upper slot
// is told of the move and sleeps meanwhile; the lower one, never told, looks every second.
TEST_F(Slots, ClockSetBackReachesTheSecondAgain)
{
    two.ticks.says = false;
    clock.nowMs = local(2024, 5, 6, 7, 29, 0);
    arm(one, 7, 30, 0);
    arm(two, 7, 30, 0);
    run(local(2024, 5, 6, 7, 31, 0));
    ASSERT_EQ(one.view.firedAtMs.size(), 1u);
    for (int i = 0; i < 2; ++i) {
        moveWallClock(-11 * minute, true);
        run(local(2024, 5, 6, 7, 31, 0));
    }
    for (auto* s : {&one, &two})
        EXPECT_EQ(s->view.firedAtMs, (std::vector<std::int64_t>(3, local(2024, 5, 6, 7, 30, 0, 1))));
}

// The clocks go forward at 02:00 CET on 31 March 2024 and back at 03:00 CEST on 27 October 2024.
TEST_F(Slots, DaylightSavingDaysInBerlin)
{
    useTimeZone("Europe/Berlin");
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::int64_t> jitter(-400, 400);
    const auto lateness = [&] { return jitter(random); };

    clock.nowMs = utc(2024, 3, 30, 23, 0, 0);
    arm(one, 2, 30, 0); // inside the skipped hour: fires as the clocks go forward
    arm(two, 3, 30, 0);
    run(utc(2024, 3, 31, 2, 0, 0), lateness);
    ASSERT_EQ(one.view.firedAtMs.size(), 1u);
    EXPECT_GE(one.view.firedAtMs[0], utc(2024, 3, 31, 1, 0, 0)); // 03:00 CEST
    EXPECT_LT(one.view.firedAtMs[0], utc(2024, 3, 31, 1, 0, 2));
    ASSERT_EQ(two.view.firedAtMs.size(), 1u);
    EXPECT_GE(two.view.firedAtMs[0], utc(2024, 3, 31, 1, 30, 0)); // 03:30 CEST

    one.slot.disarm();
    two.slot.disarm();
    one.view.firedAtMs.clear();
    clock.nowMs = utc(2024, 10, 26, 23, 0, 0);
    arm(one, 2, 30, 0); // inside the repeated hour
    run(utc(2024, 10, 27, 2, 0, 0), lateness);
    ASSERT_EQ(one.view.firedAtMs.size(), 2u);
    EXPECT_GE(one.view.firedAtMs[0], utc(2024, 10, 27, 0, 30, 0)); // 02:30 CEST
    EXPECT_LT(one.view.firedAtMs[0], utc(2024, 10, 27, 0, 30, 1));
    EXPECT_GE(one.view.firedAtMs[1], utc(2024, 10, 27, 1, 30, 0)); // 02:30 CET
    EXPECT_LT(one.view.firedAtMs[1], utc(2024, 10, 27, 1, 30, 1));
}

struct ZoneChangeRow
{
    const char* name;
    int fromOffsetMins;
    int toOffsetMins;
    int changeSecs; // the moment of the change, from the alarm's second (a half second more)
    std::vector<std::int64_t> firedMs; // every firing, from the change
};

void PrintTo(const ZoneChangeRow& row, std::ostream* os)
{
    *os << row.name;
}

class ZoneChange : public fake::SlotFixture, public testing::WithParamInterface<ZoneChangeRow>
{
};

// The zone is changed while the window shows the seconds; nothing tells the slot but the offset it sees
// at the window's ticks. Alarm at 07:00:00 on the old zone's clock; then six hours tick by.
TEST_P(ZoneChange, SkippedSecondsFireAtTheChangeAndRepeatedOnesAgain)
{
    const ZoneChangeRow& row = GetParam();
    shown = true;
    clock.zone = QTimeZone(row.fromOffsetMins * 60);
    const std::int64_t alarmMs = utc(2024, 5, 6, 7, 0, 0) - row.fromOffsetMins * minute;
    clock.nowMs = alarmMs - std::int64_t{3} * 3600 * 1000 + 300;
    arm(one, 7, 0, 0);
    const std::int64_t changeMs = alarmMs + row.changeSecs * std::int64_t{1000} + 500;
    run(changeMs);
    clock.zone = QTimeZone(row.toOffsetMins * 60);
    run(changeMs + std::int64_t{6} * 3600 * 1000);
    std::vector<std::int64_t> fired;
    for (const std::int64_t at : one.view.firedAtMs)
        fired.push_back(at - changeMs);
    EXPECT_EQ(fired, row.firedMs);
}

INSTANTIATE_TEST_SUITE_P(
    ForwardOrBack, ZoneChange,
    testing::Values(
        // The local clock skips the alarm: at the next tick, whatever the size of the jump.
        ZoneChangeRow{"AnHourAheadFiveSecondsBefore", -60, 0, -5, {500}},
        ZoneChangeRow{"TwentyMinutesAheadFiveSecondsBefore", 0, 20, -5, {500}},
        ZoneChangeRow{"ThreeHoursAheadFiveSecondsBefore", 0, 180, -5, {500}},
        ZoneChangeRow{"ThreeHoursAheadTwoHoursBefore", 0, 180, -2 * 3600, {500}},
        // Ahead but short of the alarm, or past it already: its own second, or nothing more.
        ZoneChangeRow{"TwentyMinutesAheadAnHourBefore", 0, 20, -3600, {40 * minute - 500}},
        ZoneChangeRow{"AnHourAheadAfterFiring", -60, 0, 5, {-5500}},
        // Back: its second comes round again and fires when the clock gets there.
        ZoneChangeRow{"AnHourBackFiveSecondsBefore", 0, -60, -5, {hour + 4500}},
        ZoneChangeRow{"TwentyMinutesBackAfterFiring", 0, -20, 5, {-5500, 20 * minute - 5500}}),
    [](const auto& info) { return std::string(info.param.name); });

// Hidden, the slot sleeps until its alarm's second; word of a new zone wakes it, and a skipped alarm fires
// then and there.
TEST_F(Slots, WordOfANewZoneWakesTheSleepingSlot)
{
    clock.zone = QTimeZone(-3600);
    clock.nowMs = utc(2024, 5, 6, 5, 0, 0, 300); // 04:00 on the old clock
    arm(one, 7, 0, 0);
    arm(two, 8, 30, 0);
    EXPECT_EQ(one.ticks.dueMs, utc(2024, 5, 6, 8, 0, 0, 1));
    run(utc(2024, 5, 6, 7, 59, 55, 500));
    clock.zone = QTimeZone(0);
    for (auto* s : {&one, &two})
        s->ticks.timeMoved();
    run(utc(2024, 5, 6, 7, 59, 55, 501));
    EXPECT_EQ(one.view.firedAtMs, std::vector<std::int64_t>{utc(2024, 5, 6, 7, 59, 55, 500)});
    // The other is short of its alarm on the new clock and sleeps until then.
    EXPECT_TRUE(two.view.firedAtMs.empty());
    EXPECT_EQ(two.ticks.dueMs, utc(2024, 5, 6, 8, 30, 0, 1));
}

// Helsinki goes from 03:00 EET to 04:00 EEST on the last Sunday of March, 29 March 2026 (01:00 UTC).
TEST_F(Slots, SpringForwardInHelsinkiFiresTheSkippedHourAtTheChange)
{
    useTimeZone("Europe/Helsinki");
    std::mt19937 random(2026);
    std::uniform_int_distribution<std::int64_t> jitter(-400, 400);
    const auto lateness = [&] { return jitter(random); };

    clock.nowMs = utc(2026, 3, 28, 22, 0, 0, 700);
    arm(one, 3, 30, 0); // never shown that night
    arm(two, 4, 0, 0);  // the first second after the change
    run(utc(2026, 3, 30, 1, 0, 2), lateness);
    ASSERT_EQ(one.view.firedAtMs.size(), 2u);
    EXPECT_GE(one.view.firedAtMs[0], utc(2026, 3, 29, 1, 0, 0));
    EXPECT_LT(one.view.firedAtMs[0], utc(2026, 3, 29, 1, 0, 1));
    EXPECT_GE(one.view.firedAtMs[1], utc(2026, 3, 30, 0, 30, 0)); // 03:30 EEST the next night
    EXPECT_LT(one.view.firedAtMs[1], utc(2026, 3, 30, 0, 30, 1));
    ASSERT_EQ(two.view.firedAtMs.size(), 2u);
    EXPECT_GE(two.view.firedAtMs[0], utc(2026, 3, 29, 1, 0, 0));
    EXPECT_LT(two.view.firedAtMs[0], utc(2026, 3, 29, 1, 0, 1));
}

struct FormatChangeRow
{
    const char* name;
    FormatSettings armedIn;
    FormatSettings changedTo;
    int hour;
};

void PrintTo(const FormatChangeRow& row, std::ostream* os)
{
    *os << row.name;
}

class FormatChange : public fake::SlotFixture, public testing::WithParamInterface<FormatChangeRow>
{
};

const FormatSettings hh24{true, false, false, ":", "am", "pm", "."};
const FormatSettings h24{false, false, false, ":", "am", "pm", "."};
const FormatSettings h12{false, true, false, ":", "am", "pm", "."};
const FormatSettings h12Capitals{false, true, false, ":", "AM", "PM", "."};
const FormatSettings dotted{true, false, false, ".", "", "", ","};

// The armed time is rendered again in the new format, whether the change is announced or only found at
// a tick, so the alarm keeps its second; the text of a slot that is not armed stays as it was.
TEST_P(FormatChange, KeepsTheAlarmOnItsSecond)
{
    const FormatChangeRow& row = GetParam();
    const QTime alarm(row.hour, 0, 0);
    int day = 6;
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "found at a tick");
        format.settings = row.armedIn;
        clock.nowMs = local(2024, 5, day, row.hour - 1, 59, 0);
        arm(two, row.hour, 0, 0);
        two.slot.disarm();
        const QString disarmedText = two.slot.alarmText();
        arm(one, row.hour, 0, 0);
        run(local(2024, 5, day, row.hour - 1, 59, 30, 500));

        format.settings = row.changedTo;
        if (announced) {
            one.slot.formatChanged();
            two.slot.formatChanged();
            EXPECT_EQ(one.slot.alarmText(), alarms::TimeToStr(alarm, row.changedTo));
        }
        run(local(2024, 5, day, row.hour, 0, 1));
        EXPECT_EQ(one.slot.alarmText(), alarms::TimeToStr(alarm, row.changedTo));
        EXPECT_EQ(one.view.firedAtMs, std::vector<std::int64_t>{local(2024, 5, day, row.hour, 0, 0, 1)});
        EXPECT_EQ(two.slot.alarmText(), disarmedText);

        // Fired and still armed, it follows a change back as well.
        format.settings = row.armedIn;
        run(local(2024, 5, day + 1, row.hour, 0, 1));
        EXPECT_EQ(one.view.firedAtMs.size(), 2u);
        EXPECT_EQ(one.slot.alarmText(), alarms::TimeToStr(alarm, row.armedIn));
        one.slot.disarm();
        one.view.firedAtMs.clear();
        day += 2;
    }
}

INSTANTIATE_TEST_SUITE_P(WhileArmed, FormatChange,
                         testing::Values(FormatChangeRow{"LeadingZeroDropped", hh24, h24, 7},
                                         FormatChangeRow{"To12Hour", hh24, h12, 16},
                                         FormatChangeRow{"To12HourInTheMorning", h24, h12, 7},
                                         FormatChangeRow{"To24Hour", h12, hh24, 16},
                                         FormatChangeRow{"DesignatorsChanged", h12, h12Capitals, 16},
                                         FormatChangeRow{"SeparatorChanged", hh24, dotted, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Slots, ErrorWhileFiringKeepsTicking)
{
    clock.nowMs = local(2024, 5, 6, 7, 29, 0);
    arm(one, 7, 30, 0);
    host.openFails = true;
    run(local(2024, 5, 6, 7, 29, 59, 500));
    clock.nowMs = local(2024, 5, 6, 7, 30, 0, 1);
    EXPECT_THROW(one.slot.tick(), std::runtime_error);
    EXPECT_EQ(host.log, (Log{"raise", "open"}));
    EXPECT_EQ(one.slot.state(), State::Armed);
    EXPECT_FALSE(one.view.enabled);
    EXPECT_EQ(one.view.colour, std::nullopt);
    EXPECT_TRUE(one.ticks.dueMs);

    host.openFails = false;
    run(local(2024, 5, 7, 7, 30, 1));
    EXPECT_EQ(one.view.firedAtMs.size(), 1u);
    EXPECT_EQ(one.slot.state(), State::Fired);
}

TEST_F(Slots, DisarmErrorLeavesFieldsAsTheyWere)
{
    clock.nowMs = local(2024, 5, 6, 7, 29, 0);
    arm(one, 7, 30, 0);
    host.stopFails = true;
    try {
        one.slot.disarm();
        FAIL() << "disarmed without error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No MCI device open");
    }
    EXPECT_EQ(one.slot.state(), State::Disarmed);
    EXPECT_EQ(one.view.picture, Picture::ClockFace);
    EXPECT_FALSE(one.ticks.dueMs);
    EXPECT_FALSE(one.view.enabled);
    EXPECT_EQ(one.view.colour, std::nullopt);
}

} // namespace
