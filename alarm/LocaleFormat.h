#pragma once

#include "TimeText.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace alarms {

// The C library's time strings of one locale, decoded.
struct LangInfo
{
    QString timeFormat;     // T_FMT
    QString timeFormatAmPm; // T_FMT_AMPM
    QString amString;       // AM_STR
    QString pmString;       // PM_STR
    QString radixChar;      // RADIXCHAR
};

// A desktop's own 12/24-hour choice, which outranks the locale's.
enum class HourCycle { Locale, Twelve, TwentyFour };

// Maps the strings onto the settings the render and the parser read.
FormatSettings formatFromLangInfo(const LangInfo& info, HourCycle cycle = HourCycle::Locale);

// Reads the time strings of the named locale, or of the environment's LC_TIME when the name is empty;
// the decimal separator always comes from the environment's LC_NUMERIC. Nothing when the locale is missing.
std::optional<LangInfo> readLangInfo(const QByteArray& timeLocale = {});

// The user's format: the named locale's when it exists, else the environment's LC_TIME, else the fall-backs.
FormatSettings localeFormat(const QByteArray& timeLocale = {}, HourCycle cycle = HourCycle::Locale);

} // namespace alarms
