"""Numbers mean what the user gave, pandas' nullable dtypes work as their
numpy counterparts, every setting is checked before the model is called, the
extractor follows scikit-learn's conventions, and saves replace a file whole."""

import os
import re
import stat
import warnings

import numpy as np
import pytest

import silvix
from conftest import make_frame, pd


def fit(model, X, **settings):
    settings = {"tree_size_limit": 3, "min_sample": 100, "verbose": False, **settings}
    return silvix.TreeExtractor(**settings).fit(model, X)


# -- precision -------------------------------------------------------------------
STAMPS = np.arange(1_700_000_000, 1_700_000_101)
PRECISE = [
    # (name, values, the model's cut)
    ("timestamps", STAMPS.astype(np.int64), 1_700_000_050),
    ("timestamps as floats", STAMPS.astype(np.float64), 1_700_000_050.0),
    ("timestamps shifted", (STAMPS - 1_700_000_000).astype(np.int64), 50),
    ("fine fractions near a large number", 1e9 + np.arange(101) * 0.25, 1e9 + 12.6),
    ("beyond single precision, narrow", 1e39 + np.arange(101) * 1e33, 1e39 + 50.5e33),
    ("negative identifiers", -(2 ** 40) + np.arange(101) * 3, -(2 ** 40) + 151),
]


@pytest.mark.parametrize("name, values, cut", PRECISE, ids=[p[0] for p in PRECISE])
def test_a_column_single_precision_cannot_tell_apart_is_rebased(name, values, cut, tmp_path):
    X = pd.DataFrame({"v": values})
    model = lambda frame: np.where(frame["v"].to_numpy() > cut, "late", "early")  # noqa: E731
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        extractor = fit(model, X)
    assert extractor.fidelity(X) == 1.0
    # The threshold is shown and saved in the user's units.
    saved = extractor.tree_.to_json()
    threshold = float(saved.split('"threshold": ')[1].split(",")[0].split("}")[0])
    assert values[values <= cut].max() <= threshold < values[values > cut].min()
    extractor.save(str(tmp_path / "tree.json"))
    loaded = silvix.load(str(tmp_path / "tree.json"))
    np.testing.assert_array_equal(loaded.predict(X), extractor.predict(X))
    assert loaded.tree_.export_text() == extractor.tree_.export_text()
    # A tree cut from the fit keeps the column's offset.
    pruned = extractor.prune(tree_size_limit=1)
    assert pruned.tree_.export_text() == extractor.tree_.export_text()
    assert pruned.tree_.to_json() == saved


def test_a_network_reads_rebased_values_in_the_users_units():
    pytest.importorskip("sklearn")
    from sklearn.neural_network import MLPClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    rng = np.random.default_rng(0)
    # Quarters near ten million: single precision holds whole numbers there.
    X = pd.DataFrame({"v": 1e7 + rng.integers(0, 400, 400) * 0.25, "w": rng.normal(size=400)})
    model = make_pipeline(StandardScaler(), MLPClassifier(hidden_layer_sizes=(4,), max_iter=3000, random_state=0))
    model.fit(X, np.where(X["v"] > 1e7 + 50, "hi", "lo"))
    extractor = fit(model, X, min_sample=200)
    assert extractor.tree_.columns[0].offset != 0
    assert extractor.fidelity(X) == 1.0


COLLAPSING = [
    ("tiny values", np.array([1e-310, 2e-310, 3e-310, 4e-310] * 30),
     r"column v: its 4 distinct values fall on 1 in single precision"),
    ("a wide column at full precision", np.concatenate([[0.0, 1e9], 1e9 + np.arange(1, 60) * 1e-6]),
     r"column v: its 61 distinct values fall on \d+ in single precision"),
]


@pytest.mark.parametrize("name, values, message", COLLAPSING, ids=[c[0] for c in COLLAPSING])
def test_values_that_collapse_even_so_are_warned_of(name, values, message):
    X = pd.DataFrame({"v": values})
    with pytest.warns(UserWarning, match=message):
        fit(lambda frame: np.where(frame["v"] > values.mean(), "a", "b"), X)


@pytest.mark.parametrize("value", [1e308, 1e39, -1e39])
def test_a_value_outside_single_precision_is_refused_naming_the_column(value):
    X = pd.DataFrame({"v": [0.0, 1.0, value] * 20})
    with pytest.raises(ValueError, match=re.escape(f"column v holds {value!r}, which is outside the single-precision "
                                                   "range")):
        fit(lambda frame: np.where(frame["v"] > 0.5, "a", "b"), X)


def test_the_console_reading_of_a_rebased_tree_is_the_users_number(tmp_path):
    X = pd.DataFrame({"v": STAMPS.astype(np.int64)})
    extractor = fit(lambda frame: np.where(frame["v"] > 1_700_000_050, "late", "early"), X)
    assert "v <= 1700000050.5:" in extractor.tree_.export_text()
    assert "v <= 1700000050.500000" in extractor.tree_.export_text(tree_text="classic")
    assert "1700000050.5" in extractor.tree_.to_json()


# -- pandas' extension dtypes ------------------------------------------------------
def _numbers(series):
    return series.astype("Float64").fillna(-1).to_numpy(dtype=float)


N = 240
RNG = np.random.default_rng(4)
DIGITS = RNG.integers(0, 10, N)
GAPS = RNG.random(N) < 0.1
EXTENSIONS = [
    ("Int64", pd.array(DIGITS, dtype="Int64"), lambda s: _numbers(s) > 4),
    ("Int64 with NA", pd.array([None if g else int(d) for g, d in zip(GAPS, DIGITS)], dtype="Int64"),
     lambda s: _numbers(s) > 4),
    ("UInt8", pd.array(DIGITS, dtype="UInt8"), lambda s: _numbers(s) > 4),
    ("Int32 with NA", pd.array([None if g else int(d) for g, d in zip(GAPS, DIGITS)], dtype="Int32"),
     lambda s: _numbers(s) > 4),
    ("Float64 with NA", pd.array([None if g else d / 2 for g, d in zip(GAPS, DIGITS)], dtype="Float64"),
     lambda s: _numbers(s) > 2),
    ("boolean with NA", pd.array([None if g else bool(d > 4) for g, d in zip(GAPS, DIGITS)], dtype="boolean"),
     lambda s: s.fillna(False).to_numpy(dtype=bool)),
    ("string with NA", pd.array([None if g else f"s{d}" for g, d in zip(GAPS, DIGITS)], dtype="string"),
     lambda s: s.isin(["s7", "s8", "s9"]).to_numpy(dtype=bool)),
    ("category with NA", pd.Categorical([None if g else f"c{d}" for g, d in zip(GAPS, DIGITS)]),
     lambda s: s.isin(["c7", "c8", "c9"]).to_numpy(dtype=bool)),
]


@pytest.mark.parametrize("name, column, rule", EXTENSIONS, ids=[e[0] for e in EXTENSIONS])
def test_pandas_extension_dtypes_work_as_their_numpy_counterparts(name, column, rule, tmp_path):
    X = pd.DataFrame({"v": column, "w": RNG.normal(size=N)})
    seen = []

    def model(frame):
        # The model is handed the dtype it was fitted on.
        seen.append(str(frame["v"].dtype))
        return np.where(rule(frame["v"]), "yes", "no")

    extractor = fit(model, X, tree_size_limit=4)
    assert set(seen) == {str(X["v"].dtype)}
    assert extractor.fidelity(X) == 1.0
    extractor.save(str(tmp_path / "tree.json"))
    np.testing.assert_array_equal(silvix.load(str(tmp_path / "tree.json")).predict(X), extractor.predict(X))


# -- settings --------------------------------------------------------------------
REFUSED = [
    ({"tree_size_limit": -1}, "tree_size_limit must be at least 0"),
    ({"validation_stop": -1}, "validation_stop must be at least 0"),
    ({"patience_counter": -2}, "patience_counter must be at least 0"),
    ({"stop_depth": -5}, "stop_depth must be at least 0"),
    ({"patience_threshold": -0.5}, "patience_threshold must be at least 0"),
    ({"mofn_level": 7.0}, r"mofn_level must be in \[0, 1\]"),
    ({"beam_width": 0}, "beam_width must be at least 1"),
    ({"min_sample": -3}, "min_sample must be at least 0"),
    ({"min_objects": -1.0}, "min_objects must be at least 0.0"),
    ({"distribution_alpha": 2.0}, r"distribution_alpha must be in \[0, 1\]"),
    ({"stop_epsilon": 0.7}, "stop_epsilon must be > 0.0 and < 0.5"),
    ({"split_method": "best"}, "best is not a valid split method"),
    ({"tree_size_limit": 2.5}, "tree_size_limit must be a whole number"),
    ({"tree_size_limit": "ten"}, "tree_size_limit must be a number"),
    ({"variant": "c4.5"}, "variant must be one of silvix, disjunctive, conjunctive, lo_mofn"),
    ({"oracle": "net"}, "oracle must be one of auto, network, black_box"),
    ({"n_jobs": 0}, "n_jobs must be None, -1 or a whole number other than 0"),
    ({"n_jobs": 1.5}, "n_jobs must be None"),
    ({"verbose": "yes"}, "verbose must be True, False or None"),
    ({"trace": None}, "trace must be True or False"),
    ({"seed": 2 ** 40}, "seed must be a whole number of 32 bits"),
]


@pytest.mark.parametrize("settings, message", REFUSED, ids=[str(r[0]) for r in REFUSED])
def test_a_bad_setting_is_refused_before_the_model_is_called(settings, message):
    X, _ = make_frame()
    calls = []

    def model(frame):
        calls.append(len(frame))
        return np.where(frame["size"] > 5, "yes", "no")

    with pytest.raises(ValueError, match=message):
        silvix.TreeExtractor(**settings).fit(model, X)
    assert calls == []


@pytest.mark.parametrize("n_jobs, threads", [(None, 1), (1, 1), (3, 3), (-1, 0),
                                              (-2, max(1, (os.cpu_count() or 1) - 1))])
def test_threads_follow_scikit_learns_n_jobs(n_jobs, threads):
    assert silvix.TreeExtractor(n_jobs=n_jobs)._settings()["worker_threads"] == threads


def test_the_consoles_thread_setting_points_at_n_jobs():
    for call in (lambda: silvix.TreeExtractor(worker_threads=2), lambda: silvix.TreeExtractor().set_params(
            worker_threads=2)):
        with pytest.raises(TypeError, match="the package takes n_jobs for the console's worker_threads"):
            call()


def test_the_parameters_are_the_settings_table_and_the_packages_own():
    from silvix import _core, _params
    params = silvix.TreeExtractor().get_params()
    table = {row["name"] for row in _core.settings()} - {"worker_threads"}
    assert set(params) == table | {p.name for p in _params.PACKAGE_PARAMETERS}
    assert "tree_size_limit : default 100" in silvix.TreeExtractor.__doc__


# -- scikit-learn's conventions ----------------------------------------------------
def test_the_extractor_is_a_scikit_learn_estimator():
    sklearn = pytest.importorskip("sklearn")
    from sklearn.base import BaseEstimator, clone
    X, _ = make_frame()
    extractor = fit(lambda frame: np.where(frame["size"] > 5, "yes", "no"), X)
    assert isinstance(extractor, BaseEstimator)
    assert isinstance(extractor.classes_, np.ndarray) and list(extractor.classes_) == ["no", "yes"]
    assert extractor.n_features_in_ == 3
    assert list(extractor.feature_names_in_) == list(X.columns)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        positional = fit(lambda rows: np.where(rows[:, 0] > 5, "yes", "no"), X[["size"]].to_numpy(dtype=float))
    assert positional.n_features_in_ == 1 and not hasattr(positional, "feature_names_in_")
    twin = clone(extractor)
    assert twin.get_params() == extractor.get_params() and not hasattr(twin, "tree_")
    # The changed parameters, then the package's own defaults.
    assert repr(silvix.TreeExtractor(beam_width=3)).startswith("TreeExtractor(beam_width=3, ")
    assert extractor._get_tags()["allow_nan"] is True
    del sklearn


def test_mixed_labels_stay_as_they_are_in_classes():
    X, _ = make_frame()
    labels = np.array([1, "no"], dtype=object)
    extractor = fit(lambda frame: labels[(frame["size"] > 5).to_numpy(dtype=int)], X)
    assert extractor.classes_.dtype == object


NO_CLASS = [
    (lambda frame: np.where(frame["size"] > 5, 1.0, np.nan), r"no class \(NaN or None\) for \d+ of the examples"),
    (lambda frame: np.where(frame["size"] > 5, "yes", None), r"no class \(NaN or None\) for \d+ of the examples"),
    (lambda frame: np.where((frame["size"] > 5) | (len(frame) == 300), 1.0, np.nan),
     r"no class \(NaN or None\) for \d+ of a block of \d+ examples"),
]


@pytest.mark.parametrize("model, message", NO_CLASS)
def test_a_model_answering_nan_is_refused_in_one_line(model, message):
    X, _ = make_frame()
    with pytest.raises(ValueError, match=message):
        fit(model, X)


# -- saves -----------------------------------------------------------------------
def saves(extractor, path):
    return [lambda: extractor.save(str(path)), lambda: extractor.tree_.to_json(str(path)),
            lambda: extractor.tree_.to_dot(str(path))]


def test_a_failed_save_leaves_the_earlier_file_and_nothing_else(tmp_path, monkeypatch):
    X, _ = make_frame()
    extractor = fit(lambda frame: np.where(frame["size"] > 5, "yes", "no"), X)
    path = tmp_path / "tree.json"
    path.write_text("the earlier tree")
    os.chmod(path, 0o640)

    def full_disk(descriptor):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(os, "fsync", full_disk)
    for save in saves(extractor, path):
        with pytest.raises(OSError, match="No space left on device.*tree.json"):
            save()
        assert path.read_text() == "the earlier tree"
        assert os.listdir(tmp_path) == ["tree.json"]
    monkeypatch.undo()
    for save in saves(extractor, path):
        save()
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
        assert os.listdir(tmp_path) == ["tree.json"]
    with pytest.raises(FileNotFoundError, match="no-such-folder"):
        extractor.save(str(tmp_path / "no-such-folder" / "tree.json"))
