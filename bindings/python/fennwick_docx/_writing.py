"""New documents: from text, and from the bodies of others."""

from __future__ import annotations

import ctypes
from typing import Iterable, Optional

import ctypes
import os

from ._native import (
    WriteOptions,
    FORMAT_MARKDOWN,
    FORMAT_PLAIN,
    MERGE_CONTINUOUS,
    MERGE_FIRST_STYLES,
    MERGE_NO_BREAK,
    StrPath,
    encode_path,
    encode_text,
    error,
    lib,
    paths_json,
)


def write(
    text: str,
    out_path: StrPath,
    *,
    plain: bool = False,
    rich: bool = True,
    title: Optional[str] = None,
    author: Optional[str] = None,
    subject: Optional[str] = None,
    base_dir: Optional[StrPath] = None,
) -> None:
    """Write a new DOCX file from ``text``.

    By default ``text`` is GitHub Flavored Markdown with footnotes, written
    with Word's built-in styles: headings, lists, task items, quotes, code,
    tables, links, footnotes and pictures (paths relative to ``base_dir``,
    the current directory when it is None). ``title``, ``author`` and
    ``subject`` go into the document's properties.

    ``rich=False`` writes the small dialect of earlier versions instead:
    ``#`` headings, ``**bold**``, ``*italic*`` and ``***both***`` spans,
    pipe tables, and ``---`` or ``***`` lines as page breaks, with no styles
    part. With ``plain=True`` every non-empty line becomes one paragraph of
    literal text (the other arguments are then unused).
    """
    text_b = encode_text(text, "text")
    out_b = encode_path(out_path, "out_path")
    if plain or not rich:
        if lib().docx_write(text_b, FORMAT_PLAIN if plain else FORMAT_MARKDOWN, out_b) != 1:
            raise error("docx_write")
        return
    options = WriteOptions(
        encode_text(title, "title") if title is not None else None,
        encode_text(author, "author") if author is not None else None,
        encode_text(subject, "subject") if subject is not None else None,
        encode_path(base_dir, "base_dir") if base_dir is not None else None,
    )
    if lib().docx_write_markdown(text_b, out_b, ctypes.byref(options)) != 1:
        raise error("docx_write_markdown")


_BREAKS = {"page": 0, "continuous": MERGE_CONTINUOUS, "none": MERGE_NO_BREAK}


def merge(paths: Iterable[StrPath], out_path: StrPath, *, section_break: str = "page",
          first_styles: bool = False, body_only: bool = False) -> None:
    """Write a new DOCX file holding the documents ``paths``, in order, each
    kept whole.

    The output starts from the first document's package; every further
    document brings its pictures, charts and other parts, its styles, lists
    (which restart), notes, comments, headers and footers, and keeps its own
    page set-up in a section of its own. ``section_break`` is what stands
    between two documents: ``"page"`` (a new page), ``"continuous"`` or
    ``"none"`` (the first document's sections throughout). With
    ``first_styles=True`` a style the first document has keeps its look
    everywhere. ``body_only=True`` joins the bodies alone, in a fresh
    package, with none of the inputs' other parts (what in a body refers to
    them is left out). Strict and Transitional documents cannot be merged
    together.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be a sequence of paths, not a single path")
    paths = list(paths)
    out_b = encode_path(out_path, "out_path")
    if body_only:
        if section_break != "page" or first_styles:
            raise ValueError("section_break and first_styles do not apply with body_only")
        if lib().docx_merge(paths_json(paths), out_b) != 1:
            raise error("docx_merge")
        return
    if section_break not in _BREAKS:
        raise ValueError(f"section_break must be 'page', 'continuous' or 'none', not {section_break!r}")
    names = [encode_path(p, "paths") for p in paths]
    array = (ctypes.c_char_p * max(len(names), 1))(*names)
    options = _BREAKS[section_break] | (MERGE_FIRST_STYLES if first_styles else 0)
    if lib().docx_merge_documents(array, len(names), out_b, options) != 1:
        raise error("docx_merge_documents")
