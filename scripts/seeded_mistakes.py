#!/usr/bin/env python3
"""Seeded mistakes in the add-on's executable parts, each run through the Tally stand-in against a real bridge.

Usage: scripts/seeded_mistakes.py [BUILD_DIR]

Each mistake is applied alone to a copy of addon/Hisabot.tdl, written with CR LF line ends as it is
installed. The copy plays one Tally session with tally-standin --addon: a command whose plan names its
own period, a greeting answered without data, Check Setup, then every ready-made report. The mistake is caught when
any screen differs from the untouched add-on's session, the stand-in stops with an error, or the bridge
logs voucher rows outside the plan's period. The bridge plans the commands through a small fake
OpenAI-compatible planner.

The untouched add-on must give the same screens under every reading of the host's doubtful points
(tally-standin --list-host); a mistake that only one reading can show is judged under that reading.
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
PLAN = {"need": ["vouchers", "inventory", "ledgers", "stock", "bills"], "from": "2024-06-01", "to": "2024-06-30",
        "sql": 'SELECT COUNT(*) AS "Entries", MIN(date) AS "First", MAX(date) AS "Last",'
               ' (SELECT ROUND(SUM(ABS(opening)),2) FROM ledgers) AS "Opening",'
               ' (SELECT ROUND(SUM(closing_dr),2) FROM ledgers) AS "Debits",'
               ' (SELECT ROUND(SUM(closing_value),2) FROM stock_items) AS "Stock",'
               ' (SELECT ROUND(SUM(pending_dr),2) FROM bills) AS "Bills" FROM voucher_entries',
        "title": "June entries"}
GREETING = "hello"
ANSWER = {"need": [], "answer": "Namaste! Ask for a report."}
OUTSIDE_PERIOD = "outside the plan's period"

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
    ("AIB BillPending inverted", "AND NOT $$IsEmpty:@@AIBCloseOn", "AND $$IsEmpty:@@AIBCloseOn"),
    ("balances read in Tally's own period", "AIB CloseOn : $$ToValue:##SVToDate:$ClosingBalance", "AIB CloseOn : $ClosingBalance"),
    ("the opening read as the books' opening", "AIB OpenOn : $$FromValue:##SVFromDate:$OpeningBalance", "AIB OpenOn : $OpeningBalance"),
    ("stock values read in Tally's own period", "AIB ValueOn : $$ToValue:##SVToDate:$ClosingValue", "AIB ValueOn : $ClosingValue"),
    ("the stock export's period read from Tally's own", "Form : AIB DataStk\n    Variable : SVFromDate, SVToDate\n    Set : SVFromDate : $$Date:##vAIFrom\n    Set : SVToDate : $$Date:##vAITo",
     "Form : AIB DataStk\n    Variable : SVFromDate, SVToDate\n    Set : SVFromDate : $$Date:##vAIFrom\n    Set : SVToDate : $$Date:##vAIPTo"),
    ("a bill due on its bill date", "AIB BillDue : $$DueDateByDate:$BillCreditPeriod", "AIB BillDue : $$DueDateByDate:$BillDate"),
    ("a ledger's closing read as its opening", 'Set As : $$String:$$NumValue:@@AIBCloseOn\n    XML Tag : "LCLOSE"', 'Set As : $$String:$$NumValue:@@AIBOpenOn\n    XML Tag : "LCLOSE"'),
    ("stock items collected as ledgers", "    Type : Stock Item\n", "    Type : Ledger\n"),
    ("the voucher filter dropped", "    Filter : AIB VchOk, AIB VchInPlan\n", "    Filter : AIB VchInPlan\n"),
    ("ledger entries walked as inventory entries", "Walk : AllLedgerEntries", "Walk : AllInventoryEntries"),
    ("the voucher send waits for the inventory flag", 'If : ##vAINVch = "Y"', 'If : ##vAINInv = "Y"'),
    ("the column count not read", "Set : vAICols : $$Number:$COLS", "Set : vAICols : 1"),
    ("the title read from the message", "Set : vAITitle : $TITLE", "Set : vAITitle : $MSG"),
    ("a column class compared with the wrong letter", 'AIB IsN2 : ##vAIA2 = "N"', 'AIB IsN2 : ##vAIA2 = "K"'),
    ("the command field sends the message", 'Set As : ##vAICmd\n    XML Tag : "CMD"', 'Set As : ##vAIMsg\n    XML Tag : "CMD"'),
    ("the ready-made prefix misspelt", 'Set : vAICmd : "rpt-" + ##pCode', 'Set : vAICmd : "rpt_" + ##pCode'),
    ("a launcher passes another report's code", 'RunReady : "debtors"', 'RunReady : "creditors"'),
    ("the plan's status test inverted", 'If : NOT (##vAIStatus = "OK")', 'If : ##vAIStatus = "OK"'),
    ("the bills send walks the stock collection", "Remote Request : AIB DataBil : UTF8", "Remote Request : AIB DataStk : UTF8"),
    ("the command box opened with Create", "Modify Variables : AIB Ask", "Create : AIB Ask"),
    ("the plan read at a second start", "XML Object Path : PLAN : 1 : ENVELOPE", "XML Object Path : PLAN : 2 : ENVELOPE"),
    ("the plan number not read", "Set : vAIPlanNo : $PLANNO", 'Set : vAIPlanNo : ""'),
    ("the plan number left off the run", '"/run?plan=" + ##vAIPlanNo', '"/run"'),
    ("the plan number left off the data", '"/data?plan=" + ##vAIPlanNo', '"/data"'),
]
# (reading, mistake): mistakes that only the other reading of a doubtful point of the host can show.
UNDER_READINGS = [
    ("voucher-period=ignored", ("the voucher date filter removed", "Filter : AIB VchOk, AIB VchInPlan", "Filter : AIB VchOk")),
    ("voucher-period=ignored", ("the voucher date filter widened", "($Date >= $$Date:##vAIFrom AND $Date", "($Date")),
    ("numvalue=magnitude", ("the Dr/Cr side of a voucher amount dropped",
                            'Set As : If $$IsDr:$EAmt Then "Dr" Else "Cr"', 'Set As : ""')),
    ("progress-zero=refused", ("the progress bar started with nothing to send",
                               '    276 : If : ##vAISends > 0\n    277 :     Start Progress : ##vAISends : "Hisabot" : '
                               '"Fetching data from Tally"\n    278 : End If\n',
                               '    277 : Start Progress : ##vAISends : "Hisabot" : "Fetching data from Tally"\n')),
    ("long-lines=refused", ("a split formula joined back into one line", "@@AIBVchBase2\n    AIB VchBase2 : ", "")),
]
# Mistakes that cannot change any observable result, with the reason; never counted.
REMOVED = [
    ("an export's period read from Tally's own",
     "every voucher collection filters on the plan's dates itself, so a wider period on the export report sends the same rows"),
    ("the period switch in AIB Process deleted",
     "the exports that walk vouchers set the plan's period themselves, so the function's switch is a second safeguard"),
    ("bills dated after the period's end kept",
     "the stand-in's bill dated after the day has nothing pending as on it, so the bill-date test guards a host whose"
     " $$ToValue does not stop at a bill's own date"),
]
# Mistakes that must each be caught: the first the add-on ever had, and one of each form that guards a doubt.
NAMED = {"two dataset sends swapped", "a group's parent read as its name", "AIB VchOk always true",
         "the period restore deleted", "$..Date read as $Date on a ledger entry",
         "the command box opened with Create"} | {mistake[0] for _, mistake in UNDER_READINGS}


class Planner(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        asked = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))) or b"{}")
        last = (asked.get("messages") or [{}])[-1].get("content", "")
        plan = ANSWER if GREETING in last.lower() else PLAN
        reply = {"id": "chat-1", "choices": [{"index": 0, "message": {"role": "assistant", "content": json.dumps(plan)}}]}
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


def session(standin, codes, work, addon=None, reading=""):
    """(exit status, screens, error, whether the bridge dropped voucher rows outside the period)."""
    # Without change marks every session exports afresh: data the bridge kept from another session would hide a mistake.
    args = [standin, "--bridge", BRIDGE, "--today", "2025-03-31", "--no-marks", "--ask", ASK, "--ask", GREETING,
            "--check-setup"]
    for code in codes:
        args += ["--report", code]
    if addon:
        args += ["--addon", addon]
    if reading:
        args += ["--host", reading]
    log = os.path.join(work, "log.txt")
    before = os.path.getsize(log) if os.path.exists(log) else 0
    run = subprocess.run(args, capture_output=True, text=True, timeout=120)
    with open(log, encoding="utf-8", errors="replace") as f:
        f.seek(before)
        dropped = OUTSIDE_PERIOD in f.read()
    return run.returncode, run.stdout, run.stderr.strip(), dropped


def write_installed(path, text):
    with open(path, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)


def main(argv):
    build = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(ROOT, "build"))
    standin = os.path.join(build, "tally-standin")
    with open(ADDON, encoding="utf-8") as f:
        text = f.read()
    for mistake in MISTAKES + [m for _, m in UNDER_READINGS]:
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
    readings = subprocess.run([standin, "--list-host"], capture_output=True, text=True, check=True).stdout.split()
    embedded = session(standin, codes, work)
    copy = os.path.join(work, "Hisabot.tdl")
    write_installed(copy, text)
    for reading in [""] + readings:
        baseline = session(standin, codes, work, copy, reading)
        if baseline[0] != 0 or baseline != embedded:
            print(f"under {reading or 'the usual readings'}: " +
                  (baseline[2] or "the screens differ from the embedded add-on's, or vouchers outside the period were sent"))
            return 1
    print(f"the add-on file gives the embedded add-on's screens for two commands, Check Setup and {len(codes)} reports "
          f"under the usual readings and under each of: {', '.join(readings)}")
    missed = []
    table = [("", m) for m in MISTAKES] + UNDER_READINGS
    for reading, mistake in table:
        name = mistake[0] + (f" [{reading}]" if reading else "")
        write_installed(copy, applied(text, mistake))
        rc, out, err, dropped = session(standin, codes, work, copy, reading)
        if rc != 0:
            print(f"caught (error)  {name}: {err.splitlines()[-1] if err else rc}")
        elif out != embedded[1]:
            print(f"caught (grid)   {name}")
        elif dropped:
            print(f"caught (log)    {name}: the bridge dropped voucher rows outside the plan's period")
        else:
            print(f"MISSED          {name}")
            missed.append(mistake[0])
    for name, reason in REMOVED:
        print(f"not counted     {name}: {reason}")
    caught = len(table) - len(missed)
    percent = 100 * caught // len(table)
    named_missed = sorted(NAMED & set(missed))
    if named_missed:
        print("named mistakes missed: " + ", ".join(named_missed))
    print(f"seeded mistakes caught: {caught} of {len(table)} ({percent}%)")
    return 0 if percent >= 90 and not named_missed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
