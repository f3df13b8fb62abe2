"""A black box asked on an executor's workers grows the tree of the local run."""

import concurrent.futures

import numpy as np
import pytest

import silvix
from silvix import _executor

from conftest import make_frame

sklearn_tree = pytest.importorskip("sklearn.tree")


@pytest.fixture
def small_parts(monkeypatch):
    # Blocks of the small frame are cut into parts, so that the workers work.
    monkeypatch.setattr(_executor, "SMALLEST_PART", 40)


class Counted:
    """A fitted model that counts the rows it labels in this process."""

    def __init__(self, model):
        self.model = model
        self.classes_ = model.classes_
        self.rows = 0

    def predict(self, X):
        self.rows += len(X)
        return self.model.predict(X)


def fitted_model():
    X, y = make_frame(n=400, seed=5)
    numeric = X.assign(colour=X["colour"].map({"red": 0, "green": 1, "blue": 2}).fillna(3))
    model = sklearn_tree.DecisionTreeClassifier(max_depth=4, random_state=0).fit(numeric, y)
    return _Frame(model), X


class _Frame:
    """The tree on the frame's columns, the nominal one coded as a number."""

    def __init__(self, model):
        self.model = model
        self.classes_ = model.classes_

    def predict(self, X):
        coded = X.assign(colour=X["colour"].map({"red": 0, "green": 1, "blue": 2}).astype(float).fillna(3))
        return self.model.predict(coded)


def fit(model, X, X_valid, executor, **settings):
    extractor = silvix.TreeExtractor(tree_size_limit=5, min_sample=300, oracle="black_box", verbose=False,
                                     executor=executor, **settings)
    return extractor.fit(model, X, X_valid)


@pytest.mark.parametrize("tuning", ["none", "validation"])
@pytest.mark.parametrize("kind", ["threads", "processes"])
def test_a_pool_executor_grows_the_local_tree(small_parts, kind, tuning):
    model, X = fitted_model()
    X_valid, _ = make_frame(n=120, seed=6)
    local = fit(model, X, X_valid, None, tuning=tuning)
    pool = concurrent.futures.ThreadPoolExecutor(2) if kind == "threads" else \
        concurrent.futures.ProcessPoolExecutor(2)
    with pool:
        remote = fit(model, X, X_valid, pool, tuning=tuning)
    assert remote.tree_.export_text() == local.tree_.export_text()
    assert remote.output_ == local.output_
    assert remote.oracle_calls_ == local.oracle_calls_


def test_large_blocks_are_labelled_on_the_workers(small_parts):
    model, X = fitted_model()
    local = Counted(model)
    fit(local, X, None, None)
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        counted = Counted(model)
        fit(counted, X, None, pool)
    # Here only the fit's own call on X and the blocks too small to cut.
    assert len(X) <= counted.rows < local.rows


def test_the_parts_cover_the_block_in_order(small_parts):
    labeller = _executor.RemoteLabeller(concurrent.futures.ThreadPoolExecutor(3), None, [], False)
    assert labeller.cuts(79) is None
    assert labeller.cuts(80) == [(0, 40), (40, 80)]
    assert labeller.cuts(1000) == [(0, 333), (333, 666), (666, 1000)]


def test_a_worker_failure_is_the_fit_failure(small_parts):
    X, y = make_frame(n=300, seed=2)

    class Failing:
        classes_ = np.array(["no", "yes"])

        def predict(self, data):
            if len(data) < 300:
                raise RuntimeError("the model is broken")
            return np.where(data["wet"].astype(bool), "yes", "no")

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        with pytest.raises(RuntimeError, match="the model is broken"):
            fit(Failing(), X, None, pool)


def test_an_executor_of_another_kind_is_refused():
    X, y = make_frame(n=100)
    with pytest.raises(ValueError, match="executor must be a concurrent.futures.Executor or a distributed.Client"):
        fit(lambda data: np.zeros(len(data)), X, None, "local")


@pytest.mark.cluster
def test_a_dask_cluster_grows_the_local_tree(small_parts):
    distributed = pytest.importorskip("distributed")
    model, X = fitted_model()
    X_valid, _ = make_frame(n=120, seed=6)
    local = fit(model, X, X_valid, None, tuning="validation")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=50) as cluster, distributed.Client(cluster) as client:
        remote = fit(model, X, X_valid, client, tuning="validation")
    assert remote.tree_.export_text() == local.tree_.export_text()
    assert remote.output_ == local.output_


@pytest.mark.parametrize("kind", [concurrent.futures.ThreadPoolExecutor, concurrent.futures.ProcessPoolExecutor])
@pytest.mark.parametrize("how", ["clone", "deepcopy", "clone_fitted", "deepcopy_fitted"])
def test_copies_of_an_extractor_share_its_executor(small_parts, kind, how):
    # A pool is a handle on workers, not a value: a copy of the extractor
    # (scikit-learn's clone deep-copies each parameter) uses the same pool.
    import copy
    sklearn_base = pytest.importorskip("sklearn.base")
    model, X = fitted_model()
    with kind(max_workers=2) as pool:
        extractor = silvix.TreeExtractor(tree_size_limit=5, min_sample=300, oracle="black_box", verbose=False,
                                         executor=pool)
        if how.endswith("fitted"):
            extractor.fit(model, X)
        copied = (sklearn_base.clone if how.startswith("clone") else copy.deepcopy)(extractor)
        assert copied.executor is pool
        assert copied.get_params() == extractor.get_params()
        assert copied.fit(model, X).tree_.export_text() == fit(model, X, None, None).tree_.export_text()


@pytest.mark.parametrize("how", ["pickle", "joblib"])
def test_a_fitted_extractor_pickles_without_its_executor(small_parts, how, tmp_path):
    # The pool's workers belong to this process: what is read back labels here.
    import pickle
    model, X = fitted_model()
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        extractor = fit(model, X, None, pool)
        if how == "pickle":
            again = pickle.loads(pickle.dumps(extractor))
        else:
            joblib = pytest.importorskip("joblib")
            joblib.dump(extractor, tmp_path / "e.joblib")
            again = joblib.load(tmp_path / "e.joblib")
        assert extractor.executor is pool and again.executor is None
        np.testing.assert_array_equal(again.predict(X), extractor.predict(X))
