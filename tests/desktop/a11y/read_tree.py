#!/usr/bin/python3
# Reads a running program's accessibility tree over AT-SPI as a screen reader does (through
# libatspi), for the desktop end-to-end tests. Run on a private session bus:
#
#   read_tree.py <ready file>... -- <program and its arguments>
#
# Says on the bus that a screen reader is on (as a reader does when it starts), starts the program,
# and for each ready file in turn waits until the program has written its process id there, prints
# that application's tree and removes the file (the program's script waits for that before it goes
# on). Ends with the program's status, or 3 when the program or its tree did not appear in time.
#
# One line a node, indented two spaces a level:
#   <role> "<name>" [<state> ...] desc="<description>" text="<text>" value=<value> actions=<a|b>
#   index=<i of n>
# (the text, value and actions only where the node has those interfaces); each tree starts with a
# line "== <ready file>" and ends with "== end".
import os
import signal
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("Gio", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# The interface getters this version of libatspi marks as old still read what a reader reads.
warnings.simplefilter("ignore", DeprecationWarning)

LIMIT = 120  # seconds for each wait

STATES = {
    Atspi.StateType.CHECKABLE: "checkable",
    Atspi.StateType.CHECKED: "checked",
    Atspi.StateType.SELECTABLE: "selectable",
    Atspi.StateType.SELECTED: "selected",
    Atspi.StateType.FOCUSABLE: "focusable",
    Atspi.StateType.FOCUSED: "focused",
    Atspi.StateType.SHOWING: "showing",
    Atspi.StateType.PRESSED: "pressed",
    Atspi.StateType.EDITABLE: "editable",
    Atspi.StateType.ACTIVE: "active",
}


def quoted(text):
    return '"' + (text or "").replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def say_reader_is_on():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                         GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def line(node, depth, index, count):
    parts = [node.get_role_name().replace(" ", "-"), quoted(node.get_name())]
    states = node.get_state_set()
    parts += [word for state, word in STATES.items() if states.contains(state)]
    parts.append("desc=" + quoted(node.get_description()))
    text = node.get_text_iface()
    if text is not None:
        parts.append("text=" + quoted(text.get_text(0, text.get_character_count())))
    value = node.get_value_iface()
    if value is not None:
        parts.append("value=%g" % value.get_current_value())
    action = node.get_action_iface()
    if action is not None:
        names = [action.get_action_name(i) for i in range(action.get_n_actions())]
        parts.append("actions=" + "|".join(names))
    parts.append("index=%d of %d" % (index, count))
    return "  " * depth + " ".join(parts)


def dump(node, depth, index, count, out):
    if node is None or depth > 60:
        return
    out.append(line(node, depth, index, count))
    n = node.get_child_count()
    for i in range(n):
        dump(node.get_child_at_index(i), depth + 1, i + 1, n, out)


def read(ready, child, pids):
    for path in ready:
        deadline = time.monotonic() + LIMIT
        while not os.path.exists(path):
            if child.poll() is not None or time.monotonic() > deadline:
                print("read_tree: no " + path, file=sys.stderr)
                return 3
            time.sleep(0.05)
        with open(path) as f:
            pid = int(f.read().strip() or 0)
        pids.append(pid)
        app = None
        while app is None and time.monotonic() < deadline:
            app = application(pid)
            if app is None:
                time.sleep(0.1)
        if app is None:
            print("read_tree: the program is not on the accessibility bus", file=sys.stderr)
            return 3
        app.clear_cache()
        out = ["== " + path]
        dump(app, 0, 1, 1, out)
        out.append("== end")
        print("\n".join(out), flush=True)
        os.remove(path)
    return 0


def main():
    args = sys.argv[1:]
    split = args.index("--")
    ready, program = args[:split], args[split + 1:]
    Atspi.init()
    say_reader_is_on()
    child = subprocess.Popen(program)
    pids = []
    try:
        failed = read(ready, child, pids)
    except BaseException:
        stop(child, pids)
        raise
    if failed:
        stop(child, pids)
        return failed
    return child.wait()


def stop(child, pids):
    # The program first (its virtual X server goes with it), then what started it.
    for pid in pids[-1:]:
        if pid > 0 and child.poll() is None:
            os.kill(pid, signal.SIGTERM)
    try:
        child.wait(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()


if __name__ == "__main__":
    sys.exit(main())
