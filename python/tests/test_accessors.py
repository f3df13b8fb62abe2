"""What a scikit-learn user asks of a fitted tree: its size, the leaf and path
of each row, the weight of each column, the class order of predict_proba."""

import json

import numpy as np
import pytest

import silvix
from test_display import CHURN, leaf, rows

pd = pytest.importorskip("pandas")


@pytest.fixture
def churn():
    return silvix.Tree.from_json(json.dumps(CHURN))


def test_size_and_depth(churn):
    assert (churn.get_depth(), churn.get_n_leaves(), churn.n_leaves, churn.node_count) == (3, 6, 6, 10)
    single = silvix.Tree.from_json(json.dumps(dict(CHURN, tree=leaf(1, [1, 2], [0, 0]))))
    assert (single.get_depth(), single.get_n_leaves(), single.node_count) == (0, 1, 1)
    np.testing.assert_array_equal(single.feature_importances_, [0, 0, 0, 0])


# tenure, monthly_charges, senior, contract -> leaf, the nodes on the path
PATHS = [
    ((10, 50, False, "month"), 1, [0, 1]),
    ((1, 90, False, "month"), 5, [0, 2, 3, 5]),
    ((1, 80, False, "month"), 4, [0, 2, 3, 4]),
    ((1, 80, False, "one_year"), 6, [0, 2, 6]),
    ((1, 80, True, "two_year"), 8, [0, 2, 7, 8]),
    ((1, 80, False, "two_year"), 9, [0, 2, 7, 9]),
    # One condition holds and the contract is unknown: the root cannot tell,
    # and 0.62 of the row goes to its first leaf.
    ((1, 50, False, None), 1, [0, 1, 2, 3, 4, 6, 7, 9]),
    # No condition holds but the contract is unknown: fewer than 2 can hold,
    # and the contract test spreads it, 0.737 month, 0.105 one_year, 0.158 two_year.
    ((1, 90, True, None), 5, [0, 2, 3, 5, 6, 7, 8]),
]


def test_apply_and_decision_path_follow_each_row(churn):
    X = rows(*[values for values, _, _ in PATHS])
    np.testing.assert_array_equal(churn.apply(X), [leaf_number for _, leaf_number, _ in PATHS])
    path = churn.decision_path(X)
    assert path.shape == (len(PATHS), 10) and path.format == "csr" and path.dtype == np.int64
    for i, (_, _, nodes) in enumerate(PATHS):
        assert sorted(path[i].indices.tolist()) == nodes and path[i].data.tolist() == [1] * len(nodes)


def test_the_leaf_of_a_row_predicts_its_class(churn):
    X = rows(*[values for values, _, _ in PATHS[:6]])
    classes = {1: "stay", 4: "churn", 5: "stay", 6: "churn", 8: "churn", 9: "stay"}
    assert [classes[n] for n in churn.apply(X)] == list(churn.predict(X))


def test_feature_importances_share_the_impurity_the_tests_take_away(churn):
    def mass(*cases):  # n times the Gini impurity of the cases
        return sum(cases) - sum(c * c for c in cases) / sum(cases)
    root = mass(30, 70) - mass(2, 60) - mass(28, 10)          # over its three conditions
    contract = mass(28, 10) - mass(21, 7) - mass(2.5, 1.5) - mass(4.5, 1.5)
    month = mass(21, 7) - mass(20, 3) - mass(1, 4)             # monthly_charges
    senior = mass(4.5, 1.5) - mass(4, 0) - mass(0.5, 1.5)
    expected = np.array([root / 3, root / 3 + month, senior, root / 3 + contract])
    np.testing.assert_allclose(churn.feature_importances_, expected / expected.sum())
    assert churn.feature_importances_.sum() == pytest.approx(1.0)


def rule(data):
    size = np.nan_to_num(data["size"].to_numpy(dtype=float), nan=5.0)
    return np.where((size > 5.0) & (data["wet"].to_numpy(dtype=bool)), "yes", "no")


def test_the_extractor_has_the_accessors_of_a_fitted_tree(frame):
    X, _ = frame
    extractor = silvix.TreeExtractor(tree_size_limit=4, min_sample=200).fit(rule, X)
    tree = extractor.tree_
    assert extractor.n_leaves_ == extractor.get_n_leaves() == tree.counts["leaves"] >= 2
    assert extractor.get_depth() == tree.get_depth() >= 1
    importances = extractor.feature_importances_
    assert importances.shape == (3,) and importances.sum() == pytest.approx(1.0) and (importances >= 0).all()
    assert importances[[0, 1]].sum() > 0.9
    complete = X.dropna()
    leaves = extractor.apply(complete)
    path = extractor.decision_path(complete)
    # A frame's columns are taken by name, as predict takes them.
    reordered = complete[list(reversed(complete.columns))]
    np.testing.assert_array_equal(extractor.apply(reordered), leaves)
    assert (extractor.decision_path(reordered) != path).nnz == 0
    assert (path[np.arange(len(complete)), leaves] == 1).all() and (path[:, 0].toarray() == 1).all()
    frame_rules = extractor.rules(as_frame=True)
    # A complete row takes one path, to one leaf.
    assert (np.asarray(path[:, frame_rules["leaf"].to_numpy()].sum(axis=1)).ravel() == 1).all()
    assert (np.asarray(path.sum(axis=1)).ravel() <= extractor.get_depth() + 1).all()
    assert sorted(set(leaves)) <= sorted(frame_rules["leaf"])
    by_leaf = dict(zip(frame_rules["leaf"], frame_rules["class"]))
    assert [by_leaf[n] for n in leaves] == list(extractor.predict(complete))
    assert extractor.rules() == tree.rules()


def test_an_unfitted_extractor_has_no_tree_attributes():
    extractor = silvix.TreeExtractor()
    assert not hasattr(extractor, "n_leaves_") and not hasattr(extractor, "feature_importances_")
    with pytest.raises(ValueError, match="not fitted"):
        extractor.apply(pd.DataFrame({"size": [1.0]}))
    with pytest.raises(ValueError, match="not fitted"):
        extractor.get_depth()


def test_predict_proba_columns_follow_classes(frame):
    X, _ = frame
    # The model's classes in an order of its own.
    extractor = silvix.TreeExtractor(tree_size_limit=4, min_sample=200).fit(rule, X, classes=["yes", "no"])
    assert list(extractor.classes_) == ["yes", "no"]
    proba = extractor.predict_proba(X)
    assert proba.shape == (len(X), 2)
    np.testing.assert_allclose(proba.sum(axis=1), 1.0)
    clear = np.abs(proba[:, 0] - proba[:, 1]) > 1e-9
    np.testing.assert_array_equal(np.asarray(extractor.classes_)[proba.argmax(axis=1)][clear],
                                  extractor.predict(X)[clear])
    pytest.importorskip("sklearn")
    from sklearn.tree import DecisionTreeClassifier
    y = rule(X)
    model = DecisionTreeClassifier(max_depth=3, random_state=0).fit(X[["size"]].fillna(5.0), y)
    fitted = silvix.TreeExtractor(tree_size_limit=3, min_sample=100).fit(
        lambda data: model.predict(data[["size"]].fillna(5.0)), X[["size"]], classes=list(model.classes_))
    assert list(fitted.classes_) == list(model.classes_) == ["no", "yes"]
    p = fitted.predict_proba(X[["size"]])
    np.testing.assert_array_equal(np.asarray(fitted.classes_)[p.argmax(axis=1)], fitted.predict(X[["size"]]))
