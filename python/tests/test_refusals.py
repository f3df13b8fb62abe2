"""Models whose columns cannot be matched, and black boxes that misbehave,
are refused with a clear message; nothing is left half-done."""

import warnings

import numpy as np
import pytest

import silvix
from conftest import make_frame, pd

pytest.importorskip("sklearn")
from sklearn.neural_network import MLPClassifier  # noqa: E402
from sklearn.neural_network import MLPClassifier as SklearnMLP  # noqa: E402


def test_a_get_dummies_model_is_matched_by_name_and_refused_when_names_do_not_fit():
    X, y = make_frame()
    D = pd.get_dummies(X, columns=["colour"], dummy_na=True).astype(float)
    # The column order of the model's frame differs from silvix's coding order;
    # matched by name it converts and agrees with the model.
    shuffled = D[["colour_green", "size", "colour_nan", "wet", "colour_red", "colour_blue"]]
    model = MLPClassifier(hidden_layer_sizes=(5,), max_iter=3000, random_state=0).fit(shuffled, y)
    extractor = silvix.TreeExtractor(tree_size_limit=3, min_sample=100).fit(model, X)
    assert extractor.fidelity(X) > 0.8
    # Dummies of another name are refused, naming them.
    renamed = shuffled.rename(columns={"colour_green": "color_green", "size": "length"})
    other = MLPClassifier(hidden_layer_sizes=(5,), max_iter=300, random_state=0).fit(renamed, y)
    with pytest.raises(ValueError, match="the model's input columns color_green, length are neither columns of X"):
        silvix.TreeExtractor().fit(other, X)


def test_a_network_that_disagrees_with_its_model_is_refused_with_the_count_and_the_suspects():
    X, y = make_frame()

    class MLPClassifier(SklearnMLP):
        """A network whose predict is not what its weights say for large sizes."""

        def predict(self, data):
            answers = super().predict(data)
            return np.where(data["size"] > 7.5, "no", answers)

    model = MLPClassifier(hidden_layer_sizes=(5,), max_iter=3000, random_state=0).fit(
        X[["size"]].assign(wet=X["wet"].astype(float)), y)
    wrong = int(((X["size"] > 7.5) & (SklearnMLP.predict(model, X[["size", "wet"]].astype(float)) == "yes")).sum())
    assert wrong > 0
    with pytest.raises(ValueError, match=rf"disagrees with the model on {wrong} of 300 examples.*"
                                         r"suspected columns: size"):
        silvix.TreeExtractor().fit(model, X[["size", "wet"]])
    # A model fitted on an array has no names to match nominal columns by.
    plain = SklearnMLP(hidden_layer_sizes=(3,), max_iter=200, random_state=0).fit(
        X[["size"]].to_numpy(), y)
    with pytest.raises(ValueError, match="fitted without column names"):
        silvix.TreeExtractor().fit(plain, X)


def test_black_box_failures_surface_as_python_errors():
    X, _ = make_frame()
    calls = []

    def failing(frame):
        calls.append(len(frame))
        if len(calls) > 2:
            raise KeyError("the model broke")
        return np.where(frame["size"] > 5, "yes", "no")

    with pytest.raises(KeyError, match="the model broke"):
        silvix.TreeExtractor(tree_size_limit=3, min_sample=100).fit(failing, X)
    cases = [
        (lambda frame: np.zeros((len(frame), 2)), r"the model answered with shape \(300, 2\) for 300 examples"),
        (lambda frame: np.where(frame["size"] > 5, "yes", "no")[: max(len(frame) - 1, 1)] if len(frame) < 300
         else np.where(frame["size"] > 5, "yes", "no"), r"answered with shape \(\d+,\) for a block of \d+"),
        (lambda frame: np.where(frame["size"] > 5, "yes", "maybe" if len(frame) < 300 else "no"),
         "the model answered 'maybe', which is none of its classes"),
    ]
    for function, message in cases:
        with pytest.raises(ValueError, match=message):
            silvix.TreeExtractor(tree_size_limit=3, min_sample=100).fit(function, X)


def test_a_failed_fit_leaves_the_earlier_fit_as_it_was():
    X, _ = make_frame()
    rule = lambda frame: np.where(frame["size"] > 5, "yes", "no")  # noqa: E731
    extractor = silvix.TreeExtractor(tree_size_limit=2, min_sample=50).fit(rule, X)
    listing, before = extractor.tree_.export_text(), extractor.predict(X)

    def broken(frame):
        raise RuntimeError("offline")
    with pytest.raises(RuntimeError, match="offline"):
        extractor.fit(broken, X)
    assert extractor.tree_.export_text() == listing
    np.testing.assert_array_equal(extractor.predict(X), before)
    assert extractor.fidelity(X) == pytest.approx(np.mean(before == rule(X)))


def test_settings_are_checked_as_the_console_checks_them():
    X, _ = make_frame()
    rule = lambda frame: np.where(frame["size"] > 5, "yes", "no")  # noqa: E731
    for settings, message in [({"beam_width": 0}, "beam_width must be at least 1"),
                              ({"stop_epsilon": 0.5}, r"stop_epsilon must be > 0.0 and < 0.5"),
                              ({"split_method": "entropy"}, "entropy is not a valid split method"),
                              ({"perturbation": "maybe"}, "maybe is not a valid perturbation setting"),
                              ({"seed": 1.5}, "seed must be a whole number"),
                              ({"min_sample": 2.5}, "min_sample must be a whole number"),
                              ({"variant": "c4.5"}, "variant must be one of"),
                              ({"tuning": "validation"}, "tuning on validation needs validation examples")]:
        with pytest.raises(ValueError, match=message):
            silvix.TreeExtractor(**settings).fit(rule, X)


def test_the_constructor_takes_every_setting_of_the_console_with_its_default():
    from silvix import _core
    from silvix._defaults import PACKAGE_DEFAULTS
    params = silvix.TreeExtractor().get_params()
    for row in _core.settings():
        if row["name"] == "worker_threads":
            # Threads are counted as scikit-learn counts them: one unless asked.
            assert "worker_threads" not in params and params["n_jobs"] is None
            continue
        assert row["name"] in params, row["name"]
        default = params[row["name"]]
        if row["name"] in PACKAGE_DEFAULTS:
            # The package's own default, kept in one place.
            assert default == PACKAGE_DEFAULTS[row["name"]], row
            continue
        if row["kind"] == "choice":
            assert default == row["default"] or (isinstance(default, bool) and
                                                 row["keywords"][int(default)] == row["default"]), row
        else:
            assert default == pytest.approx(row["default"]), row
    names = {row["name"] for row in _core.settings()}
    assert set(params) - names == {"variant", "seed", "oracle", "verbose", "trace", "n_jobs", "executor"}


def test_parameters_follow_the_estimator_protocol():
    extractor = silvix.TreeExtractor(tree_size_limit=7)
    params = extractor.get_params()
    assert params["tree_size_limit"] == 7 and params["min_sample"] == 1000 and params["variant"] == "silvix"
    assert extractor.set_params(beam_width=4, split_method="gain_ratio") is extractor
    assert extractor.beam_width == 4
    # The package's own defaults show as well: where it differs from the console program.
    assert repr(extractor) == ("TreeExtractor(tree_size_limit=7, beam_width=4, split_method='gain_ratio', "
                               "perturbation=True, mofn_max_conditions=3, mofn_one_per_attribute=True, "
                               "size_limits='simplified', tree_text='legible', independent_nodes=True)")
    with pytest.raises(ValueError, match="unknown parameter depth"):
        extractor.set_params(depth=3)
    pytest.importorskip("sklearn")
    from sklearn.base import clone
    assert clone(extractor).get_params() == extractor.get_params()


def test_predicting_before_fit_and_with_other_columns_is_refused():
    X, _ = make_frame()
    with pytest.raises(ValueError, match="not fitted"):
        silvix.TreeExtractor().predict(X)
    rule = lambda frame: np.where(frame["size"] > 5, "yes", "no")  # noqa: E731
    extractor = silvix.TreeExtractor(tree_size_limit=2, min_sample=50).fit(rule, X)
    with pytest.raises(ValueError, match="missing colour; unknown hue"):
        extractor.predict(X.rename(columns={"colour": "hue"}))


def test_a_measure_of_no_rows_and_a_report_of_no_sets_are_refused():
    X, _ = make_frame()
    rule = lambda frame: np.where(frame["size"] > 5, "yes", "no")  # noqa: E731
    extractor = silvix.TreeExtractor(tree_size_limit=2, min_sample=50).fit(rule, X)
    with pytest.raises(ValueError, match="^X holds no rows; fidelity is a share of rows and needs at least one$"):
        extractor.fidelity(X.iloc[:0])
    with pytest.raises(ValueError, match="^X holds no rows; correctness"):
        extractor.score(X.iloc[:0], [])
    with pytest.raises(TypeError, match="^report takes a dict that maps a set's name to X or to \\(X, y\\), not DataFrame$"):
        extractor.report(X)
    # In a report an empty set is a row of its own, measured as nothing.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        table = extractor.report({"all": X, "none": X.iloc[:0]})
    assert table.loc["none", "examples"] == 0 and np.isnan(table.loc["none", "fidelity"])
    assert table.loc["all", "fidelity"] == extractor.fidelity(X)
