"""docx_merge_documents, read by real clients.

Each merge below is checked as a user would see it:
- the structural checks of real_client.py pass (less what the inputs
  themselves break), and paragraph and comment ids are unique;
- LibreOffice loads it, and its text export (which shows list labels)
  holds the inputs' texts in order;
- the PDF LibreOffice makes of it shows as many pictures as the inputs'
  PDFs together;
- python-docx opens it and reads the inputs' paragraphs in order, and
  every style name an input uses.

The small fixtures are built with zipfile here; real documents come from
the corpus (FDX_CORPUS_DIR). All files go to LibreOffice in two soffice
runs (text, PDF).

Environment: FDX_LIB (the library), FDX_CORPUS_DIR.
"""

import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_client  # noqa: E402

LIB = ctypes.CDLL(os.environ["FDX_LIB"])
LIB.docx_merge_documents.argtypes = [ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t, ctypes.c_char_p,
                                     ctypes.c_uint]
LIB.docx_last_error.restype = ctypes.c_char_p
CORPUS = os.environ.get("FDX_CORPUS_DIR", "")
NEW_PAGE, CONTINUOUS, NO_BREAK, FIRST_STYLES = 0, 1, 2, 4

# Merges of real documents whose pictures, lists, tables, comments,
# headers and footers LibreOffice shows the same way alone and merged.
CORPUS_MERGES = [
    ("docling/word_sample.docx", "docling/docx_comments.docx", "docling/unit_test_formatting.docx"),
    ("pandoc/inline_images.docx", "pandoc/image.docx", "docx-rs/without_numid.docx"),
    ("docling/docx_rich_tables_01.docx", "docling/test_emf_docx.docx"),
    ("docling/docx_lists.docx", "docling/docx_list_resumed_numbering.docx", "docling/docx_lists.docx"),
]
# Merges of real documents with fields, notes and many sections: their
# field results and note numbers LibreOffice computes anew, so only the
# structure and the loading are checked.
CORPUS_LOADS = [
    ("poi/stress011.docx", "phpword/Sample_11_ReadWord2007.docx"),
    ("docx4j/headers_footers.docx", "pandoc/german_styled_lists.docx"),
    ("docx2python/example.docx", "docx2python/example.docx"),
    ("tei-stylesheets/test39.docx", "open-xml-powertools/HC031-Complicated-Document.docx"),
]

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
WP = 'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"'
A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
PIC = 'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
WML = "application/vnd.openxmlformats-officedocument.wordprocessingml."
# A 2x2 PNG, red.
PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000020000000208020000fdd49a73000000164944415478da63f8cfc0f0"
    "9f81e13f030303c3ff000020f303fd8d5a7d6b0000000049454e44ae426082")


def xml(root, inner):
    return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:{root} {W} {R}>{inner}</w:{root}>'


def para(text, ppr=""):
    return f"<w:p><w:pPr>{ppr}</w:pPr><w:r><w:t xml:space=\"preserve\">{text}</w:t></w:r></w:p>"


def picture(rid):
    return (f'<w:p><w:r><w:drawing><wp:inline {WP}><wp:extent cx="914400" cy="914400"/><wp:docPr id="1" name="P"/>'
            f'<a:graphic {A}><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
            f'<pic:pic {PIC}><pic:nvPicPr><pic:cNvPr id="0" name="p.png"/><pic:cNvPicPr/></pic:nvPicPr>'
            f'<pic:blipFill><a:blip r:embed="{rid}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            f'<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm>'
            f'<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>'
            f"</wp:inline></w:drawing></w:r></w:p>")


def package(path, body, parts=()):
    """A package around `body` with parts (name, bytes, content type or
    None, relationship type or None, relationship id)."""
    types = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Default Extension="png" ContentType="image/png"/>'
             f'<Override PartName="/word/document.xml" ContentType="{WML}document.main+xml"/>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">')
    for name, _, ctype, rtype, rid in parts:
        if ctype:
            types += f'<Override PartName="/{name}" ContentType="{ctype}"/>'
        if rtype:
            rels += f'<Relationship Id="{rid}" Type="{REL}{rtype}" Target="{name[5:]}"/>'
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types + "</Types>")
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?>'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}officeDocument" Target="word/document.xml"/>'
                   "</Relationships>")
        z.writestr("word/document.xml", xml("document", f"<w:body>{body}</w:body>"))
        z.writestr("word/_rels/document.xml.rels", rels + "</Relationships>")
        for name, data, *_ in parts:
            z.writestr(name, data)
    return path


def fixture_inputs(tmp):
    """{case: (input paths, options)} of the small fixtures."""
    numbering = xml("numbering",
                    '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/>'
                    '<w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>'
                    '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>')
    item = '<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>'
    lists = [package(os.path.join(tmp, f"list{k}.docx"), para(f"first{k}", item) + para(f"second{k}", item),
                     [("word/numbering.xml", numbering, WML + "numbering+xml", "numbering", "rIdN")])
             for k in range(2)]

    def styled(k, rpr):
        styles = xml("styles", f'<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/>'
                               f"<w:rPr>{rpr}</w:rPr></w:style>")
        return package(os.path.join(tmp, f"styled{k}.docx"), para(f"Styled{k}", '<w:pStyle w:val="Title"/>'),
                       [("word/styles.xml", styles, WML + "styles+xml", "styles", "rIdS")])

    styles = [styled(0, "<w:b/>"), styled(1, "<w:i/>")]
    pictures = [package(os.path.join(tmp, f"pic{k}.docx"), para(f"Picture{k}") + picture("rIdP"),
                        [("word/media/image1.png", PNG, None, "image", "rIdP")]) for k in range(2)]

    def with_header(k, width):
        sect = (f'<w:sectPr><w:headerReference w:type="default" r:id="rIdH"/>'
                f'<w:pgSz w:w="{width}" w:h="15840"/></w:sectPr>')
        return package(os.path.join(tmp, f"hdr{k}.docx"), para(f"Body{k}") + sect,
                       [("word/header1.xml", xml("hdr", para(f"Header{k}")), WML + "header+xml", "header", "rIdH")])

    def pic_bullets(k):
        numbering = xml("numbering",
                        '<w:numPicBullet w:numPicBulletId="0"><w:pict><v:shape '
                        'xmlns:v="urn:schemas-microsoft-com:vml" style="width:9pt;height:9pt">'
                        '<v:imagedata r:id="rIdB"/></v:shape></w:pict></w:numPicBullet>'
                        '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/>'
                        '<w:lvlText w:val="\uf0b7"/><w:lvlPicBulletId w:val="0"/></w:lvl></w:abstractNum>'
                        '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>')
        rels = ('<?xml version="1.0" encoding="UTF-8"?>'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                f'<Relationship Id="rIdB" Type="{REL}image" Target="media/bullet.png"/></Relationships>')
        return package(os.path.join(tmp, f"bullet{k}.docx"), para(f"Bulleted{k}", item),
                       [("word/numbering.xml", numbering, WML + "numbering+xml", "numbering", "rIdN"),
                        ("word/_rels/numbering.xml.rels", rels, None, None, None),
                        ("word/media/bullet.png", PNG, None, None, None)])

    def with_defaults(k, font, size):
        styles = xml("styles", f'<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="{font}" w:hAnsi="{font}"/>'
                               f'<w:sz w:val="{size}"/></w:rPr></w:rPrDefault></w:docDefaults>'
                               '<w:style w:type="paragraph" w:default="1" w:styleId="Normal">'
                               '<w:name w:val="Normal"/></w:style>')
        return package(os.path.join(tmp, f"defaults{k}.docx"), para(f"Defaults{k}"),
                       [("word/styles.xml", styles, WML + "styles+xml", "styles", "rIdS")])

    headers = [with_header(0, 12240), with_header(1, 15840),
               package(os.path.join(tmp, "hdr2.docx"), para("Body2"))]
    return {
        "lists restart": (lists, NEW_PAGE),
        "styles clash": (styles, NEW_PAGE),
        "picture stored once": (pictures, CONTINUOUS),
        "headers per section": (headers, NEW_PAGE),
        "picture bullets": ([pic_bullets(0), pic_bullets(1)], NEW_PAGE),
        "document defaults": ([with_defaults(0, "Liberation Serif", 22), with_defaults(1, "Liberation Mono", 28)],
                              CONTINUOUS),
    }


def pdf_fonts(pdf):
    """The names of the fonts a PDF embeds, without their subset tags."""
    lines = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, timeout=60).stdout.splitlines()[2:]
    return {line.split()[0].split("+")[-1] for line in lines if line.strip()}


def merge(inputs, out, options=NEW_PAGE):
    arr = (ctypes.c_char_p * len(inputs))(*[p.encode() for p in inputs])
    if not LIB.docx_merge_documents(arr, len(inputs), out.encode(), options):
        raise AssertionError(LIB.docx_last_error().decode())
    return out


class MergedByRealClients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="fdx-merge-client-")
        cls.fixtures = {}
        for name, (inputs, options) in fixture_inputs(cls.tmp).items():
            cls.fixtures[name] = (merge(inputs, os.path.join(cls.tmp, name.replace(" ", "-") + ".docx"), options),
                                  inputs)
        cls.corpus = []
        cls.loads = []
        if CORPUS:
            for k, rels in enumerate(CORPUS_MERGES + CORPUS_LOADS):
                inputs = [os.path.join(CORPUS, r) for r in rels]
                out = merge(inputs, os.path.join(cls.tmp, f"corpus{k}.docx"))
                (cls.corpus if k < len(CORPUS_MERGES) else cls.loads).append((out, inputs))
        every = sorted({p for out, ins in cls.all() for p in [out, *ins]})
        cls.texts = real_client.libreoffice_texts(every, os.path.join(cls.tmp, "txt"))
        cls.pdfs = real_client.libreoffice_convert(every, os.path.join(cls.tmp, "pdf"), target="pdf",
                                                   extension="pdf")

    @classmethod
    def all(cls):
        return list(cls.fixtures.values()) + cls.corpus + cls.loads

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_structure(self):
        for out, inputs in self.all():
            with self.subTest(out):
                known = {p.split(":", 1)[-1] for i in inputs for p in real_client.structural_problems(i)}
                problems = [p for p in real_client.structural_problems(out) if p.split(":", 1)[-1] not in known]
                self.assertEqual(problems, [])
                # Paragraph and comment ids the inputs repeat are made unique.
                known = {p for i in inputs for p in real_client.paragraph_id_problems(i) if "used" not in p}
                self.assertEqual([p for p in real_client.paragraph_id_problems(out) if p not in known], [])

    def test_libreoffice_shows_the_inputs_in_order(self):
        for out, inputs in list(self.fixtures.values()) + self.corpus:
            with self.subTest(out):
                self.assertIsNotNone(self.texts[out], "LibreOffice could not load it")
                want = [w for i in inputs for w in real_client.word_sequence(self.texts[i])]
                self.assertEqual(real_client.word_sequence(self.texts[out]), want)
                pages, pictures = real_client.pdf_pages_and_images(self.pdfs[out])
                self.assertEqual(pictures, sum(real_client.pdf_pages_and_images(self.pdfs[i])[1] for i in inputs))
        for out, _ in self.loads:
            with self.subTest(out):
                self.assertIsNotNone(self.texts[out], "LibreOffice could not load it")

    def test_python_docx_reads_paragraphs_and_styles(self):
        import docx

        for out, inputs in self.all():
            with self.subTest(out):
                want = [w for i in inputs for w in real_client.word_sequence(
                    " ".join(real_client.python_docx_paragraphs(i)))]
                got = real_client.word_sequence(" ".join(real_client.python_docx_paragraphs(out)))
                self.assertEqual(got, want)
                names = {s.name for s in docx.Document(out).styles}
                for i in inputs:
                    used = {p.style.name for p in docx.Document(i).paragraphs if p.style is not None}
                    self.assertLessEqual(used, names)

    def test_fixture_rules_as_rendered(self):
        lists, _ = self.fixtures["lists restart"]
        labels = [line.split()[0] for line in self.texts[lists].splitlines() if line.strip()]
        self.assertEqual(labels, ["1.", "2.", "1.", "2."])

        styles, _ = self.fixtures["styles clash"]
        document = __import__("docx").Document(styles)
        self.assertEqual([p.style.name for p in document.paragraphs if p.text], ["Title", "Title (2)"])
        self.assertEqual([p.style.font.italic for p in document.paragraphs if p.text], [None, True])

        pictures, _ = self.fixtures["picture stored once"]
        with zipfile.ZipFile(pictures) as z:
            self.assertEqual([n for n in z.namelist() if n.startswith("word/media/")], ["word/media/image1.png"])

        # Each document's text in its own defaults' font and size.
        defaults, inputs = self.fixtures["document defaults"]
        fonts = [pdf_fonts(self.pdfs[i]) for i in inputs]
        self.assertEqual(pdf_fonts(self.pdfs[defaults]), fonts[0] | fonts[1])
        self.assertNotEqual(fonts[0], fonts[1])
        document = __import__("docx").Document(defaults)
        second = [p for p in document.paragraphs if p.text][1:]
        self.assertEqual([(p.style.font.name, p.style.font.size.pt) for p in second], [("Liberation Mono", 14.0)])

        headers, _ = self.fixtures["headers per section"]
        pages = subprocess.run(["pdftotext", "-layout", self.pdfs[headers], "-"], capture_output=True, text=True,
                               timeout=60).stdout.split("\f")
        self.assertIn("Header0", pages[0])
        self.assertIn("Body0", pages[0])
        self.assertIn("Header1", pages[1])
        self.assertNotIn("Header0", pages[1])
        # A document without a header shows none of the one before it.
        self.assertIn("Body2", pages[2])
        self.assertNotIn("Header", pages[2])


if __name__ == "__main__":
    unittest.main()
