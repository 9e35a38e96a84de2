/*
 * Checks how a locale's time strings, together with a wish for 12 or 24 hours, become the settings
 * a clock is drawn and read with. Each row of a table holds the input strings, the hour cycle and
 * the expected settings; one parameterised test passes the first two to formatFromLangInfo and
 * compares the result with the third. The strings are written out in the rows, so no locale has to
 * be installed for them. Two printers serve gtest's messages: one spells out settings, the other
 * names the row.
 */
#include "alarm/LocaleFormat.h"

#include "tests/Printers.h"

#include <gtest/gtest.h>

using alarms::formatFromLangInfo;
using alarms::FormatSettings;
using alarms::HourCycle;
using alarms::LangInfo;

namespace alarms {
// gtest finds this by argument-dependent lookup, so it has to stand in the namespace of
// FormatSettings. The strings are put in quotes because several rows expect empty ones, which
// would otherwise vanish from a failure message.
void PrintTo(const FormatSettings& f, std::ostream* os)
{
    *os << "{leadingZero " << f.leadingZero << ", twelveHour " << f.twelveHour << ", designatorFirst "
        << f.designatorFirst << ", '" << f.timeSeparator.toStdString() << "', '" << f.amString.toStdString()
        << "', '" << f.pmString.toStdString() << "', '" << f.decimalSeparator.toStdString() << "'}";
}
} // namespace alarms

namespace {

// The rows fill this struct by position, with nested braces. Two strings swapped there, or two
// string fields reordered in LangInfo or FormatSettings, still compile but change what a row
// means.
struct MappingRow
{
    // The lambda of the instantiation makes this the end of the test's name, so it must be unique
    // and consist of letters, digits and underscores.
    const char* name;
    // In order: time format, 12-hour format, morning and afternoon designators, radix character. A
    // radix that is empty or longer than one character is expected to give a full stop.
    LangInfo info;
    // A wish for 12 hours yields when both designators are empty: %H.%M.%S with Twelve and no
    // designators still expects twelveHour to be false.
    HourCycle cycle;
    // For example, %-I:%M:%S %p with AM and PM gives no leading zero, 12 hours, the designator
    // behind and a colon. The separator is also a colon where the literals between the fields
    // differ, are blank or are words.
    FormatSettings expected;
};

// Without this gtest would show a row as raw bytes.
void PrintTo(const MappingRow& row, std::ostream* os)
{
    *os << row.name;
}

class Mapping : public testing::TestWithParam<MappingRow>
{
};

TEST_P(Mapping, Settings)
{
    // A time format without an hour must still give a result: %M:%S expects 12 hours when the row
    // has designators, the empty format without them expects 24, and neither has a leading zero.
    const FormatSettings actual = formatFromLangInfo(GetParam().info, GetParam().cycle);
    EXPECT_EQ(actual, GetParam().expected);
}

constexpr auto locale = HourCycle::Locale;

// Rows are named after the glibc locale whose strings they carry.
INSTANTIATE_TEST_SUITE_P(
    GlibcStrings, Mapping,
    testing::Values(
        MappingRow{"C",
                   {"%H:%M:%S", "%I:%M:%S %p", "AM", "PM", "."},
                   locale,
                   {true, false, false, ":", "AM", "PM", "."}},
        MappingRow{"en_GB",
                   {"%T", "%l:%M:%S %P %Z", "am", "pm", "."},
                   locale,
                   {true, false, false, ":", "am", "pm", "."}},
        MappingRow{"ru_RU", {"%T", "", "", "", ","}, locale, {true, false, false, ":", "", "", ","}},
        MappingRow{"de_DE", {"%T", "", "", "", ","}, locale, {true, false, false, ":", "", "", ","}},
        MappingRow{"en_US",
                   {"%r", "%I:%M:%S %p", "AM", "PM", "."},
                   locale,
                   {true, true, false, ":", "AM", "PM", "."}},
        MappingRow{"en_US_EmptyAmPmFormat",
                   {"%r", "", "AM", "PM", "."},
                   locale,
                   {true, true, false, ":", "AM", "PM", "."}},
        MappingRow{"fi_FI", {"%H.%M.%S", "", "", "", ","}, locale, {true, false, false, ".", "", "", ","}},
        MappingRow{"bg_BG", {"%k:%M:%S", "", "", "", ","}, locale, {false, false, false, ":", "", "", ","}},
        MappingRow{"ta_IN",
                   {"%p %I:%M:%S %Z", "%p %I:%M:%S %Z", "காலை", "மாலை", "."},
                   locale,
                   {true, true, true, ":", "காலை", "மாலை", "."}},
        // Both designators empty: 07:00 and 19:00 would render alike, so the clock runs 24 hours.
        MappingRow{"hy_AM", {"%r", "", "", "", "."}, locale, {true, false, false, ":", "", "", "."}},
        MappingRow{"ms_MY",
                   {"%I:%M:%S %p %Z", "%I:%M:%S %p %Z", "", "", "."},
                   locale,
                   {true, false, false, ":", "", "", "."}},
        MappingRow{"UnpaddedFlag",
                   {"%-I:%M:%S %p", "", "AM", "PM", "."},
                   locale,
                   {false, true, false, ":", "AM", "PM", "."}},
        MappingRow{"BlankPaddedFlag",
                   {"%_H:%M:%S", "", "", "", "."},
                   locale,
                   {false, false, false, ":", "", "", "."}},
        MappingRow{"ModifiersAndWidths",
                   {"%OH:%EM:%02S", "", "", "", "."},
                   locale,
                   {true, false, false, ":", "", "", "."}},
        MappingRow{"LowerCaseDesignator",
                   {"%l:%M:%S %P", "", "AM", "PM", "."},
                   locale,
                   {false, true, false, ":", "am", "pm", "."}},
        MappingRow{
            "UnequalLiterals", {"%H:%M.%S", "", "", "", "."}, locale, {true, false, false, ":", "", "", "."}},
        MappingRow{
            "UnitWords", {"%H時%M分%S秒", "", "", "", "."}, locale, {true, false, false, ":", "", "", "."}},
        MappingRow{
            "BlankLiterals", {"%H%n%M%t%S", "", "", "", "."}, locale, {true, false, false, ":", "", "", "."}},
        MappingRow{"TwoCharacterLiteral",
                   {"%H::%M::%S", "", "", "", "."},
                   locale,
                   {true, false, false, ":", "", "", "."}},
        MappingRow{"PercentSeparator",
                   {"%H%%%M%%%S", "", "", "", "."},
                   locale,
                   {true, false, false, "%", "", "", "."}},
        MappingRow{"NoSeconds", {"%H.%M", "", "", "", "."}, locale, {true, false, false, ":", "", "", "."}},
        MappingRow{"NoHourKeepsLocaleDesignators",
                   {"%M:%S", "", "vorm.", "nachm.", ","},
                   locale,
                   {false, true, false, ":", "vorm.", "nachm.", ","}},
        MappingRow{
            "NoHourNoDesignators", {"", "", "", "", ""}, locale, {false, false, false, ":", "", "", "."}},
        MappingRow{"LongRadix", {"%T", "", "", "", "<>"}, locale, {true, false, false, ":", "", "", "."}},
        MappingRow{"NonLatinRadix", {"%T", "", "", "", "٫"}, locale, {true, false, false, ":", "", "", "٫"}},
        MappingRow{"DesktopWants24",
                   {"%r", "%I:%M:%S %p", "AM", "PM", "."},
                   HourCycle::TwentyFour,
                   {true, false, false, ":", "AM", "PM", "."}},
        MappingRow{"DesktopWants12",
                   {"%H:%M:%S", "", "AM", "PM", "."},
                   HourCycle::Twelve,
                   {true, true, false, ":", "AM", "PM", "."}},
        MappingRow{"DesktopWants12WithoutDesignators",
                   {"%H.%M.%S", "", "", "", ","},
                   HourCycle::Twelve,
                   {true, false, false, ".", "", "", ","}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
