"""New documents: from text, and from the bodies of others."""

from __future__ import annotations

from typing import Iterable

from ._native import (
    FORMAT_MARKDOWN,
    FORMAT_PLAIN,
    StrPath,
    encode_path,
    encode_text,
    error,
    lib,
    paths_json,
)


def write(text: str, out_path: StrPath, *, plain: bool = False) -> None:
    """Write a new DOCX file from ``text``.

    By default ``text`` is Markdown: ``#`` headings (levels 1 to 6),
    ``**bold**``, ``*italic*`` and ``***both***`` spans, pipe tables, and
    ``---`` or ``***`` lines as page breaks. With ``plain=True`` every
    non-empty line becomes one paragraph of literal text.
    """
    text_b = encode_text(text, "text")
    out_b = encode_path(out_path, "out_path")
    if lib().docx_write(text_b, FORMAT_PLAIN if plain else FORMAT_MARKDOWN, out_b) != 1:
        raise error("docx_write")


def merge(paths: Iterable[StrPath], out_path: StrPath) -> None:
    """Write a new DOCX file holding the bodies of the files ``paths``, in
    order. Only the body markup is taken over: styles, images, headers and
    the other parts of the inputs are not."""
    list_b = paths_json(paths)
    out_b = encode_path(out_path, "out_path")
    if lib().docx_merge(list_b, out_b) != 1:
        raise error("docx_merge")
