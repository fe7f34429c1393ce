"""Many documents at once: the reading calls over a process pool.

A record per document, the same as a JSON line of ``fennwick-docx batch``
parsed::

    {"path": "a/b.docx", "ok": True, "result": ..., "bytes": 48213, "ms": 0.41}
    {"path": "a/c.docx", "ok": False, "error": "not a valid ZIP/DOCX archive",
     "bytes": 912, "ms": 0.05}

``result`` is the text (``content``), the list of tables (``tables``) or
the summary dict (``info``). Text that is not UTF-8 comes out with U+FFFD
in place of each ill-formed sequence, as the command's records have it.
"""

from __future__ import annotations

import collections
import json
import os
import stat
import time
from concurrent.futures import Future, ProcessPoolExecutor
from typing import Any, Deque, Dict, Iterable, Iterator, List, Optional, Union

from ._native import FORMAT_MARKDOWN, FORMAT_PLAIN, RICH_OPTIONS, StrPath, encode_path, lib

#: The operations, named as the command names them.
OPERATIONS = ("content", "tables", "info")
#: The files a directory walk takes, in any letter case.
DOCUMENT_SUFFIXES = (".docx", ".docm", ".dotx")

Record = Dict[str, Any]
RICH_ALL = sum(RICH_OPTIONS.values())
PathOrPaths = Union[StrPath, Iterable[StrPath]]

# Paths sent to a worker at a time, and tasks kept in flight per worker:
# enough to keep every worker busy, few enough that a long run holds
# little.
_CHUNK = 8
_AHEAD = 4


def check_operation(op: str, plain: bool = False, rich: bool = False) -> None:
    """Raises ValueError unless ``op`` (with ``plain`` or ``rich``) is one
    the batch runs."""
    if op not in OPERATIONS:
        raise ValueError(f"unknown operation {op!r} (content, tables or info)")
    for name, on in (("plain", plain), ("rich", rich)):
        if on and op != "content":
            raise ValueError(f"{name} does not apply to {op}")
    if plain and rich:
        raise ValueError("plain=True and rich=True exclude each other")


def documents(paths: PathOrPaths) -> Iterator[Union[str, Record]]:
    """The documents of ``paths``, in the command's order: a directory (or a
    link to one) is walked depth first, each directory's entries in byte
    order of their names, taking files named .docx, .docm or .dotx (links to
    files too, links to directories not followed); any other path is taken
    as it is. A directory that cannot be read yields its error record."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    for path in paths:
        path = os.fsdecode(path)
        if os.path.isdir(path):
            yield from _walk(path)
        else:
            yield path


def _walk(directory: str) -> Iterator[Union[str, Record]]:
    try:
        with os.scandir(directory) as it:
            entries = sorted(it, key=lambda e: os.fsencode(e.name))
    except OSError as exc:
        yield _failure(directory, f"cannot open directory: {directory} ({os.strerror(exc.errno or 0)})", 0, 0.0)
        return
    for entry in entries:
        path = os.path.join(directory, entry.name)
        if entry.is_dir(follow_symlinks=False):
            yield from _walk(path)
        elif entry.is_symlink():
            if not os.path.isdir(path) and entry.name.lower().endswith(DOCUMENT_SUFFIXES):
                yield path
        elif entry.is_file(follow_symlinks=False) and entry.name.lower().endswith(DOCUMENT_SUFFIXES):
            yield path


def _failure(path: str, message: str, size: int, ms: float) -> Record:
    return {"path": path, "ok": False, "error": message, "bytes": size, "ms": ms}


def _size(path: str) -> int:
    try:
        st = os.stat(path)
    except OSError:
        return 0
    return st.st_size if stat.S_ISREG(st.st_mode) else 0


def _message(fallback: str) -> str:
    text = lib().docx_last_error() or b""
    return text.decode("utf-8", "replace") or fallback


def record(path: Union[StrPath, Record], op: str, plain: bool = False, rich: bool = False) -> Record:
    """The record of one document (a record the walk made passes through).
    Never raises for a bad document: its error is in the record."""
    if isinstance(path, dict):
        return path
    check_operation(op, plain, rich)
    path = os.fsdecode(path)
    start = time.perf_counter()

    def ms() -> float:
        return round((time.perf_counter() - start) * 1e3, 3)

    try:
        handle = lib().docx_open(encode_path(path, "path"))
    except ValueError as exc:  # a NUL in the path
        return _failure(path, str(exc), 0, ms())
    if handle < 0:
        return _failure(path, _message(f"cannot open {path}"), _size(path), ms())
    try:
        size = _size(path)
        if op == "content" and rich:
            data = lib().docx_content_rich(handle, RICH_ALL)
        elif op == "content":
            data = lib().docx_content(handle, FORMAT_PLAIN if plain else FORMAT_MARKDOWN)
        elif op == "tables":
            data = lib().docx_tables(handle)
        else:
            data = lib().docx_info(handle)
        if data is None:
            return _failure(path, _message(f"cannot read {path}"), size, ms())
    finally:
        lib().docx_close(handle)
    text = data.decode("utf-8", "replace")
    result = text if op == "content" else json.loads(text)
    return {"path": path, "ok": True, "result": result, "bytes": size, "ms": ms()}


def _records(paths: List[Union[str, Record]], op: str, plain: bool, rich: bool) -> List[Record]:
    return [record(p, op, plain, rich) for p in paths]


def _chunks(items: Iterable[Any], size: int) -> Iterator[List[Any]]:
    chunk: List[Any] = []
    for item in items:
        chunk.append(item)
        if len(chunk) == size:
            yield chunk
            chunk = []
    if chunk:
        yield chunk


def batch(
    paths: PathOrPaths,
    op: str,
    workers: Optional[int] = None,
    *,
    plain: bool = False,
    rich: bool = False,
) -> Iterator[Record]:
    """The records of ``op`` ("content", "tables" or "info"; ``plain`` for
    content as plain text, ``rich`` for the rich reading, GitHub Flavored
    Markdown with all it keeps) over ``paths`` (files and directories, walked as
    :func:`documents` says), in that order, from a pool of ``workers``
    processes (default: the cores this process may use).

    Bad documents give error records; nothing stops the run short but the
    caller. Leaving the loop early (or an exception in it) cancels what has
    not started and waits for the documents in hand."""
    check_operation(op, plain, rich)
    count = workers if workers is not None else len(os.sched_getaffinity(0))
    if count < 1:
        raise ValueError("workers must be at least 1")
    pending: Deque["Future[List[Record]]"] = collections.deque()
    pool = ProcessPoolExecutor(max_workers=count)
    try:
        chunks = _chunks(documents(paths), _CHUNK)
        for chunk in chunks:
            pending.append(pool.submit(_records, chunk, op, plain, rich))
            if len(pending) >= count * _AHEAD:
                yield from pending.popleft().result()
        while pending:
            yield from pending.popleft().result()
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
