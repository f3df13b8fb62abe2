"""Several independent fits of one extractor: seeds, cross-validation folds,
or both, each fit a task on an executor's workers."""

from __future__ import annotations

import copy
import numbers
import time

import numpy as np

from . import _executor


def _clone(extractor, **params):
    """An unfitted copy with the same parameters, as scikit-learn's clone."""
    settings = extractor.get_params(deep=False)
    settings.update(params)
    return type(extractor)(**settings)


def _rows(data, index):
    """The rows of a frame, an array or a sequence at the positions `index`."""
    if data is None:
        return None
    if hasattr(data, "iloc"):
        return data.iloc[index]
    if hasattr(data, "shape") and hasattr(data, "__getitem__"):
        return data[index]
    return [data[i] for i in index]


def _row_count(X) -> int:
    return X.shape[0] if hasattr(X, "shape") else len(X)


def _fold_indices(folds, X, y):
    """The (train, test) row positions of each fold."""
    rows = _row_count(X)
    if isinstance(folds, numbers.Integral) and not isinstance(folds, bool):
        if folds < 2 or folds > rows:
            raise ValueError(f"folds must be at least 2 and at most the {rows} rows of X, not {folds}")
        positions = np.arange(rows)
        tests = np.array_split(positions, int(folds))
        return [(np.setdiff1d(positions, test), test) for test in tests]
    if hasattr(folds, "split") and hasattr(folds, "get_n_splits"):
        folds = folds.split(X, y)
    try:
        pairs = [(np.asarray(train, dtype=np.intp), np.asarray(test, dtype=np.intp)) for train, test in folds]
    except (TypeError, ValueError):
        raise TypeError("folds must be a number of folds, a splitter with split(X, y), or (train, test) "
                        "index pairs") from None
    for train, test in pairs:
        if train.size == 0:
            raise ValueError("a fold has no training rows")
        if train.min() < 0 or train.max() >= rows or (test.size and (test.min() < 0 or test.max() >= rows)):
            raise ValueError(f"a fold's rows must be positions in the {rows} rows of X")
    return pairs


def _fit_one(shared, seed, train):
    """One fit of the fits (run on a worker): the clone with the seed, on the
    training rows of X. The model is left out of what comes back."""
    extractor, model, X, X_valid, fit_params = shared
    params = {} if seed is None else {"seed": seed}
    fitted = _clone(extractor, **params)
    start = time.perf_counter()
    if train is None:
        fitted.fit(model, X, X_valid, **fit_params)
    else:
        params = dict(fit_params)
        if params.get("y") is not None:
            params["y"] = _rows(np.asarray(params["y"], dtype=object), train)
        fitted.fit(model, _rows(X, train), X_valid, **params)
    return fitted, time.perf_counter() - start


def fit_many(extractor, model, X, X_valid=None, *, seeds=None, folds=None, executor=None, **fit_params):
    """Fits a copy of `extractor` (scikit-learn's clone: its parameters,
    nothing of a fit) once per seed of `seeds`, once per fold of `folds`, or
    once per pair of both, seeds outermost; each fit is the one
    ``clone(extractor).set_params(seed=s).fit(model, X[train], X_valid, ...)``
    gives. `folds` is a number of folds (consecutive rows, as scikit-learn's
    unshuffled KFold), a splitter with ``split(X, y)`` (``KFold(5,
    shuffle=True)``), or (train, test) index pairs; a fold's extractor is
    fitted on its training rows (``y`` in `fit_params` is cut alike), X_valid
    stays whole, and the test rows are left for measuring it, e.g.
    ``fidelity(X.iloc[test])``.

    With an executor (a ``concurrent.futures`` pool or a Dask
    ``distributed.Client``; by default the extractor's own) every fit is a
    task on a worker: the model, X and X_valid go to each worker once, and
    each fit comes back without its model (the fitted extractors here hold
    `model`). A fit on a worker labels there and does not use the executor;
    without one the fits run here, one after another, each with the
    extractor's executor.

    Returns a dict of lists, one item per fit, as scikit-learn's
    cross_validate: "estimator" (the fitted extractors), "seed" (the seed of
    each, None without seeds), "train" and "test" (the fold's row positions,
    None without folds) and "fit_time" (seconds)."""
    executor = _executor.unshared(executor if executor is not None else extractor.executor)
    if executor is not None and _executor.complaint(executor) is not None:
        raise ValueError(_executor.complaint(executor))
    if seeds is None and folds is None:
        raise ValueError("fit_many needs seeds, folds or both")
    seed_list = [None] if seeds is None else list(seeds)
    if not seed_list:
        raise ValueError("seeds holds no seed")
    fold_list = [(None, None)] if folds is None else _fold_indices(folds, X, fit_params.get("y"))
    if not fold_list:
        raise ValueError("folds holds no fold")
    runs = [(seed, train, test) for seed in seed_list for train, test in fold_list]

    if executor is None:
        shared = (extractor, model, X, X_valid, fit_params)
        answers = [_fit_one(shared, seed, train) for seed, train, _ in runs]
    else:
        template = _clone(extractor, executor=None)
        shipment = _executor.Shipment(executor, (template, model, X, X_valid, fit_params))
        try:
            answers = shipment.map(_fit_back, [(seed, train) for seed, train, _ in runs])
        finally:
            shipment.close()
    estimators = []
    for fitted, _ in answers:
        if getattr(fitted, "model_", None) is None:
            fitted.model_ = model
        fitted.executor = extractor.executor
        estimators.append(fitted)
    return {"estimator": estimators, "seed": [seed for seed, _, _ in runs],
            "train": [train for _, train, _ in runs], "test": [test for _, _, test in runs],
            "fit_time": [seconds for _, seconds in answers]}


def _fit_back(shared, seed, train):
    """_fit_one on a worker, the model dropped from the fitted extractor it
    sends back (this process holds it)."""
    fitted, seconds = _fit_one(shared, seed, train)
    fitted = copy.copy(fitted)
    fitted.__dict__.pop("model_", None)
    return fitted, seconds
