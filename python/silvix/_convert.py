"""Models that are networks, converted to the fast network oracle.

A fitted scikit-learn ``MLPClassifier``, a ``Pipeline`` ending in one after
scalers and a ``ColumnTransformer`` of ``OneHotEncoder``, ``StandardScaler``
and ``MinMaxScaler`` steps, and a PyTorch ``nn.Sequential`` of ``Linear``
layers and activations become layers over silvix's input coding of the
user's columns: one input per value of a nominal column, one per real or
boolean column. The model's own inputs are matched to the user's columns by
name (``feature_names_in_``): a column of that name, or a dummy column
"<column>_<value>" as ``pandas.get_dummies`` makes them. Whatever transforms
the columns on the way in (scaling, one-hot coding) is folded into the first
layer, so the tree's thresholds stay in the user's units.

Every conversion returns the layers and a function that gives the model's
own answers, so that the caller can check that the converted network agrees
with the model.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Callable

import numpy as np

from . import _data, _layers


class ConversionError(ValueError):
    """A model that looked like a network but cannot be converted."""


@dataclass
class Conversion:
    # (weights [outputs x inputs], biases, activation) per layer.
    layers: list
    classification: str
    # The model's labels in the order of the output classes.
    classes: list
    # The model's own labels for the user's data.
    model_labels: Callable
    # What the model is, for messages.
    description: str


def is_network(model) -> bool:
    name = type(model).__name__
    if name == "MLPClassifier":
        return True
    if name == "Pipeline" and getattr(model, "steps", None):
        return type(model.steps[-1][1]).__name__ == "MLPClassifier"
    if name == "Sequential" and hasattr(model, "children"):
        return True
    return False


def input_layout(columns: list[_data.Column]) -> list[tuple[int, int]]:
    """(first input, width) of every column in silvix's coding."""
    layout, first = [], 0
    for column in columns:
        width = len(column.value_names()) if column.kind == _data.NOMINAL else 1
        layout.append((first, width))
        first += width
    return layout


def silvix_inputs(codes: np.ndarray, columns: list[_data.Column]) -> np.ndarray:
    """The network inputs silvix makes of the codes (as the console encodes
    an example: one-hot, 1/n each when missing; booleans 0.5 when missing)."""
    layout = input_layout(columns)
    width = sum(w for _, w in layout)
    inputs = np.zeros((codes.shape[0], width), dtype=np.float64)
    for index, (column, (first, size)) in enumerate(zip(columns, layout)):
        code = codes[:, index]
        missing = np.isnan(code)
        if column.kind == _data.NOMINAL:
            known = np.where(~missing)[0]
            inputs[known, first + code[known].astype(int)] = 1.0
            inputs[np.where(missing)[0], first:first + size] = 1.0 / size
        elif column.kind == _data.BOOLEAN:
            inputs[:, first] = np.where(missing, 0.5, code)
        else:
            inputs[:, first] = code
    return inputs


class _Features:
    """The features a model step sees, each an affine function of silvix's
    inputs: features = inputs @ matrix.T + offset."""

    def __init__(self, names, matrix, offset):
        self.names = names
        self.matrix = matrix
        self.offset = offset


def _column_features(columns, layout, width, names) -> _Features:
    """The raw user columns named, as numbers (real and boolean only)."""
    by_name = {c.name: i for i, c in enumerate(columns)}
    matrix = np.zeros((len(names), width))
    for row, name in enumerate(names):
        index = by_name[name]
        column = columns[index]
        if column.kind == _data.NOMINAL:
            raise ConversionError(
                f"the model takes nominal column {name} as one number; one input per value is "
                "needed (one-hot coding, e.g. a OneHotEncoder or pandas.get_dummies)")
        matrix[row, layout[index][0]] = 1.0
    return _Features(list(names), matrix, np.zeros(len(names)))


def _value_input(column: _data.Column, first: int, value) -> int | None:
    """The input of a nominal column's value (its missing value when the
    value is NaN or None), or None when the column has no such value."""
    if _data.is_missing(value):
        column.missing_value = True
        return first + len(column.values)
    text = _data._value_text(value)
    for position, known in enumerate(column.values):
        if _data._value_text(known) == text:
            return first + position
    return None


def _dummy_feature(name: str, columns, layout, width):
    """The row of a "<column>_<value>" dummy, or None."""
    best = None
    for index, column in enumerate(columns):
        if column.kind != _data.NOMINAL or not name.startswith(column.name + "_"):
            continue
        if best is None or len(column.name) > len(columns[best].name):
            best = index
    if best is None:
        return None
    column = columns[best]
    value_text = name[len(column.name) + 1:]
    row = np.zeros(width)
    if value_text == "nan":
        column.missing_value = True
        row[layout[best][0] + len(column.values)] = 1.0
        return row
    for position, known in enumerate(column.values):
        if _data._value_text(known) == value_text or str(known) == value_text:
            row[layout[best][0] + position] = 1.0
            return row
    return None


def _named_features(model_names, columns, layout, width) -> _Features:
    """The model's input columns matched by name to the user's columns and
    their get_dummies columns."""
    by_name = {c.name: i for i, c in enumerate(columns)}
    matrix = np.zeros((len(model_names), width))
    unmatched = []
    for row, name in enumerate(model_names):
        if name in by_name:
            index = by_name[name]
            if columns[index].kind == _data.NOMINAL:
                raise ConversionError(
                    f"the model takes nominal column {name} as one number; one input per value is "
                    "needed (one-hot coding, e.g. a OneHotEncoder or pandas.get_dummies)")
            matrix[row, layout[index][0]] = 1.0
            continue
        dummy = _dummy_feature(name, columns, layout, width)
        if dummy is None:
            unmatched.append(name)
        else:
            matrix[row] = dummy
    if unmatched:
        raise ConversionError(
            "the model's input columns " + ", ".join(unmatched) + " are neither columns of X nor "
            "dummies <column>_<value> of its nominal columns; X has the columns "
            + ", ".join(c.name for c in columns))
    return _Features(list(model_names), matrix, np.zeros(len(model_names)))


def _scaler(step, features: _Features, where: str) -> _Features:
    try:
        affine = _layers.scaler_affine(step, len(features.names))
    except _layers.LayerError as error:
        raise ConversionError(f"{where}: {error}") from None
    if affine is None:
        raise ConversionError(f"{where}: step {type(step).__name__} cannot be folded into the network "
                              "(StandardScaler, MinMaxScaler, OneHotEncoder and ColumnTransformer can)")
    a, c = affine
    return _Features(features.names, features.matrix * a[:, None], features.offset * a + c)


def _selected_names(selection, names_in) -> list[str]:
    if isinstance(selection, str):
        return [selection]
    if callable(selection):
        raise ConversionError("a ColumnTransformer selecting columns by a function cannot be converted")
    items = list(np.atleast_1d(np.asarray(selection, dtype=object)))
    if items and all(isinstance(i, (bool, np.bool_)) for i in items):
        return [n for n, keep in zip(names_in, items) if keep]
    out = []
    for item in items:
        if isinstance(item, (int, np.integer)):
            out.append(names_in[int(item)])
        else:
            out.append(str(item))
    return out


def _one_hot(encoder, names, columns, layout, width) -> _Features:
    by_name = {c.name: i for i, c in enumerate(columns)}
    drop = getattr(encoder, "drop_idx_", None)
    rows, feature_names = [], []
    for j, name in enumerate(names):
        index = by_name[name]
        column = columns[index]
        first = layout[index][0]
        categories = list(encoder.categories_[j])
        dropped = None if drop is None or drop[j] is None else int(drop[j])
        for k, category in enumerate(categories):
            if k == dropped:
                continue
            row = np.zeros(width)
            offset = 0.0
            if column.kind == _data.NOMINAL:
                position = _value_input(column, first, category)
                if position is not None:
                    row[position] = 1.0
            elif column.kind == _data.BOOLEAN:
                if _data._as_bool(category) is None and category not in (0, 1):
                    raise ConversionError(f"the OneHotEncoder sees boolean column {name} as {category!r}")
                if bool(category):
                    row[first] = 1.0
                else:
                    row[first], offset = -1.0, 1.0
            else:
                raise ConversionError(f"the OneHotEncoder takes real column {name}; it must be nominal")
            rows.append((row, offset))
            feature_names.append(f"{name}_{category}")
    matrix = np.array([r for r, _ in rows]).reshape(len(rows), width)
    return _Features(feature_names, matrix, np.array([o for _, o in rows]))


def _column_transformer(transformer, columns, layout, width) -> _Features:
    names_in = [str(n) for n in getattr(transformer, "feature_names_in_", [c.name for c in columns])]
    known = {c.name for c in columns}
    absent = [n for n in names_in if n not in known]
    if absent:
        raise ConversionError("the ColumnTransformer was fitted on columns that X lacks: " + ", ".join(absent))
    parts = []
    for label, step, selection in transformer.transformers_:
        names = _selected_names(selection, names_in)
        if (isinstance(step, str) and step == "drop") or not names:
            continue
        if isinstance(step, str) and step == "passthrough":
            parts.append(_column_features(columns, layout, width, names))
            continue
        kind = type(step).__name__
        if kind == "OneHotEncoder":
            parts.append(_one_hot(step, names, columns, layout, width))
        elif kind in ("StandardScaler", "MinMaxScaler"):
            parts.append(_scaler(step, _column_features(columns, layout, width, names),
                                 f"ColumnTransformer step {label}"))
        else:
            raise ConversionError(f"ColumnTransformer step {label} ({kind}) cannot be folded into the network "
                                  "(OneHotEncoder, StandardScaler, MinMaxScaler, passthrough and drop can)")
    if not parts:
        raise ConversionError("the ColumnTransformer passes no column on")
    return _Features(sum((p.names for p in parts), []), np.vstack([p.matrix for p in parts]),
                     np.concatenate([p.offset for p in parts]))


def _mlp_layers(model):
    try:
        return _layers.mlp_layers(model)
    except _layers.LayerError as error:
        raise ConversionError(str(error)) from None


def _fold(layers, features: _Features) -> None:
    weights, bias = layers[0][0], layers[0][1]
    if weights.shape[1] != features.matrix.shape[0]:
        raise ConversionError(f"the network takes {weights.shape[1]} inputs but is given "
                              f"{features.matrix.shape[0]} features")
    layers[0][0] = weights @ features.matrix
    layers[0][1] = bias + weights @ features.offset


def _classification(layers) -> str:
    return "threshold_zero" if layers[-1][1].shape[0] == 1 else "one_of_N"


def _model_frame(features: _Features, columns, data):
    """The model's own input for the user's data, built by name: the
    columns it names and the dummies of the nominal ones."""
    import pandas as pd
    frame = {}
    by_name = {c.name: i for i, c in enumerate(columns)}
    for name in features.names:
        if name in by_name:
            index = by_name[name]
            values = _data.column_values(data, index, columns[index])
            frame[name] = np.array([np.nan if _data.is_missing(v) else float(v) for v in values])
            continue
        for index, column in sorted(enumerate(columns), key=lambda item: -len(item[1].name)):
            if column.kind == _data.NOMINAL and name.startswith(column.name + "_"):
                text = name[len(column.name) + 1:]
                values = _data.column_values(data, index, column)
                if text == "nan":
                    frame[name] = np.array([1.0 if _data.is_missing(v) else 0.0 for v in values])
                else:
                    frame[name] = np.array([0.0 if _data.is_missing(v) else
                                            float(_data._value_text(v) == text or str(v) == text)
                                            for v in values])
                break
    return pd.DataFrame(frame, columns=features.names)


def convert(model, columns: list[_data.Column], data) -> Conversion:
    """The model as a network over silvix's coding of the columns. Nominal
    columns with missing values in the data get a value "missing" of their
    own, coded as the model codes a missing value."""
    for index, column in enumerate(columns):
        values = _data.column_values(data, index, column)
        has_missing = any(_data.is_missing(v) for v in values)
        if has_missing and column.kind == _data.NOMINAL:
            column.missing_value = True
        if has_missing and column.kind == _data.REAL:
            raise ConversionError(f"column {column.name} has missing values, which a network cannot take; "
                                  "fill them in first")
    layout = input_layout(columns)
    width = sum(w for _, w in layout)
    name = type(model).__name__
    if name == "Sequential":
        return _convert_torch(model, columns, width)
    if name == "Pipeline":
        steps = [step for _, step in model.steps]
        network = steps[-1]
        features = None
        for number, step in enumerate(steps[:-1]):
            where = f"pipeline step {model.steps[number][0]}"
            if isinstance(step, str) and step == "passthrough" or step is None:
                continue
            if type(step).__name__ == "ColumnTransformer":
                if features is not None:
                    raise ConversionError(f"{where}: a ColumnTransformer must come first")
                features = _column_transformer(step, columns, layout, width)
                continue
            if features is None:
                features = _start_features(model, columns, layout, width)
            features = _scaler(step, features, where)
        if features is None:
            features = _start_features(model, columns, layout, width)
        layers = _mlp_layers(network)
        _fold(layers, features)
        return Conversion(layers, _classification(layers), list(network.classes_),
                          lambda x: np.asarray(model.predict(x)), "Pipeline")
    layers = _mlp_layers(model)
    features = _start_features(model, columns, layout, width)
    _fold(layers, features)
    direct = hasattr(model, "feature_names_in_") and list(features.names) == [c.name for c in columns]
    if direct or not hasattr(model, "feature_names_in_"):
        labels = (lambda x: np.asarray(model.predict(x))) if direct else \
            (lambda x: np.asarray(model.predict(np.asarray(_data.encode(x, columns)))))
    else:
        labels = lambda x: np.asarray(model.predict(_model_frame(features, columns, x)))  # noqa: E731
    return Conversion(layers, _classification(layers), list(model.classes_), labels, "MLPClassifier")


def _start_features(model, columns, layout, width) -> _Features:
    names = getattr(model, "feature_names_in_", None)
    if names is not None:
        return _named_features([str(n) for n in names], columns, layout, width)
    expected = getattr(model, "n_features_in_", None)
    if any(c.kind == _data.NOMINAL for c in columns):
        raise ConversionError(
            "the model was fitted without column names, so its inputs cannot be matched to the nominal "
            "columns of X; fit it on a DataFrame (its columns are then matched by name)")
    if expected is not None and expected != width:
        raise ConversionError(f"the model was fitted on {expected} columns but X has {width}")
    return _Features([c.name for c in columns], np.eye(width), np.zeros(width))


def _convert_torch(model, columns, width) -> Conversion:
    try:
        layers, ending = _layers.torch_layers(model.children())
    except _layers.LayerError as error:
        raise ConversionError(str(error)) from None
    if layers[0][0].shape[1] != width:
        raise ConversionError(
            f"the PyTorch model takes {layers[0][0].shape[1]} inputs but silvix codes the columns of X as "
            f"{width} (one per value of a nominal column, one per real or boolean column, in column order)")
    outputs = layers[-1][1].shape[0]

    def labels(x):
        import torch
        inputs = torch.tensor(silvix_inputs(_data.encode(x, columns), columns),
                              dtype=next(model.parameters()).dtype)
        with torch.no_grad():
            was_training = model.training
            model.eval()
            out = model(inputs)
            model.train(was_training)
        out = out.double().numpy()
        if outputs == 1:
            threshold = 0.5 if ending == "Sigmoid" else 0.0
            return (out[:, 0] >= threshold).astype(int)
        return out.argmax(axis=1)

    return Conversion(layers, _classification(layers), list(range(max(outputs, 2))), labels, "nn.Sequential")


def float_classes(conversion: Conversion, inputs: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """The classes of the converted layers in double precision, and each
    decision's margin (how far the winning output is from the next)."""
    activations = {"logistic": lambda z: 1.0 / (1.0 + np.exp(-z)), "tanh": np.tanh,
                   "relu": lambda z: np.maximum(z, 0.0), "linear": lambda z: z}
    values = inputs
    for weights, bias, function in conversion.layers:
        values = activations[function](values @ weights.T + bias)
    if values.shape[1] == 1:
        return (values[:, 0] >= 0).astype(int), np.abs(values[:, 0])
    ordered = np.sort(values, axis=1)
    return values.argmax(axis=1), ordered[:, -1] - ordered[:, -2]
