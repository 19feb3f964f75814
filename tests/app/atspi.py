#!/usr/bin/python3
"""Reads and drives the running program through the AT-SPI accessibility bus.

Usage: atspi.py APP COMMAND NAME [TIMEOUT]
  text NAME    print the text of the showing control whose accessible name is NAME
  press NAME   run the default action (a click) of the showing control named NAME
  focus NAME   give the keyboard focus to the showing control named NAME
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


def main():
    app_name, command, name = sys.argv[1:4]
    timeout = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
    deadline = time.monotonic() + timeout
    acc = None
    while acc is None and time.monotonic() < deadline:
        acc = find(app_name, name, command == "text")
        if acc is None:
            time.sleep(0.2)
    if acc is None:
        print(f"no showing control named {name!r} in {app_name!r}", file=sys.stderr)
        return 1
    if command == "text":
        text = acc.queryText()
        print(text.getText(0, text.characterCount))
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
