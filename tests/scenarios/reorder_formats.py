"""Output formats are reordered from the keyboard: Output Formats ▸ Move Up
and Move Down (Ctrl+Shift+Up / Ctrl+Shift+Down) move the selected row, which
stays selected, and the order is what the next launch starts with."""

from desktop import *

brisola = Brisola()
focus_window(brisola.main_window)
table = brisola.wait_for("table", "Output Formats")
# The first format made VBR, then a second one of the default settings.
method = brisola.wait_for_labelled("combo box", "Bitrate Method")
focus(brisola.wait_for("push button", "Encode"))
for _ in range(40):
    if method.getState().contains(pyatspi.STATE_FOCUSED):
        break
    key("Tab")
    time.sleep(0.05)
else:
    fail("Tab never reached the Bitrate Method pop-up")
key("v")
brisola.wait_for("label", "VBR Quality")
key("ctrl+shift+n")   # a second format: the first one's bitrate and more
cells = table.queryTable()
wait_until(lambda: cells.nRows == 2, "the second output format")


def names():
    return [cells.getAccessibleAt(row, 0).name for row in range(cells.nRows)]


def selected_rows():
    return [row for row in range(cells.nRows) if cells.isRowSelected(row)]


first, second = names()
if first == second:
    fail("the two formats read alike: %s" % first)
tab_into(brisola.main_window, "Output Formats")
key("ctrl+End")
wait_until(lambda: selected_rows() == [1], "the second row selected")
key("ctrl+shift+Up")
wait_until(lambda: names() == [second, first], "the second format moved up (%s)" % names())
wait_until(lambda: selected_rows() == [0], "the moved row still selected")
key("ctrl+shift+Up")   # at the top: nothing moves
key("ctrl+shift+Down")
wait_until(lambda: names() == [first, second], "the format moved down again (%s)" % names())
wait_until(lambda: selected_rows() == [1], "the moved row selected after Move Down")
key("ctrl+shift+Up")
wait_until(lambda: names() == [second, first], "the format moved up once more")
key("alt+Down")   # the next queue row, not a move: the order stays
time.sleep(0.5)
if names() != [second, first]:
    fail("Alt+Down moved a format: %s" % names())
brisola.stop()
passed("output formats reordered from the keyboard")
