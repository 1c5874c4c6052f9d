#!/usr/bin/python3
# Prints the accessibility tree that the running client shows over AT-SPI, one object a line:
#   <depth> <role>|<name>|<states>|<live>|<text>|
# states: the comma-joined subset of focusable, focused, pressed, checked, disabled (no
# "enabled"/"sensitive"); live: the object's own or inherited live-region politeness, if any.
# Needs Debian's python3-pyatspi; run with /usr/bin/python3 inside the AT-SPI bus of the test.
# Argument: the client's process id.
import sys

import pyatspi

MAX_NODES = 5000
MAX_DEPTH = 80


def states_of(obj):
    s = obj.getState()
    out = []
    for name, st in (
        ("focusable", pyatspi.STATE_FOCUSABLE),
        ("focused", pyatspi.STATE_FOCUSED),
        ("pressed", pyatspi.STATE_PRESSED),
        ("checked", pyatspi.STATE_CHECKED),
    ):
        if s.contains(st):
            out.append(name)
    if not s.contains(pyatspi.STATE_SENSITIVE) or not s.contains(pyatspi.STATE_ENABLED):
        out.append("disabled")
    return ",".join(out)


def live_of(obj):
    try:
        attrs = dict(a.split(":", 1) for a in obj.getAttributes() if ":" in a)
    except Exception:
        return ""
    return attrs.get("live") or attrs.get("container-live") or ""


def text_of(obj):
    try:
        t = obj.queryText()
        return t.getText(0, min(t.characterCount, 200))
    except Exception:
        return ""


def main():
    # Only the application of this process id: earlier clients of the same run may still be
    # listed, and asking them anything waits for a reply that never comes.
    pid = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    desktop = pyatspi.Registry.getDesktop(0)
    count = 0
    seen = set()

    def walk(obj, depth):
        nonlocal count
        if obj is None or count >= MAX_NODES or depth > MAX_DEPTH:
            return
        key = (obj.getApplication().id if obj.getApplication() else 0, obj.path) if hasattr(obj, "path") else id(obj)
        if key in seen:
            return
        seen.add(key)
        count += 1
        name = (obj.name or "").replace("\n", " ").replace("|", "/")
        text = text_of(obj).replace("\n", " ").replace("|", "/").replace("\ufffc", "")
        print(f"{depth} {obj.getRoleName()}|{name}|{states_of(obj)}|{live_of(obj)}|{text}|")
        for i in range(obj.childCount):
            try:
                walk(obj.getChildAtIndex(i), depth + 1)
            except Exception as e:  # an object that went away while walking
                print(f"{depth + 1} error|{e}||")

    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        if pid:
            try:
                if app.get_process_id() != pid:
                    continue
            except Exception:
                continue
        print(f"app {app.name}")
        walk(app, 0)


main()
