/*
 * Asks the desktop portal for one GNOME setting and then follows it, reporting each new value
 * through a signal. The constructor subscribes to the portal's change signal and then sends one
 * asynchronous read, so the value arrives only once the event loop runs. Both paths unwrap their
 * value with text() and end in take(), which drops repeats. Outside GNOME, or without a session
 * bus, neither is set up.
 */
#include "GnomeClockFormat.h"

#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace desktop {

namespace {

const char* const portalService = "org.freedesktop.portal.Desktop";
const char* const portalPath = "/org/freedesktop/portal/desktop";
const char* const settingsInterface = "org.freedesktop.portal.Settings";
const char* const gnomeNamespace = "org.gnome.desktop.interface";
const char* const clockFormatKey = "clock-format";

// The variable is a colon-separated list: "ubuntu:GNOME" gives two entries, and the second
// matches. Entries are compared whole, in any case.
bool inGnomeSession()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

// Read answers with the value wrapped in a second variant, which the portal keeps for its old clients.
QString text(QVariant value)
{
    // Peels however many layers there are, so the read's answer and the signal's value can share
    // this function.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

} // namespace

GnomeClockFormat::GnomeClockFormat(QObject* parent) : QObject(parent)
{
    if (!inGnomeSession())
        return;
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the read is sent, so that a change made in between is not lost.
    bus.connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                QString::fromLatin1(settingsInterface), QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QDBusMessage)));
    // Asked without waiting, so that a portal being started costs the window nothing.
    QDBusMessage read =
        QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                                       QString::fromLatin1(settingsInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(gnomeNamespace) << QString::fromLatin1(clockFormatKey);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An announced value is newer than this answer, which would otherwise put the old one
        // back.
        if (!reply.isError() && !m_announced)
            take(text(reply.argumentAt(0)));
    });
}

void GnomeClockFormat::settingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The count is tested first, as it guards the indexing after it.
    if (arguments.size() != 3 || arguments[0].toString() != QLatin1String(gnomeNamespace) ||
        arguments[1].toString() != QLatin1String(clockFormatKey))
        return;
    m_announced = true;
    take(text(arguments[2]));
}

void GnomeClockFormat::take(const QString& value)
{
    if (value == m_value)
        return;
    // Stored before the signal, so that a slot calling value() already gets the new one.
    m_value = value;
    emit changed(m_value);
}

} // namespace desktop
