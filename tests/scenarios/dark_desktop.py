"""The window follows the desktop's colour scheme: with the portal saying
dark the window opens dark, and it turns light when the desktop switches,
while the program runs; the Encode button's icon reads on both. The window
is read off the screen (ffmpeg's X11 grab), as the user sees it."""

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


def screen_pixels(node):
    """The node's pixels on the screen, as (width, height, rows of (r, g, b))."""
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    shot = os.path.join(ROOT, "window.ppm")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "%dx%d" % (width, height),
                    "-i", "%s+%d,%d" % (os.environ["DISPLAY"], x, y), "-frames:v", "1", "-c:v", "ppm",
                    "-f", "image2", shot], check=True)
    with open(shot, "rb") as image:
        data = image.read()
    # P6, width, height, the largest value, then the pixels.
    fields = data.split(maxsplit=4)
    pixels = fields[4]
    return width, height, [[tuple(pixels[(row * width + column) * 3:(row * width + column) * 3 + 3])
                            for column in range(width)] for row in range(height)]


def dark_share():
    """The share of the window's pixels on the screen that are dark."""
    width, height, rows = screen_pixels(frame)
    sample = [pixel for row in rows[::7] for pixel in row[::7]]
    return sum(1 for pixel in sample if sum(pixel) < 3 * 90) / len(sample)


def luminance(pixel):
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    return 0.2126 * channel(pixel[0]) + 0.7152 * channel(pixel[1]) + 0.0722 * channel(pixel[2])


def contrast(a, b):
    lighter, darker = sorted((luminance(a), luminance(b)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def encode_icon_contrast():
    """The contrast of the Encode button's icon (above its text) with the
    button's background: of the mean of the pixels that stand out of it."""
    width, height, rows = screen_pixels(brisola.wait_for("push button", "Encode"))
    upper = [pixel for row in rows[2:height // 2] for pixel in row[2:width - 2]]
    background = max(set(upper), key=upper.count)
    # The icon's pixels stand out of the background; the toolbar's shading
    # does not.
    ink = [pixel for pixel in upper if contrast(pixel, background) >= 1.5]
    if not ink:
        return 1.0
    return contrast(tuple(sum(pixel[i] for pixel in ink) / len(ink) for i in range(3)), background)


def icon_reads(what):
    wait_until(lambda: encode_icon_contrast() >= 3.0,
               "the Encode icon to read %s (contrast %.2f)" % (what, encode_icon_contrast()))


wait_until(lambda: dark_share() > 0.6, "the window to open dark (%.2f dark)" % dark_share())
icon_reads("on the dark window")
portal.stdin.write("2\n")
portal.stdin.flush()
wait_until(lambda: dark_share() < 0.2, "the window to turn light (%.2f dark)" % dark_share())
icon_reads("on the light window")
portal.stdin.write("1\n")
portal.stdin.flush()
wait_until(lambda: dark_share() > 0.6, "the window to turn dark again (%.2f dark)" % dark_share())
icon_reads("on the window dark again")
brisola.stop()
portal.stdin.close()
portal.wait(timeout=30)
passed("the window and its icons follow the desktop's colour scheme")
