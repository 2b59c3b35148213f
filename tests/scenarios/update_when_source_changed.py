"""The preference "Update when the source changed": a library folder dropped
on the window a second time, after the library changed, updates the copy in
the output folder exactly as brisola-cli --sync --no-prune does to a copy of
its own: the unchanged output stays untouched, the re-tagged one gets its new
tags over the same MPEG frames, the one with new audio is converted again,
the new file is added, and the output of a deleted source stays."""

import os
import shutil
import subprocess

from desktop import *

from mutagen.id3 import ID3

CLI = os.path.join(os.path.dirname(BINARY), "brisola-cli")
library = os.path.join(ROOT, "Library")
window_copy = os.path.join(ROOT, "window")
cli_copy = os.path.join(ROOT, "cli")
for folder in (library, window_copy, cli_copy):
    os.makedirs(folder)


def flac(name, title, seconds, hz):
    wav = os.path.join(ROOT, name + ".wav")
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", str(seconds), "sine", str(hz))
    subprocess.run(["flac", "-s", "-f", "-o", os.path.join(library, name + ".flac"), "-T", "TITLE=" + title,
                    "-T", "ARTIST=Band", "-T", "ALBUM=Album", wav], check=True, timeout=LIMIT)
    os.remove(wav)


def mpeg_frames(path):
    data = open(path, "rb").read()
    start = ID3(path).size if data.startswith(b"ID3") else 0
    end = len(data) - (128 if data[-128:-125] == b"TAG" else 0)
    return data[start:end]


def stamps(folder):
    found = {}
    for top, _, files in os.walk(folder):
        for name in files:
            if name.startswith(".brisola-sync"):
                continue
            path = os.path.join(top, name)
            found[os.path.relpath(path, folder)] = os.stat(path).st_mtime_ns
    return found


def cli_sync():
    subprocess.run([CLI, "--sync", "--no-prune", "--quiet", "--output", cli_copy, library], check=True, timeout=LIMIT)


for number in (1, 2, 3):
    flac("0%d" % number, "Song %d" % number, 1.0, 300 + 100 * number)
set_settings({"destinationDirectory": window_copy, "outputSameAsSource": "false",
              "preserveInputFileDirectoryStructure": "true"})

brisola = Brisola()
window = brisola.main_window
# The choice, made in the preferences as a user makes it.
focus(brisola.wait_for("push button", "Encode"))
key("ctrl+comma")
preferences = wait_until(lambda: brisola.window("Brisola Preferences"), "the preferences window")
brisola.press(brisola.wait_for("page tab", "General", preferences))
brisola.press(brisola.wait_for("check box", "Update when the source changed", preferences))
wait_until(lambda: read_setting("updateOutputsWhenSourceChanged") == "true", "the choice in the settings")


def drop_library(queued):
    subprocess.run([BINARY, library], check=True, timeout=LIMIT)
    wait_until(lambda: window.name == "Brisola — %d files queued" % queued, "%d queued files" % queued)
    brisola.press(brisola.wait_for("push button", "Encode"))
    wait_until(lambda: window.name == "Brisola", "the run to end")


drop_library(3)
cli_sync()
outputs = ["Library/01.mp3", "Library/02.mp3", "Library/03.mp3"]
wait_until(lambda: sorted(stamps(window_copy)) == outputs, "the first outputs")
before = stamps(window_copy)
retagged_frames = mpeg_frames(os.path.join(window_copy, "Library/02.mp3"))
old_audio = open(os.path.join(window_copy, "Library/03.mp3"), "rb").read()

# The library changes: a title, new audio for a track, a new track, a deleted one.
subprocess.run(["metaflac", "--remove-tag=TITLE", "--set-tag=TITLE=Song 2 (Live)", os.path.join(library, "02.flac")],
               check=True)
flac("03", "Song 3", 1.5, 1200)
flac("04", "Song 4", 1.0, 700)
os.remove(os.path.join(library, "01.flac"))

# The second drop queues what the folder holds; the unchanged leave the queue as the run starts.
drop_library(3)
cli_sync()
after = stamps(window_copy)
expected = outputs + ["Library/04.mp3"]
if sorted(after) != expected:
    fail("the window's copy holds %s, not %s" % (sorted(after), expected))
if sorted(stamps(cli_copy)) != expected:
    fail("the command line's copy holds %s" % sorted(stamps(cli_copy)))
if after["Library/01.mp3"] != before["Library/01.mp3"]:
    fail("the output of the deleted source was touched")
if after["Library/02.mp3"] == before["Library/02.mp3"]:
    fail("the re-tagged output was not updated")
if ID3(os.path.join(window_copy, "Library/02.mp3"))["TIT2"].text != ["Song 2 (Live)"]:
    fail("the re-tagged output has the title %s" % ID3(os.path.join(window_copy, "Library/02.mp3"))["TIT2"].text)
if mpeg_frames(os.path.join(window_copy, "Library/02.mp3")) != retagged_frames:
    fail("the re-tagged output's MPEG frames changed")
if open(os.path.join(window_copy, "Library/03.mp3"), "rb").read() == old_audio:
    fail("the output with new audio was not converted again")
# The same files as the command line's sync: the same MPEG frames, the same titles.
for name in expected:
    mine, theirs = os.path.join(window_copy, name), os.path.join(cli_copy, name)
    if mpeg_frames(mine) != mpeg_frames(theirs):
        fail("%s differs from the command line's in its audio" % name)
    if ID3(mine)["TIT2"].text != ID3(theirs)["TIT2"].text:
        fail("%s differs from the command line's in its title" % name)
if not os.path.exists(os.path.join(os.environ["XDG_DATA_HOME"], "Trash", "files", "03.mp3")):
    fail("the replaced output is not in the trash")
brisola.stop()
passed("update when the source changed")
