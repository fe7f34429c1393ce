"""New documents: from text, and from the bodies of others."""

from __future__ import annotations

import ctypes
from typing import Iterable, Optional

from ._native import (
    WriteOptions,
    FORMAT_MARKDOWN,
    FORMAT_PLAIN,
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


def merge(paths: Iterable[StrPath], out_path: StrPath) -> None:
    """Write a new DOCX file holding the bodies of the files ``paths``, in
    order. Only the body markup is taken over: styles, images, headers,
    notes, comments and the other parts of the inputs are not, and what in
    a body refers to them is left out. Strict and Transitional documents
    cannot be merged together."""
    list_b = paths_json(paths)
    out_b = encode_path(out_path, "out_path")
    if lib().docx_merge(list_b, out_b) != 1:
        raise error("docx_merge")
