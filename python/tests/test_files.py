"""Trees saved as JSON read back and predict identically; rules; drawings."""

import os
import shutil
import subprocess

import numpy as np
import pytest

import silvix
from conftest import SOURCE_DIR, make_frame

pytest.importorskip("sklearn")
from sklearn.ensemble import RandomForestClassifier  # noqa: E402


def fitted(variant="silvix"):
    X, y = make_frame(missing_reals=True)

    def rule(frame):
        size = np.nan_to_num(frame["size"].to_numpy(dtype=float), nan=5.0)
        red = frame["colour"].to_numpy(dtype=object) == "red"
        wet = frame["wet"].to_numpy(dtype=object) == True  # noqa: E712
        return np.where((size > 6.0) | (red & wet), 1, 0)
    return silvix.TreeExtractor(variant=variant, tree_size_limit=6, min_sample=200).fit(rule, X), X


@pytest.mark.parametrize("variant", ["silvix", "lo_mofn"])
def test_json_round_trip_predicts_identically(tmp_path, variant):
    extractor, X = fitted(variant)
    path = tmp_path / "tree.json"
    extractor.save(str(path))
    loaded = silvix.TreeExtractor.load(str(path))
    assert loaded.tree_.export_text() == extractor.tree_.export_text()
    assert loaded.tree_.rules() == extractor.tree_.rules()
    assert loaded.tree_.to_json() == extractor.tree_.to_json()
    np.testing.assert_array_equal(loaded.predict(X), extractor.predict(X))
    np.testing.assert_array_equal(loaded.predict_proba(X), extractor.predict_proba(X))
    # The labels keep the model's type.
    assert loaded.predict(X).dtype == extractor.predict(X).dtype
    assert list(loaded.classes_) == [0, 1]
    with pytest.raises(ValueError, match="fidelity needs the model"):
        loaded.fidelity(X)


def test_rules_cover_every_leaf_once():
    extractor, X = fitted()
    rules = extractor.tree_.rules()
    assert len(rules) == extractor.tree_.counts["leaves"]
    assert all(r.startswith(f"Rule {i + 1}: if ") and " then " in r for i, r in enumerate(rules))


def test_bad_tree_files_are_refused_with_the_file_named(tmp_path):
    path = tmp_path / "broken.json"
    path.write_text('{"format": "silvix tree", "version": 1, "attributes": []}')
    with pytest.raises(silvix.SilvixError, match="broken.json: a tree needs at least one attribute"):
        silvix.load(str(path))
    path.write_text("not json")
    with pytest.raises(silvix.SilvixError, match="broken.json: not a tree file"):
        silvix.load(str(path))


def test_the_drawing_labels_edges_and_leaves(tmp_path):
    extractor, _ = fitted()
    dot = extractor.tree_.to_dot()
    assert dot.startswith("digraph tree\n{\n")
    assert '[label="true"]' in dot and '[label="false"]' in dot
    assert 'label="1\\n' in dot or 'label="0\\n' in dot
    if shutil.which("dot") is None:
        with pytest.raises(RuntimeError, match="dot is not installed"):
            extractor.tree_.plot()
        return
    svg = extractor.tree_.plot(str(tmp_path / "tree.svg"))
    assert "<svg" in svg and (tmp_path / "tree.svg").exists()
    png = extractor.tree_.plot(str(tmp_path / "tree.png"), format="png")
    assert png[:4] == b"\x89PNG"


def test_a_console_saved_tree_loads_in_the_package(tmp_path):
    binary = os.environ.get("SILVIX_BINARY")
    if not binary:
        pytest.skip("SILVIX_BINARY is not set")
    example = os.path.join(SOURCE_DIR, "examples", "iris")
    for name in ("iris.attr", "iris.train", "iris.net", "iris.wgt"):
        shutil.copy(os.path.join(example, name), tmp_path)
    (tmp_path / "cmd").write_text(
        "get attributes iris.attr\nget training_examples iris.train\nget network iris\n"
        "set activation_function tanh hidden\nset activation_function linear output\n"
        "set classification_function one_of_N\nset tree_size_limit 4\nset min_sample 100\n"
        "lo_mofn\nset tree_text legible\nprint_tree\nsave tree tree.json\nsave rules rules.txt\nquit\n")
    done = subprocess.run([binary, "cmd"], cwd=tmp_path, capture_output=True, text=True, check=True)
    loaded = silvix.load(str(tmp_path / "tree.json"))
    assert loaded.tree_.export_text() in done.stdout
    assert "\n".join(loaded.tree_.rules()) + "\n" == (tmp_path / "rules.txt").read_text()
    assert [c.name for c in loaded.tree_.columns][:2] == ["sepal_length_(cm)", "sepal_width_(cm)"]
    # A nominal class of the console reads back as its value names.
    X = np.array([[5.0, 3.4, 1.5, 0.2], [6.5, 3.0, 5.5, 2.0]])
    assert list(loaded.predict(X)) == ["setosa", "virginica"]


def test_a_package_saved_tree_loads_in_the_console(tmp_path):
    binary = os.environ.get("SILVIX_BINARY")
    if not binary:
        pytest.skip("SILVIX_BINARY is not set")
    extractor, _ = fitted()
    extractor.save(str(tmp_path / "tree.json"))
    (tmp_path / "a.attr").write_text("size r\nwet b\ncolour n blue green red\nclass n 0 1\n")
    (tmp_path / "cmd").write_text("get attributes a.attr\nget tree tree.json\nprint_tree\nsave rules r.txt\nquit\n")
    done = subprocess.run([binary, "cmd"], cwd=tmp_path, capture_output=True, text=True, check=True)
    classic = extractor.tree_.export_text(tree_text="classic")
    assert done.stdout == "\nInduced decision tree:\n----------------------\n" + classic + "\n\n"
    assert (tmp_path / "r.txt").read_text() == "\n".join(extractor.tree_.rules(tree_text="classic")) + "\n"
    # Attributes of another problem are refused, naming the difference.
    (tmp_path / "a.attr").write_text("size r\nwet b\ncolour n blue green\nclass n 0 1\n")
    done = subprocess.run([binary, "cmd"], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 1
    assert done.stderr == ("silvix: tree.json: the tree does not fit the loaded attributes: "
                           "attribute 3 (colour) has other values in the tree than here\n")
