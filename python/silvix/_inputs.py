"""What a model is handed and what it answers, checked before a tree is
grown: the columns of X matched to the ones the model was fitted on, and
answers that are no classes (a regressor's values, probabilities) told apart
from labels and class indices."""

from __future__ import annotations

import warnings

import numpy as np

from . import _data

_WHAT_TO_PASS = ("silvix explains a classifier's classes: pass a classifier (its predict), or a function "
                 "that answers one label per row")


def model_names(model):
    """The column names the model was fitted on, or None."""
    try:
        names = getattr(model, "feature_names_in_", None)
    except Exception:  # a property that fails on an unfitted model
        return None
    return None if names is None else [str(n) for n in names]


def fit_input(model, X, feature_names, network: bool):
    """X as the extraction takes it, and whether its columns are only
    positional: a frame is reordered to the columns the model was fitted on
    (columns the model does not know left out with a warning, a missing one
    refused by name); an array without feature_names takes the model's names
    and becomes a frame under them."""
    names = model_names(model)
    if _data._is_frame(X):
        if names is None:
            return X, False
        own = _data.column_names(X)
        positions = {name: p for p, name in enumerate(own)}
        missing = [n for n in names if n not in positions]
        if missing:
            if network:
                return X, False  # dummies of a nominal column, matched by the conversion
            raise ValueError(f"X lacks the column{'s' if len(missing) > 1 else ''} " + ", ".join(missing)
                             + " that the model was fitted on")
        chosen = [positions[n] for n in names]
        extra = [name for p, name in enumerate(own) if p not in set(chosen)]
        if extra:
            warnings.warn("X holds columns the model was not fitted on; they are left out: " + ", ".join(extra),
                          stacklevel=3)
        if chosen == list(range(len(own))):
            return X, False
        return X.iloc[:, chosen], False
    if feature_names is not None:
        return X, False
    array = np.asarray(X)
    if names is not None and array.ndim == 2 and array.shape[1] == len(names):
        import pandas as pd
        return pd.DataFrame(array, columns=names), False
    return X, True


def positional_note(X) -> str:
    count = np.asarray(X).shape[1] if np.asarray(X).ndim == 2 else 0
    last = f" … x{count - 1}" if count > 1 else ""
    return (f"X has no column names, so its columns are taken by position as x0{last}; pass "
            "feature_names=[...] to name them")


def model_input(model, X):
    """A copy of X for the model, named as the model was fitted when X is an
    array of as many columns."""
    names = model_names(model)
    if names is not None and not _data._is_frame(X):
        array = np.asarray(X)
        if array.ndim == 2 and array.shape[1] == len(names):
            import pandas as pd
            return pd.DataFrame(array, columns=names)
    return _data.copy_of(X)


def refuse_regressor(model) -> None:
    kind = getattr(model, "_estimator_type", None)
    if kind == "regressor":
        raise ValueError(f"a {type(model).__name__} is a regressor, which answers real values; " + _WHAT_TO_PASS
                         + " (such as lambda X: model.predict(X) > threshold)")


def _integral(values: np.ndarray) -> bool:
    try:
        numbers = values.astype(np.float64)
    except (TypeError, ValueError):
        return False
    return bool(np.all(np.isfinite(numbers)) and np.all(numbers == np.round(numbers)))


def check_answer(answer: np.ndarray, rows: int, known) -> None:
    """Refuses an answer that is no label per row: probabilities or a
    regressor's real values (unless they are the model's known classes)."""
    if answer.shape != (rows,):
        message = f"the model answered with shape {answer.shape} for {rows} examples; one label per example is needed"
        if answer.ndim == 2 and answer.dtype.kind == "f" and answer.size and \
                np.all((answer >= 0) & (answer <= 1)) and np.allclose(answer.sum(axis=1), 1.0):
            message += " (these are class probabilities: " + _WHAT_TO_PASS + ")"
        raise ValueError(message)
    if answer.dtype.kind != "f" or np.isnan(answer).any() or _integral(answer):
        return
    keys = {float(k) for k in known if isinstance(k, (int, float, np.integer, np.floating))}
    values = np.unique(answer[~np.isnan(answer)])
    if keys and all(float(v) in keys for v in values):
        return
    shown = ", ".join(f"{v:g}" for v in values[:3])
    what = "probabilities" if values.size and values.min() >= 0 and values.max() <= 1 else "real values"
    raise ValueError(f"the model answered {what} ({shown}, … {values.size} distinct), not classes; " + _WHAT_TO_PASS)


def class_indices(answer: np.ndarray, labels: list) -> bool:
    """Whether the answers are positions in `labels` rather than labels."""
    keys = {(_key(label)) for label in labels}
    if all(_key(v) in keys for v in answer):
        return False
    if not _integral(answer) or answer.dtype.kind == "b":
        return False
    numbers = answer.astype(np.float64)
    return bool(numbers.size and numbers.min() >= 0 and numbers.max() < len(labels))


def _key(value):
    return value.item() if isinstance(value, np.generic) else value
