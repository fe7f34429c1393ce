"""The styled writer (docx_write_markdown) as real clients see it.

Each case is a small Markdown fixture for one construct, written through
the C interface; then python-docx reads the styles, cells, numbering and
footnotes, LibreOffice's text export shows the list labels, and its PDF
export the page count. Every output passes the structural checks of
real_client.py. All LibreOffice work runs in two processes (text, PDF).

The round trip: the rich reading (docx_content_rich) of what the writer
made from a Markdown text is that text again, as cmark-gfm normalises both;
and for the corpus, read, write, read again gives the first reading.

Environment: FDX_LIB (the library), FDX_CORPUS_DIR (the real-world
documents; the corpus round trip is skipped, with a message, when unset).
"""

import ctypes
import datetime
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_client  # noqa: E402

import docx  # noqa: E402  (python3-docx)
from docx.enum.text import WD_ALIGN_PARAGRAPH  # noqa: E402
from docx.oxml.ns import qn  # noqa: E402

LIB = ctypes.CDLL(os.environ["FDX_LIB"])
LIB.docx_last_error.restype = ctypes.c_char_p


class Options(ctypes.Structure):
    _fields_ = [("title", ctypes.c_char_p), ("author", ctypes.c_char_p), ("subject", ctypes.c_char_p),
                ("base_dir", ctypes.c_char_p)]


LIB.docx_write_markdown.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(Options)]
LIB.docx_content_rich.restype = ctypes.c_char_p
LIB.docx_content_rich.argtypes = [ctypes.c_int, ctypes.c_uint]
LIB.docx_extract_media.argtypes = [ctypes.c_int, ctypes.c_char_p]
CORPUS = os.environ.get("FDX_CORPUS_DIR", "")


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\x30\x60\x90" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def gif(width, height):
    return b"GIF89a" + struct.pack("<HH", width, height) + b"\x80\x00\x00" + b"\xff" * 6 + (
        b",\x00\x00\x00\x00" + struct.pack("<HH", width, height) + b"\x00\x02\x02D\x01\x00;")


def jpeg(width, height):
    # SOI, an APP0 segment the size walk must pass over, then the frame.
    app0 = b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
    sof = b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, height, width, 1) + b"\x01\x11\x00"
    return b"\xff\xd8" + app0 + sof + b"\xff\xd9"


EMU_PER_PIXEL = 9525
TEXT_WIDTH_EMU = 6 * 914400 + 914400 // 2  # 6.5 inches

# name -> Markdown. Each shows one construct (or a few that belong
# together) so a failure names what broke.
CASES = {
    "headings": "# One\n\nSetext two\n----------\n\n### Three\n\n###### Six\n\nBody text.\n",
    "lists": ("- bullet one\n- bullet two\n  1. nested one\n  2. nested two\n     - deep\n\n"
              "Between.\n\n3. three\n4. four\n\nAgain.\n\n1. restart one\n2. restart two\n\n"
              "- [ ] open task\n- [x] done task\n"),
    "quote": "> Quoted *text*.\n>\n> - listed in quote\n> - second\n",
    "code": "```\nfirst line\n\tindented  by tab\n\n    four spaces\n```\n\n    indented block\n",
    "table": ("| Name | Qty | Note |\n|:-----|----:|:----:|\n| Apples | 3 | *fresh* |\n"
              "| Pears | 10 | **ripe** `x` |\n"),
    "footnote": "Text with a note[^n] and another[^m].\n\n[^m]: Second note.\n[^n]: First *note* [here](https://example.org/fn).\n",
    "inlines": ("**bold** *italic* ***both*** ~~gone~~ `code` [site](https://example.com/a?b=1&c=2) "
                "<https://auto.example.org> H<sub>2</sub>O x<sup>2</sup> <u>under</u> a<br>b "
                "[up](#top-heading) <span>kept</span>\n\n# Top heading\n"),
    # Bare addresses are links too, however the text around them looks.
    "autolinks": "www.example.net and (see https://bare.example.org/x) [named](https://named.example.com)\n",
    "autolinks-mail": "write to me@example.org\n",
    "breaks": "First page.\n\n---\n\n# Second page\n\nsoft\nbreak and hard  \nbreak\n",
    "html": "<div class=\"x\">\n  literal & raw\n</div>\n\n1. 1\n\n<!-- -->\n\n1. 1\n",
    "pictures": ("![small](small.png) ![wide](wide.png) ![gif](dot.gif) ![jpeg](photo.jpg) "
                 "![again](small.png) ![sub](sub/small.png)\n\n"
                 "![missing](nope.png) ![web](https://example.com/p.png) ![abs](/etc/hostname) "
                 "![up](../outside.png) ![upper](sub/../../outside.png) ![text](notes.txt)\n"),
    "figure": ('![A chart](small.png "Figure 1")\n\n![Untitled](small.png)\n\n'
               'After ![inline](small.png "t") no caption.\n'),
    "empty": "",
}


class StyledWriter(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="fdx-styled-")
        cls.base = os.path.join(cls.tmp, "base")
        os.makedirs(os.path.join(cls.base, "sub"))
        files = {"small.png": png(40, 20), "wide.png": png(1200, 300), "dot.gif": gif(3, 2),
                 "photo.jpg": jpeg(320, 240), "sub/small.png": png(40, 20), "notes.txt": b"not a picture"}
        for name, data in files.items():
            with open(os.path.join(cls.base, name), "wb") as f:
                f.write(data)
        # What the escapes would reach, were they followed.
        with open(os.path.join(cls.tmp, "outside.png"), "wb") as f:
            f.write(png(10, 10))
        cls.paths = {}
        for name, text in CASES.items():
            out = os.path.join(cls.tmp, name + ".docx")
            opts = Options(b"Title " + name.encode(), "Åsa Author".encode(), b"Subject", cls.base.encode())
            if LIB.docx_write_markdown(text.encode(), out.encode(), ctypes.byref(opts)) != 1:
                raise AssertionError(f"{name}: {LIB.docx_last_error().decode()}")
            cls.paths[name] = out
        cls.written_at = datetime.datetime.now(datetime.timezone.utc)
        cls.lo = real_client.libreoffice_texts(list(cls.paths.values()), os.path.join(cls.tmp, "lo"))
        cls.pdf = real_client.libreoffice_convert([cls.paths["breaks"], cls.paths["table"]],
                                                  os.path.join(cls.tmp, "pdf"), "pdf", "pdf")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def doc(self, name):
        return docx.Document(self.paths[name])

    def part(self, name, entry):
        with zipfile.ZipFile(self.paths[name]) as z:
            return z.read(entry).decode("utf-8")

    def test_every_package_is_sound_and_loads(self):
        for name, path in self.paths.items():
            with self.subTest(name):
                self.assertEqual(real_client.structural_problems(path), [])
                self.assertIsNotNone(self.lo[path], "LibreOffice could not load it")

    def test_python_docx_sees_the_built_in_styles(self):
        cases = [
            ("headings", "One", "Heading 1"),
            ("headings", "Setext two", "Heading 2"),
            ("headings", "Three", "Heading 3"),
            ("headings", "Six", "Heading 6"),
            ("headings", "Body text.", "Normal"),
            ("lists", "bullet one", "List Paragraph"),
            ("lists", "deep", "List Paragraph"),
            ("quote", "Quoted text.", "Quote"),
            ("quote", "listed in quote", "List Paragraph"),
            ("code", "first line", "HTML Preformatted"),
            ("code", "indented block", "HTML Preformatted"),
            # A titled picture alone in its paragraph gets its title as
            # caption; the alt text stays the picture's own.
            ("figure", "Figure 1", "Caption"),
            ("figure", "After  no caption.", "Normal"),
        ]
        docs = {}
        for name, text, style in cases:
            with self.subTest(text=text):
                doc = docs.setdefault(name, self.doc(name))
                found = [p for p in doc.paragraphs if p.text == text]
                self.assertEqual(len(found), 1, [p.text for p in doc.paragraphs])
                self.assertEqual(found[0].style.name, style)
        # Headings carry outline levels, so navigation and contents see them.
        styles = self.doc("headings").styles
        for level in range(1, 7):
            outline = styles[f"Heading {level}"].element.find(qn("w:pPr")).find(qn("w:outlineLvl"))
            self.assertEqual(outline.get(qn("w:val")), str(level - 1))
        for name in ["Title", "Hyperlink", "Table Grid", "HTML Code", "footnote text", "footnote reference"]:
            self.assertIn(name, [s.name for s in styles])

    def test_code_keeps_every_line_and_its_white_space(self):
        texts = [p.text for p in self.doc("code").paragraphs]
        self.assertEqual(texts, ["first line", "\tindented  by tab", "", "    four spaces", "indented block"])

    def test_lists_are_numbered_nested_and_restart(self):
        doc = self.doc("lists")
        levels = {}
        for p in doc.paragraphs:
            num = p._p.find(qn("w:pPr")).find(qn("w:numPr")) if p._p.find(qn("w:pPr")) is not None else None
            if num is not None:
                levels[p.text] = int(num.find(qn("w:ilvl")).get(qn("w:val")))
        self.assertEqual(levels, {"bullet one": 0, "bullet two": 0, "nested one": 1, "nested two": 1, "deep": 2,
                                  "three": 0, "four": 0, "restart one": 0, "restart two": 0,
                                  "\u2610 open task": 0, "\u2612 done task": 0})
        lines = [line.strip() for line in self.lo[self.paths["lists"]].splitlines()]
        for label in ["\u2022 bullet one", "a. nested one", "b. nested two", "3. three", "4. four",
                      "1. restart one", "2. restart two", "\u2022 \u2610 open task", "\u2022 \u2612 done task"]:
            self.assertIn(label, lines)

    def test_table_cells_header_and_alignment(self):
        table = self.doc("table").tables[0]
        self.assertEqual(table.style.name, "Table Grid")
        cells = [[c.text for c in row.cells] for row in table.rows]
        self.assertEqual(cells, [["Name", "Qty", "Note"], ["Apples", "3", "fresh"], ["Pears", "10", "ripe x"]])
        header = table.rows[0]
        self.assertIsNotNone(header._tr.find(qn("w:trPr")).find(qn("w:tblHeader")))
        # Bold through the table style's first-row formatting, which the
        # table's look turns on: a header, not emphasis.
        first_row = table.style.element.find(qn("w:tblStylePr"))
        self.assertEqual(first_row.get(qn("w:type")), "firstRow")
        self.assertIsNotNone(first_row.find(qn("w:rPr")).find(qn("w:b")))
        look = table._tbl.tblPr.find(qn("w:tblLook"))
        self.assertEqual(look.get(qn("w:firstRow")), "1")
        self.assertTrue(all(r.bold is None for c in header.cells for r in c.paragraphs[0].runs))
        aligns = [c.paragraphs[0].alignment for c in table.rows[1].cells]
        self.assertEqual(aligns, [None, WD_ALIGN_PARAGRAPH.RIGHT, WD_ALIGN_PARAGRAPH.CENTER])
        pears = table.rows[2].cells[2].paragraphs[0].runs
        self.assertEqual([(r.text, r.bold, r.style.name) for r in pears],
                         [("ripe", True, "Default Paragraph Font"), (" ", None, "Default Paragraph Font"),
                          ("x", None, "HTML Code")])

    def test_footnotes(self):
        doc = self.doc("footnote")
        refs = [r.get(qn("w:id")) for r in doc.element.body.iter(qn("w:footnoteReference"))]
        part = next(rel.target_part for rel in doc.part.rels.values() if rel.reltype.endswith("/footnotes"))
        root = part.element if hasattr(part, "element") else __import__("lxml.etree").etree.fromstring(part.blob)
        notes = {}
        for fn in root.iter(qn("w:footnote")):
            if fn.get(qn("w:type")) is None:
                notes[fn.get(qn("w:id"))] = "".join(t.text for t in fn.iter(qn("w:t")))
        self.assertEqual(refs, ["2", "3"])
        self.assertEqual(notes, {"2": " First note here.", "3": " Second note."})
        # The separators Word expects, and the note's link through its own part's relationships.
        self.assertEqual([fn.get(qn("w:type")) for fn in root.iter(qn("w:footnote"))][:2],
                         ["separator", "continuationSeparator"])
        rels = self.part("footnote", "word/_rels/footnotes.xml.rels")
        self.assertIn('Target="https://example.org/fn" TargetMode="External"', rels)
        text = self.lo[self.paths["footnote"]]
        self.assertIn("Text with a note1 and another2.", text)

    def test_inline_formatting_links_and_anchors(self):
        doc = self.doc("inlines")
        runs = [(r.text, *(bool(v) for v in (r.bold, r.italic, r.font.strike, r.font.underline,
                                             r.font.superscript, r.font.subscript)), r.style.name)
                for r in doc.paragraphs[0].runs]
        dflt = "Default Paragraph Font"
        no = False
        for expected in [("bold", True, no, no, no, no, no, dflt),
                         ("italic", no, True, no, no, no, no, dflt),
                         ("both", True, True, no, no, no, no, dflt),
                         ("gone", no, no, True, no, no, no, dflt),
                         ("code", no, no, no, no, no, no, "HTML Code"),
                         ("2", no, no, no, no, no, True, dflt),
                         ("2", no, no, no, no, True, no, dflt),
                         ("under", no, no, no, True, no, no, dflt),
                         ("<span>", no, no, no, no, no, no, dflt)]:
            self.assertIn(expected, runs)
        xml = self.part("inlines", "word/document.xml")
        rels = self.part("inlines", "word/_rels/document.xml.rels")
        for url in ["https://example.com/a?b=1&amp;c=2", "https://auto.example.org"]:
            rid = re.search(r'Id="(rId\d+)" Type="[^"]*/hyperlink" Target="%s"' % re.escape(url), rels)
            self.assertIsNotNone(rid, url)
            self.assertIn(f'<w:hyperlink r:id="{rid.group(1)}"', xml)
        self.assertIn('<w:hyperlink w:anchor="top-heading"', xml)
        self.assertIn('<w:bookmarkStart w:id="0" w:name="top-heading"/>', xml)
        self.assertEqual(xml.count("<w:br/>"), 1)

    def test_bare_addresses_become_links(self):
        for name, targets in [("autolinks", ["http://www.example.net", "https://bare.example.org/x",
                                             "https://named.example.com"]),
                              ("autolinks-mail", ["mailto:me@example.org"])]:
            rels = self.part(name, "word/_rels/document.xml.rels")
            for target in targets:
                with self.subTest(target=target):
                    self.assertIn(f'Target="{target}" TargetMode="External"', rels)

    def test_page_breaks_and_line_breaks(self):
        pages, _ = real_client.pdf_pages_and_images(self.pdf[self.paths["breaks"]])
        self.assertEqual(pages, 2)
        texts = [p.text for p in self.doc("breaks").paragraphs]
        self.assertIn("soft break and hard\nbreak", texts)

    def test_html_blocks_are_literal_text_but_comments_show_nothing(self):
        self.assertEqual([p.text for p in self.doc("html").paragraphs],
                         ['<div class="x">\n  literal & raw\n</div>', "1", "1"])
        # The comment still ends the first list: the second starts at 1.
        lines = [line.strip() for line in self.lo[self.paths["html"]].splitlines()]
        self.assertEqual(lines.count("1. 1"), 2, lines)

    def test_pictures_embedded_sized_or_left_as_text(self):
        doc = self.doc("pictures")
        sizes = [(s.width, s.height) for s in doc.inline_shapes]
        px = EMU_PER_PIXEL
        self.assertEqual(sizes, [(40 * px, 20 * px), (TEXT_WIDTH_EMU, TEXT_WIDTH_EMU // 4),
                                 (3 * px, 2 * px), (320 * px, 240 * px), (40 * px, 20 * px), (40 * px, 20 * px)])
        with zipfile.ZipFile(self.paths["pictures"]) as z:
            media = sorted(n for n in z.namelist() if n.startswith("word/media/"))
        # One part per file: the repeated path shares the first's.
        self.assertEqual(media, ["word/media/image1.png", "word/media/image2.png", "word/media/image3.gif",
                                 "word/media/image4.jpeg", "word/media/image5.png"])
        types = self.part("pictures", "[Content_Types].xml")
        for ext, ctype in [("png", "image/png"), ("gif", "image/gif"), ("jpeg", "image/jpeg")]:
            self.assertIn(f'<Default Extension="{ext}" ContentType="{ctype}"/>', types)
        # (python-docx's own paragraph text leaves hyperlinks out.)
        second = real_client.python_docx_paragraphs(self.paths["pictures"])[1]
        self.assertEqual(second, "missing web abs up upper text")
        rels = self.part("pictures", "word/_rels/document.xml.rels")
        self.assertIn('Target="https://example.com/p.png" TargetMode="External"', rels)

    def test_properties_from_the_caller_and_the_time_of_writing(self):
        props = self.doc("headings").core_properties
        self.assertEqual((props.title, props.author, props.last_modified_by, props.subject),
                         ("Title headings", "Åsa Author", "Åsa Author", "Subject"))
        for when in [props.created, props.modified]:
            delta = abs((self.written_at.replace(tzinfo=None) - when).total_seconds())
            self.assertLess(delta, 600)

    def test_empty_text_gives_an_empty_document(self):
        self.assertEqual(real_client.python_docx_paragraphs(self.paths["empty"]), [])


# Every construct both the writer and the rich reading know. Nested
# ordered lists are left out: the writer numbers them a., b. (then i., ii.)
# as word processors do, which GFM cannot write, so the reading gives them
# as text. Quotes, alignment and task boxes the reading does not give back.
EVERY_CONSTRUCT = """# Heading one

Setext two
----------

### Three

A paragraph with **bold**, *italic*, ***both***, ~~struck~~, `code`, a
[link](https://example.com/x), a [jump](#three), H<sub>2</sub>O, x<sup>2</sup>
and a note[^1]. A picture ![Red box](red.png) in the text.
Hard\\
break.

- bullet one
- bullet two
  - nested bullet
    - deeper
- bullet three

Between the lists.

3. three
4. four

```
code line
\tkept  spaces
```

| Name | Qty |
|------|-----|
| Apples | 3 |
| *Pears* | **10** |

---

Last paragraph.

[^1]: The note, with *emphasis*.
"""

RICH_ALL_BUT_HTML_TABLES = 0x1F  # an HTML table would be literal text to the writer

# Corpus documents whose second reading differs from the first, and why.
CORPUS_DIFFERENCES = {
    "docling/docx_list_blank_spacer.docx": "nested ordered list (a., b.)",
    "docling/docx_lists.docx": "nested ordered list (a., b.)",
    "docling/unit_test_headers_numbered.docx": "nested ordered list (a., b.)",
    "docxjs/numbering__document.docx": "nested ordered list (a., b.)",
    "tika/testWORD_override_list_numbering.docx": "nested ordered list (a., b.)",
    "mammoth/external-picture.docx": "a linked picture comes back as a link",
    "markitdown/rlink.docx": "a linked picture comes back as a link",
    "open-xml-sdk/complexity.docx": "a picture of a kind the writer does not embed",
    "docx2python/libreoffice_conversion.docx": "a bold autolink comes back as a link of bold text",
}


def normalised(markdown):
    """cmark-gfm's own rendering of a text: soft breaks as spaces, and
    pictures named by their alt text alone (the reading names the
    package's media files, not the paths written)."""
    out = subprocess.run(["cmark-gfm", "--nobreaks", "-e", "footnotes", "-e", "table", "-e", "strikethrough",
                          "-e", "autolink", "-e", "tasklist", "-t", "commonmark"],
                         input=markdown, capture_output=True, check=True).stdout.decode()
    return re.sub(r"!\[([^\]]*)\]\([^)]*\)", r"![\1](picture)", out)


def rich_reading(path, media_dir=None):
    handle = LIB.docx_open(path.encode())
    if handle < 0:
        return None
    try:
        text = LIB.docx_content_rich(handle, RICH_ALL_BUT_HTML_TABLES)
        if media_dir is not None and LIB.docx_extract_media(handle, media_dir.encode()) < 0:
            raise AssertionError(LIB.docx_last_error().decode())
        return text
    finally:
        LIB.docx_close(handle)


def write_markdown(text, out, base_dir):
    opts = Options(None, None, None, base_dir.encode())
    if LIB.docx_write_markdown(text, out.encode(), ctypes.byref(opts)) != 1:
        raise AssertionError(LIB.docx_last_error().decode())


class RoundTrip(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="fdx-round-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_every_construct_reads_back_as_written(self):
        with open(os.path.join(self.tmp, "red.png"), "wb") as f:
            f.write(png(40, 20))
        out = os.path.join(self.tmp, "every.docx")
        write_markdown(EVERY_CONSTRUCT.encode(), out, self.tmp)
        back = rich_reading(out, os.path.join(self.tmp, "media-out"))
        self.assertEqual(normalised(back), normalised(EVERY_CONSTRUCT.encode()))
        # The picture read back is the file written in.
        name = re.search(rb"!\[Red box\]\(([^)]*)\)", back).group(1).decode()
        with open(os.path.join(self.tmp, "media-out", name), "rb") as f:
            self.assertEqual(f.read(), png(40, 20))

    def test_corpus_reads_the_same_after_writing_its_reading(self):
        if not CORPUS:
            self.skipTest("FDX_CORPUS_DIR is not set: the corpus round trip did not run")
        with open(os.path.join(CORPUS, "MANIFEST.tsv")) as f:
            docs = [line.split("\t")[0] for line in f if line.split("\t")[0].endswith(".docx")]
        same = 0
        for i, rel in enumerate(docs):
            media = os.path.join(self.tmp, str(i))
            first = rich_reading(os.path.join(CORPUS, rel), media)
            if first is None:
                continue  # the library refuses it (encrypted, no main part)
            with self.subTest(rel):
                out = os.path.join(media, "again.docx")
                write_markdown(first, out, media)
                equal = normalised(rich_reading(out)) == normalised(first)
                self.assertEqual(equal, rel not in CORPUS_DIFFERENCES, CORPUS_DIFFERENCES.get(rel))
                same += equal
        self.assertGreater(same, 500)


class Refusals(unittest.TestCase):
    def test_bad_text_and_arguments_fail_with_their_message(self):
        tmp = tempfile.mkdtemp(prefix="fdx-styled-bad-")
        self.addCleanup(shutil.rmtree, tmp, True)
        out = os.path.join(tmp, "out.docx").encode()
        cases = [
            (b"ok", None, None, "NULL argument to docx_write_markdown"),
            (None, out, None, "NULL argument to docx_write_markdown"),
            (b"caf\xe9", out, None, "text is not valid UTF-8 (byte 3)"),
            (b"a\x01b", out, None, "text holds U+0001, which a document cannot store (byte 1)"),
            (b"ok", out, Options(b"t\x0b", None, None, None), "title holds U+000B, which a document cannot store (byte 1)"),
            (b"ok", out, Options(None, b"\xff", None, None), "author is not valid UTF-8 (byte 0)"),
            (b"ok", os.path.join(tmp, "no", "dir.docx").encode(), None, "cannot create output: "),
        ]
        for text, path, opts, message in cases:
            with self.subTest(message=message):
                self.assertEqual(LIB.docx_write_markdown(text, path, ctypes.byref(opts) if opts else None), 0)
                self.assertTrue(LIB.docx_last_error().decode().startswith(message), LIB.docx_last_error())
        self.assertEqual(os.listdir(tmp), [])


if __name__ == "__main__":
    unittest.main()
