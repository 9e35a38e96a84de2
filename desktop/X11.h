#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace desktop {

// The X connection Qt's windows live on; null where the display is not X11 (Wayland, offscreen).
xcb_connection_t* x11Connection();

// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

// The window manager's atoms on Qt's connection, interned together at the first use and kept: the EWMH set
// and the older ones the program also speaks.
struct X11Atoms
{
    xcb_ewmh_connection_t ewmh;
    xcb_atom_t wmState;       // ICCCM's WM_STATE, the window manager's record of a window it manages
    xcb_atom_t kdeStaysOnTop; // KDE's older name for _NET_WM_STATE_ABOVE
    xcb_atom_t winLayer;      // the older layer request IceWM still follows
    xcb_atom_t timeStamp;     // the program's own, changed only to learn the server's time

    // The number of the screen with this root, as the EWMH requests take it.
    int screenOf(xcb_window_t root) const;
};

// Null where the display is not X11 or the server did not answer.
X11Atoms* x11Atoms();

} // namespace desktop
