"""A finished run leaves its summary, in the command line's words, in the
status line under the queue, which screen readers know as a status bar; a
run that skips its file says so too."""

import os
import re

from desktop import *

output = os.path.join(ROOT, "out")
os.makedirs(output)
tone, mp3 = os.path.join(ROOT, "Summary.wav"), os.path.join(ROOT, "Already.mp3")
make_tone(tone, 0.3)
subprocess.run(["lame", "--quiet", tone, mp3], check=True)
set_settings({"destinationDirectory": output, "outputSameAsSource": "false", "skipFilesOfSameType": "true"})

brisola = Brisola(tone)
window = brisola.main_window
wait_until(lambda: window.name == "Brisola — 1 file queued", "the queued file")


def status():
    return next((n for n in descendants(window) if role_of(n) == "status bar" and showing(n)), None)


if status() is None:
    fail("no status bar under the queue")
focus(brisola.wait_for("push button", "Encode"))
key("space")
done = r"Converted 1 of 1 files \(0 failed, 0 skipped\) in \d+\.\d s$"
wait_until(lambda: re.match(done, status().name), "the run's summary in the status (%r)" % status().name)

subprocess.run([BINARY, mp3], check=True, timeout=LIMIT)
wait_until(lambda: window.name == "Brisola — 1 file queued", "the MP3 source queued")
brisola.press(brisola.wait_for("push button", "Encode"))
skipped = r"Converted 0 of 1 files \(0 failed, 1 skipped\) in \d+\.\d s$"
wait_until(lambda: re.match(skipped, status().name), "the skipping run's summary (%r)" % status().name)
brisola.stop()
passed("the run's summary in the status line")
