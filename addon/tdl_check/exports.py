"""Field tags, the dataset exports and the bridge exchanges."""
import re

from .catalogue import REQUEST_FIELDS
from .expected import (COMPUTES, DATASETS, EXCHANGES, REQUESTS, VOUCHER_DATE_FILTER, VOUCHER_METHODS, export_tags)
from .parser import attr_lines, key_of

def expected_field_tags():
    tags = {"AIB" + tag: tag for tag in export_tags()}
    tags.update((key_of(field), tag) for field, tag in REQUEST_FIELDS)
    return tags


def check_field_tags(addon):
    found, expected = addon.tags, expected_field_tags()
    errors = []
    for key in sorted(set(expected) | set(found)):
        if found.get(key) != expected.get(key):
            errors.append(f"field tag {key}: found {found.get(key)}, expected {expected.get(key)}")
    if len(found) != len(expected):
        errors.append(f"the field-tag scan gives {len(found)} entries, not {len(expected)}")
    return errors


def check_exports(addon):
    errors = []
    tags = addon.tags
    for _, short, element, source, tag_list in DATASETS:
        line = addon.get("Line", f"AIB Rq{short}")
        part = addon.get("Part", f"AIB Rq{short}")
        form = addon.get("Form", f"AIB Data{short}")
        if not (line and part and form):
            errors.append(f"the {short} export lacks its line, part or form")
            continue
        fields = [f.strip() for args in line.values("Fields") for f in args[0].split(",")]
        if [tags.get(key_of(f)) for f in fields] != tag_list.split():
            errors.append(f"the {short} row fields do not carry the dataset tags in order")
        if line.first("XML Tag") != f'"{element}"':
            errors.append(f"the {short} row line is not tagged {element}")
        if part.values("Repeat") != [[f"AIB Rq{short}", source]] or part.first("Scroll") != "Vertical":
            errors.append(f"the {short} row part does not repeat its line over {source}")
        if form.first("Parts") != f"AIB RqHead, AIB Rq{short}":
            errors.append(f"the {short} request form does not hold the head and row parts")
        errors += check_computed_methods(addon, source, fields)
    return errors + check_voucher_dates(addon)


def check_voucher_dates(addon):
    errors = []
    for d in addon.defs:
        if d.kind != "Collection" or [v.lower() for v in (d.first("Type") or "").split()] != ["voucher"]:
            continue
        filters = [name.strip() for args in d.values("Filter") for name in args[0].split(",")]
        if not any(addon.formulas.get(key_of(name)) == VOUCHER_DATE_FILTER for name in filters):
            errors.append(f"[Collection: {d.name}] walks vouchers without a filter on the plan's dates")
    return errors


def check_computed_methods(addon, source, fields):
    collection = addon.get("Collection", source)
    if source not in COMPUTES:
        return []
    if not collection:
        return [f"[Collection: {source}] is missing"]
    errors = []
    computes = [args[0] for args in collection.values("Compute")]
    if computes != COMPUTES[source].split():
        errors.append(f"{source} computes {computes}, not {COMPUTES[source].split()}")
    for name in fields:
        f = addon.get("Field", name)
        for method in re.findall(r"(?<!\$)\$(\w+)", (f.first("Set As") or "") if f else ""):
            if method not in computes:
                errors.append(f"[Field: {name}] reads ${method}, which {source} does not compute")
    return errors


def formula_closure(addon, text):
    """The text with the text of every formula it refers to, directly or through other formulas."""
    seen, todo, out = set(), [text], []
    while todo:
        piece = todo.pop()
        out.append(piece)
        for name in re.findall(r"@@(\w+)", piece):
            if name.upper() not in seen and name.upper() in addon.formulas:
                seen.add(name.upper())
                todo.append(addon.formulas[name.upper()])
    return " ".join(out)


def check_walked_voucher_methods(addon):
    """In a collection that walks a voucher's entries, the current object is the entry: voucher methods need $.. ."""
    errors = []
    for d in addon.defs:
        if d.kind != "Collection" or not d.values("Walk"):
            continue
        for parts, number in d.attrs:
            if parts[0].lower() != "compute":
                continue
            for method in re.findall(r"(?<![$.])\$(\w+)", formula_closure(addon, " : ".join(parts[2:]))):
                if method.upper() in VOUCHER_METHODS:
                    errors.append(f"line {number}: [Collection: {d.name}] reads the voucher method ${method} "
                                  f"on a walked entry; write $..{method}")
    return errors


def check_exchanges(addon):
    errors = []
    for name, url, request, element in EXCHANGES:
        wanted = [f"Remote URL : @@{url}", f"Remote Request : {request} : UTF8",
                  f"XML Object Path : {element} : 1 : ENVELOPE", "Client Only : Yes"]
        lines = attr_lines(addon.get("Collection", name))
        if not all(w in lines for w in wanted):
            errors.append(f"[Collection: {name}] is not a remote call of {request} to {url} reading {element}")
    # The bridge refuses GET on the paths that change state, so every remote call must post a report.
    for d in addon.defs:
        if d.kind == "Collection" and d.first("Remote URL") and not d.first("Remote Request"):
            errors.append(f"[Collection: {d.name}] calls the bridge without posting a request report")
    return errors


def check_requests(addon):
    errors = []
    for name, (tag, fields) in REQUESTS.items():
        holder = "AIB RqHead" if name == "AIB RunReq" else name
        chain = [("Report", name, f"Form : {name}"), ("Form", name, f"Part : {holder}"),
                 ("Part", holder, f"Line : {holder}")]
        errors += [f"[{kind}: {owner}] does not hold {want}" for kind, owner, want in chain
                   if want not in attr_lines(addon.get(kind, owner))]
        line = addon.get("Line", holder)
        lists = (line.values("Fields") or line.values("Field")) if line else []
        names = [f.strip() for args in lists for f in args[0].split(",")]
        if not line or line.first("XML Tag") != f'"{tag}"' or names != [f for f, _ in fields]:
            errors.append(f"[Line: {holder}] is not tagged {tag} with its fields in order")
        for f, value in fields:
            d = addon.get("Field", f)
            if not d or d.first("Set As") != value:
                errors.append(f"[Field: {f}] does not send {value}")
    return errors
