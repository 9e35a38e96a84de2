#pragma once

#include "LocaleFormat.h"
#include "TimeText.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

using GSettings = struct _GSettings;

namespace alarms {

// The user's time format, rebuilt while the program runs when the desktop's settings change:
// KDE's formats file (its locale then replaces the environment's LC_TIME) and GNOME's 12/24-hour choice.
class FormatSource : public QObject, public FormatProvider
{
    Q_OBJECT
public:
    explicit FormatSource(QObject* parent = nullptr);
    ~FormatSource() override;

    const FormatSettings& format() const override { return m_format; }

public slots:
    // Rebuilds from the settings as they are now; emits changed() when the result differs.
    void reload();

signals:
    void changed();

private:
    void kdeFilesTouched();
    void watchKdeFiles();
    QByteArray readKdeLocale() const;
    HourCycle readGnomeCycle() const;
    static void gnomeChanged(GSettings* settings, const char* key, void* self);

    QFileSystemWatcher m_watcher;
    QString m_configDir;
    QByteArray m_kdeSeen;   // the file's locale when last read
    QByteArray m_kdeLocale; // in force once the file has changed
    GSettings* m_gnome = nullptr;
    HourCycle m_cycle = HourCycle::Locale;
    FormatSettings m_format;
};

} // namespace alarms
