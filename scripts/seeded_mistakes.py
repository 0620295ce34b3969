#!/usr/bin/env python3
"""Seeded mistakes in the add-on's executable parts, each run through the Tally stand-in against a real bridge.

Usage: scripts/seeded_mistakes.py [BUILD_DIR]

Each mistake is applied alone to a copy of addon/Hisabot.tdl. The copy plays one Tally session with
tally-standin --addon: a command whose plan names its own period, then every ready-made report. The
mistake is caught when any screen differs from the untouched add-on's session or the stand-in stops
with an error. The bridge plans the command through a small fake OpenAI-compatible planner.
"""
import http.server
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ADDON = os.path.join(ROOT, "addon", "Hisabot.tdl")
BRIDGE = "http://127.0.0.1:8765"
ASK = "entries of june 2024"
PLAN = {"need": ["vouchers", "inventory"], "from": "2024-06-01", "to": "2024-06-30",
        "sql": 'SELECT COUNT(*) AS "Entries", MIN(date) AS "First", MAX(date) AS "Last" FROM voucher_entries',
        "title": "June entries"}

# (what the mistake is, text in the add-on, its replacement), or (what, [(text, replacement)…]) for
# a mistake of several edits made in order; each text occurs exactly once when its edit is made.
MISTAKES = [
    ("two dataset sends swapped", [("Walk Collection : AIB SendStk", "Walk Collection : AIB SendSwap"),
                                   ("Walk Collection : AIB SendBil", "Walk Collection : AIB SendStk"),
                                   ("Walk Collection : AIB SendSwap", "Walk Collection : AIB SendBil")]),
    ("a group's parent read as its name", 'Set As : $Parent\n    XML Tag : "GPARENT"', 'Set As : $Name\n    XML Tag : "GPARENT"'),
    ("AIB VchOk always true", "AIB VchOk : NOT $IsCancelled AND NOT $IsOptional", "AIB VchOk : Yes"),
    ("the period restore deleted", "    430 : Set : SVFromDate : ##vAISvFrom\n    435 : Set : SVToDate : ##vAISvTo\n", ""),
    ("$..Date read as $Date on a ledger entry", "Compute : EDate : $..Date", "Compute : EDate : $Date"),
    ("$..Date read as $Date on an inventory entry", "Compute : IDate : $..Date", "Compute : IDate : $Date"),
    ("the voucher type read from the entry", "Compute : EType : $..VoucherTypeName", "Compute : EType : $VoucherTypeName"),
    ("the party read from the entry", "Compute : EParty : $..PartyLedgerName", "Compute : EParty : $PartyLedgerName"),
    ("the entry's ledger read as the party", "Compute : ELedger : $LedgerName", "Compute : ELedger : $..PartyLedgerName"),
    ("the voucher narration read from the entry", "Compute : EVNarr : $..Narration", "Compute : EVNarr : $Narration"),
    ("the party GSTIN read from the entry", "Compute : EGstin : $..PartyGSTIN", "Compute : EGstin : $PartyGSTIN"),
    ("the actual quantity sent for the billed one", "Compute : IQty : $BilledQty", "Compute : IQty : $ActualQty"),
    ("the item read as the party", "Compute : IItem : $StockItemName", "Compute : IItem : $..PartyLedgerName"),
    ("an inventory amount read as the rate", "Compute : IAmt : $Amount", "Compute : IAmt : $Rate"),
    ("a user-made type's base read from the entry", "$$IsSales:$..VoucherTypeName Then", "$$IsSales:$VoucherTypeName Then"),
    ("sales mapped to the purchase base", 'Then "Sales" Else If $$IsPurchase', 'Then "Purchase" Else If $$IsPurchase'),
    ("AIB BillPending inverted", "AIB BillPending : NOT $$IsEmpty:$ClosingBalance", "AIB BillPending : $$IsEmpty:$ClosingBalance"),
    ("a bill due on its bill date", "AIB BillDue : $$DueDateByDate:$BillCreditPeriod", "AIB BillDue : $$DueDateByDate:$BillDate"),
    ("a ledger's closing read as its opening", 'Set As : $$String:$$NumValue:$ClosingBalance\n    XML Tag : "LCLOSE"', 'Set As : $$String:$$NumValue:$OpeningBalance\n    XML Tag : "LCLOSE"'),
    ("stock items collected as ledgers", "    Type : Stock Item\n", "    Type : Ledger\n"),
    ("the voucher filter dropped", "    Type : Voucher\n    Filter : AIB VchOk\n", "    Type : Voucher\n"),
    ("ledger entries walked as inventory entries", "Walk : AllLedgerEntries", "Walk : AllInventoryEntries"),
    ("an export's period read from Tally's own", "Form : AIB DataVch\n    Variable : SVFromDate, SVToDate\n    Set : SVFromDate : $$Date:##vAIFrom",
     "Form : AIB DataVch\n    Variable : SVFromDate, SVToDate\n    Set : SVFromDate : $$Date:##vAIPFrom"),
    ("the voucher send waits for the inventory flag", 'If : ##vAINVch = "Y"', 'If : ##vAINInv = "Y"'),
    ("the column count not read", "Set : vAICols : $$Number:$COLS", "Set : vAICols : 1"),
    ("the title read from the message", "Set : vAITitle : $TITLE", "Set : vAITitle : $MSG"),
    ("a column class compared with the wrong letter", 'AIB IsN2 : ##vAIA2 = "N"', 'AIB IsN2 : ##vAIA2 = "K"'),
    ("the command field sends the message", 'Set As : ##vAICmd\n    XML Tag : "CMD"', 'Set As : ##vAIMsg\n    XML Tag : "CMD"'),
    ("the ready-made prefix misspelt", 'Set : vAICmd : "rpt-" + ##pCode', 'Set : vAICmd : "rpt_" + ##pCode'),
    ("a launcher passes another report's code", 'RunReady : "debtors"', 'RunReady : "creditors"'),
    ("the plan's status test inverted", 'If : NOT (##vAIStatus = "OK")', 'If : ##vAIStatus = "OK"'),
    ("the bills send walks the stock collection", "Remote Request : AIB DataBil : UTF8", "Remote Request : AIB DataStk : UTF8"),
    ("the plan number not read", "Set : vAIPlanNo : $PLANNO", 'Set : vAIPlanNo : ""'),
    ("the plan number left off the run", '"/run?plan=" + ##vAIPlanNo', '"/run"'),
    ("the plan number left off the data", '"/data?plan=" + ##vAIPlanNo', '"/data"'),
]
# Mistakes that cannot change any observable result, with the reason; never counted.
REMOVED = [
    ("the period switch in AIB Process deleted",
     "the exports that walk vouchers set the plan's period themselves, so the function's switch is a second safeguard"),
]
# The mistakes the issue names; each of them must be caught.
NAMED = {"two dataset sends swapped", "a group's parent read as its name", "AIB VchOk always true",
         "the period restore deleted", "$..Date read as $Date on a ledger entry"}


class Planner(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        reply = {"id": "chat-1", "choices": [{"index": 0, "message": {"role": "assistant", "content": json.dumps(PLAN)}}]}
        body = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def applied(text, mistake):
    name, edits = mistake[0], (mistake[1] if len(mistake) == 2 else [mistake[1:]])
    for old, new in edits:
        if text.count(old) != 1:
            sys.exit(f"the mistake '{name}' does not apply: its text occurs {text.count(old)} times")
        text = text.replace(old, new)
    return text


def wait_for_port(port, process):
    for _ in range(100):
        if process.poll() is not None:
            sys.exit("the bridge ended at start (is port 8765 taken?)")
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.1)
    sys.exit("the bridge did not start")


def session(standin, codes, addon=None):
    args = [standin, "--bridge", BRIDGE, "--today", "2025-03-31", "--ask", ASK]
    for code in codes:
        args += ["--report", code]
    if addon:
        args += ["--addon", addon]
    run = subprocess.run(args, capture_output=True, text=True, timeout=120)
    return run.returncode, run.stdout, run.stderr.strip()


def main(argv):
    build = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(ROOT, "build"))
    standin = os.path.join(build, "tally-standin")
    with open(ADDON, encoding="utf-8") as f:
        text = f.read()
    for mistake in MISTAKES:
        applied(text, mistake)

    planner = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Planner)
    threading.Thread(target=planner.serve_forever, daemon=True).start()
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "config.json"), "w") as f:
            json.dump({"provider": "custom", "custom_url": f"http://127.0.0.1:{planner.server_port}/v1",
                       "models": {"custom": "fake-model"}, "fallback": False}, f)
        bridge = subprocess.Popen([os.path.join(build, "hisabot"), "--run"], env={**os.environ, "HISABOT_DIR": work},
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for_port(8765, bridge)
            return judge(standin, text, work)
        finally:
            bridge.kill()
            bridge.wait()
            planner.shutdown()


def judge(standin, text, work):
    codes = subprocess.run([standin, "--list"], capture_output=True, text=True, check=True).stdout.split()
    embedded = session(standin, codes)
    copy = os.path.join(work, "Hisabot.tdl")
    with open(copy, "w", encoding="utf-8") as f:
        f.write(text)
    baseline = session(standin, codes, copy)
    if baseline[0] != 0 or baseline != embedded:
        print(baseline[2] or "the add-on file and the embedded add-on give different screens")
        return 1
    print(f"the add-on file gives the embedded add-on's screens for a command and {len(codes)} reports")
    missed = []
    for mistake in MISTAKES:
        name = mistake[0]
        with open(copy, "w", encoding="utf-8") as f:
            f.write(applied(text, mistake))
        rc, out, err = session(standin, codes, copy)
        if rc != 0:
            print(f"caught (error)  {name}: {err.splitlines()[-1] if err else rc}")
        elif out != baseline[1]:
            print(f"caught (grid)   {name}")
        else:
            print(f"MISSED          {name}")
            missed.append(name)
    for name, reason in REMOVED:
        print(f"not counted     {name}: {reason}")
    caught = len(MISTAKES) - len(missed)
    percent = 100 * caught // len(MISTAKES)
    named_missed = sorted(NAMED & set(missed))
    if named_missed:
        print("named mistakes missed: " + ", ".join(named_missed))
    print(f"seeded mistakes caught: {caught} of {len(MISTAKES)} ({percent}%)")
    return 0 if percent >= 90 and not named_missed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
