"""Finding the shared library, declaring its functions, crossing the boundary.

Every function the package calls is declared here, once, with its argument
and result types. Text results live in the library's per-thread result
buffer until the same thread's next call; the ``c_char_p`` result type makes
ctypes copy them into Python bytes as the call returns, before anything else
can run on that thread. The error text is per thread as well, so it is read
right after the failing call, on the thread that made it.
"""

from __future__ import annotations

import ctypes
import json
import os
import threading
from typing import Dict, Iterable, List, Optional, Tuple, Union

from ._errors import DocxError

#: Environment variable naming the library file to load, and nothing else.
LIBRARY_ENV = "FENNWICK_DOCX_LIB"
#: Runtime name (carrying the ABI version these declarations are for) first,
#: then the development link.
LIBRARY_NAMES = ("libfennwick_docx.so.1", "libfennwick_docx.so")

StrPath = Union[str, "os.PathLike[str]"]

# The library's text formats, for reading and for writing alike.
FORMAT_MARKDOWN = 0
FORMAT_PLAIN = 1

_c_int = ctypes.c_int
_c_str = ctypes.c_char_p
_PROTOTYPES: Dict[str, Tuple[Optional[type], List[type]]] = {
    "docx_last_error": (_c_str, []),
    "docx_open": (_c_int, [_c_str]),
    "docx_close": (None, [_c_int]),
    "docx_content": (_c_str, [_c_int, _c_int]),
    "docx_content_rich": (_c_str, [_c_int, ctypes.c_uint]),
    "docx_extract_media": (_c_int, [_c_int, _c_str]),
    "docx_tables": (_c_str, [_c_int]),
    "docx_info": (_c_str, [_c_int]),
    "docx_write": (_c_int, [_c_str, _c_int, _c_str]),
    "docx_write_markdown": (_c_int, [_c_str, _c_str, ctypes.c_void_p]),
    "docx_merge": (_c_int, [_c_str, _c_str]),
    "docx_merge_documents": (_c_int, [ctypes.POINTER(_c_str), ctypes.c_size_t, _c_str, ctypes.c_uint]),
    "docx_text_replace_opt": (_c_int, [_c_int, _c_str, _c_str, _c_str, _c_int, _c_int]),
    "docx_replace_many": (
        _c_int,
        [
            _c_int,
            ctypes.POINTER(_c_str),
            ctypes.POINTER(_c_str),
            ctypes.c_size_t,
            _c_str,
            ctypes.c_uint,
            ctypes.POINTER(_c_int),
        ],
    ),
}

# The option bits of the rich reading, by the keyword that names each.
RICH_OPTIONS = {
    "lists": 0x01,
    "links": 0x02,
    "notes": 0x04,
    "pictures": 0x08,
    "headings": 0x10,
    "html_tables": 0x20,
}

MERGE_CONTINUOUS = 1
MERGE_NO_BREAK = 2
MERGE_FIRST_STYLES = 4

REPLACE_MATCH_CASE = 1
REPLACE_WHOLE_WORD = 2
REPLACE_ALL_PARTS = 4

# Recorded by the build (setup.py) when it found an installed library;
# absent when the package is used in place from the source tree.
try:
    from ._installed import LIBRARY_DIR as _INSTALLED_DIR
except ImportError:
    _INSTALLED_DIR = None


class WriteOptions(ctypes.Structure):
    """docx_write_options: properties and the folder pictures are found in."""

    _fields_ = [("title", _c_str), ("author", _c_str), ("subject", _c_str), ("base_dir", _c_str)]


_load_lock = threading.Lock()
_loaded: Optional[Tuple[ctypes.CDLL, str]] = None


def library_candidates() -> List[str]:
    """The paths and names tried, in order.

    An explicit ``FENNWICK_DOCX_LIB`` is the only candidate: a setting that
    does not load is reported, never silently replaced by another copy.
    Otherwise the package directory comes first, then the folder of the
    installed library that was recorded when the package was built, then
    the loader's own search (``LD_LIBRARY_PATH``, the cache, the system
    directories).
    """
    override = os.environ.get(LIBRARY_ENV)
    if override:
        return [override]
    here = os.path.dirname(os.path.abspath(__file__))
    folders = [here] + ([_INSTALLED_DIR] if _INSTALLED_DIR else [])
    return [os.path.join(d, name) for d in folders for name in LIBRARY_NAMES] + list(LIBRARY_NAMES)


def _declare(lib: ctypes.CDLL) -> None:
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(lib, name)  # AttributeError: not this library
        function.restype = restype
        function.argtypes = argtypes


def _load() -> Tuple[ctypes.CDLL, str]:
    tried = []
    for candidate in library_candidates():
        try:
            lib = ctypes.CDLL(candidate)
            _declare(lib)
        except (OSError, AttributeError) as exc:
            reason = str(exc)
            # dlopen's own text usually starts with the path already.
            if reason.startswith(candidate + ": "):
                reason = reason[len(candidate) + 2:]
            tried.append(f"  {candidate}: {reason}")
            continue
        return lib, candidate
    raise OSError(
        "cannot load the fennwick_docx library (set "
        f"{LIBRARY_ENV} to its path); tried:\n" + "\n".join(tried)
    )


def lib() -> ctypes.CDLL:
    """The loaded library, loading it on first use (thread-safe)."""
    global _loaded
    if _loaded is None:
        with _load_lock:
            if _loaded is None:
                _loaded = _load()
    return _loaded[0]


def library_path() -> str:
    """The path or name the library was loaded from."""
    lib()
    assert _loaded is not None
    return _loaded[1]


def encode_text(value: str, what: str) -> bytes:
    """UTF-8 bytes of ``value``; lone surrogates from ``surrogateescape``
    decoding turn back into the bytes they stand for."""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be str, not {type(value).__name__}")
    return _no_nul(value.encode("utf-8", "surrogateescape"), what)


def encode_path(path: StrPath, what: str) -> bytes:
    """The file system's bytes for a ``str`` or ``os.PathLike`` path."""
    return _no_nul(os.fsencode(path), what)


def _no_nul(data: bytes, what: str) -> bytes:
    # The library reads NUL-terminated strings: anything after a NUL would
    # be dropped without a word.
    if b"\0" in data:
        raise ValueError(f"embedded null character in {what}")
    return data


def decode(data: Optional[bytes]) -> str:
    """Library text as ``str``; bytes that are not UTF-8 survive as lone
    surrogates, so ``encode_text`` gives back exactly the same bytes."""
    return (data or b"").decode("utf-8", "surrogateescape")


def error(call: str) -> DocxError:
    """The calling thread's error text, as the exception to raise after
    ``call`` has reported failure."""
    message = decode(lib().docx_last_error())
    return DocxError(message or f"{call} failed")


def paths_json(paths: Iterable[StrPath]) -> bytes:
    """The JSON array of path strings that the merge takes."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be a sequence of paths, not a single path")
    names = [os.fsdecode(encode_path(p, "paths")) for p in paths]
    # ensure_ascii=False keeps every name as its own UTF-8 bytes.
    return json.dumps(names, ensure_ascii=False).encode("utf-8", "surrogateescape")
