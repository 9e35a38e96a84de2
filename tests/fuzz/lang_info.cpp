// The mapping of the C library's time strings onto the settings. The first byte picks the desktop's hour
// cycle; the rest holds T_FMT, T_FMT_AMPM, AM_STR, PM_STR and RADIXCHAR, one a line. Whatever the strings,
// the settings are ones the render and the parser can work with.
#include "FuzzCheck.h"
#include "alarm/LocaleFormat.h"

#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using alarms::FormatSettings;

bool oneMark(const QString& text)
{
    const auto codePoints = text.toUcs4();
    return codePoints.size() == 1 && !QChar::isLetterOrNumber(codePoints[0]) &&
           !QChar::isSpace(codePoints[0]);
}

bool wordLike(const QString& text)
{
    if (text.isEmpty() || !text.front().isLetter() || text.back() == u' ')
        return false;
    bool letter = false;
    for (const QChar c : text) {
        if (!c.isLetter() && !c.isMark() && c != u'.' && c != u' ')
            return false;
        letter = letter || c.isLetter();
    }
    return letter;
}

bool plausibleDesignator(const QString& folded)
{
    return folded.isEmpty() || wordLike(folded);
}

// Strings a locale could really have: a decimal mark; designators that are words, present on a 12-hour
// clock, neither beginning the other nor the parser's own AM and PM in the wrong slot. Only for those does a
// rendered time have to parse back; the parser reads designators on a 24-hour clock too.
bool plausible(const FormatSettings& f)
{
    const QString am = f.amString.toCaseFolded();
    const QString pm = f.pmString.toCaseFolded();
    if (!oneMark(f.decimalSeparator) || !plausibleDesignator(am) || !plausibleDesignator(pm))
        return false;
    if (f.twelveHour && (am.isEmpty() || pm.isEmpty()))
        return false;
    if (!am.isEmpty() && !pm.isEmpty() && (am.startsWith(pm) || pm.startsWith(am)))
        return false;
    return !am.startsWith(u"pm") && !pm.startsWith(u"am") && (!am.startsWith(u"am") || am == u"am") &&
           (!pm.startsWith(u"pm") || pm == u"pm");
}

// The input as one line, control characters escaped.
QByteArray printable(const std::uint8_t* data, std::size_t size)
{
    QByteArray text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 0x20 || data[i] == 0x7f)
            text += "\\x" + QByteArray::number(data[i], 16).rightJustified(2, '0');
        else
            text += static_cast<char>(data[i]);
    }
    return text;
}

const std::array<QTime, 7> kTimes = {QTime(0, 0, 0),   QTime(0, 59, 59), QTime(11, 59, 59), QTime(12, 0, 0),
                                     QTime(12, 30, 5), QTime(13, 0, 0),  QTime(23, 59, 59)};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto cycle = static_cast<alarms::HourCycle>(data[0] % 3);
    const QStringList fields =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1))
            .split(u'\n');
    const auto field = [&](qsizetype i) { return i < fields.size() ? fields[i] : QString(); };
    alarms::LangInfo info;
    info.timeFormat = field(0);
    info.timeFormatAmPm = field(1);
    info.amString = field(2);
    info.pmString = field(3);
    info.radixChar = field(4);
    const QByteArray shown = printable(data + 1, size - 1);

    const FormatSettings f = alarms::formatFromLangInfo(info, cycle);

    ZARN_FUZZ_CHECK(oneMark(f.timeSeparator), "separator '%s' from '%s'", qPrintable(f.timeSeparator),
                    shown.constData());
    ZARN_FUZZ_CHECK(f.decimalSeparator.toUcs4().size() == 1, "decimal separator '%s' from '%s'",
                    qPrintable(f.decimalSeparator), shown.constData());
    ZARN_FUZZ_CHECK(f.amString == info.amString || f.amString == info.amString.toLower(),
                    "morning '%s' from '%s'", qPrintable(f.amString), shown.constData());
    ZARN_FUZZ_CHECK(f.pmString == info.pmString || f.pmString == info.pmString.toLower(),
                    "afternoon '%s' from '%s'", qPrintable(f.pmString), shown.constData());
    ZARN_FUZZ_CHECK(!f.twelveHour || f.amString != f.pmString,
                    "equal designators on a 12-hour clock from '%s'", shown.constData());
    if (cycle == alarms::HourCycle::TwentyFour)
        ZARN_FUZZ_CHECK(!f.twelveHour, "the desktop's 24 hours overridden by '%s'", shown.constData());
    if (cycle == alarms::HourCycle::Twelve && f.amString != f.pmString)
        ZARN_FUZZ_CHECK(f.twelveHour, "the desktop's 12 hours overridden by '%s'", shown.constData());

    if (!plausible(f))
        return 0;
    for (const QTime time : kTimes) {
        const QString rendered = alarms::TimeToStr(time, f);
        QTime back;
        try {
            back = alarms::StrToTime(rendered, f);
        } catch (const alarms::TimeError&) {
        }
        ZARN_FUZZ_CHECK(back == time, "%s rendered as '%s' parses to '%s' with the settings from '%s'",
                        qPrintable(time.toString(u"HH:mm:ss")), qPrintable(rendered),
                        qPrintable(back.toString(u"HH:mm:ss")), shown.constData());
    }
    return 0;
}
