"""End-to-end tests of the fennwick-docx command: the real binary (named by
the FDX_CLI environment variable) on real files.

    FDX_CLI=build/cli/fennwick-docx python3 tests/cli_test.py [TestClass]
"""

import os
import pty
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docx_zip  # noqa: E402

CLI = os.path.abspath(os.environ["FDX_CLI"]) if os.environ.get("FDX_CLI") else ""
ENV = dict(os.environ, LC_ALL="C")  # English system messages

TABLE = (
    "<w:tbl><w:tblPr/>"
    "<w:tr><w:tc><w:p><w:r><w:t>Name</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>Qty</w:t></w:r></w:p></w:tc></w:tr>"
    '<w:tr><w:tc><w:p><w:r><w:t>Say "hi"</w:t></w:r></w:p></w:tc>'
    "<w:tc><w:p><w:r><w:t>3</w:t></w:r></w:p></w:tc></w:tr>"
    "</w:tbl>"
)
READ_BODY = (
    docx_zip.paragraph("Fixture", "Title")
    + '<w:p><w:r><w:t xml:space="preserve">Plain and </w:t></w:r>'
    "<w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r>"
    '<w:r><w:t xml:space="preserve"> text &amp; more</w:t></w:r></w:p>'
    + TABLE
    + docx_zip.paragraph("End", "Heading2")
    + "<w:sectPr/>"
)
READ_CORE = docx_zip.core_xml("Q3 &quot;final&quot;", "Ann Lee", "2024-05-06T07:08:09Z")

MARKDOWN = '# Fixture\nPlain and **bold** text & more\n| Name | Qty |\n| --- | --- |\n| Say "hi" | 3 |\n\n## End\n'
RICH = '# Fixture\n\nPlain and **bold** text & more\n\n| Name | Qty |\n| --- | --- |\n| Say "hi" | 3 |\n\n## End\n'
PLAIN = 'Fixture\nPlain and bold text & more\nName\tQty\nSay "hi"\t3\n\nEnd\n'
TABLES_JSON = '[[["Name","Qty"],["Say \\"hi\\"","3"]]]\n'
INFO_JSON = (
    '{"paragraphs":3,"tables":1,"images":0,"styles":["Title","Heading2"],'
    '"title":"Q3 \\"final\\"","author":"Ann Lee","created":"2024-05-06T07:08:09Z","encrypted":false}\n'
)


def run(*args, stdin=b"", stdout=subprocess.PIPE, cwd=None):
    """Runs the command; returns (exit status, stdout bytes, stderr bytes)."""
    p = subprocess.run([CLI, *args], input=stdin, stdout=stdout, stderr=subprocess.PIPE, env=ENV, cwd=cwd)
    return p.returncode, p.stdout or b"", p.stderr


def texts(document_xml):
    """The w:t texts of a document.xml, joined."""
    return "".join(re.findall(r"<w:t(?: [^>]*)?>([^<]*)</w:t>", document_xml))


class CliTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def assert_ok(self, result, stdout=None):
        code, out, err = result
        self.assertEqual((code, err), (0, b""), out)
        if stdout is not None:
            self.assertEqual(out.decode(), stdout)

    def assert_fails(self, result, stderr):
        code, out, err = result
        self.assertEqual((code, out), (1, b""), err)
        self.assertEqual(err, stderr.encode() if isinstance(stderr, str) else stderr)


class ReadCommands(CliTest):
    def setUp(self):
        super().setUp()
        self.doc = self.path("report.docx")
        docx_zip.write_docx(self.doc, READ_BODY, READ_CORE)

    def test_output_of_each_command(self):
        cases = [
            (["content", self.doc], MARKDOWN),
            (["content", "--plain", self.doc], PLAIN),
            (["content", self.doc, "--plain"], PLAIN),  # options after operands
            (["content", "--rich", self.doc], RICH),
            (["tables", self.doc], TABLES_JSON),
            (["info", self.doc], INFO_JSON),
        ]
        for args, expected in cases:
            with self.subTest(args=[a if a != self.doc else "FILE" for a in args]):
                self.assert_ok(run(*args), expected)

    def test_rich_content_writes_the_pictures_it_names(self):
        picture = (
            '<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/'
            'wordprocessingDrawing"><wp:docPr id="1" name="P" descr="Chart"/><a:graphic xmlns:a="http://'
            'schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData><a:blip r:embed="rIdImg"/>'
            "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>"
        )
        doc = self.path("pictured.docx")
        docx_zip.write_docx(doc, picture, parts={
            "word/_rels/document.xml.rels": (
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rIdImg" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                'relationships/image" Target="media/chart.png"/></Relationships>'),
            "word/media/chart.png": "PNG",
        })
        media = self.path("out")
        self.assert_ok(run("content", "--rich", "--media", media, doc), "![Chart](media/chart.png)\n")
        with open(os.path.join(media, "media", "chart.png")) as f:
            self.assertEqual(f.read(), "PNG")
        for args, message in [
            (["content", "--media", media, doc], "fennwick-docx: --media needs --rich\n"),
            (["content", "--rich", "--plain", doc], "fennwick-docx: --rich and --plain exclude each other\n"),
            (["content", "--rich", "--media", doc, doc],
             f"fennwick-docx: cannot open directory: {doc} (Not a directory)\n"),
        ]:
            with self.subTest(args=args):
                self.assert_fails(run(*args), message)

    def test_long_content_prints_whole_and_stops_at_a_nul(self):
        # Far more text than the command prints at a time, and a NUL byte
        # late in it: the output is the library's string, which ends there.
        lines = [f"Paragraph {i} " + "text " * 40 for i in range(4000)]
        body = "".join(docx_zip.paragraph(line) for line in lines)
        long_doc = self.path("long.docx")
        docx_zip.write_docx(long_doc, body)
        self.assert_ok(run("content", "--plain", long_doc), "".join(line + "\n" for line in lines))
        cut = 3500
        with_nul = lines[:cut] + ["before\0after"] + lines[cut:]
        docx_zip.write_docx(long_doc, "".join(docx_zip.paragraph(line) for line in with_nul))
        self.assert_ok(run("content", long_doc), "".join(line + "\n" for line in lines[:cut]) + "before")

    def test_dash_reads_the_document_from_stdin(self):
        with open(self.doc, "rb") as f:
            package = f.read()
        out = self.path("out.docx")
        for args, expected in [
            (["content", "-"], MARKDOWN),
            (["content", "--plain", "-"], PLAIN),
            (["tables", "-"], TABLES_JSON),
            (["info", "-"], INFO_JSON),
            (["replace", "-", "Fixture", "Done", "-o", out], "1\n"),
        ]:
            with self.subTest(args=args):
                self.assert_ok(run(*args, stdin=package), expected)
        self.assertTrue(texts(docx_zip.read_part(out)).startswith("DonePlain and bold"))

    def test_stdin_is_held_to_the_file_limit(self):
        # One byte past 200 MiB, from a pipe that never says its size.
        limit = 209715200
        feeder = subprocess.Popen(["head", "-c", str(limit + 1), "/dev/zero"], stdout=subprocess.PIPE)
        p = subprocess.run([CLI, "info", "-"], stdin=feeder.stdout, capture_output=True, env=ENV)
        feeder.stdout.close()
        feeder.wait()
        self.assertEqual((p.returncode, p.stdout), (1, b""))
        self.assertEqual(p.stderr, b"fennwick-docx: file exceeds 200MB limit: standard input\n")

    def test_double_dash_ends_options(self):
        os.rename(self.doc, self.path("-report.docx"))
        self.assert_ok(run("content", "--plain", "--", "-report.docx", cwd=self.dir), PLAIN)

    def test_failures_name_the_reason(self):
        missing = self.path("missing.docx")
        not_zip = self.path("notes.docx")
        with open(not_zip, "w") as f:
            f.write("just text")
        for args, stdin, stderr in [
            (["content", missing], b"", f"fennwick-docx: cannot open file: {missing} (No such file or directory)\n"),
            (["tables", not_zip], b"", "fennwick-docx: not a valid ZIP/DOCX archive\n"),
            (["info", not_zip], b"", "fennwick-docx: not a valid ZIP/DOCX archive\n"),
            (["info", "-"], b"just text", "fennwick-docx: not a valid ZIP/DOCX archive\n"),
            (["content", self.dir], b"", f"fennwick-docx: cannot open file: {self.dir} (Is a directory)\n"),
            (["write", self.dir, "-o", self.path("x.docx")], b"",
             f"fennwick-docx: cannot open file: {self.dir} (Is a directory)\n"),
        ]:
            with self.subTest(args=args):
                self.assert_fails(run(*args, stdin=stdin), stderr)


class WriteCommand(CliTest):
    MARKDOWN_IN = "# Title\n\nSome **bold** text.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n---\nlast\n"

    def setUp(self):
        super().setUp()
        self.md = self.path("in.md")
        with open(self.md, "w") as f:
            f.write(self.MARKDOWN_IN)

    def test_basic_markdown_becomes_a_document(self):
        out = self.path("out.docx")
        self.assert_ok(run("write", "--basic", self.md, "-o", out), "")
        xml = docx_zip.read_part(out)
        for fragment in [
            '<w:pStyle w:val="Heading1"/>',
            "<w:rPr><w:b/><w:bCs/></w:rPr><w:t>bold</w:t>",
            "<w:tbl>",
            '<w:br w:type="page"/>',
        ]:
            self.assertIn(fragment, xml)
        self.assertEqual(texts(xml), "TitleSome bold text.ab12last")

    def test_styled_by_default_with_properties_from_front_matter_or_options(self):
        # Front matter sets the properties and is not written; the options
        # win over it; a picture is found beside the Markdown file.
        sub = self.path("sub")
        os.mkdir(sub)
        with open(os.path.join(sub, "dot.gif"), "wb") as f:
            f.write(b"GIF89a\x02\x00\x03\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,"
                    b"\x00\x00\x00\x00\x02\x00\x03\x00\x00\x02\x02D\x01\x00;")
        md = os.path.join(sub, "doc.md")
        with open(md, "w") as f:
            f.write('---\ntitle: "From front"\nauthor: Fran\n---\n# Heading\n\n![dot](dot.gif)\n')
        for args, title, author in [
            ([], "From front", "Fran"),
            (["--title", "Given", "--author=Al"], "Given", "Al"),
        ]:
            out = self.path("styled.docx")
            with self.subTest(args=args):
                self.assert_ok(run("write", *args, md, "-o", out), "")
                xml = docx_zip.read_part(out)
                self.assertIn('<w:pStyle w:val="Heading1"/>', xml)
                self.assertNotIn("title:", xml)
                core = docx_zip.read_part(out, "docProps/core.xml")
                self.assertIn(f"<dc:title>{title}</dc:title>", core)
                self.assertIn(f"<dc:creator>{author}</dc:creator>", core)
                self.assertIn("<a:blip r:embed=", xml)
                self.assertIn("word/media/image1.gif", docx_zip.names(out))
        code, _, err = run("write", "--basic", "--plain", md, "-o", self.path("x.docx"))
        self.assertEqual((code, err), (1, b"fennwick-docx: --basic and --plain exclude each other\n"))

    def test_stdin_and_option_spellings_give_the_same_document(self):
        reference = self.path("ref.docx")
        self.assert_ok(run("write", self.md, "-o", reference))
        expected = docx_zip.read_part(reference)
        stdin = self.MARKDOWN_IN.encode()
        for i, args in enumerate([
            ["write", "-o", "{out}"],
            ["write", "-", "-o", "{out}"],
            ["write", "--output", "{out}", "-"],
            ["write", "--output={out}"],
            ["write", "-o{out}"],
        ]):
            out = self.path(f"out{i}.docx")
            with self.subTest(args=args):
                self.assert_ok(run(*[a.format(out=out) for a in args], stdin=stdin), "")
                self.assertEqual(docx_zip.read_part(out), expected)

    def test_plain_text_keeps_markup_characters(self):
        out = self.path("plain.docx")
        self.assert_ok(run("write", "--plain", "-o", out, stdin=b"# not a heading\n| nor a table |\n"))
        xml = docx_zip.read_part(out)
        self.assertNotIn("w:pStyle", xml)
        self.assertNotIn("<w:tbl>", xml)
        self.assertEqual(texts(xml), "# not a heading| nor a table |")

    def test_failures(self):
        out = self.path("out.docx")
        self.assert_fails(run("write", "-o", out, stdin=b"a\0b"), "fennwick-docx: standard input: text holds a NUL byte\n")
        self.assertFalse(os.path.exists(out))
        # Text no document part can carry is refused, and nothing written.
        self.assert_fails(run("write", "-o", out, stdin=b"Gr\xfc\xdfe\n"),
                          "fennwick-docx: text is not valid UTF-8 (byte 2)\n")
        self.assert_fails(run("write", "--plain", "-o", out, stdin=b"a\x0cb"),
                          "fennwick-docx: text holds U+000C, which a document cannot store (byte 1)\n")
        self.assertFalse(os.path.exists(out))
        missing = self.path("missing.md")
        self.assert_fails(run("write", missing, "-o", out),
                          f"fennwick-docx: cannot open file: {missing} (No such file or directory)\n")
        # The reason an output cannot be created follows its name.
        missing_dir = self.path("no/such/dir/out.docx")
        self.assert_fails(run("write", self.md, "-o", missing_dir),
                          f"fennwick-docx: cannot create output: {missing_dir} (No such file or directory)\n")
        self.assert_fails(run("write", self.md, "-o", self.dir),
                          f"fennwick-docx: cannot create output: {self.dir} (Is a directory)\n")
        fifo = self.path("pipe.docx")
        os.mkfifo(fifo)
        self.assert_fails(run("write", self.md, "-o", fifo),
                          f"fennwick-docx: cannot create output: {fifo} (not a regular file)\n")


class MergeCommand(CliTest):
    # Names that a JSON string would have to escape, and one that is not
    # UTF-8 at all: the command hands the names over as they are.
    NAMES = [
        'with "quote" and space.docx',
        "back\\slash.docx",
        "tab\tand\nnewline.docx",
        "control\x01\x1f.docx",
        "caf\u00e9.docx",
        b"latin1 \xe9.docx",
    ]

    def make(self, name, text):
        """A fixture under `name` (str or bytes) holding one paragraph."""
        staged = self.path("staged.docx")
        docx_zip.write_docx(staged, docx_zip.paragraph(text))
        target = os.path.join(os.fsencode(self.dir), name if isinstance(name, bytes) else os.fsencode(name))
        os.rename(staged, target)
        return target

    def test_any_file_name_works(self):
        paths = [self.make(name, f"body {i}.") for i, name in enumerate(self.NAMES)]
        out = self.path("merged.docx")
        self.assert_ok(run("merge", "-o", out, *paths), "")
        self.assertEqual(texts(docx_zip.read_part(out)), "".join(f"body {i}." for i in range(len(paths))))

    def test_output_option_after_inputs(self):
        a, b = self.make("a.docx", "A"), self.make("b.docx", "B")
        out = self.path("ab.docx")
        self.assert_ok(run("merge", a, b, "--output", out), "")
        self.assertEqual(texts(docx_zip.read_part(out)), "AB")

    def test_failures_name_the_input(self):
        good = self.make("good.docx", "x")
        out = self.path("merged.docx")
        missing = self.path('missing "one".docx')
        self.assert_fails(run("merge", "-o", out, good, missing),
                          f"fennwick-docx: cannot open file: {missing} (No such file or directory)\n")
        # A compound file, as password-protected documents are, under a name
        # that is no UTF-8: the message names the file byte for byte as the
        # user wrote it.
        locked = os.path.join(os.fsencode(self.dir), b"locked \xff.docx")
        with open(locked, "wb") as f:
            f.write(bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504))
        self.assert_fails(run("merge", "-o", out, good, locked),
                          b"fennwick-docx: encrypted document in merge list: " + locked + b" (encrypted:true)\n")
        missing_latin1 = os.path.join(os.fsencode(self.dir), b"gone \xe9.docx")
        self.assert_fails(run("merge", "-o", out, missing_latin1),
                          b"fennwick-docx: cannot open file: " + missing_latin1 + b" (No such file or directory)\n")
        # Messages about an input's content name it in front.
        not_zip = self.path("notes.docx")
        with open(not_zip, "w") as f:
            f.write("plain text")
        no_body = self.path("a.docx")
        with zipfile.ZipFile(no_body, "w") as z:
            z.writestr("word/document.xml", "<w:document/>")
        for bad, message in ((not_zip, "not a valid ZIP/DOCX archive"), (no_body, "no w:body in document")):
            self.assert_fails(run("merge", "-o", out, good, bad), f"fennwick-docx: {bad}: {message}\n")
        self.assertFalse(os.path.exists(out))


    def test_whole_by_default_bodies_alone_on_request(self):
        # A first document with a style part: the default merge keeps it
        # (and the page break), --body-only writes a fresh package.
        styled = self.path("styled.docx")
        with zipfile.ZipFile(styled, "w") as z:
            z.writestr("[Content_Types].xml", docx_zip.CONTENT_TYPES.replace(
                "</Types>", '<Override PartName="/word/styles.xml" ContentType="application/'
                            'vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/></Types>'))
            z.writestr("_rels/.rels", docx_zip.ROOT_RELS)
            z.writestr("word/document.xml", docx_zip.document_xml(docx_zip.paragraph("A", "Title")))
            z.writestr("word/_rels/document.xml.rels",
                       '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                       'package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/'
                       'officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>')
            z.writestr("word/styles.xml", f'<w:styles xmlns:w="{docx_zip.W_NS}"><w:style w:type="paragraph" '
                                          'w:styleId="Title"><w:name w:val="Title"/></w:style></w:styles>')
        plain = self.make("b.docx", "B")
        cases = [
            ([], True, "nextPage"),
            (["--break", "continuous"], True, "continuous"),
            (["--break=none"], True, None),
            (["--first-styles"], True, "nextPage"),
            (["--body-only"], False, None),
        ]
        for options, keeps_styles, break_type in cases:
            with self.subTest(options=options):
                out = self.path("merged.docx")
                self.assert_ok(run("merge", *options, "-o", out, styled, plain), "")
                with zipfile.ZipFile(out) as z:
                    self.assertEqual("word/styles.xml" in z.namelist(), keeps_styles)
                body = docx_zip.read_part(out)
                self.assertEqual(texts(body), "AB")
                types = re.findall(r'<w:type w:val="([a-zA-Z]+)"/>', body)
                self.assertEqual(types, [break_type] if break_type else [])
        for options, message in [(["--break", "odd"], "merge: --break takes page, continuous or none, not 'odd'"),
                                 (["--body-only", "--first-styles"],
                                  "--break and --first-styles do not apply with --body-only")]:
            with self.subTest(options=options):
                code, out, err = run("merge", *options, "-o", self.path("x.docx"), styled, plain)
                self.assertNotEqual(code, 0)
                self.assertIn(message, err.decode())


class LargeDocument(CliTest):
    """Past 1 MiB of document part the command works on two threads: a new
    part is deflated in two halves joined into one stream, a body rendered
    in two halves. Python's zipfile, which inflates with zlib and checks the
    CRC, must read every part written, and the text must come out whole."""

    LINES = 40000

    def test_written_replaced_and_merged_parts_read_back(self):
        md = self.path("big.md")
        with open(md, "w") as f:
            for i in range(self.LINES):
                f.write("Line %d with **bold** & plain words, %s\n" % (i, "marker" if i % 10 == 0 else "none"))
        big = self.path("big.docx")
        # One paragraph a line: the basic dialect.
        self.assert_ok(run("write", "--basic", md, "-o", big), "")
        self.assertGreater(len(docx_zip.read_part(big)), 2 << 20)
        want = "".join("Line %d with bold & plain words, %s\n" % (i, "marker" if i % 10 == 0 else "none")
                       for i in range(self.LINES))
        self.assert_ok(run("content", "--plain", big), want)

        replaced = self.path("replaced.docx")
        self.assert_ok(run("replace", big, "marker", "MARK", "-o", replaced), "%d\n" % (self.LINES // 10))
        self.assertEqual(texts(docx_zip.read_part(replaced)).count("MARK"), self.LINES // 10)

        merged = self.path("merged.docx")
        self.assert_ok(run("merge", "-o", merged, big, replaced), "")
        code, out, _ = run("content", "--plain", merged)
        self.assertEqual(code, 0)
        self.assertEqual(out.decode(), want + want.replace("marker", "MARK"))


    def test_replaced_halves_meeting_anywhere_read_back(self):
        # A large part whose replaced halves grow or shrink apart: the two
        # pieces the command makes of the new part meet at its middle one
        # way or another, or are joined, before each half is deflated.
        def lines(n, word):
            return ["Line %d holds %s here" % (i, word) for i in range(n)]

        dense = ["zephyrine" * 6] * 20000
        for name, texts_in, rep in [
            ("first grows", lines(40000, "zephyrine") + lines(40000, "other"), "ZEPHYRINE-GROWN-LONGER"),
            ("second grows", lines(40000, "other") + lines(40000, "zephyrine"), "ZEPHYRINE-GROWN-LONGER"),
            ("first shrinks", dense + lines(60000, "other"), "z"),
            ("second shrinks", lines(60000, "other") + dense, "z"),
            ("alike", lines(80000, "zephyrine"), "Z-7"),
        ]:
            with self.subTest(name):
                doc, out = self.path("in.docx"), self.path("out.docx")
                docx_zip.write_docx(doc, "".join(docx_zip.paragraph(t) for t in texts_in))
                self.assertGreater(len(docx_zip.read_part(doc)), 2 << 20)
                count = sum(t.count("zephyrine") for t in texts_in)
                self.assert_ok(run("replace", doc, "zephyrine", rep, "-o", out), "%d\n" % count)
                self.assertEqual(texts(docx_zip.read_part(out)), "".join(t.replace("zephyrine", rep) for t in texts_in))
                self.assertEqual(subprocess.run(["unzip", "-tqq", out]).returncode, 0)


class ReplaceCommand(CliTest):
    TEXT = "Cat cat concat CAT. -v"

    def setUp(self):
        super().setUp()
        self.doc = self.path("pets.docx")
        docx_zip.write_docx(self.doc, docx_zip.paragraph(self.TEXT))

    def test_counts_and_result(self):
        out = self.path("out.docx")
        for options, find, count, result in [
            ([], "cat", 2, "Cat dog condog CAT. -v"),
            (["--ignore-case"], "cat", 4, "dog dog condog dog. -v"),
            (["--whole-word"], "cat", 1, "Cat dog concat CAT. -v"),
            (["--whole-word", "--ignore-case"], "cat", 3, "dog dog concat dog. -v"),
            (["--"], "-v", 1, "Cat cat concat CAT. dog"),
            ([], "bird", 0, self.TEXT),
        ]:
            with self.subTest(options=options, find=find):
                self.assert_ok(run("replace", "-o", out, self.doc, *options, find, "dog"), f"{count}\n")
                self.assertEqual(texts(docx_zip.read_part(out)), result)
        self.assertEqual(texts(docx_zip.read_part(self.doc)), self.TEXT)  # input untouched

    def test_failures(self):
        out = self.path("out.docx")
        missing = self.path("missing.docx")
        self.assert_fails(run("replace", missing, "a", "b", "-o", out),
                          f"fennwick-docx: cannot open file: {missing} (No such file or directory)\n")


class ReplacePairs(CliTest):
    BODY = docx_zip.paragraph("{{name}} of {{town}}, {{name}}") + docx_zip.paragraph("{{nametag}}")

    def setUp(self):
        super().setUp()
        self.doc = self.path("letter.docx")
        docx_zip.write_docx(self.doc, self.BODY, parts=docx_zip.header_parts(docx_zip.paragraph("To {{name}}")))

    def pairs_file(self, text):
        path = self.path("pairs%d.json" % len(os.listdir(self.dir)))
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_pairs_from_operands_and_files(self):
        out = self.path("out.docx")
        obj = self.pairs_file('{"{{name}}": "Ann", "{{town}}": "R\\u00f4me \\"old\\""}')
        for args, stdout, body, header in [
            (["{{name}}", "Ann", "{{town}}", "Rome"], "3\n", "Ann of Rome, Ann{{nametag}}", "To {{name}}"),
            (["--verbose", "{{name}}", "Ann", "{{nametag}}", "T"], "2\t{{name}}\n1\t{{nametag}}\n3\n",
             "Ann of {{town}}, AnnT", "To {{name}}"),
            (["--pairs", obj, "--all-parts"], "4\n", 'Ann of R\u00f4me &quot;old&quot;, Ann{{nametag}}', "To Ann"),
            (["--ignore-case", "{{NAME}}", "Bo", "--pairs", obj], "3\n",
             'Bo of R\u00f4me &quot;old&quot;, Bo{{nametag}}',
             "To {{name}}"),
            (["--pairs", self.pairs_file('[["{{name}}", "{{town}}"], ["{{town}}", "x"]]'), "--verbose"],
             "2\t{{name}}\n1\t{{town}}\n3\n", "{{town}} of x, {{town}}{{nametag}}", "To {{name}}"),
            (["--pairs", self.pairs_file(" [ ] ")], "0\n", "{{name}} of {{town}}, {{name}}{{nametag}}", "To {{name}}"),
        ]:
            with self.subTest(args=args):
                self.assert_ok(run("replace", self.doc, "-o", out, *args), stdout)
                self.assertEqual(texts(docx_zip.read_part(out)), body)
                self.assertEqual(texts(docx_zip.read_part(out, "word/header1.xml")), header)

    def test_pairs_files_that_are_not_pairs(self):
        out = self.path("out.docx")
        for text, error in [
            ('{"a": 1}', "expected a string at byte 6"),
            ('["a", "b"]', "expected a [find, replacement] pair at byte 1"),
            ('[["a"]]', "expected ',' and a replacement at byte 5"),
            ('[["a", "b", "c"]]', "expected ']' after a pair's two strings at byte 10"),
            ('{"a": "b"} x', "unexpected text after the pairs at byte 11"),
            ('{"a": "b\\u0000"}', "a string holds a NUL at byte 14"),
            ('{"a": "\\ud800"}', "unpaired surrogate in a \\u escape at byte 13"),
            ('{"": "b"}', "empty find string"),
            ("", "expected an object or an array at byte 0"),
        ]:
            with self.subTest(text=text):
                path = self.pairs_file(text)
                self.assert_fails(run("replace", self.doc, "-o", out, "--pairs", path),
                                  f"fennwick-docx: {path}: {error}\n")
                self.assertFalse(os.path.exists(out))


class Usage(CliTest):
    def test_usage_errors(self):
        cases = [
            (["frob"], "unknown command 'frob'", None),
            (["contents"], "unknown command 'contents'; did you mean 'content'?", None),
            (["wirte", "-o", "x"], "unknown command 'wirte'; did you mean 'write'?", None),
            (["--frob"], "unknown option '--frob'", None),
            (["--verison"], "unknown option '--verison'; did you mean '--version'?", None),
            (["content", "--plian", "a"], "content: unknown option '--plian'; did you mean '--plain'?", "content"),
            (["replace", "--whole-words", "f", "a", "b", "-o", "x"],
             "replace: unknown option '--whole-words'; did you mean '--whole-word'?", "replace"),
            (["content"], "content: missing FILE.docx", "content"),
            (["content", "a", "b"], "content: unexpected operand 'b'", "content"),
            (["content", "--bogus", "a"], "content: unknown option '--bogus'", "content"),
            (["content", "-x", "a"], "content: unknown option '-x'", "content"),
            (["tables", "--plain", "a"], "tables: option '--plain' does not apply to tables", "tables"),
            (["write", "in.md"], "write: missing -o OUT.docx", "write"),
            (["write", "-o"], "write: option '-o' needs a value", "write"),
            (["write", "--output"], "write: option '--output' needs a value", "write"),
            (["write", "--plain=yes", "-o", "x"], "write: option '--plain' takes no value", "write"),
            (["write", "-o", "a", "-o", "b"], "write: option -o/--output given more than once", "write"),
            (["write", "-o", "-"], "write: -o needs a file name; standard output is not supported", "write"),
            (["write", "--title"], "write: option '--title' needs a value", "write"),
            (["write", "--basic=1", "-o", "x"], "write: option '--basic' takes no value", "write"),
            (["content", "--basic", "a"], "content: option '--basic' does not apply to content", "content"),
            (["merge", "-o", "x.docx"], "merge: missing IN.docx", "merge"),
            (["replace", "f", "find", "-o", "x"], "replace: missing REPLACEMENT", "replace"),
            (["replace", "f", "a", "b", "c", "-o", "x"], "replace: missing REPLACEMENT", "replace"),
            (["replace", "f", "-o", "x"], "replace: missing FIND", "replace"),
            (["replace", "f", "a", "b", "--pairs", "p", "--pairs", "q", "-o", "x"],
             "replace: option --pairs given more than once", "replace"),
            (["replace", "-", "--pairs", "-", "-o", "x"],
             "replace: the document and the pairs cannot both come from standard input", "replace"),
            (["replace", "f", "", "x", "-o", "x"], "replace: empty find string", "replace"),
        ]
        synopsis = {
            None: "COMMAND [OPTIONS] ARGS... (see 'fennwick-docx --help')",
            "content": "content [--plain | --rich [--media DIR]] FILE.docx",
            "tables": "tables FILE.docx",
            "write": "write [--basic|--plain] [--title T] [--author A] [INPUT|-] -o OUT.docx",
            "merge": "merge [--break page|continuous|none] [--first-styles] [--body-only] -o OUT.docx IN.docx...",
            "replace": "replace [--ignore-case] [--whole-word] [--all-parts] [--verbose] [--pairs PAIRS.json] FILE.docx "
                       "[FIND REPLACEMENT]... -o OUT.docx",
        }
        for args, what, command in cases:
            with self.subTest(args=args):
                code, out, err = run(*args, cwd=self.dir)
                self.assertEqual((code, out), (2, b""))
                self.assertEqual(err.decode(), f"fennwick-docx: {what}\nusage: fennwick-docx {synopsis[command]}\n")
        self.assertEqual(os.listdir(self.dir), [])  # nothing was written

    def test_bare_command_shows_the_whole_help_as_a_usage_error(self):
        code, out, err = run()
        self.assertEqual((code, out), (2, b""))
        self.assertEqual(err, run("--help")[1])

    def test_write_says_when_it_waits_on_a_terminal(self):
        out = self.path("typed.docx")
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([CLI, "write", "-o", out], stdin=slave, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=ENV)
            os.close(slave)
            slave = -1
            os.write(master, b"# Typed\n\x04")  # a line, then end of input
            _, err = p.communicate(timeout=30)
        finally:
            os.close(master)
            if slave >= 0:
                os.close(slave)
        self.assertEqual(p.returncode, 0, err)
        self.assertEqual(err, b"fennwick-docx: write: reading the text from the terminal; "
                              b"end it with Ctrl-D (or give INPUT)\n")
        self.assertIn("<w:t>Typed</w:t>", docx_zip.read_part(out))

    def test_help(self):
        for args, first_line in [
            (["--help"], "usage: fennwick-docx COMMAND [OPTIONS] ARGS..."),
            (["-h"], "usage: fennwick-docx COMMAND [OPTIONS] ARGS..."),
            (["content", "--help"], "usage: fennwick-docx content [--plain | --rich [--media DIR]] FILE.docx"),
            (["write", "--help"], "usage: fennwick-docx write [--basic|--plain] [--title T] [--author A] [INPUT|-] -o OUT.docx"),
            (["replace", "x", "-h"],
             "usage: fennwick-docx replace [--ignore-case] [--whole-word] [--all-parts] [--verbose] "
             "[--pairs PAIRS.json] FILE.docx [FIND REPLACEMENT]... -o OUT.docx"),
        ]:
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out.decode().splitlines()[0], first_line)
                self.assertIn("--help", out.decode())
        overall = run("--help")[1].decode()
        for command in ["content", "tables", "info", "write", "merge", "replace"]:
            self.assertRegex(overall, rf"\n  {command} ")

    def test_unwritable_stdout_fails(self):
        with open("/dev/full", "wb") as full:
            code, _, err = run("--help", stdout=full)
        self.assertEqual(code, 1)
        self.assertEqual(err, b"fennwick-docx: cannot write standard output (No space left on device)\n")

    def test_version(self):
        code, out, err = run("--version")
        self.assertEqual((code, err), (0, b""))
        self.assertRegex(out.decode(), r"^fennwick-docx \d+\.\d+\.\d+\n$")

    def test_starts_without_libzip(self):
        # libzip is loaded at the first call into it; the command's own
        # stand-ins must neither leave it among what the loader maps at the
        # start nor be exported, or libzip's calls to itself would reach them.
        dynamic = subprocess.run(["readelf", "-d", CLI], capture_output=True, text=True, check=True).stdout
        self.assertNotIn("libzip", dynamic)
        exported = subprocess.run(["nm", "-D", "--defined-only", CLI], capture_output=True, text=True,
                                  check=True).stdout
        self.assertEqual([line for line in exported.splitlines() if " zip_" in line], [])
        traced = subprocess.run([CLI, "--version"], capture_output=True, text=True,
                                env=dict(ENV, LD_DEBUG="files")).stderr
        self.assertNotIn("libzip", traced)


if __name__ == "__main__":
    if not CLI:
        sys.exit("FDX_CLI must name the fennwick-docx binary")
    unittest.main(verbosity=2)
