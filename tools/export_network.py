#!/usr/bin/env python3
"""Export a trained classifier as a silvix network (STEM.net, STEM.wgt).

    export_network.py model.pkl --attributes data.attr --output out/model

Accepted models:

* a scikit-learn MLPClassifier (hidden activation logistic, tanh, relu or
  identity, any number of hidden layers), pickled or saved with joblib,
  optionally as the last step of a Pipeline whose earlier steps are
  StandardScaler or MinMaxScaler (they are folded into the first layer);
* a PyTorch nn.Sequential of Linear layers, each followed by Sigmoid, Tanh,
  ReLU or nothing, saved whole with torch.save (a ".pt" or ".pth" file).
  With one output the model says class 1 when the last Linear output is
  above 0 (a trailing Sigmoid is dropped); with several it says the class of
  the greatest output (a trailing Softmax, LogSoftmax, Sigmoid or Tanh is
  dropped).  All hidden layers must share one activation function, because
  silvix sets activation functions for all hidden units at once.

The network's inputs must be encoded as silvix encodes an example: the
attributes in the order of the attribute file, the class left out; one input
per value of a nominal attribute (or the row of its map in the mappings file
given with --mappings), one input per real attribute, one per boolean. A
model fitted on named columns (a DataFrame: feature_names_in_) must name them
so, in that order: a real or boolean attribute by its name, each value of a
nominal one as pandas.get_dummies does, <attribute>_<value>; a mismatch is
refused with the columns named.
--ordinal NAME says the model saw nominal attribute NAME as one input holding
the value's position (0, 1, 2, ...); the exporter then writes STEM.map with
those rows.  --scale FILE (written by csv_to_silvix.py --scale) says the
examples files hold scaled reals while the model was trained on the original
values; the scaling is folded into the first layer.

The output layer is exported with linear units: the logistic function
saturates beyond +-16, so two large outputs would tie, while the linear
outputs with "threshold_zero" (one output) or "one_of_N" (several) reproduce
the model's argmax of logits exactly.  The exporter prints the command lines
silvix needs (and writes them to --commands FILE when given).
"""

from __future__ import annotations

import argparse
import importlib.util
import json
import os
import pickle
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import silvix_files as sf  # noqa: E402


def _load_layers():
    """The Python package's reading of model layers (python/silvix/_layers.py
    beside this directory), loaded on its own: the package itself needs the
    compiled module, the layers only numpy."""
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        "python", "silvix", "_layers.py")
    spec = importlib.util.spec_from_file_location("silvix_model_layers", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_layers = _load_layers()


class ExportError(sf.FormatError):
    """A model the exporter cannot represent."""


# ---------------------------------------------------------------------------
# Frontends: a model becomes (layers, class labels or None, input affine map)


def _sklearn_layers(model):
    if type(model).__name__ != "MLPClassifier" or not hasattr(model, "coefs_"):
        raise ExportError("the scikit-learn model must be a fitted MLPClassifier")
    try:
        layers = _layers.mlp_layers(model)
    except _layers.LayerError as error:
        raise ExportError(str(error)) from None
    return [sf.Layer(w, b, a) for w, b, a in layers], list(model.classes_)


def _scaler_affine(step, width: int):
    """(a, c) such that the step maps x to a * x + c, per input."""
    if step is None or (isinstance(step, str) and step == "passthrough"):
        return np.ones(width), np.zeros(width)
    try:
        affine = _layers.scaler_affine(step, width)
    except _layers.LayerError as error:
        raise ExportError(str(error)) from None
    if affine is None:
        raise ExportError(f"pipeline step {type(step).__name__} cannot be folded into the network "
                          "(only StandardScaler and MinMaxScaler)")
    return affine


def _torch_layers(model):
    modules = list(model.children()) if hasattr(model, "children") else list(model)
    if not modules:
        raise ExportError("the PyTorch model must be an nn.Sequential of Linear layers")
    try:
        layers, _ = _layers.torch_layers(modules)
    except _layers.LayerError as error:
        raise ExportError(str(error)) from None
    # silvix sets one activation function for all hidden units.
    hidden = {a for _, _, a in layers[:-1]}
    if len(hidden) > 1:
        raise ExportError("all hidden layers must use the same activation function; found "
                          + ", ".join(sorted(hidden)))
    return [sf.Layer(w, b, a) for w, b, a in layers], None


def model_layers(model):
    """(layers, class labels or None, (a, c) input map or None)."""
    name = type(model).__name__
    if name == "Pipeline":
        steps = [step for _, step in model.steps]
        layers, classes, _ = model_layers(steps[-1])
        width = layers[0].weights.shape[1]
        a, c = np.ones(width), np.zeros(width)
        for step in steps[:-1]:
            step_a, step_c = _scaler_affine(step, width)
            a, c = step_a * a, step_a * c + step_c
        return layers, classes, (a, c)
    if name == "MLPClassifier":
        layers, classes = _sklearn_layers(model)
        return layers, classes, None
    if name == "Sequential" or hasattr(model, "children"):
        layers, classes = _torch_layers(model)
        return layers, classes, None
    raise ExportError(f"cannot export a model of type {name}")


def model_feature_names(model):
    """The names of the columns the model was fitted on, or None."""
    names = getattr(model, "feature_names_in_", None)
    if names is None and type(model).__name__ == "Pipeline":
        for _, step in model.steps:
            names = getattr(step, "feature_names_in_", None)
            if names is not None:
                break
    return None if names is None else [str(n) for n in names]


def coding_names(attributes: list[sf.Attribute], ordinal: list[str]) -> list[str]:
    """The names of silvix's inputs in coding order: a real or boolean
    attribute (or an --ordinal one) by its name, each value of a nominal one
    as pandas.get_dummies names it, <attribute>_<value>."""
    ordinal_names = {sf.ascii_lower(n) for n in ordinal}
    names = []
    for attribute in attributes[:-1]:
        if attribute.kind == sf.NOMINAL and sf.ascii_lower(attribute.name) not in ordinal_names:
            names.extend(f"{attribute.name}_{value}" for value in attribute.values)
        else:
            names.append(attribute.name)
    return names


def check_columns(model, attributes: list[sf.Attribute], ordinal: list[str]) -> None:
    """A model fitted on named columns must have them in silvix's coding
    order; a mismatch is refused with the columns named."""
    names = model_feature_names(model)
    if names is None:
        return
    expected = coding_names(attributes, ordinal)
    given = [sf.safe_name(n) for n in names]
    if given == expected:
        return
    missing = [n for n in expected if n not in given]
    unknown = [n for n, g in zip(names, given) if g not in expected]
    if missing or unknown:
        detail = []
        if unknown:
            detail.append("the model has " + ", ".join(unknown) + ", which the attribute file does not code")
        if missing:
            detail.append("the attribute file codes " + ", ".join(missing) + ", which the model lacks")
        raise ExportError("the model's columns do not match the attribute file: " + "; ".join(detail))
    moved = [f"{names[i]} (column {i + 1}, where silvix codes {expected[i]})"
             for i in range(len(expected)) if given[i] != expected[i]]
    raise ExportError("the model's columns are in another order than silvix codes the attributes: "
                      + ", ".join(moved[:5]) + (", ..." if len(moved) > 5 else "")
                      + "; refit it on the columns in the order " + ", ".join(expected))


def fold_inputs(layers: list[sf.Layer], a: np.ndarray, c: np.ndarray) -> None:
    """The model sees a * x + c where silvix gives x; fold that in."""
    first = layers[0]
    first.bias = first.bias + first.weights @ c
    first.weights = first.weights * a[np.newaxis, :]


# ---------------------------------------------------------------------------
# Classes and inputs


def match_classes(layers: list[sf.Layer], classes, attribute: sf.Attribute) -> None:
    """Reorders (or flips) the output units so that output k stands for the
    k-th class value of the attribute file."""
    count = attribute.value_count
    outputs = layers[-1].bias.shape[0]
    if classes is None:
        if outputs != count and not (count == 2 and outputs == 1):
            raise ExportError(f"the model has {outputs} outputs but the class "
                              f"{attribute.name} has {count} values")
        return
    names = ["false", "true"] if attribute.kind == sf.BOOLEAN else attribute.values

    def by_name(label) -> int:
        if isinstance(label, (bool, np.bool_)):
            label = "true" if label else "false"
        text = str(label)
        for index, name in enumerate(names):
            if sf.ascii_lower(name) in (sf.ascii_lower(text), sf.ascii_lower(sf.safe_name(text))):
                return index
        return -1

    # The model's classes are the class value names, or else their positions
    # (a model trained on class indices).
    positions = [by_name(label) for label in classes]
    if -1 in positions:
        as_index = [int(label) if isinstance(label, (int, np.integer))
                    and not isinstance(label, (bool, np.bool_)) and 0 <= label < count else -1
                    for label in classes]
        if -1 in as_index:
            integers = all(isinstance(label, (int, np.integer)) for label in classes)
            label = classes[(as_index if integers else positions).index(-1)]
            raise ExportError(f"model class {label!r} is not a value of the class attribute "
                              f"{attribute.name}")
        positions = as_index
    if len(set(positions)) != len(positions):
        raise ExportError("two model classes map to the same class value")
    if len(positions) != count:
        raise ExportError(f"the model knows {len(positions)} classes but the class attribute "
                          f"{attribute.name} has {count}; train on data holding every class")
    last = layers[-1]
    if count == 2:
        if positions == [1, 0]:
            last.weights, last.bias = -last.weights, -last.bias
        return
    order = np.argsort(positions)
    last.weights, last.bias = last.weights[order], last.bias[order]


def ordinal_maps(attributes: list[sf.Attribute], names: list[str]) -> dict:
    maps = {}
    by_name = {sf.ascii_lower(a.name): i for i, a in enumerate(attributes[:-1])}
    for name in names:
        index = by_name.get(sf.ascii_lower(name))
        if index is None or attributes[index].kind != sf.NOMINAL:
            raise ExportError(f"--ordinal {name}: no nominal attribute of that name")
        count = attributes[index].value_count
        maps[index] = np.arange(count, dtype=np.float32).reshape(count, 1)
    return maps


def scale_affine(path: str, attributes: list[sf.Attribute], maps: dict, width: int):
    """The model saw raw = x * scale + offset where the examples hold x."""
    try:
        with open(path, encoding="utf-8") as handle:
            record = json.load(handle)
        entries = {name: (float(entry["scale"]), float(entry["offset"]))
                   for name, entry in record["attributes"].items()}
    except (ValueError, KeyError, TypeError, AttributeError) as error:
        raise ExportError(f"{path} is not a scale file of csv_to_silvix.py ({error})")
    a, c = np.ones(width), np.zeros(width)
    by_name = {a_.name: i for i, a_ in enumerate(attributes)}
    blocks = {b.attribute: b for b in sf.input_layout(attributes, maps)}
    for name, (scale, offset) in entries.items():
        index = by_name.get(name)
        if index is None or attributes[index].kind != sf.REAL:
            raise ExportError(f"{path}: {name} is not a real attribute of the attribute file")
        block = blocks[index]
        position = block.first + block.width - 1
        a[position], c[position] = scale, offset
    return a, c


# ---------------------------------------------------------------------------
# Export


def command_lines(stem_word: str, layers: list[sf.Layer], mappings_word: str | None) -> list[str]:
    lines = []
    if mappings_word:
        lines.append(f"get attribute_mappings {mappings_word}")
    lines.append(f"get network {stem_word}")
    if len(layers) > 1:
        lines.append(f"set activation_function {layers[0].activation} hidden")
    lines.append("set activation_function linear output")
    outputs = layers[-1].bias.shape[0]
    lines.append("set classification_function " + ("threshold_zero" if outputs == 1 else "one_of_N"))
    return lines


def classification_of(layers: list[sf.Layer]) -> str:
    return "threshold_zero" if layers[-1].bias.shape[0] == 1 else "one_of_N"


def export_model(model, attributes: list[sf.Attribute], stem: str, maps: dict | None = None,
                 ordinal: list[str] | None = None, scale_file: str | None = None,
                 command_stem: str | None = None, mappings_path: str | None = None):
    """Writes STEM.net and STEM.wgt (and STEM.map for ordinal attributes).
    The command lines name the network as command_stem (default: stem) and
    the mappings file as mappings_path (or the written STEM.map beside
    command_stem).  Returns (command lines, layers as written)."""
    maps = dict(maps or {})
    if not maps:
        check_columns(model, attributes, ordinal or [])
    layers, classes, affine = model_layers(model)
    wrote_map = None
    if ordinal:
        maps.update(ordinal_maps(attributes, ordinal))
    width = sf.input_count(attributes, maps)
    if layers[0].weights.shape[1] != width:
        raise ExportError(
            f"the model has {layers[0].weights.shape[1]} inputs but silvix encodes the attributes "
            f"of the attribute file as {width} inputs (one per nominal value, one per real or "
            "boolean attribute, or as the mappings file says)")
    if affine is not None:
        fold_inputs(layers, *affine)
    if scale_file:
        fold_inputs(layers, *scale_affine(scale_file, attributes, maps, width))
    match_classes(layers, classes, attributes[-1])
    sf.check_layers(width, layers)
    directory = os.path.dirname(stem)
    if directory:
        os.makedirs(directory, exist_ok=True)
    sf.write_network(stem, width, layers)
    if ordinal:
        wrote_map = stem + ".map"
        with open(wrote_map, "w", encoding="utf-8", newline="\n") as handle:
            handle.write(sf.mappings_text(maps, attributes))
    network_word = command_stem or stem
    mappings_word = mappings_path
    if wrote_map:
        mappings_word = os.path.join(os.path.dirname(network_word), os.path.basename(wrote_map))
    for word in (network_word, mappings_word):
        if word and any(c.isspace() or c == '"' for c in word):
            raise ExportError(f"silvix reads {word!r} as one word; use a path without blanks or quotes")
    return command_lines(network_word, layers, mappings_word), layers


def load_model(path: str):
    if path.endswith((".pt", ".pth")):
        try:
            import torch
        except ImportError:
            raise ExportError(f"{path} looks like a PyTorch model but torch is not installed")
        try:
            return torch.load(path, map_location="cpu", weights_only=False)
        except TypeError:
            return torch.load(path, map_location="cpu")
    with open(path, "rb") as handle:
        try:
            return pickle.load(handle)
        except Exception as pickle_error:  # any byte string can fail in any way
            failure = pickle_error
    try:
        import joblib
        return joblib.load(path)
    except Exception:
        raise ExportError(f"{path} is not a pickled or joblib-saved model ({failure})")


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("model", help="pickled/joblib scikit-learn model, or a torch.save'd nn.Sequential")
    parser.add_argument("--attributes", "-a", required=True, help="silvix attribute file")
    parser.add_argument("--output", "-o", required=True, help="output stem: writes STEM.net and STEM.wgt")
    parser.add_argument("--mappings", help="attribute mappings file the model's inputs follow")
    parser.add_argument("--ordinal", action="append", default=[], metavar="NAME",
                        help="nominal attribute the model saw as one input (the value's position)")
    parser.add_argument("--scale", metavar="FILE",
                        help="scale file of csv_to_silvix.py: the model saw unscaled values")
    parser.add_argument("--commands", metavar="FILE", help="also write the command lines to FILE")
    args = parser.parse_args(argv)
    try:
        attributes = sf.read_attributes(args.attributes)
        maps = sf.read_mappings(args.mappings, attributes) if args.mappings else {}
        if args.mappings and args.ordinal:
            raise ExportError("give either --mappings or --ordinal, not both")
        lines, _ = export_model(load_model(args.model), attributes, args.output, maps,
                                args.ordinal, args.scale, mappings_path=args.mappings)
    except (sf.FormatError, OSError, UnicodeDecodeError) as error:
        print(f"export_network: {error}", file=sys.stderr)
        return 1
    text = "".join(line + "\n" for line in lines)
    if args.commands:
        with open(args.commands, "w", encoding="utf-8") as handle:
            handle.write(text)
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
