"""Reading an open document, and the document's life cycle."""

import copy
import gc
import pickle
import zipfile
from pathlib import Path

import fennwick_docx
from docx_fixture import TempDirTest, core_xml, paragraph, write_docx

REPORT_BODY = (
    paragraph("Report", style="Title")
    + '<w:p><w:r><w:t xml:space="preserve">Plain </w:t></w:r>'
    "<w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r>"
    '<w:r><w:t xml:space="preserve"> and </w:t></w:r>'
    "<w:r><w:rPr><w:i/></w:rPr><w:t>naïve ☃</w:t></w:r></w:p>"
    "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Name</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>Qty</w:t></w:r></w:p></w:tc></w:tr>"
    "<w:tr><w:tc><w:p><w:r><w:t>Äpfel &quot;x&quot;</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>3</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
    '<w:p><w:pPr><w:pStyle w:val="Heading2"/></w:pPr><w:r><w:t>End</w:t><w:tab/><w:t>1</w:t></w:r></w:p>'
)
REPORT_CORE = core_xml(title="Q3 &amp; more", creator="Zoë", created="2024-01-02T03:04:05Z")


class ReadingTest(TempDirTest):
    def setUp(self) -> None:
        super().setUp()
        self.path = write_docx(self.dir / "report.docx", REPORT_BODY, REPORT_CORE)

    def test_each_reading_method(self) -> None:
        with fennwick_docx.open(self.path) as doc:
            self.assertEqual(
                doc.markdown(),
                "# Report\nPlain **bold** and *naïve ☃*\n"
                '| Name | Qty |\n| --- | --- |\n| Äpfel "x" | 3 |\n\n'
                "## End\t1\n",
            )
            self.assertEqual(
                doc.text(), 'Report\nPlain bold and naïve ☃\nName\tQty\nÄpfel "x"\t3\n\nEnd\t1\n'
            )
            self.assertEqual(doc.tables(), [[["Name", "Qty"], ['Äpfel "x"', "3"]]])
            self.assertEqual(
                doc.info(),
                {
                    "paragraphs": 3,
                    "tables": 1,
                    "images": 0,
                    "styles": ["Title", "Heading2"],
                    "title": "Q3 & more",
                    "author": "Zoë",
                    "created": "2024-01-02T03:04:05Z",
                    "encrypted": False,
                },
            )

    def test_bytes_that_are_not_utf8_survive(self) -> None:
        # Latin-1 bytes stored in the markup come back as lone surrogates
        # and encode to exactly the stored bytes again.
        body = b"<w:p><w:r><w:t>caf\xe9</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r>" \
               b"<w:t>\xff</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        path = write_docx(self.dir / "latin1.docx", body)
        with fennwick_docx.open(path) as doc:
            text = doc.text()
            cell = doc.tables()[0][0][0]
        self.assertEqual(text.encode("utf-8", "surrogateescape"), b"caf\xe9\n\xff\n\n")
        self.assertEqual(cell.encode("utf-8", "surrogateescape"), b"\xff")

    def test_paths_may_be_str_pathlike_and_non_ascii(self) -> None:
        folder = self.dir / "Übersicht ✓"
        folder.mkdir()
        path = write_docx(folder / "bericht.docx", paragraph("ok"))
        for given in (path, str(path)):
            with self.subTest(type=type(given).__name__):
                with fennwick_docx.open(given) as doc:
                    self.assertEqual(doc.text(), "ok\n")
                    self.assertEqual(doc.path, str(path))


class LifecycleTest(TempDirTest):
    def setUp(self) -> None:
        super().setUp()
        self.path = write_docx(self.dir / "a.docx", paragraph("a"))

    def assert_closed(self, doc: fennwick_docx.Document) -> None:
        self.assertTrue(doc.closed)
        self.assertIn("closed", repr(doc))
        calls = {
            "markdown": doc.markdown,
            "text": doc.text,
            "tables": doc.tables,
            "info": doc.info,
            "replace": lambda: doc.replace("a", "b", self.dir / "out.docx"),
        }
        for name, call in calls.items():
            with self.subTest(method=name):
                with self.assertRaisesRegex(ValueError, "closed document"):
                    call()
        self.assertFalse((self.dir / "out.docx").exists())

    def test_context_manager_closes_also_on_error(self) -> None:
        with fennwick_docx.open(self.path) as doc:
            self.assertFalse(doc.closed)
        self.assert_closed(doc)

        with self.assertRaises(KeyError):
            with fennwick_docx.open(self.path) as doc:
                raise KeyError("boom")
        self.assert_closed(doc)

    def test_close_is_idempotent(self) -> None:
        doc = fennwick_docx.open(self.path)
        doc.close()
        doc.close()
        self.assert_closed(doc)

    def test_copies_are_refused(self) -> None:
        # A copy would close the same handle a second time.
        with fennwick_docx.open(self.path) as doc:
            for duplicate in (copy.copy, copy.deepcopy, pickle.dumps):
                with self.subTest(duplicate=duplicate.__name__):
                    with self.assertRaises(TypeError):
                        duplicate(doc)

    def test_handles_are_given_back(self) -> None:
        # The library holds at most 64 documents: every pattern below opens
        # many more, so a handle that is not released makes a later open fail.
        for _ in range(100):
            with fennwick_docx.open(self.path):
                pass
        for _ in range(100):
            fennwick_docx.open(Path(self.path))  # dropped at once: closed by the collector
        gc.collect()
        docs = [fennwick_docx.open(self.path) for _ in range(64)]
        for doc in docs:
            doc.close()


R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
RICH_BODY = (
    paragraph("Report", style="Title")
    + '<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>'
    "<w:r><w:t>first</w:t></w:r></w:p>"
    f'<w:p><w:hyperlink xmlns:r="{R_NS}" r:id="rL"><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p>'
    f'<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/'
    'wordprocessingDrawing"><wp:docPr id="1" name="p" descr="Logo"/><a:blip xmlns:a="http://schemas.'
    f'openxmlformats.org/drawingml/2006/main" xmlns:r="{R_NS}" r:embed="rP"/></wp:inline></w:drawing></w:r></w:p>'
)
RICH_PARTS = {
    "word/_rels/document.xml.rels": (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rN" Type="{R_NS}/numbering" Target="numbering.xml"/>'
        f'<Relationship Id="rL" Type="{R_NS}/hyperlink" Target="https://example.com/" TargetMode="External"/>'
        f'<Relationship Id="rP" Type="{R_NS}/image" Target="media/logo.png"/></Relationships>'
    ).encode(),
    "word/numbering.xml": (
        f'<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
        '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="4"/><w:numFmt w:val="decimal"/>'
        '<w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/>'
        "</w:num></w:numbering>"
    ).encode(),
    "word/media/logo.png": b"\x89PNG",
}


class RichReadingTest(TempDirTest):
    def setUp(self) -> None:
        super().setUp()
        self.path = write_docx(self.dir / "rich.docx", RICH_BODY)
        with zipfile.ZipFile(self.path, "a") as archive:
            for name, data in RICH_PARTS.items():
                archive.writestr(name, data)

    def test_content_keywords(self) -> None:
        with fennwick_docx.open(self.path) as doc:
            self.assertEqual(doc.content(), doc.markdown())
            self.assertEqual(doc.content(plain=True), doc.text())
            self.assertEqual(
                doc.content(rich=True),
                "# Report\n\n4. first\n\n[site](https://example.com/)\n\n![Logo](media/logo.png)\n",
            )
            self.assertEqual(
                doc.content(rich=True, lists=False, links=False, pictures=False, headings=False),
                "# Report\n\nfirst\n\nsite\n",
            )
            for kwargs, message in [
                ({"lists": False}, "lists=False applies only with rich=True"),
                ({"plain": True, "rich": True}, "plain=True and rich=True exclude each other"),
            ]:
                with self.subTest(kwargs=kwargs), self.assertRaisesRegex(ValueError, message):
                    doc.content(**kwargs)

    def test_extract_media_writes_what_the_markdown_names(self) -> None:
        out = self.dir / "site"
        with fennwick_docx.open(self.path) as doc:
            self.assertEqual(doc.extract_media(out), 1)
        self.assertEqual((out / "media" / "logo.png").read_bytes(), b"\x89PNG")
