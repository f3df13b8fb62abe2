#!/usr/bin/env python3
"""Rebuild the shipped examples from the data sets bundled with scikit-learn.

    build_example.py [--output-dir examples]

examples/breast_cancer/: the Wisconsin breast cancer data (569 examples,
30 real attributes, classes benign and malignant), split 60/20/20 by a
seeded stratified split, and a small network (one hidden layer of three
logistic units behind a standard scaler, which the exporter folds into the
first layer so that the examples keep their original units), with the
command file breast_cancer.cmd that extracts and reports a tree.

examples/iris/: the iris data (150 examples, 4 real attributes, 3 classes)
with a network of two tanh hidden layers, and iris.cmd.

Every step is seeded, so the files come out the same on every run with the
same scikit-learn.  The tools' own code does the conversion and the export:
csv_to_silvix.py for the data files, export_network.py for the network.
"""

from __future__ import annotations

import argparse
import contextlib
import csv
import io
import os
import sys
import tempfile
import warnings

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import csv_to_silvix  # noqa: E402
import export_network  # noqa: E402
import silvix_files as sf  # noqa: E402


def _write_csv(path: str, header: list[str], rows) -> None:
    with open(path, "w", newline="", encoding="utf-8") as handle:
        writer = csv.writer(handle)
        writer.writerow(header)
        writer.writerows(rows)


def _train(model, attributes, examples):
    inputs = sf.encode(examples, attributes).astype(np.float64)
    labels = [attributes[-1].values[i] for i in sf.class_indices(examples)]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        model.fit(inputs, labels)
    return model


COMMANDS = """\
get attributes {name}.attr
get training_examples {name}.train
get validation_examples {name}.valid
get test_examples {name}.test
{network}
classify_using_network
set tree_size_limit {size}
set tuning validation
silvix progress.tsv
print_tree
test_fidelity
test_correctness
draw_tree tree.dot
quit
"""


def build(dataset: str, output_dir: str, model, size: int):
    """Writes output_dir/<dataset>/ and returns (model, attributes, {part: examples})."""
    from sklearn import datasets

    loader = {"breast_cancer": datasets.load_breast_cancer, "iris": datasets.load_iris}[dataset]
    data = loader()
    directory = os.path.join(output_dir, dataset)
    os.makedirs(directory, exist_ok=True)
    stem = os.path.join(directory, dataset)
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, dataset + ".csv")
        header = [str(n) for n in data.feature_names] + ["class"]
        rows = [[repr(float(v)) for v in features] + [data.target_names[label]]
                for features, label in zip(data.data, data.target)]
        _write_csv(source, header, rows)
        with contextlib.redirect_stdout(io.StringIO()):
            status = csv_to_silvix.main([source, "--output", stem, "--class", "class",
                                         "--split", "0.6,0.2,0.2", "--seed", "1"])
        if status != 0:
            raise SystemExit(status)
    attributes = sf.read_attributes(stem + ".attr")
    parts = {part: sf.read_examples(f"{stem}.{part}", attributes)
             for part in ("train", "valid", "test")}
    _train(model, attributes, parts["train"])
    lines, _ = export_network.export_model(model, attributes, stem, command_stem=dataset)
    with open(stem + ".cmd", "w", encoding="utf-8", newline="\n") as handle:
        handle.write(COMMANDS.format(name=dataset, network="\n".join(lines), size=size))
    return model, attributes, parts


def breast_cancer_model():
    from sklearn.neural_network import MLPClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler

    return make_pipeline(StandardScaler(),
                         MLPClassifier(hidden_layer_sizes=(3,), activation="logistic",
                                       alpha=1e-3, max_iter=3000, random_state=0))


def iris_model():
    from sklearn.neural_network import MLPClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler

    return make_pipeline(StandardScaler(),
                         MLPClassifier(hidden_layer_sizes=(5, 3), activation="tanh",
                                       max_iter=5000, random_state=0))


def build_all(output_dir: str):
    return {
        "breast_cancer": build("breast_cancer", output_dir, breast_cancer_model(), 10),
        "iris": build("iris", output_dir, iris_model(), 8),
    }


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--output-dir", default=os.path.join(os.path.dirname(HERE), "examples"),
                        help="directory that receives breast_cancer/ and iris/ (default: examples)")
    args = parser.parse_args(argv)
    for name, (model, attributes, parts) in build_all(args.output_dir).items():
        for part, examples in parts.items():
            inputs = sf.encode(examples, attributes).astype(np.float64)
            truth = [attributes[-1].values[i] for i in sf.class_indices(examples)]
            accuracy = np.mean(model.predict(inputs) == np.array(truth))
            print(f"{name}: {part} {len(examples)} examples, network accuracy {accuracy:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
