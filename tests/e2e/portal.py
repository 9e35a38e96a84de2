#!/usr/bin/python3
# The desktop portal of a session, as far as programs ask it at their start: it owns
# org.freedesktop.portal.Desktop on the session bus and answers the host registry (an application
# registers its desktop file's name) and the settings (Read, ReadOne, ReadAll), holding
# org.freedesktop.appearance as a fresh session has it and the settings named on the command line.
# A key it does not hold is "not found", as the real portal answers a key no backend has.
# Usage: portal.py [NAMESPACE KEY VALUE]...   (VALUE in GVariant text form, e.g. "'12h'" or "uint32 1")
# Prints "ready" once it owns the name, and "register APP_ID" for each registration.
import fnmatch
import sys

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
VERSIONS = {"org.freedesktop.host.portal.Registry": 1, "org.freedesktop.portal.Settings": 2}

settings = {"org.freedesktop.appearance": {"color-scheme": GLib.Variant("u", 0), "contrast": GLib.Variant("u", 0)}}
args = sys.argv[1:]
if len(args) % 3:
    sys.exit("usage: portal.py [NAMESPACE KEY VALUE]...")
for namespace, key, value in zip(args[0::3], args[1::3], args[2::3]):
    settings.setdefault(namespace, {})[key] = GLib.Variant.parse(None, value, None, None)


def on_call(_connection, _sender, _path, interface, method, params, invocation):
    if method == "Register":
        print("register", params.unpack()[0], flush=True)
        invocation.return_value(None)
    elif method == "ReadAll":
        patterns = params.unpack()[0]
        chosen = {
            namespace: values
            for namespace, values in settings.items()
            if not patterns or any(p == "" or fnmatch.fnmatchcase(namespace, p) for p in patterns)
        }
        invocation.return_value(GLib.Variant.new_tuple(GLib.Variant("a{sa{sv}}", chosen)))
    else:
        namespace, key = params.unpack()
        value = settings.get(namespace, {}).get(key)
        if value is None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        elif method == "Read":
            # Read wraps the value in a second variant, which the portal keeps for its old clients.
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (value,)))


def on_get(_connection, _sender, _path, interface, _name):
    return GLib.Variant("u", VERSIONS[interface])


def on_bus(connection, _name):
    for interface in Gio.DBusNodeInfo.new_for_xml(INTERFACES).interfaces:
        connection.register_object("/org/freedesktop/portal/desktop", interface, on_call, on_get, None)


loop = GLib.MainLoop()
Gio.bus_own_name(
    Gio.BusType.SESSION,
    "org.freedesktop.portal.Desktop",
    Gio.BusNameOwnerFlags.NONE,
    on_bus,
    lambda *_: print("ready", flush=True),
    lambda *_: (print("portal: lost the name", file=sys.stderr), loop.quit()),
)
loop.run()
