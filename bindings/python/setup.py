"""Build hook: records where the installed library lives, so that the
installed package loads it without any environment variable.

The place is taken, at build time, from FENNWICK_DOCX_LIBDIR when set, else
from pkg-config's fennwick-docx.pc (found in the default search path, or
through PKG_CONFIG_PATH for another prefix). When neither names a folder
holding the library, nothing is recorded and the package relies on the
loader's own search. Everything else is in pyproject.toml.
"""

import os
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py

LIBRARY = "libfennwick_docx.so.1"


def installed_library_dir():
    libdir = os.environ.get("FENNWICK_DOCX_LIBDIR")
    if not libdir:
        try:
            libdir = subprocess.run(
                ["pkg-config", "--variable=libdir", "fennwick-docx"],
                capture_output=True, text=True, check=True,
            ).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return None
    libdir = os.path.realpath(libdir)
    return libdir if os.path.isfile(os.path.join(libdir, LIBRARY)) else None


class BuildPyRecordingLibrary(build_py):
    def run(self):
        super().run()
        libdir = installed_library_dir()
        if libdir is None:
            print(f"fennwick-docx: no installed {LIBRARY} found (set FENNWICK_DOCX_LIBDIR or PKG_CONFIG_PATH); "
                  "the package will rely on the loader's search path")
            return
        target = os.path.join(self.build_lib, "fennwick_docx", "_installed.py")
        with open(target, "w", encoding="utf-8") as f:
            f.write('"""Written at build time: the folder of the installed library."""\n\n')
            f.write(f"LIBRARY_DIR = {libdir!r}\n")


setup(cmdclass={"build_py": BuildPyRecordingLibrary})
