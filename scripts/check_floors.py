#!/usr/bin/env python3
"""Checks that no source file includes a header of a higher floor.

Each folder of the program is a floor; a file may include headers of its own
floor and of the floors below it, never of one above or beside it. A test
folder named after a floor (tests/run, tests/driver, ...) may include that
floor and the floors below it, its own files and tests/support; the other
test folders (golden, alloc, stress, search, bench, fuzz, support) may
include any floor. Prints every include that breaks the order, with its file
and line, and exits with status 1 when there is one.
"""
import re
import subprocess
import sys
from pathlib import Path

# The floors and the floors directly beneath each: the order, written once.
#   run < data, model, estimation, report < driver < analysis < results < command
#   run < import < results
# The report also reads the data's layout (report -> data).
BENEATH = {
    "run": [],
    "data": ["run"],
    "model": ["run"],
    "estimation": ["run"],
    "report": ["data", "run"],
    "driver": ["data", "model", "estimation", "report"],
    "analysis": ["driver"],
    "import": ["run"],
    "results": ["analysis", "import"],
    "command": ["results"],
}


def reachable(floor):
    """The floor and every floor below it."""
    seen, todo = set(), [floor]
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo.extend(BENEATH[f])
    return seen


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def allowed(path):
    """The folders (floors, or tests/...) that `path` may include from."""
    parts = path.split("/")
    if parts[0] in BENEATH:
        return reachable(parts[0]), set()
    if parts[0] == "tests" and len(parts) > 2:
        folder = parts[1]
        own = {"tests/support", "tests/" + folder}
        if folder in BENEATH:
            return reachable(folder), own
        return set(BENEATH), {"tests/" + f for f in [folder, "support"]} | own
    return set(BENEATH), set()


def main():
    root = Path(__file__).resolve().parent.parent
    files = subprocess.run(["git", "ls-files", "*.cpp", "*.h", "*.inc"], cwd=root, check=True,
                           capture_output=True, text=True).stdout.split()
    faults = 0
    for name in files:
        floors, tests = allowed(name)
        text = (root / name).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            head = target.split("/")[0]
            if head == "tests":
                ok = "/".join(target.split("/")[:2]) in tests
            elif head in BENEATH:
                ok = head in floors
            else:
                ok = False
            if not ok:
                print(f"{name}:{number}: includes {target}, which is not on its floor "
                      f"or below it")
                faults += 1
    if faults:
        print(f"check_floors: {faults} include(s) against the order of the floors")
        return 1
    print(f"check_floors: {len(files)} files, every include on its own floor or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
