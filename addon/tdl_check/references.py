"""Definitions, formulas and variables: each one used is defined, each one defined is used."""
import re

from .expected import HOST_FORMULAS, HOST_VARIABLES
from .parser import key_of

LIST_REFERENCES = {
    ("Report", "form"): "Form", ("Form", "part"): "Part", ("Form", "parts"): "Part",
    ("Part", "line"): "Line", ("Part", "lines"): "Line", ("Line", "field"): "Field", ("Line", "fields"): "Field",
    ("Field", "table"): "Collection", ("Collection", "source collection"): "Collection",
}


def references(d):
    """Yields (kind, name, line) for every definition that d names."""
    for parts, number in d.attrs:
        key = parts[0].lower()
        args = parts[1:]
        ref = lambda kind, name: (kind, name, number)
        if d.kind == "Function" and re.fullmatch(r"\d{3}", parts[0]):
            action = args[0].lower()
            target = {"call": "Function", "display": "Report", "create": "Report", "modify variables": "Report", "walk collection": "Collection"}
            if action in target:
                yield ref(target[action], args[1])
            continue
        simple = LIST_REFERENCES.get((d.kind, key))
        if simple:
            for name in args[0].split(","):
                yield ref(simple, name.strip())
        elif key == "use":
            yield ref(d.kind, args[0])
        elif key == "repeat":
            yield ref("Line", args[0])
            yield ref("Collection", args[1])
        elif key == "remote request":
            yield ref("Report", args[0])
        elif key == "local" and args[0].lower() == "field":
            yield ref("Field", args[1])
        elif key == "on" and args[2].lower() == "call":
            yield ref("Function", args[3])
        elif key in ("item", "add", "action"):
            actions = {"call": "Function", "menu": "Menu", "display": "Report", "create": "Report", "modify variables": "Report", "button": "Button"}
            for i, word in enumerate(args[:-1]):
                if word.lower() in actions:
                    yield ref(actions[word.lower()], args[i + 1])
                    break


def check_references(addon):
    errors, used, seen = [], set(), set()
    for d in addon.defs:
        if (d.mod, d.kind, d.name) in seen and d.kind != "System":
            errors.append(f"line {d.line}: [{d.kind}: {d.name}] is defined twice")
        seen.add((d.mod, d.kind, d.name))
    for d in addon.defs:
        for kind, name, number in references(d):
            used.add((kind, name))
            if not addon.get(kind, name):
                errors.append(f"line {number}: [{kind}: {name}] is used but not defined")
    for d in addon.defs:
        if d.mod or d.kind == "System" or (d.kind, d.name) in used:
            continue
        if d.kind == "Variable" and re.search(rf"##{d.name}\b", addon.text):
            continue
        errors.append(f"line {d.line}: [{d.kind}: {d.name}] is defined but never used")
    if not addon.index.get(("#", "Menu", "Gateway of Tally")):
        errors.append("the Gateway of Tally is not modified")
    errors += check_formula_uses(addon)
    errors += check_variable_uses(addon)
    return errors


def check_formula_uses(addon):
    errors, used = [], set()
    for d in addon.defs:
        for parts, number in d.attrs:
            names = re.findall(r"@@(\w+)", " : ".join(parts))
            if parts[0].lower() == "filter":
                names += [key_of(n) for n in parts[1].split(",")]
            for name in names:
                used.add(name.upper())
                if name.upper() not in addon.formulas and name.upper() not in HOST_FORMULAS:
                    errors.append(f"line {number}: formula {name} is used but not defined")
    for name in sorted(set(addon.formulas) - used):
        errors.append(f"formula {name} is defined but never used")
    return errors


def check_variable_uses(addon):
    errors = []
    defined = {d.name.upper() for d in addon.defs if d.kind == "Variable"}
    for d in addon.defs:
        local = {parts[1].upper() for parts, _ in d.attrs if parts[0] in ("Parameter", "Variable") and d.kind == "Function"}
        known = defined | local | HOST_VARIABLES
        for parts, number in d.attrs:
            names = re.findall(r"##(\w+)", " : ".join(parts))
            if d.kind == "Function" and len(parts) > 2 and parts[1] == "Set":
                names.append(parts[2])
            if parts[0] == "Modifies":
                names.append(parts[1])
            for name in names:
                if name.upper() not in known:
                    errors.append(f"line {number}: variable {name} is used but not defined")
    return errors
