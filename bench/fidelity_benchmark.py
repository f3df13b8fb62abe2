#!/usr/bin/python3
"""Test fidelity of silvix's trees against a validation-chosen CART surrogate.

For every data set and every random re-split (stratified, 60 % training,
20 % validation, 20 % test; 10 splits by default) the script trains the
model to be explained on the training part and then

* fits the surrogate a careful user would fit: a CART tree on the model's
  labels of the training examples, its leaf count chosen from 2 to 64 by
  fidelity on the validation examples (ties: fewer leaves), and measures its
  fidelity on the test examples;
* extracts a silvix tree once per configuration (a list of commands put
  before "silvix") and measures its test fidelity.

The models (--models): "network", scikit-learn's MLPClassifier on silvix's
own input coding (a missing nominal value is 1/k on each of its k inputs),
exported with the repository's tools/ and explained by the console program
(which reads the test fidelity of "test_fidelity"); and the black boxes
"forest" (RandomForestClassifier), "boosting" (HistGradientBoostingClassifier)
and "xgboost" (XGBClassifier), fitted on the same coding and explained by the
Python package through their predict, on data frames of the split (a
configuration of a black box may hold only "set NAME VALUE" commands, which
become the TreeExtractor's parameters).

It prints, per model, the mean test fidelity per set and configuration, the
CART mean beside it, and per configuration the tally of sets it wins, ties
(means within --tie) and loses against CART, and the mean difference; then
each later configuration's difference to the first, split by split, with the
standard error of its mean (a difference within about one error is the noise
of the splits); for the network also silvix's size and CART's test fidelity
at the same size.

    fidelity_benchmark.py SILVIX [--sets NAME,...] [--splits N] [--jobs J]
        [--models network,forest,boosting,xgboost] [--python DIR]
        [--config LABEL=COMMAND;COMMAND ...] [--details FILE] [--keep DIR]

The default configurations are "defaults" (no commands) and "tuned"
("set tuning validation"). Runs go --jobs at a time, each on one thread
("set worker_threads 1", which changes no output). Needs numpy and
scikit-learn (Debian: python3-numpy python3-sklearn), pandas for the black
boxes and python3-xgboost for "xgboost"; --python names the directory of the
built package (default: python/ beside SILVIX).

The sets: scikit-learn's bundled iris, wine, breast_cancer (and digits when
named), and generated ones: waveform (real attributes, 4 classes),
nominal_missing (nominal attributes whose values go missing far more often in
some classes), many_nominal (30 nominal attributes, 15 classes of uneven
size, some classes missing a group of attributes), mixed_missing (real,
nominal and boolean attributes, boolean and nominal values missing by class)
and mofn (boolean attributes, class 3 of 5 with noise).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

# Each run on one thread: --jobs says how many run at once.
for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_name, "1")

import numpy as np  # noqa: E402

warnings.simplefilter("ignore")  # convergence warnings of the small networks

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))

import export_network  # noqa: E402
import silvix_files as sf  # noqa: E402

DEFAULT_SETS = ["iris", "wine", "breast_cancer", "waveform", "nominal_missing", "many_nominal", "mixed_missing",
                "mofn"]
ALL_SETS = DEFAULT_SETS + ["digits"]


# ---------------------------------------------------------------------------
# Data sets: (attributes, examples), the class attribute last.


def _real_set(data, names, classes):
    attributes = [sf.Attribute(n, sf.REAL) for n in sf.unique_names([sf.safe_name(n) for n in names])]
    attributes.append(sf.Attribute("class", sf.NOMINAL, [sf.safe_name(str(c)) for c in classes]))
    examples = [sf.Example(f"e{i}", [float(np.float32(v)) for v in row] + [int(label)])
                for i, (row, label) in enumerate(zip(data[0], data[1]))]
    return attributes, examples


def _bundled(name):
    from sklearn import datasets

    loader = {"iris": datasets.load_iris, "wine": datasets.load_wine,
              "breast_cancer": datasets.load_breast_cancer, "digits": datasets.load_digits}[name]
    data = loader()
    names = data.feature_names if hasattr(data, "feature_names") else [f"x{i}" for i in range(data.data.shape[1])]
    return _real_set((data.data, data.target), [str(n) for n in names], data.target_names)


def _waveform():
    from sklearn.datasets import make_classification

    x, y = make_classification(n_samples=800, n_features=12, n_informative=6, n_redundant=2, n_classes=4,
                               n_clusters_per_class=2, class_sep=1.0, flip_y=0.03, random_state=7)
    return _real_set((np.round(x, 3), y), [f"w{i}" for i in range(12)], ["c0", "c1", "c2", "c3"])


def _nominal_missing():
    rng = np.random.default_rng(11)
    count, width, classes = 700, 18, 6
    sizes = [3 + (i % 3) for i in range(width)]
    prototypes = [[int(rng.integers(s)) for s in sizes] for _ in range(classes)]
    attributes = [sf.Attribute(f"n{i}", sf.NOMINAL, [f"v{j}" for j in range(s)]) for i, s in enumerate(sizes)]
    attributes.append(sf.Attribute("class", sf.NOMINAL, [f"k{c}" for c in range(classes)]))
    examples = []
    for e in range(count):
        label = int(rng.integers(classes))
        values = []
        for i, s in enumerate(sizes):
            # Classes 0 and 1 lose the first attributes often; every class now and then.
            p_missing = 0.6 if (label in (0, 1) and i < 5) else 0.03
            if rng.random() < p_missing:
                values.append(None)
            elif rng.random() < 0.45:
                values.append(prototypes[label][i])
            else:
                values.append(int(rng.integers(s)))
        examples.append(sf.Example(f"e{e}", values + [label]))
    return attributes, examples


def _many_nominal():
    rng = np.random.default_rng(19)
    count, width, classes = 900, 30, 15
    sizes = [2 + (i % 4) for i in range(width)]
    prototypes = [[int(rng.integers(s)) for s in sizes] for _ in range(classes)]
    attributes = [sf.Attribute(f"n{i}", sf.NOMINAL, [f"v{j}" for j in range(s)]) for i, s in enumerate(sizes)]
    attributes.append(sf.Attribute("class", sf.NOMINAL, [f"k{c}" for c in range(classes)]))
    weights = rng.dirichlet(np.ones(classes) * 2.0)
    examples = []
    for e in range(count):
        label = int(rng.choice(classes, p=weights))
        values = []
        for i, s in enumerate(sizes):
            # Some classes lose whole groups of attributes, as in survey data.
            p_missing = 0.7 if (label % 4 == 0 and i >= 20) else 0.02
            if rng.random() < p_missing:
                values.append(None)
            elif rng.random() < 0.75:
                values.append(prototypes[label][i])
            else:
                values.append(int(rng.integers(s)))
        examples.append(sf.Example(f"e{e}", values + [label]))
    return attributes, examples


def _mixed_missing():
    rng = np.random.default_rng(13)
    attributes = [sf.Attribute(f"r{i}", sf.REAL) for i in range(4)]
    attributes += [sf.Attribute(f"n{i}", sf.NOMINAL, ["a", "b", "c", "d"]) for i in range(5)]
    attributes += [sf.Attribute(f"b{i}", sf.BOOLEAN) for i in range(4)]
    attributes.append(sf.Attribute("class", sf.NOMINAL, ["low", "mid", "high"]))
    examples = []
    for e in range(600):
        reals = rng.normal(size=4)
        nominals = [int(v) for v in rng.integers(4, size=5)]
        booleans = [int(v) for v in rng.integers(2, size=4)]
        score = reals[0] + 0.7 * reals[1] + (0.8 if nominals[0] == 0 else 0.0) + 0.6 * booleans[0] \
            + rng.normal(scale=0.4)
        label = 0 if score < -0.3 else (1 if score < 0.9 else 2)
        values = [float(np.round(r, 3)) for r in reals]
        for i, v in enumerate(nominals):
            values.append(None if rng.random() < (0.5 if label == 2 and i in (1, 2) else 0.03) else v)
        for i, v in enumerate(booleans):
            values.append(None if rng.random() < (0.5 if label == 0 and i in (1, 2) else 0.03) else v)
        examples.append(sf.Example(f"e{e}", values + [label]))
    return attributes, examples


def _mofn():
    rng = np.random.default_rng(17)
    attributes = [sf.Attribute(f"b{i}", sf.BOOLEAN) for i in range(12)]
    attributes.append(sf.Attribute("class", sf.NOMINAL, ["no", "yes"]))
    examples = []
    for e in range(600):
        bits = [int(v) for v in rng.integers(2, size=12)]
        label = int(sum(bits[:5]) >= 3)
        if rng.random() < 0.05:
            label = 1 - label
        values = [None if rng.random() < 0.03 else b for b in bits]
        examples.append(sf.Example(f"e{e}", values + [label]))
    return attributes, examples


def load_set(name):
    if name in ("iris", "wine", "breast_cancer", "digits"):
        return _bundled(name)
    return {"waveform": _waveform, "nominal_missing": _nominal_missing, "many_nominal": _many_nominal,
            "mixed_missing": _mixed_missing, "mofn": _mofn}[name]()


# ---------------------------------------------------------------------------
# One split: files, network, surrogate.


def split_indices(labels, seed):
    from sklearn.model_selection import train_test_split

    everything = np.arange(len(labels))
    train, rest = train_test_split(everything, test_size=0.4, stratify=labels, random_state=seed)
    valid, test = train_test_split(rest, test_size=0.5, stratify=labels[rest], random_state=seed)
    return {"train": np.sort(train), "valid": np.sort(valid), "test": np.sort(test)}


def prepare_split(name, attributes, examples, seed, directory):
    """Writes the split's files and network; returns (network command lines, CART test fidelity)."""
    from sklearn.neural_network import MLPClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler

    os.makedirs(directory, exist_ok=True)
    labels = sf.class_indices(examples)
    parts = {part: [examples[i] for i in rows] for part, rows in split_indices(labels, seed).items()}
    stem = os.path.join(directory, "data")
    sf.write_attributes(stem + ".attr", attributes)
    for part, rows in parts.items():
        sf.write_examples(f"{stem}.{part}", rows, attributes)

    inputs = {part: sf.encode(rows, attributes).astype(np.float64) for part, rows in parts.items()}
    classes = [attributes[-1].values[c] for c in sf.class_indices(parts["train"])]
    hidden = max(3, min(20, len(attributes[-1].values) * 2))
    model = make_pipeline(StandardScaler(), MLPClassifier(hidden_layer_sizes=(hidden,), activation="logistic",
                                                          alpha=1e-3, max_iter=2000, random_state=seed))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        model.fit(inputs["train"], classes)
    # export_model writes only files: no redirecting of sys.stdout, which the
    # threads preparing other splits share.
    lines, layers = export_network.export_model(model, attributes, stem, command_stem="data")
    decision = export_network.classification_of(layers)
    oracle = {part: sf.decide(sf.forward_single(x.astype(np.float32), layers), decision)
              for part, x in inputs.items()}

    return lines, _cart_test_fidelity(inputs, oracle), cart_by_leaves(inputs, oracle)


def _cart_test_fidelity(inputs, oracle):
    """Test fidelity of CART fitted to the oracle's training labels, its leaf
    count (2 to 64) chosen by validation fidelity, ties to fewer leaves."""
    from sklearn.tree import DecisionTreeClassifier

    best = None
    for leaves in range(2, 65):
        tree = DecisionTreeClassifier(max_leaf_nodes=leaves, random_state=0)
        tree.fit(inputs["train"], oracle["train"])
        valid = float(np.mean(tree.predict(inputs["valid"]) == oracle["valid"]))
        if best is None or valid > best[0]:
            best = (valid, tree)
        if tree.get_n_leaves() < leaves:
            break  # the tree is whole: more leaves change nothing
    return float(np.mean(best[1].predict(inputs["test"]) == oracle["test"]))


def cart_by_leaves(inputs, oracle, most=64):
    """CART's test fidelity by its number of leaves, 1 to `most` (a tree of
    c tests has c + 1 leaves, so this is also CART by conditions)."""
    from sklearn.tree import DecisionTreeClassifier
    values, counts = np.unique(oracle["train"], return_counts=True)
    by_leaves = {1: float(np.mean(oracle["test"] == values[np.argmax(counts)]))}
    for leaves in range(2, most + 1):
        tree = DecisionTreeClassifier(max_leaf_nodes=leaves, random_state=0).fit(inputs["train"], oracle["train"])
        by_leaves[leaves] = float(np.mean(tree.predict(inputs["test"]) == oracle["test"]))
    return by_leaves


def tree_conditions(path):
    """The conditions of a saved tree: one per ordinary test, an m-of-n
    test's conditions with a real column's a < x <= b counted once."""
    import json
    try:
        with open(path) as handle:
            tree = json.load(handle)["tree"]
    except (OSError, ValueError, KeyError):
        return 0

    def count(node):
        split = node.get("split")
        if split is None:
            return 0
        own = 1
        if split.get("kind") == "m_of_n":
            conditions = split["conditions"]
            own = len(conditions)
            for attribute in {c["attribute"] for c in conditions}:
                pair = [c for c in conditions if c["attribute"] == attribute and "threshold" in c]
                if len(pair) == 2 and pair[0].get("greater") != pair[1].get("greater"):
                    lower = pair[0] if pair[0].get("greater") else pair[1]
                    upper = pair[1] if lower is pair[0] else pair[0]
                    own -= 1 if lower["threshold"] < upper["threshold"] else 0
        return own + sum(count(child) for child in node.get("children", []))
    return count(tree)


# ---------------------------------------------------------------------------
# Black-box models, asked through the Python package.

BLACK_BOXES = ["forest", "boosting", "xgboost"]


def _frame(rows, attributes):
    """The examples as a DataFrame: reals as floats, nominals as categories,
    booleans as nullable booleans; missing values as missing."""
    import pandas as pd

    columns = {}
    for a, attribute in enumerate(attributes[:-1]):
        values = [row.values[a] for row in rows]
        if attribute.kind == sf.NOMINAL:
            names = [attribute.values[v] if v is not None else None for v in values]
            columns[attribute.name] = pd.Categorical(names, categories=attribute.values)
        elif attribute.kind == sf.REAL:
            columns[attribute.name] = np.array(values, dtype=np.float64)
        else:
            columns[attribute.name] = pd.array([None if v is None else bool(v) for v in values], dtype="boolean")
    return pd.DataFrame(columns)


class _CodedModel:
    """A model fitted on silvix's own input coding that answers for frames."""

    def __init__(self, model, attributes):
        self.model = model
        self.attributes = attributes
        self.classes_ = model.classes_

    def coding(self, frame):
        blocks = []
        for attribute in self.attributes[:-1]:
            column = frame[attribute.name]
            if attribute.kind == sf.NOMINAL:
                codes = np.asarray(column.cat.codes if hasattr(column, "cat") else
                                   [attribute.values.index(v) if v in attribute.values else -1 for v in column])
                block = np.zeros((len(codes), len(attribute.values)))
                known = codes >= 0
                block[np.arange(len(codes))[known], codes[known]] = 1.0
                block[~known] = 1.0 / len(attribute.values)
                blocks.append(block)
            elif attribute.kind == sf.REAL:
                blocks.append(np.asarray(column, dtype=np.float64)[:, None])
            else:
                values = [0.5 if v is None or v is np.nan or (isinstance(v, float) and np.isnan(v)) or
                          str(v) == "<NA>" else float(bool(v)) for v in column.astype(object)]
                blocks.append(np.array(values)[:, None])
        return np.hstack(blocks).astype(np.float32).astype(np.float64)

    def predict(self, frame):
        return self.model.predict(self.coding(frame))


def _black_box(kind, seed):
    if kind == "forest":
        from sklearn.ensemble import RandomForestClassifier
        return RandomForestClassifier(n_estimators=100, random_state=seed, n_jobs=1)
    if kind == "boosting":
        from sklearn.ensemble import HistGradientBoostingClassifier
        return HistGradientBoostingClassifier(random_state=seed)
    import xgboost
    return xgboost.XGBClassifier(n_estimators=100, max_depth=4, learning_rate=0.2, n_jobs=1, random_state=seed,
                                 verbosity=0)


def _extractor_params(commands):
    """The TreeExtractor parameters of a configuration's "set NAME VALUE" commands."""
    params = {"n_jobs": None, "verbose": False}
    for command in commands:
        words = command.split()
        if len(words) != 3 or words[0] != "set":
            raise SystemExit(f"a black-box configuration takes only set commands: {command}")
        value = words[2]
        for convert in (int, float):
            try:
                value = convert(value)
                break
            except ValueError:
                pass
        params[words[1]] = value
    return params


def run_black_box(name, kind, seed, configs, package):
    """Fits the model and CART on one split; returns (CART test fidelity, results by configuration)."""
    from sklearn.preprocessing import LabelEncoder

    sys.path.insert(0, package)
    import silvix

    attributes, examples = load_set(name)
    labels = sf.class_indices(examples)
    parts = {part: [examples[i] for i in rows] for part, rows in split_indices(labels, seed).items()}
    inputs = {part: sf.encode(rows, attributes).astype(np.float64) for part, rows in parts.items()}
    frames = {part: _frame(rows, attributes) for part, rows in parts.items()}
    encoder = LabelEncoder().fit(sf.class_indices(parts["train"]))
    inner = _black_box(kind, seed)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        inner.fit(inputs["train"], encoder.transform(sf.class_indices(parts["train"])))
    model = _CodedModel(inner, attributes)
    oracle = {part: np.asarray(model.predict(frames[part])) for part in parts}
    cart_test = _cart_test_fidelity(inputs, oracle)
    results = {}
    for label, commands in configs:
        result = {"error": "", "nodes": 0, "table": []}
        try:
            extractor = silvix.TreeExtractor(**_extractor_params(commands))
            extractor.fit(model, frames["train"], frames["valid"])
            for part, key in (("train", "training"), ("valid", "validation"), ("test", "test")):
                result[key] = float(np.mean(np.asarray(extractor.predict(frames[part])) == oracle[part]))
            counts = extractor.tree_.counts
            result["nodes"] = int(counts["internal_nodes"]) + int(counts["leaves"])
        except Exception as error:  # noqa: BLE001 - reported per run
            result["error"] = f"{type(error).__name__}: {error}"
        results[label] = result
    return cart_test, results


FIDELITY_RE = re.compile(r"^(Training|Validation|Test) Set Fidelity: (\d+)/(\d+) = ")
COUNTS_RE = re.compile(r"Tree has (\d+) internal nodes, (\d+) leaves")


def run_silvix(silvix, directory, network_lines, commands, label="run"):
    saved = "tree_" + re.sub(r"[^A-Za-z0-9_]", "_", label) + ".json"
    script = ["set worker_threads 1", "get attributes data.attr", "get training_examples data.train",
              "get validation_examples data.valid", "get test_examples data.test", *network_lines,
              *commands, "silvix", "test_fidelity", f"save tree {saved}", "quit", ""]
    run = subprocess.run([silvix], input="\n".join(script), cwd=directory, capture_output=True, text=True)
    result = {"error": run.stderr.strip() if run.returncode != 0 else ""}
    for line in run.stdout.splitlines():
        match = FIDELITY_RE.match(line)
        if match:
            result[match.group(1).lower()] = int(match.group(2)) / int(match.group(3))
    counts = COUNTS_RE.findall(run.stdout)
    result["nodes"] = int(counts[-1][0]) + int(counts[-1][1]) if counts else 0
    result["leaves"] = int(counts[-1][1]) if counts else 0
    result["conditions"] = tree_conditions(os.path.join(directory, saved))
    result["table"] = [line.strip() for line in run.stdout.splitlines() if line.startswith("\tmin_sample ")]
    return result


# ---------------------------------------------------------------------------


def parse_config(text):
    label, _, commands = text.partition("=")
    return label, [c.strip() for c in commands.split(";") if c.strip()]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("silvix", help="the silvix binary")
    parser.add_argument("--sets", default=",".join(DEFAULT_SETS), help=f"comma-separated, from {ALL_SETS}")
    parser.add_argument("--splits", type=int, default=10)
    parser.add_argument("--first-split", type=int, default=0, help="seed of the first split")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--tie", type=float, default=0.002, help="mean difference that counts as a tie")
    parser.add_argument("--config", action="append", metavar="LABEL=COMMANDS",
                        help="a configuration: silvix commands separated by ';' (repeatable)")
    parser.add_argument("--details", help="write one line per run (tab-separated) to this file")
    parser.add_argument("--keep", help="keep the split files in this directory")
    parser.add_argument("--models", default="network",
                        help=f"comma-separated, from network,{','.join(BLACK_BOXES)}: the models explained")
    parser.add_argument("--python", help="directory of the built silvix package (default: python/ beside SILVIX)")
    args = parser.parse_args(argv)
    models = [m for m in args.models.split(",") if m]
    for model in models:
        if model != "network" and model not in BLACK_BOXES:
            parser.error(f"unknown model {model}")

    silvix = os.path.abspath(args.silvix)
    sets = [s for s in args.sets.split(",") if s]
    for name in sets:
        if name not in ALL_SETS:
            parser.error(f"unknown set {name}")
    configs = [parse_config(c) for c in (args.config or ["defaults=", "tuned=set tuning validation"])]
    scratch = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="silvix-fidelity-")
    splits = range(args.first_split, args.first_split + args.splits)
    labels = [label for label, _ in configs]

    black_boxes = [m for m in models if m != "network"]
    if black_boxes:
        package = os.path.abspath(args.python or os.path.join(os.path.dirname(silvix), "python"))
        details = args.details and (args.details + ".black_box" if "network" in models else args.details)
        run_black_boxes(black_boxes, sets, splits, configs, args.jobs, package, details, args.tie)
    if "network" not in models:
        return 0

    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            prepared = {}
            for name in sets:
                attributes, examples = load_set(name)
                for seed in splits:
                    directory = os.path.join(scratch, name, str(seed))
                    prepared[(name, seed)] = (directory, pool.submit(prepare_split, name, attributes, examples,
                                                                     seed, directory))
            runs = {}
            for (name, seed), (directory, future) in prepared.items():
                lines = future.result()[0]
                for label, commands in configs:
                    runs[(name, seed, label)] = pool.submit(run_silvix, silvix, directory, lines, commands, label)
            results = {key: future.result() for key, future in runs.items()}
            for (name, seed, label), result in results.items():
                if result["error"]:
                    print(f"{label} on {name}, split {seed}: {result['error']}", file=sys.stderr)
            cart = {key: future.result()[1] for key, (_, future) in prepared.items()}
            cart_sizes = {key: future.result()[2] for key, (_, future) in prepared.items()}
    finally:
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)

    if args.details:
        with open(args.details, "w") as handle:
            handle.write("set\tsplit\tconfig\ttrain\tvalid\ttest\tnodes\tcart_test\ttable\terror\n")
            for (name, seed, label), r in results.items():
                handle.write(f"{name}\t{seed}\t{label}\t{r.get('training', 0):.4f}\t{r.get('validation', 0):.4f}\t"
                             f"{r.get('test', 0):.4f}\t{r['nodes']}\t{cart[(name, seed)]:.4f}\t"
                             f"{' | '.join(r['table'])}\t{r['error']}\n")

    print(f"Mean test fidelity over {args.splits} splits")
    print_tally(sets, splits, labels, results, cart, args.tie)
    print_same_size(sets, splits, labels, results, cart_sizes)
    return 0


def print_tally(sets, splits, labels, results, cart, tie):
    """Mean test fidelity per set and configuration (results by set, split and
    configuration), CART's mean (by set and split) beside it, and per
    configuration the sets won, tied and lost against CART and the mean
    difference."""
    width = max(len(s) for s in sets + ["set"])
    print(f"{'set':<{width}}  {'CART':>7}" + "".join(f"  {label:>12}" for label in labels))
    # Wins, ties, losses, mean difference, sets with a failed run.
    tally = {label: [0, 0, 0, 0.0, 0] for label in labels}
    for name in sets:
        cart_mean = float(np.mean([cart[(name, seed)] for seed in splits]))
        row = f"{name:<{width}}  {cart_mean:7.3f}"
        for label in labels:
            if any(results[(name, seed, label)]["error"] for seed in splits):
                tally[label][4] += 1
                row += f"  {'failed':>12}"
                continue
            mean = float(np.mean([results[(name, seed, label)]["test"] for seed in splits]))
            difference = mean - cart_mean
            tally[label][0 if difference > tie else (1 if difference >= -tie else 2)] += 1
            tally[label][3] += difference
            row += f"  {mean:12.3f}"
        print(row)
    print(f"{'wins/ties/losses':<{width + 9}}" + "".join(
        f"  {'%d/%d/%d' % tuple(tally[label][:3]):>12}" for label in labels))
    print(f"{'mean difference':<{width + 9}}" + "".join(
        f"  {tally[label][3] / max(1, len(sets) - tally[label][4]):+12.3f}" for label in labels))
    if any(tally[label][4] for label in labels):
        print(f"{'sets with a failed run':<{width + 9}}" + "".join(f"  {tally[label][4]:12d}" for label in labels))
    print_paired(sets, splits, labels, results)


def print_paired(sets, splits, labels, results):
    """Per set, each later configuration's mean test fidelity less the first
    one's, split by split, with the standard error of that mean (the spread
    of the paired differences over the splits), and the sets where it is
    below 0: a difference within about one error is the noise of the splits."""
    if len(labels) < 2:
        return
    width = max(len(s) for s in sets + ["set"])
    first = labels[0]
    print(f"\nLess {first}, split by split (mean and its standard error)")
    print(f"{'set':<{width}}" + "".join(f"  {label:>16}" for label in labels[1:]))
    below = {label: [] for label in labels[1:]}
    for name in sets:
        row = f"{name:<{width}}"
        for label in labels[1:]:
            pairs = [(results[(name, seed, label)], results[(name, seed, first)]) for seed in splits]
            if any(a["error"] or b["error"] for a, b in pairs):
                row += f"  {'failed':>16}"
                continue
            differences = np.array([a["test"] - b["test"] for a, b in pairs])
            error = float(np.std(differences, ddof=1) / np.sqrt(len(differences))) if len(differences) > 1 else 0.0
            mean = float(np.mean(differences))
            if mean < 0:
                below[label].append(name)
            row += f"  {mean:+9.3f} ±{error:5.3f}"
        print(row)
    print(f"{'below 0':<{width}}" + "".join(f"  {len(below[label]):>16}" for label in labels[1:]))


def run_black_boxes(kinds, sets, splits, configs, jobs, package, details, tie):
    """Every black-box kind on every set and split, --jobs processes at once;
    prints one table per kind (and writes the runs to `details`)."""
    results, cart = {}, {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures = {(kind, name, seed): pool.submit(run_black_box, name, kind, seed, configs, package)
                   for kind in kinds for name in sets for seed in splits}
        for (kind, name, seed), future in futures.items():
            cart[(kind, name, seed)], by_config = future.result()
            for label, result in by_config.items():
                results[(kind, name, seed, label)] = result
                if result["error"]:
                    print(f"{label} on {name} with {kind}, split {seed}: {result['error']}", file=sys.stderr)
    if details:
        with open(details, "w") as handle:
            handle.write("model\tset\tsplit\tconfig\ttrain\tvalid\ttest\tnodes\tcart_test\terror\n")
            for (kind, name, seed, label), r in results.items():
                handle.write(f"{kind}\t{name}\t{seed}\t{label}\t{r.get('training', 0):.4f}\t"
                             f"{r.get('validation', 0):.4f}\t{r.get('test', 0):.4f}\t{r['nodes']}\t"
                             f"{cart[(kind, name, seed)]:.4f}\t{r['error']}\n")
    labels = [label for label, _ in configs]
    for kind in kinds:
        print(f"{kind}: mean test fidelity over {len(splits)} splits")
        print_tally(sets, splits, labels, {key[1:]: r for key, r in results.items() if key[0] == kind},
                    {key[1:]: c for key, c in cart.items() if key[0] == kind}, tie)
        print()


def print_same_size(sets, splits, labels, results, cart_sizes):
    """Per set and configuration: silvix's mean leaves, conditions and test
    fidelity, and CART's test fidelity at the same leaves and at the same
    conditions (split by split)."""
    print("\nAt the same size (means over the splits)")
    print(f"{'set':<16}{'config':<14}{'leaves':>7}{'conds':>7}{'silvix':>8}{'CART@leaves':>13}{'CART@conds':>12}")
    for name in sets:
        for label in labels:
            runs = [(results[(name, seed, label)], cart_sizes[(name, seed)]) for seed in splits]
            if any(r["error"] for r, _ in runs):
                continue
            same_leaves = [by[max(1, min(64, r["leaves"]))] for r, by in runs]
            same_conditions = [by[max(1, min(64, r["conditions"] + 1))] for r, by in runs]
            print(f"{name:<16}{label:<14}{np.mean([r['leaves'] for r, _ in runs]):7.1f}"
                  f"{np.mean([r['conditions'] for r, _ in runs]):7.1f}{np.mean([r['test'] for r, _ in runs]):8.3f}"
                  f"{np.mean(same_leaves):13.3f}{np.mean(same_conditions):12.3f}")


if __name__ == "__main__":
    sys.exit(main())
