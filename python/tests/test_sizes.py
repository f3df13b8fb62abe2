"""Sizes that mean what they say, legible m-of-n tests, and any size from one
fit."""

import json
import warnings

import numpy as np
import pandas as pd
import pytest

import silvix
from conftest import make_frame


def rule(frame):
    size = frame["size"].to_numpy()
    return np.where(((size > 5.0) & frame["wet"].fillna(False).to_numpy().astype(bool))
                    | (frame["colour"] == "red").to_numpy() | (size < 1.5), "yes", "no")


def fit(**settings):
    X, _ = make_frame(n=400)
    X_valid, _ = make_frame(n=200, seed=1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return silvix.TreeExtractor(min_sample=200, verbose=False, **settings).fit(rule, X, X_valid), X, X_valid


def mofn_tests_of(extractor):
    """The m-of-n tests of the tree, as their lists of conditions."""
    found = []

    def walk(node):
        split = node.get("split")
        if split is None:
            return
        if split["kind"] == "m_of_n":
            found.append(split["conditions"])
        for child in node["children"]:
            walk(child)
    walk(json.loads(extractor.tree_.to_json())["tree"])
    return found


@pytest.mark.parametrize("settings,internal,leaves", [
    ({"tree_size_limit": 1}, 1, None),
    ({"tree_size_limit": 3}, 3, None),
    ({"max_leaf_nodes": 2}, None, 2),
    ({"max_leaf_nodes": 4}, None, 4),
    ({"tree_size_limit": 2, "max_leaf_nodes": 5}, 2, None),
])
def test_a_size_limit_is_the_size_of_the_tree_that_is_fitted(settings, internal, leaves):
    extractor, _, _ = fit(**settings)
    counts = extractor.tree_.counts
    if internal is not None:
        assert counts["internal_nodes"] == internal
    if leaves is not None:
        assert counts["leaves"] == leaves
    assert "size_limit" in extractor.stop_reason_ or "leaf_limit" in extractor.stop_reason_


def test_a_fit_that_runs_out_of_leaves_says_so():
    X, _ = make_frame(n=200)
    simple = lambda frame: np.where(frame["size"] > 5.0, "yes", "no")  # noqa: E731
    extractor = silvix.TreeExtractor(max_leaf_nodes=10, min_sample=0, verbose=False).fit(simple, X)
    assert extractor.stop_reason_ == "queue_empty"
    assert extractor.tree_.counts["leaves"] == 2


def test_the_progress_bar_counts_the_tests_that_stay(capsys):
    X, _ = make_frame(n=400)
    silvix.TreeExtractor(tree_size_limit=3, min_sample=200, verbose=True).fit(rule, X)
    shown = capsys.readouterr().err.strip().split("\r")[-1]
    assert shown.endswith("3 tests")


@pytest.mark.parametrize("most,one_per_attribute", [(1, True), (2, True), (3, False), (2, False)])
def test_m_of_n_tests_keep_within_the_bounds(most, one_per_attribute):
    extractor, _, _ = fit(tree_size_limit=6, mofn_max_conditions=most, mofn_one_per_attribute=one_per_attribute)
    for conditions in mofn_tests_of(extractor):
        columns = [c["attribute"] for c in conditions]
        intervals = sum(1 for a in set(columns) if columns.count(a) == 2)
        assert len(conditions) - intervals <= most
        if one_per_attribute:
            assert all(columns.count(a) <= 2 for a in columns)


def test_prune_gives_the_tree_a_fit_stopped_there_would_give():
    extractor, X, X_valid = fit(tree_size_limit=8, size_limits="grown")
    curve = extractor.size_curve_
    assert list(curve.columns) == ["expansions", "internal_nodes", "leaves", "conditions", "train_fidelity",
                                   "valid_fidelity"]
    assert list(curve["expansions"]) == list(range(len(curve)))
    assert (np.diff(curve["leaves"]) >= 0).all() and (np.diff(curve["conditions"]) >= 0).all()
    last = curve.iloc[-1]
    assert last["leaves"] == extractor.tree_.counts["leaves"]
    assert last["train_fidelity"] == pytest.approx(extractor.fidelity(X))
    assert last["valid_fidelity"] == pytest.approx(extractor.fidelity(X_valid))
    for n in (1, 3, 5):
        again, _, _ = fit(tree_size_limit=n, size_limits="grown")
        leaves = again.tree_.counts["leaves"]
        pruned = extractor.prune(tree_size_limit=again.tree_.counts["internal_nodes"], max_leaf_nodes=leaves)
        assert pruned.tree_.export_text() == again.tree_.export_text()
        assert pruned.fidelity(X) == pytest.approx(again.fidelity(X))
        assert pruned.tree_.counts["leaves"] <= leaves
    # The extractor itself keeps its tree.
    assert extractor.tree_.counts["leaves"] == last["leaves"]


@pytest.mark.parametrize("bounds,check", [
    ({"max_leaf_nodes": 3}, lambda c: c["leaves"] <= 3),
    ({"max_conditions": 2}, lambda c: c["conditions"] <= 2),
    ({"max_leaf_nodes": 1}, lambda c: c["leaves"] == 1),
])
def test_prune_keeps_within_its_bounds(bounds, check):
    extractor, _, _ = fit(tree_size_limit=6)
    assert check(extractor.prune(**bounds).tree_.counts)


@pytest.mark.parametrize("bounds,message", [
    ({}, "prune needs max_leaf_nodes"),
    ({"max_leaf_nodes": 0}, "no tree of this fit is that small"),
    ({"max_leaf_nodes": -1}, "max_leaf_nodes must be a whole number"),
    ({"max_conditions": 2.5}, "max_conditions must be a whole number"),
])
def test_prune_refuses_what_it_cannot_give(bounds, message):
    extractor, _, _ = fit(tree_size_limit=3)
    with pytest.raises(ValueError, match=message):
        extractor.prune(**bounds)


def test_a_loaded_tree_cannot_be_pruned(tmp_path):
    extractor, _, _ = fit(tree_size_limit=3)
    extractor.save(str(tmp_path / "tree.json"))
    with pytest.raises(ValueError, match="a loaded tree keeps no order"):
        silvix.load(str(tmp_path / "tree.json")).prune(max_leaf_nodes=2)


def test_the_size_curve_is_drawn():
    pytest.importorskip("matplotlib")
    import matplotlib
    matplotlib.use("Agg")
    extractor, _, _ = fit(tree_size_limit=4)
    ax = extractor.plot_size_curve(x="conditions")
    assert ax.get_xlabel() == "conditions"
    assert len(ax.get_lines()) == 2
    with pytest.raises(ValueError, match="x must be"):
        extractor.plot_size_curve(x="depth")


def test_a_tree_counts_an_interval_as_one_condition_wherever_it_shows_its_size():
    # Two thresholds of one column that must both hold are one condition, a < x <= b.
    rng = np.random.default_rng(0)
    X = pd.DataFrame({"c": rng.normal(size=200), "r": rng.normal(size=200)})
    extractor = silvix.TreeExtractor(verbose=False, tree_size_limit=3).fit(
        lambda d: np.where((d["c"] > -0.5) & (d["c"] <= 0.7), "a", "b"), X)
    assert "at least 2 of {c <= 0.7110683, c > -0.5032666}: a" in extractor.tree_.export_text()
    last = extractor.size_curve_.iloc[-1]
    assert (last["internal_nodes"], last["leaves"], last["conditions"]) == (1, 2, 1)
    assert repr(extractor.tree_) == "<silvix.Tree: 1 test, 2 leaves, 1 condition, depth 1>"


class Unpicklable:
    """A model that cannot be pickled (as a lambda or a closure cannot)."""

    def __call__(self, frame):
        return rule(frame)

    def __reduce__(self):
        raise TypeError("cannot pickle an Unpicklable")


@pytest.mark.parametrize("model", [lambda frame: rule(frame), Unpicklable()], ids=["lambda", "unpicklable"])
def test_prune_keeps_the_model_and_the_executor_as_they_are(model):
    import concurrent.futures
    X, _ = make_frame(n=400)
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        extractor = silvix.TreeExtractor(min_sample=200, tree_size_limit=4, verbose=False, executor=pool)
        extractor.fit(model, X)
        pruned = extractor.prune(max_leaf_nodes=2)
        assert pruned.model_ is model and pruned.executor is pool
        assert pruned.fidelity(X) == pytest.approx(np.mean(pruned.predict(X) == rule(X)))
