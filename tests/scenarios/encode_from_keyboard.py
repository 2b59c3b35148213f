"""The Encode button starts a run from the keyboard (Space on the focused
button) and from an assistive technology's press action."""

import os

from desktop import *

output = os.path.join(ROOT, "out")
os.makedirs(output)
first, second = os.path.join(ROOT, "Keyboard.wav"), os.path.join(ROOT, "Reader.wav")
make_tone(first, 0.5)
set_settings({"destinationDirectory": output, "outputSameAsSource": "false"})

brisola = Brisola(first)
window = brisola.main_window
wait_until(lambda: window.name == "Brisola — 1 file queued", "the queued file in the title")
focus(brisola.wait_for("push button", "Encode"))
key("space")
wait_until(lambda: os.path.exists(os.path.join(output, "Keyboard.mp3")), "the output of the keyboard's run")
wait_until(lambda: window.name == "Brisola", "the finished row to leave the queue")

# The screen reader's press, once the run has ended.
make_tone(second, 0.5)
import subprocess
subprocess.run([BINARY, second], check=True, timeout=LIMIT)
wait_until(lambda: window.name == "Brisola — 1 file queued", "the second file in the title")
brisola.press(brisola.wait_for("push button", "Encode"))
wait_until(lambda: os.path.exists(os.path.join(output, "Reader.mp3")), "the output of the pressed button's run")
brisola.stop()
passed("the Encode button from the keyboard")
