#!/usr/bin/python3
# A StatusNotifierWatcher and its host on the session bus, as a desktop panel runs them. Items register
# with the watcher; as a panel would, the host reads each new item's properties and prints what it would
# show ("item KEY PROPERTY=VALUE ..."); an item leaves when its bus name's owner goes. Prints "ready" once
# the watcher's name is owned. Ends on SIGTERM.
#   sni-watcher.py [--host-after SECONDS]: the host comes that long after the watcher, as KDE's panel comes
#   after the watcher that its session service starts.
import os
import signal
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
items = {}  # "bus-name/path" -> the bus name whose owner keeps it
host_after = float(sys.argv[2]) if sys.argv[1:2] == ["--host-after"] else 0
host = [host_after == 0]


def say(*words):
    print(*words, flush=True)


def emit(name, *args):
    params = GLib.Variant("(s)", args) if args else None
    bus.emit_signal(None, PATH, WATCHER, name, params)


def shown(key, result):
    try:
        props = bus.call_finish(result).unpack()[0]
    except GLib.Error as error:
        say("item", key, "unreadable", error.message)
        return
    tip = props.get("ToolTip", ("", [], "", ""))
    sizes = ",".join("%dx%d" % (w, h) for w, h, _ in props.get("IconPixmap", []))
    say("item", key, "Id=%s" % props.get("Id"), "Category=%s" % props.get("Category"),
        "Status=%s" % props.get("Status"), "IconPixmap=%s" % (sizes or "none"), "ToolTip=%s" % tip[2])


def on_call(_conn, sender, _path, _iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        key = name + path
        if key not in items:
            items[key] = name
            say("registered", key)
            emit("StatusNotifierItemRegistered", key)
            bus.call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                     GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), GLib.VariantType("(a{sv})"),
                     Gio.DBusCallFlags.NONE, 2000, None, lambda _b, r: shown(key, r))
    invocation.return_value(None)


def on_get(_conn, _sender, _path, _iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", list(items))
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", host[0])
    return GLib.Variant("i", 0)


def on_owner_changed(_conn, _sender, _path, _iface, _signal, params):
    name, _old, new = params.unpack()
    if new:
        return
    for key in [k for k, owner in items.items() if owner == name]:
        del items[key]
        say("unregistered", key)
        emit("StatusNotifierItemUnregistered", key)


bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], on_call, on_get, None)
bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                     None, Gio.DBusSignalFlags.NONE, on_owner_changed)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierHost-%d" % os.getpid(), Gio.BusNameOwnerFlags.NONE,
                               None, None)
loop = GLib.MainLoop()
owned = []


def host_comes():
    host[0] = True
    say("host")
    emit("StatusNotifierHostRegistered")
    return False


def acquired(*_):
    owned.append(True)
    say("ready")
    if not host[0]:
        GLib.timeout_add(int(host_after * 1000), host_comes)


def lost(*_):
    # Lost after owning it: the bus itself went at the end of the test.
    if not owned:
        print("the watcher's name is taken", file=sys.stderr)
    loop.quit()


Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, acquired, lost)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
