"""The text's form and the order of its sections."""
import re

from .expected import DATASETS, LONGEST_LINE, READY_REPORTS, export_tags, launcher
from .parser import key_of

def check_line_ends(raw):
    """The installed file: CR LF after every line, no carriage return or line feed alone."""
    bare = [n for n, line in enumerate(raw.split("\n")[:-1], 1) if not line.endswith("\r")]
    lone = raw.replace("\r\n", "").count("\r")
    return ([f"line {bare[0]}: ends without CR LF ({len(bare)} such lines)"] if bare else []) + \
        ([f"{lone} carriage return(s) outside a line end"] if lone else [])


def check_form(text):
    errors = []
    if not text.isascii():
        errors.append("the text is not plain ASCII")
    if "\r" in text:
        errors.append("the text holds carriage returns (the build adds them for the installed file)")
    if "\t" in text:
        errors.append("the text holds tabs")
    if not text.endswith("\n") or text.endswith("\n\n"):
        errors.append("the text must end with exactly one line feed")
    lines = text.rstrip("\n").split("\n")
    if lines[-1] != ";; End of file":
        errors.append('the last line is not ";; End of file"')
    for number, line in enumerate(lines, 1):
        if len(line) > LONGEST_LINE:
            errors.append(f"line {number}: {len(line)} characters, over {LONGEST_LINE}")
        if line != line.rstrip(" "):
            errors.append(f"line {number}: trailing blanks")
        indent = len(line) - len(line.lstrip(" "))
        if line and indent not in (0, 4):
            errors.append(f"line {number}: indentation is not four spaces")
        if line and indent == 0 and not line.startswith(("[", ";;")):
            errors.append(f"line {number}: text outside a definition")
    return errors


def section_of(d, launchers):
    name, kind = d.name, d.kind
    grid = re.fullmatch(r"AIB (Col|Hd)[SMLKNF]|AIB [HC][SMLKNF]\d+|AIB Grid(Head|Row)", name)
    if kind == "System" and name == "Formula":
        names = {parts[0] for parts, _ in d.attrs}
        return 1 if "AIB BaseURL" in names else 9 if "AIB VchOk" in names else 11
    if kind in ("Menu", "Button"):
        return 2
    if kind == "Function":
        return 3 if name in launchers else 5
    if kind == "Variable" or (kind == "System" and name == "Variable"):
        return 4
    if kind == "Collection":
        if name in ("AIB Plan", "AIB Run", "AIB Rows", "AIB SaveKey", "AIB SaveModel", "AIB ModelList", "AIB ProvList"):
            return 6
        return 8 if name.startswith("AIB Send") else 9
    if name in ("AIB SaveKeyReq", "AIB SaveModelReq", "AIB SkProv", "AIB SkKey", "AIB SmModel", "AIB SetTitle",
                "AIB SetPrompt") or name.startswith(("AIB SetProv", "AIB SetKey", "AIB SetModel", "AIB SpHelp",
                                                     "AIB SkHelp", "AIB SmHelp")):
        return 7
    rows = [f"AIB Rq{short}" for _, short, _, _, _ in DATASETS]
    if (name in ("AIB PlanReq", "AIB RowsReq", "AIB RunReq", "AIB RqHead", "AIB RqWhat", "AIB RwWhat")
            or name.startswith(("AIB Pq", "AIB Data")) or (kind == "Part" and name in rows)):
        return 8
    if name in rows or (kind == "Field" and key_of(name)[3:] in export_tags()):
        return 9
    return 11 if grid else 10


def export_tags():
    return {tag for *_, tags in DATASETS for tag in tags.split()}


def check_sections(addon):
    launchers = {launcher(code) for _, code, _ in READY_REPORTS}
    errors, last = [], 0
    seen = set()
    for d in addon.defs:
        section = section_of(d, launchers)
        seen.add(section)
        if section < last:
            errors.append(f"line {d.line}: [{d.kind}: {d.name}] belongs to section {section}, after section {last}")
        last = max(last, section)
    missing = set(range(1, 12)) - seen
    if missing:
        errors.append(f"sections missing: {sorted(missing)}")
    return errors
