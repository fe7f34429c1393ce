"""Peer: the plain text of every body paragraph with python-docx."""
import sys

import docx

document = docx.Document(sys.argv[1])
sys.stdout.write("\n".join(p.text for p in document.paragraphs) + "\n")
