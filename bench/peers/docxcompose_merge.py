"""Peer: docxcompose's merge of the documents named after the output, each
appended to the first (its styles, numbering, pictures, notes)."""
import sys

from docx import Document
from docxcompose.composer import Composer

out, first, *rest = sys.argv[1:]
composer = Composer(Document(first))
for path in rest:
    composer.append(Document(path))
composer.save(out)
