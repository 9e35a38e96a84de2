#!/usr/bin/python3
# Stand-ins for the session's power services, for the tests: each writes one JSON line per call to LOG.
#   plasma    org.kde.Solid.PowerManagement as powerdevil 5.27 has it: scheduleWakeup(s, o, t) -> u, with
#             cookies counted from 1, and clearWakeup(i)
#   session   org.gnome.SessionManager as gsd-power reads it: Inhibit(s, u, s, u) -> u and Uninhibit(u),
#             with the InhibitedActions and SessionIsActive properties and their change signals
# Usage: power-fixture.py ROLE LOG; prints "ready" once it owns its name.
import json
import sys
import time

from gi.repository import Gio, GLib

PLASMA = """
<node>
  <interface name="org.kde.Solid.PowerManagement">
    <method name="scheduleWakeup">
      <arg type="s" name="service" direction="in"/>
      <arg type="o" name="path" direction="in"/>
      <arg type="t" name="timestamp" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="clearWakeup"><arg type="i" direction="in"/></method>
  </interface>
</node>
"""

SESSION = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" name="inhibit_cookie" direction="in"/></method>
    <method name="IsInhibited">
      <arg type="u" name="flags" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <property name="InhibitedActions" type="u" access="read"/>
    <property name="SessionIsActive" type="b" access="read"/>
  </interface>
</node>
"""

ROLES = {
    "plasma": ("org.kde.Solid.PowerManagement", "/org/kde/Solid/PowerManagement", PLASMA),
    "session": ("org.gnome.SessionManager", "/org/gnome/SessionManager", SESSION),
}

role, log_path = sys.argv[1], sys.argv[2]
name, path, xml = ROLES[role]
log = open(log_path, "a", buffering=1)
state = {"cookie": 0, "inhibitors": {}}
connection = None


def record(method, args):
    log.write(json.dumps({"method": method, "args": args, "at": time.time()}, ensure_ascii=False) + "\n")


def inhibited_actions():
    flags = 0
    for f in state["inhibitors"].values():
        flags |= f
    return flags


def announce():
    connection.emit_signal(None, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                           GLib.Variant("(sa{sv}as)", ("org.gnome.SessionManager",
                                                       {"InhibitedActions": GLib.Variant("u", inhibited_actions())},
                                                       [])))


def on_call(conn, sender, obj, interface, method, params, invocation):
    args = params.unpack()
    record(method, list(args))
    if method == "scheduleWakeup":
        state["cookie"] += 1
        invocation.return_value(GLib.Variant("(u)", (state["cookie"],)))
    elif method == "Inhibit":
        state["cookie"] += 1
        state["inhibitors"][state["cookie"]] = args[3]
        invocation.return_value(GLib.Variant("(u)", (state["cookie"],)))
        announce()
    elif method == "Uninhibit":
        state["inhibitors"].pop(args[0], None)
        invocation.return_value(None)
        announce()
    elif method == "IsInhibited":
        invocation.return_value(GLib.Variant("(b)", (bool(inhibited_actions() & args[0]),)))
    else:
        invocation.return_value(None)


def on_get(conn, sender, obj, interface, prop):
    if prop == "InhibitedActions":
        return GLib.Variant("u", inhibited_actions())
    if prop == "SessionIsActive":
        return GLib.Variant("b", True)
    return None


def on_bus(conn, _name):
    global connection
    connection = conn
    node = Gio.DBusNodeInfo.new_for_xml(xml)
    conn.register_object(path, node.interfaces[0], on_call, on_get, None)


def on_name(_conn, _name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *_: sys.exit(1))
GLib.MainLoop().run()
