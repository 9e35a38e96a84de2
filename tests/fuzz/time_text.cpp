// The time parser on arbitrary text: the first byte picks one of the formats, the rest is the text.
// Whatever it accepts is a time of day, and its rendering parses back to the same second.
#include "FuzzCheck.h"
#include "alarm/TimeText.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using alarms::FormatSettings;

FormatSettings format(bool leadingZero, bool twelveHour, bool designatorFirst, const char* separator,
                      const char* am, const char* pm, const char* decimal)
{
    FormatSettings f;
    f.leadingZero = leadingZero;
    f.twelveHour = twelveHour;
    f.designatorFirst = designatorFirst;
    f.timeSeparator = QString::fromUtf8(separator);
    f.amString = QString::fromUtf8(am);
    f.pmString = QString::fromUtf8(pm);
    f.decimalSeparator = QString::fromUtf8(decimal);
    return f;
}

// The fall-backs and formats the C library's locales give: 12 and 24 hours, other separators, designators
// before the time, in other scripts, with blanks and dots, and a separator that is also the decimal one.
const std::array<FormatSettings, 10> kFormats = {
    FormatSettings{},
    format(true, false, false, ":", "", "", "."),
    format(true, true, false, ":", "AM", "PM", "."),
    format(false, false, false, ".", "ap.", "ip.", ","),
    format(true, false, false, ".", "", "", "."),
    format(false, true, true, ":", "오전", "오후", "."),
    format(false, true, true, ":", "上午", "下午", "."),
    format(false, true, false, ":", "a. m.", "p. m.", ","),
    format(true, false, false, ":", "ДП", "ПП", ","),
    format(false, true, false, ":", "vorm.", "nachm.", ","),
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const FormatSettings& f = kFormats[data[0] % kFormats.size()];
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QTime time;
    try {
        time = alarms::StrToTime(text, f);
    } catch (const alarms::TimeError&) {
        return 0;
    }
    const QByteArray shown = text.toUtf8();
    ZARN_FUZZ_CHECK(time.isValid(), "'%s' gave an invalid time", shown.constData());
    ZARN_FUZZ_CHECK(time.hour() < 24 && time.minute() < 60 && time.second() < 60 && time.msec() < 1000,
                    "'%s' gave %s", shown.constData(), qPrintable(time.toString(u"HH:mm:ss.zzz")));

    const QString rendered = alarms::TimeToStr(time, f);
    const QTime whole(time.hour(), time.minute(), time.second());
    QTime back;
    try {
        back = alarms::StrToTime(rendered, f);
    } catch (const alarms::TimeError&) {
        ZARN_FUZZ_CHECK(false, "'%s' rendered as '%s', which does not parse", shown.constData(),
                        qPrintable(rendered));
    }
    ZARN_FUZZ_CHECK(back == whole, "'%s' rendered as '%s', which parses to %s", shown.constData(),
                    qPrintable(rendered), qPrintable(back.toString(u"HH:mm:ss.zzz")));
    return 0;
}
