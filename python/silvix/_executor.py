"""Asking a black-box model on an executor's workers.

``TreeExtractor(executor=...)`` takes a ``concurrent.futures.Executor`` or a
Dask ``distributed.Client``. A block of at least two parts' worth of rows is
cut into one part per worker and each part labelled on a worker; a smaller
block is labelled here, by the model in this process. The answers are joined
in row order, so the model's classes, and the tree, are those of the local
run (for a model that labels each row on its own, as fitted classifiers do).

What travels: the model and the columns once per fit — a Dask client
scatters them to every worker, a process pool's workers unpickle them once
and keep them (the pickled bytes go with each task), a thread pool shares
them as they are; then per part the codes of its rows (one float per cell),
which the worker turns into the user's frame, and back one class per row.
"""

from __future__ import annotations

import concurrent.futures
import itertools
import os
import pickle
import weakref

import numpy as np

from . import _data

# A part holds at least this many rows: smaller blocks stay here, where a
# call costs no transfer.
SMALLEST_PART = 2000

_tokens = itertools.count()
# A process pool worker's unpickled models and columns, by token.
_unpickled: dict = {}


def is_dask_client(executor) -> bool:
    return hasattr(executor, "scatter") and hasattr(executor, "submit") and hasattr(executor, "gather")


class Shared:
    """The executor as the extractor's parameters give it. A pool or a client
    is a handle on workers, not a value: a copy of it (scikit-learn's clone
    deep-copies every parameter) is the executor itself. One stands for an
    executor while it is held, so that clone finds the parameter it passed."""

    _standing = weakref.WeakValueDictionary()

    def __new__(cls, executor):
        shared = cls._standing.get(id(executor))
        if shared is None or shared.executor is not executor:
            shared = super().__new__(cls)
            shared.executor = executor
            cls._standing[id(executor)] = shared
        return shared

    def __getattr__(self, name):
        return getattr(self.__dict__["executor"], name)

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self

    def __reduce__(self):
        return Shared, (self.executor,)

    def __eq__(self, other):
        return unshared(other) is self.executor

    def __hash__(self):
        return id(self.executor)

    def __repr__(self):
        return repr(self.executor)


def shared(executor):
    return None if executor is None else Shared(unshared(executor))


def unshared(executor):
    return executor.executor if isinstance(executor, Shared) else executor


def complaint(executor) -> str | None:
    """What is wrong with the executor parameter, or None."""
    executor = unshared(executor)
    if executor is None or is_dask_client(executor) or isinstance(executor, concurrent.futures.Executor):
        return None
    return (f"executor must be a concurrent.futures.Executor or a distributed.Client, not a "
            f"{type(executor).__name__}")


def worker_count(executor) -> int:
    if is_dask_client(executor):
        workers = executor.scheduler_info().get("workers", {})
        return max(1, sum(int(w.get("nthreads", 1)) for w in workers.values()))
    return max(1, int(getattr(executor, "_max_workers", 0) or os.cpu_count() or 1))


def _answers(model, codes, columns, as_frame):
    """The model's answers for rows of codes, asked as a fit asks them (run
    on a worker)."""
    from ._extractor import _ask
    return np.asarray(_ask(model, _data.decode(codes, columns, as_frame)))


def _pickled_answers(token, pickled, codes, as_frame):
    model_and_columns = _unpickled.get(token)
    if model_and_columns is None:
        model_and_columns = _unpickled[token] = pickle.loads(pickled)
        # Only the models of recent fits are kept.
        for old in [t for t in _unpickled if t < token - 4]:
            del _unpickled[old]
    model, columns = model_and_columns
    return _answers(model, codes, columns, as_frame)


class RemoteLabeller:
    """Labels blocks of codes on the executor's workers, for one fit."""

    def __init__(self, executor, model, columns, as_frame):
        self.executor = executor
        self.model = model
        self.columns = columns
        self.as_frame = as_frame
        self.parts = worker_count(executor)
        self.dask = is_dask_client(executor)
        self.threads = isinstance(executor, concurrent.futures.ThreadPoolExecutor)
        self.token = next(_tokens)
        self.shipped = None
        self.pickled = None

    def _ship(self):
        """Sends the model and the columns once, on the first large block."""
        if self.dask:
            self.shipped = self.executor.scatter([self.model, self.columns], broadcast=True, hash=False)
        elif not self.threads:
            self.pickled = pickle.dumps((self.model, self.columns))

    def _submit(self, codes):
        if self.dask:
            model, columns = self.shipped
            return self.executor.submit(_answers, model, codes, columns, self.as_frame, pure=False)
        if self.threads:
            return self.executor.submit(_answers, self.model, codes, self.columns, self.as_frame)
        return self.executor.submit(_pickled_answers, self.token, self.pickled, codes, self.as_frame)

    def cuts(self, rows):
        """The row ranges of the parts of a block, or None to label it here."""
        parts = min(self.parts, rows // SMALLEST_PART)
        if parts < 2:
            return None
        edges = [rows * k // parts for k in range(parts + 1)]
        return list(zip(edges[:-1], edges[1:]))

    def __call__(self, codes):
        """The model's answers for the rows of codes, in their order."""
        cuts = self.cuts(codes.shape[0])
        if cuts is None:
            return _answers(self.model, codes, self.columns, self.as_frame)
        if self.shipped is None and self.pickled is None:
            self._ship()
        futures = [self._submit(np.ascontiguousarray(codes[begin:end])) for begin, end in cuts]
        if self.dask:
            answers = self.executor.gather(futures)
        else:
            answers = [future.result() for future in futures]
        return np.concatenate([np.asarray(answer) for answer in answers])

    def close(self):
        """Lets the workers drop the model."""
        if self.dask and self.shipped is not None:
            for future in self.shipped:
                future.release()
        self.shipped = None
