#include "WindowHints.h"

#include "X11.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace desktop {
namespace {

std::vector<xcb_atom_t> atomsOf(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t property)
{
    std::vector<xcb_atom_t> atoms;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, property, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms.assign(data, data + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
        }
        std::free(reply);
    }
    return atoms;
}

void setAtoms(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t property,
              const std::vector<xcb_atom_t>& atoms)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    xcb_flush(connection);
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

// A request about a window to the window manager (a client message to the root window).
void ask(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t type, std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection, 0, rootOf(connection, id),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

// The X window of a top-level widget, created if need be and allowed; 0 where the display is not X11.
xcb_window_t x11Window(QWidget* window, bool create = true)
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

} // namespace

bool inFront(const QWidget& window)
{
    if (!window.isVisible() || !window.isActiveWindow() || window.isMinimized())
        return false;
    // Qt may count a window as active that the window manager has kept minimised and unfocused; the window
    // manager's own record decides.
    const xcb_window_t id = x11Window(const_cast<QWidget*>(&window), false);
    if (!id)
        return true;
    xcb_connection_t* connection = x11Connection();
    const xcb_atom_t wmState = internAtom(connection, "WM_STATE");
    constexpr std::uint32_t iconic = 3;
    if (wmState != XCB_ATOM_NONE && property32(connection, id, wmState, wmState) == iconic)
        return false;
    const auto active = property32(connection, rootOf(connection, id),
                                   internAtom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return !active || *active == id; // a window manager that keeps no record: Qt's word stands
}

void skipTaskbar(QWidget* window)
{
    const xcb_window_t id = x11Window(window);
    if (!id)
        return;
    xcb_connection_t* connection = x11Connection();
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;

    // Qt merges its own states into the property when it maps the window, keeping this one.
    std::vector<xcb_atom_t> atoms = atomsOf(connection, id, state);
    if (std::find(atoms.cbegin(), atoms.cend(), skip) != atoms.cend())
        return;
    atoms.push_back(skip);
    setAtoms(connection, id, state, atoms);
}

void mapNormal(QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t id = x11Window(window);
    // WM_HINTS: flags, input, initial state, ... (ICCCM 4.1.2.4); StateHint is bit 1, NormalState is 1.
    constexpr std::uint32_t stateHint = 1u << 1;
    constexpr std::uint32_t normalState = 1;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 3 * 4) {
        const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        std::vector<std::uint32_t> hints(value, value + xcb_get_property_value_length(reply) / 4);
        if ((hints[0] & stateHint) && hints[2] != normalState) {
            hints[2] = normalState;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                                32, static_cast<uint32_t>(hints.size()), hints.data());
            xcb_flush(connection);
        }
    }
    std::free(reply);
}

void markDialog(QWidget* window)
{
    const xcb_window_t id = x11Window(window);
    if (!id)
        return;
    xcb_connection_t* connection = x11Connection();
    const xcb_atom_t type = internAtom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialog = internAtom(connection, "_NET_WM_WINDOW_TYPE_DIALOG");
    if (type != XCB_ATOM_NONE && dialog != XCB_ATOM_NONE)
        setAtoms(connection, id, type, {dialog});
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
    if (!id)
        return;
    xcb_connection_t* connection = x11Connection();
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t above = internAtom(connection, "_NET_WM_STATE_ABOVE");
    const xcb_atom_t kdeAbove = internAtom(connection, "_NET_WM_STATE_STAYS_ON_TOP"); // KDE's older name
    if (state == XCB_ATOM_NONE || above == XCB_ATOM_NONE)
        return;

    // A hidden window carries the state into its next mapping; for a shown one the window manager is asked.
    if (!window->isVisible()) {
        std::vector<xcb_atom_t> atoms = atomsOf(connection, id, state);
        std::erase_if(atoms, [&](xcb_atom_t a) { return a == above || a == kdeAbove; });
        if (onTop) {
            atoms.push_back(above);
            if (kdeAbove != XCB_ATOM_NONE)
                atoms.push_back(kdeAbove);
        }
        setAtoms(connection, id, state, atoms);
        return;
    }
    // _NET_WM_STATE_ADD or _REMOVE, from an application.
    ask(connection, id, state, {onTop ? 1u : 0u, above, kdeAbove, 1u});
    // IceWM keeps a window that was mapped above ordinary windows in that layer whatever _NET_WM_STATE
    // asks; its older layer request moves it (4 is the ordinary layer, 6 the one above it).
    if (const xcb_atom_t layer = internAtom(connection, "_WIN_LAYER"); layer != XCB_ATOM_NONE)
        ask(connection, id, layer, {onTop ? 6u : 4u});
    xcb_flush(connection);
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
    if (!id)
        return;
    xcb_connection_t* connection = x11Connection();
    const xcb_atom_t activeAtom = internAtom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t restack = internAtom(connection, "_NET_RESTACK_WINDOW");
    if (activeAtom == XCB_ATOM_NONE || restack == XCB_ATOM_NONE)
        return;
    xcb_window_t active = XCB_WINDOW_NONE;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, rootOf(connection, id), activeAtom, XCB_ATOM_WINDOW, 0, 1);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
    }
    if (active == XCB_WINDOW_NONE || active == id)
        return;
    ask(connection, id, restack, {2u, active, XCB_STACK_MODE_BELOW}); // asked as a pager would: honoured
    xcb_flush(connection);
}

} // namespace desktop
