"""The real desktop program under the private X server and D-Bus session that
run-scenario prepares, found and pressed through its accessibility tree as a
screen reader does. Every wait is for a condition, with a generous limit for
a loaded machine."""

import hashlib
import os
import shutil
import subprocess
import sys
import time

import pyatspi

BINARY = os.environ["BRISOLA_BINARY"]
ROOT = os.environ["SCENARIO_ROOT"]
LIMIT = float(os.environ.get("SCENARIO_LIMIT", "120"))

_bus_launcher = None


def fail(message):
    print("FAILED: " + message, flush=True)
    sys.exit(1)


def wait_until(condition, what, limit=LIMIT):
    """Polls condition() until it gives a value other than None and False
    (an accessible object without children counts as false in Python)."""
    deadline = time.monotonic() + limit
    while True:
        try:
            value = condition()
        except Exception:  # an object that went away while it was read
            value = None
        if value is not None and value is not False:
            return value
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(0.1)


def start_accessibility_bus():
    global _bus_launcher
    if _bus_launcher is None:
        _bus_launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fixture(program, arguments, output):
    """Runs a program that makes the file output (one of its arguments), once
    per build tree: the file is kept in the build's fixture cache under the
    command (the output by its name only, as every scenario's folder differs)
    and copied from there by every later scenario that gives the same
    command. Each writes the cache under a name of its own and renames it
    into place, so that scenarios running at once may make the same file."""
    key = hashlib.sha256("\0".join(["scenario", shutil.which(program) or program] +
                                     [os.path.basename(a) if a == output else a for a in arguments])
                         .encode()).hexdigest()
    cache = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(BINARY))), "test-fixture-cache")
    cached = os.path.join(cache, key)
    if os.path.isfile(cached):
        shutil.copyfile(cached, output)
        return
    subprocess.run([program, *arguments], check=True)
    os.makedirs(cache, exist_ok=True)
    partial = "%s.%d.partial" % (cached, os.getpid())
    shutil.copyfile(output, partial)
    os.replace(partial, cached)


def sox(*arguments):
    subprocess.run(["sox", *arguments], check=True)


def make_tone(path, seconds):
    fixture("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", str(seconds), "sine", "440"], path)


def set_settings(values):
    """Writes settings into the private store before the program starts."""
    folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "Brisola")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "Brisola.conf")
    lines = []
    if os.path.exists(path):
        with open(path) as existing:
            lines = [line.rstrip("\n") for line in existing if line.strip() and not line.startswith("[General]")]
    keys = {line.split("=", 1)[0]: line for line in lines}
    for key, value in values.items():
        keys[key] = "%s=%s" % (key, value)
    with open(path, "w") as store:
        store.write("[General]\n" + "\n".join(keys.values()) + "\n")


def read_setting(key):
    path = os.path.join(os.environ["XDG_CONFIG_HOME"], "Brisola", "Brisola.conf")
    if not os.path.exists(path):
        return None
    with open(path) as store:
        for line in store:
            if line.startswith(key + "="):
                return line.split("=", 1)[1].strip()
    return None


def descendants(root, pruned=None):
    """root and everything below it (below a node that pruned(node) picks, nothing)."""
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        try:
            if pruned is not None and pruned(node):
                continue
            count = node.childCount
        except Exception:
            continue
        for i in range(count - 1, -1, -1):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                child = None
            if child is not None:
                stack.append(child)


def label_names(node, labels_only=False):
    """The texts of the labels that name node (with labels_only, not the
    frames of groups around it, which Qt counts too)."""
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target is not None and (not labels_only or role_of(target) == "label"):
                    names.append(target.name)
    return names


def role_of(node):
    return node.getRoleName()


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


class Brisola:
    """One run of the desktop program."""

    def __init__(self, *paths, first_run_done=True):
        start_accessibility_bus()
        if first_run_done:
            set_settings({"firstRun": "false"})
        self.log = open(os.path.join(ROOT, "brisola-%d.log" % time.monotonic_ns()), "w")
        self.process = subprocess.Popen([BINARY, *paths], stdout=self.log, stderr=subprocess.STDOUT)
        self.app = wait_until(self._application, "the application on the accessibility bus")
        self.main_window = wait_until(lambda: self.window("Brisola", prefix=True), "the main window")

    def _application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name.lower() == "brisola":
                try:
                    if app.get_process_id() == self.process.pid:
                        return app
                except Exception:
                    return app
        return None

    def windows(self):
        found = []
        for i in range(self.app.childCount):
            try:
                window = self.app.getChildAtIndex(i)
            except Exception:
                window = None
            if window is not None:
                found.append(window)
        return found

    def window(self, name, prefix=False):
        for window in self.windows():
            if window is not None and (window.name == name or (prefix and window.name.startswith(name))):
                return window
        return None

    def find(self, role, name, root=None, visible=True):
        """The first control of that role and name (a window by default: all)."""
        roots = [root] if root is not None else self.windows()
        for top in roots:
            for node in descendants(top):
                try:
                    if role_of(node) == role and node.name == name and (not visible or showing(node)):
                        return node
                except Exception:
                    continue
        return None

    def labelled(self, role, label):
        """The control of that role that the label names (a screen reader
        reads the label for it: Qt names a pop-up by its current item)."""
        for window in self.windows():
            for node in descendants(window):
                try:
                    if role_of(node) == role and showing(node) and label in label_names(node):
                        return node
                except Exception:
                    continue
        return None

    def wait_for_labelled(self, role, label):
        return wait_until(lambda: self.labelled(role, label), "%s labelled \"%s\"" % (role, label))

    def wait_for(self, role, name, root=None):
        return wait_until(lambda: self.find(role, name, root), "%s \"%s\"" % (role, name))

    def alert(self, text):
        """The alert whose text contains text."""
        def find_alert():
            for window in self.windows():
                for node in descendants(window):
                    try:
                        if role_of(node) in ("label", "text") and text in (node.name or "") and showing(node):
                            return window
                    except Exception:
                        continue
            return None
        return wait_until(find_alert, "the alert \"%s\"" % text)

    def press(self, node):
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i).lower() in ("press", "click", "activate", "toggle"):
                action.doAction(i)
                return
        fail("%s has no press action" % node.name)

    def exited(self):
        return self.process.poll() is not None

    def wait_for_exit(self, what="the program to end"):
        wait_until(self.exited, what)
        return self.process.returncode

    def stop(self):
        if not self.exited():
            self.process.kill()
            self.process.wait()
        self.log.close()


def click(node):
    """A mouse click in the middle of node."""
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2), "click", "1"],
                   check=True)


def focus_window_at(x, y):
    """Gives the X input focus to the window at that point of the screen
    (there is no window manager to do that). A move to where the pointer
    already is would never end with --sync (xdotool waits for a motion that
    does not come), so the pointer moves only when it is elsewhere."""
    def pointer():
        location = subprocess.run(["xdotool", "getmouselocation", "--shell"], check=True, capture_output=True,
                                  text=True).stdout
        return dict(line.split("=", 1) for line in location.split())
    here = pointer()
    if (here["X"], here["Y"]) != (str(x), str(y)):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
    window = pointer()["WINDOW"]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)


def focus_window(window):
    """Gives the keyboard to a window (the frame of the accessibility tree)."""
    x, y, width, height = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    focus_window_at(x + width // 2, y + height // 2)
    wait_until(lambda: window.getState().contains(pyatspi.STATE_ACTIVE), "%s to be active" % window.name, limit=30)


def within(node, ancestor):
    while node is not None:
        if node == ancestor:
            return True
        node = node.parent
    return False


def focus(node):
    """Gives the keyboard to node: its window gets the X input focus, then the
    control the focus within it (a list or table has it when one of its
    items has)."""
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    focus_window_at(x + width // 2, y + height // 2)
    node.queryComponent().grabFocus()

    def has_focus():
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return True
        if role_of(node) in ("list", "table", "tree", "tree table"):
            for child in descendants(node):
                if child != node and child.getState().contains(pyatspi.STATE_FOCUSED):
                    return True
        return False
    wait_until(has_focus, "the focus on %s" % node.name, limit=30)


def key(keys):
    """Types keys (xdotool's names: "ctrl+q", "Escape", "space") through the X
    server's test extension, to the control that has the focus."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True)


def passed(name):
    print("1 passed, 0 failed: " + name, flush=True)


def type_text(text):
    """Types text into the control that has the focus, one key at a time."""
    subprocess.run(["xdotool", "type", "--clearmodifiers", "--delay", "15", text], check=True)


def focused(root):
    """The control within root that has the keyboard focus, if any. Qt marks
    more than that focused: the current page tab of a tab bar, the last item
    of a pop-up's menu and the current item of every list and table (which
    has the focus only when its list has); those are passed over."""
    for node in descendants(root, pruned=lambda node: role_of(node) == "combo box"):
        try:
            if role_of(node) == "page tab" or not node.getState().contains(pyatspi.STATE_FOCUSED):
                continue
            parent = node.parent
            if (parent is not None and role_of(parent) in ("list", "table", "tree", "tree table")
                    and not parent.getState().contains(pyatspi.STATE_FOCUSED)):
                continue
            return node
        except Exception:
            continue
    return None


def tab_to(window, role, name, limit=60):
    """Presses Tab until the control of that role and name has the focus."""
    for _ in range(limit):
        node = focused(window)
        if node is not None and role_of(node) == role and node.name == name:
            return node
        key("Tab")
        time.sleep(0.05)
    fail("Tab never reached %s \"%s\"" % (role, name))


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def tab_into(window, name, limit=60):
    """Presses Tab until the control named name, or an item of it, has the
    focus (a list or table reports the focus on its current item)."""
    for _ in range(limit):
        node = focused(window)
        if node is not None and (node.name == name or (node.parent is not None and node.parent.name == name)):
            return node
        key("Tab")
        time.sleep(0.05)
    fail("Tab never reached \"%s\"" % name)
