"""Data as users hold it, as the codes the compiled core reads.

A pandas DataFrame or a numpy array (with ``feature_names``) becomes a list
of :class:`Column` records: numeric columns are real attributes, ``bool``
columns boolean ones, ``category`` and ``object`` columns nominal ones whose
values are the column's categories (or its distinct values, sorted). Codes are
one float per cell: the value itself for a real column, the value's position
for a nominal or boolean one, NaN when the value is missing (NaN, None,
``pd.NA``). The same records turn codes back into a frame in the user's own
columns and dtypes, which is what a black-box model is handed.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

import numpy as np

REAL = "real"
# The rebuild dtype of a column held in one of pandas' extension dtypes (its
# name in Column.numpy_dtype).
EXTENSION = "extension"
BOOLEAN = "boolean"
NOMINAL = "nominal"


@dataclass
class Column:
    name: str
    kind: str
    # Nominal: the values as the user holds them, in code order.
    values: list = field(default_factory=list)
    # How the column is rebuilt: "float", "int", "bool", "object", "category",
    # or EXTENSION (a pandas dtype, named in numpy_dtype).
    dtype: str = "float"
    # The integer dtype of an int column (rebuilt values are rounded).
    numpy_dtype: str = "float64"
    # A missing value counts as a value of its own (the model treats it so).
    missing_value: bool = False
    # The column's label in the user's frame (an int, a tuple of a
    # MultiIndex, ...) when it is not the name itself.
    label: object = None
    # Real: the number subtracted from every value before the core holds it
    # in single precision (chosen so that the training values stay distinct).
    offset: float = 0.0

    def frame_label(self):
        return self.name if self.label is None else self.label

    def value_names(self) -> list[str]:
        names = [_value_text(v) for v in self.values]
        if self.missing_value:
            names.append(_missing_name(names))
        return names


def _missing_name(names: list[str]) -> str:
    name = "missing"
    while name in names:
        name = "(" + name + ")"
    return name


def _value_text(value) -> str:
    if isinstance(value, (bool, np.bool_)):
        return "true" if value else "false"
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value))
    return str(value)


def _pandas_missing() -> tuple:
    """pandas' missing-value singletons, or none without pandas."""
    global _PANDAS_MISSING
    if _PANDAS_MISSING is None:
        try:
            import pandas as pd
            _PANDAS_MISSING = (pd.NA, pd.NaT)
        except ImportError:
            _PANDAS_MISSING = ()
    return _PANDAS_MISSING


_PANDAS_MISSING = None


def is_missing(value) -> bool:
    if value is None:
        return True
    if any(value is marker for marker in _pandas_missing()):
        return True
    if isinstance(value, (float, np.floating)):
        return math.isnan(value)
    return False


def _is_frame(data) -> bool:
    return type(data).__name__ == "DataFrame" and hasattr(data, "columns") and hasattr(data, "dtypes")


def _is_extension(dtype) -> bool:
    """A pandas extension dtype other than a categorical."""
    return not isinstance(dtype, np.dtype) and str(dtype) != "category" and hasattr(dtype, "construct_array_type")


def _as_bool(value):
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    return None


def _describe_values(name: str, values: np.ndarray, dtype, categories=None) -> Column:
    kind_char = getattr(dtype, "kind", "O")
    if categories is not None:
        return Column(name, NOMINAL, list(categories), "category")
    if _is_extension(dtype):
        # pandas' nullable dtypes: as their numpy counterparts, pd.NA missing,
        # rebuilt in the same dtype.
        if kind_char in "iuf":
            return Column(name, REAL, dtype=EXTENSION, numpy_dtype=str(dtype))
        if kind_char == "b":
            return Column(name, BOOLEAN, dtype=EXTENSION, numpy_dtype=str(dtype))
        column = _describe_values(name, values, np.dtype("O"))
        if column.kind == NOMINAL:
            column.dtype, column.numpy_dtype = EXTENSION, str(dtype)
        return column
    if kind_char == "b":
        return Column(name, BOOLEAN, dtype="bool")
    if kind_char in "iu":
        return Column(name, REAL, dtype="int", numpy_dtype=str(dtype))
    if kind_char == "f":
        return Column(name, REAL, dtype="float", numpy_dtype=str(dtype))
    known = [v for v in values if not is_missing(v)]
    if kind_char == "c" or any(isinstance(v, (complex, np.complexfloating)) for v in known):
        raise ValueError(f"column {name} holds complex numbers, which a tree cannot test; "
                         "give their real and imaginary parts (or magnitude and phase) as real columns")
    if known and all(_as_bool(v) is not None for v in known):
        return Column(name, BOOLEAN, dtype="object")
    if known and all(isinstance(v, (int, float, np.integer, np.floating))
                     and not isinstance(v, (bool, np.bool_)) for v in known):
        return Column(name, REAL, dtype="object")
    distinct = []
    seen = set()
    for v in known:
        # By type too: 1 and True are equal in a set but different values.
        key = (type(v), v)
        if key not in seen:
            seen.add(key)
            distinct.append(v)
    try:
        distinct.sort()
    except TypeError:
        distinct.sort(key=str)
    texts = [_value_text(v) for v in distinct]
    if len(set(texts)) != len(texts):
        raise ValueError(f"column {name} holds values that print alike: {texts}")
    return Column(name, NOMINAL, distinct, "object")


def describe(data, feature_names=None) -> list[Column]:
    """The columns of the data, in order."""
    if _is_frame(data):
        if feature_names is not None:
            raise ValueError("feature_names is for numpy arrays; a DataFrame names its own columns")
        columns = []
        names = column_names(data)
        for position, (name, original) in enumerate(zip(names, data.columns)):
            series = data.iloc[:, position]
            categories = None
            if str(series.dtype) == "category":
                categories = list(series.cat.categories)
            column = _describe_values(name, series.to_numpy(dtype=object), series.dtype, categories)
            if not (isinstance(original, str) and original == name):
                column.label = original
            columns.append(column)
        return columns
    array = np.asarray(data)
    if array.ndim != 2:
        raise ValueError("X must be a two-dimensional array or a DataFrame")
    count = array.shape[1]
    if feature_names is None:
        names = [f"x{i}" for i in range(count)]
    else:
        names = [str(n) for n in feature_names]
        if len(names) != count:
            raise ValueError(f"feature_names names {len(names)} columns but X has {count}")
        if len(set(names)) != len(names):
            raise ValueError("feature_names holds a name twice")
    columns = []
    for i, name in enumerate(names):
        values = array[:, i]
        if array.dtype.kind == "O":
            known = [v for v in values if not is_missing(v)]
            dtype = np.asarray(known).dtype if known else np.dtype(float)
            column = _describe_values(name, values, np.dtype("O") if dtype.kind in "OUS" else dtype)
            if column.kind != NOMINAL:
                column.dtype = "object"
        else:
            column = _describe_values(name, values, array.dtype)
        columns.append(column)
    return columns


def label_name(label) -> str:
    """A column label as the tree names it: a MultiIndex label's levels
    joined by "_" (empty levels left out), any other label as text."""
    if isinstance(label, tuple):
        return "_".join(str(part) for part in label if str(part) != "") or str(label)
    return str(label)


def column_names(data) -> list[str]:
    """The names of a frame's columns, refused when two read alike."""
    names = [label_name(c) for c in data.columns]
    seen = {}
    for name, label in zip(names, data.columns):
        if name in seen:
            first = seen[name]
            if first == label and type(first) is type(label):
                raise ValueError(f"the DataFrame has two columns named {label!r}; rename one of them")
            raise ValueError(f"the DataFrame's columns {first!r} and {label!r} are both named {name} in a tree; "
                             "rename one of them")
        seen[name] = label
    return names


def match_columns(columns: list[Column], data):
    """The data with the columns of fit in the order of fit: a frame's
    columns are found by label (by name for a tree read from a file), those
    fit did not see left out with a warning; a missing column is refused by
    name. An array must have the columns of fit, in their order."""
    if not _is_frame(data):
        array = np.asarray(data)
        if array.ndim != 2 or array.shape[1] != len(columns):
            raise ValueError(f"X must have the {len(columns)} columns of fit")
        return data
    labels = list(data.columns)
    if len(labels) == len(columns) and all(_same_label(label, c.frame_label()) for label, c in zip(labels, columns)):
        return data
    by_label, by_name = {}, {}
    for position, label in enumerate(labels):
        by_label.setdefault(_label_key(label), position)
        by_name.setdefault(label_name(label), position)
    keys, names = [_label_key(label) for label in labels], [label_name(label) for label in labels]
    chosen, missing = [], []
    for column in columns:
        position, alike = None, keys
        if column.label is not None:
            position = by_label.get(_label_key(column.label))
        if position is None and (column.label is None or isinstance(column.label, str)):
            position = by_label.get((str, column.name))
        if position is None and column.label is None:
            position, alike = by_name.get(column.name), names
        if position is None:
            missing.append(column)
        else:
            if alike.count(alike[position]) > 1:
                raise ValueError(f"the DataFrame has two columns named {labels[position]!r}; rename one of them")
            chosen.append(position)
    extra = [p for p in range(len(labels)) if p not in set(chosen)]
    if missing:
        # Labels that print alike (0 and "0") are shown as the labels they are.
        shown = {c.name for c in missing} & {names[p] for p in extra}
        detail = "missing " + ", ".join(repr(c.label) if shown and c.label is not None else c.name
                                        for c in missing)
        if extra:
            detail += "; unknown " + ", ".join(repr(labels[p]) if shown else names[p] for p in extra)
        raise ValueError("X does not hold the columns of fit: " + detail)
    extra = [names[p] for p in extra]
    if extra:
        import warnings
        warnings.warn("X holds columns that fit did not see; they are left out: " + ", ".join(extra), stacklevel=3)
    return data.iloc[:, chosen]


def _label_key(label):
    """A label with its kind, so that 1, 1.0, True and "1" stay apart
    (numpy scalars and str subclasses count as the Python ones)."""
    if isinstance(label, np.generic):
        label = label.item()
    if isinstance(label, str):
        return (str, str(label))
    return (type(label), label)


def _same_label(a, b) -> bool:
    return _label_key(a) == _label_key(b)


def check_same_columns(columns: list[Column], data) -> None:
    """A frame passed after fit must hold the columns of fit."""
    match_columns(columns, data)


def copy_of(data):
    """What a model is handed: a copy, so that a model that changes its
    input never changes the user's data."""
    if _is_frame(data):
        return data.copy()
    return np.array(data, copy=True)


def column_values(data, index: int, column: Column) -> np.ndarray:
    if _is_frame(data):
        return data.iloc[:, index].to_numpy(dtype=object)
    return np.asarray(data)[:, index]


def _plain_column(data, index: int):
    """The column as a numpy array when it is held in a plain numpy numeric
    or bool dtype (no object cells to look at one by one), else None."""
    if _is_frame(data):
        series = data.iloc[:, index]
        if isinstance(series.dtype, np.dtype) and series.dtype.kind in "biuf":
            return series.to_numpy()
        if _is_extension(series.dtype) and series.dtype.kind in "iuf":
            return series.to_numpy(dtype=np.float64, na_value=np.nan)
        return None
    array = np.asarray(data)
    if array.dtype.kind in "biuf":
        return array[:, index]
    return None


def encode(data, columns: list[Column], strict: bool = True) -> np.ndarray:
    """The codes of the data (rows x columns). With ``strict``, a nominal
    value that fit did not see is an error; otherwise it counts as missing
    (and a warning names the column and its values)."""
    data = match_columns(columns, data)
    unseen = {}
    rows = len(data) if _is_frame(data) else np.asarray(data).shape[0]
    codes = np.empty((rows, len(columns)), dtype=np.float64)
    for index, column in enumerate(columns):
        plain = _plain_column(data, index) if column.kind != NOMINAL else None
        if plain is not None and (column.kind == REAL or plain.dtype.kind == "b"):
            # Whole-column conversion: the same numbers the cell-by-cell
            # conversion below gives (NaN stays missing).
            codes[:, index] = _held_reals(plain.astype(np.float64), column, strict)
            continue
        values = column_values(data, index, column)
        if column.kind == REAL:
            out = np.empty(rows, dtype=np.float64)
            for r, v in enumerate(values):
                if is_missing(v):
                    out[r] = np.nan
                else:
                    try:
                        out[r] = float(v)
                    except (TypeError, ValueError):
                        raise ValueError(f"column {column.name} holds {v!r}, which is not a number")
            codes[:, index] = _held_reals(out, column, strict)
        elif column.kind == BOOLEAN:
            for r, v in enumerate(values):
                if is_missing(v):
                    codes[r, index] = np.nan
                elif isinstance(v, (bool, np.bool_)) or v in (0, 1):
                    codes[r, index] = 1.0 if bool(v) else 0.0
                else:
                    raise ValueError(f"column {column.name} holds {v!r}, which is not a truth value "
                                     "(True, False, 0 or 1)")
        else:
            lookup = {}
            for position, value in enumerate(column.values):
                lookup[_value_text(value)] = position
            missing_code = float(len(column.values)) if column.missing_value else np.nan
            # Codes of the cell values met so far (a column holds few values),
            # by type too: 1, 1.0 and True are equal keys but different values.
            seen = {}
            for r, v in enumerate(values):
                key = (type(v), v)
                try:
                    code = seen.get(key)
                except TypeError:
                    code = None
                if code is None:
                    if is_missing(v):
                        code = missing_code
                    else:
                        position = lookup.get(_value_text(v))
                        if position is None:
                            if strict:
                                raise ValueError(f"column {column.name} holds the value {v!r}, unknown to fit")
                            code = np.nan
                            unseen.setdefault(column.name, {})[_value_text(v)] = v
                        else:
                            code = float(position)
                    try:
                        seen[key] = code
                    except TypeError:
                        pass
                codes[r, index] = code
    if unseen:
        _warn_unseen(unseen, codes, columns)
    return codes


def _warn_unseen(unseen: dict, codes: np.ndarray, columns: list[Column]) -> None:
    import warnings
    parts = []
    for name, values in unseen.items():
        shown = list(values.values())
        listed = ", ".join(repr(v) for v in shown[:5]) + (f" and {len(shown) - 5} more" if len(shown) > 5 else "")
        parts.append(f"column {name} holds {listed}")
    warnings.warn("; ".join(parts) + ", unseen at fit; the tree routes such values as it routes a missing value",
                  stacklevel=4)


def decode(codes: np.ndarray, columns: list[Column], as_frame: bool):
    """The rows of codes as the user's data: a DataFrame in the user's
    columns and dtypes, or an array like the one given to fit."""
    rows = codes.shape[0]
    built = []
    for index, column in enumerate(columns):
        code = codes[:, index]
        missing = np.isnan(code)
        if column.kind == REAL and column.offset:
            code = code + column.offset
        if column.kind == REAL:
            if column.dtype == EXTENSION:
                values = (np.rint(code) if column.numpy_dtype[:1] in "IU" else code).astype(object)
                values[missing] = None
            elif column.dtype == "int" and not missing.any():
                values = np.rint(code).astype(column.numpy_dtype)
            elif column.dtype == "object":
                values = code.astype(object)
                values[missing] = None
            elif column.numpy_dtype.startswith("float"):
                values = code.astype(column.numpy_dtype)
            else:
                values = code.copy()
        elif column.kind == BOOLEAN:
            if column.dtype == "bool" and not missing.any():
                values = code.astype(bool)
            else:
                values = np.empty(rows, dtype=object)
                values[~missing] = code[~missing] != 0
                values[missing] = None
        elif column.dtype == "category" and as_frame:
            # The categorical's codes straight away: -1 where missing.
            values = np.where(missing, -1, np.nan_to_num(code, nan=-1.0)).astype(np.int64)
            values[values >= len(column.values)] = -1
        else:
            values = np.empty(rows, dtype=object)
            known = ~missing
            positions = code[known].astype(int)
            lookup = np.empty(len(column.values) + 1, dtype=object)
            for position, value in enumerate(column.values):
                lookup[position] = value
            lookup[len(column.values)] = None
            values[known] = lookup[positions]
            values[missing] = None
        built.append(values)
    if not as_frame:
        if all(c.kind == REAL and c.dtype in ("float", "int") for c in columns):
            return np.column_stack(built).astype(np.float64) if built else np.empty((rows, 0))
        result = np.empty((rows, len(columns)), dtype=object)
        for index, values in enumerate(built):
            result[:, index] = values
        return result
    import pandas as pd
    frame = {}
    for position, (column, values) in enumerate(zip(columns, built)):
        if column.dtype == "category":
            frame[position] = pd.Categorical.from_codes(values, categories=column.values)
        elif column.dtype == EXTENSION:
            frame[position] = pd.array(values, dtype=column.numpy_dtype)
        else:
            frame[position] = values
    result = pd.DataFrame(frame, columns=range(len(columns)))
    result.columns = pd.Index([c.frame_label() for c in columns], tupleize_cols=True)
    return result


def _character_text(text: str, what: str) -> str:
    """The text, refused when it holds half of a surrogate pair (which no
    file or tree can hold as a character)."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as error:
        raise ValueError(f"{what} {text!r} holds U+{ord(text[error.start]):04X}, half of a surrogate pair, "
                         "which is no character; rename it") from None
    return text


def attribute_descriptions(columns: list[Column], class_name: str, class_names: list[str]) -> list[dict]:
    descriptions = []
    for column in columns:
        description = {"name": _character_text(column.name, "the column name"), "type": column.kind}
        if column.offset:
            description["offset"] = column.offset
        if column.kind == NOMINAL:
            description["values"] = [_character_text(v, f"column {column.name}'s value")
                                     for v in column.value_names()]
        descriptions.append(description)
    descriptions.append({"name": class_name, "type": NOMINAL,
                         "values": [_character_text(v, "the class") for v in class_names]})
    return descriptions


def class_name_for(columns: list[Column]) -> str:
    name = "class"
    taken = {c.name for c in columns}
    while name in taken:
        name = "_" + name
    return name


# The largest magnitude the core holds a real in (single precision).
SINGLE_MAX = float(np.finfo(np.float32).max)


def _held_reals(values: np.ndarray, column: Column, strict: bool) -> np.ndarray:
    """A real column's numbers as the core holds them: relative to the
    column's offset, inside the single-precision range (NaN: missing). Out of
    the range, a value is refused with ``strict``, else taken as the range's
    end, on the same side of every threshold."""
    finite = np.isfinite(values)
    infinite = ~finite & ~np.isnan(values)
    if infinite.any():
        raise ValueError(f"column {column.name} holds an infinite value ({values[infinite][0]!r}); "
                         "replace it by a number or NaN (missing)")
    held = values - column.offset if column.offset else values
    outside = finite & (np.abs(held) > SINGLE_MAX)
    if outside.any():
        if not strict:
            return np.clip(held, -SINGLE_MAX, SINGLE_MAX)
        value = values[outside][0]
        relative = f" relative to the column's offset {column.offset!r}" if column.offset else ""
        raise ValueError(f"column {column.name} holds {value!r}, which is outside the single-precision range "
                         f"(magnitude up to {SINGLE_MAX:.4g}) the tree computes in{relative}; scale the column")
    return held


def _distinct_in_single(values: np.ndarray) -> int:
    with np.errstate(over="ignore"):
        return len(np.unique(values.astype(np.float32)))


def choose_offsets(columns: list[Column], data) -> list[str]:
    """Sets the offset of every real column whose distinct values single
    precision cannot tell apart (timestamps, large identifiers) so that they
    stay distinct. Returns a warning for each column where that cannot help:
    its values collapse even so, or lie outside the single-precision range."""
    warnings = []
    rows = len(data) if _is_frame(data) else np.asarray(data).shape[0]
    for index, column in enumerate(columns):
        if column.kind != REAL:
            continue
        column.offset = 0.0
        plain = _plain_column(data, index)
        if plain is not None:
            values = plain.astype(np.float64)
        else:
            values = np.array([np.nan if is_missing(v) else _number_or_nan(v)
                               for v in column_values(data, index, column)], dtype=np.float64) if rows else \
                np.empty(0)
        values = np.unique(values[np.isfinite(values)])
        if len(values) == 0:
            continue
        lowest, highest = float(values[0]), float(values[-1])
        inside = max(abs(lowest), abs(highest)) <= SINGLE_MAX
        if inside and _distinct_in_single(values) == len(values):
            continue
        offset = _offset_between(lowest, highest)
        distinct = _distinct_in_single(values - offset)
        if max(abs(lowest - offset), abs(highest - offset)) > SINGLE_MAX:
            continue  # refused by encode, naming the value
        if distinct > _distinct_in_single(values) or not inside:
            column.offset = offset
        if distinct < len(values):
            relative = f" (even relative to {offset!r})" if column.offset else ""
            warnings.append(f"column {column.name}: its {len(values)} distinct values fall on "
                            f"{min(distinct, _distinct_in_single(values))} in single precision{relative}, so the "
                            "tree cannot tell all of them apart; scale the column to keep them apart")
    return warnings


def _number_or_nan(value) -> float:
    try:
        return float(value)
    except (TypeError, ValueError):
        return np.nan


def _offset_between(lowest: float, highest: float) -> float:
    """A number near the middle of the values with few significant bits, so
    that the offset plus a threshold is exact in double precision."""
    middle = lowest / 2 + highest / 2
    spread = highest - lowest
    if spread <= 0 or not math.isfinite(spread):
        return middle
    step = 2.0 ** (math.floor(math.log2(spread)) - 2)
    rounded = round(middle / step) * step
    return rounded if math.isfinite(rounded) else middle


def user_codes(codes: np.ndarray, columns: list[Column]) -> np.ndarray:
    """Codes with every real column back in the user's units."""
    offsets = np.array([c.offset if c.kind == REAL else 0.0 for c in columns])
    return codes + offsets if offsets.any() else codes
