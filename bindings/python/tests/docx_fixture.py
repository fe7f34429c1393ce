"""Small DOCX packages built with zipfile, independent of the library's
own writer, so a fault in writing cannot hide a fault in reading."""

from __future__ import annotations

import os
import tempfile
import unittest
import zipfile
from pathlib import Path
from typing import Dict, Optional, Union

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"

CONTENT_TYPES = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    b'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    b'<Default Extension="xml" ContentType="application/xml"/>'
    b'<Override PartName="/word/document.xml" '
    b'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    b"</Types>"
)
ROOT_RELS = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    b'relationships/officeDocument" Target="word/document.xml"/></Relationships>'
)

Bytesish = Union[str, bytes]


def _b(text: Bytesish) -> bytes:
    return text.encode("utf-8") if isinstance(text, str) else text


def document_xml(body: Bytesish) -> bytes:
    """A main document part around the given body content."""
    return (
        b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        b'<w:document xmlns:w="' + W_NS.encode() + b'"><w:body>'
        + _b(body)
        + b"<w:sectPr/></w:body></w:document>"
    )


def core_xml(title: str = "", creator: str = "", created: str = "") -> bytes:
    return _b(
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"'
        ' xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/">'
        f"<dc:title>{title}</dc:title><dc:creator>{creator}</dc:creator>"
        f"<dcterms:created>{created}</dcterms:created></cp:coreProperties>"
    )


def write_zip(path: Union[str, os.PathLike], entries: Dict[str, bytes]) -> Path:
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries.items():
            archive.writestr(name, data)
    return Path(path)


def write_docx(
    path: Union[str, os.PathLike], body: Bytesish, core: Optional[bytes] = None
) -> Path:
    """A minimal package whose body content is ``body``."""
    entries = {
        "[Content_Types].xml": CONTENT_TYPES,
        "_rels/.rels": ROOT_RELS,
        "word/document.xml": document_xml(body),
    }
    if core is not None:
        entries["docProps/core.xml"] = core
    return write_zip(path, entries)


def read_entry(path: Union[str, os.PathLike], name: str) -> bytes:
    with zipfile.ZipFile(path) as archive:
        return archive.read(name)


def paragraph(text: str, style: str = "", bold: bool = False) -> str:
    props = f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else ""
    rpr = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f'<w:p>{props}<w:r>{rpr}<w:t xml:space="preserve">{text}</w:t></w:r></w:p>'


class TempDirTest(unittest.TestCase):
    """A fresh directory per test, removed afterwards."""

    def setUp(self) -> None:
        self._tmp = tempfile.TemporaryDirectory(prefix="fdx-py-")
        self.dir = Path(self._tmp.name)

    def tearDown(self) -> None:
        self._tmp.cleanup()
