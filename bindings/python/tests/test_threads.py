"""Use from several threads at once."""

import threading
from concurrent.futures import ThreadPoolExecutor
from typing import Callable, List

import fennwick_docx
from docx_fixture import TempDirTest, paragraph, write_docx

THREADS = 8
ROUNDS = 25

BODY = (
    paragraph("Kapitel ü", style="Heading1")
    + paragraph("Ein Satz mit Wort.", bold=True)
    + "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
)


def run_in_threads(work: Callable[[int], None]) -> None:
    """Runs work(0..THREADS-1) at once; re-raises the first failure."""
    start = threading.Barrier(THREADS)

    def task(index: int) -> None:
        start.wait()
        work(index)

    with ThreadPoolExecutor(THREADS) as pool:
        for future in [pool.submit(task, i) for i in range(THREADS)]:
            future.result()


class ThreadsTest(TempDirTest):
    def setUp(self) -> None:
        super().setUp()
        self.path = write_docx(self.dir / "shared.docx", BODY)

    def test_one_document_shared_by_threads(self) -> None:
        with fennwick_docx.open(self.path) as doc:
            expected = (doc.markdown(), doc.text(), doc.tables(), doc.info())

            def work(index: int) -> None:
                out = self.dir / f"replaced-{index}.docx"
                for _ in range(ROUNDS):
                    # Results and errors are per thread: neither may show
                    # another thread's text.
                    self.assertEqual((doc.markdown(), doc.text(), doc.tables(), doc.info()), expected)
                    self.assertEqual(doc.replace("Wort", f"Wort{index}", out), 1)
                    missing = self.dir / f"missing-{index}.docx"
                    with self.assertRaises(fennwick_docx.DocxError) as caught:
                        fennwick_docx.open(missing)
                    self.assertIn(str(missing), str(caught.exception))
                with fennwick_docx.open(out) as copy:
                    self.assertIn(f"Wort{index}.", copy.text())

            run_in_threads(work)

    def test_writers_and_readers_of_their_own_documents(self) -> None:
        def work(index: int) -> None:
            out = self.dir / f"own-{index}.docx"
            for round_ in range(ROUNDS):
                text = f"# Teil {index}\nRunde **{round_}** ✓\n"
                fennwick_docx.write(text, out)
                with fennwick_docx.open(out) as doc:
                    self.assertEqual(doc.markdown(), text)

        run_in_threads(work)

    def test_close_while_other_threads_read(self) -> None:
        doc = fennwick_docx.open(self.path)
        expected = doc.text()
        outcomes: List[str] = []
        lock = threading.Lock()
        reading = threading.Barrier(THREADS + 1)

        def reader() -> None:
            reading.wait()
            while True:
                try:
                    text = doc.text()
                except ValueError:
                    with lock:
                        outcomes.append("closed")
                    return
                if text != expected:
                    with lock:
                        outcomes.append(repr(text))
                    return

        threads = [threading.Thread(target=reader) for _ in range(THREADS)]
        for thread in threads:
            thread.start()
        reading.wait()
        doc.close()
        for thread in threads:
            thread.join()
        self.assertEqual(outcomes, ["closed"] * THREADS)
        # The handle was given back once the last reader finished.
        docs = [fennwick_docx.open(self.path) for _ in range(64)]
        for other in docs:
            other.close()
