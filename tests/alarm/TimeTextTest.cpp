/*
 * Pins down how a time becomes text and how text becomes a time, by sending tables of rows through
 * TimeToStr and StrToTime. Each row carries its own FormatSettings, so separator, designators and
 * decimal are chosen per row. A Parse row expects either a time or a TimeError with a fixed
 * wording. The last test joins the two directions: it renders the seconds of a whole day in seven
 * of the formats and reads each text back.
 */
#include "alarm/TimeText.h"

#include "tests/Printers.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <utility>

using alarms::FormatSettings;
using alarms::StrToTime;
using alarms::TimeError;
using alarms::TimeToStr;

namespace {

// Fills FormatSettings by position, so the order here has to follow the order of its members. The
// three flags share one type, so two of them swapped would still compile and quietly test another
// format.
FormatSettings make(bool leadingZero, bool twelveHour, bool designatorFirst, QString separator = ":",
                    QString am = "am", QString pm = "pm", QString decimal = ".")
{
    return {leadingZero,   twelveHour,    designatorFirst,   std::move(separator),
            std::move(am), std::move(pm), std::move(decimal)};
}

// The designators stay at their defaults although twelveHour is off. The Parse table gives this
// format "7:05:09 pm" and expects 19:05:09, so a designator is read even where none is rendered.
const FormatSettings h24 = make(false, false, false);
const FormatSettings hh24 = make(true, false, false);
const FormatSettings h12Behind = make(false, true, false, ":", "AM", "PM");
const FormatSettings hh12Front = make(true, true, true, ":", "காலை", "மாலை");
// The decimal is a comma because the dot already separates the pieces: "07.05.09,5" is three
// pieces and 5 milliseconds.
const FormatSettings dotted = make(true, false, false, ".", "", "", ",");
// Here the dot is the separator, the decimal and a part of the designators at once, so "7.00 P.M."
// has to be split without taking the dots of the mark for separators.
const FormatSettings dottedMarks = make(false, true, false, ".", "a.m.", "p.m.");
// Empty text is a prefix of whatever is being read, so an empty designator must be skipped and not
// count as a match.
const FormatSettings noDesignators = make(false, false, false, ":", "", "");
// A percent sign followed by digits is a place marker to QString::arg. Text such as "07%00%09"
// comes out wrong if pieces are filled in one after another that way.
const FormatSettings percent = make(true, false, false, "%");

struct RenderRow
{
    // Becomes part of the GoogleTest name, so it must be unique in its table and hold just ASCII
    // letters, digits and underscores.
    const char* name;
    FormatSettings format;
    QTime time;
    QString text;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in place of a dump
// of its bytes.
void PrintTo(const RenderRow& row, std::ostream* os)
{
    *os << row.name;
}

class Render : public testing::TestWithParam<RenderRow>
{
};

TEST_P(Render, Text)
{
    EXPECT_EQ(TimeToStr(GetParam().time, GetParam().format), GetParam().text);
}

// The twelve-hour rows sit at the turns of the clock: hour 0 shows as 12 AM, 12 as 12 PM, 16 as 4
// PM and 23 as 11 PM. Milliseconds are dropped, not rounded, so 7:05:09.999 stays "7:05:09". The
// designators "%1" and "%2" must come through as plain text.
INSTANTIATE_TEST_SUITE_P(
    Formats, Render,
    testing::Values(RenderRow{"NoLeadingZero", h24, QTime(7, 5, 9), "7:05:09"},
                    RenderRow{"LeadingZero", hh24, QTime(7, 5, 9), "07:05:09"},
                    RenderRow{"MillisecondsNeverShown", h24, QTime(7, 5, 9, 999), "7:05:09"},
                    RenderRow{"Midnight24", hh24, QTime(0, 0, 0), "00:00:00"},
                    RenderRow{"MorningBehind", h12Behind, QTime(7, 5, 9), "7:05:09 AM"},
                    RenderRow{"AfternoonBehind", h12Behind, QTime(16, 0, 0), "4:00:00 PM"},
                    RenderRow{"MidnightIsTwelveAm", h12Behind, QTime(0, 0, 0), "12:00:00 AM"},
                    RenderRow{"NoonIsTwelvePm", h12Behind, QTime(12, 0, 0), "12:00:00 PM"},
                    RenderRow{"LastSecond", h12Behind, QTime(23, 59, 59), "11:59:59 PM"},
                    RenderRow{"AfternoonInFront", hh12Front, QTime(16, 0, 0), "மாலை 04:00:00"},
                    RenderRow{"MidnightInFront", hh12Front, QTime(0, 30, 0), "காலை 12:30:00"},
                    RenderRow{"DotSeparator", dotted, QTime(7, 5, 9), "07.05.09"},
                    RenderRow{"DotSeparator12", dottedMarks, QTime(19, 5, 9), "7.05.09 p.m."},
                    RenderRow{"PercentSeparator", percent, QTime(7, 0, 9), "07%00%09"},
                    RenderRow{"PercentSeparator12", make(false, true, false, "%", "%1", "%2"),
                              QTime(19, 0, 0), "7%00%00 %2"},
                    RenderRow{"EmptyDesignators24", noDesignators, QTime(19, 5, 9), "19:05:09"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseRow
{
    const char* name;
    FormatSettings format;
    QString text;
    std::optional<QTime> time; // nothing: refused
};

void PrintTo(const ParseRow& row, std::ostream* os)
{
    *os << row.name;
}

class Parse : public testing::TestWithParam<ParseRow>
{
};

TEST_P(Parse, TimeOrMessage)
{
    const ParseRow& row = GetParam();
    // Tests whether a time is present, not its value, so the midnight rows count as accepted
    // times.
    if (row.time) {
        EXPECT_EQ(StrToTime(row.text, row.format), *row.time);
        return;
    }
    try {
        StrToTime(row.text, row.format);
        // Reached when StrToTime returned normally, since a throw jumps past it.
        ADD_FAILURE() << "accepted " << row.text.toStdString();
    } catch (const TimeError& error) {
        // The message quotes the text as it was given, blanks included: three blanks are expected
        // back as three blanks between the quotes.
        EXPECT_EQ(QString::fromUtf8(error.what()), "'" + row.text + "' is not a valid time");
    }
}

// The number after the decimal is a count of milliseconds, not a fraction: ".5" means 5, ".250"
// means 250, and ".1000" is refused. Pieces may be left off at the end, but a separator or decimal
// that is present needs a number after it. With a designator the hour has to be 1 to 12, so 0 and
// 13 are refused; without one the same format reads 16 as a 24-hour value.
INSTANTIATE_TEST_SUITE_P(
    Formats, Parse,
    testing::Values(ParseRow{"Plain", h24, "07:05:09", QTime(7, 5, 9)},
                    ParseRow{"LastSecond", h24, "23:59:59", QTime(23, 59, 59)},
                    ParseRow{"Midnight", h24, "00:00:00", QTime(0, 0, 0)},
                    ParseRow{"HourTooBig", h24, "24:00:00", std::nullopt},
                    ParseRow{"MinuteTooBig", h24, "11:60:00", std::nullopt},
                    ParseRow{"SecondTooBig", h24, "11:00:60", std::nullopt},
                    ParseRow{"BlanksBeforeEveryElement", h24, "  7 : 5 :9  ", QTime(7, 5, 9)},
                    ParseRow{"HoursOnly", h24, "7", QTime(7, 0, 0)},
                    ParseRow{"NoSeconds", h24, "7:05", QTime(7, 5, 0)},
                    ParseRow{"SeparatorWithoutMinutes", h24, "7:", std::nullopt},
                    ParseRow{"SeparatorWithoutSeconds", h24, "7:05:", std::nullopt},
                    ParseRow{"FourthPiece", h24, "7:05:09:01", std::nullopt},
                    ParseRow{"MillisecondsAsWritten", h24, "7:05:09.5", QTime(7, 5, 9, 5)},
                    ParseRow{"MillisecondsAfterHours", h24, "7.250", QTime(7, 0, 0, 250)},
                    ParseRow{"MillisecondsAfterMinutes", h24, "7:05.999", QTime(7, 5, 0, 999)},
                    ParseRow{"MillisecondsTooBig", h24, "7:05:09.1000", std::nullopt},
                    ParseRow{"DecimalWithoutNumber", h24, "7:05:09.", std::nullopt},
                    ParseRow{"LeadingZerosDoNotCount", h24, "0007:0005:09", QTime(7, 5, 9)},
                    ParseRow{"ReadingStopsAtThousand", h24, "10000", std::nullopt},
                    ParseRow{"Empty", h24, "", std::nullopt},
                    ParseRow{"OnlyBlanks", h24, "   ", std::nullopt},
                    ParseRow{"Sign", h24, "-7:00", std::nullopt},
                    ParseRow{"TrailingGarbage", h24, "7:05:09x", std::nullopt},
                    ParseRow{"FullWidthDigits", h24, "７:05:09", std::nullopt},
                    ParseRow{"DesignatorBehind", h24, "7:05:09 pm", QTime(19, 5, 9)},
                    ParseRow{"DesignatorInFront", h24, "pm 7:05:09", QTime(19, 5, 9)},
                    ParseRow{"DesignatorWithoutBlank", h24, "PM7", QTime(19, 0, 0)},
                    ParseRow{"DesignatorAnyCase", h24, "7:00 Pm", QTime(19, 0, 0)},
                    ParseRow{"TwelveAmIsMidnight", h12Behind, "12:00:00 AM", QTime(0, 0, 0)},
                    ParseRow{"TwelvePmIsNoon", h12Behind, "12:00:00 PM", QTime(12, 0, 0)},
                    ParseRow{"NoDesignatorReads24", h12Behind, "16:00:00", QTime(16, 0, 0)},
                    ParseRow{"HourThirteenWithDesignator", h12Behind, "13:00:00 PM", std::nullopt},
                    ParseRow{"HourZeroWithDesignator", h12Behind, "0:00:00 AM", std::nullopt},
                    ParseRow{"TwoDesignators", h12Behind, "AM 7:00 PM", std::nullopt},
                    ParseRow{"LocaleDesignatorInFront", hh12Front, "மாலை 04:00:00", QTime(16, 0, 0)},
                    ParseRow{"LatinDesignatorBesideLocaleOnes", hh12Front, "4:00 pm", QTime(16, 0, 0)},
                    ParseRow{"DottedDesignator", dottedMarks, "7.00 P.M.", QTime(19, 0, 0)},
                    ParseRow{"EmptyDesignatorsNeverMatch", noDesignators, "7:00 ", QTime(7, 0, 0)},
                    ParseRow{"LatinStillMatchesWhenLocaleEmpty", noDesignators, "7:00 PM", QTime(19, 0, 0)},
                    ParseRow{"DotSeparator", dotted, "07.05.09", QTime(7, 5, 9)},
                    ParseRow{"ColonWhereDotIsTheSeparator", dotted, "07:05:09", std::nullopt},
                    ParseRow{"CommaDecimal", dotted, "07.05.09,5", QTime(7, 5, 9, 5)},
                    ParseRow{"PercentSeparator", percent, "07%09%09", QTime(7, 9, 9)}),
    [](const auto& info) { return std::string(info.param.name); });

// Every second of the day renders to its own text, which reads back as that second.
TEST(TimeText, EverySecondRoundTripsAndIsDistinct)
{
    for (const FormatSettings& format : {h24, hh24, h12Behind, hh12Front, dotted, dottedMarks, percent}) {
        // Made anew for each format, because two formats may share a text: h24 and hh24 both
        // render ten o'clock as "10:00:00".
        std::set<QString> seen;
        for (int second = 0; second < 24 * 3600; ++second) {
            // The largest value is 86399, which gives 23:59:59, so addSecs does not wrap past
            // midnight.
            const QTime time = QTime(0, 0).addSecs(second);
            const QString text = TimeToStr(time, format);
            // ASSERT leaves at the first mismatch; a broken format would otherwise print up to
            // 86400 failures.
            ASSERT_EQ(StrToTime(text, format), time) << text.toStdString();
            ASSERT_TRUE(seen.insert(text).second) << text.toStdString();
        }
    }
}

} // namespace
