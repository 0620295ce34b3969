# Static checker of the TallyPrime add-on Hisabot.tdl: text form, sections, references, field tags, menus, texts, grid,
# period, progress and URLs. This is its command line; the parser, the checks by concern, the tables they read and the
# self-test live in tdl_check/.
#
# Usage: python3 addon_check.py Hisabot.tdl              check the add-on's source, list every fault
#        python3 addon_check.py --installed Hisabot.tdl  check the file as installed: every line ends in CR LF
#        python3 addon_check.py --self-test Hisabot.tdl  prove that seeded mistakes of each kind are caught
import sys

from tdl_check.catalogue import FIELD_TAG_PATTERN
from tdl_check.checks import check
from tdl_check.form import check_line_ends
from tdl_check.parser import scan_tags
from tdl_check.self_test import self_test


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
