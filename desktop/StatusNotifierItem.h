#pragma once

#include "TrayHost.h"

#include <QDBusConnection>
#include <QIcon>
#include <QString>

namespace desktop {

// The icon as a StatusNotifierItem on the session bus, for the desktops whose notification area is a
// StatusNotifierWatcher (KDE Plasma, XFCE's panel, waybar, GNOME's AppIndicator extension). What the desktop
// offers is learnt from the bus's and the watcher's signals and from answers awaited in the event loop, so
// that a panel that hangs never holds up the window: the GUI thread never waits for a watcher.
class StatusNotifierHost : public TrayHost
{
    Q_OBJECT
public:
    StatusNotifierHost(const QIcon& icon, const QString& hint, QObject* parent = nullptr);
    ~StatusNotifierHost() override;

    // A watcher with a host that answers, as last heard; asks nothing.
    bool present() override;
    void show() override;
    void hide() override;

    // How long the watcher may take to answer before it counts as gone.
    static constexpr int answerTimeoutMs = 1000;

private slots:
    void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void hostRegistered();
    void hostUnregistered();

private:
    bool connectBus();
    void askHost();
    void settle(bool hostThere);

    QIcon m_icon;
    QString m_hint;
    QString m_service;
    QString m_name; // m_service, or the connection's own name when another holds that one
    QDBusConnection m_bus{QString()};
    QObject* m_item = nullptr;
    bool m_triedBus = false;
    bool m_exported = false;
    QString m_owner;           // the watcher's bus connection, empty when there is none
    bool m_hostThere = false;  // the watcher said it has a host, and has not failed to answer since
    bool m_unanswered = false; // the watcher let a question time out
    quint64 m_asking = 0;      // the latest question; older answers are stale
    QString m_registeredWith;  // the watcher instance that knows of the item
};

} // namespace desktop
