"""Peer: the plain text of every body paragraph of many documents with
python-docx, in a pool of processes; a document it cannot read is counted,
not fatal.

    python3 python_docx_batch.py LIST WORKERS    (LIST: one path a line)
"""
import sys
from concurrent.futures import ProcessPoolExecutor

import docx


def text(path):
    try:
        document = docx.Document(path)
    except Exception:  # noqa: BLE001 - a bad document is a result here
        return None
    return "\n".join(p.text for p in document.paragraphs) + "\n"


def main():
    with open(sys.argv[1]) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    with ProcessPoolExecutor(int(sys.argv[2])) as pool:
        texts = list(pool.map(text, paths, chunksize=8))
    print(f"{sum(t is not None for t in texts)} read, {sum(t is None for t in texts)} failed", file=sys.stderr)


if __name__ == "__main__":
    main()
