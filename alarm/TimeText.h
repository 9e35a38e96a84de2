#pragma once

#include <QString>
#include <QTime>
#include <stdexcept>
#include <string>

namespace alarms {

// The user's long time format, as the render and the parser read it.
struct FormatSettings
{
    bool leadingZero = false;     // "hh" rather than "h"
    bool twelveHour = true;       // adds the designator
    bool designatorFirst = false; // "AMPM h:mm:ss" rather than "h:mm:ss AMPM"
    QString timeSeparator = QStringLiteral(":");
    QString amString = QStringLiteral("am");
    QString pmString = QStringLiteral("pm");
    QString decimalSeparator = QStringLiteral(".");

    bool operator==(const FormatSettings&) const = default;
};

// Supplies the format in force at the moment of asking.
class FormatProvider
{
public:
    virtual ~FormatProvider() = default;
    virtual const FormatSettings& format() const = 0;
};

// Raised by StrToTime; what() is UTF-8.
class TimeError : public std::runtime_error
{
public:
    explicit TimeError(const QString& text);
};

// The local wall-clock time of day, to the millisecond.
QTime Time();

// Renders at whole-second resolution; milliseconds are never shown.
QString TimeToStr(QTime time, const FormatSettings& format);

// Throws TimeError("'<text>' is not a valid time") on any malformed or out-of-range text.
QTime StrToTime(const QString& text, const FormatSettings& format);

} // namespace alarms
