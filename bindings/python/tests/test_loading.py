"""Finding the shared library. Each case runs in a fresh interpreter, since
a process loads the library once."""

import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path
from typing import Dict, Optional

from docx_fixture import TempDirTest

PACKAGE_DIR = Path(__file__).resolve().parent.parent / "fennwick_docx"
BUILT_LIBRARY = os.environ.get("FENNWICK_DOCX_LIB")

# Prints where the library came from and the message of one real call.
PROBE = (
    "import fennwick_docx, fennwick_docx._native as n, sys\n"
    "try:\n"
    "    fennwick_docx.open(sys.argv[1])\n"
    "except OSError as e:\n"
    "    print('OSError:', e)\n"
    "except fennwick_docx.DocxError as e:\n"
    "    print('loaded:', n.library_path(), '|', e)\n"
)


class LoadingTest(TempDirTest):
    def probe(self, package_parent: Path, library_env: Optional[str]) -> str:
        env: Dict[str, str] = {k: v for k, v in os.environ.items() if k != "FENNWICK_DOCX_LIB"}
        env.pop("LD_LIBRARY_PATH", None)
        env["PYTHONPATH"] = str(package_parent)
        if library_env is not None:
            env["FENNWICK_DOCX_LIB"] = library_env
        result = subprocess.run(
            [sys.executable, "-c", PROBE, str(self.dir / "missing.docx")],
            env=env, cwd=self.dir, capture_output=True, text=True, timeout=60, check=True,
        )
        return result.stdout

    def copy_package(self) -> Path:
        parent = self.dir / "site"
        shutil.copytree(PACKAGE_DIR, parent / "fennwick_docx",
                        ignore=shutil.ignore_patterns("__pycache__", "*.so*"))
        return parent

    def test_explicit_path_that_does_not_load_is_reported(self) -> None:
        bogus = str(self.dir / "nowhere" / "libfennwick_docx.so")
        out = self.probe(self.copy_package(), bogus)
        self.assertTrue(out.startswith("OSError: cannot load the fennwick_docx library"), out)
        self.assertIn(f"{bogus}: ", out)
        # Nothing else is tried behind an explicit setting.
        self.assertNotIn("libfennwick_docx.so.1", out)

    def test_every_path_tried_is_named(self) -> None:
        parent = self.copy_package()
        out = self.probe(parent, None)
        if out.startswith("loaded:"):
            self.skipTest("a copy of the library is installed on the loader path")
        for name in ("libfennwick_docx.so.1", "libfennwick_docx.so"):
            self.assertIn(f"  {parent / 'fennwick_docx' / name}: ", out)
            self.assertIn(f"\n  {name}: ", out)

    @unittest.skipUnless(BUILT_LIBRARY, "FENNWICK_DOCX_LIB names no built library")
    def test_library_next_to_the_package(self) -> None:
        parent = self.copy_package()
        beside = parent / "fennwick_docx" / "libfennwick_docx.so.1"
        shutil.copy(BUILT_LIBRARY, beside)
        missing = self.dir / "missing.docx"
        self.assertEqual(
            self.probe(parent, None),
            f"loaded: {beside} | cannot open file: {missing} (No such file or directory)\n",
        )
