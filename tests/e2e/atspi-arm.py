#!/usr/bin/python3
# Arms an alarm row of the running program the way a screen reader or switch device would: over AT-SPI it
# finds the application, writes the row's hour, minute and second into their editable text and invokes the
# row's box's toggle action, which ticks an unticked box and unticks a ticked one.
# Usage: atspi-arm.py ROW HH MM SS [WAIT_SECONDS]
#        atspi-arm.py ROW   only toggles the row's box
# Prints what it set and the box's checked state; exits non-zero when something is missing or refused.
import sys
import time

import pyatspi

APP_NAMES = ("ZARN.Alarm", "ZARNAlarm")
UNITS = ("час", "минута", "секунда")


def fail(message):
    print("atspi-arm: " + message, file=sys.stderr)
    sys.exit(1)


def find_app(deadline):
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name in APP_NAMES and app.childCount > 0:
                return app
        if time.monotonic() > deadline:
            fail("no application %s on the accessibility bus" % " or ".join(APP_NAMES))
        time.sleep(0.1)


def find(app, name, interface):
    """The descendant of that accessible name that offers the interface (the field's text part does)."""

    def offers(acc):
        if acc.name != name:
            return False
        try:
            getattr(acc, "query" + interface)()
            return True
        except NotImplementedError:
            return False

    acc = pyatspi.findDescendant(app, offers)
    if acc is None:
        fail("no %s accessible named %r" % (interface, name))
    return acc


def toggle(box):
    action = box.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    # Qt offers a check box only "Toggle"; other toolkits call it a press or click.
    for wanted in ("toggle", "press", "click"):
        for i, n in enumerate(names):
            if n.lower() == wanted:
                if not action.doAction(i):
                    fail("the box refused %r" % n)
                return n
    fail("the box offers no toggle action, only %r" % names)


def checked(box):
    return box.getState().contains(pyatspi.STATE_CHECKED)


def main():
    if len(sys.argv) not in (2, 5, 6):
        fail("usage: atspi-arm.py ROW [HH MM SS [WAIT_SECONDS]]")
    row = int(sys.argv[1])
    values = sys.argv[2:5]
    wait = float(sys.argv[5]) if len(sys.argv) == 6 else 20
    app = find_app(time.monotonic() + wait)

    for unit, value in zip(UNITS, values):
        field = find(app, "Будильник %d: %s" % (row, unit), "EditableText")
        if not field.queryEditableText().setTextContents(value):
            fail("field %s refused the text %s" % (unit, value))
        text = field.queryText()
        got = text.getText(0, text.characterCount)
        if got != value:
            fail("field %s reads %r after setting %r" % (unit, got, value))

    box = find(app, "Включить/Выключить будильник %d" % row, "Action")
    was = checked(box)
    used = toggle(box)
    # A press would be animated: its click, and so the state, would change a moment later.
    deadline = time.monotonic() + 2
    while checked(box) == was:
        if time.monotonic() > deadline:
            fail("the box's state did not change after %r" % used)
        time.sleep(0.02)
    print("row %d set to %s, box %s by %r" % (row, ":".join(values) or "-", "checked" if checked(box) else "unchecked", used))


main()
