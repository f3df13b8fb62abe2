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


def assert_same_fit(remote, local, X):
    """Everything a fit exposes but its cost is the local fit's."""
    assert remote.tree_.export_text() == local.tree_.export_text()
    assert remote.tree_.to_json() == local.tree_.to_json()
    assert remote.tree_._core.expansion_orders() == local.tree_._core.expansion_orders()
    assert remote.output_ == local.output_
    assert remote.stop_reason_ == local.stop_reason_
    if local.tuning_table_ is None:
        assert remote.tuning_table_ is None
    else:
        assert remote.tuning_table_.equals(local.tuning_table_)
    assert remote.size_curve_.equals(local.size_curve_)
    np.testing.assert_array_equal(remote.classes_, local.classes_)
    np.testing.assert_array_equal(remote.predict_proba(X), local.predict_proba(X))
    assert remote.rules() == local.rules()


@pytest.mark.parametrize("settings", [{"tuning": "none"}, {"tuning": "validation"},
                                      {"tuning": "validation", "missing_values": "value", "seed": 7}])
@pytest.mark.parametrize("kind", ["threads", "processes"])
def test_a_pool_executor_grows_the_local_tree(small_parts, kind, settings):
    model, X = fitted_model()
    X_valid, _ = make_frame(n=120, seed=6)
    local = fit(model, X, X_valid, None, **settings)
    pool = concurrent.futures.ThreadPoolExecutor(2) if kind == "threads" else \
        concurrent.futures.ProcessPoolExecutor(2)
    with pool:
        remote = fit(model, X, X_valid, pool, **settings)
    assert_same_fit(remote, local, X)
    if settings["tuning"] == "none":
        assert remote.oracle_calls_ == local.oracle_calls_
    else:
        # A group of runs per worker, each group's blocks labelled together.
        assert local.oracle_calls_ < remote.oracle_calls_ <= 2 * local.oracle_calls_


def test_tuning_runs_grow_on_the_workers(small_parts):
    model, X = fitted_model()
    X_valid, _ = make_frame(n=120, seed=6)
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        counted = Counted(model)
        fit(counted, X, X_valid, pool, tuning="validation")
    # Here only the fit's own calls on X and X_valid: the validation and near
    # examples are labelled in parts on the workers, and the runs grow there.
    assert counted.rows == len(X) + len(X_valid)


def test_the_runs_are_grouped_one_group_per_worker_with_their_twins():
    units = [[0, 1], [2, 3], [4], [5, 6]]
    assert _executor.run_groups(units, 2) == [[0, 1, 4], [2, 3, 5, 6]]
    assert _executor.run_groups(units[:2], 4) == [[0, 1], [2, 3]]


@pytest.mark.parametrize("kind", [concurrent.futures.ThreadPoolExecutor, concurrent.futures.ProcessPoolExecutor])
def test_a_process_pool_worker_unpickles_a_shipment_once(kind):
    with kind(2) as pool:
        shipment = _executor.Shipment(pool, {"value": 3})
        assert shipment.map(_plus, [(k,) for k in range(6)]) == [3, 4, 5, 6, 7, 8]
        again = shipment.map(_plus, [(10,)] * 4)
    assert again == [13] * 4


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


class FailingOnSmallCalls:
    """A model whose predict fails on calls of fewer rows than `rows`."""

    classes_ = np.array(["no", "yes"])

    def __init__(self, rows):
        self.rows = rows

    def predict(self, data):
        if len(data) < self.rows:
            raise RuntimeError("the model is broken")
        return np.where(data["wet"].astype(bool), "yes", "no")


def test_a_worker_failure_is_the_fit_failure(small_parts):
    X, y = make_frame(n=300, seed=2)
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        with pytest.raises(RuntimeError, match="the model is broken"):
            fit(FailingOnSmallCalls(300), X, None, pool)


def test_an_executor_of_another_kind_is_refused():
    X, y = make_frame(n=100)
    with pytest.raises(ValueError, match="executor must be a concurrent.futures.Executor or a distributed.Client"):
        fit(lambda data: np.zeros(len(data)), X, None, "local")


def _plus(shipped, k):
    return shipped["value"] + k


def test_the_first_failing_run_is_the_fit_failure(small_parts):
    # The runs of the grid fail on the model's error, raised as in the local
    # fit (not as the core's report of a failed call).
    X, y = make_frame(n=300, seed=2)
    X_valid, _ = make_frame(n=100, seed=3)
    # One random stream labels a node's samples in calls of their own, which
    # are the small ones this model fails on.
    settings = {"tuning": "validation", "independent_nodes": False}
    with pytest.raises(RuntimeError, match="the model is broken") as local:
        fit(FailingOnSmallCalls(90), X, X_valid, None, **settings)
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        with pytest.raises(RuntimeError, match="the model is broken") as remote:
            fit(FailingOnSmallCalls(90), X, X_valid, pool, **settings)
    assert type(remote.value) is type(local.value)


@pytest.fixture(scope="module")
def dask_client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=50) as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.mark.cluster
def test_a_dask_cluster_grows_the_local_tree(small_parts, dask_client):
    model, X = fitted_model()
    X_valid, _ = make_frame(n=120, seed=6)
    for settings in ({"tuning": "validation"}, {"tuning": "none", "seed": 3}):
        local = fit(model, X, X_valid, None, **settings)
        remote = fit(model, X, X_valid, dask_client, **settings)
        assert_same_fit(remote, local, X)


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


def local_fit(model, X, X_valid, seed=None, train=None, **settings):
    settings = {"tree_size_limit": 5, "min_sample": 300, **settings}
    extractor = silvix.TreeExtractor(oracle="black_box", verbose=False, **settings)
    if seed is not None:
        extractor.set_params(seed=seed)
    return extractor.fit(model, X if train is None else X.iloc[train], X_valid)


@pytest.mark.parametrize("kind", [None, concurrent.futures.ThreadPoolExecutor,
                                  concurrent.futures.ProcessPoolExecutor])
def test_independent_fits_are_the_local_fits(small_parts, kind):
    model, X = fitted_model()
    X_valid, _ = make_frame(n=120, seed=6)
    extractor = silvix.TreeExtractor(tree_size_limit=5, min_sample=300, oracle="black_box", verbose=False,
                                     tuning="validation")
    pool = kind(2) if kind is not None else None
    try:
        many = silvix.fit_many(extractor, model, X, X_valid, seeds=[1, 2], folds=3, executor=pool)
    finally:
        if pool is not None:
            pool.shutdown()
    assert many["seed"] == [1, 1, 1, 2, 2, 2]
    tests = np.concatenate(many["test"][:3])
    np.testing.assert_array_equal(np.sort(tests), np.arange(len(X)))
    for fitted, seed, train, test in zip(many["estimator"], many["seed"], many["train"], many["test"]):
        assert not set(train) & set(test)
        assert fitted.model_ is model and fitted.executor is None
        assert_same_fit(fitted, local_fit(model, X, X_valid, seed, train, tuning="validation"), X)
    # The extractor handed in is not fitted.
    assert not hasattr(extractor, "tree_")


def test_independent_fits_take_a_splitter_and_refuse_what_is_not_a_fold():
    sklearn_model_selection = pytest.importorskip("sklearn.model_selection")
    model, X = fitted_model()
    extractor = silvix.TreeExtractor(tree_size_limit=3, min_sample=100, oracle="black_box", verbose=False)
    splitter = sklearn_model_selection.KFold(2, shuffle=True, random_state=0)
    many = silvix.fit_many(extractor, model, X, folds=splitter)
    assert len(many["estimator"]) == 2
    for fitted, fold, (train, test) in zip(many["estimator"], many["train"], splitter.split(X)):
        np.testing.assert_array_equal(fold, train)
        assert fitted.tree_.export_text() == local_fit(model, X, None, train=train, tree_size_limit=3,
                                                       min_sample=100).tree_.export_text()
    for folds, error, message in [(1, ValueError, "folds must be at least 2"),
                                  ([([0, 1], [2])] * 0, ValueError, "folds holds no fold"),
                                  ([([], [1])], ValueError, "a fold has no training rows"),
                                  ([([0, 10**6], [1])], ValueError, "positions in the 400 rows"),
                                  ("three", TypeError, "folds must be a number of folds")]:
        with pytest.raises(error, match=message):
            silvix.fit_many(extractor, model, X, folds=folds)
    with pytest.raises(ValueError, match="fit_many needs seeds, folds or both"):
        silvix.fit_many(extractor, model, X)


@pytest.mark.cluster
def test_independent_fits_on_a_dask_cluster_are_the_local_fits(small_parts, dask_client):
    model, X = fitted_model()
    extractor = silvix.TreeExtractor(tree_size_limit=5, min_sample=300, oracle="black_box", verbose=False)
    many = silvix.fit_many(extractor, model, X, seeds=[4, 5], executor=dask_client)
    for fitted, seed in zip(many["estimator"], many["seed"]):
        assert_same_fit(fitted, local_fit(model, X, None, seed), X)
