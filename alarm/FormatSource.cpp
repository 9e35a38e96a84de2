#include "FormatSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace alarms {

namespace {

// Plasma 6 names the file without the dash.
const char* const kdeFileNames[] = {"plasmalocalerc", "plasma-localerc"};

// KConfig's markers behind a group's or a key's name ([$i]: not to be changed by the user) leave the name as
// it was.
QByteArray withoutMarkers(QByteArray name)
{
    for (qsizetype at = 0; name.endsWith(']') && (at = name.lastIndexOf("[$")) >= 0;)
        name.truncate(at);
    return name;
}

// [Formats] LC_TIME, or LANG when the time has no locale of its own. Read here, not by QSettings, whose
// cache of INI files trusts their size and time and so misses a second save within a tick of the clock.
QByteArray formatsLocale(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray lcTime;
    QByteArray lang;
    bool inFormats = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inFormats = withoutMarkers(line) == "[Formats]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inFormats || equals < 0)
            continue;
        const QByteArray key = withoutMarkers(line.left(equals).trimmed());
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "LC_TIME")
            lcTime = value;
        else if (key == "LANG")
            lang = value;
    }
    return lcTime.isEmpty() ? lang : lcTime;
}

} // namespace

FormatSource::FormatSource(QObject* parent)
    : QObject(parent), m_configDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
{
    // The session took its environment from the file at login, so the file only counts once it changes.
    m_kdeSeen = readKdeLocale();
    watchKdeFiles();
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FormatSource::kdeFilesTouched);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &FormatSource::kdeFilesTouched);

    m_format = localeFormat(m_kdeLocale, m_cycle);
}

void FormatSource::reload()
{
    FormatSettings next = localeFormat(m_kdeLocale, m_cycle);
    if (next == m_format)
        return;
    m_format = std::move(next);
    emit changed();
}

void FormatSource::kdeFilesTouched()
{
    // An atomic save replaces the file and drops its watch.
    watchKdeFiles();
    const QByteArray locale = readKdeLocale();
    if (locale == m_kdeSeen)
        return;
    m_kdeSeen = locale;
    m_kdeLocale = locale;
    reload();
}

void FormatSource::watchKdeFiles()
{
    if (m_configDir.isEmpty() || !QFileInfo(m_configDir).isDir())
        return;
    QStringList paths{m_configDir};
    for (const char* name : kdeFileNames) {
        const QString path = QDir(m_configDir).filePath(QString::fromLatin1(name));
        if (QFileInfo::exists(path))
            paths << path;
    }
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    for (const QString& path : std::as_const(paths)) {
        if (!watched.contains(path))
            m_watcher.addPath(path);
    }
}

QByteArray FormatSource::readKdeLocale() const
{
    // Both files may be left from an upgrade: the newer one is the one the desktop writes.
    QFileInfo newest;
    for (const char* name : kdeFileNames) {
        const QFileInfo info(QDir(m_configDir).filePath(QString::fromLatin1(name)));
        if (info.exists() && (!newest.exists() || info.lastModified() > newest.lastModified()))
            newest = info;
    }
    return newest.exists() ? formatsLocale(newest.filePath()) : QByteArray();
}

void FormatSource::setGnomeClockFormat(const QString& value)
{
    if (value == QLatin1String("12h"))
        m_cycle = HourCycle::Twelve;
    else if (value == QLatin1String("24h"))
        m_cycle = HourCycle::TwentyFour;
    else
        m_cycle = HourCycle::Locale;
    reload();
}

} // namespace alarms
