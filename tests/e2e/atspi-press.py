#!/usr/bin/python3
# Presses a button of the running program over AT-SPI, as a screen reader or switch device would: finds the
# control of that accessible name and invokes its press action.
# Usage: atspi-press.py NAME [WAIT_SECONDS]
import sys
import time

import pyatspi

APP_NAMES = ("ZARN.Alarm", "ZARNAlarm")


def fail(message):
    print("atspi-press: " + message, file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) not in (2, 3):
        fail("usage: atspi-press.py NAME [WAIT_SECONDS]")
    name = sys.argv[1]
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) == 3 else 20)
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
        for app in apps:
            if app is None or app.name not in APP_NAMES:
                continue
            control = pyatspi.findDescendant(app, lambda acc: acc.name == name)
            if control is None:
                continue
            action = control.queryAction()
            for i in range(action.nActions):
                if action.getName(i).lower() in ("press", "click"):
                    if not action.doAction(i):
                        fail("%r refused %r" % (name, action.getName(i)))
                    print("pressed %r" % name)
                    return
            fail("%r offers no press action" % name)
        if time.monotonic() > deadline:
            fail("no control named %r in the program" % name)
        time.sleep(0.1)


main()
