"""Tab walks the main window and the Preferences window in reading order,
left to right and top to bottom: from the toolbar through the queue, the
format's pop-ups and the list of output formats; from the pane bar through
the pane. Each next control is beside the last one to its right, or below
it."""

from desktop import *

source = os.path.join(ROOT, "tone.wav")
make_tone(source, 1)
set_settings({"destinationDirectory": ROOT, "outputSameAsSource": "false"})
brisola = Brisola(source)
focus_window(brisola.main_window)


def holder(node, window):
    """The control that holds the keyboard: a list's or table's item counts as the list."""
    parent = node.parent
    if parent is not None and role_of(parent) in ("list", "table", "tree", "tree table"):
        return parent
    return node


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def reads_after(previous, following):
    """following is beside previous to its right (their heights overlap by
    half the smaller one), or below it."""
    px, py, pw, ph = previous
    fx, fy, fw, fh = following
    overlap = min(py + ph, fy + fh) - max(py, fy)
    if overlap * 2 >= min(ph, fh):
        return fx >= px + pw // 2
    return fy >= py + ph // 2


def walk(window, what):
    """Presses Tab from the window's first control until the chain comes round;
    fails where a step goes back left on its row or up."""
    chain = []
    for _ in range(80):
        node = wait_until(lambda: focused(window), "the focus in " + what, limit=30)
        node = holder(node, window)
        if chain and chain[-1][0] == node:
            key("Tab")
            time.sleep(0.1)
            continue
        if any(seen == node for seen, _ in chain):
            break
        chain.append((node, tuple(extents(node))))
        key("Tab")
        time.sleep(0.1)
    else:
        fail("Tab never came round in " + what)
    if len(chain) < 3:
        fail("Tab reaches only %d controls in %s" % (len(chain), what))
    # The chain is a ring: read from its top left control round.
    start = min(range(len(chain)), key=lambda i: (chain[i][1][1], chain[i][1][0]))
    chain = chain[start:] + chain[:start]
    for (before, place), (after, next_place) in zip(chain, chain[1:]):
        if not reads_after(place, next_place):
            fail("in %s Tab goes from %s \"%s\" %s to %s \"%s\" %s" % (
                what, role_of(before), before.name, place, role_of(after), after.name, next_place))
    return [(role_of(node), node.name) for node, _ in chain]


# The main window, from the control that has the keyboard when it opens.
order = walk(brisola.main_window, "the main window")
names = [name for _, name in order]
print("main window:", order, flush=True)
if names[0] != "Encode" or "Queue" not in names or "Output Formats" not in names:
    fail("the main window's chain: %s" % order)
if names.index("Queue") > names.index("Output Formats"):
    fail("the queue comes after the output formats: %s" % order)

key("ctrl+comma")
preferences = wait_until(lambda: brisola.window("Brisola Preferences"), "the preferences window")
focus_window(preferences)
wait_until(lambda: focused(preferences), "the focus in the preferences")


def to_pane_bar():
    """Shift+Tab back to the pane bar, the first in the window's chain."""
    for _ in range(60):
        node = focused(preferences)
        if node is not None and role_of(node) == "page tab list":
            return
        key("shift+Tab")
        time.sleep(0.05)
    fail("Shift+Tab never reached the pane bar")


to_pane_bar()
print("preferences:", walk(preferences, "the General pane"), flush=True)
key("ctrl+Tab")
key("ctrl+Tab")
time.sleep(0.3)
to_pane_bar()
print("preferences:", walk(preferences, "the Queue pane"), flush=True)
brisola.stop()
passed("Tab follows the layout")
