"""Installs the build into a temporary prefix, checks what landed there, and
builds examples/c against it twice, with pkg-config and with CMake's
find_package, then runs both programs and the installed command. Installs
the Python package into a fresh virtual environment beside it, as the
README says, and uses it with no environment variable pointing at the
library.

    install_test.py BUILD_DIR SOURCE_DIR LIBDIR C_COMPILER "EXTRA_FLAGS"

FDX_VENV_PYTHON names the interpreter for the virtual environment (one with
Debian's setuptools and wheel; default /usr/bin/python3).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docx_zip  # noqa: E402

BUILD, SOURCE, LIBDIR, CC, EXTRA_FLAGS = sys.argv[1:6] if len(sys.argv) >= 6 else [""] * 5
ENV = dict(os.environ, LC_ALL="C")


def sh(*args, env=None, cwd=None):
    """Runs a command and returns its stdout; a failure fails the test with
    the command's output."""
    p = subprocess.run(args, env=env or ENV, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        raise AssertionError(f"{' '.join(args)} exited {p.returncode}:\n{p.stdout}")
    return p.stdout


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory()
        cls.tmp = cls._tmp.name
        cls.prefix = os.path.join(cls.tmp, "prefix")
        cls.lib = os.path.join(cls.prefix, LIBDIR)
        sh("cmake", "--install", BUILD, "--prefix", cls.prefix)
        cls.doc = os.path.join(cls.tmp, "in.docx")
        docx_zip.write_docx(cls.doc, docx_zip.paragraph("Hello draft world, draft two.", "Heading1"))

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def test_installed_files(self):
        p = self.prefix
        for rel in ["include/fennwick_docx.h", "bin/fennwick-docx", "share/man/man1/fennwick-docx.1",
                    f"{LIBDIR}/pkgconfig/fennwick-docx.pc", f"{LIBDIR}/cmake/fennwick_docx/fennwick_docxConfig.cmake",
                    f"{LIBDIR}/cmake/fennwick_docx/fennwick_docxConfigVersion.cmake"]:
            self.assertTrue(os.path.isfile(os.path.join(p, rel)), rel)
        # The development link points at the SONAME link, which points at the
        # real file, whose SONAME is the major version's.
        self.assertEqual(os.readlink(os.path.join(self.lib, "libfennwick_docx.so")), "libfennwick_docx.so.1")
        real = os.readlink(os.path.join(self.lib, "libfennwick_docx.so.1"))
        self.assertRegex(real, r"^libfennwick_docx\.so\.1\.\d+\.\d+$")
        dynamic = sh("readelf", "-d", os.path.join(self.lib, real))
        self.assertIn("Library soname: [libfennwick_docx.so.1]", dynamic)

    def test_installed_command_finds_its_library(self):
        env = {k: v for k, v in ENV.items() if k != "LD_LIBRARY_PATH"}
        cli = os.path.join(self.prefix, "bin", "fennwick-docx")
        self.assertEqual(sh(cli, "content", "--plain", self.doc, env=env), "Hello draft world, draft two.\n")

    def example_source(self, name):
        src = os.path.join(self.tmp, name)
        shutil.copytree(os.path.join(SOURCE, "examples", "c"), src)
        return src

    def check_example(self, program):
        out = os.path.join(self.tmp, os.path.basename(program) + ".docx")
        env = dict(ENV, LD_LIBRARY_PATH=self.lib)
        stdout = sh(program, self.doc, "draft", "final", out, env=env)
        self.assertEqual(stdout, f"# Hello draft world, draft two.\n2 replacement(s) written to {out}\n")
        self.assertIn("Hello final world, final two.", docx_zip.read_part(out))
        p = subprocess.run([program, os.path.join(self.tmp, "missing.docx"), "a", "b", out], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(p.returncode, 1)
        self.assertRegex(p.stderr, r"^docx_example: cannot open file: .*missing\.docx \(No such file or directory\)\n$")

    def test_example_with_pkg_config(self):
        src = self.example_source("with-pkg-config")
        env = dict(ENV, PKG_CONFIG_PATH=os.path.join(self.lib, "pkgconfig"))
        sh("make", "-C", src, f"CC={CC}", f"CFLAGS=-O2 -Wall -Wextra -Werror {EXTRA_FLAGS}",
           f"LDFLAGS={EXTRA_FLAGS}", env=env)
        self.check_example(os.path.join(src, "docx_example"))

    def test_example_with_find_package(self):
        src = self.example_source("with-find-package")
        build = os.path.join(self.tmp, "find-package-build")
        sh("cmake", "-S", src, "-B", build, f"-DCMAKE_PREFIX_PATH={self.prefix}", f"-DCMAKE_C_COMPILER={CC}",
           f"-DCMAKE_C_FLAGS=-Wall -Wextra -Werror {EXTRA_FLAGS}", f"-DCMAKE_EXE_LINKER_FLAGS={EXTRA_FLAGS}")
        sh("cmake", "--build", build)
        self.check_example(os.path.join(build, "docx_example"))

    def test_python_package_in_a_fresh_venv(self):
        if EXTRA_FLAGS:
            self.skipTest("sanitizer build: an uninstrumented interpreter cannot load this library; "
                          "the plain build checks the Python install")
        python = os.environ.get("FDX_VENV_PYTHON") or "/usr/bin/python3"
        probe = subprocess.run([python, "-c", "import ensurepip, setuptools, wheel"], capture_output=True, text=True)
        self.assertEqual(probe.returncode, 0, f"{python} lacks venv, setuptools or wheel "
                         f"(scripts/setup-deps.sh --test installs them):\n{probe.stderr}")
        # A copy of the sources, so that the build's leftovers stay out of
        # the checkout.
        src = os.path.join(self.tmp, "python-src")
        shutil.copytree(os.path.join(SOURCE, "bindings", "python"), src,
                        ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "*.so*"))
        venv = os.path.join(self.tmp, "venv")
        sh(python, "-m", "venv", "--system-site-packages", venv)
        clean = {k: v for k, v in ENV.items()
                 if k not in ("FENNWICK_DOCX_LIB", "LD_LIBRARY_PATH", "PYTHONPATH", "PKG_CONFIG_PATH")}
        # Offline, the way the README gives it; pkg-config points the build
        # at this prefix's library, whose folder the package records.
        sh(os.path.join(venv, "bin", "pip"), "install", "--no-build-isolation", "--no-index", "--no-cache-dir",
           "--quiet", src, env=dict(clean, PKG_CONFIG_PATH=os.path.join(self.lib, "pkgconfig")))
        out = os.path.join(self.tmp, "from-python.docx")
        script = (
            "import sys, fennwick_docx, fennwick_docx._native as n\n"
            "with fennwick_docx.open(sys.argv[1]) as doc:\n"
            "    print(doc.text(), end='')\n"
            "fennwick_docx.write('# From Python\\nsome **bold**\\n', sys.argv[2])\n"
            "with fennwick_docx.open(sys.argv[2]) as doc:\n"
            "    print(doc.markdown(), end='')\n"
            "print(n.library_path())\n"
        )
        venv_python = os.path.join(venv, "bin", "python")
        self.assertEqual(
            sh(venv_python, "-c", script, self.doc, out, env=clean, cwd=self.tmp),
            "Hello draft world, draft two.\n# From Python\nsome **bold**\n"
            f"{os.path.join(os.path.realpath(self.lib), 'libfennwick_docx.so.1')}\n")
        # An explicit setting still wins, and is the only thing tried.
        bogus = os.path.join(self.tmp, "nowhere", "libfennwick_docx.so")
        p = subprocess.run([venv_python, "-c", "import fennwick_docx; fennwick_docx.open('x.docx')"],
                           env=dict(clean, FENNWICK_DOCX_LIB=bogus), cwd=self.tmp, capture_output=True, text=True)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn(f"  {bogus}: ", p.stderr)
        self.assertNotIn(os.path.realpath(self.lib), p.stderr)


if __name__ == "__main__":
    if not BUILD:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1], verbosity=2)
