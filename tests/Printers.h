#pragma once

// How GoogleTest prints Qt values in failures and in the names of parameterised rows.

#include <QString>
#include <QTime>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QTime& time, std::ostream* os)
{
    *os << (time.isValid() ? time.toString(QStringLiteral("HH:mm:ss.zzz")).toStdString() : "invalid time");
}
