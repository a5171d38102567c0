"""Reads the accessibility trees (AT-SPI) on the accessibility bus at ARGV[1], as a screen reader
would, straight from the applications over D-Bus: no registry has to answer, and a tree that
nothing embeds (the web page's, see below) is still found.

Prints JSON {"apps": [...], "pages": [...]}: "apps" are the roots of the toolkit's applications
named APP_NAME, "pages" the roots of the web engine's web processes. Each node is {"role",
"name", "text", "description", "states", "attributes", "path", "children"}.

The web engine's web process keeps the page's tree under its own root object
(/org/a11y/webkit/accessible/<id>, which has the Socket interface of a plug); the toolkit embeds
it in the web view only where it has sockets for it, so it is read here from that root.

Usage: atspi_tree.py ADDRESS APP_NAME [do|focus PATH...]  (after "do": the objects, "bus:path",
whose first action is run, as a screen reader's user would press them; after "focus": the
objects given the keyboard focus, as a screen reader moves it; then nothing is printed)

Runs under the system's Python, which has GLib's bindings (python3-gi, gir1.2-atspi-2.0)."""

import json
import re
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
ROOT = "/org/a11y/atspi/accessible/root"
WEB_ROOTS = "/org/a11y/webkit/accessible"
MAX_NODES = 3000
TIMEOUT_MS = 5000

bus = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
    | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def call(name, path, interface, method, args=None):
    return bus.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NONE,
                         TIMEOUT_MS, None).unpack()


def prop(name, path, interface, what):
    return call(name, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (interface, what)))[0]


STATES = {state: state.value_nick for state in
          (Atspi.StateType.SHOWING, Atspi.StateType.VISIBLE, Atspi.StateType.FOCUSABLE,
           Atspi.StateType.FOCUSED, Atspi.StateType.SENSITIVE, Atspi.StateType.MODAL)}
count = 0


def node(name, path, depth=0):
    global count
    count += 1
    role = call(name, path, ACCESSIBLE, "GetRole")[0]
    interfaces = call(name, path, ACCESSIBLE, "GetInterfaces")[0]
    bits = call(name, path, ACCESSIBLE, "GetState")[0]
    states = [nick for state, nick in STATES.items()
              if bits[int(state) // 32] & (1 << (int(state) % 32))]
    text = ""
    if "org.a11y.atspi.Text" in interfaces:
        text = call(name, path, "org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, -1)))[0]
    out = {
        "role": Atspi.role_get_name(Atspi.Role(role)) if role < int(Atspi.Role.LAST_DEFINED)
        else str(role),
        "name": prop(name, path, ACCESSIBLE, "Name"),
        "description": prop(name, path, ACCESSIBLE, "Description"),
        "text": text,
        "states": states,
        "attributes": dict(call(name, path, ACCESSIBLE, "GetAttributes")[0]),
        "path": f"{name}:{path}",
        "children": [],
    }
    if depth < 80:
        for child_name, child_path in call(name, path, ACCESSIBLE, "GetChildren")[0]:
            if count >= MAX_NODES:
                break
            try:
                out["children"].append(node(child_name, child_path, depth + 1))
            except GLib.Error as error:  # gone while it was read, or not answering
                print(f"{child_name}{child_path}: {error.message}", file=sys.stderr)
    return out


def names():
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ListNames")[0]


def web_roots(name):
    found = call(name, WEB_ROOTS, "org.freedesktop.DBus.Introspectable", "Introspect")[0]
    return [f"{WEB_ROOTS}/{child}" for child in re.findall(r'<node name="([^"]+)"', found)]


def main():
    if len(sys.argv) > 3 and sys.argv[3] in ("do", "focus"):
        for target in sys.argv[4:]:
            name, _, path = target.partition(":/")
            if sys.argv[3] == "do":
                call(name, "/" + path, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)))
            else:
                call(name, "/" + path, "org.a11y.atspi.Component", "GrabFocus")
        return
    apps, pages = [], []
    for name in names():
        try:
            if "WebProcess" in name:
                pages += [node(name, path) for path in web_roots(name)]
            elif name.startswith(":"):
                if (call(name, ROOT, ACCESSIBLE, "GetRole")[0] == int(Atspi.Role.APPLICATION)
                        and prop(name, ROOT, ACCESSIBLE, "Name") == sys.argv[2]):
                    apps.append(node(name, ROOT))
        except GLib.Error as error:  # not an accessible application, or one that is going
            print(f"{name}: {error.message}", file=sys.stderr)
    print(json.dumps({"apps": apps, "pages": pages}))


main()
