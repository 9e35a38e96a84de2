#pragma once

#include "LocaleFormat.h"
#include "TimeText.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace alarms {

// The user's time format, rebuilt while the program runs when the desktop's settings change:
// KDE's formats file (its locale then replaces the environment's LC_TIME) and GNOME's 12/24-hour choice,
// which the window hands in as the desktop reports it.
class FormatSource : public QObject, public FormatProvider
{
    Q_OBJECT
public:
    explicit FormatSource(QObject* parent = nullptr);

    const FormatSettings& format() const override { return m_format; }

public slots:
    // Rebuilds from the settings as they are now; emits changed() when the result differs.
    void reload();
    // GNOME's clock-format value: "12h" or "24h"; anything else leaves the hours to the locale.
    void setGnomeClockFormat(const QString& value);

signals:
    void changed();

private:
    void kdeFilesTouched();
    void watchKdeFiles();
    QByteArray readKdeLocale() const;

    QFileSystemWatcher m_watcher;
    QString m_configDir;
    QByteArray m_kdeSeen;   // the file's locale when last read
    QByteArray m_kdeLocale; // in force once the file has changed
    HourCycle m_cycle = HourCycle::Locale;
    FormatSettings m_format;
};

} // namespace alarms
