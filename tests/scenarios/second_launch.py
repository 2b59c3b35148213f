"""A second launch in the same session hands its files to the running queue
and ends at once; no second window opens."""

import os
import subprocess

from desktop import *

first, second = os.path.join(ROOT, "First.wav"), os.path.join(ROOT, "Second.wav")
make_tone(first, 0.5)
make_tone(second, 0.5)

brisola = Brisola(first)
window = brisola.main_window
wait_until(lambda: window.name == "Brisola — 1 file queued", "the first file in the title")

again = subprocess.run([BINARY, second], capture_output=True, text=True, timeout=LIMIT)
if again.returncode != 0:
    fail("the second launch ended with status %d: %s" % (again.returncode, again.stderr))
wait_until(lambda: window.name == "Brisola — 2 files queued", "the handed file in the title")
applications = [app for app in pyatspi.Registry.getDesktop(0) if app is not None and app.name.lower() == "brisola"]
if len(applications) != 1:
    fail("%d applications are running" % len(applications))
if brisola.exited():
    fail("the first instance ended")
brisola.stop()
passed("a second launch")
