"""The window follows the desktop's colour scheme: with the portal saying
dark the window opens dark, and it turns light when the desktop switches,
while the program runs. The window is read off the screen (ffmpeg's X11
grab), as the user sees it."""

import subprocess

from desktop import *

portal = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                            "desktop_portal.py"), "1"],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
if portal.stdout.readline().strip() != "ready":
    fail("the stand-in portal did not start")

source = os.path.join(ROOT, "tone.wav")
make_tone(source, 1)
brisola = Brisola(source)
frame = brisola.main_window


def dark_share():
    """The share of the window's pixels on the screen that are dark."""
    x, y, width, height = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    shot = os.path.join(ROOT, "window.ppm")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "%dx%d" % (width, height),
                    "-i", "%s+%d,%d" % (os.environ["DISPLAY"], x, y), "-frames:v", "1", "-c:v", "ppm",
                    "-f", "image2", shot], check=True)
    with open(shot, "rb") as image:
        data = image.read()
    # P6, width, height, the largest value, then the pixels.
    fields = data.split(maxsplit=4)
    pixels = fields[4]
    dark = sum(1 for i in range(0, len(pixels) - 2, 3 * 7)
               if pixels[i] + pixels[i + 1] + pixels[i + 2] < 3 * 90)
    return dark / (len(pixels) / (3 * 7))


wait_until(lambda: dark_share() > 0.6, "the window to open dark (%.2f dark)" % dark_share())
portal.stdin.write("2\n")
portal.stdin.flush()
wait_until(lambda: dark_share() < 0.2, "the window to turn light (%.2f dark)" % dark_share())
portal.stdin.write("1\n")
portal.stdin.flush()
wait_until(lambda: dark_share() > 0.6, "the window to turn dark again (%.2f dark)" % dark_share())
brisola.stop()
portal.stdin.close()
portal.wait(timeout=30)
passed("the window follows the desktop's colour scheme")
