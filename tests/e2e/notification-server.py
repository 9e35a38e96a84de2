#!/usr/bin/python3
# A desktop notification server for the tests: it owns org.freedesktop.Notifications on the session bus,
# writes one JSON line per Notify and CloseNotification call to LOG, and on the test's request invokes a
# notification's action the way a desktop does when the user clicks it: an activation token, the action,
# then the notification closes.
# Usage: notification-server.py LOG
# The test asks over the bus: org.example.NotificationFixture.Invoke(u id, s action_key) on /Fixture.
import json
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

FIXTURE = """
<node>
  <interface name="org.example.NotificationFixture">
    <method name="Invoke"><arg type="u" name="id" direction="in"/><arg type="s" name="key" direction="in"/></method>
  </interface>
</node>
"""

log = open(sys.argv[1], "a", buffering=1)
shown = {}  # id -> the Notify call's actions
last_id = 0


def record(entry):
    log.write(json.dumps(entry, ensure_ascii=False) + "\n")


def emit(connection, name, values):
    connection.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", name,
                           GLib.Variant("(us)" if name != "NotificationClosed" else "(uu)", values))


def on_call(connection, sender, path, interface, method, params, invocation):
    global last_id
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body", "persistence"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("notification-fixture", "tests", "1", "1.2")))
    elif method == "Notify":
        app_name, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        if replaces and replaces in shown:
            nid = replaces
        else:
            last_id += 1
            nid = last_id
        shown[nid] = actions
        record({"call": "Notify", "id": nid, "replaces_id": replaces, "sender": sender, "app_name": app_name,
                "app_icon": icon, "summary": summary, "body": body, "actions": actions,
                "urgency": hints.get("urgency"), "desktop_entry": hints.get("desktop-entry"),
                "expire_timeout": timeout})
        invocation.return_value(GLib.Variant("(u)", (nid,)))
    elif method == "CloseNotification":
        (nid,) = params.unpack()
        record({"call": "CloseNotification", "id": nid, "sender": sender, "shown": nid in shown})
        invocation.return_value(None)
        if shown.pop(nid, None) is not None:
            emit(connection, "NotificationClosed", (nid, 3))
    elif method == "Invoke":
        nid, key = params.unpack()
        actions = shown.get(nid)
        if actions is None or key not in actions[0::2]:
            invocation.return_dbus_error("org.example.NotificationFixture.NoSuchAction",
                                         "notification %d has no action %r" % (nid, key))
            return
        record({"call": "Invoke", "id": nid, "key": key})
        invocation.return_value(None)
        emit(connection, "ActivationToken", (nid, "fixture-token-%d" % nid))
        emit(connection, "ActionInvoked", (nid, key))
        del shown[nid]
        emit(connection, "NotificationClosed", (nid, 2))


def on_bus(connection, name):
    for xml, path in ((NOTIFICATIONS, "/org/freedesktop/Notifications"), (FIXTURE, "/Fixture")):
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        connection.register_object(path, info, on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *a: print("ready", flush=True), lambda *a: sys.exit("lost the notification server's name"))
GLib.MainLoop().run()
