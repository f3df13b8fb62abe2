#!/usr/bin/env python3
"""The shipped breast cancer example from Python: the example's model trained
afresh, a tree extracted through the network oracle and, from the same model,
through the black-box path; prints both trees, the wall time of each fit and
the number of calls the black-box path made.

    PYTHONPATH=build/python /usr/bin/python3 python/examples/breast_cancer.py
"""

import os
import sys
import time
import warnings

import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(SOURCE, "tools"))

import build_example  # noqa: E402
import silvix_files as sf  # noqa: E402
from silvix import TreeExtractor  # noqa: E402

EXAMPLE = os.path.join(SOURCE, "examples", "breast_cancer", "breast_cancer")


def frame(part, attributes):
    examples = sf.read_examples(f"{EXAMPLE}.{part}", attributes)
    X = pd.DataFrame(sf.encode(examples, attributes), columns=[a.name for a in attributes[:-1]])
    return X, [attributes[-1].values[i] for i in sf.class_indices(examples)]


def main():
    attributes = sf.read_attributes(EXAMPLE + ".attr")
    X, y = frame("train", attributes)
    X_valid, _ = frame("valid", attributes)
    X_test, y_test = frame("test", attributes)
    model = build_example.breast_cancer_model()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        model.fit(X, y)
        for oracle in ("network", "black_box"):
            extractor = TreeExtractor(tree_size_limit=10, tuning="validation", oracle=oracle)
            start = time.perf_counter()
            extractor.fit(model, X, X_valid, y=y)
            seconds = time.perf_counter() - start
            print(f"--- {oracle} path: fit {seconds:.3f} s"
                  + (f", {extractor.oracle_calls_} oracle calls" if extractor.oracle_calls_ else ""))
            print(extractor.tree_.export_text())
            print(extractor.report({"Training": (X, y), "Validation": X_valid, "Test": (X_test, y_test)}))


if __name__ == "__main__":
    main()
