"""The Metadata, Error Log and Help windows are windows to a screen reader
(frames, named by their titles, with the keyboard on a control of theirs
when they open); Help is a document whose headings are its children, and F1
opens it at the section of the window it was pressed in."""

from desktop import *

brisola = Brisola()
focus_window(brisola.main_window)


def opened(keys, title, from_window):
    if not from_window.getState().contains(pyatspi.STATE_ACTIVE):
        focus_window(from_window)
    key(keys)
    window = wait_until(lambda: brisola.window(title) if brisola.window(title) and showing(brisola.window(title))
                        else None, "the %s window" % title)
    if role_of(window) not in ("frame", "dialog"):
        fail("%s is a %s" % (title, role_of(window)))
    wait_until(lambda: window.getState().contains(pyatspi.STATE_ACTIVE), "%s to be active" % title)
    wait_until(lambda: focused(window), "the keyboard in %s" % title)
    return window


metadata = opened("ctrl+i", "Metadata", brisola.main_window)
log = opened("ctrl+l", "Error Log", metadata)
help_window = opened("F1", "Brisola Help", log)
document = wait_until(lambda: next((n for n in descendants(help_window) if role_of(n) == "document frame"), None),
                      "the manual as a document")
if document.name != "Brisola Manual":
    fail("the document is named %r" % document.name)
headings = [document.getChildAtIndex(i).name for i in range(document.childCount)
            if role_of(document.getChildAtIndex(i)) == "heading"]
for heading in ("Brisola Manual", "Adding files", "The metadata window", "The error log", "Preferences"):
    if heading not in headings:
        fail("no heading %r among %s" % (heading, headings))
text = document.queryText()
if "Brisola converts audio files to MP3" not in text.getText(0, 200):
    fail("the document's text: %r" % text.getText(0, 200))


def reading_position():
    caret = text.caretOffset
    return text.getText(caret, caret + 40)


# F1 from the error log opened the manual at its section.
wait_until(lambda: reading_position().startswith("The error log"), "the manual at \"The error log\" (%r)"
           % reading_position())
# From the metadata window, at its own (the windows over it closed first:
# without a window manager they all open at the same place).
key("ctrl+w")
wait_until(lambda: not showing(help_window), "the help window to close")
focus_window(log)
key("ctrl+w")
wait_until(lambda: not showing(log), "the error log to close")
focus_window(metadata)
wait_until(lambda: metadata.getState().contains(pyatspi.STATE_ACTIVE), "the metadata window active")
key("F1")
wait_until(lambda: reading_position().startswith("The metadata window"),
           "the manual at \"The metadata window\" (%r)" % reading_position())
brisola.stop()
passed("the auxiliary windows as windows, the manual as a document")
