#pragma once

#include "TrayHost.h"

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QString>
#include <cstdint>

class QSystemTrayIcon;
struct xcb_connection_t;

namespace desktop {

// The icon in an XEmbed tray, the X screen's older notification area (IceWM, XFCE, LXDE, Plasma's proxy).
// The tray is the owner of the screen's tray selection; its window going and a new owner's announcement
// are followed from the X events.
class XEmbedHost : public TrayHost, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    XEmbedHost(const QIcon& icon, const QString& hint, QObject* parent = nullptr);
    ~XEmbedHost() override;

    bool present() override;
    void show() override;
    void hide() override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void follow(xcb_connection_t* connection, std::uint32_t owner);

    QIcon m_icon;
    QString m_hint;
    QSystemTrayIcon* m_trayIcon = nullptr;
    bool m_filtering = false;
    std::uint32_t m_selection = 0;
    std::uint32_t m_manager = 0;
    std::uint32_t m_owner = 0;
};

} // namespace desktop
