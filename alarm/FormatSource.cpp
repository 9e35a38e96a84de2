#include "FormatSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

// GLib names a struct member after Qt's "signals" keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace alarms {

namespace {

// Plasma 6 names the file without the dash.
const char* const kdeFileNames[] = {"plasmalocalerc", "plasma-localerc"};
const char* const gnomeSchema = "org.gnome.desktop.interface";
const char* const gnomeKey = "clock-format";

// [Formats] LC_TIME, or LANG when the time has no locale of its own.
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
            inFormats = line == "[Formats]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inFormats || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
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

    // g_settings_new aborts on a schema that is not installed.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, gnomeSchema, TRUE)) {
            if (g_settings_schema_has_key(schema, gnomeKey)) {
                m_gnome = g_settings_new_full(schema, nullptr, nullptr);
                g_signal_connect(m_gnome, "changed::clock-format", G_CALLBACK(&FormatSource::gnomeChanged),
                                 this);
            }
            g_settings_schema_unref(schema);
        }
    }
    m_cycle = readGnomeCycle();
    m_format = localeFormat(m_kdeLocale, m_cycle);
}

FormatSource::~FormatSource()
{
    if (m_gnome) {
        g_signal_handlers_disconnect_by_data(m_gnome, this);
        g_object_unref(m_gnome);
    }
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

HourCycle FormatSource::readGnomeCycle() const
{
    if (!m_gnome)
        return HourCycle::Locale;
    // Only the user's own choice counts; the schema's default says nothing about this user.
    GVariant* value = g_settings_get_user_value(m_gnome, gnomeKey);
    if (!value)
        return HourCycle::Locale;
    HourCycle cycle = HourCycle::Locale;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        const QByteArray text = g_variant_get_string(value, nullptr);
        if (text == "12h")
            cycle = HourCycle::Twelve;
        else if (text == "24h")
            cycle = HourCycle::TwentyFour;
    }
    g_variant_unref(value);
    return cycle;
}

void FormatSource::gnomeChanged(GSettings*, const char*, void* self)
{
    auto* source = static_cast<FormatSource*>(self);
    source->m_cycle = source->readGnomeCycle();
    source->reload();
}

} // namespace alarms
