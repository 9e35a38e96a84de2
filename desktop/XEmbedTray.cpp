#include "XEmbedTray.h"

#include "X11.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <string>

namespace desktop {
namespace {

// The screen Qt runs on is the one the display name gives, as for any X client.
int screenNumber()
{
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        screen = 0;
    std::free(host);
    return screen;
}

} // namespace

XEmbedHost::XEmbedHost(const QIcon& icon, const QString& hint, QObject* parent)
    : TrayHost(parent), m_icon(icon), m_hint(hint)
{}

XEmbedHost::~XEmbedHost()
{
    hide();
}

bool XEmbedHost::present()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    if (!m_filtering) {
        m_selection = internAtom(connection, ("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber())).c_str());
        m_manager = internAtom(connection, "MANAGER");
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filtering = true;
    }
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_selection), nullptr);
    follow(connection, reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE});
    std::free(reply);
    return m_owner != XCB_WINDOW_NONE;
}

// Watches the tray's window, so that its end is noticed.
void XEmbedHost::follow(xcb_connection_t* connection, std::uint32_t owner)
{
    if (owner == m_owner)
        return;
    m_owner = owner;
    if (owner == XCB_WINDOW_NONE)
        return;
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Checked: a tray that has just ended leaves an error that is ours to take, not Qt's to print.
    if (xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_change_window_attributes_checked(connection, owner, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        m_owner = XCB_WINDOW_NONE;
    }
}

bool XEmbedHost::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    bool change = false;
    switch (event->response_type & 0x7f) {
    case XCB_DESTROY_NOTIFY: {
        const auto* destroy = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        change = m_owner != XCB_WINDOW_NONE && destroy->window == m_owner;
        if (change)
            m_owner = XCB_WINDOW_NONE;
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        // A new tray announces itself to every client on the root window.
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        change = client->type == m_manager && client->format == 32 && client->data.data32[1] == m_selection;
        break;
    }
    default:
        break;
    }
    if (change)
        QMetaObject::invokeMethod(
            this, [this] { emit changed(); }, Qt::QueuedConnection);
    return false;
}

void XEmbedHost::show()
{
    if (!m_trayIcon) {
        // Made only when this tray is chosen, that is when no StatusNotifierItem watcher is there: Qt decides
        // once per process, at the first tray icon it makes, whether its icons go to the bus or to the X
        // tray.
        m_trayIcon = new QSystemTrayIcon(m_icon, this);
        m_trayIcon->setToolTip(m_hint);
        connect(m_trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // The middle button does nothing; a double click's second press is no click of its own.
                    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                        emit click();
                });
    }
    m_trayIcon->show();
}

void XEmbedHost::hide()
{
    if (m_trayIcon)
        m_trayIcon->hide();
}

} // namespace desktop
