"""The output format chosen in the window is the one the next launch starts
with, after quitting with Ctrl+Q."""

from desktop import *

brisola = Brisola()
method = brisola.wait_for_labelled("combo box", "Bitrate Method")
click(method)   # opens its menu
brisola.wait_for("list item", "VBR")
key("v")        # the menu's keyboard search picks "VBR"
key("Return")
brisola.wait_for("label", "VBR Quality")
focus(brisola.wait_for("push button", "Encode"))
key("ctrl+q")
brisola.wait_for_exit("Ctrl+Q to quit")
brisola.stop()
if read_setting("method") != "2":
    fail("the bitrate method was stored as %r" % read_setting("method"))

again = Brisola()
again.wait_for("label", "VBR Quality")
again.stop()
passed("a format surviving a restart")
