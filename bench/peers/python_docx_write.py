"""Peer: the benchmark Markdown (headings, emphasis, pipe tables, page
breaks) as a document, with python-docx."""
import re
import sys

import docx
from docx.enum.text import WD_BREAK

SPAN = re.compile(r"\*\*\*(.+?)\*\*\*|\*\*(.+?)\*\*|\*([^*\s][^*]*?)\*")


def add_runs(paragraph, line):
    pos = 0
    for m in SPAN.finditer(line):
        if m.start() > pos:
            paragraph.add_run(line[pos:m.start()])
        run = paragraph.add_run(m.group(1) or m.group(2) or m.group(3))
        run.bold = m.group(1) is not None or m.group(2) is not None
        run.italic = m.group(1) is not None or m.group(3) is not None
        pos = m.end()
    if pos < len(line):
        paragraph.add_run(line[pos:])


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split("|")]


def flush(document, rows):
    rows = [r for r in rows if not re.fullmatch(r"[|\-:\s]+", r)]
    if not rows:
        return
    table = document.add_table(rows=len(rows), cols=len(cells(rows[0])))
    for i, row in enumerate(rows):
        for j, text in enumerate(cells(row)[: len(table.columns)]):
            table.cell(i, j).text = text


def main():
    src, out = sys.argv[1:3]
    document = docx.Document()
    rows = []
    with open(src, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("|"):
                rows.append(line)
                continue
            flush(document, rows)
            rows = []
            if not line:
                continue
            if line == "---":
                document.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
            elif line.startswith("#"):
                level = len(line) - len(line.lstrip("#"))
                add_runs(document.add_heading(level=min(level, 6)), line[level:].lstrip(" "))
            else:
                add_runs(document.add_paragraph(), line)
    flush(document, rows)
    document.save(out)


main()
