#include "WindowHints.h"

#include "X11.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

namespace desktop {
namespace {

// The window's _NET_WM_STATE as it stands.
std::vector<xcb_atom_t> wmState(X11Atoms& atoms, xcb_window_t id)
{
    std::vector<xcb_atom_t> state;
    xcb_ewmh_get_atoms_reply_t reply;
    xcb_ewmh_connection_t* ewmh = &atoms.ewmh;
    if (xcb_ewmh_get_wm_state_reply(ewmh, xcb_ewmh_get_wm_state(ewmh, id), &reply, nullptr)) {
        state.assign(reply.atoms, reply.atoms + reply.atoms_len);
        xcb_ewmh_get_atoms_reply_wipe(&reply);
    }
    return state;
}

void setWmState(X11Atoms& atoms, xcb_window_t id, std::vector<xcb_atom_t> state)
{
    xcb_ewmh_connection_t* ewmh = &atoms.ewmh;
    xcb_ewmh_set_wm_state(ewmh, id, static_cast<uint32_t>(state.size()), state.data());
    xcb_flush(ewmh->connection);
}

// The root of the window's own screen: with DISPLAY=:0.1 that is not the first screen's. The window manager
// and its record of the active window live there.
xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t id)
{
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr)) {
        root = geometry->root;
        std::free(geometry);
    }
    return root;
}

// The window manager's record of the active window on the window's screen.
std::optional<xcb_window_t> activeWindow(X11Atoms& atoms, int screen)
{
    xcb_ewmh_connection_t* ewmh = &atoms.ewmh;
    xcb_window_t active = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(ewmh, xcb_ewmh_get_active_window(ewmh, screen), &active, nullptr))
        return std::nullopt;
    return active;
}

// The X window of a top-level widget, created if need be and allowed; 0 where the display is not X11.
xcb_window_t x11Window(const QWidget* window, bool create = true)
{
    if (!window || !x11Connection() || (!create && !window->internalWinId()))
        return 0;
    window->winId();
    // Qt may have made the window anew since the widget learned its id.
    return window->windowHandle() ? static_cast<xcb_window_t>(window->windowHandle()->winId()) : 0;
}

// The first 32-bit value of a window's property, if it has one of that type.
std::optional<std::uint32_t> property32(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t property,
                                        xcb_atom_t type)
{
    std::optional<std::uint32_t> value;
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, id, property, type, 0, 1);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == type && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
    }
    return value;
}

// The server's time comes with the notice of a change to one of the window's properties: an empty append
// leaves the property as it was. Qt's own handling of the window's events goes on meanwhile; the request
// goes out when the notice passes through.
class UsersWordActivation : public QObject, private QAbstractNativeEventFilter
{
    Q_DISABLE_COPY_MOVE(UsersWordActivation)
public:
    UsersWordActivation(QWidget* window, xcb_window_t id, xcb_atom_t stamp)
        : QObject(window), m_id(id), m_stamp(stamp)
    {
        setObjectName(QString::fromLatin1(name));
        QCoreApplication::instance()->installNativeEventFilter(this);
        // Should the notice never come, nothing is left waiting for it.
        QTimer::singleShot(2000, this, [this] { deleteLater(); });
    }
    ~UsersWordActivation() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    static constexpr const char* name = "zarn-users-word-activation";

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (m_done || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (change->window != m_id || change->atom != m_stamp)
            return false;
        m_done = true;
        if (X11Atoms* atoms = x11Atoms()) {
            xcb_ewmh_connection_t* ewmh = &atoms->ewmh;
            const int screen = atoms->screenOf(rootOf(ewmh->connection, m_id));
            const xcb_window_t active = activeWindow(*atoms, screen).value_or(XCB_WINDOW_NONE);
            if (active != m_id) {
                xcb_ewmh_request_change_active_window(ewmh, screen, m_id, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL,
                                                      change->time, active);
                xcb_flush(ewmh->connection);
            }
        }
        deleteLater();
        return false;
    }

    xcb_window_t m_id;
    xcb_atom_t m_stamp;
    bool m_done = false;
};

} // namespace

void activateAtUsersWord(QWidget* window)
{
    const xcb_window_t id = x11Window(window, false);
    X11Atoms* atoms = x11Atoms();
    if (!id || !atoms ||
        window->findChild<QObject*>(QString::fromLatin1(UsersWordActivation::name),
                                    Qt::FindDirectChildrenOnly))
        return;
    xcb_connection_t* connection = atoms->ewmh.connection;
    new UsersWordActivation(window, id, atoms->timeStamp);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, atoms->timeStamp, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(connection);
}

bool inFront(const QWidget& window)
{
    if (!window.isVisible() || !window.isActiveWindow() || window.isMinimized())
        return false;
    // Qt may count a window as active that the window manager has kept minimised and unfocused; the window
    // manager's own record decides.
    const xcb_window_t id = x11Window(&window, false);
    X11Atoms* atoms = x11Atoms();
    if (!id || !atoms)
        return true;
    xcb_connection_t* connection = atoms->ewmh.connection;
    if (property32(connection, id, atoms->wmState, atoms->wmState) == XCB_ICCCM_WM_STATE_ICONIC)
        return false;
    const auto active = activeWindow(*atoms, atoms->screenOf(rootOf(connection, id)));
    return !active || *active == id; // a window manager that keeps no record: Qt's word stands
}

FrontWatch::FrontWatch(QWidget& window, QObject* parent) : QObject(parent), m_window(&window)
{
    window.installEventFilter(this);
}

FrontWatch::~FrontWatch()
{
    follow(false);
}

void FrontWatch::follow(bool on)
{
    if (on == m_following)
        return;
    m_following = on;
    QCoreApplication* app = QCoreApplication::instance();
    if (!on) {
        if (app)
            app->removeNativeEventFilter(this);
        return;
    }
    X11Atoms* atoms = x11Atoms();
    if (!atoms || !app)
        return;
    app->installNativeEventFilter(this);
    if (m_rootsWatched)
        return;
    // Qt's connection hears the roots' properties change; should it not, this client asks for it too,
    // keeping what else it asked of each root.
    m_rootsWatched = true;
    xcb_connection_t* connection = atoms->ewmh.connection;
    for (int i = 0; i < atoms->ewmh.nb_screens; ++i) {
        const xcb_window_t root = atoms->ewmh.screens[i]->root;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
        if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
            const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        }
        std::free(attributes);
    }
    xcb_flush(connection);
}

bool FrontWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (m_following && watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowStateChange:
        case QEvent::Show:
            emit mayHaveChanged();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool FrontWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_following || !m_window || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
    const X11Atoms* atoms = x11Atoms();
    if (!atoms)
        return false;
    const bool ours = change->atom == atoms->wmState && change->window == x11Window(m_window, false);
    const bool active =
        change->atom == atoms->ewmh._NET_ACTIVE_WINDOW &&
        std::any_of(atoms->ewmh.screens, atoms->ewmh.screens + atoms->ewmh.nb_screens,
                    [&](const xcb_screen_t* screen) { return screen->root == change->window; });
    if (ours || active)
        emit mayHaveChanged();
    return false;
}

void skipTaskbar(QWidget* window)
{
    const xcb_window_t id = x11Window(window);
    X11Atoms* atoms = x11Atoms();
    if (!id || !atoms)
        return;
    // Qt merges its own states into the property when it maps the window, keeping this one.
    const xcb_atom_t skip = atoms->ewmh._NET_WM_STATE_SKIP_TASKBAR;
    std::vector<xcb_atom_t> state = wmState(*atoms, id);
    if (std::find(state.cbegin(), state.cend(), skip) != state.cend())
        return;
    state.push_back(skip);
    setWmState(*atoms, id, std::move(state));
}

void mapNormal(QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t id = x11Window(window);
    xcb_icccm_wm_hints_t hints;
    if (!xcb_icccm_get_wm_hints_reply(connection, xcb_icccm_get_wm_hints(connection, id), &hints, nullptr))
        return;
    if ((hints.flags & XCB_ICCCM_WM_HINT_STATE) && hints.initial_state != XCB_ICCCM_WM_STATE_NORMAL) {
        xcb_icccm_wm_hints_set_normal(&hints);
        xcb_icccm_set_wm_hints(connection, id, &hints);
        xcb_flush(connection);
    }
}

void markDialog(QWidget* window)
{
    const xcb_window_t id = x11Window(window);
    X11Atoms* atoms = x11Atoms();
    if (!id || !atoms)
        return;
    xcb_atom_t dialog = atoms->ewmh._NET_WM_WINDOW_TYPE_DIALOG;
    xcb_ewmh_set_wm_window_type(&atoms->ewmh, id, 1, &dialog);
}

constexpr const char* onTopProperty = "_zarn_stays_on_top";

bool staysOnTop(const QWidget* window)
{
    const QVariant asked = window->property(onTopProperty);
    return asked.isValid() ? asked.toBool() : window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// Not through Qt's window flags: Qt writes the state of a mapped window where only some window
// managers look (IceWM does not), and makes the window anew at its next show, dropping the hints
// given by hand.
void setStaysOnTop(QWidget* window, bool onTop)
{
    if (!window || (window->isVisible() && staysOnTop(window) == onTop))
        return;
    window->setProperty(onTopProperty, onTop);
    // A window not made yet takes the layer when it is: making one early for it can cost the other
    // windows (Qt then gave the main window's scroll area a native window of its own).
    const xcb_window_t id = x11Window(window, false);
    X11Atoms* atoms = x11Atoms();
    if (!id || !atoms)
        return;
    xcb_ewmh_connection_t* ewmh = &atoms->ewmh;
    const xcb_atom_t above = ewmh->_NET_WM_STATE_ABOVE;
    const xcb_atom_t kdeAbove = atoms->kdeStaysOnTop;

    // A hidden window carries the state into its next mapping; for a shown one the window manager is asked.
    if (!window->isVisible()) {
        std::vector<xcb_atom_t> state = wmState(*atoms, id);
        std::erase_if(state, [&](xcb_atom_t a) { return a == above || a == kdeAbove; });
        if (onTop) {
            state.push_back(above);
            state.push_back(kdeAbove);
        }
        setWmState(*atoms, id, std::move(state));
        return;
    }
    const xcb_window_t root = rootOf(ewmh->connection, id);
    xcb_ewmh_request_change_wm_state(ewmh, atoms->screenOf(root), id,
                                     onTop ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE, above,
                                     kdeAbove, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    // IceWM keeps a window that was mapped above ordinary windows in that layer whatever _NET_WM_STATE
    // asks; its older layer request moves it (4 is the ordinary layer, 6 the one above it).
    const std::uint32_t layer[] = {onTop ? 6u : 4u};
    xcb_ewmh_send_client_message(ewmh->connection, id, root, atoms->winLayer, sizeof layer, layer);
    xcb_flush(ewmh->connection);
}

ModalBoxWatch::ModalBoxWatch(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool ModalBoxWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && widget->windowModality() != Qt::NonModal) {
            const QWidgetList windows = QApplication::topLevelWidgets();
            const bool open = event->type() == QEvent::Show ||
                              std::any_of(windows.cbegin(), windows.cend(), [widget](const QWidget* w) {
                                  return w != widget && w->isVisible() && w->windowModality() != Qt::NonModal;
                              });
            if (open != m_open) {
                m_open = open;
                emit changed(open);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void placeBelowActive(QWidget* window)
{
    if (!window || !window->isVisible())
        return;
    const xcb_window_t id = x11Window(window);
    X11Atoms* atoms = x11Atoms();
    if (!id || !atoms)
        return;
    xcb_ewmh_connection_t* ewmh = &atoms->ewmh;
    const int screen = atoms->screenOf(rootOf(ewmh->connection, id));
    const auto active = activeWindow(*atoms, screen);
    if (!active || *active == XCB_WINDOW_NONE || *active == id)
        return;
    // Asked as a pager would, so that it is honoured.
    xcb_ewmh_request_restack_window(ewmh, screen, id, *active, XCB_STACK_MODE_BELOW);
    xcb_flush(ewmh->connection);
}

} // namespace desktop
