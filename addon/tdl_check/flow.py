"""The function flow: the plan's period, the actions, the progress bar and what may stand in a URL."""
import re

from .expected import ACTIONS, FUNCTION_PERIOD, NOT_IN_URLS, PERIOD_REPORTS, REPORT_PERIOD
from .parser import actions, attr_lines

def check_period(addon):
    errors = []
    for name in PERIOD_REPORTS:
        if not all(want in attr_lines(addon.get("Report", name)) for want in REPORT_PERIOD):
            errors.append(f"[Report: {name}] does not set SVFromDate and SVToDate from the plan's period")
    body = [" : ".join(args) for _, args in actions(addon.get("Function", "AIB Process"))]
    if not all(want in body for want in FUNCTION_PERIOD):
        errors.append("[Function: AIB Process] does not switch Tally's period and restore it")
    return errors


def check_actions(addon):
    errors = []
    for d in addon.defs:
        if d.kind != "Function":
            continue
        bar_open = False
        for number, args in actions(d):
            action = args[0].lower()
            if action == "create":
                errors.append(f"line {number}: Create makes an object; an input screen opens with Modify Variables")
            elif action not in ACTIONS:
                errors.append(f"line {number}: unknown action {args[0]}")
            elif action == "start progress":
                if bar_open or len(args) < 3:
                    errors.append(f"line {number}: a progress bar needs a total and a title, and one at a time")
                bar_open = True
            elif action in ("show progress", "end progress") and not bar_open:
                errors.append(f"line {number}: {args[0]} without Start Progress")
            elif action == "return" and bar_open:
                errors.append(f"line {number}: returns with the progress bar open")
            if action == "end progress":
                bar_open = False
            if action == "walk collection" and args[1] == "AIB Run" and bar_open:
                errors.append(f"line {number}: the run starts with the progress bar open")
        if bar_open:
            errors.append(f"[Function: {d.name}] ends with the progress bar open")
    return errors + check_send_progress(addon)


def check_send_progress(addon):
    """Every dataset send is followed by a Show Progress naming it, before the next send."""
    errors, pending, started = [], None, False
    for number, args in actions(addon.get("Function", "AIB Process")):
        action = args[0].lower()
        started = started or action == "start progress"
        if action == "walk collection" and args[1].startswith("AIB Send"):
            if pending or not started:
                errors.append(f"line {number}: {pending or args[1]} shows no progress")
            pending = args[1]
        if action == "show progress":
            if not pending or len(args) < 3 or args[2] in ('""', ""):
                errors.append(f"line {number}: Show Progress without a dataset send and its name")
            pending = None
    if pending:
        errors.append(f"{pending} shows no progress")
    return errors


def check_urls(addon):
    urls = [(f"formula {name}", expression) for name, expression in addon.formulas.items() if name.endswith("URL")]
    urls += [(f"[Collection: {d.name}]", " : ".join(args)) for d in addon.defs if d.kind == "Collection"
             for args in d.values("Remote URL")]
    return [f"{owner} puts {var} into the URL" for owner, expression in urls for var in NOT_IN_URLS
            if re.search(rf"##{var}\b", expression, re.I)]
