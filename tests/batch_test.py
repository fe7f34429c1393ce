"""End-to-end tests of `fennwick-docx batch`: the real binary (FDX_CLI) over
the real-world corpus (FDX_CORPUS_DIR) and over small trees built here.

    FDX_CLI=build/cli/fennwick-docx FDX_CORPUS_DIR=../shared/corpus \
        python3 tests/batch_test.py [TestClass]
"""

import concurrent.futures
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docx_zip  # noqa: E402

CLI = os.path.abspath(os.environ.get("FDX_CLI", ""))
CORPUS = os.environ.get("FDX_CORPUS_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus"))
ENV = dict(os.environ, LC_ALL="C")
PREFIX = b"fennwick-docx: "

# (batch arguments, single-file arguments, suffix of the -o output)
OPERATIONS = [
    (["content"], ["content"], ".md"),
    (["content", "--plain"], ["content", "--plain"], ".txt"),
    (["content", "--rich"], ["content", "--rich"], ".md"),
    (["tables"], ["tables"], ".tables.json"),
    (["info"], ["info"], ".info.json"),
]
DOCUMENT_SUFFIXES = (".docx", ".docm", ".dotx")


def run(*args, **kwargs):
    p = subprocess.run([CLI, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, **kwargs)
    return p.returncode, p.stdout, p.stderr


def walked(root):
    """The documents below root in the order the command walks them: each
    directory's entries sorted by their bytes, depth first, links to
    directories not followed."""
    out = []
    for name in sorted(os.listdir(root), key=os.fsencode):
        path = os.path.join(root, name)
        if os.path.isdir(path) and not os.path.islink(path):
            out.extend(walked(path))
        elif not os.path.isdir(path) and name.lower().endswith(DOCUMENT_SUFFIXES):
            out.append(path)
    return out


def single(args, path):
    """(ok, stdout or error message) of the single-file command."""
    code, out, err = run(*args, path)
    if code == 0:
        return True, out
    assert err.startswith(PREFIX) and err.endswith(b"\n"), err
    return False, err[len(PREFIX):-1].decode()


def raw_result(line):
    """The bytes of a record's result, exactly as the line holds them."""
    start = line.index(b',"result":') + len(b',"result":')
    return line[start:line.rindex(b',"bytes":')]


def records(data):
    lines = data.split(b"\n")
    assert lines[-1] == b"", "the last record ends in a line feed"
    return [(json.loads(line), line) for line in lines[:-1]]


@unittest.skipUnless(os.path.isfile(os.path.join(CORPUS, "MANIFEST.tsv")), "no corpus")
class BatchOverCorpus(unittest.TestCase):
    """Every operation over every document of the corpus, against the
    single-file command run on each."""

    @classmethod
    def setUpClass(cls):
        cls.paths = walked(CORPUS)
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            cls.expected = {
                tuple(single_args): dict(zip(cls.paths, pool.map(lambda p: single(single_args, p), cls.paths)))
                for _, single_args, _ in OPERATIONS
            }

    def test_records_are_the_single_file_outputs(self):
        for batch_args, single_args, _ in OPERATIONS:
            with self.subTest(op=batch_args):
                expected = self.expected[tuple(single_args)]
                code, out, err = run("batch", *batch_args, CORPUS, "--jobs", "4")
                got = records(out)
                self.assertEqual([r["path"] for r, _ in got], self.paths)
                failures = [p for p in self.paths if not expected[p][0]]
                self.assertTrue(failures and len(failures) < len(self.paths) / 10)
                self.assertEqual(code, 1)
                for record, line in got:
                    path = record["path"]
                    ok, want = expected[path]
                    self.assertEqual(record["ok"], ok, path)
                    self.assertEqual(record["bytes"], os.path.getsize(path))
                    self.assertIsInstance(record["ms"], float)
                    if not ok:
                        self.assertEqual(record["error"], want, path)
                        self.assertNotIn("result", record)
                    elif batch_args[0] == "content":
                        self.assertEqual(record["result"].encode(), want, path)
                    else:
                        # The library's JSON itself, carried as a value.
                        self.assertEqual(raw_result(line), want.rstrip(b"\n"), path)
                # Each failure on stderr with its path, then the summary.
                err_lines = err.decode().splitlines()
                self.assertEqual(err_lines[:-1], [f"fennwick-docx: {p}: {expected[p][1]}" for p in failures])
                self.assertRegex(
                    err_lines[-1],
                    rf"^fennwick-docx: batch: {len(self.paths) - len(failures)} done, {len(failures)} failed, "
                    r"[0-9.]+ s$",
                )

    def test_output_tree_mirrors_the_inputs(self):
        for batch_args, single_args, suffix in OPERATIONS:
            with self.subTest(op=batch_args), tempfile.TemporaryDirectory() as out:
                target = os.path.join(out, "new", "tree")  # made with its parents
                code, stdout, _ = run("batch", *batch_args, CORPUS, "-o", target)
                self.assertEqual((code, stdout), (1, b""))
                expected = self.expected[tuple(single_args)]
                written = {}
                for root, _, files in os.walk(target):
                    for name in files:
                        path = os.path.join(root, name)
                        with open(path, "rb") as f:
                            written[os.path.relpath(path, target)] = f.read()
                want = {
                    os.path.relpath(p, CORPUS) + suffix: text for p, (ok, text) in expected.items() if ok
                }
                self.assertEqual(sorted(written), sorted(want))
                for name, text in want.items():
                    self.assertEqual(written[name], text, name)


class BatchTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def document(self, *names, text="Hello"):
        path = self.path(*names)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        docx_zip.write_docx(path, docx_zip.paragraph(text))
        return path


class BatchInputs(BatchTest):
    def test_walk_takes_documents_in_name_order_and_skips_linked_directories(self):
        tree = self.path("tree")
        for names in (["b.docx"], ["a", "z.DOCX"], ["a", "m.dotx"], ["a.docm"], ["c", "x.docx"]):
            self.document("tree", *names, text="/".join(names))
        for name in ("notes.txt", "old.doc", "a/template.dotm"):
            with open(os.path.join(tree, name), "w") as f:
                f.write("not taken")
        os.symlink(tree, os.path.join(tree, "c", "loop"))  # would walk forever
        os.symlink(os.path.join(tree, "b.docx"), os.path.join(tree, "link.docx"))
        os.symlink(os.path.join(tree, "gone.docx"), os.path.join(tree, "dangling.docx"))
        explicit = self.document("elsewhere", "report.bin", text="report.bin")  # named: taken whatever its name
        code, out, err = run("batch", "content", "--plain", tree, explicit, "--jsonl", "-")
        got = records(out)
        self.assertEqual(
            [r["path"] for r, _ in got],
            [os.path.join(tree, n) for n in ("a/m.dotx", "a/z.DOCX", "a.docm", "b.docx", "c/x.docx", "dangling.docx",
                                             "link.docx")]
            + [explicit],
        )
        self.assertEqual([r.get("result") for r, _ in got],
                         ["a/m.dotx\n", "a/z.DOCX\n", "a.docm\n", "b.docx\n", "c/x.docx\n", None, "b.docx\n",
                          "report.bin\n"])
        dangling = os.path.join(tree, "dangling.docx")
        self.assertEqual(got[5][0]["error"], f"cannot open file: {dangling} (No such file or directory)")
        self.assertEqual(code, 1)
        self.assertIn(b"batch: 7 done, 1 failed", err)

    def test_packages_only_libzip_reads_among_others_read_as_alone(self):
        # Archives the library's own ZIP reading leaves to libzip (ZIP64,
        # truncated), several in a row and at the head of the tree, among
        # plain ones and a compound file: several threads meet them while
        # libzip is first loaded, and every record is still the single-file
        # command's, in walk order.
        import zip_variants  # noqa: E402
        tree = self.path("tree")
        os.makedirs(tree)

        def entries(text):
            return [(n, zip_variants.docx_zip.document_xml(docx_zip.paragraph(text)) if n == "word/document.xml"
                     else data) for n, data in zip_variants.parts()]

        shapes = []
        for k in range(24):
            kind = ("zip64", "zip64", "cut", "plain", "zip64", "compound")[k % 6] if k >= 4 else "zip64"
            text = f"{kind} {k}"
            if kind == "zip64":
                data = zip_variants.zip64(entries(text))
            elif kind == "cut":
                data = zip_variants.build(entries(text))[:-30]
            elif kind == "compound":
                data = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(504)
            else:
                data = zip_variants.build(entries(text))
            with open(os.path.join(tree, f"{k:02d}.docx"), "wb") as f:
                f.write(data)
            shapes.append(kind)
        paths = [os.path.join(tree, f"{k:02d}.docx") for k in range(24)]
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                code, out, _ = run("batch", "content", tree, "--jobs", jobs, "--jsonl", "-")
                got = records(out)
                self.assertEqual([r["path"] for r, _ in got], paths)
                for (record, _), path, kind in zip(got, paths, shapes):
                    ok, want = single(["content"], path)
                    self.assertEqual(record["ok"], ok, path)
                    self.assertEqual(record["result"].encode() if ok else record["error"], want, path)
                    self.assertEqual(ok, kind in ("zip64", "plain"), path)
                self.assertEqual(code, 1)

    def test_missing_operand_and_empty_directory(self):
        missing = self.path("missing.docx")
        os.mkdir(self.path("empty"))
        code, out, err = run("batch", "info", missing, self.path("empty"))
        self.assertEqual(code, 1)
        (record, _), = records(out)
        self.assertEqual(record, {"path": missing, "ok": False, "error":
                                  f"cannot open file: {missing} (No such file or directory)", "bytes": 0,
                                  "ms": record["ms"]})
        code, out, err = run("batch", "info", self.path("empty"))
        self.assertEqual((code, out), (0, b""))
        self.assertIn(b"no documents found", err)

    def test_text_that_is_not_utf8_is_mended_in_records_and_kept_in_files(self):
        # Raw bytes in a w:t: a lone continuation byte, a cut-off sequence,
        # an encoded surrogate, an overlong form.
        raw = b"ok \x80 cut \xe2\x82 sur \xed\xa0\x80 long \xc0\xaf end \xf0\x9f\x98\x80"
        path = self.path("bytes.docx")
        body = b"<w:p><w:r><w:t>" + raw + b"</w:t></w:r></w:p>"
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("[Content_Types].xml", docx_zip.CONTENT_TYPES)
            z.writestr("_rels/.rels", docx_zip.ROOT_RELS)
            z.writestr("word/document.xml", docx_zip.document_xml("@").encode().replace(b"@", body))
        _, stdout, _ = run("content", "--plain", path)
        self.assertEqual(stdout, raw + b"\n")
        code, out, _ = run("batch", "content", "--plain", path, "--jsonl", "-")
        (record, line), = records(out)
        self.assertEqual(code, 0)
        line.decode("utf-8")  # strict
        self.assertEqual(record["result"], stdout.decode("utf-8", "replace"))
        code, _, _ = run("batch", "content", "--plain", path, "-o", self.path("out"))
        with open(self.path("out", "bytes.docx.txt"), "rb") as f:
            self.assertEqual(f.read(), stdout)


class BatchOutputs(BatchTest):
    def test_same_output_twice_keeps_the_first(self):
        first = self.document("one", "r.docx", text="first")
        second = self.document("two", "r.docx", text="second")
        out = self.path("out")
        code, _, err = run("batch", "content", self.path("one"), self.path("two"), "-o", out)
        self.assertEqual(code, 1)
        self.assertIn(f"fennwick-docx: {second}: same output as {first}: {out}/r.docx.md\n".encode(), err)
        with open(os.path.join(out, "r.docx.md")) as f:
            self.assertEqual(f.read(), "first\n")

    def test_a_run_into_an_earlier_tree_replaces_its_files(self):
        # New names are linked into place, taken ones replaced by a rename:
        # a second run, after the sources changed, must leave the new text
        # in every file (also behind a link planted where an output goes)
        # and no temporary name.
        self.document("in", "sub", "a.docx", text="old a")
        self.document("in", "b.docx", text="old b")
        out = self.path("out")
        self.assertEqual(run("batch", "content", self.path("in"), "-o", out)[0], 0)
        self.document("in", "sub", "a.docx", text="new a")
        self.document("in", "b.docx", text="new b")
        target = self.path("elsewhere.md")
        with open(target, "w") as f:
            f.write("kept")
        os.remove(os.path.join(out, "b.docx.md"))
        os.symlink(target, os.path.join(out, "b.docx.md"))
        self.assertEqual(run("batch", "content", self.path("in"), "-o", out)[0], 0)
        files = sorted(os.path.relpath(os.path.join(root, n), out) for root, _, names in os.walk(out) for n in names)
        self.assertEqual(files, ["b.docx.md", "sub/a.docx.md"])
        for name, text in (("sub/a.docx.md", "new a\n"), ("b.docx.md", "new b\n")):
            path = os.path.join(out, name)
            self.assertFalse(os.path.islink(path), name)
            with open(path) as f:
                self.assertEqual(f.read(), text, name)
        with open(target) as f:
            self.assertEqual(f.read(), "kept")

    def test_links_in_the_output_tree_are_not_followed(self):
        self.document("in", "sub", "a.docx")
        self.document("in", "b.docx")
        outside = self.path("outside")
        os.makedirs(outside)
        out = self.path("out")
        os.makedirs(out)
        os.symlink(outside, os.path.join(out, "sub"))
        code, _, err = run("batch", "content", self.path("in"), "-o", out)
        self.assertEqual(code, 1)
        self.assertIn(f"cannot write {out}/sub/a.docx.md (Not a directory)".encode(), err)
        self.assertEqual(os.listdir(outside), [])
        self.assertTrue(os.path.isfile(os.path.join(out, "b.docx.md")))

    def test_failed_writes_are_reported_per_file(self):
        self.document("in", "a.docx")
        self.document("in", "b.docx")
        out = self.path("out")
        os.makedirs(os.path.join(out, "a.docx.md"))  # a directory where the output goes
        code, _, err = run("batch", "content", self.path("in"), "-o", out)
        self.assertEqual(code, 1)
        self.assertIn(f"cannot write {out}/a.docx.md (Is a directory)".encode(), err)
        self.assertEqual(sorted(os.listdir(out)), ["a.docx.md", "b.docx.md"])

    def test_records_that_cannot_be_written_stop_the_run(self):
        for name in ("a.docx", "b.docx"):
            self.document("in", name)
        code, out, err = run("batch", "info", self.path("in"), "--jsonl", "/dev/full")
        self.assertEqual((code, out), (1, b""))
        lines = err.decode().splitlines()
        self.assertEqual(lines[0], "fennwick-docx: cannot write /dev/full (No space left on device)")
        self.assertRegex(lines[-1], r"^fennwick-docx: batch: 0 done, 0 failed, ")

    def test_usage_errors(self):
        doc = self.document("a.docx")
        for args, message in [
            (["convert", doc], "unknown operation 'convert' (content, tables or info)"),
            (["tables", "--plain", doc], "--plain does not apply to tables"),
            (["info", "--rich", doc], "--rich does not apply to info"),
            (["content", "--rich", "--plain", doc], "--rich and --plain exclude each other"),
            (["info", doc, "-o", self.path("o"), "--jsonl", self.path("o.jsonl")], "-o and --jsonl exclude each other"),
            (["info", doc, "--jobs", "0"], "--jobs needs a whole number from 1 to 1024"),
            (["info", doc, "--jobs", "2x"], "--jobs needs a whole number from 1 to 1024"),
            (["info"], "missing FILE_OR_DIR"),
        ]:
            with self.subTest(args=args):
                code, out, err = run("batch", *args)
                self.assertEqual((code, out), (2, b""))
                self.assertTrue(err.startswith(f"fennwick-docx: batch: {message}\nusage: ".encode()), err)


@unittest.skipUnless(os.path.isfile(os.path.join(CORPUS, "MANIFEST.tsv")), "no corpus")
class BatchInterrupted(BatchTest):
    """SIGINT part way: the documents in hand are finished, no output is
    left partial, and the command says it was interrupted."""

    def many_inputs(self, copies=20):
        # The corpus seen through links, many times over: distinct outputs.
        tree = self.path("in")
        sources = walked(CORPUS)
        for k in range(copies):
            os.makedirs(os.path.join(tree, str(k)))
            for i, source in enumerate(sources):
                os.symlink(os.path.abspath(source), os.path.join(tree, str(k), f"{i}{os.path.splitext(source)[1]}"))
        return tree, sources

    def interrupt(self, started, *args):
        p = subprocess.Popen([CLI, "batch", *args, "--jobs", "2"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=ENV)
        # Once outputs appear the run is under way, its handlers set.
        deadline = time.monotonic() + 30
        while not started() and time.monotonic() < deadline:
            time.sleep(0.002)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 128 + signal.SIGINT, err)
        self.assertRegex(err.decode().splitlines()[-1],
                         r"^fennwick-docx: batch: interrupted: \d+ done, \d+ failed, \d+ not started, ")
        return out

    def test_interrupted_output_tree_holds_only_whole_files(self):
        tree, sources = self.many_inputs()
        out = self.path("out")
        self.interrupt(lambda: any(files for _, _, files in os.walk(out)), "content", tree, "-o", out)
        expected = {}
        written = 0
        for root, _, files in os.walk(out):
            for name in files:
                self.assertFalse(name.startswith("."), name)  # no temporary file left
                source = sources[int(name.split(".")[0])]
                if source not in expected:
                    expected[source] = single(["content"], source)[1]
                with open(os.path.join(root, name), "rb") as f:
                    self.assertEqual(f.read(), expected[source], name)
                written += 1
        self.assertTrue(0 < written < 20 * len(sources))

    def test_interrupted_json_lines_are_whole(self):
        tree, sources = self.many_inputs()
        lines = self.path("records.jsonl")
        self.interrupt(lambda: os.path.exists(lines) and os.path.getsize(lines) > 0, "info", tree, "--jsonl", lines)
        with open(lines, "rb") as f:
            got = records(f.read())
        self.assertTrue(0 < len(got) < 20 * len(sources))
        self.assertEqual([r["path"] for r, _ in got], walked(tree)[: len(got)])


if __name__ == "__main__":
    unittest.main()
