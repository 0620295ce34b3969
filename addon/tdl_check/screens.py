"""Menus, texts the user reads, variables and the result grid."""
import re

from .expected import (BRAND, FIELD_VALUES, FUNCTION_TEXTS, FUNCTIONS, GATEWAY_ITEM, GRID_CLASSES, HELP_TEXTS,
                       KEY_PAGE_PROVIDERS, MAIN_MENU, MENU_TITLES, PROMPTS, PROVIDERS, READY_REPORTS, VARIABLES,
                       launcher)
from .parser import attr_lines

def check_menus(addon):
    errors = []
    gateway = addon.index.get(("#", "Menu", "Gateway of Tally"))
    if not gateway or GATEWAY_ITEM not in attr_lines(gateway):
        errors.append('"AI Assistant" is not added before Quit on the Gateway of Tally')
    for menu, title in MENU_TITLES.items():
        d = addon.get("Menu", menu)
        if not d or d.first("Title") != f'"{title}"':
            errors.append(f"[Menu: {menu}] is missing or not titled {title}")
    if attr_lines(addon.get("Menu", "AIB Menu"))[1:] != MAIN_MENU:
        errors.append("[Menu: AIB Menu] does not hold its four items in order")
    for menu in ("AIB Ready", "AIB GST"):
        wanted = [f'Item : "{title}" : Call : {launcher(code)}' for m, code, title in READY_REPORTS if m == menu]
        if attr_lines(addon.get("Menu", menu))[1:] != wanted:
            errors.append(f"[Menu: {menu}] items differ from the ready-made reports' titles and codes")
    for _, code, _ in READY_REPORTS:
        if attr_lines(addon.get("Function", launcher(code))) != [f'000 : Call : AIB RunReady : "{code}"']:
            errors.append(f"[Function: {launcher(code)}] does not run the report {code}")
    return errors


def check_texts(addon):
    errors = []
    if addon.formulas.get("AIBBRANDTEXT") != f'"{BRAND}"':
        errors.append("the contact line formula AIB BrandText is wrong")
    for line, text in HELP_TEXTS.items():
        if f'Local : Field : AIB HelpText : Set As : "{text}"' not in attr_lines(addon.get("Line", line)):
            errors.append(f"[Line: {line}] does not show its help text")
    for n, provider in enumerate(KEY_PAGE_PROVIDERS, 3):
        texts = [p[-1] for p in addon.get("Line", f"AIB SkHelp{n}").values("Local")] if addon.get("Line", f"AIB SkHelp{n}") else []
        if not texts or not re.fullmatch(rf'"   {re.escape(provider.ljust(14))}: [a-z0-9.-]+\.[a-z]+/[\w./-]+"', texts[0]):
            errors.append(f"[Line: AIB SkHelp{n}] does not show the key page of {provider}")
    for line, prompt in PROMPTS.items():
        if f'Local : Field : AIB SetPrompt : Set As : "{prompt}"' not in attr_lines(addon.get("Line", line)):
            errors.append(f"[Line: {line}] does not prompt {prompt}")
    for name, value in FIELD_VALUES.items():
        d = addon.get("Field", name)
        if not d or d.first("Set As") != value:
            errors.append(f"[Field: {name}] does not show {value}")
    for name, texts in FUNCTION_TEXTS.items():
        body = "\n".join(attr_lines(addon.get("Function", name)))
        errors += [f"[Function: {name}] lacks the text {t!r}" for t in texts if f'"{t}' not in body]
    if 'Msg Box : "AI Settings" : ##vAIMsg + "     " + @@AIBBrandText' not in "\n".join(attr_lines(addon.get("Function", "AIB Settings"))):
        errors.append("the settings message box does not end with the contact line")
    prov = addon.get("Collection", "AIB ProvList")
    if not prov or prov.first("List Name") != PROVIDERS or prov.first("Title") != '"Select AI Provider"':
        errors.append("[Collection: AIB ProvList] does not list the six provider choices")
    for report, title in [("AIB Ask", "AI Assistant"), ("AIB Result", "AI Assistant"), ("AIB SetProv", "AI Settings"),
                          ("AIB SetKey", "AI Settings"), ("AIB SetModel", "AI Settings")]:
        d = addon.get("Report", report)
        if not d or d.first("Title") != f'"{title}"':
            errors.append(f"[Report: {report}] is not titled {title}")
    return errors


def check_variables(addon):
    errors = []
    defined = [(d.name, d.first("Type")) for d in addon.defs if d.kind == "Variable"]
    if defined != [(name, kind) for name, kind, _ in VARIABLES]:
        errors.append("the variable definitions differ from the expected names and types")
    if addon.start_values != {name: start for name, _, start in VARIABLES}:
        errors.append("the starting values differ from the expected ones")
    for name in FUNCTIONS:
        if not addon.get("Function", name):
            errors.append(f"[Function: {name}] is missing")
    labels_ok = all(re.fullmatch(r"\d{3}", parts[0]) for d in addon.defs if d.kind == "Function"
                    for parts, _ in d.attrs if parts[0] not in ("Parameter", "Variable"))
    if not labels_ok:
        errors.append("a function action lacks a three-digit label")
    for d in addon.defs:
        labels = [int(parts[0]) for parts, _ in d.attrs if d.kind == "Function" and parts[0].isdigit()]
        if labels != sorted(set(labels)):
            errors.append(f"[Function: {d.name}] labels are not ascending")
    return errors


# ---------------------------------------------------------------- grid

def expected_grid_field(role, x, n):
    base = ("AIB Hd" if role == "H" else "AIB Col") + x
    value = f"##vAIH{n}" if role == "H" else f"$C{n}"
    attrs = [f"Use : {base}", f"Set As : {value}"]
    if n == 1:
        return attrs + [f"Invisible : NOT @@AIBIs{x}1"]
    return attrs + [f"Invisible : (NOT @@AIBIs{x}{n}) OR @@AIBHide{n}", "Border : Thin Left"]


def check_grid(addon):
    errors = []
    for n in range(1, 11):
        for x, _, _ in GRID_CLASSES:
            if addon.formulas.get(f"AIBIS{x}{n}") != f'##vAIA{n} = "{x}"':
                errors.append(f"formula AIB Is{x}{n} is wrong")
            for role in "HC":
                if attr_lines(addon.get("Field", f"AIB {role}{x}{n}")) != expected_grid_field(role, x, n):
                    errors.append(f"[Field: AIB {role}{x}{n}] is wrong")
        if n > 1 and addon.formulas.get(f"AIBHIDE{n}") != f"##vAICols < {n}":
            errors.append(f"formula AIB Hide{n} is wrong")
    for line, role in (("AIB GridHead", "H"), ("AIB GridRow", "C")):
        d = addon.get("Line", line)
        names = [f.strip() for args in (d.values("Fields") if d else []) for f in args[0].split(",")]
        if names != [f"AIB {role}{x}{n}" for n in range(1, 11) for x, _, _ in GRID_CLASSES]:
            errors.append(f"[Line: {line}] does not hold its 60 fields in column order")
    for x, size, align in GRID_CLASSES:
        if attr_lines(addon.get("Field", f"AIB Col{x}")) != ["Type : String", size, f"Align : {align}", "Skip : Yes"]:
            errors.append(f"[Field: AIB Col{x}] is wrong")
        if attr_lines(addon.get("Field", f"AIB Hd{x}")) != ["Type : String", size, "Align : Centre", "Style : Normal Bold", "Skip : Yes"]:
            errors.append(f"[Field: AIB Hd{x}] is wrong")
    return errors
