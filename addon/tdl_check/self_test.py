"""The proof that the checks catch a seeded mistake of each kind."""
import re

from .checks import check
from .expected import BRAND
from .form import check_line_ends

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
