"""Peer: replace within single runs with python-docx (the usual recipe; an
occurrence cut across two runs stays as it is), then save."""
import sys

import docx

path, find, replacement, out = sys.argv[1:5]
document = docx.Document(path)
count = 0
for paragraph in document.paragraphs:
    for run in paragraph.runs:
        if find in run.text:
            count += run.text.count(find)
            run.text = run.text.replace(find, replacement)
document.save(out)
print(count)
