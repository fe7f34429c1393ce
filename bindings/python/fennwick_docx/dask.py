"""The batch's records on a Dask cluster: the library runs on each worker.

    from dask.distributed import Client
    import fennwick_docx.dask as fdask

    client = Client("tcp://scheduler:8786")
    records = fdask.to_bag(["/shared/archive"], "content")
    failed = records.filter(lambda r: not r["ok"]).pluck("path").compute()
    frame = fdask.to_dataframe(["/shared/archive"], "info")

The records are those of :func:`fennwick_docx.batch` (and of the command's
``batch``). Every worker needs this package and the library, and must see
the documents under the same paths as the caller (a shared file system, or
a mounted object store). A bad document gives an error record: no task
fails and no worker dies for one.
"""

from __future__ import annotations

from typing import Any, Iterable, List, Optional, Union

import dask.bag as db
import pandas as pd

from ._batch import PathOrPaths, check_operation, documents, record

__all__ = ["to_bag", "to_dataframe"]

#: The columns of :func:`to_dataframe`, in order.
COLUMNS = ("path", "ok", "result", "error", "bytes", "ms")


def _expand(path: Any) -> List[Any]:
    return list(documents([path]))


def to_bag(
    paths: Union[PathOrPaths, db.Bag],
    op: str,
    *,
    plain: bool = False,
    rich: bool = False,
    npartitions: Optional[int] = None,
) -> db.Bag:
    """A bag of the records of ``op`` ("content", "tables" or "info";
    ``plain`` for content as plain text, ``rich`` for the rich reading) over
    ``paths``.

    A list (or a single path) is walked here, as the batch walks it, and
    split into ``npartitions`` partitions (dask's default when None); in a
    bag, each element is walked on the worker that holds it, so a bag may
    name directories the caller cannot see."""
    check_operation(op, plain, rich)
    if isinstance(paths, db.Bag):
        found = paths.map(_expand).flatten()
    else:
        listed = list(documents(paths))
        # A document takes a millisecond or less, a task about as long to
        # schedule: a few dozen documents a partition by default.
        found = db.from_sequence(listed, npartitions=npartitions or max(1, min(len(listed) // 32, 1000)))
    return found.map(record, op, plain, rich)


def _row(rec: dict) -> dict:
    return {name: rec.get(name) for name in COLUMNS}


def to_dataframe(
    paths: Union[PathOrPaths, db.Bag],
    op: str,
    *,
    plain: bool = False,
    rich: bool = False,
    npartitions: Optional[int] = None,
) -> Any:
    """The records of :func:`to_bag` as a Dask DataFrame, one row each, with
    the columns path, ok, result, error (None where not given), bytes and
    ms. ``result`` holds the text, or the tables or summary as Python
    objects."""
    meta = pd.DataFrame(
        {
            "path": pd.Series(dtype=object),
            "ok": pd.Series(dtype=bool),
            "result": pd.Series(dtype=object),
            "error": pd.Series(dtype=object),
            "bytes": pd.Series(dtype="int64"),
            "ms": pd.Series(dtype="float64"),
        }
    )
    return to_bag(paths, op, plain=plain, rich=rich, npartitions=npartitions).map(_row).to_dataframe(meta=meta)
