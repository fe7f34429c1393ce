"""Small packages in the shapes a ZIP writer may give them, built with
Python's zipfile (and a few patched bits it has no option for), for the
check that the archive directory reads every one as libzip does.

Usage: zip_variants.py OUTDIR  (writes OUTDIR/NAME.zip for each variant)
"""

import io
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docx_zip  # noqa: E402

DOCUMENT = docx_zip.document_xml('<w:p><w:r><w:t>Hello variants</w:t></w:r></w:p>')


def parts():
    return [
        ("[Content_Types].xml", docx_zip.CONTENT_TYPES),
        ("_rels/.rels", docx_zip.ROOT_RELS),
        ("word/document.xml", DOCUMENT),
        ("docProps/core.xml", "<cp:coreProperties/>"),
    ]


def build(entries, method=zipfile.ZIP_DEFLATED, comment=b"", stream=False, extra=b""):
    buf = io.BytesIO()
    target = _Unseekable(buf) if stream else buf
    with zipfile.ZipFile(target, "w", method) as z:
        z.comment = comment
        for name, data, *own in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
            info.compress_type = own[0] if own else method
            info.extra = extra
            if name.endswith("/"):
                info.external_attr = 0x10
            z.writestr(info, data)
    return buf.getvalue()


class _Unseekable(io.RawIOBase):
    """A stream that cannot seek back, so zipfile writes data descriptors."""

    def __init__(self, out):
        self.out = out

    def writable(self):
        return True

    def write(self, b):
        return self.out.write(b)

    def tell(self):
        raise OSError("unseekable")

    def seekable(self):
        return False

    def flush(self):
        pass


def clear_utf8_flag(data):
    """The same archive with the UTF-8 name bit cleared in every header."""
    b = bytearray(data)
    for sig, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        pos = b.find(sig)
        while pos >= 0:
            flags = struct.unpack_from("<H", b, pos + at)[0]
            struct.pack_into("<H", b, pos + at, flags & ~0x0800)
            pos = b.find(sig, pos + 4)
    return bytes(b)


def local_only_zip64(entries):
    """A ZIP64 field of zero sizes in every local header only, as some
    writers add one: written in both headers, then the directory's copy
    renamed to a field of no meaning."""
    b = bytearray(build(entries, extra=struct.pack("<HHQQ", 0x0001, 16, 0, 0)))
    pos = b.find(b"PK\x01\x02")
    while pos >= 0:
        n = struct.unpack_from("<H", b, pos + 28)[0]
        struct.pack_into("<H", b, pos + 46 + n, 0xCAFE)
        pos = b.find(b"PK\x01\x02", pos + 4)
    return bytes(b)


def zip64(entries):
    """A ZIP64 archive (end record, locator and sizes), as zipfile writes
    one past its limits, with the limits lowered."""
    saved = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 16, 1
    try:
        return build(entries)
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = saved


def variants():
    p = parts()
    nonascii = p + [("word/média/ünïcode.xml", "<x/>")]
    timestamp = struct.pack("<HHBI", 0x5455, 5, 1, 1700000000)
    return {
        "deflated": build(p),
        "stored": build(p, zipfile.ZIP_STORED),
        "comment": build(p, comment=b"a comment of the archive"),
        "descriptor": build(p, stream=True),
        "directory": build([("word/", "")] + p),
        "utf8_name": build(nonascii),
        "raw_name": clear_utf8_flag(build(nonascii)),
        "extra_field": build(p, extra=timestamp),
        "duplicate": build(p + [("Word/Document.xml", DOCUMENT)]),
        "bzip2": build(p, zipfile.ZIP_BZIP2),
        "zip64": zip64(p),
        "empty": build([]),
        # An embedded package stored whole: its end record lies near the
        # end of the outer one.
        "nested": build(p + [("word/embeddings/sheet.xlsx", build(p), zipfile.ZIP_STORED)]),
        "local_zip64": local_only_zip64(p),
        "odd_names": build(p + [("", "x"), ("a\\b.xml", "x"), ("/abs.xml", "y"), ("../up.xml", "z")]),
    }


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    import warnings

    warnings.simplefilter("ignore")  # the duplicate name is meant
    for name, data in variants().items():
        with open(os.path.join(out, name + ".zip"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
