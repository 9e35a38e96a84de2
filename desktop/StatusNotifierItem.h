#pragma once

#include "TrayHost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QIcon>
#include <QString>
#include <functional>

namespace desktop {

// The icon as a StatusNotifierItem on the session bus, for the desktops whose notification area is a
// StatusNotifierWatcher (KDE Plasma, XFCE's panel, waybar, GNOME's AppIndicator extension). What the desktop
// offers is learnt from the bus's and the watcher's signals and from answers awaited in the event loop, so
// that a panel that hangs never holds up the window: the GUI thread never waits for a watcher.
class StatusNotifierHost : public TrayHost
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusNotifierHost)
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
    // What is known of the desktop's watcher.
    enum class Watcher {
        None,   // none on the bus, or none heard of yet
        Asking, // one is there; whether it has a host is being asked
        NoHost, // it has no host
        Ready,  // it has a host: a notification area
        Hung,   // it let a question time out, and is asked again at the next look
    };
    // What an answer tells of, and so what makes it stale: news of the watcher, for whether it is there
    // and has a host; another watcher in its place, for what it did with the item.
    enum class About { Watcher, Item };

    bool connectBus();
    void ask(const QDBusMessage& question, About about, std::function<void(const QDBusMessage&)> answered);
    void askHost();
    void newsOfWatcher() { ++m_news; }
    void setWatcher(Watcher watcher);

    QIcon m_icon;
    QString m_hint;
    QString m_service;
    QString m_name; // m_service, or the connection's own name when another holds that one
    QDBusConnection m_bus{QString()};
    QObject* m_item = nullptr;
    bool m_triedBus = false;
    bool m_exported = false;
    Watcher m_watcher = Watcher::None;
    QString m_owner;          // the watcher's bus connection, empty when there is none
    quint64 m_news = 0;       // counts the news of the watcher, each question about it included
    QString m_registeredWith; // the watcher instance that knows of the item
};

} // namespace desktop
