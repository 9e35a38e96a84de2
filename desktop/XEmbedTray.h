#pragma once

#include "TrayHost.h"

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>

class QWidget;
struct xcb_connection_t;

namespace platform {
class OneShotTimer;
} // namespace platform

namespace desktop {

// The icon in an XEmbed tray, the X screen's older notification area (IceWM, XFCE, LXDE, Plasma's proxy).
// The tray is the owner of the screen's tray selection; the icon is a small window of the program's own that
// the tray takes into its window. All of it goes over the X connection, never over the session bus, and
// nothing waits for the tray: its taking the icon, its going and a new tray's announcement are followed
// from the X events. A tray that has not taken the icon within a second counts as gone until it does, a new
// tray announces itself, or the icon is put in anew.
class XEmbedHost : public TrayHost, private QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(XEmbedHost)
public:
    XEmbedHost(const QIcon& icon, const QString& hint, QObject* parent = nullptr);
    // The timer measures the tray's time to take the icon in.
    XEmbedHost(const QIcon& icon, const QString& hint, std::unique_ptr<platform::OneShotTimer> dockTimer,
               QObject* parent = nullptr);
    ~XEmbedHost() override;

    // An owner of the tray selection that has not let the icon wait in vain.
    bool present() override;
    void show() override;
    void hide() override;

    // How long the tray may take to take the icon in before it counts as gone.
    static constexpr std::chrono::milliseconds dockTimeout{1000};

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool watch(xcb_connection_t* connection);
    void follow(xcb_connection_t* connection, std::uint32_t owner);
    void askToDock();
    void docked(bool inTray);
    void refuse();
    void drop();

    QIcon m_icon;
    QString m_hint;
    QPointer<QWidget> m_window; // the icon's window, while the icon is out
    std::unique_ptr<platform::OneShotTimer> m_dockTimer;
    bool m_filtering = false;
    bool m_refused = false;    // the tray let the icon wait, or let go of it
    bool m_inTray = false;     // the tray has taken the icon's window into its own
    std::uint32_t m_asked = 0; // the tray asked to take the icon's window
    std::uint32_t m_root = 0;
    std::uint32_t m_selection = 0;
    std::uint32_t m_manager = 0;
    std::uint32_t m_opcode = 0;
    std::uint32_t m_visual = 0;
    std::uint32_t m_owner = 0;
};

} // namespace desktop
