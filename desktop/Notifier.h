#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>

class QDBusPendingCallWatcher;

namespace desktop {

// Desktop notifications, one at a time for each of the caller's keys.
class Notifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Puts up the key's notification, or replaces the one it has.
    virtual void notify(int key, const QString& summary, const QString& body) = 0;
    // Takes the key's notification down, if it has one.
    virtual void withdraw(int key) = 0;

signals:
    // The user chose the key's notification; its notification is gone.
    void chosen(int key);
};

// The desktop's notification server (org.freedesktop.Notifications on the session bus): urgent notices that
// stay until chosen or withdrawn. The bus is reached only once there is something to show.
class DesktopNotifier final : public Notifier
{
    Q_OBJECT
public:
    // appName names the program in the notice; iconName is its launcher entry's icon.
    DesktopNotifier(const QString& appName, const QString& iconName, QObject* parent = nullptr);

    void notify(int key, const QString& summary, const QString& body) override;
    void withdraw(int key) override;

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onActivationToken(uint id, const QString& token);
    void onClosed(uint id, uint reason);

private:
    struct Notice
    {
        uint id = 0;            // the server's number, 0 until it answers
        bool pending = false;   // a Notify is on its way; the next one waits for its answer and its number
        bool withdrawn = false; // taken down while the server had not answered
        std::optional<std::pair<QString, QString>> next; // summary and body to show once it has
    };
    bool connectSignals();
    void send(int key, const QString& summary, const QString& body);
    void answered(int key, QDBusPendingCallWatcher* call);
    void forget(int key, bool dropUpdate);
    void closeOnServer(uint id);
    int keyOf(uint id) const;

    QString m_appName;
    QString m_iconName;
    bool m_signalsConnected = false;
    QHash<int, Notice> m_notices;
    QHash<uint, QString> m_tokens; // activation tokens the server sent with a choice
};

} // namespace desktop
