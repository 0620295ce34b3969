"""What the add-on must hold: names, texts, exchanges, variables and the grid."""
from .catalogue import DATASETS, ready_reports

BRAND = "Hisabot - AI Assistant for TallyPrime"
NOT_RUNNING = "The Hisabot bridge is not running. Restart the computer or run Hisabot-Setup.exe again."

COMPUTES = {
    "AIB VchEntries": "EDate EType ENo EParty ELedger EAmt ENarr EVNarr EId EBase EGstin EPos",
    "AIB InvEntries": "IDate IType INo IParty IItem IQty IAmt IId IBase IPGstin",
}

MENU_TITLES = {"AIB Menu": "AI Assistant", "AIB Ready": "Ready-made Reports", "AIB GST": "GST Reports"}
READY_REPORTS = ready_reports(MENU_TITLES)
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
                            ("AIB PqLast", "$$String:@@AIBLastEntry:UniversalDate"),
                            ("AIB PqAltVch", "$$String:@@AIBAltVch"), ("AIB PqAltMst", "$$String:@@AIBAltMst"),
                            ("AIB PqCmpState", "$StateName:Company:##SVCurrentCompany"),
                            ("AIB PqCmpGstin", "$GSTRegistrationNumber:Company:##SVCurrentCompany")]),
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
             + [(f"vAIN{short}", "String", '"N"') for _, short, *_ in DATASETS]
             + [("vAIProv", "String", '""'), ("vAIKey", "String", '""'), ("vAIModel", "String", '""'),
                ("vAINext", "String", '""')]
             + [(f"vAIH{n}", "String", '""') for n in range(1, 11)]
             + [(f"vAIA{n}", "String", '"F"' if n == 1 else '"S"') for n in range(1, 11)])
FUNCTIONS = ["AIB Main", "AIB MarkGo", "AIB RunReady", "AIB Settings", "AIB Process"]

GRID_CLASSES = [("S", "Width : 12", "Left"), ("M", "Width : 18", "Left"), ("L", "Width : 28", "Left"),
                ("K", "Width : 11", "Right"), ("N", "Width : 17", "Right"), ("F", "Full Width : Yes", "Left")]

# Tally's own samples keep lines short and no public add-on shows a longer one; long formulas are split.
LONGEST_LINE = 200
# Every voucher collection keeps to the plan's period itself: a plain Voucher collection may ignore Tally's.
VOUCHER_DATE_FILTER = "$$IsEmpty:##vAIFrom OR ($Date >= $$Date:##vAIFrom AND $Date <= $$Date:##vAITo)"
# Every export report carries the plan's period itself, whatever the function-level switch does:
# the walks read the period's entries, the balances are read as on its dates.
PERIOD_REPORTS = [f"AIB Data{short}" for _, short, *_ in DATASETS]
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

# Methods of a voucher, not of its ledger or inventory entries.
VOUCHER_METHODS = {"DATE", "VOUCHERTYPENAME", "VOUCHERNUMBER", "PARTYLEDGERNAME", "MASTERID", "PARTYGSTIN"}


def export_tags():
    return {tag for *_, tags in DATASETS for tag in tags.split()}


def launcher(code):
    return "AIB R" + code.replace("_", "")
