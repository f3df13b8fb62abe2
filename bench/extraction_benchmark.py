#!/usr/bin/env python3
"""Times a default "silvix" extraction on a generated workload.

For each requested size the script writes, into a scratch directory, an
attribute file (a mix of real, boolean and three-valued nominal attributes and
a boolean class), a training set of random examples, and a random network with
one hidden layer (description and weights), then runs

    silvix cmd

with a command file that loads them and runs "silvix" with the default
options, and reports the wall time and the peak resident memory of the run
(read from /usr/bin/time when it is there).

    extraction_benchmark.py SILVIX [--examples N ...] [--attributes A]
                            [--hidden H] [--seed S] [--keep DIR]
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time


def attribute_kinds(count):
    # Half real, a quarter boolean, a quarter nominal.
    kinds = []
    for i in range(count):
        kinds.append("r" if i % 4 in (0, 1) else ("b" if i % 4 == 2 else "n"))
    return kinds


def write_workload(directory, examples, attributes, hidden, seed):
    rng = random.Random(seed)
    kinds = attribute_kinds(attributes)
    with open(os.path.join(directory, "bench.attr"), "w") as f:
        for i, kind in enumerate(kinds):
            if kind == "n":
                f.write(f"x{i} n low mid high\n")
            else:
                f.write(f"x{i} {kind}\n")
        f.write("class b\n")

    inputs = sum(3 if kind == "n" else 1 for kind in kinds)
    with open(os.path.join(directory, "bench.train"), "w") as f:
        for e in range(examples):
            values = []
            for kind in kinds:
                if kind == "r":
                    values.append(f"{rng.random():.4f}")
                elif kind == "b":
                    values.append(rng.choice(("true", "false")))
                else:
                    values.append(rng.choice(("low", "mid", "high")))
            values.append(rng.choice(("true", "false")))
            f.write(f"e{e} " + " ".join(values) + "\n")

    units = inputs + hidden + 1
    with open(os.path.join(directory, "bench.net"), "w") as f:
        f.write(f"definitions:\nnunits {units}\nninputs {inputs}\nnoutputs 1\nend\n")
        f.write(f"network:\n%r {inputs} {hidden} 0 {inputs}\n%r {inputs + hidden} 1 {inputs} {hidden}\nend\n")
    with open(os.path.join(directory, "bench.wgt"), "w") as f:
        weights = [f"{rng.gauss(0.0, 2.0):.5f}" for _ in range(hidden * inputs + hidden)]
        biases = ["0"] * inputs + [f"{rng.gauss(0.0, 1.0):.5f}" for _ in range(hidden + 1)]
        f.write(" ".join(weights) + "\n" + " ".join(biases) + "\n")

    with open(os.path.join(directory, "cmd"), "w") as f:
        f.write("get attributes bench.attr\nget training_examples bench.train\n"
                "get network bench\nsilvix\nquit\n")


def run_once(silvix, directory):
    timer = shutil.which("time") and os.path.exists("/usr/bin/time")
    command = ["/usr/bin/time", "-v", silvix, "cmd"] if timer else [silvix, "cmd"]
    start = time.monotonic()
    result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    elapsed = time.monotonic() - start
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        raise SystemExit(f"silvix failed with status {result.returncode}")
    peak = None
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    if match:
        peak = int(match.group(1))
    sizes = re.findall(r"Tree has (\d+) internal nodes", result.stdout)
    return elapsed, peak, sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("silvix", help="path of the silvix binary")
    parser.add_argument("--examples", type=int, nargs="+", default=[1000, 10000, 100000])
    parser.add_argument("--attributes", type=int, default=20)
    parser.add_argument("--hidden", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", help="write the workloads under this directory and keep them")
    arguments = parser.parse_args()
    silvix = os.path.abspath(arguments.silvix)

    print(f"{'examples':>9} {'attributes':>10} {'hidden':>6} {'seconds':>9} {'peak MiB':>9}  tree size")
    for count in arguments.examples:
        if arguments.keep:
            directory = os.path.join(arguments.keep, f"bench_{count}")
            os.makedirs(directory, exist_ok=True)
        else:
            directory = tempfile.mkdtemp(prefix="silvix-bench.")
        try:
            write_workload(directory, count, arguments.attributes, arguments.hidden, arguments.seed)
            elapsed, peak, sizes = run_once(silvix, directory)
        finally:
            if not arguments.keep:
                shutil.rmtree(directory, ignore_errors=True)
        peak_text = f"{peak / 1024:.1f}" if peak is not None else "?"
        size_text = " -> ".join(sizes) + " internal nodes" if sizes else "?"
        print(f"{count:>9} {arguments.attributes:>10} {arguments.hidden:>6} {elapsed:>9.2f} {peak_text:>9}  {size_text}",
              flush=True)


if __name__ == "__main__":
    main()
