"""The compiled core hands the extraction back as records: the tree, the
console's text, the progress as it happens, the tuning table with every
candidate's settings, why growth stopped and the sizes."""

import numpy as np
import pytest

from silvix import _core

ATTRIBUTES = [{"name": "size", "type": "real"},
              {"name": "colour", "type": "nominal", "values": ["red", "green", "blue"]},
              {"name": "class", "type": "nominal", "values": ["no", "yes"]}]


def problem(n, seed):
    rng = np.random.default_rng(seed)
    codes = np.column_stack([rng.normal(5.0, 2.0, n), rng.integers(0, 3, n)]).astype(np.float64)
    return codes, answer(codes)


def answer(codes):
    # "yes" for a red colour, or for a large size that is not blue.
    return np.where((codes[:, 1] == 0) | ((codes[:, 0] > 6.0) & (codes[:, 1] != 2)), 1, 0).astype(np.int64)


def extract(settings, validation=None, on_line=None):
    codes, classes = problem(300, 0)
    training = np.column_stack([codes, classes]).astype(np.float64)
    progress = []
    records = _core.extract(ATTRIBUTES, training, validation, None, dict(settings, worker_threads=1), "silvix",
                            None, answer, on_line, lambda what, count: progress.append((what, count)))
    return records, progress


@pytest.mark.parametrize("tuned", [False, True])
def test_the_expansions_arrive_one_by_one_and_the_sizes_with_the_tree(tuned):
    settings = {"tree_size_limit": 5, "min_sample": 100}
    validation = None
    if tuned:
        settings["tuning"] = "validation"
        codes, classes = problem(120, 1)
        validation = np.column_stack([codes, classes]).astype(np.float64)
    lines = []
    records, progress = extract(settings, validation, lines.append)
    before = records["sizes"]["before_simplification"]
    # One call per node the kept run took from the queue, as its trace shows them.
    removals = records["output"].count("REMOVING NODE")
    assert progress == [("expansions", n) for n in range(1, removals + 1)]
    assert removals >= before["internal_nodes"] > 0
    counts = records["tree"].counts()
    assert records["sizes"]["after_simplification"] == {k: counts[k] for k in ("internal_nodes", "leaves", "values")}
    assert records["stop"]["size_limit"] or records["stop"]["queue_empty"] or records["stop"]["patience"]
    # The lines told are the console's text, line by line.
    assert "\n".join(lines) + "\n" == records["output"]
    assert (records["tuning"] != []) == tuned


def test_with_simplified_size_limits_the_progress_counts_the_tests_that_stay():
    records, progress = extract({"tree_size_limit": 5, "min_sample": 100, "size_limits": "simplified"})
    tests = [count for what, count in progress if what == "tests"]
    assert tests and tests[-1] == records["tree"].counts()["internal_nodes"]


def test_the_tuning_rows_carry_each_candidates_settings_and_scores():
    codes, classes = problem(120, 1)
    validation = np.column_stack([codes, classes]).astype(np.float64)
    records, _ = extract({"tree_size_limit": 4, "min_sample": 100, "tuning": "validation"}, validation)
    rows = records["tuning"]
    assert [row["settings"]["min_sample"] for row in rows] == [100, 0, 100, 100, 100, 100]
    assert [row["settings"]["distribution_type"] for row in rows] == ["local", "local", "global", "local", "local",
                                                                     "local"]
    assert [row["settings"]["perturbation"] for row in rows] == ["off", "off", "off", "on", "on", "on"]
    assert rows[4]["settings"]["min_objects"] == 0.0
    assert rows[5]["settings"]["perturb_probability"] == pytest.approx(0.6)
    assert sum(row["full"]["kept"] + row["best_size"]["kept"] for row in rows) == 1
    for row in rows:
        assert row["full"]["total"] == row["best_size"]["total"] == 120
        assert 0 <= row["full"]["agreed"] <= 120 and row["full"]["nodes"] >= 1
        # The settings the console describes the row by.
        assert row["setting"].startswith(f"min_sample {row['settings']['min_sample']}, ")

