"""A tree read back, by load, pickle, joblib or another process, predicts
exactly as the extractor that made it; a tree file of the console reads rows
as the console does; an edited or broken package record is refused."""

import copy
import json
import os
import pickle
import re
import shutil
import subprocess
import sys
import warnings

import numpy as np
import pytest

import silvix
from conftest import SOURCE_DIR, make_frame, pd

pytest.importorskip("sklearn")
from sklearn.neural_network import MLPClassifier  # noqa: E402


def rule(frame):
    size = np.nan_to_num(frame["size"].to_numpy(dtype=float), nan=5.0)
    colour = frame["colour"].to_numpy(dtype=object)
    wet = frame["wet"].to_numpy(dtype=object)
    # Missing values are answers of their own: the tree must route them so.
    return np.where((size > 6.0) | (colour == "red") | pd.isna(colour) | pd.isna(wet), "yes", "no")


def frame_with_missing(n=300, seed=0):
    X, _ = make_frame(n, seed, missing_reals=True)
    X["wet"] = X["wet"].astype(object)
    X.loc[np.random.default_rng(seed + 7).random(n) < 0.1, "wet"] = None
    return X


def network():
    X, y = make_frame()
    D = pd.get_dummies(X, columns=["colour"], dummy_na=True).astype(float)
    return MLPClassifier(hidden_layer_sizes=(5,), max_iter=2000, random_state=0).fit(D, y), X


class PositionModel:
    """A model (picklable) that answers positions in classes=."""

    def __call__(self, frame):
        return (rule(frame) == "yes").astype(int)


def fits():
    """(name, fitted extractor, X) for every setting that changes how a tree reads rows."""
    X = frame_with_missing()
    cases = []
    for variant in ("silvix", "lo_mofn", "disjunctive"):
        for missing in ("fractional", "value"):
            extractor = silvix.TreeExtractor(variant=variant, missing_values=missing, tree_size_limit=6,
                                             min_sample=150, verbose=False).fit(rule, X)
            cases.append((f"{variant}, missing {missing}", extractor, X))
    model, X_net = network()
    for missing in ("fractional", "value"):
        cases.append((f"network, missing {missing}",
                      silvix.TreeExtractor(missing_values=missing, tree_size_limit=4, min_sample=150,
                                           verbose=False).fit(model, X_net), X_net))
    cases.append(("class positions", silvix.TreeExtractor(tree_size_limit=4, min_sample=150, verbose=False).fit(
        PositionModel(), X, classes=["no", "yes"]), X))
    return cases


FITS = fits()


def loaded_by_file(extractor, tmp_path):
    extractor.save(str(tmp_path / "tree.json"))
    return silvix.TreeExtractor.load(str(tmp_path / "tree.json"))


def loaded_by_pickle(extractor, tmp_path):
    return pickle.loads(pickle.dumps(extractor))


def loaded_by_joblib(extractor, tmp_path):
    joblib = pytest.importorskip("joblib")
    joblib.dump(extractor, tmp_path / "e.joblib")
    return joblib.load(tmp_path / "e.joblib")


def loaded_by_deepcopy(extractor, tmp_path):
    return copy.deepcopy(extractor)


@pytest.mark.parametrize("name, extractor, X", FITS, ids=[c[0] for c in FITS])
@pytest.mark.parametrize("how", [loaded_by_file, loaded_by_pickle, loaded_by_joblib, loaded_by_deepcopy],
                         ids=["file", "pickle", "joblib", "deepcopy"])
def test_a_tree_read_back_predicts_as_it_did(name, extractor, X, how, tmp_path):
    again = how(extractor, tmp_path)
    np.testing.assert_array_equal(again.predict(X), extractor.predict(X))
    np.testing.assert_array_equal(again.predict_proba(X), extractor.predict_proba(X))
    assert again.tree_.export_text() == extractor.tree_.export_text()
    assert again.tree_.to_json() == extractor.tree_.to_json()
    np.testing.assert_array_equal(again.classes_, extractor.classes_)
    if how is not loaded_by_file:
        assert again.fidelity(X) == extractor.fidelity(X)


@pytest.mark.parametrize("name, extractor, X", FITS, ids=[c[0] for c in FITS])
@pytest.mark.parametrize("how", [loaded_by_pickle, loaded_by_joblib, loaded_by_deepcopy],
                         ids=["pickle", "joblib", "deepcopy"])
def test_a_tree_read_back_prunes_as_it_did(name, extractor, X, how, tmp_path):
    again = how(extractor, tmp_path)
    pd.testing.assert_frame_equal(again.size_curve_, extractor.size_curve_)
    for leaves in sorted(set(extractor.size_curve_["leaves"])):
        pruned, pruned_again = extractor.prune(max_leaf_nodes=leaves), again.prune(max_leaf_nodes=leaves)
        assert pruned_again.tree_.export_text() == pruned.tree_.export_text()
        assert pruned_again.fidelity(X) == pruned.fidelity(X)
    # A pruned extractor, read back, prunes further.
    smaller = how(extractor.prune(max_leaf_nodes=extractor.n_leaves_ - 1), tmp_path)
    assert smaller.prune(max_leaf_nodes=1).tree_.n_leaves == 1


def test_missing_values_as_values_keep_their_branch_after_a_save(tmp_path):
    X = frame_with_missing()
    extractor = silvix.TreeExtractor(missing_values="value", tree_size_limit=6, min_sample=150,
                                     verbose=False).fit(rule, X)
    assert "?" in extractor.tree_.export_text()
    loaded = loaded_by_file(extractor, tmp_path)
    missing = (X["colour"].isna() | X["wet"].isna()).to_numpy()
    np.testing.assert_array_equal(loaded.predict(X)[missing], extractor.predict(X)[missing])
    assert np.mean(loaded.predict(X) == rule(X)) == extractor.fidelity(X) > 0.9


def test_an_extractor_pickles_in_another_process(tmp_path):
    extractor, X = FITS[7][1], FITS[7][2]
    (tmp_path / "e.pickle").write_bytes(pickle.dumps(extractor))
    X.to_pickle(tmp_path / "X.pickle")
    script = ("import pickle, sys, pandas as pd\n"
              "e = pickle.load(open(sys.argv[1], 'rb'))\n"
              "print(list(e.predict(pd.read_pickle(sys.argv[2]))), e.fidelity(pd.read_pickle(sys.argv[2])))\n")
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path / "e.pickle"), str(tmp_path / "X.pickle")],
                          capture_output=True, text=True, check=True, env=dict(os.environ))
    assert done.stdout.strip() == f"{list(extractor.predict(X))} {extractor.fidelity(X)}"


def test_a_model_that_does_not_pickle_is_named():
    X = frame_with_missing()
    extractor = silvix.TreeExtractor(tree_size_limit=2, min_sample=100, verbose=False).fit(
        lambda frame: rule(frame), X)
    with pytest.raises(pickle.PicklingError, match=r"model_ \(a function\) cannot be pickled.*pickle tree_"):
        pickle.dumps(extractor)
    # The tree alone does, and a deep copy keeps the model as it is.
    tree = pickle.loads(pickle.dumps(extractor.tree_))
    np.testing.assert_array_equal(tree.predict(X), extractor.predict(X))
    assert copy.deepcopy(extractor).fidelity(X) == extractor.fidelity(X)


def console_tree(tmp_path, missing):
    """A tree the console saved from a problem with missing values, its
    correctness on its training examples, and those examples as a frame."""
    binary = os.environ.get("SILVIX_BINARY")
    if not binary:
        pytest.skip("SILVIX_BINARY is not set")
    fixtures = os.path.join(SOURCE_DIR, "tests", "e2e", "fixtures", "miss")
    for name in os.listdir(fixtures):
        shutil.copy(os.path.join(fixtures, name), tmp_path)
    (tmp_path / "cmd").write_text(
        "get attributes miss.attr\nget training_examples miss.train\nget network miss\n"
        "set activation_function tanh hidden\nset activation_function linear output\n"
        "set classification_function threshold_zero\nset min_sample 100\nset tree_size_limit 4\n"
        f"set missing_values {missing}\nsilvix\nsave tree tree.json\ntest_correctness\nquit\n")
    done = subprocess.run([binary, "cmd"], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    correct = int(re.search(r"Training Set Correctness: (\d+)/", done.stdout).group(1))
    rows = [line.split()[1:] for line in (tmp_path / "miss.train").read_text().splitlines()]
    value = lambda v: None if v == "?" else v  # noqa: E731
    X = pd.DataFrame({"colour": [value(r[0]) for r in rows], "size": [value(r[1]) for r in rows],
                      "flag": [None if r[2] == "?" else r[2] == "true" for r in rows],
                      "x": [np.nan if r[3] == "?" else float(r[3]) for r in rows]})
    return tmp_path / "tree.json", X, np.array([r[4] for r in rows]), correct


@pytest.mark.parametrize("missing", ["fractional", "value"])
def test_a_console_tree_reads_rows_as_the_console(tmp_path, missing):
    path, X, y, correct = console_tree(tmp_path, missing)
    loaded = silvix.load(str(path))
    assert ("?" in loaded.tree_.export_text()) == (missing == "value")
    assert int(np.sum(loaded.predict(X) == y)) == correct
    # Read back after the package saved it, the same.
    loaded.save(str(tmp_path / "again.json"))
    assert int(np.sum(silvix.load(str(tmp_path / "again.json")).predict(X) == y)) == correct


def edited(text, change):
    document = json.loads(text)
    change(document["package"])
    return json.dumps(document)


def _swap_values(block):
    block["columns"][2]["values"].reverse()


def _kind(block):
    block["columns"][0]["kind"] = "boolean"


def _classes(block):
    block["classes"].reverse()


def _rename(block):
    block["columns"][1]["name"] = "dry"


EDITS = [
    (lambda b: b.pop("columns"), r"package block has no list \"columns\""),
    (lambda b: b.update(columns={}), r"package block has no list \"columns\""),
    (lambda b: b["columns"][1].pop("kind"), r"package block's column 2 has no \"kind\""),
    (lambda b: b["columns"].__setitem__(0, [1, 2]), r"package block's column 1 is not an object"),
    (lambda b: b["columns"][0].update(kind="text"), r"column 1 \(size\) has the unknown kind 'text'"),
    (lambda b: b["columns"][0].update(name=3), r"column 1 has a \"name\" of the wrong type"),
    (lambda b: b["columns"][0].update(numpy_dtype="Int99"), r"column 1 \(size\) has the unknown numpy_dtype"),
    (lambda b: b.update(classes="yes"), r"package block has no list \"classes\""),
    (_swap_values, r"the package's columns do not fit the tree: attribute 3 \(colour\) has other values"),
    (_kind, r"the package's columns do not fit the tree: attribute 1 \(size\) is real in the tree, boolean here"),
    (lambda b: b["columns"][0].update(kind="nominal"), r"column 1 \(size\) is nominal without values"),
    (_classes, r"the package's classes \['yes', 'no'\] are not the tree's classes \['no', 'yes'\]"),
    (_rename, r"the package's columns do not fit the tree: attribute 2 is wet in the tree, dry here"),
]


@pytest.mark.parametrize("change, message", EDITS)
def test_a_broken_or_edited_package_block_is_refused(tmp_path, change, message):
    extractor = FITS[0][1]
    path = tmp_path / "tree.json"
    path.write_text(edited(extractor.tree_.to_json(), change))
    with pytest.raises(silvix.SilvixError, match="tree.json: .*" + message):
        silvix.load(str(path))


BROKEN_TEXTS = [
    ("\ufeff{}", r"not a tree file: unexpected UTF-8 byte-order mark \(save the file without one\) on line 1"),
    ('{"format": \u00e9}', r"not a tree file: unexpected byte 0xC3 \(not ASCII\) on line 1"),
    (b'{"format": "\xff"}', r"line 1 holds the byte 0xff, which is not UTF-8"),
]


@pytest.mark.parametrize("text, message", BROKEN_TEXTS)
def test_a_tree_file_of_broken_text_is_refused_in_one_line(tmp_path, text, message):
    path = tmp_path / "tree.json"
    if isinstance(text, bytes):
        path.write_bytes(text)
    else:
        path.write_text(text, encoding="utf-8")
    with pytest.raises(silvix.SilvixError, match="tree.json: " + message):
        silvix.load(str(path))


@pytest.mark.parametrize("escape", ["\\ud800", "\\udc00", "\\uDBFF"])
def test_a_lone_surrogate_in_a_name_is_refused(tmp_path, escape):
    text = FITS[0][1].tree_.to_json().replace('"size"', '"size' + escape + '"')
    (tmp_path / "tree.json").write_text(text)
    with pytest.raises(silvix.SilvixError, match=r"tree.json: not a tree file: lone surrogate \\u[dD][0-9a-fA-F]{3} "
                                                 r"in a string \(half of a pair, which is no character\) on line \d+"):
        silvix.load(str(tmp_path / "tree.json"))
    # A pair is a character.
    (tmp_path / "tree.json").write_text(text.replace(escape, "\\ud83d\\ude00"))
    assert silvix.load(str(tmp_path / "tree.json")).tree_.columns[0].name == "size\U0001f600"


# The deepest nesting the core's reader takes (the console's limit).
CORE_NESTING_LIMIT = silvix._core.json_nesting_limit


def deep_tree(depth):
    """A saved tree: a chain of `depth` tests on one column."""
    text = FITS[1][1].tree_.to_json()
    leaf = ('{"majority_class": 0, "class_weight": [1, 0], "total_weight": 1, "sample_class_count": [0, 0], '
            '"sample_count": 0')
    chain = leaf + "}"
    for level in range(depth):
        chain = (leaf + f', "split": {{"kind": "real", "attribute": 0, "threshold": {level}}}, '
                 f'"branch_fraction": [0.5, 0.5], "children": [{chain}, {leaf}}}]}}')
    start = text.index('"tree": ') + len('"tree": ')
    return text[:start] + chain + text[text.index(',\n "package"'):]


def test_a_tree_as_deep_as_the_core_reads_loads(tmp_path):
    # Two levels a test (its children and the child), four for the document,
    # the root and the deepest leaf's lists.
    deepest = (CORE_NESTING_LIMIT - 4) // 2
    (tmp_path / "deep.json").write_text(deep_tree(deepest))
    loaded = silvix.load(str(tmp_path / "deep.json"))
    assert loaded.tree_.counts["internal_nodes"] == deepest
    assert list(loaded.predict(frame_with_missing().iloc[:3])) == [loaded.classes_[0]] * 3
    again = pickle.loads(pickle.dumps(loaded.tree_))
    assert again.counts == loaded.tree_.counts
    (tmp_path / "deeper.json").write_text(deep_tree(deepest + 1))
    with pytest.raises(silvix.SilvixError, match=f"deeper.json: not a tree file: nesting deeper than {CORE_NESTING_LIMIT} levels"):
        silvix.load(str(tmp_path / "deeper.json"))


def test_a_torch_extractor_pickles_with_its_input_transform_and_names_one_that_does_not():
    torch = pytest.importorskip("torch")
    from sklearn.preprocessing import StandardScaler
    torch.manual_seed(0)
    X, _ = make_frame()
    numeric = X[["size"]].assign(wet=X["wet"].astype(float))
    y = (numeric["size"] > 5).to_numpy()
    scaler = StandardScaler().fit(numeric)
    model = torch.nn.Sequential(torch.nn.Linear(2, 4), torch.nn.Tanh(), torch.nn.Linear(4, 2))
    optimiser = torch.optim.Adam(model.parameters(), lr=0.05)
    inputs = torch.tensor(scaler.transform(numeric), dtype=torch.float32)
    for _ in range(200):
        optimiser.zero_grad()
        torch.nn.functional.cross_entropy(model(inputs), torch.tensor(y.astype(int))).backward()
        optimiser.step()
    for transform in (scaler, lambda rows: (rows - scaler.mean_) / scaler.scale_):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            extractor = silvix.TreeExtractor(tree_size_limit=3, min_sample=100, verbose=False).fit(
                model, numeric, classes=["small", "large"], input_transform=transform)
        if isinstance(transform, StandardScaler):
            again = pickle.loads(pickle.dumps(extractor))
            np.testing.assert_array_equal(again.predict(numeric), extractor.predict(numeric))
            assert again.fidelity(numeric) == extractor.fidelity(numeric) > 0.9
        else:
            with pytest.raises(pickle.PicklingError, match=r"input_transform of fit \(a function\) cannot be pickled"):
                pickle.dumps(extractor)


@pytest.mark.parametrize("frame", [
    pd.DataFrame({"a\ud800": [0.0, 1.0] * 20, "b": [1.0, 2.0] * 20}),
    pd.DataFrame({"a": ["x\udc00", "y"] * 20, "b": [1.0, 2.0] * 20}),
])
def test_a_lone_surrogate_in_a_column_is_refused_before_the_extraction(frame):
    with pytest.raises(ValueError, match=r"holds U\+D[8C]00, half of a surrogate pair, which is no character"):
        silvix.TreeExtractor(tree_size_limit=2, min_sample=10).fit(lambda d: np.zeros(len(d), dtype=int), frame,
                                                                     classes=["no", "yes"])
