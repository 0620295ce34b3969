#!/usr/bin/env python3
"""Lists every #include and every CMake link that reaches from a folder into a higher layer.

The layers are the README's layout table: | layer | `folder/` | ... |. A folder may
include and link its own layer and lower ones; a unit test (*_test.cpp, or a test
executable) and a fuzz target (*_fuzz.cpp) may also use the shared test helpers and
the oracles in testing/. Exit status 1 when any
include or link breaks the order.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
ROW = re.compile(r"^\| (\d+) \| `([\w/]+)/` \|")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([\w/]+)/[^"]+"')
# A CMake command with its arguments; the project's calls nest no parentheses.
COMMAND = re.compile(r"\b(\w+)\s*\(([^()]*)\)")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE"}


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


def cmake_files(table):
    for path in sorted(ROOT.glob("*/**/CMakeLists.txt")):
        own = folder_of(path, table)
        if own is not None:
            text = "\n".join(line.split("#", 1)[0] for line in path.read_text(encoding="utf-8").splitlines())
            yield path, own, text


def commands(text):
    for m in COMMAND.finditer(text):
        yield m.group(1), m.group(2).split(), text.count("\n", 0, m.start()) + 1


def library_folders(table):
    """Every library target the project defines, by the folder that defines it."""
    owner = {}
    for _, own, text in cmake_files(table):
        for name, args, _ in commands(text):
            if name == "hisabot_library" and args:
                owner["hisabot_" + args[0]] = own
            elif name == "add_library" and args:
                owner[args[0]] = own
    return owner


def links(name, args):
    """(the linking target, the libraries it links) of one CMake command, or None."""
    if name in ("target_link_libraries", "hisabot_fuzz") and args:
        return args[0], [a for a in args[1:] if a not in LINK_KEYWORDS]
    if name in ("hisabot_library", "hisabot_test") and "DEPS" in args:
        deps = args[args.index("DEPS") + 1:]
        cut = [i for i, a in enumerate(deps) if a.isupper()]
        target = ("hisabot_" if name == "hisabot_library" else "") + args[0]
        return target, deps[:cut[0]] if cut else deps
    return None


def broken_links(table):
    owner = library_folders(table)
    broken = []
    for path, own, text in cmake_files(table):
        for name, args, number in commands(text):
            found = links(name, args)
            if found is None:
                continue
            target, libraries = found
            for lib in libraries:
                folder = owner.get(lib)
                if folder is None or table[folder] <= table[own]:
                    continue
                if folder == "testing" and (name in ("hisabot_test", "hisabot_fuzz") or target.endswith("_test")):
                    continue
                broken.append(f"{path.relative_to(ROOT)}:{number}: {own}/ (layer {table[own]}) links "
                              f"{lib} of {folder}/ (layer {table[folder]})")
    return broken


def main():
    table = layers()
    if not table:
        print("check_layers: no layer table in README.md")
        return 1
    broken = broken_links(table)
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
            if path.name.endswith(("_test.cpp", "_fuzz.cpp")) and m.group(1) == "testing":
                continue
            if table[m.group(1)] > table[own]:
                broken.append(f"{path.relative_to(ROOT)}:{number}: {own}/ (layer {table[own]}) includes "
                              f"{m.group(1)}/ (layer {table[m.group(1)]})")
    for b in broken:
        print(b)
    if broken:
        print(f"check_layers: {len(broken)} include(s) or link(s) against the layer order in README.md")
        return 1
    print(f"check_layers: {len(table)} folders, every include and link follows the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
