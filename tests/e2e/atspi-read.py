#!/usr/bin/python3
# Reads the running program as a screen reader does, over AT-SPI.
# Usage:
#   atspi-read.py window PID TITLE [WAIT_SECONDS]
#       waits for a window of process PID whose accessible name is TITLE; prints "role<TAB>name<TAB>description"
#       for the window and for every descendant that has a name or a description or is a picture, one per
#       line, in tree order; line breaks in a text are written \r and \n.
#   atspi-read.py role PID ROLE [WAIT_SECONDS]
#       waits for an accessible of process PID in that role (as AT-SPI names it, e.g. "tool tip"); prints
#       its name.
#   atspi-read.py names PID DESCRIPTION SECONDS
#       listens for SECONDS to the name changes of the accessible of process PID with that description;
#       prints "<unix ms><TAB><name read when the event came>" for each.
# Exits non-zero when what is asked for is not found.
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

# libatspi after 2.46 (Debian 12) renamed roles to their ARIA names: 2.56 (Debian 13) calls a push button
# "button". The number of each is the same on every release, and the reader writes the names 2.46 gave.
EARLIER_ROLE_NAMES = {int(Atspi.Role.PUSH_BUTTON): "push button"}


def role_name(acc):
    return EARLIER_ROLE_NAMES.get(int(acc.getRole()), acc.getRoleName())


def fail(message):
    print("atspi-read: " + message, file=sys.stderr)
    sys.exit(1)


def app_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def wait_for(pid, predicate, wait, what):
    deadline = time.monotonic() + wait
    while True:
        app = app_of(pid)
        found = pyatspi.findDescendant(app, predicate) if app is not None else None
        if found is not None:
            return found
        if time.monotonic() > deadline:
            fail("no %s in process %d" % (what, pid))
        time.sleep(0.1)


def escaped(text):
    """A text on one line: its line breaks written as \\r and \\n."""
    return text.replace("\r", "\\r").replace("\n", "\\n")


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def window(pid, title, wait):
    # A window is a child of the application, whose own parent is the desktop (None up to libatspi 2.56).
    win = wait_for(pid, lambda a: a.name == title and a.parent is not None
                   and a.parent.getRole() == pyatspi.ROLE_APPLICATION, wait, "window named %r" % title)
    for acc in walk(win):
        if acc.name or acc.description or role_name(acc) in ("image", "icon"):
            print("%s\t%s\t%s" % (role_name(acc), escaped(acc.name), escaped(acc.description)))


def names(pid, description, seconds):
    target = wait_for(pid, lambda a: a.description == description, 20, "accessible described %r" % description)
    # Events name their source by its path on the bus, so the target is known by its path.
    path = target.path

    def changed(event):
        if event.source.path == path:
            print("%d\t%s" % (time.time() * 1000, event.source.name), flush=True)

    pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-name")
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "window":
        window(int(sys.argv[2]), sys.argv[3], float(sys.argv[4]) if len(sys.argv) > 4 else 20)
    elif len(sys.argv) >= 4 and sys.argv[1] == "role":
        acc = wait_for(int(sys.argv[2]), lambda a: role_name(a) == sys.argv[3],
                       float(sys.argv[4]) if len(sys.argv) > 4 else 20, "%s" % sys.argv[3])
        print(escaped(acc.name))
    elif len(sys.argv) == 5 and sys.argv[1] == "names":
        names(int(sys.argv[2]), sys.argv[3], float(sys.argv[4]))
    else:
        fail("usage: atspi-read.py window PID TITLE [WAIT] | role PID ROLE [WAIT] | names PID DESCRIPTION SECONDS")


main()
