"""fennwick_docx.batch: records of many documents from a process pool."""

import os

import fennwick_docx
from docx_fixture import TempDirTest, core_xml, paragraph, write_docx

TABLE = (
    "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
)


class BatchTest(TempDirTest):
    def setUp(self) -> None:
        super().setUp()
        (self.dir / "in" / "sub").mkdir(parents=True)
        self.good = []
        for i, name in enumerate(["in/b.docx", "in/sub/a.DOCX", "in/a.dotx"]):
            path = self.dir / name
            write_docx(path, paragraph(f"Title {i}", style="Heading1") + TABLE, core_xml(f"t{i}", "Ann"))
            self.good.append(str(path))
        self.broken = self.dir / "in" / "c.docm"
        self.broken.write_bytes(b"not a zip at all")
        (self.dir / "in" / "notes.txt").write_text("skipped")
        self.missing = str(self.dir / "missing.docx")

    def test_records_match_the_single_document_calls(self):
        tree = str(self.dir / "in")
        order = [f"{tree}/a.dotx", f"{tree}/b.docx", f"{tree}/c.docm", f"{tree}/sub/a.DOCX", self.missing]
        with fennwick_docx.open(self.good[0]) as doc:
            self.assertEqual(doc.markdown(), "# Title 0\n| a | b |\n| --- | --- |\n\n")
        for op, plain, read in [
            ("content", False, lambda d: d.markdown()),
            ("content", True, lambda d: d.text()),
            ("rich", False, lambda d: d.content(rich=True)),
            ("tables", False, lambda d: d.tables()),
            ("info", False, lambda d: d.info()),
        ]:
            with self.subTest(op=op, plain=plain):
                kind = {"rich": True} if op == "rich" else {"plain": plain}
                records = list(fennwick_docx.batch([tree, self.missing], "content" if op == "rich" else op,
                                                   workers=2, **kind))
                self.assertEqual([r["path"] for r in records], order)
                for r in records:
                    self.assertEqual(list(r)[:2], ["path", "ok"])
                    self.assertEqual(list(r)[3:], ["bytes", "ms"])
                    if r["path"] in self.good:
                        with fennwick_docx.open(r["path"]) as doc:
                            expected = read(doc)
                        self.assertEqual(r, dict(r, ok=True, result=expected, bytes=os.path.getsize(r["path"])))
                    else:
                        with self.assertRaises(fennwick_docx.DocxError) as raised:
                            fennwick_docx.open(r["path"])
                        self.assertEqual(r["error"], str(raised.exception))
                        self.assertFalse(r["ok"])
                self.assertEqual(records[2]["bytes"], 16)
                self.assertEqual(records[-1]["bytes"], 0)

    def test_leaving_early_and_bad_arguments(self):
        many = [self.good[0]] * 200
        records = fennwick_docx.batch(many, "info", workers=2)
        self.assertEqual(next(records)["result"]["title"], "t0")
        records.close()  # cancels the rest, waits for the documents in hand
        for args, kwargs, message in [
            (("convert",), {}, "unknown operation 'convert'"),
            (("tables",), {"plain": True}, "plain does not apply to tables"),
            (("info",), {"rich": True}, "rich does not apply to info"),
            (("content",), {"rich": True, "plain": True}, "exclude each other"),
            (("info",), {"workers": 0}, "workers must be at least 1"),
        ]:
            with self.subTest(args=args, kwargs=kwargs), self.assertRaisesRegex(ValueError, message):
                next(fennwick_docx.batch(self.good, *args, **kwargs))
