#pragma once

// desktop/: the desktop around the windows: tray, notifications, window attention and hints.

#include <QIcon>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

namespace platform {
class OneShotTimer;
} // namespace platform

namespace desktop {

class TrayHost;

// A notification-area icon with no menu. It is active exactly while the program keeps it in a notification
// area on its behalf, and a click on it with the left or the right button is reported once. The desktop's
// notification areas are asked when the icon is activated and followed while it is active: when the one in
// use goes, the icon moves to another or back into it when it returns; after a grace period with none,
// lost() says that the program can no longer be reached through the icon.
class TRxTrayIcon : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRxTrayIcon)
public:
    static constexpr std::chrono::milliseconds lossGrace{5000};

    // A StatusNotifierItem watcher first, else an XEmbed tray; nothing is asked until the first activate().
    TRxTrayIcon(const QIcon& icon, const QString& hint, QObject* parent = nullptr);
    // The hosts in order of preference; the icon takes them and the timer.
    TRxTrayIcon(const QString& hint, std::vector<TrayHost*> hosts,
                std::unique_ptr<platform::OneShotTimer> lossTimer, QObject* parent = nullptr);
    ~TRxTrayIcon() override;

    // False when the desktop has no notification area at this moment; the icon then stays inactive.
    bool activate();
    void deactivate();
    bool active() const { return m_active; }
    QString hint() const { return m_hint; }

signals:
    void click();
    void lost();

private:
    void follow();
    void moveTo(TrayHost* host);
    TrayHost* firstPresent() const;

    QString m_hint;
    std::vector<TrayHost*> m_hosts;
    std::unique_ptr<platform::OneShotTimer> m_lossTimer;
    TrayHost* m_current = nullptr;
    bool m_active = false;
};

} // namespace desktop
