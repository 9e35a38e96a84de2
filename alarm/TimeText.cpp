/*
 * Renders a time of day as text and reads typed text back, both guided by the same FormatSettings.
 * Reading is a single pass from left to right with a cursor, and text that does not fit ends in a
 * TimeError. AlarmSlot compares rendered texts to find the seconds at which an alarm is due, so a
 * change to the rendering can also change when alarms fire.
 */
#include "TimeText.h"

#include <optional>

namespace alarms {

TimeError::TimeError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid time").arg(text).toStdString())
{}

QTime Time()
{
    return QTime::currentTime();
}

QString TimeToStr(QTime time, const FormatSettings& format)
{
    int hour = time.hour();
    // Taken before the hour is folded: afterwards 0 and 12 both read 12, and 13 reads 1.
    const bool morning = hour < 12;
    if (format.twelveHour) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    const QChar zero = QLatin1Char('0');
    // Joined piece by piece: a separator inserted into a pattern ("%") would be read as a placeholder.
    QString text = QStringLiteral("%1").arg(hour, format.leadingZero ? 2 : 1, 10, zero) +
                   format.timeSeparator + QStringLiteral("%1").arg(time.minute(), 2, 10, zero) +
                   format.timeSeparator + QStringLiteral("%1").arg(time.second(), 2, 10, zero);
    if (!format.twelveHour)
        return text;
    const QString& designator = morning ? format.amString : format.pmString;
    return format.designatorFirst ? designator + QLatin1Char(' ') + text
                                  : text + QLatin1Char(' ') + designator;
}

namespace {

enum class Designator { None, Morning, Afternoon };

// A cursor over the text; every step that fails leaves the position where it was.
class Scanner
{
public:
    explicit Scanner(const QString& text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(' '))
            ++m_pos;
    }

    bool take(const QString& word, Qt::CaseSensitivity cs = Qt::CaseSensitive)
    {
        // An empty word must not match, or a locale without designators would have every text read
        // as a morning time.
        if (word.isEmpty() || !QStringView(m_text).mid(m_pos).startsWith(word, cs))
            return false;
        m_pos += word.size();
        return true;
    }

    // Reading stops once the value reaches 1000, so no run of digits can overflow.
    std::optional<int> number()
    {
        skipBlanks();
        const qsizetype start = m_pos;
        int value = 0;
        // "12345" stops at 1234 and leaves the "5" unread; 1234 is already beyond the limit of
        // every field, so parse() refuses the text.
        while (m_pos < m_text.size() && value < 1000 && m_text[m_pos] >= QLatin1Char('0') &&
               m_text[m_pos] <= QLatin1Char('9')) {
            value = value * 10 + (m_text[m_pos].unicode() - u'0');
            ++m_pos;
        }
        if (m_pos == start)
            return std::nullopt;
        return value;
    }

    Designator designator(const FormatSettings& format)
    {
        skipBlanks();
        // The locale's own words are tried first, but AM and PM are understood under any format,
        // in either case.
        if (take(format.amString, Qt::CaseInsensitive) || take(QStringLiteral("AM"), Qt::CaseInsensitive))
            return Designator::Morning;
        if (take(format.pmString, Qt::CaseInsensitive) || take(QStringLiteral("PM"), Qt::CaseInsensitive))
            return Designator::Afternoon;
        return Designator::None;
    }

    // A separator followed by a number; nullopt when the separator is absent, failure when the number is.
    std::optional<int> piece(const QString& separator, bool& failed)
    {
        skipBlanks();
        if (!take(separator))
            return std::nullopt;
        // Once the separator is taken a number has to follow: "9" is a full hour, while "9:"
        // fails.
        const auto value = number();
        if (!value)
            failed = true;
        return value;
    }

private:
    // Held by reference, so the text must outlive the scanner.
    const QString& m_text;
    qsizetype m_pos = 0;
};

std::optional<QTime> parse(const QString& text, const FormatSettings& format)
{
    Scanner scan(text);
    // A designator may stand before the hour or after the last number. The second look is skipped
    // once one is found, so "AM 9 AM" leaves text over and is refused.
    Designator designator = scan.designator(format);
    const auto hour = scan.number();
    if (!hour)
        return std::nullopt;
    bool failed = false;
    const auto minute = scan.piece(format.timeSeparator, failed);
    const auto second = failed ? std::nullopt : scan.piece(format.timeSeparator, failed);
    // The digits are a plain count of milliseconds, not a fraction: with "." as decimal separator,
    // "9:00:00.5" means 5 ms.
    const auto msec = failed ? std::nullopt : scan.piece(format.decimalSeparator, failed);
    if (failed)
        return std::nullopt;
    if (designator == Designator::None)
        designator = scan.designator(format);
    scan.skipBlanks();
    if (!scan.atEnd())
        return std::nullopt;

    int h = *hour;
    // 12 AM becomes 0, 12 PM becomes 12 and 1 PM becomes 13, while 0 or 13 with a designator is
    // refused. Without one the hour is read on the 24-hour clock, even under a 12-hour format.
    if (designator != Designator::None) {
        if (h < 1 || h > 12)
            return std::nullopt;
        if (h == 12)
            h = 0;
        if (designator == Designator::Afternoon)
            h += 12;
    }
    const int m = minute.value_or(0);
    const int s = second.value_or(0);
    const int ms = msec.value_or(0);
    // No lower bounds are needed, as number() reads digits without a sign.
    if (h >= 24 || m >= 60 || s >= 60 || ms >= 1000)
        return std::nullopt;
    return QTime(h, m, s, ms);
}

} // namespace

QTime StrToTime(const QString& text, const FormatSettings& format)
{
    if (const auto time = parse(text, format))
        return *time;
    throw TimeError(text);
}

} // namespace alarms
