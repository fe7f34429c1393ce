"""Failures: the library's messages, and arguments refused before the call."""

import fennwick_docx
from docx_fixture import TempDirTest, paragraph, write_docx, write_zip

COMPOUND_FILE = bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504)


class LibraryErrorTest(TempDirTest):
    def setUp(self) -> None:
        super().setUp()
        self.good = write_docx(self.dir / "good.docx", paragraph("x"))
        self.not_zip = self.dir / "not.docx"
        self.not_zip.write_bytes(b"plain text, not an archive")
        self.no_document = write_zip(self.dir / "empty.docx", {"a.txt": b"a"})
        self.encrypted = self.dir / "locked.docx"
        self.encrypted.write_bytes(COMPOUND_FILE)
        self.missing = self.dir / "missing ✗.docx"
        self.no_dir = self.dir / "no such dir" / "out.docx"

    def test_messages(self) -> None:
        doc = fennwick_docx.open(self.good)
        self.addCleanup(doc.close)
        cases = [
            (lambda: fennwick_docx.open(self.missing),
             f"cannot open file: {self.missing} (No such file or directory)"),
            (lambda: fennwick_docx.open(self.not_zip), "not a valid ZIP/DOCX archive"),
            (lambda: fennwick_docx.open(self.no_document), "missing part in DOCX: word/document.xml"),
            (lambda: fennwick_docx.open(self.encrypted),
             "encrypted document (encrypted:true); password-protected DOCX is not supported"),
            (lambda: doc.replace("", "y", self.dir / "r.docx"), "empty find string"),
            (lambda: doc.replace("x", "y", self.no_dir), f"cannot create output: {self.no_dir}"),
            (lambda: fennwick_docx.write("x", self.no_dir), f"cannot create output: {self.no_dir}"),
            (lambda: fennwick_docx.merge([], self.dir / "m.docx"), "no documents to merge"),
            (lambda: fennwick_docx.merge([], self.dir / "m.docx", body_only=True),
             "paths_json must be a non-empty JSON array"),
            (lambda: fennwick_docx.merge([self.good, self.not_zip], self.dir / "m.docx"),
             f"{self.not_zip}: not a valid ZIP/DOCX archive"),
            (lambda: fennwick_docx.merge([self.good, self.not_zip], self.dir / "m.docx", body_only=True),
             "not a valid ZIP/DOCX archive"),
            (lambda: fennwick_docx.merge([self.good, self.encrypted], self.dir / "m.docx"),
             f"encrypted document in merge list: {self.encrypted} (encrypted:true)"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(fennwick_docx.DocxError) as caught:
                    call()
                self.assertEqual(str(caught.exception), message)
                self.assertEqual(caught.exception.message, message)
        # Failed writes and merges leave nothing behind.
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         sorted(["good.docx", "not.docx", "empty.docx", "locked.docx"]))

    def test_missing_body_fails_markdown_but_not_tables(self) -> None:
        path = write_zip(self.dir / "nobody.docx", {"word/document.xml": b"<w:document/>"})
        with fennwick_docx.open(path) as doc:
            with self.assertRaisesRegex(fennwick_docx.DocxError, "^document missing w:body$"):
                doc.markdown()
            self.assertEqual(doc.tables(), [])

    def test_too_many_open_documents(self) -> None:
        docs = [fennwick_docx.open(self.good) for _ in range(64)]
        try:
            with self.assertRaisesRegex(fennwick_docx.DocxError, r"^too many open handles \(max 64\)$"):
                fennwick_docx.open(self.good)
            docs.pop().close()
            docs.append(fennwick_docx.open(self.good))
        finally:
            for doc in docs:
                doc.close()


class ArgumentTest(TempDirTest):
    """Arguments the library could not see whole are refused in Python."""

    def test_refused_arguments(self) -> None:
        good = write_docx(self.dir / "good.docx", paragraph("x"))
        out = self.dir / "out.docx"
        doc = fennwick_docx.open(good)
        self.addCleanup(doc.close)
        cases = [
            (lambda: fennwick_docx.open(42), TypeError),
            (lambda: fennwick_docx.open(f"{good}\0.txt"), ValueError),
            (lambda: fennwick_docx.write(b"bytes", out), TypeError),
            (lambda: fennwick_docx.write("cut\0off", out), ValueError),
            (lambda: fennwick_docx.merge(str(good), out), TypeError),
            (lambda: fennwick_docx.merge([good, None], out), TypeError),
            (lambda: fennwick_docx.merge([good], out, section_break="odd"), ValueError),
            (lambda: fennwick_docx.merge([good], out, body_only=True, first_styles=True), ValueError),
            (lambda: doc.replace("x", None, out), TypeError),
            (lambda: doc.replace("x\0y", "z", out), ValueError),
            (lambda: doc.replace("x", "y", f"{out}\0"), ValueError),
        ]
        for i, (call, exception) in enumerate(cases):
            with self.subTest(case=i):
                with self.assertRaises(exception):
                    call()
        self.assertFalse(out.exists())
