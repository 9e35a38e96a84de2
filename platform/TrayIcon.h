#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace platform {

// A notification-area icon with no menu. It is active exactly while it sits in the notification area
// on the program's behalf, and a click on it with the left or the right button is reported once.
class TRxTrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TRxTrayIcon(const QIcon& icon, const QString& hint, QObject* parent = nullptr);
    ~TRxTrayIcon() override;

    // False when the desktop has no notification area at this moment; the icon then stays inactive.
    bool activate();
    void deactivate();
    bool active() const { return m_active; }
    QString hint() const;

    static bool available();

signals:
    void click();

private:
    QSystemTrayIcon* m_icon;
    bool m_active = false;
};

} // namespace platform
