"""A stand-in for the desktop's notification service on the scenario's
session bus: every Notify call becomes one JSON line of the file named by
the first argument. "ready" is written to it once the name is owned. Its
own method Invoke(id, key) sends ActionInvoked, as a click on the
notification (key "default") or on one of its buttons does."""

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
    <method name="Invoke">
      <arg type="u" direction="in"/><arg type="s" direction="in"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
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
        app, _, icon, summary, body, actions, hints = parameters.unpack()[:7]
        count += 1
        record.write(json.dumps({"id": count, "app": app, "icon": icon, "summary": summary, "body": body,
                                 "actions": actions, "hints": {key: str(value) for key, value in hints.items()}})
                     + "\n")
        invocation.return_value(GLib.Variant("(u)", (count,)))
    elif method == "Invoke":
        connection.emit_signal(None, path, interface, "ActionInvoked", parameters)
        invocation.return_value(None)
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
