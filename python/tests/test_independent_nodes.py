"""independent_nodes (on in the package, off in the console): each node draws
from streams of its own, so a black box's tree is the same on any number of
threads, in fewer calls of the model than in one stream."""

import numpy as np
import pytest

import silvix
from conftest import make_frame

pytest.importorskip("sklearn")
from sklearn.compose import ColumnTransformer  # noqa: E402
from sklearn.ensemble import RandomForestClassifier  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import OneHotEncoder  # noqa: E402


def forest(X, y):
    coder = ColumnTransformer([("colour", OneHotEncoder(handle_unknown="ignore"), ["colour"])],
                              remainder="passthrough")
    model = make_pipeline(coder, RandomForestClassifier(n_estimators=20, random_state=0))
    return model.fit(X.fillna({"colour": "none"}), y)


class Filled:
    """The forest on frames whose missing colour it reads as its own value."""

    def __init__(self, model):
        self.model = model
        self.classes_ = model.classes_

    def predict(self, X):
        return self.model.predict(X.fillna({"colour": "none"}))


def fit(model, X, **settings):
    return silvix.TreeExtractor(tree_size_limit=12, seed=5, verbose=False, **settings).fit(model, X)


def test_the_setting_is_a_parameter_on_by_default_in_the_package():
    assert silvix.TreeExtractor().get_params()["independent_nodes"] is True
    assert [s["default"] for s in silvix._core.settings() if s["name"] == "independent_nodes"] == ["off"]
    with pytest.raises(ValueError, match="maybe is not a valid independent_nodes setting"):
        fit(Filled(forest(*make_frame())), make_frame()[0], independent_nodes="maybe")


def test_the_tree_is_the_same_on_any_number_of_threads_in_fewer_calls():
    X, y = make_frame(n=400)
    model = Filled(forest(X, y))
    alone = fit(model, X, independent_nodes=True)
    for jobs in (2, 3, -1):
        threaded = fit(model, X, independent_nodes=True, n_jobs=jobs)
        assert threaded.tree_.to_json() == alone.tree_.to_json(), jobs
    # The console's word and numpy's bool (a grid of settings built with numpy) read as True.
    for spelled in ("on", np.True_):
        again = fit(model, X, independent_nodes=spelled)
        assert again.tree_.to_json() == alone.tree_.to_json(), spelled
    one_stream = fit(model, X, independent_nodes=False)
    assert alone.oracle_calls_ < one_stream.oracle_calls_
