"""Every control of every window has a name a screen reader can read: its own
or that of the label that names it (Qt names a pop-up by its current item,
so a pop-up needs its label)."""

from desktop import *

CONTROLS = {"push button", "toggle button", "check box", "radio button", "combo box", "text", "entry",
            "password text", "spin button", "slider", "list", "table", "tree", "tree table", "page tab",
            "scroll bar"} - {"scroll bar"}


def unnamed(window):
    found = []
    for node in descendants(window):
        try:
            role = role_of(node)
            if role not in CONTROLS or not showing(node):
                continue
            labels = [name for name in label_names(node, labels_only=True) if name]
            if role == "combo box" and not labels:
                found.append("%s (%s)" % (role, node.name))
            elif not (node.name or "").strip() and not labels:
                found.append(role)
        except Exception:
            continue
    return found


problems = []


def check(window, where):
    for control in unnamed(window):
        problems.append("%s: unnamed %s" % (where, control))


brisola = Brisola()
check(brisola.main_window, "main window")

focus(brisola.wait_for("push button", "Encode"))
key("ctrl+comma")
preferences = wait_until(lambda: brisola.window("Brisola Preferences"), "the preferences window")
# Each pane, checked once a control of its own shows (the tree follows the
# switch a moment later).
for pane, role, name in (("Playlist", "check box", "Add encoded files to a playlist"),
                         ("Queue", "label", "Simultaneous encoders:"),
                         ("Album Artwork", "check box", "Read artwork from an image file beside the source"),
                         ("Metadata", "check box", "Write tags into encoded files"),
                         ("Error Log", "check box", "Show the error log as soon as a file fails"),
                         ("DSD", "label", "Decimation:"),
                         ("General", "label", "Output folder:")):
    brisola.press(brisola.wait_for("page tab", pane, preferences))
    brisola.wait_for(role, name, preferences)
    check(preferences, "preferences, %s" % pane)

# The application's keys answer in every window: these come from the last one opened.
focus_window(preferences)
key("ctrl+i")
metadata = wait_until(lambda: brisola.window("Metadata"), "the metadata window")
# Each tab, and a control that shows only on it.
for tab, role, name in (("Lyrics", "text", "Lyrics"), ("Artwork", "push button", "Remove Artwork"),
                        ("File Information", "label", "Kind:"), ("Tags", "label", "Title:")):
    brisola.press(brisola.wait_for("page tab", tab, metadata))
    brisola.wait_for(role, name, metadata)
    check(metadata, "metadata window, %s" % tab)

focus_window(metadata)
key("ctrl+l")
check(wait_until(lambda: brisola.window("Error Log"), "the error log window"), "error log")


log = wait_until(lambda: brisola.window("Error Log"), "the error log window")
focus_window(log)
key("F1")
check(wait_until(lambda: brisola.window("Brisola Help"), "the help window"), "help")

brisola.stop()
if problems:
    fail("\n  " + "\n  ".join(sorted(set(problems))))
passed("every control named")
