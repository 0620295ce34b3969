# Static checker of the TallyPrime add-on Hisabot.tdl: text form, sections, references, field tags, menus, texts, grid, period, progress and URLs.
#
# Usage: python3 addon_check.py Hisabot.tdl              check the add-on's source, list every fault
#        python3 addon_check.py --installed Hisabot.tdl  check the file as installed: every line ends in CR LF
#        python3 addon_check.py --self-test Hisabot.tdl  prove that seeded mistakes of each kind are caught
import functools
import pathlib
import re
import sys
from dataclasses import dataclass, field

BRAND = "Hisabot - AI Assistant for TallyPrime"
NOT_RUNNING = "The Hisabot bridge is not running. Restart the computer or run Hisabot-Setup.exe again."

ROOT = pathlib.Path(__file__).resolve().parent.parent


def read_table(path):
    """The rows of a plain-text table of the tree: cells apart by "|", "#" lines and blank lines skipped."""
    lines = (line.strip() for line in path.read_text(encoding="utf-8").splitlines())
    return [[cell.strip() for cell in line.split("|")] for line in lines if line and not line.startswith("#")]


# The dataset catalogue the bridge is built with: letter, request name, row element, source, tags.
DATASETS = [tuple(row[1:]) for row in read_table(ROOT / "intake" / "datasets.txt")]
REQUEST_TAGS = {
    "AIBSKPROV": "PROV", "AIBSKKEY": "KEY", "AIBSMMODEL": "MODEL",
    "AIBPQCMD": "CMD", "AIBPQCOMPANY": "COMPANY", "AIBPQTODAY": "TODAY",
    "AIBPQFROM": "PFROM", "AIBPQTO": "PTO", "AIBPQFROM2": "PFROM2", "AIBPQTO2": "PTO2",
    "AIBPQBOOKS": "BOOKSFROM", "AIBPQLAST": "LASTENTRY",
    "AIBRWWHAT": "WHAT", "AIBRQWHAT": "WHAT",
}
COMPUTES = {
    "AIB VchEntries": "EDate EType ENo EParty ELedger EAmt ENarr EVNarr EId EBase EGstin EPos",
    "AIB InvEntries": "IDate IType INo IParty IItem IQty IAmt IId IBase IPGstin",
}

# Keep in sync with the ready-made report catalogue of planner/: menu, id, title.
READY_REPORTS = [
    ("AIB Ready", "debtors", "Debtors Outstanding (receivable)"),
    ("AIB Ready", "creditors", "Creditors Outstanding (payable)"),
    ("AIB Ready", "bills_recv", "Pending Bills - Receivable"),
    ("AIB Ready", "bills_pay", "Pending Bills - Payable"),
    ("AIB Ready", "bills_all", "Pending Bills - All"),
    ("AIB Ready", "bills_overdue", "Overdue Bills"),
    ("AIB Ready", "ageing_recv", "Ageing - Receivable"),
    ("AIB Ready", "ageing_pay", "Ageing - Payable"),
    ("AIB Ready", "cashbank", "Cash & Bank Balances"),
    ("AIB Ready", "sales_month", "Month-wise Sales"),
    ("AIB Ready", "purchase_month", "Month-wise Purchase"),
    ("AIB Ready", "sales_party", "Party-wise Sales (top customers)"),
    ("AIB Ready", "purchase_party", "Party-wise Purchase"),
    ("AIB Ready", "sales_item", "Item-wise Sales"),
    ("AIB Ready", "purchase_item", "Item-wise Purchase"),
    ("AIB Ready", "stock", "Stock Summary"),
    ("AIB Ready", "expenses", "Expenses (ledger-wise)"),
    ("AIB Ready", "daybook", "Day Book"),
    ("AIB Ready", "groups", "Group Summary"),
    ("AIB Ready", "ledgers", "Trial Balance (ledger-wise)"),
    ("AIB Ready", "pl", "Profit & Loss A/c"),
    ("AIB Ready", "bs", "Balance Sheet"),
    ("AIB GST", "gst_r1", "GSTR-1 Summary by Section"),
    ("AIB GST", "gst_hsn", "GSTR-1 HSN Summary"),
    ("AIB GST", "gst_3b", "GSTR-3B Summary with ITC Set-off"),
    ("AIB GST", "gst_sales", "GST Sales Register (invoice-wise)"),
    ("AIB GST", "gst_purchase", "GST Purchase Register (invoice-wise)"),
    ("AIB GST", "gst_b2b", "GST B2B Sales (parties with GSTIN)"),
    ("AIB GST", "gst_b2c", "GST B2C Sales (without GSTIN)"),
    ("AIB GST", "gst_party_sales", "GST Party-wise Sales Summary"),
    ("AIB GST", "gst_party_purchase", "GST Party-wise Purchase / ITC Summary"),
    ("AIB GST", "gst_month", "GST Month-wise Summary (Output - Input)"),
    ("AIB GST", "gst_rate", "GST Rate-wise Sales"),
    ("AIB GST", "gst_cdn", "GST Credit / Debit Notes"),
    ("AIB GST", "gst_ledgers", "GST Tax Ledger Balances"),
    ("AIB GST", "gst_nogstin", "Parties without GSTIN"),
]
MENU_TITLES = {"AIB Menu": "AI Assistant", "AIB Ready": "Ready-made Reports", "AIB GST": "GST Reports"}
MAIN_MENU = [
    'Item : "Ask AI - type a command" : Call : AIB Main',
    'Item : "Ready-made Reports" : Menu : AIB Ready',
    'Item : "GST Reports" : Menu : AIB GST',
    'Item : "AI Settings - provider, API key, model" : Call : AIB Settings',
    'Item : "Check Setup - test the link with Hisabot" : Call : AIB CheckSetup',
]
GATEWAY_ITEM = 'Add : Item : Before : @@locQuit : "AI Assistant" : Menu : AIB Menu'

# Bridge exchanges: collection, URL formula, request report, reply element.
EXCHANGES = [
    ("AIB Plan", "AIBPlanURL", "AIB PlanReq", "PLAN"),
    ("AIB Run", "AIBRunURL", "AIB RunReq", "META"),
    ("AIB Rows", "AIBRowsURL", "AIB RowsReq", "ROW"),
    ("AIB SaveKey", "AIBSetKeyURL", "AIB SaveKeyReq", "RESULT"),
    ("AIB SaveModel", "AIBSetModelURL", "AIB SaveModelReq", "RESULT"),
    ("AIB ModelList", "AIBModelsURL", "AIB RowsReq", "MODEL"),
] + [(f"AIB Send{short}", "AIBDataURL", f"AIB Data{short}", "RESULT") for _, short, _, _, _ in DATASETS]

# Texts the user reads, by the line (or field) that shows them.
HELP_TEXTS = {
    "AIB Help1": "Type a command in the box above and press Enter. The report appears in a grid.  (Esc = exit)   To choose the AI: AI Assistant > AI Settings",
    "AIB Help2": "Examples :",
    "AIB Help3": "   - Outstanding of sundry debtors, largest first",
    "AIB Help4": "   - Show month-wise sales for this year",
    "AIB Help5": "   - Top 10 stock items by closing value",
    "AIB Help6": "   - Party-wise pending bills older than 60 days",
    "AIB SpHelp1": "Groq            : very fast, no card needed  (best to start with)",
    "AIB SpHelp2": "Google Gemini   : key from a Google account",
    "AIB SpHelp3": "Mistral         : API access depends on the account",
    "AIB SpHelp4": "Claude / OpenAI : a suitable low-cost model is chosen automatically",
    "AIB SpHelp5": "Ready-made reports only : no key needed; Ready-made Reports and GST Reports work",
    "AIB SpHelp6": "Next steps: API key, then model. The key is stored only on this computer.",
    "AIB SkHelp1": "Copy the key and paste it here with Ctrl+V, then press Enter. Leave it blank to keep the existing key.",
    "AIB SkHelp2": "Where to get a key :",
    "AIB SmHelp1": "The key is valid. Now select a model. Keep 'Auto' (first in the list) to let Hisabot pick a model that works well with Tally.",
    "AIB SmHelp2": "After you select a model, a short test runs and the result is shown in a message.",
}
KEY_PAGE_PROVIDERS = ["Groq", "Google Gemini", "Mistral", "Claude", "OpenAI"]
PROMPTS = {"AIB SetProv": "AI Provider :", "AIB SetKeyProv": "AI Provider :",
           "AIB SetKey": "API Key :", "AIB SetModel": "Model :"}
FUNCTION_TEXTS = {
    "AIB Process": [NOT_RUNNING, "No reply from the bridge while running the report.", "Result"],
    "AIB Settings": [NOT_RUNNING, "No reply from the bridge while saving the model.",
                     "The key was saved. The model will be chosen automatically.", "AI Settings"],
    "AIB RunReady": ["rpt-", "Ready-made report"],
}
FIELD_VALUES = {
    "AIB ScrTitle": '"AI Assistant"',
    "AIB CmdPrompt": '"Command :"',
    "AIB Brand": "@@AIBBrandText",
    "AIB ResFoot": '"Rows : " + ##vAIRowCount + "     |     Esc = back     |     Alt+E = export     |     Ctrl+P = print"',
}
REQUESTS = {
    "AIB PlanReq": ("ASK", [("AIB PqCmd", "##vAICmd"), ("AIB PqCompany", "##SVCurrentCompany"),
                            ("AIB PqToday", "$$String:$$MachineDate:UniversalDate"),
                            ("AIB PqFrom", "$$String:##SVFromDate:UniversalDate"),
                            ("AIB PqTo", "$$String:##SVToDate:UniversalDate"),
                            ("AIB PqFrom2", "##vAIPFrom"), ("AIB PqTo2", "##vAIPTo"),
                            ("AIB PqBooks", "$$String:@@AIBBooksFrom:UniversalDate"),
                            ("AIB PqLast", "$$String:@@AIBLastEntry:UniversalDate")]),
    "AIB RowsReq": ("GET", [("AIB RwWhat", '"ROWS"')]),
    "AIB RunReq": ("HEAD", [("AIB RqWhat", '"RUN"')]),
    "AIB SaveKeyReq": ("SET", [("AIB SkProv", "##vAIProv"), ("AIB SkKey", "##vAIKey")]),
    "AIB SaveModelReq": ("SET", [("AIB SmModel", "##vAIModel")]),
}
PROVIDERS = '"Groq", "Google Gemini", "Mistral", "Claude", "OpenAI", "Ready-made reports only"'

VARIABLES = ([("vAICmd", "String", '""'), ("vAIGo", "Logical", "No"), ("vAIStatus", "String", '""'),
              ("vAIMsg", "String", '""'), ("vAITitle", "String", '""'), ("vAIFrom", "String", '""'),
              ("vAITo", "String", '""'), ("vAIPlanNo", "String", '""'), ("vAIPFrom", "String", '""'), ("vAIPTo", "String", '""'),
              ("vAICols", "Number", "1"), ("vAIRowCount", "String", '""')]
             + [(f"vAIN{d}", "String", '"N"') for d in ("Led", "Grp", "Stk", "Vch", "Inv", "Bil")]
             + [("vAIProv", "String", '""'), ("vAIKey", "String", '""'), ("vAIModel", "String", '""'),
                ("vAINext", "String", '""')]
             + [(f"vAIH{n}", "String", '""') for n in range(1, 11)]
             + [(f"vAIA{n}", "String", '"F"' if n == 1 else '"S"') for n in range(1, 11)])
FUNCTIONS = ["AIB Main", "AIB MarkGo", "AIB RunReady", "AIB Settings", "AIB Process"]

GRID_CLASSES = [("S", "Width : 11", "Left"), ("M", "Width : 18", "Left"), ("L", "Width : 28", "Left"),
                ("K", "Width : 11", "Right"), ("N", "Width : 15", "Right"), ("F", "Full Width : Yes", "Left")]

# Tally's own samples keep lines short and no public add-on shows a longer one; long formulas are split.
LONGEST_LINE = 200
# Every voucher collection keeps to the plan's period itself: a plain Voucher collection may ignore Tally's.
VOUCHER_DATE_FILTER = "$$IsEmpty:##vAIFrom OR ($Date >= $$Date:##vAIFrom AND $Date <= $$Date:##vAITo)"
# Every export report carries the plan's period itself, whatever the function-level switch does:
# the walks read the period's entries, the balances are read as on its dates.
PERIOD_REPORTS = ["AIB DataGrp", "AIB DataLed", "AIB DataStk", "AIB DataVch", "AIB DataInv", "AIB DataBil"]
REPORT_PERIOD = ["Variable : SVFromDate, SVToDate", "Set : SVFromDate : $$Date:##vAIFrom",
                 "Set : SVToDate : $$Date:##vAITo"]
FUNCTION_PERIOD = ["Set : SVFromDate : $$Date:##vAIFrom", "Set : SVToDate : $$Date:##vAITo",
                   "Set : SVFromDate : ##vAISvFrom", "Set : SVToDate : ##vAISvTo"]

# Function actions the add-on may use (TallyPrime's function actions).
ACTIONS = {"set", "call", "display", "modify variables", "if", "else", "end if", "while", "end while", "walk collection",
           "end walk", "return", "msg box", "start progress", "show progress", "end progress"}
# Variables whose text must never stand in a URL: the command may hold any script, the key is a secret.
NOT_IN_URLS = ["vAICmd", "vAIKey"]

# Names that TallyPrime itself defines.
HOST_FORMULAS = {"LOCQUIT"}
HOST_VARIABLES = {"SVFROMDATE", "SVTODATE", "SVCURRENTCOMPANY"}

# The field-tag scan of the bridge, from the same file.
FIELD_TAG_PATTERN = re.compile((ROOT / "intake" / "field_tag_pattern.txt").read_text(encoding="utf-8").strip())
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


def launcher(code):
    return "AIB R" + code.replace("_", "")


# ---------------------------------------------------------------- references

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


# ---------------------------------------------------------------- tags and exports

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


def expected_field_tags():
    tags = {"AIB" + tag: tag for tag in export_tags()}
    tags.update(REQUEST_TAGS)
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


# Methods of a voucher, not of its ledger or inventory entries.
VOUCHER_METHODS = {"DATE", "VOUCHERTYPENAME", "VOUCHERNUMBER", "PARTYLEDGERNAME", "MASTERID", "PARTYGSTIN"}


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
        names = [f.strip() for f in (line.first("Fields") or line.first("Field") or "").split(",")] if line else []
        if not line or line.first("XML Tag") != f'"{tag}"' or names != [f for f, _ in fields]:
            errors.append(f"[Line: {holder}] is not tagged {tag} with its fields in order")
        for f, value in fields:
            d = addon.get("Field", f)
            if not d or d.first("Set As") != value:
                errors.append(f"[Field: {f}] does not send {value}")
    return errors


# ---------------------------------------------------------------- menus, texts, variables

def attr_lines(d):
    return [" : ".join(parts) for parts, _ in d.attrs] if d else []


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


# ---------------------------------------------------------------- period, progress, URLs

def actions(d):
    """(line number, action parts) of a function's labelled actions."""
    return [(number, parts[1:]) for parts, number in d.attrs if re.fullmatch(r"\d{3}", parts[0])] if d else []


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


CHECKS = [check_sections, check_references, check_field_tags, check_exports, check_exchanges, check_requests,
          check_menus, check_texts, check_variables, check_grid, check_period, check_actions, check_urls,
          check_walked_voucher_methods]


def check(text):
    errors = check_form(text)
    addon = Addon(text)
    for run in CHECKS:
        errors += run(addon)
    return errors


# ---------------------------------------------------------------- self-test

def definition_spans(text):
    """Yields (start, end) offsets of every definition block with its trailing blank line."""
    starts = [m.start() for m in re.finditer(r"(?m)^\[", text)]
    for start in starts:
        end = text.find("\n\n", start)
        yield start, (len(text) if end < 0 else end + 2)


def mutations(text):
    yield "a carriage return", text.replace("\n", "\r\n", 1)
    yield "a tab", text.replace("\n    ", "\n\t", 1)
    yield "no final line feed", text.rstrip("\n")
    yield "no closing comment", text.replace(";; End of file\n", "")
    yield "a non-ASCII character", text.replace("Command :", "Command \u00b7", 1)
    yield "three-space indentation", text.replace("\n    Title", "\n   Title", 1)
    first_block = next(definition_spans(text))
    yield "a section out of order", text[first_block[1]:].replace(";; End of file\n", "") + text[slice(*first_block)] + ";; End of file\n"
    yield "a blank line inside a field", text.replace('Set As : $Name\n    XML Tag : "GNAME"', 'Set As : $Name\n\n    XML Tag : "GNAME"')
    yield "a menu title changed", text.replace('"Day Book"', '"Daybook"', 1)
    yield "a launcher code changed", text.replace('RunReady : "cashbank"', 'RunReady : "cash_bank"')
    yield "a help text changed", text.replace("largest first", "largest  first")
    yield "a message changed", text.replace("while saving the model.", "while saving the model", 1)
    yield "a contact line changed", text.replace(BRAND, "Hisabot", 1)
    yield "export fields swapped", text.replace("AIB VNarr, AIB VNarr2", "AIB VNarr2, AIB VNarr")
    yield "a visibility formula changed", text.replace("(NOT @@AIBIsK4) OR @@AIBHide4", "NOT @@AIBIsK4")
    yield "a starting value changed", text.replace('vAIA1 : "F"', 'vAIA1 : "S"', 1)
    yield "a compute misspelt", text.replace("Compute : EAmt :", "Compute : EAmount :")
    yield "an exchange element changed", text.replace("XML Object Path : META", "XML Object Path : RESULT")
    yield "a remote call without a request report", text.replace(
        "[Collection: AIB ProvList]\n", "[Collection: AIB ProvList]\n    Remote URL : @@AIBModelsURL\n")
    yield "a definition twice", text.replace("[Field: AIB HdS]", "[Field: AIB HdM]")
    yield "a voucher method on a walked entry", text.replace("Compute : EDate : $..Date", "Compute : EDate : $Date")
    yield "a base type read from the entry", text.replace("$$IsSales:$..VoucherTypeName", "$$IsSales:$VoucherTypeName")
    yield "an export without its own period", text.replace("Form : AIB DataInv\n    Variable : SVFromDate, SVToDate\n", "Form : AIB DataInv\n")
    yield "the period no longer restored", text.replace("Set : SVToDate : ##vAISvTo", "Set : SVToDate : ##SVToDate")
    yield "the command in a URL", text.replace('"/plan?f=" + ##vAIPFrom', '"/plan?q=" + ##vAICmd + "&f=" + ##vAIPFrom')
    yield "the key in a URL", text.replace('"/setkey?p="', '"/setkey?k=" + ##vAIKey + "&p="')
    yield "the command in a remote URL", text.replace("Remote URL : @@AIBRunURL\n", "Remote URL : @@AIBRunURL\n"
                                                      '    Remote URL : @@AIBBaseURL + "/run?q=" + ##vAICmd\n')
    yield "a voucher date filter dropped", text.replace("Filter : AIB VchOk, AIB VchInPlan", "Filter : AIB VchOk")
    yield "a voucher date filter widened", text.replace("$Date <= $$Date:##vAITo)", "$Date <= $$Date:##vAITo) OR Yes")
    yield "a line over 200 characters", text.replace("AIB VchBase2 : If $$IsCreditNote", "AIB VchBase2 : If "
                                                      + "$$IsCreditNote:$..VoucherTypeName AND " * 2 + "$$IsCreditNote")
    yield "an input screen opened with Create", text.replace("Modify Variables : AIB SetKey", "Create : AIB SetKey")
    yield "an unknown action", text.replace("Show Progress : ##vAIDone", "Show Progres : ##vAIDone", 1)
    yield "the progress bar never ended", re.sub(r"\n    \d{3} :\s+End Progress", "", text)
    yield "a return with the progress bar open", re.sub(r"(\n    \d{3} :\s+Start Progress[^\n]*\n    \d{3} : End If)",
                                                        r"\1\n    279 : Return", text)
    yield "a send without progress", re.sub(r'\n    \d{3} :     Show Progress : ##vAIDone : "Ledgers"', "", text)
    for start, end in definition_spans(text):
        yield f"deleted {text[start:text.index(chr(10), start)]}", text[:start] + text[end:]
    for m in re.finditer(r'XML Tag : "(\w+)"', text):
        yield f"misspelt tag {m[1]}", text[:m.start(1)] + m[1] + "X" + text[m.end(1):]


def self_test(text):
    errors = check(text)
    if errors:
        return ["the add-on itself fails:"] + errors
    installed = text.replace("\n", "\r\n")
    missed = [f"not caught: {what}" for what, mutated in mutations(text) if not check(mutated)]
    for what, mutated in [("a bare line feed in the installed file", installed.replace("\r\n", "\n", 1)),
                          ("a lone carriage return in the installed file", installed.replace("AIB", "A\rIB", 1))]:
        if not check_line_ends(mutated):
            missed.append(f"not caught: {what}")
    return missed


def main(argv):
    mode = argv[1] if argv[1:2] in (["--self-test"], ["--installed"]) else ""
    paths = argv[2:] if mode else argv[1:]
    if len(paths) != 1:
        print("usage: addon_check.py [--self-test | --installed] Hisabot.tdl", file=sys.stderr)
        return 2
    with open(paths[0], encoding="latin-1", newline="") as f:
        text = f.read()
    if mode == "--installed":
        errors = check_line_ends(text)
        text = text.replace("\r\n", "\n")
        errors += check(text)
    else:
        errors = self_test(text) if mode else check(text)
    if scan_tags(text) != FIELD_TAG_PATTERN.findall(text):
        errors.append("the field-tag scan differs between the whole text and its definitions")
    for error in errors:
        print(error)
    print(f"{len(errors)} problem(s)" if errors else "ok")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
