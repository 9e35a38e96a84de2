#pragma once

#include "TrayHost.h"

#include <QDBusConnection>
#include <QIcon>
#include <QString>

namespace desktop {

// The icon as a StatusNotifierItem on the session bus, for the desktops whose notification area is a
// StatusNotifierWatcher (KDE Plasma, XFCE's panel, waybar, GNOME's AppIndicator extension). The bus is
// first reached when the desktop is first asked, so a program that is never hidden never connects to it.
class StatusNotifierHost : public TrayHost
{
    Q_OBJECT
public:
    StatusNotifierHost(const QIcon& icon, const QString& hint, QObject* parent = nullptr);
    ~StatusNotifierHost() override;

    bool present() override;
    void show() override;
    void hide() override;

private slots:
    void watcherChanged();

private:
    bool connectBus();
    QString watcherOwner() const;

    QIcon m_icon;
    QString m_hint;
    QString m_service;
    QDBusConnection m_bus{QString()};
    QObject* m_item = nullptr;
    bool m_triedBus = false;
    bool m_exported = false;
    QString m_registeredWith; // the watcher instance that knows of the item
};

} // namespace desktop
