"""The ZIP container of what the command and the library write, read by
three readers of their own (Python's zipfile, unzip, libzip) and checked
field by field: each local header agrees with its central header, entries
follow each other from the first byte with the central directory and the
end record after them, and no entry needs a data descriptor.

A rewrite of every corpus package the rewrite accepts keeps the source's
entries in order, with the same names and the same stored bytes, method
and CRC, but for the main part written anew.
"""
import csv
import ctypes
import io
import os
import struct
import subprocess
import tempfile
import unittest
import zipfile

LIB = os.environ.get("FDX_LIB")
CLI = os.environ.get("FDX_CLI")
CORPUS = os.environ.get("FDX_CORPUS_DIR")
LIBZIP = ctypes.CDLL("libzip.so.4")
LIBZIP.zip_open.restype = ctypes.c_void_p
LIBZIP.zip_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
LIBZIP.zip_get_num_entries.restype = ctypes.c_int64
LIBZIP.zip_get_num_entries.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
LIBZIP.zip_fopen_index.restype = ctypes.c_void_p
LIBZIP.zip_fopen_index.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint32]
LIBZIP.zip_fread.restype = ctypes.c_int64
LIBZIP.zip_fread.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint64]
LIBZIP.zip_fclose.argtypes = [ctypes.c_void_p]
LIBZIP.zip_discard.argtypes = [ctypes.c_void_p]
ZIP_RDONLY, ZIP_CHECKCONS = 16, 4

NEW_DOCUMENT = b"<w:document>written anew</w:document>"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def entries(data):
    """The central headers with their local headers and stored bytes."""
    end = data.rfind(b"PK\x05\x06")
    _, _, _, _, count, cd_size, cd_offset, comment = struct.unpack_from("<4s4H2LH", data, end)
    out, p = [], cd_offset
    for _ in range(count):
        c = struct.unpack_from("<4s6H3L5H2L", data, p)
        name_len, extra_len, comment_len, offset = c[10], c[11], c[12], c[16]
        name = data[p + 46:p + 46 + name_len]
        loc = struct.unpack_from("<4s5H3L2H", data, offset)
        start = offset + 30 + loc[9] + loc[10]
        out.append(dict(central=c, local=loc, name=name, offset=offset, central_at=p,
                        local_name=data[offset + 30:offset + 30 + loc[9]],
                        extra_len=extra_len + loc[10] + comment_len,
                        stored=data[start:start + c[8]], end=start + c[8]))
        p += 46 + name_len + extra_len + comment_len
    return out, dict(end=end, cd_size=cd_size, cd_offset=cd_offset, comment=comment, cd_end=p)


def libzip_reads_whole(path):
    """Every entry read to its end through libzip, which checks its CRC."""
    err = ctypes.c_int(0)
    za = LIBZIP.zip_open(path.encode(), ZIP_RDONLY | ZIP_CHECKCONS, ctypes.byref(err))
    if not za:
        return "libzip refuses the archive (%d)" % err.value
    buf = ctypes.create_string_buffer(1 << 16)
    try:
        for i in range(LIBZIP.zip_get_num_entries(za, 0)):
            f = LIBZIP.zip_fopen_index(za, i, 0)
            if not f:
                return "libzip cannot open entry %d" % i
            while True:
                got = LIBZIP.zip_fread(f, buf, len(buf))
                if got <= 0:
                    break
            LIBZIP.zip_fclose(f)
            if got < 0:
                return "libzip fails reading entry %d" % i
    finally:
        LIBZIP.zip_discard(za)
    return None


class Container(unittest.TestCase):
    def assert_sound(self, path):
        data = read(path)
        found, end = entries(data)
        self.assertEqual(end["comment"], 0)
        self.assertEqual(end["end"] + 22, len(data), "the end record ends the file")
        at = 0
        for e in found:
            c, loc, name = e["central"], e["local"], e["name"]
            self.assertEqual(e["offset"], at, name)
            self.assertEqual(e["local_name"], name)
            self.assertEqual(e["extra_len"], 0, name)
            self.assertEqual(c[1] & 0xFF, 63, name)  # made by version 6.3
            # version needed, flags, method, time, date, CRC, sizes
            self.assertEqual(loc[1:9], c[2:10], name)
            self.assertEqual(c[3] & 0x8, 0, "%s: no data descriptor" % name)
            if c[3] & 0x800 or not any(b >= 0x80 for b in name):
                self.assertEqual(bool(c[3] & 0x800), any(b >= 0x80 for b in name), name)
            self.assertEqual(c[2], {0: 10, 8: 20}.get(c[4], c[2]), name)
            at = e["end"]
        self.assertEqual(end["cd_offset"], at)
        self.assertEqual(end["cd_offset"] + end["cd_size"], end["end"])
        self.assertEqual(end["cd_end"], end["end"])
        with zipfile.ZipFile(path) as z:
            self.assertIsNone(z.testzip(), path)
        test = subprocess.run(["unzip", "-tqq", path], capture_output=True)
        self.assertEqual(test.returncode, 0, test.stdout + test.stderr)
        self.assertIsNone(libzip_reads_whole(path))
        return found

    def run_cli(self, *args):
        done = subprocess.run([CLI, *args], capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)

    @unittest.skipUnless(CLI, "FDX_CLI names the command")
    def test_write_replace_and_merge_outputs(self):
        with tempfile.TemporaryDirectory() as tmp:
            md = os.path.join(tmp, "in.md")
            with open(md, "w") as f:
                f.write("# Title\n\nSome *text* with a [link](https://example.com).\n\n"
                        "| a | b |\n|---|---|\n| 1 | 2 |\n\n- one\n- two\n\n" + "More words. " * 2000 + "\n")
            styled, basic = os.path.join(tmp, "styled.docx"), os.path.join(tmp, "basic.docx")
            replaced, merged = os.path.join(tmp, "replaced.docx"), os.path.join(tmp, "merged.docx")
            self.run_cli("write", md, "-o", styled)
            self.run_cli("write", "--basic", md, "-o", basic)
            self.run_cli("replace", styled, "words", "WORDS", "-o", replaced)
            self.run_cli("merge", "-o", merged, styled, basic, replaced)
            for path in (styled, basic, replaced, merged):
                with self.subTest(path=os.path.basename(path)):
                    self.assert_sound(path)

    def rewrite(self, source, out):
        lib = ctypes.CDLL(LIB)
        lib.docx_zip_rewrite_document.restype = ctypes.c_int
        lib.docx_zip_rewrite_document.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                                  ctypes.c_size_t, ctypes.c_char_p]
        return lib.docx_zip_rewrite_document(source, len(source), NEW_DOCUMENT, len(NEW_DOCUMENT),
                                             out.encode()) == 0

    def assert_rewrite_keeps_the_source(self, source, out):
        got = self.assert_sound(out)
        kept = [e for e in entries(source)[0] if not e["name"].endswith(b"/") and not e["central"][15] & 0x10]
        self.assertEqual([e["name"] for e in got], [e["name"] for e in kept])
        with zipfile.ZipFile(out) as z:
            new = [e for e in got if z.read(e["name"].decode("cp437") if not e["central"][3] & 0x800
                                           else e["name"].decode("utf-8")) == NEW_DOCUMENT]
        self.assertTrue(new, "the main part is written anew")

        # A copy keeps its method, CRC, sizes, the system it was made on,
        # the flags of its stored bytes and its attributes; and the stored
        # bytes themselves.
        def kept_fields(c):
            return (c[4],) + c[7:10] + (c[1] >> 8, c[3] & 0x36, c[14] & 1, c[15])
        for g, k in zip(got, kept):
            if g not in new:
                self.assertEqual(kept_fields(g["central"]), kept_fields(k["central"]), g["name"])
                self.assertEqual(g["stored"], k["stored"], g["name"])

    @unittest.skipUnless(LIB and CORPUS, "FDX_LIB and FDX_CORPUS_DIR name the library and the corpus")
    def test_corpus_rewrites_keep_every_entry_as_stored(self):
        rewritten = 0
        with tempfile.TemporaryDirectory() as tmp, open(os.path.join(CORPUS, "MANIFEST.tsv")) as manifest:
            out = os.path.join(tmp, "out.docx")
            for row in csv.DictReader(manifest, delimiter="\t"):
                path = os.path.join(CORPUS, row["path"])
                if not os.path.isfile(path):
                    continue
                source = read(path)
                if not self.rewrite(source, out):
                    continue
                rewritten += 1
                with self.subTest(package=row["path"]):
                    self.assert_rewrite_keeps_the_source(source, out)
        self.assertGreater(rewritten, 0)

    @unittest.skipUnless(LIB, "FDX_LIB names the library")
    def test_copies_keep_their_flags_and_attributes_however_the_source_is_read(self):
        # Entries made on DOS and on Unix, with the deflate level's hints and
        # the text bit set; a bzip2 entry makes the source an archive read
        # through libzip, which tells neither of those.
        for with_bzip2 in (False, True):
            buf = io.BytesIO()
            with zipfile.ZipFile(buf, "w") as z:
                for name, system, method in (("word/document.xml", 3, zipfile.ZIP_DEFLATED),
                                             ("word/styles.xml", 0, zipfile.ZIP_DEFLATED),
                                             ("word/media/a.bin", 3, zipfile.ZIP_STORED),
                                             ("b.xml", 3, zipfile.ZIP_BZIP2 if with_bzip2 else zipfile.ZIP_STORED)):
                    info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
                    info.create_system, info.compress_type = system, method
                    info.external_attr = 0x20 if system == 0 else 0o100640 << 16
                    z.writestr(info, name.encode() * 20)
            source = bytearray(buf.getvalue())
            for e in entries(bytes(source))[0]:
                if e["name"] == b"word/styles.xml":
                    struct.pack_into("<H", source, e["central_at"] + 8, 0x2)  # flags
                    struct.pack_into("<H", source, e["central_at"] + 36, 1)   # text
                    struct.pack_into("<H", source, e["offset"] + 6, 0x2)
            with self.subTest(with_bzip2=with_bzip2), tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "out.docx")
                self.assertTrue(self.rewrite(bytes(source), out))
                self.assert_rewrite_keeps_the_source(bytes(source), out)


if __name__ == "__main__":
    unittest.main()
