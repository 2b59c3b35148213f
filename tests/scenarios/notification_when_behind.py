"""The end of a run is told by a desktop notification only when no window of
Brisola is active: not with the main window in front, not with another of
its windows (the manual) in front. The notification names the desktop entry,
and a click on it (its default action) brings the window back; it offers
"Show Folder" for the folder the run wrote to."""

import json
import os
import subprocess

from gi.repository import Gio, GLib

from desktop import *

received = os.path.join(ROOT, "notifications")
server = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "desktop_notifications.py"),
                           received])


def notifications():
    if not os.path.exists(received):
        return []
    with open(received) as lines:
        return [json.loads(line) for line in lines if line.strip() and line.strip() != "ready"]


wait_until(lambda: os.path.exists(received) and "ready" in open(received).read(), "the notification service")
output = os.path.join(ROOT, "out")
os.makedirs(output)
names = ("Front.wav", "Help.wav", "Behind.wav")
for name in names:
    make_tone(os.path.join(ROOT, name), 0.3)
set_settings({"destinationDirectory": output, "outputSameAsSource": "false"})


def run(name):
    """Queues the file from a second launch and presses Encode."""
    subprocess.run([BINARY, os.path.join(ROOT, name)], check=True, timeout=LIMIT)
    wait_until(lambda: window.name == "Brisola — 1 file queued", "%s in the title" % name)
    brisola.press(brisola.wait_for("push button", "Encode"))
    wait_until(lambda: os.path.exists(os.path.join(output, name.replace(".wav", ".mp3"))), "the output of " + name)
    wait_until(lambda: window.name == "Brisola", "the run of %s to end" % name)


brisola = Brisola()
window = brisola.main_window
focus_window(window)
run("Front.wav")

# Another window of the application in front: the manual.
focus_window(window)
key("F1")
help_window = wait_until(lambda: brisola.window("Brisola Help"), "the help window")
focus_window(help_window)
run("Help.wav")
time.sleep(1)
if notifications():
    fail("notified while a window of Brisola was active: %s" % notifications())

# Another application in front.
other = subprocess.Popen(["xmessage", "-geometry", "300x100+900+800", "another application"])
time.sleep(1)
focus_window_at(1050, 850)
wait_until(lambda: not any(w.getState().contains(pyatspi.STATE_ACTIVE) for w in brisola.windows()),
           "no window of Brisola active")
run("Behind.wav")
told = wait_until(lambda: notifications() or None, "a notification")
if len(told) != 1 or told[0]["summary"] != "Brisola Finished" or told[0]["body"] != "1 file encoded.":
    fail("notifications: %s" % told)
note = told[0]
if note["hints"].get("desktop-entry") != "'brisola'" and note["hints"].get("desktop-entry") != "brisola":
    fail("the desktop entry hint: %s" % note["hints"])
actions = dict(zip(note["actions"][0::2], note["actions"][1::2]))
if "default" not in actions or actions.get("show-folder") != "Show Folder":
    fail("the actions: %s" % note["actions"])

# A click on it brings the window back.
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
              "Invoke", GLib.Variant("(us)", (note["id"], "default")), None, Gio.DBusCallFlags.NONE, -1, None)
wait_until(lambda: window.getState().contains(pyatspi.STATE_ACTIVE), "the main window active after the click")
other.kill()
brisola.stop()
server.kill()
passed("a notification only when no window of Brisola is active")
