#!/usr/bin/env python3
# What the X server holds that sends clicks and keys elsewhere or changes them: a grab by another client
# (a window manager's move, a popup, a drag), keys held down, modifiers locked or latched.
#   grab-state.py            one line: the pointer's and the keyboard's grab, what is down, what is locked
#   grab-state.py --release  lets go of every key held down and every locked or latched modifier but
#                            NumLock, then prints what it let go of (nothing when nothing was held)
import ctypes
import sys

xlib = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                              ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
xlib.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                               ctypes.c_ulong]
xlib.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
xlib.XKeycodeToKeysym.restype = ctypes.c_ulong
xlib.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
xlib.XKeysymToString.restype = ctypes.c_char_p
xlib.XKeysymToString.argtypes = [ctypes.c_ulong]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XkbStateRec(ctypes.Structure):
    _fields_ = [("group", ctypes.c_ubyte), ("locked_group", ctypes.c_ubyte), ("base_group", ctypes.c_ushort),
                ("latched_group", ctypes.c_ushort), ("mods", ctypes.c_ubyte), ("base_mods", ctypes.c_ubyte),
                ("latched_mods", ctypes.c_ubyte), ("locked_mods", ctypes.c_ubyte),
                ("compat_state", ctypes.c_ubyte), ("grab_mods", ctypes.c_ubyte),
                ("compat_grab_mods", ctypes.c_ubyte), ("lookup_mods", ctypes.c_ubyte),
                ("compat_lookup_mods", ctypes.c_ubyte), ("ptr_buttons", ctypes.c_ushort)]


xlib.XkbGetState.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(XkbStateRec)]
xlib.XkbLockModifiers.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
xlib.XkbLatchModifiers.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
XKB_USE_CORE_KBD = 0x0100
MOD_NAMES = ["Shift", "Lock", "Control", "Mod1", "Mod2", "Mod3", "Mod4", "Mod5"]
NUM_LOCK = 1 << 4  # Mod2 on every common keymap


def names(mask):
    return [name for bit, name in enumerate(MOD_NAMES) if mask & (1 << bit)]


def keys_down(display):
    keymap = (ctypes.c_char * 32)()
    xlib.XQueryKeymap(display, keymap)
    down = []
    for code in range(8, 256):
        if keymap[code // 8][0] & (1 << (code % 8)):
            sym = xlib.XKeysymToString(xlib.XKeycodeToKeysym(display, code, 0))
            down.append((code, sym.decode() if sym else f"keycode {code}"))
    return down


def xkb_state(display):
    state = XkbStateRec()
    xlib.XkbGetState(display, XKB_USE_CORE_KBD, ctypes.byref(state))
    return state


display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("grab-state: cannot open the display")

if sys.argv[1:] == ["--release"]:
    let_go = [f"key {sym}" for _, sym in keys_down(display)]
    for code, _ in keys_down(display):
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
    state = xkb_state(display)
    locked = state.locked_mods & ~NUM_LOCK
    let_go += [f"locked {n}" for n in names(locked)] + [f"latched {n}" for n in names(state.latched_mods)]
    xlib.XkbLockModifiers(display, XKB_USE_CORE_KBD, locked, 0)
    xlib.XkbLatchModifiers(display, XKB_USE_CORE_KBD, state.latched_mods, 0)
    xlib.XSync(display, 0)
    if let_go:
        print(" ".join(let_go))
    xlib.XCloseDisplay(display)
    sys.exit(0)

root = xlib.XDefaultRootWindow(display)
STATUS = {0: "free", 1: "grabbed by another client", 2: "invalid time", 3: "not viewable", 4: "frozen"}
GRAB_MODE_ASYNC = 1
pointer = xlib.XGrabPointer(display, root, 0, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC, 0, 0, 0)
keyboard = xlib.XGrabKeyboard(display, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC, 0)
xlib.XUngrabPointer(display, 0)
xlib.XUngrabKeyboard(display, 0)
state = xkb_state(display)
down = [sym for _, sym in keys_down(display)]
print(f"pointer {STATUS.get(pointer, pointer)}, keyboard {STATUS.get(keyboard, keyboard)},",
      f"keys down: {' '.join(down) or 'none'},",
      f"modifiers: {' '.join(names(state.mods & ~NUM_LOCK)) or 'none'}",
      f"(locked {' '.join(names(state.locked_mods & ~NUM_LOCK)) or 'none'},",
      f"latched {' '.join(names(state.latched_mods)) or 'none'}),",
      f"buttons down: {' '.join(str(b) for b in range(1, 6) if state.ptr_buttons & (1 << (7 + b))) or 'none'}")
xlib.XCloseDisplay(display)
