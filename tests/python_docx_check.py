#!/usr/bin/python3
"""Prints what python-docx, an independent reader, sees in a DOCX file.

One JSON line per top-level body item, in document order:
  ["p", STYLE_ID, [[RUN_TEXT, FLAGS], ...]]   FLAGS: "" or any of "b", "i"
                                              a page-break run reads "<page>"
  ["tbl", [[CELL_TEXT, ...], ...]]
STYLE_ID is the paragraph's pStyle value ("" when none): the written
packages carry no styles part, so style names cannot be looked up.
"""
import json
import sys

import docx
from docx.table import Table
from docx.text.paragraph import Paragraph
from docx.oxml.ns import qn


def paragraph_item(p):
    ppr = p._p.pPr
    style = ppr.pStyle.val if ppr is not None and ppr.pStyle is not None else ""
    runs = [[run_text(r), ("b" if r.bold else "") + ("i" if r.italic else "")] for r in p.runs]
    return ["p", style, runs]


def run_text(run):
    # python-docx versions disagree on how a page break reads as text.
    breaks = run._r.findall(qn("w:br"))
    if breaks and all(b.get(qn("w:type")) == "page" for b in breaks) and not run._r.findall(qn("w:t")):
        return "<page>"
    return run.text


def main(path):
    document = docx.Document(path)
    body = document.element.body
    for child in body.iterchildren():
        if child.tag == qn("w:p"):
            item = paragraph_item(Paragraph(child, document))
        elif child.tag == qn("w:tbl"):
            table = Table(child, document)
            item = ["tbl", [[cell.text for cell in row.cells] for row in table.rows]]
        else:
            continue
        print(json.dumps(item, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
