"""Read, write, merge and edit Word (DOCX) documents.

A thin layer over the fennwick_docx shared library::

    import fennwick_docx

    with fennwick_docx.open("report.docx") as doc:
        print(doc.markdown())
        doc.replace("2023", "2024", "report-2024.docx")

Many documents at once, on every core (a process pool)::

    for rec in fennwick_docx.batch(["archive/"], "content"):
        print(rec["path"], rec["ok"], len(rec.get("result", "")))

and on a Dask cluster, ``fennwick_docx.dask``.

Text goes in and comes out as ``str`` (UTF-8 inside the library); paths are
``str`` or ``os.PathLike``. Failures raise :class:`DocxError` with the
library's message.
"""

from ._batch import batch
from ._document import Document, open
from ._errors import DocxError
from ._writing import merge, write

# Shown as fennwick_docx.X in tracebacks and reprs, where users meet them.
for _public in (Document, DocxError):
    _public.__module__ = __name__
del _public

__all__ = ["Document", "DocxError", "batch", "merge", "open", "write"]
__version__ = "1.0.0"
