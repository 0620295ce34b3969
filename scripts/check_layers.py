#!/usr/bin/env python3
"""Lists every #include that reaches from a folder into a higher layer.

The layers are the README's layout table: | layer | `folder/` | ... |. A folder may
include its own layer and lower ones; a unit test (*_test.cpp) may also include the
shared test helpers in testing/. Exit status 1 when any include breaks the order.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
ROW = re.compile(r"^\| (\d+) \| `([\w/]+)/` \|")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([\w/]+)/[^"]+"')


def layers():
    table = {}
    for line in (ROOT / "README.md").read_text(encoding="utf-8").splitlines():
        m = ROW.match(line)
        if m:
            table[m.group(2)] = int(m.group(1))
    return table


def folder_of(path, table):
    parts = path.relative_to(ROOT).parts
    return parts[0] if parts and parts[0] in table else None


def main():
    table = layers()
    if not table:
        print("check_layers: no layer table in README.md")
        return 1
    broken = []
    for path in sorted(ROOT.glob("*/**/*")):
        if path.suffix not in (".h", ".cpp") or "build" in path.relative_to(ROOT).parts[0]:
            continue
        own = folder_of(path, table)
        if own is None:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or m.group(1) not in table:
                continue
            if path.name.endswith("_test.cpp") and m.group(1) == "testing":
                continue
            if table[m.group(1)] > table[own]:
                broken.append(f"{path.relative_to(ROOT)}:{number}: {own}/ (layer {table[own]}) includes "
                              f"{m.group(1)}/ (layer {table[m.group(1)]})")
    for b in broken:
        print(b)
    if broken:
        print(f"check_layers: {len(broken)} include(s) against the layer order in README.md")
        return 1
    print(f"check_layers: {len(table)} folders, every include follows the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
