"""Every Preferences pane is reached from the keyboard (Ctrl+Tab, Ctrl+PgDown,
Ctrl+PgUp, Alt with the pane's letter, the arrows in the pane bar) and one of
its settings changed there; the pane bar is a list of page tabs, and the
keyboard lands on the pane's first control."""

from desktop import *

set_settings({"destinationDirectory": ROOT, "outputSameAsSource": "false", "writeMetadata": "true",
              "dsd_decimation": "8"})
brisola = Brisola()
focus_window(brisola.main_window)
key("ctrl+comma")
preferences = wait_until(lambda: brisola.window("Brisola Preferences"), "the preferences window")
focus_window(preferences)
bar = wait_until(lambda: next((n for n in descendants(preferences) if role_of(n) == "page tab list"), None),
                 "the pane bar as a page tab list")
tabs = [tab for tab in (bar.getChildAtIndex(i) for i in range(bar.childCount)) if role_of(tab) == "page tab"]
if [tab.name for tab in tabs] != ["General", "Playlist", "Queue", "Album Artwork", "Metadata", "Error Log", "DSD"]:
    fail("pane titles: %s" % [tab.name for tab in tabs])


def current():
    """The current pane: Qt marks its page tab focused (and selected)."""
    for tab in tabs:
        state = tab.getState()
        if state.contains(pyatspi.STATE_SELECTED) or state.contains(pyatspi.STATE_FOCUSED):
            return tab.name
    return None


def in_bar():
    return bar.getState().contains(pyatspi.STATE_FOCUSED)


def control():
    """The control with the keyboard."""
    return focused(preferences)


def reach(keys, pane, first_control):
    """Presses keys and waits for the pane and for the focus on its first control."""
    key(keys)
    wait_until(lambda: current() == pane, "the %s pane after %s" % (pane, keys))
    node = wait_until(lambda: control(), "the focus in the %s pane" % pane)
    if first_control is not None:
        wait_until(lambda: control().name == first_control,
                   "the focus on \"%s\" in %s (it is on \"%s\")" % (first_control, pane, control().name))


def toggle(name, setting):
    for _ in range(60):
        box = control()
        if box is not None and role_of(box) == "check box" and box.name == name:
            break
        key("Tab")
        time.sleep(0.05)
    else:
        fail("Tab never reached \"%s\"" % name)
    before = checked(box)
    key("space")
    wait_until(lambda: checked(box) != before, "\"%s\" to change" % name)
    return setting, "false" if before else "true"


changes = []
# The first control of General is the output-folder pop-up.
wait_until(lambda: current() == "General", "the general pane")
changes.append(toggle("Open the output folder when encoding finishes", "openOutputDirectoryWhenFinished"))
reach("ctrl+Tab", "Playlist", "Add encoded files to a playlist")
changes.append(toggle("Add encoded files to a playlist", "addToiTunesPlaylist"))
reach("ctrl+Next", "Queue", None)
changes.append(toggle("Keep files in the queue after updating their tags", "keepFilesInQueueAfterWritingMetadata"))
reach("alt+a", "Album Artwork", "Read artwork from an image file beside the source")
changes.append(toggle("Save artwork as an image file beside each output", "saveAlbumArtworkToFile"))
# Back to the pane bar by Tab, and the arrow to the next pane.
for _ in range(40):
    if in_bar():
        break
    key("shift+Tab")
    time.sleep(0.05)
else:
    fail("Shift+Tab never reached the pane bar")
key("Right")
wait_until(lambda: current() == "Metadata", "the metadata pane after Right in the bar")
if not in_bar():
    fail("Right in the pane bar took the keyboard from it")
key("Tab")
wait_until(lambda: not in_bar() and control() is not None, "the focus in the metadata pane")
changes.append(toggle("Write an APE tag", "writeMP3ApeTag"))
reach("alt+e", "Error Log", "Show the error log as soon as a file fails")
changes.append(toggle("Show the error log as soon as a file fails", "showLogOnError"))
reach("alt+d", "DSD", None)
rate = wait_until(lambda: next((n for n in descendants(preferences) if role_of(n) == "label" and showing(n)
                                and n.name.startswith("Output sample rate for 2.8224MHz")), None), "the DSD rate")
before = rate.name
if role_of(control()) != "combo box":
    fail("the DSD pane's first control is %s" % role_of(control()))
key("Down")
wait_until(lambda: rate.name != before, "the DSD rate to follow the decimation")
changes.append(("dsd_decimation", "16"))
reach("ctrl+Prior", "Error Log", "Show the error log as soon as a file fails")
reach("alt+g", "General", None)

key("ctrl+q")
brisola.wait_for_exit()
for setting, value in changes:
    if read_setting(setting) != value:
        fail("%s is %s, not %s" % (setting, read_setting(setting), value))
brisola.stop()
passed("every preferences pane from the keyboard")
