#pragma once

#include <xcb/xcb.h>

namespace desktop {

// The X connection Qt's windows live on; null where the display is not X11 (Wayland, offscreen).
xcb_connection_t* x11Connection();

// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

} // namespace desktop
