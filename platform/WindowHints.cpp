/*
 * Edits two X11 window properties over Qt's own xcb connection: the atom list in _NET_WM_STATE and
 * the fields of WM_HINTS. Each function reads the present value, changes one element only if
 * needed and writes the whole property back, so the other entries read survive. Each read waits
 * for the server's reply.
 */
#include "WindowHints.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace platform {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 is only_if_exists: a name the server does not know yet is made into an atom.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

} // namespace

void skipTaskbar(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window)
        return;
    // winId makes the native window if there is none yet, so the property can be set before the
    // first show.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;

    // Qt merges its own states into the property when it maps the window, keeping this one.
    std::vector<xcb_atom_t> atoms;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The value length is in bytes: 12 bytes give 3 atoms.
            atoms.assign(data, data + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
        }
        std::free(reply);
    }
    for (xcb_atom_t atom : atoms)
        if (atom == skip)
            return;
    atoms.push_back(skip);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    xcb_flush(connection);
}

void mapNormal(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // Checked before winId, which would otherwise create a native window here just to look for
    // hints.
    if (!connection || !window || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // WM_HINTS: flags, input, initial state, ... (ICCCM 4.1.2.4); StateHint is bit 1, NormalState is 1.
    constexpr std::uint32_t stateHint = 1u << 1;
    constexpr std::uint32_t normalState = 1;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return;
    // The third field is read below, so a property shorter than 12 bytes is left alone.
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 3 * 4) {
        const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        std::vector<std::uint32_t> hints(value, value + xcb_get_property_value_length(reply) / 4);
        // Flags 3 with state 3 (iconic) become flags 3 with state 1; without the flag bit the
        // state field means nothing.
        if ((hints[0] & stateHint) && hints[2] != normalState) {
            hints[2] = normalState;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                                32, static_cast<uint32_t>(hints.size()), hints.data());
            // xcb only queues the change; the flush sends it now.
            xcb_flush(connection);
        }
    }
    std::free(reply);
}

} // namespace platform
