#include "Notifier.h"

#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace desktop {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr uchar urgencyCritical = 2;
constexpr int neverExpires = 0;

QDBusMessage call(const QString& method)
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

} // namespace

DesktopNotifier::DesktopNotifier(const QString& appName, const QString& iconName, QObject* parent)
    : Notifier(parent), m_appName(appName), m_iconName(iconName)
{}

bool DesktopNotifier::connectSignals()
{
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected())
        return false;
    if (!m_signalsConnected) {
        m_signalsConnected = bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                                         SLOT(onActionInvoked(uint, QString))) &&
                             bus.connect(service, path, interface, QStringLiteral("ActivationToken"), this,
                                         SLOT(onActivationToken(uint, QString))) &&
                             bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                                         SLOT(onClosed(uint, uint)));
    }
    return true;
}

void DesktopNotifier::notify(int key, const QString& summary, const QString& body)
{
    if (!connectSignals())
        return; // no session bus: nowhere to show it
    Notice& notice = m_notices[key];
    notice.withdrawn = false;
    if (notice.pending) {
        // Sent now it would carry no number to replace, and the first notice could never be taken down.
        notice.next.emplace(summary, body);
        return;
    }
    send(key, summary, body);
}

void DesktopNotifier::send(int key, const QString& summary, const QString& body)
{
    Notice& notice = m_notices[key];
    notice.pending = true;
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(urgencyCritical)},
                            {QStringLiteral("desktop-entry"), m_iconName}};
    QDBusMessage message = call(QStringLiteral("Notify"));
    message << m_appName << notice.id << m_iconName << summary << body
            << QStringList{QStringLiteral("default"), m_appName} << hints << neverExpires;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        answered(key, w);
    });
}

void DesktopNotifier::answered(int key, QDBusPendingCallWatcher* call)
{
    const QDBusPendingReply<uint> reply = *call;
    auto it = m_notices.find(key);
    if (it == m_notices.end())
        return;
    it->pending = false;
    // A refused update leaves the notice the server already shows, under the number it already has.
    if (!reply.isError())
        it->id = reply.value();
    if (it->withdrawn) {
        if (it->id != 0)
            closeOnServer(it->id);
        m_notices.erase(it);
        return;
    }
    if (it->next) {
        const auto [summary, body] = *std::exchange(it->next, std::nullopt);
        send(key, summary, body);
        return;
    }
    if (it->id == 0)
        m_notices.erase(it); // no server: the notice is simply not there
}

void DesktopNotifier::withdraw(int key)
{
    auto it = m_notices.find(key);
    if (it == m_notices.end())
        return;
    if (it->pending) {
        it->withdrawn = true; // closed as soon as the server says which it is
        it->next.reset();
        return;
    }
    closeOnServer(it->id);
    m_notices.erase(it);
}

void DesktopNotifier::closeOnServer(uint id)
{
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << id;
    QDBusConnection::sessionBus().asyncCall(message);
}

int DesktopNotifier::keyOf(uint id) const
{
    for (auto it = m_notices.cbegin(); it != m_notices.cend(); ++it)
        if (it->id == id && id != 0)
            return it.key();
    return -1;
}

void DesktopNotifier::onActivationToken(uint id, const QString& token)
{
    if (keyOf(id) >= 0)
        m_tokens.insert(id, token);
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action)
{
    const int key = keyOf(id);
    if (key < 0 || action != QLatin1String("default"))
        return;
    // Qt's Wayland plugin hands this token to the compositor at the next activation request, which lets
    // the window come forward on the user's behalf. Only into the place made for it before any thread ran:
    // adding a variable now could move the environment under the sound server's thread as it reads it.
    // Where the plugin has used up that place, the window asks for attention without a token.
    if (const QString token = m_tokens.take(id);
        !token.isEmpty() && qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    forget(key, true);
    emit chosen(key);
}

void DesktopNotifier::onClosed(uint id, uint)
{
    m_tokens.remove(id);
    if (const int key = keyOf(id); key >= 0)
        forget(key, false);
}

void DesktopNotifier::forget(int key, bool dropUpdate)
{
    auto it = m_notices.find(key);
    if (it == m_notices.end())
        return;
    if (!it->pending) {
        m_notices.erase(it);
        return;
    }
    // An update is on its way and will put up a notice of its own. After a choice it is taken down as soon
    // as the server answers; after a dismissal it stands, as the latest word.
    it->id = 0;
    if (dropUpdate) {
        it->withdrawn = true;
        it->next.reset();
    }
}

} // namespace desktop
