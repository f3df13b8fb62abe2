"""Models that are networks, converted to the fast network oracle.

A fitted scikit-learn ``MLPClassifier``, a ``Pipeline`` ending in one after
``SimpleImputer``, ``StandardScaler``, ``MinMaxScaler`` and ``OneHotEncoder``
steps and a ``ColumnTransformer`` of them (or of pipelines of them), and a
PyTorch ``nn.Sequential`` of ``Linear`` layers and activations become layers
over silvix's input coding of the user's columns: one input per value of a
nominal column, one per real or boolean column. The model's own inputs are
matched to the user's columns by name (``feature_names_in_``): a column of
that name, or a dummy column "<column>_<value>" as ``pandas.get_dummies``
makes them. Whatever transforms the columns on the way in (scaling, one-hot
coding from the encoder's own categories) is folded into the first layer, so
the tree's thresholds stay in the user's units; what an imputer fills in
becomes the input of a missing value (the network's own input for a real or
boolean column, the fill's coding for a nominal one).

A step that cannot be folded raises :class:`Unfoldable`, which names it: the
caller then asks the model as a black box (or refuses, when the network
oracle was asked for).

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


class Unfoldable(ConversionError):
    """A model step (or a step's option) the network oracle cannot take; the
    model itself can still be asked as a black box."""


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
    # Per input, its value when its column is missing (NaN: silvix's coding), or None.
    missing_inputs: np.ndarray | None = None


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


def silvix_inputs(codes: np.ndarray, columns: list[_data.Column], missing_inputs=None) -> np.ndarray:
    """The network inputs silvix makes of the codes (as the console encodes
    an example: one-hot, 1/n each when missing; booleans 0.5 when missing),
    a missing value's inputs taken from `missing_inputs` where they are not NaN."""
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
        if missing_inputs is not None and missing.any():
            own = missing_inputs[first:first + size]
            rows = np.where(missing)[0]
            for k in np.where(~np.isnan(own))[0]:
                inputs[rows, first + k] = own[k]
    return inputs


class _Features:
    """The features a model step sees, each an affine function of silvix's
    inputs: features = inputs @ matrix.T + offset."""

    def __init__(self, names, matrix, offset):
        self.names = names
        self.matrix = matrix
        self.offset = offset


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


_FOLDED = ("SimpleImputer, StandardScaler, MinMaxScaler, OneHotEncoder, a ColumnTransformer or Pipeline of them, "
           "passthrough and drop can")


class _Space:
    """silvix's inputs of the columns, and what the model's imputers fill in
    for a missing value as the conversion finds them."""

    def __init__(self, columns):
        self.columns = columns
        self.layout = input_layout(columns)
        self.width = sum(w for _, w in self.layout)
        self.by_name = {c.name: i for i, c in enumerate(columns)}
        # Input -> its value when its (real or boolean) column is missing.
        self.fills: dict[int, float] = {}
        # Nominal column -> the value an imputer puts in for a missing one.
        self.nominal_fills: dict[int, object] = {}
        # Column -> what its missing cells hold in X: {"None"}, {"NaN"}, both
        # (an imputer replaces only the marker it is given).
        self.markers: dict[int, set] = {}

    def fill(self, index: int, value: float, where: str) -> None:
        known = self.fills.get(self.layout[index][0])
        if known is not None and not np.isclose(known, value):
            raise Unfoldable(f"{where}: column {self.columns[index].name} is filled in with two values "
                             f"({known:g} and {value:g})")
        self.fills[self.layout[index][0]] = float(value)

    def column_of_input(self, position: int) -> int:
        for index, (first, size) in enumerate(self.layout):
            if first <= position < first + size:
                return index
        raise IndexError(position)


class _Again(Exception):
    """The columns took an encoder's categories: their inputs moved."""


class _Raw:
    """The user's columns as a step receives them untransformed: by name, or
    by position (None) when the model was fitted without names."""

    def __init__(self, names):
        self.names = names


def _features_of(stage, space: _Space) -> _Features:
    if isinstance(stage, _Features):
        return stage
    if stage.names is None:
        return _positional_features(space)
    return _named_features(stage.names, space.columns, space.layout, space.width)


def _positional_features(space: _Space, expected=None) -> _Features:
    if any(c.kind == _data.NOMINAL for c in space.columns):
        raise ConversionError(
            "the model was fitted without column names, so its inputs cannot be matched to the nominal "
            "columns of X; fit it on a DataFrame (its columns are then matched by name)")
    if expected is not None and expected != space.width:
        raise ConversionError(f"the model was fitted on {expected} columns but X has {space.width}")
    return _Features([c.name for c in space.columns], np.eye(space.width), np.zeros(space.width))


def _scaler(step, features: _Features, where: str) -> _Features:
    try:
        affine = _layers.scaler_affine(step, len(features.names))
    except _layers.LayerError as error:
        raise Unfoldable(f"{where}: {error}") from None
    if affine is None:
        raise Unfoldable(f"{where}: step {type(step).__name__} cannot be folded into the network ({_FOLDED})")
    a, c = affine
    return _Features(features.names, features.matrix * a[:, None], features.offset * a + c)


def _imputer_checked(step, count: int, where: str) -> np.ndarray:
    if getattr(step, "add_indicator", False):
        raise Unfoldable(f"{where}: a SimpleImputer with add_indicator=True cannot be folded into the network")
    if not _data.is_missing(step.missing_values):
        raise Unfoldable(f"{where}: a SimpleImputer with missing_values={step.missing_values!r} cannot be folded "
                         "into the network (missing_values=np.nan can)")
    statistics = np.asarray(step.statistics_, dtype=object)
    if statistics.shape[0] != count:
        raise Unfoldable(f"{where}: the SimpleImputer was fitted on {statistics.shape[0]} columns, not {count}")
    return statistics


def _impute(step, stage, space: _Space, where: str):
    """What the imputer fills in, recorded as the inputs of a missing value;
    the data itself passes unchanged."""
    if isinstance(stage, _Raw) and stage.names is not None and all(n in space.by_name for n in stage.names):
        statistics = _imputer_checked(step, len(stage.names), where)
        replaced = "None" if step.missing_values is None else "NaN"
        for name, value in zip(stage.names, statistics):
            index = space.by_name[name]
            markers = space.markers.get(index, {"NaN"})
            if replaced not in markers:
                continue  # the model sees the column's missing cells as they are
            if len(markers) > 1:
                raise Unfoldable(f"{where}: column {name} holds both None and NaN, of which the SimpleImputer "
                                 f"fills in {replaced} only")
            if _data.is_missing(value):
                raise Unfoldable(f"{where}: the SimpleImputer has no value for column {name}")
            if space.columns[index].kind == _data.NOMINAL:
                space.nominal_fills[index] = value
            else:
                try:
                    space.fill(index, float(value), where)
                except (TypeError, ValueError):
                    raise Unfoldable(f"{where}: the SimpleImputer fills column {name} with {value!r}") from None
        return stage
    features = _features_of(stage, space)
    statistics = _imputer_checked(step, len(features.names), where)
    for row, value in enumerate(statistics):
        used = np.flatnonzero(features.matrix[row])
        numeric = [i for i in used if space.columns[space.column_of_input(i)].kind != _data.NOMINAL]
        if not numeric:
            continue  # made of one-hot inputs, never missing
        if len(used) != 1 or _data.is_missing(value):
            raise Unfoldable(f"{where}: the SimpleImputer's column {features.names[row]} cannot be traced back "
                             "to one column of X")
        coefficient = features.matrix[row, used[0]]
        space.fill(space.column_of_input(used[0]), (float(value) - features.offset[row]) / coefficient, where)
    return features


def _encoder_blocks(encoder, names, where: str) -> list[np.ndarray]:
    """Per input column of the encoder, the coding of each of its categories
    (rows in the order of ``categories_``), as the encoder itself codes them."""
    categories = [list(c) for c in encoder.categories_]
    if len(categories) != len(names):
        raise Unfoldable(f"{where}: the OneHotEncoder was fitted on {len(categories)} columns, not {len(names)}")
    infrequent = getattr(encoder, "infrequent_categories_", None)
    drop = getattr(encoder, "drop_idx_", None)
    widths = []
    for j, values in enumerate(categories):
        groups = len(values)
        if infrequent is not None and infrequent[j] is not None and len(infrequent[j]):
            groups -= len(infrequent[j]) - 1
        if drop is not None and drop[j] is not None:
            groups -= 1
        widths.append(groups)
    rows = max(len(values) for values in categories)
    probe = np.empty((rows, len(categories)), dtype=object)
    for j, values in enumerate(categories):
        for r in range(rows):
            probe[r, j] = values[r % len(values)]
    fitted_names = getattr(encoder, "feature_names_in_", None)
    if fitted_names is not None:
        import pandas as pd
        probe = pd.DataFrame({name: probe[:, j] for j, name in enumerate(fitted_names)})
    try:
        coded = encoder.transform(probe)
    except Exception as error:  # the encoder's own refusal, whatever its kind
        raise Unfoldable(f"{where}: the OneHotEncoder cannot code its own categories ({error})") from None
    coded = np.asarray(coded.toarray() if hasattr(coded, "toarray") else coded, dtype=np.float64)
    if coded.shape[1] != sum(widths):
        raise Unfoldable(f"{where}: the OneHotEncoder's {coded.shape[1]} outputs cannot be told apart per column")
    blocks, first = [], 0
    for j, values in enumerate(categories):
        blocks.append(coded[:len(values), first:first + widths[j]])
        first += widths[j]
    return blocks


def _unknown_coding(encoder, j: int, block: np.ndarray, categories: list) -> np.ndarray:
    """The coding of a value the encoder did not see."""
    unknown = getattr(encoder, "handle_unknown", "error")
    infrequent = getattr(encoder, "infrequent_categories_", None)
    if unknown == "infrequent_if_exist" and infrequent is not None and infrequent[j] is not None \
            and len(infrequent[j]):
        return block[categories.index(infrequent[j][0])]
    return np.zeros(block.shape[1])


def _category_row(categories: list, value):
    text = _data._value_text(value)
    for position, category in enumerate(categories):
        if _data.is_missing(category) and _data.is_missing(value):
            return position
        if not _data.is_missing(category) and _data._value_text(category) == text:
            return position
    return None


def _one_hot(encoder, stage, space: _Space, where: str) -> _Features:
    if not isinstance(stage, _Raw):
        raise Unfoldable(f"{where}: a OneHotEncoder after another step cannot be folded into the network")
    names = stage.names if stage.names is not None else [c.name for c in space.columns]
    absent = [n for n in names if n not in space.by_name]
    if absent:
        raise ConversionError("the OneHotEncoder takes columns that X lacks: " + ", ".join(absent))
    blocks = _encoder_blocks(encoder, names, where)
    rows, offsets, feature_names = [], [], []
    for j, name in enumerate(names):
        index = space.by_name[name]
        column = space.columns[index]
        first = space.layout[index][0]
        categories = list(encoder.categories_[j])
        block = blocks[j]
        unknown = _unknown_coding(encoder, j, block, categories)

        def coding(value):
            position = _category_row(categories, value)
            return unknown if position is None else block[position]

        matrix = np.zeros((block.shape[1], space.width))
        offset = np.zeros(block.shape[1])
        if column.kind == _data.NOMINAL:
            fill = space.nominal_fills.get(index)
            _take_categories(column, categories, fill)
            if len(column.value_names()) != space.layout[index][1]:
                raise _Again()
            for position, value in enumerate(column.values):
                matrix[:, first + position] = coding(value)
            if column.missing_value:
                matrix[:, first + len(column.values)] = coding(fill) if fill is not None else coding(None)
        elif column.kind == _data.BOOLEAN:
            def flag_coding(flag):
                position = _category_row(categories, flag)
                if position is None:
                    position = _category_row(categories, int(flag))
                return unknown if position is None else block[position]
            false, true = flag_coding(False), flag_coding(True)
            matrix[:, first] = true - false
            offset = false.copy()
        else:
            raise Unfoldable(f"{where}: the OneHotEncoder takes real column {name}, which the network oracle "
                             "codes as one number")
        rows.append(matrix)
        offsets.append(offset)
        feature_names += [f"{name}_{k}" for k in range(block.shape[1])]
    return _Features(feature_names, np.vstack(rows) if rows else np.zeros((0, space.width)),
                     np.concatenate(offsets) if offsets else np.zeros(0))


def _take_categories(column: _data.Column, categories: list, fill) -> None:
    """The encoder's categories become values of the column (a missing one
    its missing value; an imputer's fill only when X holds it), so that the
    tree may test every category the model knows, whatever rows X holds."""
    texts = {_data._value_text(v) for v in column.values}
    added = []
    for category in categories:
        if _data.is_missing(category):
            column.missing_value = True
        elif _data._value_text(category) not in texts and \
                (fill is None or _data._value_text(category) != _data._value_text(fill)):
            added.append(category)
            texts.add(_data._value_text(category))
    if not added:
        return
    values = column.values + added
    if column.dtype != "category":
        try:
            values.sort()
        except TypeError:
            values.sort(key=str)
    column.values[:] = values


def _selected_names(selection, names_in) -> list[str]:
    if isinstance(selection, str):
        return [selection]
    if callable(selection):
        raise Unfoldable("a ColumnTransformer selecting columns by a function cannot be folded into the network")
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


def _column_transformer(transformer, stage, space: _Space, where: str) -> _Features:
    if not isinstance(stage, _Raw):
        raise Unfoldable(f"{where}: a ColumnTransformer after another step cannot be folded into the network")
    names_in = [str(n) for n in getattr(transformer, "feature_names_in_", [c.name for c in space.columns])]
    absent = [n for n in names_in if n not in space.by_name]
    if absent:
        raise ConversionError("the ColumnTransformer was fitted on columns that X lacks: " + ", ".join(absent))
    parts = []
    for label, step, selection in transformer.transformers_:
        names = _selected_names(selection, names_in)
        if (isinstance(step, str) and step == "drop") or not names:
            continue
        part = _features_of(_step(step, _Raw(names), space, f"ColumnTransformer step {label}"), space)
        parts.append(part)
    if not parts:
        raise ConversionError("the ColumnTransformer passes no column on")
    return _Features(sum((p.names for p in parts), []), np.vstack([p.matrix for p in parts]),
                     np.concatenate([p.offset for p in parts]))


def _step(step, stage, space: _Space, where: str):
    """The stage after one step of the model's preprocessing."""
    if step is None or (isinstance(step, str) and step == "passthrough"):
        return stage
    kind = type(step).__name__
    if kind == "Pipeline":
        for name, inner in step.steps:
            stage = _step(inner, stage, space, f"{where}, step {name}")
        return stage
    if kind == "ColumnTransformer":
        return _column_transformer(step, stage, space, where)
    if kind == "SimpleImputer":
        return _impute(step, stage, space, where)
    if kind == "OneHotEncoder":
        return _one_hot(step, stage, space, where)
    if kind in ("StandardScaler", "MinMaxScaler"):
        return _scaler(step, _features_of(stage, space), where)
    raise Unfoldable(f"{where}: {kind} cannot be folded into the network ({_FOLDED})")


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


def convert(model, columns: list[_data.Column], data, input_transform=None) -> Conversion:
    """The model as a network over silvix's coding of the columns. Nominal
    columns with missing values in the data (or among an encoder's
    categories) get a value "missing" of their own, coded as the model codes
    a missing value; the encoders' categories become values of their
    columns, so the columns may change."""
    missing_reals = []
    markers = {}
    for index, column in enumerate(columns):
        values = _data.column_values(data, index, column)
        has_missing = any(_data.is_missing(v) for v in values)
        if has_missing and column.kind != _data.REAL:
            markers[index] = {"None" if v is None else "NaN" for v in values if _data.is_missing(v)}
        if has_missing and column.kind == _data.NOMINAL:
            column.missing_value = True
        if has_missing and column.kind == _data.REAL:
            missing_reals.append(index)
    name = type(model).__name__
    if name == "Sequential":
        conversion = _convert_torch(model, columns, input_layout(columns), input_transform)
        space = _Space(columns)
    else:
        # The encoders' categories may add values to the columns, which moves
        # the inputs: then the columns are converted once more.
        for _ in range(len(columns) + 1):
            space = _Space(columns)
            space.markers = markers
            try:
                conversion = _convert_sklearn(model, space)
                break
            except _Again:
                continue
        else:
            raise ConversionError("the encoders' categories do not settle")
    weights = conversion.layers[0][0]
    for index in missing_reals:
        first = space.layout[index][0]
        if first not in space.fills and np.any(weights[:, first] != 0):
            raise ConversionError(f"column {columns[index].name} has missing values, which a network cannot take; "
                                  "fill them in first (a SimpleImputer in the model's Pipeline is folded in)")
    if space.fills:
        conversion.missing_inputs = np.full(space.width, np.nan)
        for position, value in space.fills.items():
            conversion.missing_inputs[position] = value
    return conversion


def _convert_sklearn(model, space: _Space) -> Conversion:
    if type(model).__name__ == "Pipeline":
        steps = [step for _, step in model.steps]
        network = steps[-1]
        names = getattr(model, "feature_names_in_", None)
        stage = _Raw([str(n) for n in names] if names is not None else None)
        for number, step in enumerate(steps[:-1]):
            stage = _step(step, stage, space, f"pipeline step {model.steps[number][0]}")
        if isinstance(stage, _Raw) and stage.names is None:
            features = _positional_features(space, getattr(network, "n_features_in_", None))
        else:
            features = _features_of(stage, space)
        layers = _mlp_layers(network)
        _fold(layers, features)
        return Conversion(layers, _classification(layers), list(network.classes_),
                          lambda x: np.asarray(model.predict(x)), "Pipeline")
    layers = _mlp_layers(model)
    names = getattr(model, "feature_names_in_", None)
    columns = space.columns
    if names is None:
        features = _positional_features(space, getattr(model, "n_features_in_", None))
    else:
        features = _named_features([str(n) for n in names], columns, space.layout, space.width)
    _fold(layers, features)
    direct = hasattr(model, "feature_names_in_") and list(features.names) == [c.name for c in columns]
    if direct or not hasattr(model, "feature_names_in_"):
        labels = (lambda x: np.asarray(model.predict(x))) if direct else \
            (lambda x: np.asarray(model.predict(_data.user_codes(_data.encode(x, columns), columns))))
    else:
        labels = lambda x: np.asarray(model.predict(_model_frame(features, columns, x)))  # noqa: E731
    return Conversion(layers, _classification(layers), list(model.classes_), labels, "MLPClassifier")


def _convert_torch(model, columns, layout, input_transform=None) -> Conversion:
    width = sum(w for _, w in layout)
    try:
        layers, ending = _layers.torch_layers(model.children())
    except _layers.LayerError as error:
        raise Unfoldable(str(error)) from None
    if input_transform is not None:
        try:
            affine = _layers.scaler_affine(input_transform, layers[0][0].shape[1])
        except _layers.LayerError as error:
            raise Unfoldable(f"input_transform: {error}") from None
        if affine is None:
            raise Unfoldable(f"input_transform {type(input_transform).__name__} cannot be folded into the network "
                             "(a fitted StandardScaler or MinMaxScaler can)")
        # The model sees a * x + c: its first layer takes x.
        a, c = affine
        layers[0][1] = layers[0][1] + layers[0][0] @ c
        layers[0][0] = layers[0][0] * a[None, :]
    if layers[0][0].shape[1] != width:
        raise ConversionError(
            f"the PyTorch model takes {layers[0][0].shape[1]} inputs but silvix codes the columns of X as "
            f"{width} (one per value of a nominal column, one per real or boolean column, in column order)")
    outputs = layers[-1][1].shape[0]
    labels = torch_function(model, columns, input_transform)
    return Conversion(layers, _classification(layers), list(range(max(outputs, 2))), labels, "nn.Sequential")


def apply_transform(transform, inputs: np.ndarray) -> np.ndarray:
    """The rows as the user's input transform makes them: a fitted
    transformer's transform, or any callable on the rows."""
    if hasattr(transform, "transform"):
        names = getattr(transform, "feature_names_in_", None)
        if names is not None:
            import pandas as pd
            inputs = pd.DataFrame(inputs, columns=list(names))
        out = transform.transform(inputs)
    elif callable(transform):
        out = transform(inputs)
    else:
        raise TypeError(f"input_transform must be a fitted transformer or a callable, not a "
                        f"{type(transform).__name__}")
    out = out.detach().cpu().numpy() if hasattr(out, "detach") else out
    return np.asarray(out, dtype=np.float64)


def torch_function(model, columns, input_transform=None):
    """The class indices a PyTorch model gives the user's rows, fed silvix's
    coding of them (after the input transform, when given): the greatest
    output, or for one output whether it reaches 0.5 (after a Sigmoid) or 0."""
    children = list(model.children()) if hasattr(model, "children") else []
    ending = type(children[-1]).__name__ if children else None

    def labels(x):
        import torch
        inputs = silvix_inputs(_data.user_codes(_data.encode(x, columns), columns), columns)
        if input_transform is not None:
            inputs = apply_transform(input_transform, inputs)
        tensor = torch.tensor(inputs, dtype=next(model.parameters()).dtype)
        with torch.no_grad():
            was_training = model.training
            model.eval()
            try:
                out = model(tensor)
            finally:
                model.train(was_training)
        out = out.double().cpu().numpy().reshape(len(inputs), -1)
        if out.shape[1] == 1:
            threshold = 0.5 if ending == "Sigmoid" else 0.0
            return (out[:, 0] >= threshold).astype(int)
        return out.argmax(axis=1)

    return labels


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
