"""A stand-in for the desktop's settings portal on the session bus: it answers
org.freedesktop.portal.Settings.Read for org.freedesktop.appearance color-scheme and, for each
number read from standard input, takes it as the new value and sends SettingChanged. It prints
"ready" once it owns its name.

Usage: DBUS_SESSION_BUS_ADDRESS=... python3 fake_portal.py INITIAL_VALUE
"""

import sys
import threading

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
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
PATH = "/org/freedesktop/portal/desktop"

value = int(sys.argv[1])
loop = GLib.MainLoop()
connection = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(conn, sender, path, interface, method, params, invocation):
    namespace, key = params.unpack()
    if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such key")
        return
    inner = GLib.Variant("u", value)
    # Read wraps the value in one more variant than ReadOne.
    out = GLib.Variant("v", inner) if method == "Read" else inner
    invocation.return_value(GLib.Variant("(v)", (out,)))


def get_property(conn, sender, path, interface, name):
    return GLib.Variant("u", 2)


node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
connection.register_object(PATH, node.interfaces[0], call, get_property, None)


def change(new):
    global value
    value = new
    connection.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                           GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                  GLib.Variant("u", new))))
    connection.flush_sync(None)
    print("changed", new, flush=True)


def read_input():
    for line in sys.stdin:
        if line.strip():
            GLib.idle_add(change, int(line))
    GLib.idle_add(loop.quit)


def owned(*_):
    print("ready", flush=True)
    threading.Thread(target=read_input, daemon=True).start()


Gio.bus_own_name_on_connection(connection, "org.freedesktop.portal.Desktop",
                               Gio.BusNameOwnerFlags.NONE, owned, lambda *_: loop.quit())
loop.run()
