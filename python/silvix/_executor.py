"""Asking a black-box model on an executor's workers.

``TreeExtractor(executor=...)`` takes a ``concurrent.futures.Executor`` or a
Dask ``distributed.Client``. A block of at least two parts' worth of rows is
cut into one part per worker and each part labelled on a worker; a smaller
block is labelled here, by the model in this process. The answers are joined
in row order, so the model's classes, and the tree, are those of the local
run (for a model that labels each row on its own, as fitted classifiers do).

A tuned fit grows the runs of its grid as tasks, one group of runs per
worker (tuned_on_workers), and chooses among their trees here by the rule of
the local fit; ``silvix.fit_many`` makes independent fits as tasks.

What travels: a Shipment's value (the model and the columns; for tasks the
core's arguments too) once per fit to each worker — a Dask client scatters
it to every worker, a process pool's workers unpickle it from the first task
each gets and keep it, a thread pool shares it as it is; then per part the
codes of its rows (one float per cell), which the worker turns into the
user's frame, and back one class per row; per group of runs its trees (as
bytes), texts and records.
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
# A tuned fit grows the runs of its grid as tasks on the workers (False: here,
# side by side, only its large blocks labelled on the workers; the
# benchmark's comparison).
RUNS_AS_TASKS = True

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


def _answers(model_and_columns, codes, as_frame):
    """The model's answers for rows of codes, asked as a fit asks them (run
    on a worker)."""
    from ._extractor import _ask
    model, columns = model_and_columns
    return np.asarray(_ask(model, _data.decode(codes, columns, as_frame)))


class _Missing:
    """What a process pool's task answers when its worker holds no copy of
    the shipped value and none came with the task."""


def _cached_call(token, pickled, function, arguments):
    """function(value, *arguments) on a process pool's worker, the value the
    one it unpickled for `token` (from `pickled`, when it came with the task)."""
    value = _unpickled.get(token)
    if value is None:
        if pickled is None:
            return _Missing()
        value = _unpickled[token] = pickle.loads(pickled)
        # Only the values of recent fits are kept.
        for old in [t for t in _unpickled if t < token - 4]:
            del _unpickled[old]
    return function(value, *arguments)


class Shipment:
    """A value the executor's workers hold, sent to each worker once, for
    tasks that take it as their first argument: a Dask client scatters it to
    every worker, a process pool's workers unpickle it once and keep it (its
    bytes go with the first task each worker gets), a thread pool shares it
    as it is."""

    def __init__(self, executor, value):
        self.executor = unshared(executor)
        self.value = value
        self.dask = is_dask_client(self.executor)
        self.threads = isinstance(self.executor, concurrent.futures.ThreadPoolExecutor)
        self.workers = worker_count(self.executor)
        self.token = next(_tokens)
        self.shipped = None
        self.pickled = None

    def _ship(self):
        if self.dask:
            # A list of one, so that a sequence travels as one value.
            self.shipped = self.executor.scatter([self.value], broadcast=True, hash=False)[0]
        elif not self.threads:
            self.pickled = pickle.dumps(self.value, protocol=pickle.HIGHEST_PROTOCOL)

    def map(self, function, arguments):
        """function(value, *args) on the workers for each args of
        `arguments`; the results in their order."""
        if self.shipped is None and self.pickled is None:
            self._ship()
        if self.dask:
            futures = [self.executor.submit(function, self.shipped, *args, pure=False) for args in arguments]
            return self.executor.gather(futures)
        if self.threads:
            futures = [self.executor.submit(function, self.value, *args) for args in arguments]
            return [future.result() for future in futures]
        results = [None] * len(arguments)
        pending = {}

        def submit(k, with_value):
            future = self.executor.submit(_cached_call, self.token, self.pickled if with_value else None, function,
                                          arguments[k])
            pending[future] = k
        for k in range(len(arguments)):
            submit(k, k < self.workers)
        while pending:
            done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                k = pending.pop(future)
                result = future.result()
                if isinstance(result, _Missing):
                    submit(k, True)
                else:
                    results[k] = result
        return results

    def close(self):
        """Lets the workers drop the value."""
        if self.dask and self.shipped is not None:
            self.shipped.release()
        self.shipped = None


class RemoteLabeller:
    """Labels blocks of codes on the executor's workers, for one fit."""

    def __init__(self, executor, model, columns, as_frame):
        self.model_and_columns = (model, columns)
        self.as_frame = as_frame
        self.parts = worker_count(unshared(executor))
        self.shipment = Shipment(executor, self.model_and_columns)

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
            return _answers(self.model_and_columns, codes, self.as_frame)
        answers = self.shipment.map(_answers, [(np.ascontiguousarray(codes[begin:end]), self.as_frame)
                                               for begin, end in cuts])
        return np.concatenate([np.asarray(answer) for answer in answers])

    def close(self):
        self.shipment.close()


class _Failed:
    """A run's failure, carried back as its result, so that the failure of
    the first run in order is the one raised (None: the run was not grown,
    after an earlier run's failure)."""

    def __init__(self, error):
        self.error = error


def _tuning_runs(job, indexes):
    """Runs `indexes` of a tuned fit's grid, grown together (run on a
    worker): job holds the core's arguments and the labeller."""
    from . import _core
    from ._extractor import _Failures
    arguments, labeller = job
    # Arrays read back from a transport's buffers may sit at any address; the
    # core reads aligned numbers.
    arguments = tuple(np.require(a, requirements=["C", "A"]) if isinstance(a, np.ndarray) else a
                      for a in arguments)
    label = _Failures(labeller)
    try:
        results = _core.tuning_runs(*arguments, label, indexes)
    except Exception as error:
        return [_Failed(label.failures[0] if label.failures else error)] * len(indexes)
    for k, result in enumerate(results):
        if "error" in result:
            message = result["error"]
            results[k] = _Failed(None if message is None else
                                 label.failures[0] if label.failures else _core.SilvixError(message))
    return results


def run_groups(units, workers):
    """The runs of a grid in one group per worker, each grown as one task:
    the k-th unit (runs that grow as one: a setting and its cut-back twin) in
    group k % workers."""
    groups = [[] for _ in range(min(len(units), workers))]
    for k, unit in enumerate(units):
        groups[k % len(groups)].extend(unit)
    return [sorted(group) for group in groups]


def tuned_on_workers(executor, arguments, label, worker_label, on_line):
    """A tuned fit's records with the runs of its grid grown as tasks on the
    executor's workers, or None when the settings do not tune. The runs are
    cut into one group per worker, a setting with its cut-back twin (whose
    tree is grown once for both); a group's runs grow side by side, their
    blocks labelled together, a call of the model per round. Here the
    examples the runs are scored on are labelled (by `label`) and the kept
    run chosen, by the rule of a fit made here; the records are that fit's,
    but for the oracle calls, which count the calls of every group. `on_line`
    (or None) gets the lines of the text."""
    from . import _core
    if not RUNS_AS_TASKS:
        return None
    plan = _core.tuning_plan(*arguments, label, on_line)
    if plan is None:
        return None
    shipment = Shipment(executor, (arguments, worker_label))
    groups = run_groups(plan.units, shipment.workers)
    try:
        answers = shipment.map(_tuning_runs, [(group,) for group in groups])
    finally:
        shipment.close()
    results = [None] * plan.runs
    for group, answer in zip(groups, answers):
        for index, result in zip(group, answer):
            results[index] = result
    for result in results:
        if isinstance(result, _Failed) and result.error is not None:
            raise result.error
    records = plan.choose(results, on_line)
    kept = results[records["kept"]]
    if on_line is not None:
        for line in kept["output"].splitlines():
            on_line(line)
    records["output"] = plan.output + records["output"] + kept["output"]
    records["oracle_calls"] = plan.oracle_calls + sum(result["oracle_calls"] for result in results)
    return records
