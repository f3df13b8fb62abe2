#!/usr/bin/env python3
"""Whole extraction runs compared with the output recorded for them.

Each case runs the real binary on a command file: one of the shipped examples
or a small generated workload (the extraction benchmark's generator), with
some options changed, and writes the run's standard output, standard error,
exit status, progress table and DOT drawing into one text. A case passes when
that text is byte for byte the recorded one in recorded/<case>.txt (or in the
recording of the run it repeats with another thread count). Speed work
on the extraction must leave every case unchanged, whatever the thread count.

    whole_runs.py SILVIX CASE         run one case and compare
    whole_runs.py SILVIX --record     rewrite every recorded text
    whole_runs.py --list              print the case names
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
RECORDED = os.path.join(HERE, "recorded")
sys.path.insert(0, os.path.join(SOURCE, "bench"))
import extraction_benchmark  # noqa: E402


def example_case(example, settings, recording=None):
    return {"example": example, "settings": settings, "recording": recording}


def workload_case(settings, commands=("silvix progress.tsv",), recording=None, attributes=12, mix="mixed"):
    return {"workload": True, "settings": settings, "commands": list(commands), "recording": recording,
            "attributes": attributes, "mix": mix}


def thread_cases(name):
    """The case `name` with 1, 2 and 4 worker threads, each compared with the
    recording of `name`: its output must not depend on the thread count."""
    base = CASES[name]
    return {f"{name}_threads_{threads}": dict(base, settings=base["settings"] + [f"set worker_threads {threads}"],
                                              recording=name)
            for threads in (1, 2, 4)}


PLAIN = ["set tuning none"]
CASES = {
    # The shipped command files, tuned on validation data.
    "breast_cancer_threads_1": example_case("breast_cancer", ["set worker_threads 1"]),
    "breast_cancer_threads_2": example_case("breast_cancer", ["set worker_threads 2"]),
    "breast_cancer_threads_4": example_case("breast_cancer", ["set worker_threads 4"]),
    "iris_threads_1": example_case("iris", ["set worker_threads 1"]),
    "iris_threads_4": example_case("iris", ["set worker_threads 4"]),
    # One tree with one option changed.
    "breast_cancer_plain": example_case("breast_cancer", PLAIN),
    "breast_cancer_gain_ratio": example_case("breast_cancer", PLAIN + ["set split_method gain_ratio"]),
    "breast_cancer_ort": example_case("breast_cancer", PLAIN + ["set split_method ORT"]),
    "breast_cancer_perturbation": example_case("breast_cancer", PLAIN + ["set perturbation on"]),
    "breast_cancer_min_sample_0": example_case("breast_cancer", PLAIN + ["set min_sample 0"]),
    "breast_cancer_global": example_case("breast_cancer", PLAIN + ["set distribution_type global"]),
    "iris_plain": example_case("iris", PLAIN),
    "iris_ort": example_case("iris", PLAIN + ["set split_method ORT"]),
    "iris_perturbation": example_case("iris", PLAIN + ["set perturbation on", "set seed 7"]),
    # The benchmark's generated workload, small, with validation and test sets.
    "workload_default": workload_case([]),
    "workload_gain_ratio": workload_case(["set split_method gain_ratio"]),
    "workload_perturbation": workload_case(["set perturbation on"]),
    "workload_min_sample_0": workload_case(["set min_sample 0", "set beam_width 4"]),
    "workload_tuning_threads_1": workload_case(["set tuning validation", "set worker_threads 1"]),
    "workload_tuning_threads_2": workload_case(["set tuning validation", "set worker_threads 2"]),
    "workload_tuning_threads_4": workload_case(["set tuning validation", "set worker_threads 4"]),
    "workload_disjunctive": workload_case([], ["disjunctive_silvix progress.tsv"]),
    "workload_lo_mofn": workload_case([], ["lo_mofn progress.tsv"]),
    # Many boolean attributes: m-of-n tests grown by value conditions.
    "workload_boolean": workload_case(["set beam_width 3"], attributes=36, mix="boolean"),
    "workload_boolean_sampled_gain_ratio": workload_case(
        ["set split_method gain_ratio", "set min_sample 1000", "set mofn_level 0.2"], attributes=30, mix="boolean"),
}
# Untuned runs across thread counts, against the recordings above.
for untuned in ("breast_cancer_plain", "iris_plain", "workload_default", "workload_perturbation", "workload_boolean"):
    CASES.update(thread_cases(untuned))

WORKLOAD_TRAIN, WORKLOAD_VALID, WORKLOAD_TEST = 400, 100, 100


def prepare_example(directory, case):
    example = case["example"]
    source = os.path.join(SOURCE, "examples", example)
    for name in os.listdir(source):
        if name.startswith(example + "."):
            shutil.copy(os.path.join(source, name), directory)
    with open(os.path.join(source, example + ".cmd")) as f:
        lines = f.read().splitlines()
    out = []
    for line in lines:
        if line.split()[:1] == ["silvix"]:
            out.extend(case["settings"])
        out.append(line)
    with open(os.path.join(directory, "cmd"), "w") as f:
        f.write("\n".join(out) + "\n")


def prepare_workload(directory, case):
    total = WORKLOAD_TRAIN + WORKLOAD_VALID + WORKLOAD_TEST
    extraction_benchmark.write_workload(directory, total, case["attributes"], 6, 3, case["mix"])
    with open(os.path.join(directory, "bench.train")) as f:
        rows = f.read().splitlines()
    parts = {"bench.train": rows[:WORKLOAD_TRAIN],
             "bench.valid": rows[WORKLOAD_TRAIN:WORKLOAD_TRAIN + WORKLOAD_VALID],
             "bench.test": rows[WORKLOAD_TRAIN + WORKLOAD_VALID:]}
    for name, part in parts.items():
        with open(os.path.join(directory, name), "w") as f:
            f.write("\n".join(part) + "\n")
    lines = ["get attributes bench.attr", "get training_examples bench.train",
             "get validation_examples bench.valid", "get test_examples bench.test", "get network bench",
             "set tree_size_limit 12"]
    lines += case["settings"] + case["commands"]
    lines += ["print_tree", "test_fidelity", "test_correctness", "draw_tree tree.dot", "quit"]
    with open(os.path.join(directory, "cmd"), "w") as f:
        f.write("\n".join(lines) + "\n")


def run_case(silvix, name):
    case = CASES[name]
    directory = tempfile.mkdtemp(prefix="silvix-whole.")
    try:
        if "example" in case:
            prepare_example(directory, case)
        else:
            prepare_workload(directory, case)
        result = subprocess.run([silvix, "cmd"], cwd=directory, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        text = b"== stdout\n" + result.stdout + b"== stderr\n" + result.stderr
        text += b"== status %d\n" % result.returncode
        for output in ("progress.tsv", "tree.dot"):
            path = os.path.join(directory, output)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    text += b"== " + output.encode() + b"\n" + f.read()
        return text
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main(arguments):
    if arguments == ["--list"]:
        print("\n".join(CASES))
        return 0
    if len(arguments) != 2:
        sys.stderr.write(__doc__)
        return 2
    silvix = os.path.abspath(arguments[0])
    if arguments[1] == "--record":
        os.makedirs(RECORDED, exist_ok=True)
        for name in CASES:
            if CASES[name]["recording"] is not None:
                continue
            with open(os.path.join(RECORDED, name + ".txt"), "wb") as f:
                f.write(run_case(silvix, name))
        return 0
    name = arguments[1]
    if name not in CASES:
        sys.stderr.write(f"no case {name}\n")
        return 2
    actual = run_case(silvix, name)
    with open(os.path.join(RECORDED, (CASES[name]["recording"] or name) + ".txt"), "rb") as f:
        expected = f.read()
    if actual == expected:
        print(f"ok {name}")
        return 0
    expected_lines = expected.decode(errors="replace").splitlines()
    actual_lines = actual.decode(errors="replace").splitlines()
    import difflib
    for line in list(difflib.unified_diff(expected_lines, actual_lines, "recorded", "actual", lineterm=""))[:60]:
        print(line)
    print(f"FAIL {name}: the run's output differs from the recorded one")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
