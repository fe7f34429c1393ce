"""Merges of real documents, loaded by real clients.

Every document of the corpus is merged alone, and a chosen set of pairs
and triples of documents with notes, comments, headers and footers,
pictures, charts, hyperlinks, bookmarks and Strict markup are merged
together. Each output:
- passes the structural checks of real_client.py;
- loads in LibreOffice (all outputs go to one process);
- holds, in the library's reading, the inputs' readings in order;
- opens in python-docx, and where the library reads the inputs as
  LibreOffice does, LibreOffice reads the output's words in order too.

Environment: FDX_LIB (the library), FDX_CORPUS_DIR (the real-world
documents; without it the test is skipped).
"""

import csv
import json
import os
import shutil
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_client  # noqa: E402

LIB = real_client.library(os.environ["FDX_LIB"])
CORPUS = os.environ.get("FDX_CORPUS_DIR", "")

# What a document must hold to stand for a feature, as written in its main
# part; a few documents of each take part in the pairs and triples.
FEATURES = {
    "notes": ("<w:footnoteReference", "<w:endnoteReference"),
    "comments": ("<w:commentReference",),
    "headers in the body": ("<w:pPr><w:sectPr", "<w:headerReference"),
    "pictures": ("<a:blip ",),
    "charts": ("<c:chart ",),
    "diagrams and objects": ("<dgm:relIds", "<o:OLEObject", "<v:imagedata"),
    "hyperlinks": ("<w:hyperlink ",),
    "bookmarks": ("<w:bookmarkStart",),
}
PER_FEATURE = 3
STRICT_W = b'"http://purl.oclc.org/ooxml/wordprocessingml/main"'


# What LibreOffice shows of these comes from parts of the package, not
# from the body alone: fields and content bound to the document's
# properties (the output has the library's own), and nested hyperlinks, to
# which it adds a mark when the input's other parts are missing.
PACKAGE_DEPENDENT = (b"<w:instrText", b"<w:fldSimple", b"<w:dataBinding")
PACKAGE_DEPENDENT_DOCUMENTS = ("pandoc/nested_anchors_in_header.docx",)


def package_dependent(path):
    part = main_part(path) or b""
    return any(m in part for m in PACKAGE_DEPENDENT) or path.endswith(PACKAGE_DEPENDENT_DOCUMENTS)


def main_part(path):
    try:
        with zipfile.ZipFile(path) as z:
            return z.read("word/document.xml")
    except (KeyError, zipfile.BadZipFile, OSError):
        return None


def library_reading(path):
    return real_client.library_reading(LIB, path)


def merge(inputs, out):
    if LIB.docx_merge(json.dumps(inputs).encode(), out.encode()) != 1:
        return LIB.docx_last_error().decode()
    return None


def corpus_documents():
    with open(os.path.join(CORPUS, "MANIFEST.tsv"), newline="") as f:
        rows = [r for r in csv.DictReader(f, delimiter="\t") if r["kind"] == "docx"]
    return sorted(os.path.join(CORPUS, r["path"]) for r in rows)


def chosen_groups(documents):
    """Pairs and triples across the features, Strict ones among
    themselves: each feature's documents paired with the next feature's,
    and triples of three features in turn."""
    parts = {d: main_part(d) for d in documents}
    strict = [d for d in documents if parts[d] and STRICT_W in parts[d][:4096]]
    chosen = []
    for markers in FEATURES.values():
        hits = [d for d in documents
                if d not in strict and parts[d] and all(m.encode() in parts[d] for m in markers[:1])
                and (len(markers) == 1 or any(m.encode() in parts[d] for m in markers))]
        chosen.append(hits[:PER_FEATURE])
    groups = []
    for i, docs in enumerate(chosen):
        after = chosen[(i + 1) % len(chosen)]
        third = chosen[(i + 2) % len(chosen)]
        for k, d in enumerate(docs):
            if after:
                groups.append([d, after[k % len(after)]])
            if after and third:
                groups.append([d, after[k % len(after)], third[k % len(third)]])
        if docs:
            groups.append([docs[0], docs[0]])  # the same document twice
    groups.append(strict[:2])
    groups.append(strict[-3:])
    return groups, strict


@unittest.skipUnless(CORPUS, "FDX_CORPUS_DIR is not set")
class MergedCorpus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="fdx-merge-client-")
        documents = corpus_documents()
        groups, cls.strict = chosen_groups(documents)
        cls.cases = []  # (inputs, output)
        cls.failed = []
        for i, inputs in enumerate([[d] for d in documents] + groups):
            out = os.path.join(cls.tmp, f"m{i:04d}.docx")
            error = merge(inputs, out)
            if error is None:
                cls.cases.append((inputs, out))
            else:
                cls.failed.append((inputs, error))
        cls.lo = real_client.libreoffice_texts([out for _, out in cls.cases] + documents,
                                               os.path.join(cls.tmp, "lo"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_every_merge_is_written(self):
        self.assertEqual(self.failed, [])

    def test_strict_and_transitional_are_refused(self):
        plain = self.cases[0][0][0]
        for inputs, bad in (([plain, self.strict[0]], self.strict[0]), ([self.strict[0], plain], plain)):
            out = os.path.join(self.tmp, "mixed.docx")
            self.assertEqual(merge(inputs, out), "cannot merge Strict and Transitional documents: " + bad)
            self.assertFalse(os.path.exists(out))

    def test_structure(self):
        for inputs, out in self.cases:
            with self.subTest(inputs=inputs):
                self.assertEqual(real_client.structural_problems(out), [])

    def test_text_of_the_inputs_in_order(self):
        for inputs, out in self.cases:
            with self.subTest(inputs=inputs):
                expected = []
                for d in inputs:
                    expected += real_client.word_sequence(library_reading(d) or "")
                self.assertEqual(real_client.word_sequence(library_reading(out)), expected)

    def test_libreoffice_loads_them(self):
        for inputs, out in self.cases:
            with self.subTest(inputs=inputs):
                self.assertIsNotNone(self.lo[out], "LibreOffice could not load it")

    def test_libreoffice_reads_the_inputs_words_in_order(self):
        # Where LibreOffice reads each input as the library does, it reads
        # the merge so too, but for what it computes from the parts the
        # merge does not carry (see PACKAGE_DEPENDENT).
        agreeing = 0
        for inputs, out in self.cases:
            if any(package_dependent(d) for d in inputs):
                continue
            if not all(self.lo.get(d) is not None and real_client.word_sequence(self.lo[d])
                       == real_client.word_sequence(library_reading(d) or "") for d in inputs):
                continue
            agreeing += 1
            with self.subTest(inputs=inputs):
                self.assertEqual(real_client.word_sequence(self.lo[out] or ""),
                                 real_client.word_sequence(library_reading(out)))
        self.assertGreater(agreeing, len(self.cases) // 4, "too few cases to compare")

    def test_python_docx_opens_them(self):
        for inputs, out in self.cases:
            with self.subTest(inputs=inputs):
                if not any(d in self.strict for d in inputs):
                    real_client.python_docx_paragraphs(out)


if __name__ == "__main__":
    unittest.main()
