#!/usr/bin/python3
"""Times black-box extractions of the Python package against what they cost the model.

For a random forest, a histogram gradient boosting and an XGBoost model (each
in a pipeline that encodes the frame's nominal columns), fitted on

* "mixed": a generated frame of 5,000 training rows (real, boolean and
  nominal columns, some values missing), and
* "numeric": a generated frame of 50,000 rows of 20 real columns,

the script fits a black-box ``TreeExtractor`` untuned and tuned on validation,
on the local threads and, when Dask's distributed is installed, on a
``LocalCluster`` of two worker processes: "cluster" with the executor as fits
use it (a tuned fit's runs grown as tasks, a group per worker, and large
blocks labelled in parts on the workers), and for a tuned fit "blocks" with
only its large blocks on the workers and its runs grown here (as before the
runs became tasks). Per run it reports the wall time, the model calls and the
rows they labelled (the calls on the workers counted too), and two ratios:

* "cart": the wall time over that of CART with its size chosen on validation
  (the model labels the training and validation rows, a tree is fitted per
  leaf count from 2 to 64 and the one most faithful on validation kept), and
* "one call": the wall time over the model's own time to label as many rows
  in one call.

A cluster run is checked to give the tree and the output of its local run.

    black_box_benchmark.py [--models forest,boosting,xgboost] [--sets mixed,numeric]
                           [--threads T] [--size-limit N] [--runs untuned,tuned]
                           [--no-cluster] [--cluster-runs blocks,tasks] [--settings NAME=VALUE ...]

Run from the build tree's python directory on PYTHONPATH (the package built
with the console: build/python). Needs numpy, pandas and scikit-learn; XGBoost
and distributed where present.
"""

from __future__ import annotations

import argparse
import inspect
import os
import sys
import time
import warnings

import numpy as np

warnings.simplefilter("ignore")


def mixed_frame(rows, seed):
    import pandas as pd
    rng = np.random.default_rng(seed)
    data = {}
    for i in range(6):
        column = rng.normal(0.0, 1.0, rows)
        if i < 2:
            column[rng.random(rows) < 0.05] = np.nan
        data[f"r{i}"] = column
    for i in range(2):
        data[f"b{i}"] = rng.random(rows) < 0.4 + 0.1 * i
    for i, values in enumerate((["red", "green", "blue"], ["s", "m", "l", "xl"])):
        data[f"n{i}"] = pd.Categorical(rng.choice(values, rows), categories=values)
    frame = pd.DataFrame(data)
    r0 = np.nan_to_num(frame["r0"].to_numpy())
    score = (r0 + 0.8 * frame["r2"] * frame["b0"] - 0.6 * (frame["n0"] == "red") + 0.5 * frame["r3"] ** 2
             + 0.4 * (frame["n1"].isin(["l", "xl"])) + rng.normal(0.0, 0.5, rows))
    classes = np.where(score > 1.0, "high", np.where(score > 0.0, "mid", "low"))
    return frame, classes


def numeric_frame(rows, seed):
    import pandas as pd
    rng = np.random.default_rng(seed)
    values = rng.normal(0.0, 1.0, (rows, 20))
    score = values[:, 0] + values[:, 1] * values[:, 2] - 0.7 * np.abs(values[:, 3]) + 0.5 * values[:, 4] \
        + rng.normal(0.0, 0.4, rows)
    frame = pd.DataFrame(values, columns=[f"x{i}" for i in range(20)])
    return frame, (score > 0.0).astype(int)


SETS = {"mixed": (mixed_frame, 5000), "numeric": (numeric_frame, 50000)}


def make_model(name, frame, threads):
    from sklearn.compose import ColumnTransformer
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import OneHotEncoder, OrdinalEncoder
    nominal = [c for c in frame.columns if str(frame[c].dtype) == "category"]
    if name == "forest":
        from sklearn.ensemble import RandomForestClassifier
        from sklearn.impute import SimpleImputer
        estimator = RandomForestClassifier(n_estimators=100, random_state=0, n_jobs=1)
        encode = ColumnTransformer([("nominal", OneHotEncoder(handle_unknown="ignore"), nominal)],
                                   remainder=SimpleImputer()) if nominal else SimpleImputer()
        return make_pipeline(encode, estimator)
    if name == "boosting":
        from sklearn.ensemble import HistGradientBoostingClassifier
        if not nominal:
            return HistGradientBoostingClassifier(random_state=0)
        encode = ColumnTransformer([("nominal", OrdinalEncoder(), nominal)], remainder="passthrough")
        mask = [True] * len(nominal) + [False] * (frame.shape[1] - len(nominal))
        return make_pipeline(encode, HistGradientBoostingClassifier(categorical_features=mask, random_state=0))
    if name == "xgboost":
        from xgboost import XGBClassifier
        estimator = XGBClassifier(n_estimators=100, max_depth=6, n_jobs=threads, random_state=0)
        if not nominal:
            return estimator
        encode = ColumnTransformer([("nominal", OneHotEncoder(handle_unknown="ignore"), nominal)],
                                   remainder="passthrough")
        return make_pipeline(encode, estimator)
    raise SystemExit(f"unknown model {name}")


class Counted:
    """The model's predict, writing the rows of each call to a log file (one
    line a call, appended), so that the calls of copies on a cluster's
    workers are counted too."""

    def __init__(self, model, log):
        self.model = model
        self.classes_ = getattr(model, "classes_", None)
        self.log = log

    def predict(self, X):
        with open(self.log, "a") as log:
            log.write(f"{len(X)}\n")
        return self.model.predict(X)

    def counts(self):
        with open(self.log) as log:
            rows = [int(line) for line in log]
        return len(rows), sum(rows)


def cart_seconds(model, X, X_valid):
    """Wall time of a CART tree with its leaf count chosen on validation."""
    from sklearn.preprocessing import OrdinalEncoder
    from sklearn.tree import DecisionTreeClassifier
    start = time.perf_counter()
    labels = model.predict(X)
    valid_labels = model.predict(X_valid)
    encoder = OrdinalEncoder(handle_unknown="use_encoded_value", unknown_value=-1)
    nominal = [c for c in X.columns if str(X[c].dtype) in ("category", "object", "bool")]
    def coded(frame):
        out = frame.copy()
        if nominal:
            out[nominal] = encoder.transform(frame[nominal].astype(str))
        return out.fillna(-999.0).to_numpy(dtype=float)
    if nominal:
        encoder.fit(X[nominal].astype(str))
    train, valid = coded(X), coded(X_valid)
    best = (-1.0, 0)
    for leaves in range(2, 65):
        tree = DecisionTreeClassifier(max_leaf_nodes=leaves, random_state=0).fit(train, labels)
        fidelity = float(np.mean(tree.predict(valid) == valid_labels))
        if fidelity > best[0]:
            best = (fidelity, leaves)
    return time.perf_counter() - start


def one_call_seconds(model, X, rows):
    """The model's time to label `rows` rows of X's kind in one call."""
    rng = np.random.default_rng(0)
    frame = X.iloc[rng.integers(0, len(X), max(rows, 1))].reset_index(drop=True)
    start = time.perf_counter()
    model.predict(frame)
    return time.perf_counter() - start


def supports_executor():
    import silvix
    return "executor" in inspect.signature(silvix.TreeExtractor.__init__).parameters


def run(model, X, X_valid, settings, executor=None, tasks=True):
    import tempfile
    import silvix
    from silvix import _executor
    with tempfile.TemporaryDirectory() as folder:
        counted = Counted(model, os.path.join(folder, "calls"))
        open(counted.log, "w").close()
        extra = {"executor": executor} if executor is not None else {}
        extractor = silvix.TreeExtractor(oracle="black_box", verbose=False, **settings, **extra)
        _executor.RUNS_AS_TASKS = tasks
        start = time.perf_counter()
        try:
            extractor.fit(counted, X, X_valid)
        finally:
            _executor.RUNS_AS_TASKS = True
        seconds = time.perf_counter() - start
        calls, rows = counted.counts()
    return {"seconds": seconds, "calls": calls, "rows": rows, "tree": extractor.tree_.export_text(),
            "output": extractor.output_}


def setting_value(text):
    for kind in (int, float):
        try:
            return kind(text)
        except ValueError:
            pass
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--models", default="forest,boosting,xgboost")
    parser.add_argument("--sets", default="mixed,numeric")
    parser.add_argument("--runs", default="untuned,tuned")
    parser.add_argument("--threads", type=int, default=2, help="the extraction's and the models' threads")
    parser.add_argument("--size-limit", type=int, default=100, help="tree_size_limit")
    parser.add_argument("--no-cluster", action="store_true", help="skip the LocalCluster runs")
    parser.add_argument("--cluster-runs", default="blocks,tasks",
                        help="on the cluster, a tuned fit with only its large blocks on the workers (blocks), "
                             "and with its runs as tasks (tasks, always made)")
    parser.add_argument("--settings", nargs="*", default=[], help="more settings, NAME=VALUE")
    arguments = parser.parse_args()
    os.environ.setdefault("OMP_NUM_THREADS", str(arguments.threads))

    import silvix
    # The package counts its threads as n_jobs (older builds: worker_threads).
    threads_name = "n_jobs" if "n_jobs" in inspect.signature(silvix.TreeExtractor.__init__).parameters \
        else "worker_threads"
    settings = {"tree_size_limit": arguments.size_limit, threads_name: arguments.threads}
    for item in arguments.settings:
        name, _, value = item.partition("=")
        settings[name] = setting_value(value)

    client = cluster = None
    if not arguments.no_cluster and supports_executor():
        try:
            from distributed import Client, LocalCluster
            cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
            client = Client(cluster)
        except ImportError:
            pass

    print(f"settings: {settings}; cluster: {'two workers' if client else 'none'}")
    print(f"{'set':>8} {'model':>9} {'run':>8} {'where':>7} {'seconds':>8} {'calls':>6} {'rows':>9} "
          f"{'cart s':>7} {'x cart':>7} {'1 call s':>8} {'x 1 call':>8}")
    try:
        for set_name in arguments.sets.split(","):
            make, rows = SETS[set_name]
            X_all, y_all = make(rows * 2, seed=1)
            X, y = X_all.iloc[:rows].reset_index(drop=True), y_all[:rows]
            X_valid = X_all.iloc[rows:rows + rows // 4].reset_index(drop=True)
            for model_name in arguments.models.split(","):
                try:
                    # XGBoost takes class indices.
                    fit_y = np.unique(y, return_inverse=True)[1] if model_name == "xgboost" else y
                    model = make_model(model_name, X, arguments.threads).fit(X, fit_y)
                except ImportError:
                    print(f"{set_name:>8} {model_name:>9}  (not installed)")
                    continue
                cart = cart_seconds(model, X, X_valid)
                for run_name in arguments.runs.split(","):
                    run_settings = dict(settings, tuning="validation" if run_name == "tuned" else "none")
                    places = [("local", None, True)]
                    if client:
                        # Before: only the large blocks on the workers; after: a
                        # tuned fit's runs as tasks too.
                        if run_name == "tuned" and "blocks" in arguments.cluster_runs:
                            places.append(("blocks", client, False))
                        places.append(("cluster", client, True))
                    local = None
                    for where, executor, tasks in places:
                        result = run(model, X, X_valid, run_settings, executor, tasks)
                        if local is None:
                            local = result
                        elif result["tree"] != local["tree"] or result["output"] != local["output"]:
                            print("  the cluster's tree differs from the local one", flush=True)
                        labelled = result["rows"]
                        single = one_call_seconds(model, X, labelled)
                        print(f"{set_name:>8} {model_name:>9} {run_name:>8} {where:>7} {result['seconds']:>8.2f} "
                              f"{result['calls']:>6} {labelled:>9} {cart:>7.2f} {result['seconds'] / cart:>7.1f} "
                              f"{single:>8.2f} {result['seconds'] / max(single, 1e-9):>8.1f}", flush=True)
    finally:
        if client is not None:
            client.close()
            cluster.close()


if __name__ == "__main__":
    main()
