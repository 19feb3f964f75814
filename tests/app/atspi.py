#!/usr/bin/python3
"""Reads and drives the running program through the AT-SPI accessibility bus.

Usage: atspi.py APP COMMAND NAME [TIMEOUT]
APP is the application's name on the bus, or NAME:PID for the one run by process PID when more
than one program of that name is up.
  text NAME    print the text of the showing control whose accessible name is NAME
  press NAME   run the default action (a click) of the showing control named NAME, and return
               once the click has happened (the pressed state is gone)
  focus NAME   give the keyboard focus to the showing control named NAME
  where NAME   print the screen position of the middle of the showing control named NAME
  expect NAME TEXT [TIMEOUT]
               wait until the text of the showing control named NAME reads TEXT; print the
               text last read (exit status 1 when it never read TEXT)
  state NAME STATE [TIMEOUT]
               wait until the showing control named NAME has the state STATE (enabled,
               focused, pressed...; !STATE: until it lacks it)
  boxes        print the title and texts of every dialog the program shows, one a line
  rows NAME    print the table named NAME: its column headers, then each row, the cells of a
               line joined by " | "
  current NAME print the row of the table named NAME that holds its selected cell, joined the
               same way
Controls on a hidden page are skipped, so the two navigator bars' buttons, which share their
names, are told apart by the page that is shown.
Exit status: 0 done; 1 the program's fault (no such control, a wrong text, a state never
reached); 75 the accessibility bus did not answer, which is the machinery's fault, not the
program's.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

BUS_FAILED = 75


class BusFailed(Exception):
    """The accessibility bus (the registry) did not answer."""


def states(acc):
    """The control's states as they are now: the client library keeps the states it was told of
    in a cache, which a state changed without an event (a button's pressed state) leaves stale."""
    acc.clear_cache()
    return acc.getState()


def showing(acc):
    try:
        return states(acc).contains(pyatspi.STATE_SHOWING)
    except GLib.Error:
        return False  # the control went away while it was looked at


def walk(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    try:
        children = list(acc)
    except GLib.Error:
        return  # the control went away while it was walked
    for child in children:
        yield from walk(child, depth + 1)


def has_text(acc):
    try:
        acc.queryText()
        return True
    except (NotImplementedError, GLib.Error):
        return False


def applications():
    """The applications on the bus; raises BusFailed when the registry does not answer."""
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        return list(desktop)
    except GLib.Error as error:
        raise BusFailed(str(error)) from error


def is_app(app, wanted):
    """Whether `app` is the application `wanted` names: NAME, or NAME:PID."""
    if app is None:
        return False
    name, _, pid = wanted.partition(":")
    return app.name == name and (not pid or app.get_process_id() == int(pid))


def find(app_name, name, want_text=False):
    """The first showing control named `name` (with a text, when `want_text`: the handicap box
    shares its name with the group box around it)."""
    for app in applications():
        try:
            if not is_app(app, app_name):
                continue
            for acc in walk(app):
                if acc.name == name and showing(acc) and (not want_text or has_text(acc)):
                    return acc
        except GLib.Error:
            continue  # the tree changed while it was walked: the caller looks again
    return None


def read_text(acc):
    text = acc.queryText()
    return text.getText(0, text.characterCount)


def expect(app_name, name, wanted, timeout):
    """Reads the control again until it shows the wanted text: the program may still be busy
    with the event that changes it."""
    deadline = time.monotonic() + timeout
    seen = None
    while True:
        acc = find(app_name, name, True)
        if acc is not None:
            try:
                seen = read_text(acc)
            except GLib.Error:
                pass  # the control went away while it was read: look again
            if seen == wanted:
                print(seen)
                return 0
        if time.monotonic() >= deadline:
            print(seen if seen is not None else f"<no showing control named {name!r}>")
            return 1
        time.sleep(0.2)


STATE_NAMES = {
    "enabled": pyatspi.STATE_ENABLED,
    "sensitive": pyatspi.STATE_SENSITIVE,
    "focused": pyatspi.STATE_FOCUSED,
    "pressed": pyatspi.STATE_PRESSED,
    "showing": pyatspi.STATE_SHOWING,
    "selected": pyatspi.STATE_SELECTED,
}


def wait_state(acc, state, present, timeout):
    """Waits until `acc` has (or, `present` false, lacks) `state`; True when it came."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            if states(acc).contains(state) == present:
                return True
        except GLib.Error:
            return False  # the control is gone
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)


def boxes(app_name):
    """One line for each dialog the program shows: its title and the texts of its labels."""
    for app in applications():
        try:
            if not is_app(app, app_name):
                continue
            windows = list(app)
        except GLib.Error:
            continue
        for window in windows:
            try:
                if window.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT):
                    continue
                if not showing(window):
                    continue
                texts = [window.name]
                for acc in walk(window):
                    if acc.getRole() == pyatspi.ROLE_LABEL and acc.name:
                        texts.append(acc.name)
                print(" | ".join(t.replace("\n", " ") for t in texts if t))
            except GLib.Error:
                continue  # the box closed while it was read
    return 0


def run(argv):
    app_name, command = argv[1:3]
    if command == "boxes":
        return boxes(app_name)
    name = argv[3]
    if command == "expect":
        timeout = float(argv[5]) if len(argv) > 5 else 20.0
        return expect(app_name, name, argv[4], timeout)
    if command == "state":
        wanted = argv[4]
        present = not wanted.startswith("!")
        state = STATE_NAMES[wanted.lstrip("!")]
        timeout = float(argv[5]) if len(argv) > 5 else 20.0
    else:
        timeout = float(argv[4]) if len(argv) > 4 else 20.0
    deadline = time.monotonic() + timeout
    acc = find(app_name, name, command == "text")
    while acc is None and time.monotonic() < deadline:
        time.sleep(0.2)
        acc = find(app_name, name, command == "text")
    if acc is None:
        print(f"no showing control named {name!r} in {app_name!r}", file=sys.stderr)
        return 1
    if command == "text":
        print(read_text(acc))
    elif command == "where":
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x + box.width // 2, box.y + box.height // 2)
    elif command == "rows":
        table = acc.queryTable()
        columns = range(table.nColumns)
        print(" | ".join(table.getColumnDescription(c) for c in columns))
        for r in range(table.nRows):
            print(" | ".join(table.getAccessibleAt(r, c).name for c in columns))
    elif command == "current":
        table = acc.queryTable()
        for r in range(table.nRows):
            cells = [table.getAccessibleAt(r, c) for c in range(table.nColumns)]
            if any(states(cell).contains(pyatspi.STATE_SELECTED) for cell in cells):
                print(" | ".join(cell.name for cell in cells))
                return 0
        print(f"no selected cell in {name!r}", file=sys.stderr)
        return 1
    elif command == "press":
        acc.queryAction().doAction(0)
        # The program answers the action at once and clicks the button from a timer; the
        # button stays pressed until then.
        if not wait_state(acc, pyatspi.STATE_PRESSED, False, timeout):
            print(f"{name!r} stayed pressed", file=sys.stderr)
            return 1
    elif command == "focus":
        if not acc.queryComponent().grabFocus():
            print(f"{name!r} did not take the focus", file=sys.stderr)
            return 1
    elif command == "state":
        if not wait_state(acc, state, present, max(0.0, deadline - time.monotonic())):
            print(f"{name!r} never became {wanted}", file=sys.stderr)
            return 1
    else:
        print(f"unknown command {command}", file=sys.stderr)
        return 2
    return 0


def main():
    try:
        return run(sys.argv)
    except BusFailed as error:
        print(f"the accessibility bus did not answer: {error}", file=sys.stderr)
        return BUS_FAILED


if __name__ == "__main__":
    sys.exit(main())
