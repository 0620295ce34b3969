"""The add-on's text read as definitions with their attributes, formulas, starting values and field tags."""
import functools
import re
from dataclasses import dataclass, field

from .catalogue import FIELD_TAG_PATTERN

HEADER = re.compile(r"^\[([#!*]?)([A-Za-z ]+?)\s*:\s*(.+?)\s*\]$")


@dataclass
class Definition:
    mod: str
    kind: str
    name: str
    line: int
    attrs: list = field(default_factory=list)  # (parts, line number), parts split at " : "

    def values(self, key):
        return [parts[1:] for parts, _ in self.attrs if parts[0].lower() == key.lower()]

    def first(self, key):
        found = self.values(key)
        return " : ".join(found[0]) if found else None


def split_parts(text):
    """Splits at " : " outside double quotes."""
    if '"' not in text:
        return [part.strip() for part in text.split(" : ")]
    parts, start, quoted, i = [], 0, False, 0
    while i < len(text):
        if text[i] == '"':
            quoted = not quoted
        elif not quoted and text.startswith(" : ", i):
            parts.append(text[start:i].strip())
            start = i = i + 3
            continue
        i += 1
    parts.append(text[start:].strip())
    return parts


def parse(text):
    defs, current = [], None
    for number, line in enumerate(text.split("\n"), 1):
        header = HEADER.match(line)
        if header:
            current = Definition(header[1], header[2].strip(), header[3], number)
            defs.append(current)
        elif line.startswith("    ") and current is not None:
            current.attrs.append((split_parts(line.strip()), number))
        else:
            current = None
    return defs


def key_of(name):
    return name.replace(" ", "").upper()


class Addon:
    def __init__(self, text):
        self.text = text
        self.defs = parse(text)
        self.tags = field_tags(text)
        self.index = {}
        for d in self.defs:
            self.index.setdefault((d.mod, d.kind, d.name), d)
        self.formulas = {}
        self.start_values = {}
        for d in self.defs:
            if d.kind == "System" and d.name == "Formula":
                for parts, _ in d.attrs:
                    self.formulas[key_of(parts[0])] = " : ".join(parts[1:])
            if d.kind == "System" and d.name == "Variable":
                for parts, _ in d.attrs:
                    self.start_values[parts[0]] = " : ".join(parts[1:])

    def get(self, kind, name):
        return self.index.get(("", kind, name))


def field_tags(text):
    tags = {}
    for name, tag in scan_tags(text):
        tags[key_of(name)] = tag
    return tags


def scan_tags(text):
    """The bridge's scan, run per definition: a match never reaches past the next header line,
    so the pieces give the same matches, and the self-test's thousand variants stay fast."""
    found = []
    for piece in re.split(r"(?m)^(?=\[)", text):
        found += scan_piece(piece)
    return found


@functools.lru_cache(maxsize=None)
def scan_piece(piece):
    return FIELD_TAG_PATTERN.findall(piece)


def attr_lines(d):
    return [" : ".join(parts) for parts, _ in d.attrs] if d else []


def actions(d):
    """(line number, action parts) of a function's labelled actions."""
    return [(number, parts[1:]) for parts, number in d.attrs if re.fullmatch(r"\d{3}", parts[0])] if d else []
