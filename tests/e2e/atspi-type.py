#!/usr/bin/python3
# Types into another program's text box over AT-SPI, as a screen reader's user does: appends TEXT to the
# first editable text of process PID.
# Usage: atspi-type.py PID TEXT [WAIT_SECONDS]
import sys
import time

import pyatspi
from gi.repository import GLib


def fail(message):
    print("atspi-type: " + message, file=sys.stderr)
    sys.exit(1)


def editable(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
            return pyatspi.findDescendant(app, lambda a: "EditableText" in pyatspi.listInterfaces(a))
        except GLib.Error:
            continue
    return None


def main():
    if len(sys.argv) not in (3, 4):
        fail("usage: atspi-type.py PID TEXT [WAIT_SECONDS]")
    pid, text = int(sys.argv[1]), sys.argv[2]
    deadline = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) == 4 else 10)
    while (box := editable(pid)) is None:
        if time.monotonic() > deadline:
            fail("no editable text in process %d" % pid)
        time.sleep(0.1)
    end = box.queryText().characterCount
    if not box.queryEditableText().insertText(end, text, len(text)):
        fail("the text box refused %r" % text)


main()
