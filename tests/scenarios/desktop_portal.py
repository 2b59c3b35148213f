"""A stand-in for the freedesktop portal's Settings interface on the
scenario's private session bus: it answers the appearance's color-scheme
(0 no preference, 1 dark, 2 light) and, for each number written to its
standard input, takes it as the new scheme and announces the change with
SettingChanged, as the desktop's portal does when the user switches."""

import sys
import threading

import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib

SERVICE = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"

XML = """<node><interface name="%s">
<method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
<method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
<method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
<signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
<property name="version" type="u" access="read"/>
</interface></node>""" % INTERFACE

scheme = int(sys.argv[1])
connection = None


def call(conn, sender, path, interface, method, parameters, invocation):
    if method == "ReadAll":
        invocation.return_value(GLib.Variant("(a{sa{sv}})", ({NAMESPACE: {KEY: GLib.Variant("u", scheme)}},)))
        return
    namespace, key = parameters.unpack()
    if (namespace, key) != (NAMESPACE, KEY):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        return
    value = GLib.Variant("u", scheme)
    # Read wraps the value in one variant more than ReadOne.
    invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value) if method == "Read" else value,)))


def get_property(conn, sender, path, interface, name):
    return GLib.Variant("u", 2)


def acquired_bus(conn, name):
    global connection
    connection = conn
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object(PATH, info, call, get_property, None)


def acquired_name(conn, name):
    print("ready", flush=True)


def lost_name(conn, name):
    print("lost the portal's name", flush=True)
    loop.quit()


def change(value):
    global scheme
    scheme = value
    connection.emit_signal(None, PATH, INTERFACE, "SettingChanged",
                           GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", value))))
    connection.flush_sync(None)
    print("changed", value, flush=True)
    return False


def read_commands():
    for line in sys.stdin:
        if line.strip():
            GLib.idle_add(change, int(line))
    GLib.idle_add(loop.quit)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, SERVICE, Gio.BusNameOwnerFlags.NONE, acquired_bus, acquired_name, lost_name)
threading.Thread(target=read_commands, daemon=True).start()
loop.run()
