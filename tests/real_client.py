"""What real clients make of a package the library wrote.

A file that only our own reader accepts is not done, so every kind of
output is checked two ways:

- structural_problems(path): the rules a strict client applies before it
  shows anything. Every XML part is well-formed (xmllint), every prefix an
  element, an attribute or mc:Ignorable uses is declared, every
  relationship id a part uses resolves in that part's relationships, every
  internal relationship target exists, the content types cover every part,
  the ids that must be unique in a document are, and every note and
  comment reference names a note or comment that exists.
- paragraph_id_problems(path): the paragraph and comment ids Word keeps
  unique, and the comment extensions' references to them.
- libreoffice_texts(paths, workdir): the text LibreOffice exports, or None
  where it could not load the file. One soffice process converts many
  files; each run has its own profile, so runs in parallel do not share
  (and lock) one.

python_docx_paragraphs(path) gives what python-docx, the other reader,
sees. word_sequence(text) is the comparison the tests make of two readings:
the words in order, without the markup and layout that each reader writes
its own way.
"""

import ctypes
import os
import posixpath
import re
import shutil
import subprocess
import tempfile
import xml.parsers.expat
import zipfile

REL_NS = (
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
)
MC_NS = "http://schemas.openxmlformats.org/markup-compatibility/2006"
W_NS = (
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
)
WP_NS = (
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
    "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing",
)
CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
W14_NS = "http://schemas.microsoft.com/office/word/2010/wordml"
# The comment extensions' attributes that name a comment paragraph's
# w14:paraId or a commentsIds entry's durableId: (namespace, local) -> kind.
COMMENT_ID_ATTRS = {
    ("http://schemas.microsoft.com/office/word/2012/wordml", "paraId"): "paraId",
    ("http://schemas.microsoft.com/office/word/2012/wordml", "paraIdParent"): "paraId",
    ("http://schemas.microsoft.com/office/word/2016/wordml/cid", "paraId"): "paraId",
    ("http://schemas.microsoft.com/office/word/2016/wordml/cid", "durableId"): "durableId",
    ("http://schemas.microsoft.com/office/word/2018/wordml/cex", "durableId"): "durableId",
}

# Relationship types whose parts hold notes and comments, by the local name
# of the reference element that points into them.
NOTE_REFERENCES = {
    "footnoteReference": "footnotes",
    "endnoteReference": "endnotes",
    "commentReference": "comments",
}


def _rels_name(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def _resolve(source_part, target):
    if target.startswith("/"):
        return posixpath.normpath(target[1:])
    return posixpath.normpath(posixpath.join(posixpath.dirname(source_part), target))


class _Part:
    """One parse of an XML part: the facts the checks need."""

    def __init__(self, name, data):
        self.name = name
        self.problems = []
        self.rel_ids = []  # (attribute, value) in the relationships namespace
        self.elements = []  # (namespace, local name, {attr: value}) of interest
        self.relationships = []  # (Id, Type, Target, TargetMode) for .rels parts
        self.content_types = None
        self.para_ids = []  # w14:paraId values, in order
        self.comment_id_refs = []  # (attribute, kind, value) of COMMENT_ID_ATTRS
        self._in_fallback = []  # per open element: whether it is an mc:Fallback
        self._fallback = 0  # how many are open
        self._scopes = [{"xml": "http://www.w3.org/XML/1998/namespace"}]
        parser = xml.parsers.expat.ParserCreate()
        parser.StartElementHandler = self._start
        parser.EndElementHandler = self._end
        try:
            parser.Parse(data, True)
        except xml.parsers.expat.ExpatError as e:
            self.problems.append(f"{name}: not well-formed: {e}")

    def _uri(self, prefix):
        for scope in reversed(self._scopes):
            if prefix in scope:
                return scope[prefix]
        return None

    def _start(self, tag, attrs):
        scope = {}
        for key, value in attrs.items():
            if key == "xmlns":
                scope[""] = value
            elif key.startswith("xmlns:"):
                scope[key[6:]] = value
        self._scopes.append(scope)
        prefix, _, local = tag.rpartition(":")
        ns = self._uri(prefix)
        self._in_fallback.append(ns == MC_NS and local == "Fallback")
        self._fallback += self._in_fallback[-1]
        if prefix and ns is None:
            self.problems.append(f"{self.name}: undeclared prefix '{prefix}' on <{tag}>")
        named = {}
        for key, value in attrs.items():
            if key == "xmlns" or key.startswith("xmlns:"):
                continue
            aprefix, _, alocal = key.rpartition(":")
            ans = self._uri(aprefix) if aprefix else None
            if aprefix and ans is None:
                self.problems.append(f"{self.name}: undeclared prefix '{aprefix}' on attribute {key}")
            if ans in REL_NS:
                self.rel_ids.append((key, value))
            if ans == MC_NS and alocal == "Ignorable":
                for p in value.split():
                    if self._uri(p) is None:
                        self.problems.append(f"{self.name}: mc:Ignorable names undeclared prefix '{p}'")
            named[(ans, alocal)] = value
            if ans == W14_NS and alocal == "paraId" and not self._fallback:
                self.para_ids.append(value)
            elif (ans, alocal) in COMMENT_ID_ATTRS:
                self.comment_id_refs.append((key, COMMENT_ID_ATTRS[(ans, alocal)], value))
        if ns in W_NS or ns in WP_NS:
            self.elements.append((ns, local, named))
        if local == "Relationship":
            self.relationships.append((attrs.get("Id"), attrs.get("Type", ""), attrs.get("Target", ""),
                                       attrs.get("TargetMode", "")))
        if ns == CT_NS:
            if self.content_types is None:
                self.content_types = {"defaults": set(), "overrides": set()}
            if local == "Default":
                self.content_types["defaults"].add(attrs.get("Extension", "").lower())
            elif local == "Override":
                self.content_types["overrides"].add(attrs.get("PartName", "").lower())

    def _end(self, _tag):
        self._scopes.pop()
        self._fallback -= self._in_fallback.pop()


def _xmllint_problems(xml_parts):
    """xmllint's verdict on every XML part, in one run over a folder."""
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        paths = {}
        for i, (name, data) in enumerate(xml_parts.items()):
            path = os.path.join(tmp, f"{i}.xml")
            with open(path, "wb") as f:
                f.write(data)
            paths[path] = name
        if not paths:
            return problems
        run = subprocess.run(["xmllint", "--noout", "--nonet", *paths], capture_output=True, text=True,
                             errors="replace", timeout=120)
        if run.returncode != 0:
            bad = {line.split(":", 1)[0] for line in run.stderr.splitlines() if line.startswith(tmp)}
            for path in sorted(bad):
                problems.append(f"{paths[path]}: xmllint rejects it")
            if not bad:
                problems.append("xmllint: " + run.stderr.strip()[:300])
    return problems


def structural_problems(path):
    """Every rule above that the package at path breaks, as messages."""
    try:
        zf = zipfile.ZipFile(path)
    except (zipfile.BadZipFile, OSError) as e:
        return [f"not a ZIP package: {e}"]
    with zf:
        names = [i.filename for i in zf.infolist() if not i.filename.endswith("/")]
        problems = []
        lowered = {}
        for n in names:
            if n.lower() in lowered:
                problems.append(f"part stored twice: {n}")
            lowered[n.lower()] = n
        xml_parts = {n: zf.read(n) for n in names if n.endswith((".xml", ".rels"))}
    problems += _xmllint_problems(xml_parts)
    parsed = {n: _Part(n, data) for n, data in xml_parts.items()}
    for part in parsed.values():
        problems += part.problems

    types = parsed.get("[Content_Types].xml")
    if types is None or types.content_types is None:
        problems.append("no [Content_Types].xml")
    else:
        ct = types.content_types
        for n in names:
            if n == "[Content_Types].xml":
                continue
            base = posixpath.basename(n)
            ext = base.rsplit(".", 1)[1].lower() if "." in base else ""
            if "/" + n.lower() not in ct["overrides"] and ext not in ct["defaults"]:
                problems.append(f"no content type for {n}")

    targets_by_type = {}  # source part -> {short type: resolved target}
    for n, part in parsed.items():
        if not n.endswith(".rels") or "/_rels/" not in "/" + n:
            continue
        folder = posixpath.dirname(posixpath.dirname(n))
        source = posixpath.join(folder, posixpath.basename(n)[: -len(".rels")])
        ids = set()
        for rid, rtype, target, mode in part.relationships:
            if rid in ids:
                problems.append(f"{n}: relationship id {rid} used twice")
            ids.add(rid)
            if mode == "External":
                continue
            resolved = _resolve(source, target)
            if resolved.lower() not in lowered:
                problems.append(f"{n}: {rid} targets missing part {resolved}")
            targets_by_type.setdefault(source, {})[rtype.rsplit("/", 1)[-1]] = resolved

    for n, part in parsed.items():
        if n.endswith(".rels") or not part.rel_ids:
            continue
        rels = parsed.get(_rels_name(n))
        known = {r[0] for r in rels.relationships} if rels else set()
        for attr, rid in part.rel_ids:
            if rid not in known:
                problems.append(f"{n}: {attr}=\"{rid}\" resolves to no relationship")

    for n, part in parsed.items():
        problems += _id_problems(n, part, parsed, targets_by_type.get(n, {}))
    return problems


def paragraph_id_problems(path):
    """What Word checks of the ids it gives paragraphs and comments, which
    a merge must renumber: every w14:paraId is unique in the document (its
    glossary and the fallback copies of alternate content apart) and below
    0x80000000; the comment extensions name the comments' paragraphs and
    the durable ids of commentsIds. Apart from structural_problems, since
    the merge of bodies alone carries the ids as they are."""
    with zipfile.ZipFile(path) as zf:
        parsed = {n: _Part(n, zf.read(n)) for n in zf.namelist() if n.endswith((".xml", ".rels"))}
    targets_by_type = {}
    for n, part in parsed.items():
        if n.endswith(".rels") and "/_rels/" in "/" + n:
            source = posixpath.join(posixpath.dirname(posixpath.dirname(n)), posixpath.basename(n)[: -len(".rels")])
            for _, rtype, target, mode in part.relationships:
                if mode != "External":
                    targets_by_type.setdefault(source, {})[rtype.rsplit("/", 1)[-1]] = _resolve(source, target)
    problems = []
    counts = {}
    for n, part in parsed.items():
        if n.startswith("word/glossary/"):
            continue
        for v in part.para_ids:
            counts[v] = counts.get(v, 0) + 1
            if not re.fullmatch(r"[0-7][0-9A-Fa-f]{7}", v):
                problems.append(f"{n}: w14:paraId {v!r} is no id below 80000000")
    problems += [f"w14:paraId {v!r} used {c} times" for v, c in counts.items() if c > 1]
    for source, targets in targets_by_type.items():
        comments = parsed.get(targets.get("comments", ""))
        known = {"paraId": set(comments.para_ids) if comments else set(), "durableId": set()}
        ids_part = parsed.get(targets.get("commentsIds", ""))
        if ids_part:
            known["durableId"] = {v for a, k, v in ids_part.comment_id_refs if k == "durableId"}
        for kind in ("commentsExtended", "commentsIds", "commentsExtensible"):
            name = targets.get(kind)
            if name not in parsed:
                continue
            for attr, what, v in parsed[name].comment_id_refs:
                if kind == "commentsIds" and what == "durableId":
                    continue
                if v not in known[what]:
                    problems.append(f"{name}: {attr} {v!r} names no comment {what}")
    return problems


def _id_problems(name, part, parsed, targets):
    problems = []
    bookmark_ids, bookmark_names, docpr_ids = {}, {}, {}
    for ns, local, attrs in part.elements:
        if local == "bookmarkStart" and ns in W_NS:
            bid = next((v for (a_ns, a), v in attrs.items() if a == "id"), None)
            bname = next((v for (a_ns, a), v in attrs.items() if a == "name"), None)
            if bid is not None:
                bookmark_ids[bid] = bookmark_ids.get(bid, 0) + 1
            if bname is not None:
                bookmark_names[bname] = bookmark_names.get(bname, 0) + 1
        elif local == "docPr" and ns in WP_NS:
            did = attrs.get((None, "id"))
            if did is not None:
                docpr_ids[did] = docpr_ids.get(did, 0) + 1
        elif local in NOTE_REFERENCES and ns in W_NS:
            rid = next((v for (a_ns, a), v in attrs.items() if a == "id"), None)
            kind = NOTE_REFERENCES[local]
            target = targets.get(kind)
            if target is None or target not in parsed:
                problems.append(f"{name}: {local} {rid} but the part has no {kind} part")
                continue
            defined = {next((v for (a_ns, a), v in e[2].items() if a == "id"), None)
                       for e in parsed[target].elements if e[1] in ("footnote", "endnote", "comment")}
            if rid not in defined:
                problems.append(f"{name}: {local} {rid} names no entry of {target}")
    for label, counts in (("bookmark id", bookmark_ids), ("bookmark name", bookmark_names),
                          ("wp:docPr id", docpr_ids)):
        for value, count in counts.items():
            if count > 1:
                problems.append(f"{name}: {label} {value!r} used {count} times")
    return problems


def library(path):
    """The library at path, through ctypes, with the result types the
    readings and messages need."""
    lib = ctypes.CDLL(path)
    lib.docx_content.restype = ctypes.c_char_p
    lib.docx_last_error.restype = ctypes.c_char_p
    return lib


def library_reading(lib, path):
    """The library's own plain reading of a package, or None if it cannot
    open it: what every real client's reading is compared with."""
    handle = lib.docx_open(path.encode())
    if handle < 0:
        return None
    try:
        text = lib.docx_content(handle, 1)
        return None if text is None else text.decode("utf-8")
    finally:
        lib.docx_close(handle)


def soffice():
    """The LibreOffice program, or None where it is not installed."""
    return shutil.which("soffice") or shutil.which("libreoffice")


BATCH = 200


def libreoffice_convert(paths, workdir, target="txt:Text (encoded):UTF8", extension="txt", timeout=600):
    """Converts every file with one soffice process where it can.

    Returns {path: converted file or None}. LibreOffice names each result
    after its input, so the inputs are linked in under distinct names
    first. A crash ends a run: the files it reached keep their results,
    the one it was working on counts as not loaded, and a new run takes
    the rest.
    """
    program = soffice()
    if program is None:
        raise RuntimeError("LibreOffice (soffice) is not installed")
    os.makedirs(workdir, exist_ok=True)
    inputs = os.path.join(workdir, "in")
    outputs = os.path.join(workdir, "out")
    os.makedirs(inputs, exist_ok=True)
    os.makedirs(outputs, exist_ok=True)
    staged = []
    for i, path in enumerate(paths):
        name = f"f{i:05d}.docx"
        shutil.copyfile(path, os.path.join(inputs, name))
        staged.append((path, name))
    results = {}
    pending = staged
    profile = "file://" + os.path.abspath(os.path.join(workdir, "profile"))
    while pending:
        # One run converts at most a batch: soffice 7.4 ends a run quietly
        # after some 250 files, which would count the next file as failed.
        batch = pending[:BATCH]
        subprocess.run([program, f"-env:UserInstallation={profile}", "--headless", "--norestore",
                        "--convert-to", target, "--outdir", outputs,
                        *[os.path.join(inputs, n) for _, n in batch]],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
        done = 0
        for path, name in batch:
            out = os.path.join(outputs, name[: -len(".docx")] + "." + extension)
            if not os.path.exists(out):
                break
            results[path] = out
            done += 1
        if done == len(batch):
            pending = pending[done:]
            continue
        # The first file without a result either failed to load or ended
        # the run; the files after it are tried again.
        results[pending[done][0]] = None
        rest = pending[done + 1:]
        for path, name in rest:
            out = os.path.join(outputs, name[: -len(".docx")] + "." + extension)
            if os.path.exists(out):
                results[path] = out
        pending = [(p, n) for p, n in rest if p not in results]
    return results


def libreoffice_texts(paths, workdir):
    """{path: the text LibreOffice exports, or None where it loaded nothing}."""
    texts = {}
    for path, out in libreoffice_convert(paths, workdir).items():
        if out is None:
            texts[path] = None
        else:
            # utf-8-sig: LibreOffice starts its UTF-8 text with a byte order mark.
            with open(out, encoding="utf-8-sig", errors="replace") as f:
                texts[path] = f.read()
    return texts


def pdf_pages_and_images(pdf):
    """(pages, pictures) of a PDF, read by poppler's pdfinfo and pdfimages."""
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, timeout=60).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    listing = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True, timeout=60).stdout
    images = sum(1 for line in listing.splitlines()[2:] if line.split()[2:3] == ["image"])
    return pages, images


def python_docx_paragraphs(path):
    """The body's paragraph texts as python-docx reads them, tables' cells
    included (in order, each cell's paragraphs)."""
    import docx  # imported here: only the tests that use it need it
    from docx.oxml.ns import qn

    document = docx.Document(path)
    texts = []
    for p in document.element.body.iter(qn("w:p")):
        texts.append("".join(t.text or "" for t in p.iter(qn("w:t"))))
    return texts


def python_docx_part_texts(path, part_names):
    """{part name: [the text of each w:t element, in order]} of the named
    parts as python-docx loads them (a part it does not load as XML is
    parsed from its bytes by python-docx's own parser)."""
    import docx
    from docx.oxml import parse_xml
    from docx.oxml.ns import qn

    wanted = {name.lower() for name in part_names}
    texts = {}
    for part in docx.Document(path).part.package.iter_parts():
        name = str(part.partname).lstrip("/")
        if name.lower() not in wanted:
            continue
        element = getattr(part, "_element", None)
        if element is None:
            element = parse_xml(part.blob)
        texts[name] = [t.text or "" for t in element.iter(qn("w:t"))]
    return texts


def _main_part_name(z):
    """The main part: word/document.xml, else the officeDocument target of
    _rels/.rels."""
    entries = {n.lower(): n for n in z.namelist()}
    if "word/document.xml" in entries:
        return entries["word/document.xml"]
    if "_rels/.rels" in entries:
        for _id, type_, target, _mode in _Part("_rels/.rels", z.read(entries["_rels/.rels"])).relationships:
            if type_.endswith("/officeDocument"):
                return _resolve("", target)
    return "word/document.xml"


def text_part_names(path):
    """The parts the main part's relationships name as headers, footers,
    footnotes, endnotes or comments."""
    names = []
    with zipfile.ZipFile(path) as z:
        main = _main_part_name(z)
        rels = _rels_name(main)
        entries = {n.lower(): n for n in z.namelist()}
        if rels.lower() not in entries:
            return names
        part = _Part(entries[rels.lower()], z.read(entries[rels.lower()]))
        for _id, type_, target, mode in part.relationships:
            kind = type_.rsplit("/", 1)[-1]
            if mode != "External" and kind in ("header", "footer", "footnotes", "endnotes", "comments"):
                name = _resolve(main, target)
                if name not in names:
                    names.append(name)
    return names


_MARKUP = re.compile(r"^(?:[#*_|~`>\-=+:]+|-{3,}|\d+[.)])$")


def word_sequence(text):
    """The words of a reading in order, without the tokens that are only
    markup or layout in one reader's output (Markdown markers, table pipes,
    the page-break rule, list labels), and without the characters that
    wrap words as emphasis."""
    words = []
    for token in text.split():
        if _MARKUP.match(token):
            continue
        token = token.strip("*_|`~")
        if token:
            words.append(token)
    return words
