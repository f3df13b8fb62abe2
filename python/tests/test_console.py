"""A package fit and a console run on the same data and network give the
same tree, listed the same, with the same trace."""

import os
import shutil
import subprocess
import sys
import warnings

import numpy as np
import pytest

import silvix
from conftest import SOURCE_DIR, pd

pytest.importorskip("sklearn")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import build_example  # noqa: E402
import export_network  # noqa: E402
import silvix_files as sf  # noqa: E402

EXAMPLE = os.path.join(SOURCE_DIR, "examples", "breast_cancer")


@pytest.fixture(scope="module")
def breast_cancer(tmp_path_factory):
    """The shipped data, the example's model trained afresh and exported by
    the exporter, and the frames the package is given."""
    work = tmp_path_factory.mktemp("breast_cancer")
    attributes = sf.read_attributes(os.path.join(EXAMPLE, "breast_cancer.attr"))
    frames = {}
    for part in ("train", "valid"):
        shutil.copy(os.path.join(EXAMPLE, f"breast_cancer.{part}"), work)
        examples = sf.read_examples(os.path.join(EXAMPLE, f"breast_cancer.{part}"), attributes)
        frames[part] = (pd.DataFrame(sf.encode(examples, attributes).astype(np.float64),
                                     columns=[a.name for a in attributes[:-1]]),
                        [attributes[-1].values[i] for i in sf.class_indices(examples)])
    shutil.copy(os.path.join(EXAMPLE, "breast_cancer.attr"), work)
    model = build_example.breast_cancer_model()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        model.fit(frames["train"][0].to_numpy(), frames["train"][1])
    lines, _ = export_network.export_model(model, attributes, str(work / "net"), command_stem="net")
    return work, lines, model, frames


# The console program's defaults where the package has its own.
CONSOLE_DEFAULTS = {"size_limits": "grown", "mofn_max_conditions": 0, "mofn_one_per_attribute": False,
                    "perturbation": False, "independent_nodes": False}


def console(work, lines, settings):
    binary = os.environ.get("SILVIX_BINARY")
    if not binary:
        pytest.skip("SILVIX_BINARY is not set")
    script = ("get attributes breast_cancer.attr\nget training_examples breast_cancer.train\n"
              "get validation_examples breast_cancer.valid\n" + "\n".join(lines) + "\n" + settings +
              "silvix\nprint_tree\nquit\n")
    (work / "cmd").write_text(script)
    return subprocess.run([binary, "cmd"], cwd=work, capture_output=True, text=True, check=True).stdout


@pytest.mark.parametrize("settings,params", [
    ("set tree_size_limit 6\nset min_sample 300\n", {"tree_size_limit": 6, "min_sample": 300, "tree_text": "classic"}),
    ("set tree_size_limit 5\nset tuning validation\nset seed 3\n",
     {"tree_size_limit": 5, "tuning": "validation", "seed": 3, "tree_text": "classic"}),
    # The package's texts are the console's legible ones.
    ("set tree_size_limit 6\nset min_sample 300\nset tree_text legible\n", {"tree_size_limit": 6, "min_sample": 300}),
])
def test_a_console_run_and_a_package_fit_give_the_same_listing(breast_cancer, settings, params):
    work, lines, model, frames = breast_cancer
    printed = console(work, lines, settings)
    X, y = frames["train"]
    X_valid, _ = frames["valid"]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        extractor = silvix.TreeExtractor(**CONSOLE_DEFAULTS, **params).fit(model, X, X_valid, y=y)
    listing = "\nInduced decision tree:\n----------------------\n" + extractor.tree_.export_text() + "\n\n"
    assert printed == extractor.output_ + listing
    assert extractor.tree_.counts["internal_nodes"] >= 1
