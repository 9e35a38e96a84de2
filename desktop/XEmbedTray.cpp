#include "XEmbedTray.h"

#include "X11.h"
#include "platform/OneShotTimer.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSysInfo>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace desktop {
namespace {

constexpr std::uint32_t requestDock = 0; // SYSTEM_TRAY_REQUEST_DOCK
constexpr int side = 22;                 // the size trays start from; the tray sets its own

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

const xcb_screen_t* screenOf(xcb_connection_t* connection)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = screenNumber(); i > 0 && it.rem > 1; --i)
        xcb_screen_next(&it);
    return it.data;
}

// A tray that asks for a visual with an alpha channel composes its icons itself.
bool visualHasAlpha(xcb_connection_t* connection, xcb_window_t tray, xcb_atom_t property)
{
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, tray, property, XCB_ATOM_VISUALID, 0, 1), &error);
    std::free(error);
    xcb_visualid_t visual = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        visual = *static_cast<const xcb_visualid_t*>(xcb_get_property_value(reply));
    std::free(reply);
    if (!visual)
        return false;
    for (auto depths = xcb_screen_allowed_depths_iterator(screenOf(connection)); depths.rem;
         xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == visual)
                return depths.data->depth == 32;
    return false;
}

// What the tray shows behind the icon's window: the window inherits the tray's background, is cleared to
// it and read back, as an opaque window has no other way to let the tray show through.
QImage trayBackground(xcb_window_t window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return {};
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    std::free(error);
    error = nullptr;
    xcb_get_geometry_reply_t* geometry =
        viewable ? xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), &error) : nullptr;
    std::free(error);
    error = nullptr;
    if (!geometry)
        return {};
    const int width = geometry->width;
    const int height = geometry->height;
    const bool rgb = geometry->depth == 24;
    std::free(geometry);
    const bool sameOrder = (xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) ==
                           (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
    if (!rgb || !sameOrder)
        return {};
    xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          std::uint16_t(width), std::uint16_t(height), ~0u),
                            &error);
    std::free(error);
    QImage result;
    if (image && xcb_get_image_data_length(image) == width * height * 4)
        result = QImage(xcb_get_image_data(image), width, height, QImage::Format_RGB32).copy();
    std::free(image);
    return result;
}

// The icon's own window: the picture over the tray's background, the hint as its tooltip, and a click of
// the left or the right button reported.
class IconWindow : public QWidget
{
public:
    IconWindow(const QIcon& icon, const QString& hint, bool translucent, std::function<void()> clicked)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint), m_icon(icon),
          m_clicked(std::move(clicked))
    {
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_TranslucentBackground, translucent);
        setToolTip(hint);
        // Named as the tray names it, for assistive tools and for trays that list their icons by title.
        setWindowTitle(hint);
        setAccessibleName(hint);
        // Shown off the screen until the tray takes it: taken in, it is mapped again inside the tray. A
        // window the tray has to map itself would be one Qt has not shown, and does not paint.
        setGeometry(-10 * side, -10 * side, side, side);
        if (!translucent) {
            const std::uint32_t parentRelative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
            if (xcb_connection_t* connection = x11Connection())
                xcb_change_window_attributes(connection, xcb_window_t(winId()), XCB_CW_BACK_PIXMAP,
                                             &parentRelative);
        }
    }

    void taken()
    {
        m_background = QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (testAttribute(Qt::WA_TranslucentBackground)) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            const QSize pixels = size() * devicePixelRatioF();
            if (m_background.size() != pixels)
                m_background = trayBackground(xcb_window_t(winId()));
            if (m_background.size() == pixels) {
                m_background.setDevicePixelRatio(devicePixelRatioF());
                painter.drawImage(QPoint(0, 0), m_background);
            } else {
                painter.fillRect(rect(), palette().window());
            }
        }
        m_icon.paint(&painter, rect());
    }

    void mousePressEvent(QMouseEvent* event) override { m_pressed = event->button(); }
    // A double click's second press is no click of its own.
    void mouseDoubleClickEvent(QMouseEvent*) override { m_pressed = Qt::NoButton; }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool click = event->button() == m_pressed &&
                           (m_pressed == Qt::LeftButton || m_pressed == Qt::RightButton) &&
                           rect().contains(event->position().toPoint());
        m_pressed = Qt::NoButton;
        if (click)
            m_clicked();
    }

private:
    QIcon m_icon;
    std::function<void()> m_clicked;
    QImage m_background;
    Qt::MouseButton m_pressed = Qt::NoButton;
};

} // namespace

XEmbedHost::XEmbedHost(const QIcon& icon, const QString& hint, QObject* parent)
    : XEmbedHost(icon, hint, std::make_unique<platform::PreciseOneShotTimer>(), parent)
{}

XEmbedHost::XEmbedHost(const QIcon& icon, const QString& hint,
                       std::unique_ptr<platform::OneShotTimer> dockTimer, QObject* parent)
    : TrayHost(parent), m_icon(icon), m_hint(hint), m_dockTimer(std::move(dockTimer))
{
    m_dockTimer->setHandler([this] { refuse(); });
}

XEmbedHost::~XEmbedHost()
{
    drop();
}

bool XEmbedHost::watch(xcb_connection_t* connection)
{
    if (m_filtering)
        return true;
    m_root = screenOf(connection)->root;
    m_selection = internAtom(connection, ("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber())).c_str());
    m_manager = internAtom(connection, "MANAGER");
    m_opcode = internAtom(connection, "_NET_SYSTEM_TRAY_OPCODE");
    m_visual = internAtom(connection, "_NET_SYSTEM_TRAY_VISUAL");
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
    return true;
}

bool XEmbedHost::present()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !watch(connection))
        return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_selection), nullptr);
    follow(connection, reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE});
    std::free(reply);
    return m_owner != XCB_WINDOW_NONE && !m_refused;
}

// Watches the tray's window, so that its end is noticed.
void XEmbedHost::follow(xcb_connection_t* connection, std::uint32_t owner)
{
    if (owner == m_owner)
        return;
    m_owner = owner;
    m_refused = false;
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
        if (change) {
            m_owner = XCB_WINDOW_NONE;
            m_refused = false;
        }
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        // A new tray announces itself to every client on the root window.
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        change = client->type == m_manager && client->format == 32 && client->data.data32[1] == m_selection;
        if (change)
            m_refused = false;
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        // The tray takes the icon's window into its own, or lets go of it (when it ends, the server puts
        // the window back on the root). Acted on after the event, which Qt still handles for the window.
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (m_window && reparent->window == xcb_window_t(m_window->winId())) {
            const bool inTray = reparent->parent != m_root;
            QMetaObject::invokeMethod(
                this, [this, inTray] { docked(inTray); }, Qt::QueuedConnection);
        }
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
    xcb_connection_t* connection = x11Connection();
    if (!connection || !watch(connection) || m_owner == XCB_WINDOW_NONE)
        return;
    if (!m_window) {
        auto* window = new IconWindow(m_icon, m_hint, visualHasAlpha(connection, m_owner, m_visual),
                                      [this] { emit click(); });
        m_window = window;
        window->show();
        m_inTray = false;
        m_asked = XCB_WINDOW_NONE;
    }
    if (!m_inTray && m_asked != m_owner)
        askToDock();
}

void XEmbedHost::askToDock()
{
    xcb_connection_t* connection = x11Connection();
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = m_owner;
    request.type = m_opcode;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = requestDock;
    request.data.data32[2] = xcb_window_t(m_window->winId());
    // Checked, as above: a tray that ended meanwhile is told of by its destruction.
    if (xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_send_event_checked(connection, 0, m_owner, XCB_EVENT_MASK_NO_EVENT,
                                               reinterpret_cast<const char*>(&request))))
        std::free(error);
    m_asked = m_owner;
    m_dockTimer->start(dockTimeout);
}

void XEmbedHost::docked(bool inTray)
{
    if (!m_window || inTray == m_inTray)
        return;
    if (inTray) {
        m_inTray = true;
        m_dockTimer->stop();
        static_cast<IconWindow*>(m_window.data())->taken();
        if (m_refused) {
            m_refused = false; // a tray that was slow to answer is there after all
            emit changed();
        }
        return;
    }
    // Left on the root, the window would stand on the screen by itself.
    drop();
    m_refused = m_owner != XCB_WINDOW_NONE;
    emit changed();
}

void XEmbedHost::refuse()
{
    if (!m_window || m_inTray)
        return;
    // The request stays with the tray: a tray that takes the icon late is used again.
    m_refused = true;
    emit changed();
}

void XEmbedHost::drop()
{
    m_dockTimer->stop();
    // Never inside Qt's handling of an event for the window: what the X events ask for is done after them.
    delete m_window.data();
    // The tray learns of the window's end at once, not at the next wake-up.
    if (xcb_connection_t* connection = x11Connection())
        xcb_flush(connection);
    m_inTray = false;
    m_asked = XCB_WINDOW_NONE;
}

void XEmbedHost::hide()
{
    drop();
    m_refused = false; // the next time the icon is put in, the tray is asked anew
}

} // namespace desktop
