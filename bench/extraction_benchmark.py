#!/usr/bin/env python3
"""Times a default "silvix" extraction on a generated workload.

For each requested size the script writes, into a scratch directory, an
attribute file (a mix of real, boolean and three-valued nominal attributes, or
with --kinds boolean only boolean ones, and a boolean class), a training set of random examples, and a random network with
one hidden layer (description and weights), then runs

    silvix cmd

with a command file that loads them and runs "silvix" with the default
options. With --shipped SOURCE it also runs the shipped examples' command
files (examples/*/NAME.cmd under SOURCE). For each run it reports the wall
time (less the tight loop below, which silvix times after each
extraction), the peak resident memory (read from /usr/bin/time when it is
there), the oracle's forward passes by kind (training examples, samples,
validation/test examples, purity-test samples), the time of as many passes of
the same network in a tight batched loop (the irreducible work) and the ratio
of the two. The benchmark's build of silvix (silvix_counting, built from
counting_console.cpp) reports the passes and the loop's time on standard
error; the program itself reports neither. With --instructions the run is repeated under
valgrind's callgrind and its instruction count reported (slow: a large
workload takes many minutes). --threads N sets worker_threads first. With
--independent-nodes each workload and shipped example is run three times more
with "set independent_nodes on", at 1, 4 and all threads (worker_threads 1, 4
and 0), in rows named "NAME in/1", "NAME in/4" and "NAME in/all".

    extraction_benchmark.py SILVIX [--examples N ...] [--attributes A]
                            [--kinds mixed|boolean] [--hidden H] [--seed S] [--keep DIR]
                            [--shipped SOURCE] [--threads N] [--instructions]
                            [--independent-nodes]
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


def attribute_kinds(count, mix="mixed"):
    # Mixed: half real, a quarter boolean, a quarter nominal; boolean: all boolean.
    if mix == "boolean":
        return ["b"] * count
    kinds = []
    for i in range(count):
        kinds.append("r" if i % 4 in (0, 1) else ("b" if i % 4 == 2 else "n"))
    return kinds


def write_workload(directory, examples, attributes, hidden, seed, mix="mixed"):
    rng = random.Random(seed)
    kinds = attribute_kinds(attributes, mix)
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


def set_threads(directory, command_file, threads):
    """Puts "set worker_threads N" at the head of the command file."""
    if threads is None:
        return
    path = os.path.join(directory, command_file)
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(f"set worker_threads {threads}\n" + text)


# The rows of --independent-nodes: their names' suffixes and worker_threads.
INDEPENDENT_ROWS = (("in/1", 1), ("in/4", 4), ("in/all", 0))


def write_independent_variant(directory, command_file, text, threads):
    """A command file that runs `text` with independent nodes at `threads`; returns its name."""
    name = f"{command_file}.independent_{threads}"
    with open(os.path.join(directory, name), "w") as f:
        f.write(f"set worker_threads {threads}\nset independent_nodes on\n" + text)
    return name


def run_independent_rows(silvix, directory, command_file, text, name, instructions_wanted):
    """Runs and reports the --independent-nodes rows of one workload or example."""
    for suffix, threads in INDEPENDENT_ROWS:
        variant = write_independent_variant(directory, command_file, text, threads)
        run = run_once(silvix, directory, variant)
        instructions = count_instructions(silvix, directory, variant) if instructions_wanted else None
        report(f"{name} {suffix}", run, instructions)


def read_text(directory, command_file):
    with open(os.path.join(directory, command_file)) as f:
        return f.read()


def run_once(silvix, directory, command_file="cmd"):
    timer = shutil.which("time") and os.path.exists("/usr/bin/time")
    command = ["/usr/bin/time", "-v", silvix, command_file] if timer else [silvix, command_file]
    start = time.monotonic()
    result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    elapsed = time.monotonic() - start
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        raise SystemExit(f"silvix failed with status {result.returncode}")
    run = {"seconds": elapsed, "peak": None, "passes": [0, 0, 0, 0], "tight": 0.0}
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    if match:
        run["peak"] = int(match.group(1))
    run["sizes"] = re.findall(r"Tree has (\d+) internal nodes", result.stdout)
    # One line of each per extraction command: summed.
    for line in re.findall(r"forward passes: training (\d+), samples (\d+), validation/test (\d+), "
                           r"purity test (\d+)", result.stderr):
        run["passes"] = [a + int(b) for a, b in zip(run["passes"], line)]
    for seconds in re.findall(r"tight batched loop: \d+ passes in ([0-9.]+) s", result.stderr):
        run["tight"] += float(seconds)
    # The loop is timed after each extraction, inside the run: not part of it.
    run["seconds"] -= run["tight"]
    return run


def count_instructions(silvix, directory, command_file="cmd"):
    """The instruction count of the run under callgrind, or None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    output = os.path.join(directory, "callgrind.out")
    result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={output}", silvix,
                             command_file], cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    match = re.search(r"refs:\s+([0-9,]+)", result.stderr)
    return int(match.group(1).replace(",", "")) if match else None


def report(name, run, instructions):
    peak_text = f"{run['peak'] / 1024:.1f}" if run["peak"] is not None else "?"
    passes = " ".join(f"{n:>9}" for n in run["passes"])
    tight = run["tight"]
    ratio = f"{run['seconds'] / tight:.0f}" if tight > 0 else "?"
    instruction_text = f"{instructions / 1e9:.2f}" if instructions is not None else "-"
    size_text = " -> ".join(run["sizes"]) + " internal nodes" if run["sizes"] else "?"
    print(f"{name:>14} {run['seconds']:>8.2f} {peak_text:>8} {instruction_text:>7} {passes} {tight:>8.4f} "
          f"{ratio:>6}  {size_text}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("silvix", help="path of the benchmark's build of silvix (silvix_counting)")
    parser.add_argument("--examples", type=int, nargs="+", default=[1000, 10000, 100000])
    parser.add_argument("--attributes", type=int, default=20)
    parser.add_argument("--kinds", choices=("mixed", "boolean"), default="mixed",
                        help="the attributes: a mix of real, boolean and nominal ones, or all boolean")
    parser.add_argument("--hidden", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", help="write the workloads under this directory and keep them")
    parser.add_argument("--shipped", help="the source directory: also run its shipped examples")
    parser.add_argument("--threads", type=int, help="set worker_threads to this first")
    parser.add_argument("--instructions", action="store_true", help="also count instructions with callgrind")
    parser.add_argument("--independent-nodes", action="store_true",
                        help="also run with independent_nodes on at 1, 4 and all threads")
    arguments = parser.parse_args()
    silvix = os.path.abspath(arguments.silvix)

    print(f"workloads: {arguments.attributes} {arguments.kinds} attributes, {arguments.hidden} hidden units, "
          f"seed {arguments.seed}, worker_threads {arguments.threads if arguments.threads is not None else 'default'}")
    print(f"{'run':>14} {'seconds':>8} {'peak MiB':>8} {'G instr':>7} {'training':>9} {'samples':>9} "
          f"{'valid/test':>9} {'purity':>9} {'tight s':>8} {'ratio':>6}  tree size")
    for count in arguments.examples:
        if arguments.keep:
            directory = os.path.join(arguments.keep, f"bench_{count}")
            os.makedirs(directory, exist_ok=True)
        else:
            directory = tempfile.mkdtemp(prefix="silvix-bench.")
        try:
            write_workload(directory, count, arguments.attributes, arguments.hidden, arguments.seed, arguments.kinds)
            text = read_text(directory, "cmd")
            set_threads(directory, "cmd", arguments.threads)
            run = run_once(silvix, directory)
            instructions = count_instructions(silvix, directory) if arguments.instructions else None
            report(str(count), run, instructions)
            if arguments.independent_nodes:
                run_independent_rows(silvix, directory, "cmd", text, str(count), arguments.instructions)
        finally:
            if not arguments.keep:
                shutil.rmtree(directory, ignore_errors=True)
    if arguments.shipped:
        examples = os.path.join(os.path.abspath(arguments.shipped), "examples")
        for name in sorted(os.listdir(examples)):
            source = os.path.join(examples, name)
            if not os.path.exists(os.path.join(source, name + ".cmd")) or not os.path.exists(
                    os.path.join(source, name + ".net")):
                continue
            directory = tempfile.mkdtemp(prefix="silvix-bench.")
            try:
                for entry in os.listdir(source):
                    shutil.copy(os.path.join(source, entry), directory)
                text = read_text(directory, name + ".cmd")
                set_threads(directory, name + ".cmd", arguments.threads)
                run = run_once(silvix, directory, name + ".cmd")
                instructions = count_instructions(silvix, directory, name + ".cmd") if arguments.instructions else None
                report(name, run, instructions)
                if arguments.independent_nodes:
                    run_independent_rows(silvix, directory, name + ".cmd", text, name, arguments.instructions)
            finally:
                shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
