"""The end of a run is told by a desktop notification when the window is not
in front, and not when it is."""

import json
import os
import subprocess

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
front, behind = os.path.join(ROOT, "Front.wav"), os.path.join(ROOT, "Behind.wav")
make_tone(front, 0.5)
make_tone(behind, 0.5)
set_settings({"destinationDirectory": output, "outputSameAsSource": "false"})

brisola = Brisola(front)
window = brisola.main_window
wait_until(lambda: window.name == "Brisola — 1 file queued", "the first file in the title")
focus_window(window)
brisola.press(brisola.wait_for("push button", "Encode"))
wait_until(lambda: os.path.exists(os.path.join(output, "Front.mp3")), "the first run's output")
wait_until(lambda: window.name == "Brisola", "the first run to end")

subprocess.run([BINARY, behind], check=True, timeout=LIMIT)
wait_until(lambda: window.name == "Brisola — 1 file queued", "the second file in the title")
# Another window of the application in front: the manual.
focus_window(window)
key("F1")
help_window = wait_until(lambda: brisola.window("Brisola Help"), "the help window")
focus_window(help_window)
brisola.press(brisola.wait_for("push button", "Encode"))
told = wait_until(lambda: notifications() or None, "a notification")
if len(told) != 1 or told[0]["summary"] != "Brisola Finished" or told[0]["body"] != "1 file encoded.":
    fail("notifications: %s" % told)
brisola.stop()
server.kill()
passed("a notification when the window is behind")
