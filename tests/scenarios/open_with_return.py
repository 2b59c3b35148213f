"""File ▸ Open… from the keyboard: a typed path and Return queues that file;
two files selected in the list and Return queue both; Return with nothing
chosen queues nothing (never the folder the dialog shows)."""

import os

from desktop import *

folder = os.path.join(ROOT, "Sources")
os.makedirs(folder)
for name in ("Typed.wav", "First.wav", "Second.wav"):
    make_tone(os.path.join(folder, name), 0.2)
picked = os.path.join(ROOT, "Picked")
os.makedirs(picked)
for name in ("One.wav", "Two.wav"):
    make_tone(os.path.join(picked, name), 0.2)
os.chdir(picked)   # the dialog opens in the working folder

brisola = Brisola()
window = brisola.main_window


def open_dialog():
    focus_window(window)
    key("ctrl+o")
    dialog = wait_until(lambda: brisola.window("Open"), "the Open dialog (windows: %s)" % [w.name for w in brisola.windows()])
    focus_window(dialog)
    return dialog


# A typed path and Return.
dialog = open_dialog()
wait_until(lambda: focused(dialog) and role_of(focused(dialog)) == "text", "the focus in the name field")
type_text(os.path.join(folder, "Typed.wav"))
key("Return")
wait_until(lambda: window.name == "Brisola — 1 file queued", "the typed file in the queue")

# Nothing chosen, Return: the dialog stays, nothing is queued.
dialog = open_dialog()
wait_until(lambda: focused(dialog) and role_of(focused(dialog)) == "text", "the focus in the name field")
key("Return")
import time
time.sleep(1.5)
if window.name != "Brisola — 1 file queued" or brisola.window("Open") is None:
    fail("Return with nothing chosen: title \"%s\", dialog %s" % (window.name, brisola.window("Open")))

# Both files of the folder shown, selected in its view of the files (a list
# or a detail view), and Return.
files = wait_until(lambda: next((n for n in descendants(dialog) if role_of(n) in ("list", "tree", "tree table")
                                 and n.name == "Files" and showing(n)), None), "the view of the files")
for _ in range(30):   # Tab from the name field to the view
    item = focused(dialog)
    if item is not None and (item.name == "Files" or (item.parent is not None and item.parent.name == "Files")):
        break
    key("Tab")
    time.sleep(0.1)
else:
    fail("Tab never reached the view of the files")
key("ctrl+a")
key("Return")
wait_until(lambda: window.name == "Brisola — 3 files queued", "the two selected files in the queue")
if brisola.window("Open") is not None:
    fail("the dialog stayed open")
brisola.stop()
passed("Open… with Return")
