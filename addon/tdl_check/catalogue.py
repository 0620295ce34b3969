"""The tables of the tree the bridge is built with, read the way the bridge reads them."""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent


def read_table(path):
    """The rows of a plain-text table of the tree: cells apart by "|", "#" lines and blank lines skipped."""
    lines = (line.strip() for line in path.read_text(encoding="utf-8").splitlines())
    return [[cell.strip() for cell in line.split("|")] for line in lines if line and not line.startswith("#")]


# The dataset catalogue the bridge is built with: letter, request name, row element, source, tags.
DATASETS = [tuple(row[1:]) for row in read_table(ROOT / "intake" / "datasets.txt")]

# The field-tag scan of the bridge, from the same file.
FIELD_TAG_PATTERN = re.compile((ROOT / "intake" / "field_tag_pattern.txt").read_text(encoding="utf-8").strip())
