"""The Python batch and the Dask module against the batch command: the same
records for the same files (all but the milliseconds).

Needs the command (FDX_CLI), the library (FENNWICK_DOCX_LIB), the package on
PYTHONPATH, the corpus (FDX_CORPUS_DIR), and for the cluster dask,
distributed and pandas.
"""

import json
import logging
import os
import subprocess
import sys
import tempfile
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docx_zip  # noqa: E402

import fennwick_docx  # noqa: E402

CLI = os.path.abspath(os.environ.get("FDX_CLI", ""))
CORPUS = os.environ.get("FDX_CORPUS_DIR", "")
# (op, the command's option, the keyword)
OPERATIONS = [("content", None, {}), ("content", "--plain", {"plain": True}), ("content", "--rich", {"rich": True}),
              ("tables", None, {}), ("info", None, {})]


def command_records(paths, op, option=None):
    args = [CLI, "batch", op, *([option] if option else []), *paths, "--jobs", "4"]
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"),
                       check=False)
    assert p.returncode in (0, 1), p.returncode
    return [json.loads(line) for line in p.stdout.splitlines()]


def without_time(records):
    out = []
    for r in records:
        r = dict(r)
        assert isinstance(r.pop("ms"), float)
        out.append(r)
    return out


def odd_tree(root):
    """Documents reached through links, a link loop, names in any case."""
    os.makedirs(os.path.join(root, "b"))
    docx_zip.write_docx(os.path.join(root, "b", "one.DOCX"), docx_zip.paragraph("one"))
    docx_zip.write_docx(os.path.join(root, "a.dotx"), docx_zip.paragraph("two"))
    with open(os.path.join(root, "c.docm"), "wb") as f:
        f.write(b"PK\x03\x04 cut short")
    os.symlink(root, os.path.join(root, "b", "loop"))
    os.symlink(os.path.join(root, "a.dotx"), os.path.join(root, "b", "link.docx"))
    os.symlink(os.path.join(root, "none.docx"), os.path.join(root, "dangling.docx"))
    return [root, os.path.join(root, "missing.docx")]


@unittest.skipUnless(os.path.isfile(os.path.join(CORPUS, "MANIFEST.tsv")), "no corpus")
class PoolMatchesCommand(unittest.TestCase):
    def test_records_equal_the_commands(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = [CORPUS, *odd_tree(os.path.join(tmp, "odd"))]
            for op, option, keywords in OPERATIONS:
                with self.subTest(op=op, option=option):
                    expected = without_time(command_records(paths, op, option))
                    self.assertGreater(len(expected), 500)
                    got = without_time(fennwick_docx.batch(paths, op, workers=3, **keywords))
                    self.assertEqual(got, expected)


try:
    import dask.bag
    import distributed

    import fennwick_docx.dask as fdask
except ImportError:  # reported as a skip
    fdask = None


@unittest.skipUnless(fdask and os.path.isfile(os.path.join(CORPUS, "MANIFEST.tsv")), "no dask or no corpus")
class DaskCluster(unittest.TestCase):
    """Two worker processes on this machine, on the loopback only."""

    @classmethod
    def setUpClass(cls):
        # Debian's tornado and distributed disagree on event loops, loudly.
        warnings.filterwarnings("ignore", category=DeprecationWarning)
        cls.cluster = distributed.LocalCluster(
            n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1", dashboard_address=None,
            silence_logs=logging.ERROR)
        cls.client = distributed.Client(cls.cluster, timeout=60)
        cls.workers = cls.client.run(os.getpid)
        assert all(a.startswith("tcp://127.0.0.1:") for a in [cls.cluster.scheduler_address, *cls.workers]), cls.workers

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def compute(self, collection):
        return self.client.compute(collection).result(timeout=120)

    def tearDown(self):
        # Bad documents come back as records: no worker died or was replaced.
        self.assertEqual(self.client.run(os.getpid), self.workers)

    def test_bag_records_equal_the_commands(self):
        for op, option, keywords in OPERATIONS:
            with self.subTest(op=op, option=option):
                expected = without_time(command_records([CORPUS], op, option))
                self.assertTrue(any(not r["ok"] for r in expected))
                bag = fdask.to_bag([CORPUS], op, **keywords)
                self.assertGreater(bag.npartitions, 1)
                self.assertEqual(without_time(self.compute(bag)), expected)

    def test_a_bag_of_directories_is_walked_on_the_workers(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = odd_tree(os.path.join(tmp, "odd"))
            expected = without_time(command_records(paths, "content"))
            bag = dask.bag.from_sequence(paths, npartitions=2)
            self.assertEqual(without_time(self.compute(fdask.to_bag(bag, "content"))), expected)

    def test_dataframe_rows(self):
        expected = without_time(command_records([CORPUS], "info"))
        frame = self.compute(fdask.to_dataframe([CORPUS], "info"))
        self.assertEqual(list(frame.columns), ["path", "ok", "result", "error", "bytes", "ms"])
        rows = frame.drop(columns="ms").to_dict("records")
        self.assertEqual(rows, [{"result": None, "error": None, **r} for r in expected])


if __name__ == "__main__":
    unittest.main()
