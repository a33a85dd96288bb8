#!/usr/bin/python3
"""Drives the running main window over the accessibility bus the way a
screen reader user would: finds the job list's first row by its name,
selects it, presses "Start now" by name and reads the completion window.

Usage: drive_main_window.py FIRST_FILE_NAME [TIMEOUT_SECONDS]
Prints the completion window's text; exits 0 when every step worked."""

import sys
import time

import pyatspi

APP_NAME = "Tavelo PSP Video Converter"
MAIN_CAPTION = "Tavelo PSP Video Converter"
DONE_CAPTION = "Information"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, find, deadline):
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree changes while it is read
            found = None
        if found is not None:
            return found
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def the_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == APP_NAME:
            return app
    return None


def find(root, role, name=None):
    """The first node under root (breadth first) with the role and name.
    Combo boxes are not opened: their popups hold only their entries."""
    queue = [root]
    while queue:
        node = queue.pop(0)
        for child in node:
            if child is None:
                continue
            child_role = child.getRole()
            if child_role == role and (name is None or child.name == name):
                return child
            if child_role != pyatspi.ROLE_COMBO_BOX:
                queue.append(child)
    return None


def top_window(app, caption):
    for window in app:
        if window is not None and window.name == caption and window.getState().contains(pyatspi.STATE_SHOWING):
            return window
    return None


def main():
    first_file = sys.argv[1]
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    deadline = time.monotonic() + timeout

    app = wait_for("the program on the accessibility bus", the_app, deadline)
    window = wait_for("the main window", lambda: top_window(app, MAIN_CAPTION), deadline)
    job_list = wait_for("the job list", lambda: find(window, pyatspi.ROLE_LIST, name="Job list"), deadline)

    def two_rows():
        rows = [job_list.getChildAtIndex(i) for i in range(job_list.childCount)]
        rows = [r for r in rows if r is not None and r.getRole() == pyatspi.ROLE_LIST_ITEM]
        return rows if len(rows) == 2 else None

    rows = wait_for("two rows in the job list", two_rows, deadline)
    first = next((r for r in rows if first_file in r.name), None)
    if first is None:
        fail("no row is named after %s: %s" % (first_file, [r.name for r in rows]))
    if rows.index(first) != 0:
        fail("the row of %s is not the first" % first_file)

    # Lists offer their selection through the table interface.
    interfaces = pyatspi.listInterfaces(job_list)
    if "Selection" in interfaces:
        job_list.querySelection().selectChild(first.getIndexInParent())
    elif "Table" in interfaces:
        job_list.queryTable().addRowSelection(first.getIndexInParent())
    else:
        fail("the job list offers no way to select a row: %s" % interfaces)
    wait_for("the first row to show as selected",
             lambda: True if first.getState().contains(pyatspi.STATE_SELECTED) else None, deadline)
    print("selected: " + first.name.replace("\n", " | "), flush=True)

    start = wait_for('the "Start now" button',
                     lambda: find(window, pyatspi.ROLE_PUSH_BUTTON, name="Start now"), deadline)
    action = start.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    press = names.index("Press") if "Press" in names else 0
    action.doAction(press)
    print("pressed: Start now", flush=True)

    done = wait_for("the completion window", lambda: top_window(app, DONE_CAPTION), deadline)
    text = done.description
    if not text:
        heading = find(done, pyatspi.ROLE_LABEL)
        text = heading.name if heading is not None else ""
    print("completion: " + text, flush=True)
    if not text:
        fail("the completion window says nothing")
    close = find(done, pyatspi.ROLE_PUSH_BUTTON, name="Cancel")
    if close is not None:
        close.queryAction().doAction(0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
