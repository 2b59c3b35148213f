"""A stand-in for the desktop's notification service on the scenario's
session bus: every Notify call becomes one JSON line of the file named by
the first argument. "ready" is written to it once the name is owned."""

import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""

record = open(sys.argv[1], "a", buffering=1)
count = 0


def call(connection, sender, path, interface, method, parameters, invocation):
    global count
    if method == "Notify":
        app, _, icon, summary, body = parameters.unpack()[:5]
        record.write(json.dumps({"app": app, "icon": icon, "summary": summary, "body": body}) + "\n")
        count += 1
        invocation.return_value(GLib.Variant("(u)", (count,)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("scenario", "brisola", "1", "1.2")))


def acquired(connection, name):
    record.write("ready\n")


def bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, bus, acquired,
                 None)
GLib.MainLoop().run()
