#!/usr/bin/python3
# Watches every program on the accessibility bus for the windows it opens and reads each as it comes.
# Usage:
#   atspi-boxes.py KNOWN_TITLE...
#       prints "<unix ms><TAB><pid><TAB><role><TAB><title><TAB><texts>" for every top-level window that
#       shows up and is not titled one of KNOWN_TITLE, nor a tool tip or a menu; the texts are the names of
#       its labels and other parts, joined with " | ", their line breaks written \n. A window that goes and
#       comes again is printed again. Runs until it is stopped; "ready" is printed once it listens.
# The windows are looked for on every event the bridges send and twice a second besides, so that a box
# the program opens and a key closes at once is still caught by the event that showed it.
import sys
import time

import pyatspi
from gi.repository import GLib

KNOWN = set(sys.argv[1:])
IGNORED_ROLES = {"tool tip", "menu", "popup menu", "menu item"}
shown = {}  # (pid, path) -> True for the windows present at the last look


def escaped(text):
    return text.replace("\r", "\\r").replace("\n", "\\n")


def texts(acc, depth=0):
    out = []
    if depth > 0 and acc.name:
        out.append(escaped(acc.name))
    if depth < 8:
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None:
                out.extend(texts(child, depth + 1))
    return out


def look(_event=None):
    present = set()
    desktop = pyatspi.Registry.getDesktop(0)
    for a in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(a)
            if app is None:
                continue
            pid = app.get_process_id()
            for w in range(app.childCount):
                win = app.getChildAtIndex(w)
                if win is None:
                    continue
                key = (pid, win.path)
                if win.getRoleName() in IGNORED_ROLES or win.name in KNOWN:
                    continue
                if not win.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                present.add(key)
                if key in shown:
                    continue
                print("%d\t%d\t%s\t%s\t%s" % (time.time() * 1000, pid, win.getRoleName(), escaped(win.name),
                                              " | ".join(texts(win))), flush=True)
        except GLib.Error:
            # A program or a window that went while it was read: the next look sees what is left.
            continue
    shown.clear()
    shown.update(dict.fromkeys(present, True))
    return True


def main():
    for kind in ("window:create", "window:activate", "object:state-changed:showing",
                 "object:state-changed:active", "object:children-changed"):
        pyatspi.Registry.registerEventListener(look, kind)
    GLib.timeout_add(500, look)
    look()
    print("ready", flush=True)
    pyatspi.Registry.start()


main()
