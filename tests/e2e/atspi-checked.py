#!/usr/bin/python3
# Whether a check box of the running program is ticked, read over AT-SPI as a screen reader reads it.
# Usage: atspi-checked.py PID NAME: exits 0 when the check box named NAME is ticked, 1 when it is not,
# 2 when the program has no such check box.
import sys

import pyatspi
from gi.repository import GLib


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
            box = pyatspi.findDescendant(app, lambda a: a.getRoleName() == "check box" and a.name == name)
        except GLib.Error:
            continue
        if box is not None:
            sys.exit(0 if box.getState().contains(pyatspi.STATE_CHECKED) else 1)
    print("atspi-checked: no check box %r in process %d" % (name, pid), file=sys.stderr)
    sys.exit(2)


main()
