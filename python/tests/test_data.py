"""The codes the core reads, made from the user's columns: whole numeric
columns at once, nominal cells by value."""

import numpy as np
import pytest

from conftest import pd
from silvix import _data


def codes_of(frame):
    return _data.encode(frame, _data.describe(frame))


def test_cells_become_the_codes_of_their_columns():
    frame = pd.DataFrame({
        "size": [1.5, np.nan, -2.0, 7.25, 0.0, 3.0],
        "count": np.array([3, 0, -1, 2**40, 5, 6], dtype=np.int64),
        "wet": [True, False, True, True, False, False],
        "maybe": [True, None, False, True, pd.NA, False],
        # 1 and True are equal keys of a dict, and different values here.
        "mixed": pd.Series([1, True, "a", None, 1, True], dtype=object),
        "colour": pd.Categorical(["red", "blue", None, "red", "blue", "blue"], categories=["red", "blue"]),
    })
    codes = codes_of(frame)
    columns = _data.describe(frame)
    mixed = [_data._value_text(v) for v in columns[4].values]
    expected = np.array([
        [1.5, 3, 1, 1, mixed.index("1"), 0],
        [np.nan, 0, 0, np.nan, mixed.index("true"), 1],
        [-2.0, -1, 1, 0, mixed.index("a"), np.nan],
        [7.25, 2.0**40, 1, 1, np.nan, 0],
        [0.0, 5, 0, np.nan, mixed.index("1"), 1],
        [3.0, 6, 0, 0, mixed.index("true"), 1],
    ])
    np.testing.assert_array_equal(codes, expected)
    # A numpy array takes the same road as a frame.
    numbers = frame[["size", "count"]].to_numpy()
    np.testing.assert_array_equal(_data.encode(numbers, _data.describe(numbers)), expected[:, :2])


@pytest.mark.parametrize("values, message", [
    ([1.0, np.inf], "holds an infinite value"),
    (np.array([1.0, -np.inf], dtype=np.float32), "holds an infinite value"),
    (np.array([1 + 2j, 3j]), "^column x holds complex numbers, which a tree cannot test; give their real"),
    (pd.Series([1.0, None, 2 + 1j], dtype=object), "^column x holds complex numbers"),
])
def test_values_a_tree_cannot_test_are_refused(values, message):
    with pytest.raises(ValueError, match=message):
        codes_of(pd.DataFrame({"x": values}))


def test_an_unknown_nominal_value_is_refused_or_missing():
    fitted = pd.DataFrame({"colour": pd.Series(["red", "blue"], dtype=object)})
    columns = _data.describe(fitted)
    later = pd.DataFrame({"colour": pd.Series(["blue", "green", "red"], dtype=object)})
    with pytest.raises(ValueError, match="unknown to fit"):
        _data.encode(later, columns)
    np.testing.assert_array_equal(_data.encode(later, columns, strict=False),
                                  [[0.0], [np.nan], [1.0]])


def test_codes_decode_to_the_users_columns_and_dtypes():
    frame = pd.DataFrame({
        "size": [1.5, np.nan, -2.0, 7.25],
        "wet": [True, False, True, True],
        "colour": pd.Categorical(["red", "blue", None, "red"], categories=["red", "blue"]),
        "shape": pd.Series(["round", None, "square", "round"], dtype=object),
    })
    columns = _data.describe(frame)
    codes = _data.encode(frame, columns)
    # A nominal column whose missing values are a value of their own decodes
    # that value as missing.
    columns[2].missing_value = True
    codes[1, 2] = 2.0
    decoded = _data.decode(codes, columns, as_frame=True)
    expected = frame.copy()
    expected.loc[1, "colour"] = None
    pd.testing.assert_frame_equal(decoded, expected)
    assert list(decoded["colour"].cat.categories) == ["red", "blue"]


@pytest.mark.parametrize("fitted, later, message", [
    ([1.5, 2.0], ["abc", 1.0], "column x holds 'abc', which is not a number"),
    ([True, False], ["False", True], r"column x holds 'False', which is not a truth value \(True, False, 0 or 1\)"),
    ([True, False], [2, True], r"column x holds 2, which is not a truth value \(True, False, 0 or 1\)"),
])
def test_a_cell_its_column_cannot_hold_is_named(fitted, later, message):
    columns = _data.describe(pd.DataFrame({"x": fitted}))
    with pytest.raises(ValueError, match=f"^{message}$"):
        _data.encode(pd.DataFrame({"x": pd.Series(later, dtype=object)}), columns)


@pytest.mark.parametrize("fitted, later, message", [
    # Two columns of one fitted name: which one the tree reads cannot be told.
    (["size", "wet"], ["size", "wet", "size"], "^the DataFrame has two columns named 'size'; rename one of them$"),
    # Names that print alike are shown as the labels they are.
    ([0, 1], ["0", "1"], r"^X does not hold the columns of fit: missing 0, 1; unknown '0', '1'$"),
    (["size", "wet"], ["size"], "^X does not hold the columns of fit: missing wet$"),
])
def test_columns_that_cannot_be_matched_are_refused_by_name(fitted, later, message):
    columns = _data.describe(pd.DataFrame([[1.0, 2.0]], columns=fitted))
    with pytest.raises(ValueError, match=message):
        _data.match_columns(columns, pd.DataFrame([[1.0] * len(later)], columns=later))
