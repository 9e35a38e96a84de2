/*
 * Turns the C library's time strings for a locale into FormatSettings. localeFormat tries the
 * named locale, then the environment's, then the defaults; readLangInfo fetches and decodes the
 * strings, and formatFromLangInfo splits the time pattern into tokens and reads hour style,
 * separator and designator place from them. The desktop's hour choice is applied last on either
 * path, since it overrides the pattern and depends on the final designators. Nothing is kept
 * between calls.
 */
#include "LocaleFormat.h"

#include <QStringDecoder>
#include <langinfo.h>
#include <locale.h> // NOLINT(modernize-deprecated-headers): POSIX newlocale() lives here, not in <clocale>
#include <vector>

namespace alarms {

namespace {

// One piece of a strftime pattern: a conversion, or the literal text between conversions.
struct Token
{
    char16_t conversion = 0; // 0 for literal text
    bool unpadded = false;   // a '-' or '_' flag
    QString literal;
};

// Neighbouring literals merge into one token, so separatorAfter can rely on a single literal
// between two conversions although tokenize hands over one character at a time.
void appendLiteral(std::vector<Token>& tokens, const QString& text)
{
    if (!tokens.empty() && tokens.back().conversion == 0)
        tokens.back().literal += text;
    else
        tokens.push_back({0, false, text});
}

// Expands the composite conversions; ampm is what %r stands for, and is itself expanded without %r.
void tokenize(QStringView pattern, QStringView ampm, std::vector<Token>& tokens)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != u'%') {
            appendLiteral(tokens, QString(c));
            continue;
        }
        bool unpadded = false;
        ++i;
        // Of the flags, '-' and '_' matter because both drop the leading zero; the rest are
        // skipped.
        while (i < pattern.size() && QStringView(u"-_0^#").contains(pattern[i])) {
            unpadded = unpadded || pattern[i] == u'-' || pattern[i] == u'_';
            ++i;
        }
        // Widths and the E and O modifiers are passed over, so %OH counts as a plain H.
        while (i < pattern.size() && (pattern[i].isDigit() || pattern[i] == u'E' || pattern[i] == u'O'))
            ++i;
        // A pattern that ends inside a conversion, such as "%-", loses that piece; going on would
        // read past the end.
        if (i == pattern.size())
            break;
        switch (const char16_t conversion = pattern[i].unicode()) {
        case u'T':
            tokenize(u"%H:%M:%S", {}, tokens);
            break;
        case u'R':
            tokenize(u"%H:%M", {}, tokens);
            break;
        case u'r':
            // The nested call gets an empty ampm, so a %r inside ampm becomes the fixed pattern,
            // which holds no %r, and the recursion ends.
            tokenize(ampm.isEmpty() ? QStringView(u"%I:%M:%S %p") : ampm, {}, tokens);
            break;
        case u'n':
        case u't':
            appendLiteral(tokens, QStringLiteral(" "));
            break;
        case u'%':
            appendLiteral(tokens, QStringLiteral("%"));
            break;
        default:
            tokens.push_back({conversion, unpadded, {}});
        }
    }
}

bool isSingleMark(const QString& text)
{
    // Counted in code points, so a mark stored as a surrogate pair still counts as one.
    const auto codePoints = text.toUcs4();
    return codePoints.size() == 1 && !QChar::isLetterOrNumber(codePoints[0]) &&
           !QChar::isSpace(codePoints[0]);
}

// The separator stands between hour and minutes and again between minutes and seconds.
QString separatorAfter(const std::vector<Token>& tokens, std::size_t hour)
{
    const auto at = [&](std::size_t i, char16_t conversion) {
        return i < tokens.size() && tokens[i].conversion == conversion;
    };
    // "%H.%M.%S" gives "."; a pattern without seconds, with two different separators or with
    // letters between the fields gets the colon.
    if (at(hour + 1, 0) && at(hour + 2, u'M') && at(hour + 3, 0) && at(hour + 4, u'S')) {
        const QString& first = tokens[hour + 1].literal;
        if (first == tokens[hour + 3].literal && isSingleMark(first))
            return first;
    }
    return QStringLiteral(":");
}

QString decode(const char* text, locale_t locale)
{
    const char* codeset = nl_langinfo_l(CODESET, locale);
    if (qstrcmp(codeset, "UTF-8") == 0)
        return QString::fromUtf8(text);
    // The bytes are in the locale's own codeset; where Qt has no decoder for it, Latin-1 still
    // maps each byte to some character.
    QStringDecoder decoder(codeset);
    return decoder.isValid() ? QString(decoder.decode(QByteArrayView(text))) : QString::fromLatin1(text);
}

// The name the C library would take for the category, by the environment's usual precedence.
QByteArray environmentLocale(const char* category)
{
    // A variable set to an empty text counts as unset and the next one is asked.
    for (const char* variable : {"LC_ALL", category, "LANG"}) {
        QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return value;
    }
    return QByteArrayLiteral("C");
}

// Needs the designators in their final form. A request for twelve hours is dropped when both are
// equal, as when a locale leaves both empty.
void applyHourCycle(FormatSettings& format, HourCycle cycle)
{
    if (cycle != HourCycle::Locale)
        format.twelveHour = cycle == HourCycle::Twelve;
    // Equal designators would make two hours of the day render alike, and an alarm fire twice a day.
    if (format.amString == format.pmString)
        format.twelveHour = false;
}

} // namespace

FormatSettings formatFromLangInfo(const LangInfo& info, HourCycle cycle)
{
    std::vector<Token> tokens;
    tokenize(info.timeFormat, info.timeFormatAmPm, tokens);

    FormatSettings format;
    format.amString = info.amString;
    format.pmString = info.pmString;
    // An empty or longer radix leaves the default separator in place.
    if (info.radixChar.toUcs4().size() == 1)
        format.decimalSeparator = info.radixChar;

    std::size_t hour = 0;
    while (hour < tokens.size() && !QStringView(u"HkIl").contains(QChar(tokens[hour].conversion)))
        ++hour;
    // Without an hour conversion the defaults for hours, separator and designator place stay.
    if (hour < tokens.size()) {
        const char16_t conversion = tokens[hour].conversion;
        format.twelveHour = conversion == u'I' || conversion == u'l';
        // %k and %l pad with a space, so they count as having no leading zero: "%l:%M:%S %P" gives
        // twelve hours, unpadded, with lower-case designators behind.
        format.leadingZero = (conversion == u'H' || conversion == u'I') && !tokens[hour].unpadded;
        format.timeSeparator = separatorAfter(tokens, hour);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].conversion == u'p' || tokens[i].conversion == u'P') {
                // In "%p %I:%M:%S" the designator is token 0 and the hour token 2, so it goes
                // first.
                format.designatorFirst = i < hour;
                if (tokens[i].conversion == u'P') {
                    format.amString = format.amString.toLower();
                    format.pmString = format.pmString.toLower();
                }
                break;
            }
        }
    }

    applyHourCycle(format, cycle);
    return format;
}

std::optional<LangInfo> readLangInfo(const QByteArray& timeLocale)
{
    const QByteArray timeName = timeLocale.isEmpty() ? environmentLocale("LC_TIME") : timeLocale;
    // LC_CTYPE comes along because decode asks this same locale for its codeset.
    const locale_t time = newlocale(LC_CTYPE_MASK | LC_TIME_MASK, timeName.constData(), locale_t(nullptr));
    if (time == locale_t(nullptr))
        return std::nullopt;
    LangInfo info;
    info.timeFormat = decode(nl_langinfo_l(T_FMT, time), time);
    info.timeFormatAmPm = decode(nl_langinfo_l(T_FMT_AMPM, time), time);
    info.amString = decode(nl_langinfo_l(AM_STR, time), time);
    info.pmString = decode(nl_langinfo_l(PM_STR, time), time);
    // The strings belong to the locale object, so they have to be decoded before it is freed.
    freelocale(time);

    const QByteArray numericName = environmentLocale("LC_NUMERIC");
    const locale_t numeric =
        newlocale(LC_CTYPE_MASK | LC_NUMERIC_MASK, numericName.constData(), locale_t(nullptr));
    // A missing numeric locale does not fail the read: radixChar stays empty and the time strings
    // still count.
    if (numeric != locale_t(nullptr)) {
        info.radixChar = decode(nl_langinfo_l(RADIXCHAR, numeric), numeric);
        freelocale(numeric);
    }
    return info;
}

FormatSettings localeFormat(const QByteArray& timeLocale, HourCycle cycle)
{
    std::optional<LangInfo> info;
    if (!timeLocale.isEmpty())
        info = readLangInfo(timeLocale);
    if (!info)
        info = readLangInfo();
    if (info)
        return formatFromLangInfo(*info, cycle);
    FormatSettings fallBacks;
    applyHourCycle(fallBacks, cycle);
    return fallBacks;
}

} // namespace alarms
