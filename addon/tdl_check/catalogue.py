"""The tables of the tree the bridge is built with, read the way the bridge reads them."""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent


def read_table(path):
    """The rows of a plain-text table of the tree: cells apart by "|", "#" lines and blank lines skipped."""
    lines = (line.strip() for line in path.read_text(encoding="utf-8").splitlines())
    return [[cell.strip() for cell in line.split("|")] for line in lines if line and not line.startswith("#")]


# The dataset catalogue the bridge is built with: letter, request name, row element, source, tags.
DATASETS = [tuple(row[1:6]) for row in read_table(ROOT / "intake" / "datasets.txt")]

# The other fields of the add-on's requests: (field, tag).
REQUEST_FIELDS = [tuple(row) for row in read_table(ROOT / "intake" / "request_fields.txt")]

# The field-tag scan of the bridge, from the same file.
FIELD_TAG_PATTERN = re.compile((ROOT / "intake" / "field_tag_pattern.txt").read_text(encoding="utf-8").strip())


def ready_reports(menu_titles):
    """(menu, code, title) of each ready-made report as the planner's catalogue lists it, in menu order."""
    menus = {title: menu for menu, title in menu_titles.items()}
    rows = [line.split("\t") for line in (ROOT / "planner" / "reports" / "reports.tsv").read_text(encoding="utf-8").splitlines()
            if line.strip() and not line.startswith("#")]
    return [(menus[menu], code, title) for code, menu, _, title, *_ in
            sorted(rows, key=lambda r: (list(menus).index(r[1]), int(r[2])))]
