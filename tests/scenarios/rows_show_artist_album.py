"""Every queued row tells its artist and album as soon as its tags are read,
selected or not and before any run: a screen reader hears them in the
row's name, after its status."""

from desktop import *

paths = []
for number, (artist, album) in enumerate([("Miles Davis", "Kind of Blue"), ("Nina Simone", "Pastel Blues")]):
    wav = os.path.join(ROOT, "tone%d.wav" % number)
    make_tone(wav, 1)
    flac = os.path.join(ROOT, "track%d.flac" % number)
    subprocess.run(["flac", "--silent", "--force", "--tag=ARTIST=" + artist, "--tag=ALBUM=" + album,
                    "--tag=TITLE=Track %d" % number, "-o", flac, wav], check=True)
    paths.append((flac, artist + " — " + album))
brisola = Brisola(*[path for path, _ in paths])
queue = brisola.wait_for("list", "Queue")


def rows():
    return [queue.getChildAtIndex(i) for i in range(queue.childCount)]


wait_until(lambda: len(rows()) == 2, "both rows")
# The queue takes the new rows selected: the first alone is selected now,
# and the other must tell its artist and album all the same.
focus_window(brisola.main_window)
focus(queue)
key("ctrl+Home")
wait_until(lambda: [row.getState().contains(pyatspi.STATE_SELECTED) for row in rows()] == [True, False],
           "the first row alone selected")
for path, detail in paths:
    wait_until(lambda: any(detail in (row.name or "") + (row.description or "") for row in rows()),
               "a row telling \"%s\" (rows: %s)" % (detail, [row.name for row in rows()]))
brisola.stop()
passed("rows show artist and album")
