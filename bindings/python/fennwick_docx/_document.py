"""Open documents: reading them and writing edited copies."""

from __future__ import annotations

import ctypes
import json
import os
import threading
from contextlib import contextmanager
from typing import Any, Dict, Iterable, Iterator, List, Mapping, Optional, Tuple, Union, overload

from ._native import (
    FORMAT_MARKDOWN,
    FORMAT_PLAIN,
    REPLACE_ALL_PARTS,
    REPLACE_MATCH_CASE,
    REPLACE_WHOLE_WORD,
    RICH_OPTIONS,
    StrPath,
    decode,
    encode_path,
    encode_text,
    error,
    lib,
)


def _pair(item: Any) -> Tuple[str, str]:
    if isinstance(item, (str, bytes)) or len(item) != 2:
        raise ValueError("each pair must be (find, replacement)")
    return (item[0], item[1])


class Document:
    """A DOCX file held in memory by the library under one of its handles.

    The file is read once, when the document is opened; no method touches it
    again. Use it as a context manager, or call :meth:`close`, to give the
    handle back (the library holds at most 64 documents at once); a document
    that is garbage-collected while still open is closed then.

    Any number of threads may use one document at once. :meth:`close` may be
    called while other threads' calls are running: the handle is released
    when the last of them returns, and every call that starts after
    ``close()`` raises :class:`ValueError`.
    """

    def __init__(self, path: StrPath) -> None:
        """Open ``path``; raises :class:`DocxError` when the library refuses
        it (unreadable, not a DOCX package, encrypted, too many open)."""
        self._handle: Optional[int] = None
        self._closed = True
        self._users = 0
        self._lock = threading.Lock()
        self._path: Union[str, bytes] = os.fspath(path)
        handle = lib().docx_open(encode_path(path, "path"))
        if handle < 0:
            raise error("docx_open")
        self._handle = handle
        self._closed = False

    @property
    def path(self) -> Union[str, bytes]:
        """The path the document was opened from (`os.fspath` of it)."""
        return self._path

    @property
    def closed(self) -> bool:
        """True once :meth:`close` has been called."""
        return self._closed

    def close(self) -> None:
        """Release the document. Calling it again does nothing."""
        with self._lock:
            self._closed = True
            handle = self._take_handle_if_idle()
        self._release(handle)

    def __enter__(self) -> "Document":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # interpreter shutdown: the library may be gone
            pass

    def __reduce__(self) -> Any:
        # A copy would close the same handle a second time, and by then the
        # number may name another document.
        raise TypeError("a Document cannot be copied or pickled")

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        return f"<fennwick_docx.Document {self._path!r} {state}>"

    def markdown(self) -> str:
        """The body as Markdown: ``#`` headings, ``**bold**`` and ``*italic*``
        runs, pipe tables, ``---`` for page breaks."""
        return decode(self._text_call("docx_content", FORMAT_MARKDOWN))

    def text(self) -> str:
        """The body as plain text: one line per paragraph, table cells
        separated by tabs."""
        return decode(self._text_call("docx_content", FORMAT_PLAIN))

    def content(
        self,
        *,
        plain: bool = False,
        rich: bool = False,
        lists: bool = True,
        links: bool = True,
        notes: bool = True,
        pictures: bool = True,
        headings: bool = True,
        html_tables: bool = True,
    ) -> str:
        """The body as text: Markdown (the default, as :meth:`markdown`),
        plain text with ``plain=True`` (as :meth:`text`), or with
        ``rich=True`` GitHub Flavored Markdown that keeps the document's
        structure. The other keywords choose what the rich reading keeps:
        ``lists`` (numbered and nested items), ``links``, ``notes``
        (footnotes and endnotes as ``[^n]``), ``pictures``
        (``![alt](media/image1.png)``, see :meth:`extract_media`),
        ``headings`` (from styles and outline levels) and ``html_tables``
        (HTML for tables a pipe table cannot hold); they apply only with
        ``rich=True``."""
        chosen = {
            "lists": lists,
            "links": links,
            "notes": notes,
            "pictures": pictures,
            "headings": headings,
            "html_tables": html_tables,
        }
        if plain and rich:
            raise ValueError("plain=True and rich=True exclude each other")
        if not rich:
            off = [name for name, on in chosen.items() if not on]
            if off:
                raise ValueError(f"{off[0]}=False applies only with rich=True")
            return self.text() if plain else self.markdown()
        options = 0
        for name, on in chosen.items():
            if on:
                options |= RICH_OPTIONS[name]
        return decode(self._text_call("docx_content_rich", options))

    def extract_media(self, directory: StrPath) -> int:
        """Writes the pictures that ``content(rich=True)`` refers to into
        ``directory`` (created when missing), each under the relative path
        the Markdown names, and returns how many were written. No name from
        the document leads outside the directory."""
        dir_b = encode_path(directory, "directory")
        with self._in_use() as handle:
            count: int = lib().docx_extract_media(handle, dir_b)
            if count < 0:
                raise error("docx_extract_media")
        return count

    def tables(self) -> List[List[List[str]]]:
        """Every table of the body, in order: a list of rows, each a list of
        its cells' texts."""
        return json.loads(decode(self._text_call("docx_tables")))

    def info(self) -> Dict[str, Any]:
        """A summary: ``paragraphs``, ``tables``, ``images`` (counts),
        ``styles`` (paragraph styles in order of first use), ``title``,
        ``author``, ``created`` (texts of the core properties) and
        ``encrypted``."""
        return json.loads(decode(self._text_call("docx_info")))

    @overload
    def replace(
        self,
        find: str,
        replacement: str,
        out_path: StrPath,
        *,
        match_case: bool = True,
        whole_word: bool = False,
        all_parts: bool = False,
    ) -> int: ...

    @overload
    def replace(
        self,
        find: Mapping[str, str],
        replacement: Optional[StrPath] = None,
        out_path: Optional[StrPath] = None,
        *,
        match_case: bool = True,
        whole_word: bool = False,
        all_parts: bool = False,
    ) -> Dict[str, int]: ...

    @overload
    def replace(
        self,
        find: Iterable[Tuple[str, str]],
        replacement: Optional[StrPath] = None,
        out_path: Optional[StrPath] = None,
        *,
        match_case: bool = True,
        whole_word: bool = False,
        all_parts: bool = False,
    ) -> List[int]: ...

    def replace(
        self,
        find: Any,
        replacement: Any = None,
        out_path: Optional[StrPath] = None,
        *,
        match_case: bool = True,
        whole_word: bool = False,
        all_parts: bool = False,
    ) -> Any:
        """Replace every occurrence of ``find``, also where it spans several
        runs of a paragraph, and write the edited copy to ``out_path``.

        Each replacement takes the formatting of the run its occurrence
        starts in. The copy is written even when nothing was found; the open
        document itself is not changed. Returns the number of replacements.

        Many pairs at once: ``doc.replace({"{{name}}": "Ann", ...}, out)``
        (or an iterable of ``(find, replacement)`` pairs) replaces them all
        in one pass and returns the count of each, as a dict for a mapping
        and a list for pairs. Where finds overlap, the one that starts first
        wins, then the longest; replaced text is never searched again. With
        ``all_parts`` headers, footers, footnotes, endnotes and comments are
        replaced in as well.
        """
        if isinstance(find, str):
            if out_path is None:
                raise TypeError("replace() needs find, replacement and out_path")
            if not all_parts:
                return self._replace_one(find, replacement, out_path, match_case, whole_word)
            return self._replace_many([(find, replacement)], out_path, match_case, whole_word, all_parts)[0]
        if (replacement is None) == (out_path is None):
            raise TypeError("replace() with pairs takes the pairs and out_path")
        out = out_path if replacement is None else replacement
        pairs = list(find.items()) if isinstance(find, Mapping) else [_pair(p) for p in find]
        counts = self._replace_many(pairs, out, match_case, whole_word, all_parts)
        if isinstance(find, Mapping):
            return dict(zip(find.keys(), counts))
        return counts

    def _replace_one(self, find: str, replacement: str, out_path: StrPath, match_case: bool, whole_word: bool) -> int:
        find_b = encode_text(find, "find")
        replacement_b = encode_text(replacement, "replacement")
        out_b = encode_path(out_path, "out_path")
        with self._in_use() as handle:
            count: int = lib().docx_text_replace_opt(
                handle, find_b, replacement_b, out_b, int(bool(match_case)), int(bool(whole_word))
            )
            if count < 0:
                raise error("docx_text_replace_opt")
        return count

    def _replace_many(
        self, pairs: List[Tuple[str, str]], out_path: StrPath, match_case: bool, whole_word: bool, all_parts: bool
    ) -> List[int]:
        n = len(pairs)
        finds = (ctypes.c_char_p * max(n, 1))(*[encode_text(f, "find") for f, _ in pairs])
        reps = (ctypes.c_char_p * max(n, 1))(*[encode_text(r, "replacement") for _, r in pairs])
        counts = (ctypes.c_int * max(n, 1))()
        out_b = encode_path(out_path, "out_path")
        options = (
            (REPLACE_MATCH_CASE if match_case else 0)
            | (REPLACE_WHOLE_WORD if whole_word else 0)
            | (REPLACE_ALL_PARTS if all_parts else 0)
        )
        with self._in_use() as handle:
            total: int = lib().docx_replace_many(handle, finds, reps, n, out_b, options, counts)
            if total < 0:
                raise error("docx_replace_many")
        return list(counts[:n])

    def _text_call(self, name: str, *args: int) -> bytes:
        with self._in_use() as handle:
            data: Optional[bytes] = getattr(lib(), name)(handle, *args)
            if data is None:
                raise error(name)
        return data

    @contextmanager
    def _in_use(self) -> Iterator[int]:
        # The library frees a handle's memory on close, so a handle is only
        # closed once no call is using it.
        with self._lock:
            if self._closed or self._handle is None:
                raise ValueError("operation on a closed document")
            self._users += 1
            handle = self._handle
        try:
            yield handle
        finally:
            with self._lock:
                self._users -= 1
                idle_handle = self._take_handle_if_idle()
            self._release(idle_handle)

    def _take_handle_if_idle(self) -> Optional[int]:
        """With the lock held: the handle to close now, if any."""
        if not self._closed or self._users or self._handle is None:
            return None
        handle, self._handle = self._handle, None
        return handle

    @staticmethod
    def _release(handle: Optional[int]) -> None:
        if handle is not None:
            lib().docx_close(handle)


def open(path: StrPath) -> Document:  # noqa: A001 - the package's entry point
    """Open the DOCX file at ``path`` (``str`` or ``os.PathLike``)."""
    return Document(path)
