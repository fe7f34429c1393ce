"""What the library writes, loaded by real clients.

Every output below is built through the library's C interface, then:
- passes the structural checks of real_client.py (or, for an edited copy
  of a real document, adds no problem the input did not have);
- loads in LibreOffice, whose text holds the same words, in the same
  order, as the library's own plain reading of the output;
- opens in python-docx.

All outputs go to LibreOffice in one process, so the whole test costs a
few seconds. Cases are listed in CASES; each builds one output.

Environment: FDX_LIB (the library), FDX_CORPUS_DIR (the real-world
documents; their cases are skipped, with a message, when it is unset).
"""

import ctypes
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_client  # noqa: E402

LIB = real_client.library(os.environ["FDX_LIB"])
CORPUS = os.environ.get("FDX_CORPUS_DIR", "")

# A Markdown text with every construct the basic writer knows, and text
# that needs escaping.
MARKDOWN = """# Heading one

Plain paragraph with **bold**, *italic* and ***both*** runs, and a <tag> & "quotes".

## Heading two
### Heading three
#### Heading four
##### Heading five
###### Heading six

| Name | Value | Note |
|------|-------|------|
| alpha | 1 | **first** |
| beta | 2 | *second* |

---

After a page break. Unicode: Grüße, 日本語, emoji 😀.

***

| lone |
|

Between tables, a table of separator lines alone:
|---|---|
"""

PLAIN = "First line\n\nThird line with <angle> & ampersand\n\ttabbed\n"

# Real documents on which the library's plain reading and LibreOffice's
# agree word for word: one or two from each source of the corpus.
REPLACE_INPUTS = [
    "docling/docx_comments.docx",
    "docx-rs/line_spacing.docx",
    "docx2python/check_drop_my.docx",
    "docx4j/Bookmark_crossrefs.docx",
    "docxcompose/docs__content_controls_multiline_formatted.docx",
    "docxjs/text-break__document.docx",
    "docxtemplater/expected-loop-hebrew.docx",
    "docxtpl/get_undeclared_variables.docx",
    "open-xml-powertools/ContentControlsWithDanishEnglishAndMixedProofingLanguages-built.docx",
    "open-xml-sdk/Columns-Right.docx",
    "pandoc/char_styles.docx",
    "poi/52449.docx",
    "python-docx/comments-rich-para.docx",
    "tei-stylesheets/test11.docx",
    "tika/NullHeader.docx",
]


def library_reading(path):
    return real_client.library_reading(LIB, path)


def write(text, fmt, out):
    if LIB.docx_write(text.encode(), fmt, out.encode()) != 1:
        raise AssertionError(LIB.docx_last_error().decode())
    return out


def replace(source, find, replacement, out):
    handle = LIB.docx_open(source.encode())
    if handle < 0:
        raise AssertionError(LIB.docx_last_error().decode())
    try:
        if LIB.docx_text_replace(handle, find.encode(), replacement.encode(), out.encode()) < 0:
            raise AssertionError(LIB.docx_last_error().decode())
    finally:
        LIB.docx_close(handle)
    return out


def corpus_path(rel):
    return os.path.join(CORPUS, rel)


def build_cases(tmp):
    """[(name, output path, input whose own problems are forgiven or None)]."""
    cases = [
        ("write markdown", write(MARKDOWN, 0, os.path.join(tmp, "markdown.docx")), None),
        ("write plain", write(PLAIN, 1, os.path.join(tmp, "plain.docx")), None),
    ]
    if CORPUS:
        for i, rel in enumerate(REPLACE_INPUTS):
            source = corpus_path(rel)
            for j, (find, repl) in enumerate((("the", "THE"), ("e", "\u00e9"))):
                out = os.path.join(tmp, f"replace-{i}-{j}.docx")
                cases.append((f"replace {find!r} in {rel}", replace(source, find, repl, out), source))
    return cases


class RealClients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="fdx-real-client-")
        cls.cases = build_cases(cls.tmp)
        cls.lo = real_client.libreoffice_texts([path for _, path, _ in cls.cases], os.path.join(cls.tmp, "lo"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_corpus_is_there(self):
        if not CORPUS:
            self.skipTest("FDX_CORPUS_DIR is not set: the cases on real documents did not run")
        self.assertTrue(os.path.exists(os.path.join(CORPUS, "MANIFEST.tsv")), CORPUS)

    def test_structure(self):
        for name, path, source in self.cases:
            with self.subTest(name):
                problems = real_client.structural_problems(path)
                if source is not None:
                    known = set(real_client.structural_problems(source))
                    problems = [p for p in problems if p not in known]
                self.assertEqual(problems, [])

    def test_libreoffice_reads_what_the_library_reads(self):
        for name, path, _ in self.cases:
            with self.subTest(name):
                text = self.lo[path]
                self.assertIsNotNone(text, "LibreOffice could not load it")
                ours = library_reading(path)
                self.assertEqual(real_client.word_sequence(text), real_client.word_sequence(ours))

    def test_python_docx_reads_it(self):
        # Every output opens; a document the library wrote from scratch
        # reads as the same words. (In an edited real document python-docx
        # also reads what the library's reading leaves out, such as each
        # text box's fallback copy.)
        for name, path, source in self.cases:
            with self.subTest(name):
                paragraphs = real_client.python_docx_paragraphs(path)
                if source is None:
                    words = real_client.word_sequence(" ".join(paragraphs))
                    self.assertEqual(words, real_client.word_sequence(library_reading(path)))


# Replacing in every part: a common word replaced by a mark found nowhere
# in the corpus, so that putting the word back in the output's text must
# give the input's text exactly.
WORD = "the"
MARK = "THE\u2042"
REPLACE_MATCH_CASE, REPLACE_WHOLE_WORD, REPLACE_ALL_PARTS = 1, 2, 4


def replace_everywhere(source, out):
    """The total docx_replace_many reports for WORD in all parts of source."""
    handle = LIB.docx_open(source.encode())
    if handle < 0:
        return None
    try:
        finds = (ctypes.c_char_p * 1)(WORD.encode())
        reps = (ctypes.c_char_p * 1)(MARK.encode())
        options = REPLACE_MATCH_CASE | REPLACE_WHOLE_WORD | REPLACE_ALL_PARTS
        total = LIB.docx_replace_many(handle, finds, reps, 1, out.encode(), options, None)
        if total < 0:
            raise AssertionError(f"{source}: {LIB.docx_last_error().decode()}")
        return total
    finally:
        LIB.docx_close(handle)


def corpus_documents_with_parts():
    """Every document of the corpus whose main part names a header, footer,
    notes or comments part, with those parts' names."""
    import csv

    with open(os.path.join(CORPUS, "MANIFEST.tsv"), encoding="utf-8") as f:
        rows = [r for r in csv.DictReader(f, delimiter="\t") if r["kind"] == "docx"]
    found = []
    for row in rows:
        path = corpus_path(row["path"])
        try:
            parts = real_client.text_part_names(path)
        except (OSError, KeyError, ValueError, real_client.zipfile.BadZipFile):
            continue
        if parts:
            found.append((path, parts))
    return found


class ReplaceInAllParts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not CORPUS:
            raise unittest.SkipTest("FDX_CORPUS_DIR is not set")
        cls.tmp = tempfile.mkdtemp(prefix="fdx-replace-parts-")
        cls.cases = []  # (source, output, text parts, total)
        for i, (source, parts) in enumerate(corpus_documents_with_parts()):
            out = os.path.join(cls.tmp, f"{i}.docx")
            total = replace_everywhere(source, out)
            if total is not None:
                cls.cases.append((source, out, parts, total))
        paths = [c[0] for c in cls.cases] + [c[1] for c in cls.cases]
        cls.lo = real_client.libreoffice_texts(paths, os.path.join(cls.tmp, "lo"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_many_documents_replaced(self):
        self.assertGreater(len(self.cases), 100)
        self.assertGreater(sum(1 for c in self.cases if c[3] > 0), 50)

    def test_structure(self):
        for source, out, _, _ in self.cases:
            with self.subTest(source):
                known = set(real_client.structural_problems(source))
                self.assertEqual([p for p in real_client.structural_problems(out) if p not in known], [])

    def test_libreoffice_loads_it_and_reads_only_the_word_changed(self):
        for source, out, _, _ in self.cases:
            if self.lo[source] is None:
                continue
            with self.subTest(source):
                self.assertIsNotNone(self.lo[out], "LibreOffice could not load it")
                self.assertEqual(real_client.word_sequence(self.lo[out].replace(MARK, WORD)),
                                 real_client.word_sequence(self.lo[source]))

    def test_python_docx_reads_each_part_replaced_and_nothing_else(self):
        for source, out, parts, total in self.cases:
            names = ["word/document.xml"] + parts
            try:
                before = real_client.python_docx_part_texts(source, names)
            except Exception:  # noqa: BLE001 - inputs python-docx refuses are not ours
                continue
            with self.subTest(source):
                after = real_client.python_docx_part_texts(out, names)
                self.assertEqual(sorted(after), sorted(before))
                marks = 0
                for name, texts in after.items():
                    joined = "".join(texts)
                    marks += joined.count(MARK)
                    self.assertEqual(joined.replace(MARK, WORD), "".join(before[name]), name)
                self.assertEqual(marks, total)


if __name__ == "__main__":
    unittest.main()
