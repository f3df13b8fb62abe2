#!/usr/bin/env python3
"""Convert a CSV file with a header row into a silvix attribute file and
examples files.

    csv_to_silvix.py data.csv --output out/data --class label \
        --split 0.6,0.2,0.2 --seed 1 --scale standard

writes out/data.attr and out/data.train, out/data.valid, out/data.test
(without --split: out/data.examples), and with --scale also
out/data.scale.json.

Column types are inferred (a column whose known cells are all decimal numbers
is real, one of only true/false cells is boolean, any other is nominal) or
given with --type NAME=nominal|real|boolean.  The class column (--class,
default the last column) is nominal or boolean; its values are listed in
sorted order (numerically when they are all numbers), which is the order a
scikit-learn classifier gives its classes_.  Nominal values are sorted the
same way.

Missing cells (empty, ?, NA, N/A, NaN, null, None; see --missing) become
"?"; a real column's missing cells are filled with the mean of its training
rows, since the network input of a real attribute cannot be missing.  Rows
whose class is missing are dropped.  Names are made safe for silvix's files
and the DOT drawing: blanks, double quotes and backslashes become "_", and
names that differ only in case get a numeric suffix.

--scale standard|minmax rewrites every real column as (value - offset) /
scale, with offset and scale taken from the training rows; the JSON file
records them per attribute so that the same scaling can be applied to the
inputs of a network trained elsewhere (export_network.py --scale does that)
and so that the thresholds of a tree can be read back in the original units.

The split is stratified by class and reproducible: the same --seed gives the
same files.  Within each file the rows keep their order in the CSV.
"""

from __future__ import annotations

import argparse
import csv
import json
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import silvix_files as sf  # noqa: E402

DEFAULT_MISSING = ["", "?", "NA", "N/A", "NaN", "nan", "null", "NULL", "None"]
def sort_values(values: set[str]) -> list[str]:
    if values and all(sf.is_finite_number(v) for v in values):
        return sorted(values, key=lambda v: (float(v), v))
    return sorted(values)


def infer_kind(cells: list[str]) -> str:
    if not cells:
        return sf.NOMINAL
    if all(sf.is_finite_number(c) for c in cells):
        return sf.REAL
    if all(sf.ascii_lower(c) in ("true", "false") for c in cells):
        return sf.BOOLEAN
    return sf.NOMINAL


def read_csv(path: str, delimiter: str) -> tuple[list[str], list[list[str]]]:
    with open(path, newline="", encoding="utf-8-sig") as handle:
        rows = list(csv.reader(handle, delimiter=delimiter))
    if not rows:
        raise sf.FormatError(f"{path} is empty; a header row is needed")
    header, body = rows[0], []
    for number, row in enumerate(rows[1:], 2):
        if not row or all(not cell.strip() for cell in row):
            continue
        if len(row) != len(header):
            raise sf.FormatError(
                f"{path}: row {number} has {len(row)} cells but the header has {len(header)}")
        body.append([cell.strip() for cell in row])
    if not body:
        raise sf.FormatError(f"{path} holds no data rows")
    return header, body


def split_rows(classes: list[int], fractions: list[float], seed: int) -> list[list[int]]:
    """Row indices of each part, stratified by class, each part in row order."""
    rng = random.Random(seed)
    parts: list[list[int]] = [[] for _ in fractions]
    by_class: dict[int, list[int]] = {}
    for row, label in enumerate(classes):
        by_class.setdefault(label, []).append(row)
    for label in sorted(by_class):
        rows = by_class[label]
        rng.shuffle(rows)
        start, cumulative = 0, 0.0
        for part, fraction in enumerate(fractions):
            cumulative += fraction
            end = len(rows) if part == len(fractions) - 1 else round(cumulative * len(rows))
            parts[part].extend(rows[start:end])
            start = end
    return [sorted(part) for part in parts]


def parse_fractions(text: str) -> list[float]:
    try:
        fractions = [float(x) for x in text.split(",")]
    except ValueError:
        raise sf.FormatError(f"--split {text}: expected three numbers such as 0.6,0.2,0.2")
    if len(fractions) != 3 or any(f < 0 for f in fractions) or fractions[0] <= 0:
        raise sf.FormatError(f"--split {text}: expected three shares (train > 0) such as 0.6,0.2,0.2")
    total = sum(fractions)
    return [f / total for f in fractions]


def convert(args) -> list[str]:
    missing = set(args.missing if args.missing is not None else DEFAULT_MISSING)
    header, rows = read_csv(args.csv, args.delimiter)
    columns = [h.strip() for h in header]

    def column_index(name: str, option: str) -> int:
        if name in columns:
            return columns.index(name)
        lowered = [c.lower() for c in columns]
        if name.lower() in lowered:
            return lowered.index(name.lower())
        raise sf.FormatError(f"{option} {name}: no such column in {args.csv}")

    class_column = column_index(args.class_column, "--class") if args.class_column else len(columns) - 1
    ignored = {column_index(n, "--ignore") for n in args.ignore}
    id_column = column_index(args.id_column, "--id") if args.id_column else None
    if class_column in ignored or class_column == id_column:
        raise sf.FormatError("the class column cannot be ignored or used as the identifier")
    given: dict[int, str] = {}
    for item in args.type:
        name, _, kind = item.partition("=")
        kinds = {"n": sf.NOMINAL, "nominal": sf.NOMINAL, "r": sf.REAL, "real": sf.REAL,
                 "b": sf.BOOLEAN, "boolean": sf.BOOLEAN}
        if kind.lower() not in kinds:
            raise sf.FormatError(f"--type {item}: expected NAME=nominal, NAME=real or NAME=boolean")
        given[column_index(name, "--type")] = kinds[kind.lower()]

    features = [c for c in range(len(columns))
                if c != class_column and c not in ignored and c != id_column]
    if not features:
        raise sf.FormatError("no columns are left besides the class")
    order = features + [class_column]

    # Drop the rows without a class.
    kept = [r for r in rows if r[class_column] not in missing]
    dropped = len(rows) - len(kept)
    if not kept:
        raise sf.FormatError(f"every row of {args.csv} lacks its class value")
    notes = []
    if dropped:
        notes.append(f"dropped {dropped} rows whose class is missing")

    names = sf.unique_names([columns[c] for c in order])
    attributes: list[sf.Attribute] = []
    for name, column in zip(names, order):
        known = [r[column] for r in kept if r[column] not in missing]
        kind = given.get(column) or infer_kind(known)
        if column == class_column and kind == sf.REAL:
            kind = sf.NOMINAL
        if kind == sf.REAL:
            bad = next((c for c in known if not sf.is_finite_number(c)), None)
            if bad is not None:
                raise sf.FormatError(f"column {columns[column]}: {bad} is not a number")
            if not known:
                raise sf.FormatError(f"column {columns[column]} has no known values to impute from")
            attributes.append(sf.Attribute(name, sf.REAL))
        elif kind == sf.BOOLEAN:
            bad = next((c for c in known if sf.ascii_lower(c) not in ("true", "false", "t", "f", "1", "0")), None)
            if bad is not None:
                raise sf.FormatError(f"column {columns[column]}: {bad} is not true or false")
            attributes.append(sf.Attribute(name, sf.BOOLEAN))
        else:
            distinct = sort_values(set(known))
            if len(distinct) < 2:
                role = "the class" if column == class_column else "a nominal attribute"
                raise sf.FormatError(
                    f"column {columns[column]} has {len(distinct)} distinct value(s); "
                    f"{role} needs at least 2 (drop it with --ignore)")
            if len(distinct) > sf.MAX_VALUES:
                raise sf.FormatError(
                    f"column {columns[column]} has {len(distinct)} distinct values; "
                    f"silvix allows at most {sf.MAX_VALUES} (drop it with --ignore or give --type real)")
            attributes.append(sf.Attribute(name, sf.NOMINAL, sf.unique_names(distinct)))
            attributes[-1].raw_values = distinct  # type: ignore[attr-defined]

    def parse_cell(cell: str, attribute: sf.Attribute):
        if cell in missing:
            return None
        if attribute.kind == sf.REAL:
            return float(cell)
        if attribute.kind == sf.BOOLEAN:
            return 1 if sf.ascii_lower(cell) in ("true", "t", "1") else 0
        return attribute.raw_values.index(cell)  # type: ignore[attr-defined]

    identifiers = ([sf.safe_name(r[id_column]) for r in kept] if id_column is not None
                   else [f"r{number}" for number in range(1, len(kept) + 1)])
    examples = [sf.Example(ident, [parse_cell(r[c], a) for c, a in zip(order, attributes)])
                for ident, r in zip(identifiers, kept)]

    classes = [e.values[-1] for e in examples]
    if args.split:
        parts = split_rows(classes, parse_fractions(args.split), args.seed)
    else:
        parts = [list(range(len(examples)))]
    training = parts[0]

    # Impute and scale the real columns from the training rows.
    scale_record = {"method": args.scale or "none", "attributes": {}}
    for index, attribute in enumerate(attributes[:-1]):
        if attribute.kind != sf.REAL:
            continue
        known = [examples[r].values[index] for r in training if examples[r].values[index] is not None]
        if not known:
            known = [e.values[index] for e in examples if e.values[index] is not None]
        mean = sum(known) / len(known)
        offset, scale = 0.0, 1.0
        if args.scale == "standard":
            offset = mean
            variance = sum((v - mean) ** 2 for v in known) / len(known)
            scale = variance ** 0.5 or 1.0
        elif args.scale == "minmax":
            offset = min(known)
            scale = (max(known) - offset) or 1.0
        imputed = 0
        for example in examples:
            if example.values[index] is None:
                example.values[index] = mean
                imputed += 1
            example.values[index] = (example.values[index] - offset) / scale
        if imputed:
            notes.append(f"imputed {imputed} missing values of {attribute.name} with {mean:g}")
        scale_record["attributes"][attribute.name] = {
            "column": columns[order[index]], "offset": offset, "scale": scale, "imputed_with": mean}

    stem = args.output
    directory = os.path.dirname(stem)
    if directory:
        os.makedirs(directory, exist_ok=True)
    written = [stem + ".attr"]
    sf.write_attributes(stem + ".attr", attributes)
    suffixes = [".train", ".valid", ".test"] if args.split else [".examples"]
    for suffix, part in zip(suffixes, parts):
        if not part:
            notes.append(f"no rows for {stem + suffix}; file not written")
            continue
        sf.write_examples(stem + suffix, [examples[r] for r in part], attributes)
        written.append(stem + suffix)
    if args.scale:
        with open(stem + ".scale.json", "w", encoding="utf-8") as handle:
            json.dump(scale_record, handle, indent=2, sort_keys=True)
            handle.write("\n")
        written.append(stem + ".scale.json")
    for note in notes:
        print(f"csv_to_silvix: {note}", file=sys.stderr)
    return written


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("csv", help="CSV file whose first row names the columns")
    parser.add_argument("--output", "-o", required=True, help="output stem, e.g. out/data")
    parser.add_argument("--class", dest="class_column", help="class column (default: the last)")
    parser.add_argument("--type", action="append", default=[], metavar="NAME=KIND",
                        help="force a column's type: nominal, real or boolean")
    parser.add_argument("--ignore", action="append", default=[], metavar="NAME",
                        help="leave a column out")
    parser.add_argument("--id", dest="id_column", metavar="NAME",
                        help="column that names the examples (default r1, r2, ...)")
    parser.add_argument("--missing", action="append", metavar="TEXT",
                        help="a cell text that means missing (repeatable; replaces the defaults)")
    parser.add_argument("--split", metavar="TRAIN,VALID,TEST",
                        help="shares of a stratified split, e.g. 0.6,0.2,0.2")
    parser.add_argument("--seed", type=int, default=1, help="seed of the split (default 1)")
    parser.add_argument("--scale", choices=["standard", "minmax"],
                        help="scale the real columns and write STEM.scale.json")
    parser.add_argument("--delimiter", default=",", help="cell separator (default ,)")
    args = parser.parse_args(argv)
    try:
        for path in convert(args):
            print(path)
    except (sf.FormatError, OSError, UnicodeDecodeError, csv.Error) as error:
        print(f"csv_to_silvix: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
