#!/usr/bin/python3
"""Reads and drives the running program through the AT-SPI accessibility bus.

Usage: atspi.py APP COMMAND NAME [TIMEOUT]
  text NAME    print the text of the showing control whose accessible name is NAME
  press NAME   run the default action (a click) of the showing control named NAME
  focus NAME   give the keyboard focus to the showing control named NAME
  where NAME   print the screen position of the middle of the showing control named NAME
  expect NAME TEXT [TIMEOUT]
               wait until the text of the showing control named NAME reads TEXT; print the
               text last read (exit status 1 when it never read TEXT)
Controls on a hidden page are skipped, so the two navigator bars' buttons, which share their
names, are told apart by the page that is shown. Exit status 1 when no such control shows up.
"""
import sys
import time

import pyatspi


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    try:
        children = list(acc)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def has_text(acc):
    try:
        acc.queryText()
        return True
    except NotImplementedError:
        return False


def find(app_name, name, want_text=False):
    """The first showing control named `name` (with a text, when `want_text`: the handicap box
    shares its name with the group box around it)."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != app_name:
            continue
        for acc in walk(app):
            if acc.name == name and showing(acc) and (not want_text or has_text(acc)):
                return acc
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
        try:
            acc = find(app_name, name, True)
            if acc is not None:
                seen = read_text(acc)
                if seen == wanted:
                    print(seen)
                    return 0
        except Exception:
            pass  # a control that goes away while it is read: look again
        if time.monotonic() >= deadline:
            print(seen if seen is not None else f"<no showing control named {name!r}>")
            return 1
        time.sleep(0.2)


def main():
    app_name, command, name = sys.argv[1:4]
    if command == "expect":
        timeout = float(sys.argv[5]) if len(sys.argv) > 5 else 20.0
        return expect(app_name, name, sys.argv[4], timeout)
    timeout = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
    deadline = time.monotonic() + timeout
    acc = None
    while acc is None and time.monotonic() < deadline:
        try:
            acc = find(app_name, name, command == "text")
        except Exception:
            acc = None  # the tree changed while it was walked: look again
        if acc is None:
            time.sleep(0.2)
    if acc is None:
        print(f"no showing control named {name!r} in {app_name!r}", file=sys.stderr)
        return 1
    if command == "text":
        print(read_text(acc))
    elif command == "where":
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x + box.width // 2, box.y + box.height // 2)
    elif command == "press":
        acc.queryAction().doAction(0)
    elif command == "focus":
        if not acc.queryComponent().grabFocus():
            print(f"{name!r} did not take the focus", file=sys.stderr)
            return 1
    else:
        print(f"unknown command {command}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
