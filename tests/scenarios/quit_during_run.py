"""Quitting while a run is under way: Escape on the quit alert keeps the run
going; "Quit Anyway" ends the program, leaving nothing at the output path."""

import os

from desktop import *

source = os.path.join(ROOT, "Long.flac")
output = os.path.join(ROOT, "out")
os.makedirs(output)
# Long enough, at LAME's slowest quality, to be still running when asked.
# Made by ffmpeg at its fastest FLAC level: sox takes four times as long.
fixture("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=900",
                   "-ac", "2", "-sample_fmt", "s16", "-c:a", "flac", "-compression_level", "0", source], source)
set_settings({"destinationDirectory": output, "outputSameAsSource": "false", "quality": "10"})

brisola = Brisola(source)
window = brisola.main_window
wait_until(lambda: window.name == "Brisola — 1 file queued", "the queued file in the title")
brisola.press(brisola.wait_for("push button", "Encode"))
focus(brisola.wait_for("push button", "Cancel"))

key("ctrl+q")
alert = brisola.alert("There Are Still Operations In Progress.")
# Escape takes the safe answer: the run goes on.
focus(brisola.wait_for("push button", "Continue Operations.", alert))
key("Escape")
wait_until(lambda: brisola.find("push button", "Quit Anyway") is None, "the alert to close")
if brisola.exited() or brisola.find("push button", "Cancel") is None:
    fail("Escape on the quit alert ended the run")

focus(brisola.wait_for("push button", "Cancel"))
key("ctrl+q")
brisola.alert("There Are Still Operations In Progress.")
brisola.press(brisola.wait_for("push button", "Quit Anyway"))
status = brisola.wait_for_exit("\"Quit Anyway\" to end the program")
if status != 0:
    fail("the program ended with status %d" % status)
if os.listdir(output):
    fail("a half-written output was left: %s" % os.listdir(output))
brisola.stop()
passed("quit during a run")
