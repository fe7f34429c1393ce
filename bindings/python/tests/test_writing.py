"""New documents from text and from others, and edited copies."""

import re
import zipfile
from pathlib import Path

import fennwick_docx
from docx_fixture import W_NS, TempDirTest, paragraph, read_entry, write_docx

# A bold run and two plain ones, so an occurrence can span runs.
HELLO_BODY = (
    "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Hello Wo</w:t></w:r><w:r><w:t>rld</w:t></w:r>"
    '<w:r><w:t xml:space="preserve"> again</w:t></w:r></w:p>'
)


class WriteTest(TempDirTest):
    def test_markdown_round_trip_keeps_non_ascii_text(self) -> None:
        source = "# Grüße 日本\nnaïve **fett** ✓\n"
        out = self.dir / "ü.docx"
        self.assertIsNone(fennwick_docx.write(source, out, rich=False))
        xml = read_entry(out, "word/document.xml").decode("utf-8")
        self.assertIn('<w:pStyle w:val="Heading1"/>', xml)
        self.assertIn("<w:t>fett</w:t>", xml)
        with fennwick_docx.open(out) as doc:
            self.assertEqual(doc.markdown(), source)

    def test_plain_writes_markup_characters_as_text(self) -> None:
        out = str(self.dir / "plain.docx")
        fennwick_docx.write("# not a heading\n**x**", out, plain=True)
        xml = read_entry(out, "word/document.xml").decode("utf-8")
        self.assertNotIn("w:pStyle", xml)
        self.assertNotIn("w:rPr", xml)
        with fennwick_docx.open(out) as doc:
            self.assertEqual(doc.text(), "# not a heading\n**x**\n")

    def test_bytes_given_as_surrogates_are_refused_unwritten(self) -> None:
        # They reach the library as the bytes they stand for, which are no
        # UTF-8 a document part could hold.
        out = self.dir / "latin1.docx"
        with self.assertRaises(fennwick_docx.DocxError) as caught:
            fennwick_docx.write(b"caf\xe9".decode("utf-8", "surrogateescape"), out, plain=True)
        self.assertEqual(str(caught.exception), "text is not valid UTF-8 (byte 3)")
        self.assertFalse(out.exists())


class MergeTest(TempDirTest):
    def test_bodies_joined_in_order(self) -> None:
        a = write_docx(self.dir / "a.docx", paragraph("Ä"))
        b = write_docx(self.dir / "b.docx", paragraph("B"))
        out = self.dir / "merged.docx"
        # Paths of either kind, and a generator: any iterable of paths.
        fennwick_docx.merge((p for p in [a, str(b), a]), out)
        with fennwick_docx.open(out) as doc:
            self.assertEqual(doc.text(), "Ä\nB\nÄ\n")

    def test_breaks_and_body_only(self) -> None:
        a = write_docx(self.dir / "a.docx", paragraph("A"))
        b = write_docx(self.dir / "b.docx", paragraph("B"))
        cases = [
            ({}, [b'<w:type w:val="nextPage"/>']),
            ({"section_break": "continuous"}, [b'<w:type w:val="continuous"/>']),
            ({"section_break": "none"}, []),
            ({"body_only": True}, []),
        ]
        for options, types in cases:
            with self.subTest(options=options):
                out = self.dir / "merged.docx"
                fennwick_docx.merge([a, b], out, **options)
                document = read_entry(out, "word/document.xml")
                self.assertEqual(re.findall(rb"<w:type [^>]*/>", document), types)
                with fennwick_docx.open(out) as doc:
                    self.assertEqual(doc.text(), "A\nB\n")


class ReplaceTest(TempDirTest):
    def test_cases(self) -> None:
        cases = [
            # find, replacement, options, count, text of the copy
            ("World", "Earth", {}, 1, "Hello Earth again\n"),
            ("world", "Earth", {}, 0, "Hello World again\n"),
            ("world", "Earth", {"match_case": False}, 1, "Hello Earth again\n"),
            ("Wor", "X", {"whole_word": True}, 0, "Hello World again\n"),
            ("o", "0", {}, 2, "Hell0 W0rld again\n"),
            ("Hello", "Grüß Gott", {}, 1, "Grüß Gott World again\n"),
            (" again", "", {}, 1, "Hello World\n"),
        ]
        source = write_docx(self.dir / "hello.docx", HELLO_BODY)
        with fennwick_docx.open(source) as doc:
            for i, (find, replacement, options, count, text) in enumerate(cases):
                with self.subTest(find=find, options=options):
                    out = self.dir / f"out{i}.docx"
                    self.assertEqual(doc.replace(find, replacement, out, **options), count)
                    with fennwick_docx.open(out) as copy:
                        self.assertEqual(copy.text(), text)
            # The held document is never edited.
            self.assertEqual(doc.text(), "Hello World again\n")

    def test_replacement_takes_the_formatting_where_it_starts(self) -> None:
        source = write_docx(self.dir / "hello.docx", HELLO_BODY)
        out = Path(self.dir / "earth.docx")
        with fennwick_docx.open(str(source)) as doc:
            self.assertEqual(doc.replace("World", "Earth", str(out)), 1)
        with fennwick_docx.open(out) as copy:
            self.assertEqual(copy.markdown(), "**Hello Earth** again\n")


class ReplaceManyTest(TempDirTest):
    def test_pairs_in_every_form(self) -> None:
        header = '<w:hdr xmlns:w="%s">%s</w:hdr>' % (W_NS, paragraph("To {{name}}"))
        rels = (
            '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header"'
            ' Target="header1.xml"/></Relationships>'
        )
        source = write_docx(self.dir / "letter.docx", paragraph("{{name}} of {{town}}"))
        with zipfile.ZipFile(source, "a") as z:
            z.writestr("word/_rels/document.xml.rels", rels)
            z.writestr("word/header1.xml", header)
        cases = [
            # pairs, options, result, body text, header text
            ({"{{name}}": "Ann", "{{town}}": "Rome"}, {}, {"{{name}}": 1, "{{town}}": 1}, "Ann of Rome\n", "To {{name}}"),
            ({"{{NAME}}": "Ann"}, {"match_case": False, "all_parts": True}, {"{{NAME}}": 2}, "Ann of {{town}}\n",
             "To Ann"),
            ([("{{name}}", "{{town}}"), ("{{town}}", "x")], {}, [1, 1], "{{town}} of x\n", "To {{name}}"),
            (iter([("absent", "x")]), {"all_parts": True}, [0], "{{name}} of {{town}}\n", "To {{name}}"),
            ({}, {}, {}, "{{name}} of {{town}}\n", "To {{name}}"),
        ]
        with fennwick_docx.open(source) as doc:
            for i, (pairs, options, result, body, head) in enumerate(cases):
                with self.subTest(pairs=pairs, options=options):
                    out = self.dir / f"out{i}.docx"
                    self.assertEqual(doc.replace(pairs, out, **options), result)
                    with fennwick_docx.open(out) as copy:
                        self.assertEqual(copy.text(), body)
                    self.assertIn(head, read_entry(out, "word/header1.xml").decode())
            self.assertEqual(doc.replace([("{{town}}", "Rome")], out_path=self.dir / "kw.docx"), [1])
            # One pair in every part still counts as one number.
            self.assertEqual(doc.replace("{{name}}", "Bo", self.dir / "bo.docx", all_parts=True), 2)
            for bad, kind in [
                (["ab"], ValueError),
                ([("a", "b", "c")], ValueError),
                ({"a": None}, TypeError),
                ({"": "x"}, fennwick_docx.DocxError),
                ({"a": "\uffff"}, fennwick_docx.DocxError),
            ]:
                with self.subTest(bad=bad):
                    with self.assertRaises(kind):
                        doc.replace(bad, self.dir / "bad.docx")
            self.assertFalse((self.dir / "bad.docx").exists())
