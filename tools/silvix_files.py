"""Reading and writing silvix's plain-text files from Python.

This module is shared by the tools in this directory:

* the attribute file (one attribute a line: name, type letter N/R/B/V,
  value names), the examples files (an identifier, then one value per
  attribute, "?" for a missing value) and the attribute mappings file;
* the input encoding silvix applies before it runs the network: attributes
  in file order, the class skipped; a nominal attribute gives one input per
  value (1.0 for its value, 1/n each when missing) or the row of its map; a
  real attribute gives one input (two, 1.0 0.0 for exactly zero and
  0.0 value otherwise, when the mappings file marks it); a boolean gives
  one input (1.0, 0.0, 0.5 when missing);
* the network description (".net") and weights (".wgt") files of a layered
  feed-forward network, and a single-precision forward pass that adds the
  terms in the same order silvix does.

Everything is plain data: lists, dicts and numpy arrays.  Errors raise
`FormatError` with a one-line message.
"""

from __future__ import annotations

import math
import re
from dataclasses import dataclass, field

import numpy as np

MAX_VALUES = 256

NOMINAL, REAL, BOOLEAN, VECTOR = "nominal", "real", "boolean", "vector"
_LETTERS = {"n": NOMINAL, "r": REAL, "b": BOOLEAN, "v": VECTOR}
_TYPE_LETTER = {NOMINAL: "N", REAL: "R", BOOLEAN: "B", VECTOR: "V"}

# A decimal number as silvix's examples reader accepts it.
NUMBER_RE = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")


class FormatError(Exception):
    """A file or an argument that the tools cannot use."""


@dataclass
class Attribute:
    name: str
    kind: str
    # Value names of a nominal attribute or of a vector class, in file order.
    values: list[str] = field(default_factory=list)

    @property
    def value_count(self) -> int:
        if self.kind in (NOMINAL, VECTOR):
            return len(self.values)
        return 2 if self.kind == BOOLEAN else 1


@dataclass
class Example:
    name: str
    # One entry per attribute: None when missing, else the value index
    # (nominal, boolean) or the real number.
    values: list


def ascii_lower(text: str) -> str:
    """Lower case as silvix compares names: ASCII letters only."""
    return text.translate(_ASCII_LOWER)


_ASCII_LOWER = {c: c + 32 for c in range(ord("A"), ord("Z") + 1)}


_UNSAFE = set(' \t\r\n\v\f"\\')


def safe_name(text: str) -> str:
    name = "".join("_" if c in _UNSAFE or not c.isprintable() else c for c in text.strip())
    if not name:
        name = "_"
    if name == "?":
        name = "_?"
    return name


def unique_names(names: list[str]) -> list[str]:
    """Safe names that stay distinct when compared without regard to case."""
    seen: set[str] = set()
    result = []
    for raw in names:
        base = safe_name(raw)
        name, suffix = base, 2
        while ascii_lower(name) in seen:
            name = f"{base}_{suffix}"
            suffix += 1
        seen.add(ascii_lower(name))
        result.append(name)
    return result


def format_real(value: float) -> str:
    """The shortest text that reads back as the same 32-bit float."""
    text = str(np.float32(value))
    if text in ("inf", "-inf", "nan"):
        raise FormatError(f"value {value} cannot be written as a real number")
    return text


def format_weight(value: float) -> str:
    """A weight as a 32-bit float, written so that it reads back exactly."""
    with np.errstate(over="ignore"):
        single = np.float32(value)
    if not np.isfinite(single):
        raise FormatError(f"weight {value} does not fit a 32-bit float")
    return "%.9g" % single


# ---------------------------------------------------------------------------
# Attribute file


def parse_attributes(text: str, path: str = "<attributes>") -> list[Attribute]:
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    attributes: list[Attribute] = []
    seen: set[str] = set()
    for number, line in enumerate(lines, 1):
        words = line.split()
        if len(words) < 2 or len(words[1]) != 1:
            raise FormatError(f"{path}: line {number} is not 'name type [values]'")
        name, letter = words[0], words[1]
        kind = _LETTERS.get(letter.lower())
        if kind is None:
            raise FormatError(f"{path}: line {number}: `{letter}` is not a valid attribute type")
        if ascii_lower(name) in seen:
            raise FormatError(f"{path}: attribute name {name} used more than once")
        seen.add(ascii_lower(name))
        values = words[2:] if kind in (NOMINAL, VECTOR) else []
        if kind in (NOMINAL, VECTOR) and not 2 <= len(values) <= MAX_VALUES:
            raise FormatError(f"{path}: attribute {name} needs 2 to {MAX_VALUES} values")
        attributes.append(Attribute(name, kind, values))
    if len(attributes) < 2:
        raise FormatError(f"{path}: an attribute file needs at least 2 attributes")
    if attributes[-1].kind == REAL:
        raise FormatError(f"{path}: the class attribute must be boolean, nominal or vector")
    if any(a.kind == VECTOR for a in attributes[:-1]):
        raise FormatError(f"{path}: only the class attribute can have type vector")
    return attributes


def read_attributes(path: str) -> list[Attribute]:
    with open(path, encoding="utf-8") as handle:
        return parse_attributes(handle.read(), path)


def attributes_text(attributes: list[Attribute], path: str = "<attributes>") -> str:
    lines = []
    for number, attribute in enumerate(attributes, 1):
        line = " ".join([attribute.name, _TYPE_LETTER[attribute.kind], *attribute.values])
        lines.append(line)
    return "\n".join(lines) + "\n"


def write_attributes(path: str, attributes: list[Attribute]) -> None:
    text = attributes_text(attributes, path)
    with open(path, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(text)


# ---------------------------------------------------------------------------
# Examples files


def find_value(word: str, attribute: Attribute) -> int:
    wanted = ascii_lower(word)
    for index, value in enumerate(attribute.values):
        if ascii_lower(value) == wanted:
            return index
    return -1


def _parse_value(word: str, attribute: Attribute, path: str, number: int):
    if attribute.kind == REAL:
        match = NUMBER_RE.match(word)
        if not match:
            raise FormatError(f"{path}: line {number}: {word} is not a number for {attribute.name}")
        return float(match.group(0))
    if attribute.kind == BOOLEAN:
        lowered = ascii_lower(word)
        if lowered in ("true", "t", "1"):
            return 1
        if lowered in ("false", "f", "0"):
            return 0
        raise FormatError(f"{path}: line {number}: {word} is not a valid value for {attribute.name}")
    index = find_value(word, attribute)
    if index < 0:
        raise FormatError(f"{path}: line {number}: {word} is not a valid value for {attribute.name}")
    return index


def parse_examples(text: str, attributes: list[Attribute], path: str = "<examples>") -> list[Example]:
    """Reads one example a line (a vector class is not supported here)."""
    if attributes[-1].kind == VECTOR:
        raise FormatError(f"{path}: examples with a vector class are not supported by the tools")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    examples = []
    for number, line in enumerate(lines, 1):
        words = line.split()
        if len(words) != len(attributes) + 1:
            raise FormatError(
                f"{path}: line {number} holds {len(words)} words, expected {len(attributes) + 1}")
        values = []
        for position, (word, attribute) in enumerate(zip(words[1:], attributes)):
            if word == "?":
                if position == len(attributes) - 1:
                    raise FormatError(f"{path}: line {number}: the class value is missing")
                values.append(None)
            else:
                values.append(_parse_value(word, attribute, path, number))
        examples.append(Example(words[0], values))
    return examples


def read_examples(path: str, attributes: list[Attribute]) -> list[Example]:
    with open(path, encoding="utf-8") as handle:
        return parse_examples(handle.read(), attributes, path)


def format_value(value, attribute: Attribute) -> str:
    if value is None:
        return "?"
    if attribute.kind == REAL:
        return format_real(value)
    if attribute.kind == BOOLEAN:
        return "true" if value else "false"
    return attribute.values[value]


def examples_text(examples: list[Example], attributes: list[Attribute],
                  path: str = "<examples>") -> str:
    lines = []
    for number, example in enumerate(examples, 1):
        words = [example.name]
        words += [format_value(v, a) for v, a in zip(example.values, attributes)]
        line = " ".join(words)
        lines.append(line)
    return "".join(line + "\n" for line in lines)


def write_examples(path: str, examples: list[Example], attributes: list[Attribute]) -> None:
    text = examples_text(examples, attributes, path)
    with open(path, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(text)


def class_indices(examples: list[Example]) -> np.ndarray:
    return np.array([e.values[-1] for e in examples], dtype=np.int64)


# ---------------------------------------------------------------------------
# Attribute mappings and the input encoding


def parse_mappings(text: str, attributes: list[Attribute], path: str = "<mappings>") -> dict:
    """Returns {attribute index: rows (value_count x width) or "marked"}."""
    maps: dict = {}
    lines = text.split("\n")
    words: list[tuple[int, str]] = [(n, w) for n, line in enumerate(lines) for w in line.split()]
    position = 0
    by_name = {ascii_lower(a.name): i for i, a in enumerate(attributes)}
    while position < len(words):
        line_number, word = words[position]
        position += 1
        index = by_name.get(ascii_lower(word))
        if index is None:
            raise FormatError(f"{path}: unknown attribute {word}")
        attribute = attributes[index]
        if attribute.kind == REAL:
            maps[index] = "marked"
            while position < len(words) and words[position][0] == line_number:
                position += 1
        elif attribute.kind == NOMINAL:
            if position >= len(words) or not re.fullmatch(r"[+-]?\d+", words[position][1]):
                raise FormatError(f"{path}: unable to read map size for {word}")
            width = int(words[position][1])
            position += 1
            if width < 1:
                raise FormatError(f"{path}: map size for {word} must be greater than 0")
            needed = attribute.value_count * width
            numbers = [w for _, w in words[position:position + needed]]
            if len(numbers) < needed or not all(NUMBER_RE.fullmatch(w) for w in numbers):
                raise FormatError(f"{path}: failed to read the map of {word}")
            position += needed
            maps[index] = np.array([float(w) for w in numbers],
                                   dtype=np.float32).reshape(attribute.value_count, width)
        else:
            raise FormatError(f"{path}: tried to set map for non real/nominal attribute ({word})")
    return maps


def read_mappings(path: str, attributes: list[Attribute]) -> dict:
    with open(path, encoding="utf-8") as handle:
        return parse_mappings(handle.read(), attributes, path)


def mappings_text(maps: dict, attributes: list[Attribute]) -> str:
    lines = []
    for index in sorted(maps):
        attribute, entry = attributes[index], maps[index]
        if isinstance(entry, str):
            lines.append(attribute.name)
            continue
        rows = np.asarray(entry)
        lines.append(f"{attribute.name} {rows.shape[1]}")
        for row in rows:
            lines.append(" ".join(format_weight(v) for v in row))
    return "".join(line + "\n" for line in lines)


@dataclass
class InputBlock:
    attribute: int
    first: int
    width: int


def input_layout(attributes: list[Attribute], maps: dict | None = None) -> list[InputBlock]:
    """The block of network inputs each non-class attribute fills, in order."""
    maps = maps or {}
    blocks, first = [], 0
    for index, attribute in enumerate(attributes[:-1]):
        entry = maps.get(index)
        if attribute.kind == NOMINAL:
            width = attribute.value_count if entry is None else np.asarray(entry).shape[1]
        elif attribute.kind == REAL:
            width = 1 if entry is None else 2
        else:
            width = 1
        blocks.append(InputBlock(index, first, width))
        first += width
    return blocks


def input_count(attributes: list[Attribute], maps: dict | None = None) -> int:
    blocks = input_layout(attributes, maps)
    return blocks[-1].first + blocks[-1].width if blocks else 0


def encode(examples: list[Example], attributes: list[Attribute],
           maps: dict | None = None) -> np.ndarray:
    """The network inputs silvix builds for each example, as 32-bit floats."""
    maps = maps or {}
    blocks = input_layout(attributes, maps)
    matrix = np.zeros((len(examples), input_count(attributes, maps)), dtype=np.float32)
    for row, example in enumerate(examples):
        for block in blocks:
            attribute = attributes[block.attribute]
            value = example.values[block.attribute]
            entry = maps.get(block.attribute)
            cells = matrix[row, block.first:block.first + block.width]
            if attribute.kind == NOMINAL:
                if value is None:
                    cells[:] = np.float32(1.0) / np.float32(block.width)
                elif entry is None:
                    cells[value] = 1.0
                else:
                    cells[:] = entry[value]
            elif attribute.kind == REAL:
                if value is None:
                    raise FormatError(
                        f"example {example.name}: missing value for real attribute {attribute.name}")
                if entry is None:
                    cells[0] = value
                elif np.float32(value) == 0.0:
                    cells[:] = (1.0, 0.0)
                else:
                    cells[:] = (0.0, value)
            else:
                cells[0] = 0.5 if value is None else float(value)
    return matrix


# ---------------------------------------------------------------------------
# Layered networks


@dataclass
class Layer:
    # weights[j, i]: the weight from source i of the previous layer to unit j.
    weights: np.ndarray
    bias: np.ndarray
    # "logistic", "tanh", "linear" or "relu".
    activation: str


def network_description(n_inputs: int, layers: list[Layer]) -> str:
    """The ".net" text: each layer fully fed by the layer before it."""
    sizes = [n_inputs] + [layer.bias.shape[0] for layer in layers]
    lines = ["definitions:",
             f"nunits {sum(sizes)}",
             f"ninputs {n_inputs}",
             f"noutputs {sizes[-1]}",
             "end",
             "network:"]
    first_source, first_unit = 0, n_inputs
    for previous, size in zip(sizes, sizes[1:]):
        lines.append(f"%r {first_unit} {size} {first_source} {previous}")
        first_source, first_unit = first_unit, first_unit + size
    lines.append("end")
    return "\n".join(lines) + "\n"


def weights_text(n_inputs: int, layers: list[Layer]) -> str:
    """The ".wgt" text: every unit's incoming weights in unit order, then
    one bias per unit (0 for the inputs)."""
    lines = []
    for layer in layers:
        for row in np.asarray(layer.weights):
            lines.append(" ".join(format_weight(w) for w in row))
    biases = ["0"] * n_inputs + [format_weight(b) for layer in layers for b in layer.bias]
    for start in range(0, len(biases), 10):
        lines.append(" ".join(biases[start:start + 10]))
    return "\n".join(lines) + "\n"


def check_layers(n_inputs: int, layers: list[Layer]) -> None:
    width = n_inputs
    for number, layer in enumerate(layers, 1):
        weights = np.asarray(layer.weights)
        if weights.ndim != 2 or weights.shape[1] != width or layer.bias.shape != (weights.shape[0],):
            raise FormatError(f"layer {number} does not fit the {width} values before it")
        width = weights.shape[0]


def write_network(stem: str, n_inputs: int, layers: list[Layer]) -> None:
    check_layers(n_inputs, layers)
    with open(stem + ".net", "w", encoding="utf-8", newline="\n") as handle:
        handle.write(network_description(n_inputs, layers))
    with open(stem + ".wgt", "w", encoding="utf-8", newline="\n") as handle:
        handle.write(weights_text(n_inputs, layers))


def _activate(name: str, net: np.ndarray) -> np.ndarray:
    x = net.astype(np.float64)
    if name == "logistic":
        with np.errstate(over="ignore"):
            y = 1.0 / (1.0 + np.exp(-x))
        y = np.where(x > 16, np.float32(0.99999988), y)
        y = np.where(x < -16, np.float32(1.1e-07), y)
    elif name == "tanh":
        y = np.tanh(x)
    elif name == "relu":
        y = np.maximum(0.0, x)
    elif name == "linear":
        y = x
    else:
        raise FormatError(f"unknown activation function {name}")
    return y.astype(np.float32)


def forward_single(inputs: np.ndarray, layers: list[Layer]) -> np.ndarray:
    """Output activations computed as silvix computes them: net input starts
    at the bias, each weighted term is added in source order and every step
    is rounded to a 32-bit float."""
    activations = np.asarray(inputs, dtype=np.float32)
    for layer in layers:
        weights = np.asarray(layer.weights, dtype=np.float32)
        net = np.tile(np.asarray(layer.bias, dtype=np.float32), (activations.shape[0], 1))
        for source in range(weights.shape[1]):
            net = net + activations[:, source:source + 1] * weights[:, source]
        activations = _activate(layer.activation, net)
    return activations


def decide(outputs: np.ndarray, classification: str) -> np.ndarray:
    """The class silvix's classification function picks from the outputs."""
    if classification == "threshold_half":
        return (outputs[:, 0] >= np.float32(0.5)).astype(np.int64)
    if classification == "threshold_zero":
        return (outputs[:, 0] >= np.float32(0.0)).astype(np.int64)
    if classification == "one_of_N":
        return np.argmax(outputs, axis=1)
    raise FormatError(f"unknown classification function {classification}")


def is_finite_number(text: str) -> bool:
    return bool(NUMBER_RE.fullmatch(text)) and math.isfinite(float(text))
