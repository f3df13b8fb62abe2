"""silvix's "classify_using_network" against the framework's own predictions.

For each model the examples are written again with the framework's
predicted class as their class, so that the Correctness lines of
"classify_using_network" count exactly the examples on which silvix's
network and the framework agree.  silvix computes in single precision, the
framework in double; an example may differ only when its decision margin in
double precision is within rounding of zero, and only a handful may.

Models: the two shipped examples (whose files must be the ones
tools/build_example.py makes today) and small models built here that cover
nominal, boolean and missing values, every hidden activation and a mappings
file.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
import warnings

import numpy as np
from sklearn.neural_network import MLPClassifier

import build_example
import export_network as ex
import silvix_files as sf

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
EXAMPLES = os.path.join(ROOT, "examples")
# Examples on which silvix may disagree with the framework, and the largest
# double-precision decision margin such an example may have.
ALLOWED_DISAGREEMENTS = 3
ROUNDING_MARGIN = 1e-4
PARTS = ("train", "valid", "test")
SET_NAMES = {"train": "Training", "valid": "Validation", "test": "Test"}


def silvix_binary():
    binary = os.environ.get("SILVIX_BINARY")
    if not binary or not os.access(binary, os.X_OK):
        raise unittest.SkipTest("SILVIX_BINARY does not name the silvix executable")
    return binary


def run_silvix(directory, commands):
    with open(os.path.join(directory, "agreement.cmd"), "w") as handle:
        handle.write(commands)
    return subprocess.run([silvix_binary(), "agreement.cmd"], cwd=directory,
                          capture_output=True, text=True, timeout=300)


def margins(layers, inputs):
    """The decision margin of each example in double precision."""
    values = np.asarray(inputs, dtype=np.float64)
    functions = {"logistic": lambda x: 1 / (1 + np.exp(-x)), "tanh": np.tanh,
                 "relu": lambda x: np.maximum(0, x), "linear": lambda x: x}
    for layer in layers:
        values = functions[layer.activation](values @ np.asarray(layer.weights).T + layer.bias)
    if values.shape[1] == 1:
        return np.abs(values[:, 0])
    ordered = np.sort(values, axis=1)
    return ordered[:, -1] - ordered[:, -2]


class Agreement:
    """Runs one exported model in silvix against the framework's classes."""

    def __init__(self, test, directory, attributes, parts, predicted, lines, layers, maps=None):
        self.test, self.directory = test, directory
        self.attributes, self.parts, self.predicted = attributes, parts, predicted
        self.lines, self.layers, self.maps = lines, layers, maps or {}

    def check(self, name):
        commands = ["get attributes agreement.attr"]
        sf.write_attributes(os.path.join(self.directory, "agreement.attr"), self.attributes)
        for part, examples in self.parts.items():
            relabelled = [sf.Example(e.name, e.values[:-1] + [int(c)])
                          for e, c in zip(examples, self.predicted[part])]
            path = f"agreement.{part}"
            sf.write_examples(os.path.join(self.directory, path), relabelled, self.attributes)
            word = {"train": "training", "valid": "validation", "test": "test"}[part]
            commands.append(f"get {word}_examples {path}")
        commands += self.lines + ["classify_using_network", "quit", ""]
        result = run_silvix(self.directory, "\n".join(commands))
        self.test.assertEqual(result.returncode, 0, result.stderr)
        total_disagreements, total = 0, 0
        for part, examples in self.parts.items():
            found = re.search(SET_NAMES[part] + r" Set Correctness: (\d+)/(\d+)", result.stdout)
            self.test.assertIsNotNone(found, result.stdout)
            agreed, count = int(found.group(1)), int(found.group(2))
            self.test.assertEqual(count, len(examples))
            total_disagreements += count - agreed
            total += count
        if total_disagreements:
            self.check_margins(name)
        print(f"{name}: silvix and the framework disagree on {total_disagreements} "
              f"of {total} examples")
        self.test.assertLessEqual(total_disagreements, ALLOWED_DISAGREEMENTS)
        return total_disagreements

    def check_margins(self, name):
        """Every disagreement must be a near tie in double precision."""
        for part, examples in self.parts.items():
            inputs = sf.encode(examples, self.attributes, self.maps)
            outputs = sf.forward_single(inputs, self.layers)
            classification = self.lines[-1].split()[-1]
            differ = sf.decide(outputs, classification) != self.predicted[part]
            near = margins(self.layers, inputs) < ROUNDING_MARGIN
            for example in np.flatnonzero(differ):
                self.test.assertTrue(near[example], f"{name}: {examples[example].name} disagrees "
                                     "by more than rounding")


def network_lines(command_file):
    with open(command_file) as handle:
        return [line.strip() for line in handle
                if line.startswith(("get network", "set activation_function",
                                    "set classification_function", "get attribute_mappings"))]


class ShippedExamplesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.built = build_example.build_all(cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_shipped_files_are_what_the_build_script_makes(self):
        for name in self.built:
            for entry in sorted(os.listdir(os.path.join(self.scratch.name, name))):
                with self.subTest(file=entry):
                    with open(os.path.join(self.scratch.name, name, entry)) as built, \
                            open(os.path.join(EXAMPLES, name, entry)) as shipped:
                        self.assertEqual(built.read(), shipped.read(),
                                         f"examples/{name}/{entry} is stale: run tools/build_example.py")

    def test_silvix_agrees_with_the_framework(self):
        for name, (model, attributes, parts) in self.built.items():
            with self.subTest(example=name), tempfile.TemporaryDirectory() as directory:
                stem = os.path.join(EXAMPLES, name, name)
                for suffix in (".net", ".wgt"):
                    shutil.copy(stem + suffix, os.path.join(directory, name + suffix))
                class_names = np.array(attributes[-1].values)
                predicted = {}
                for part, examples in parts.items():
                    labels = model.predict(sf.encode(examples, attributes).astype(np.float64))
                    predicted[part] = np.array([list(class_names).index(c) for c in labels])
                _, layers = ex.export_model(model, attributes, os.path.join(directory, "check"))
                Agreement(self, directory, attributes, parts, predicted,
                          network_lines(stem + ".cmd"), layers).check(name)


ATTRIBUTES = "colour n red green blue\nweight r\nlength r\nripe b\nclass n a b c\n"


class GeneratedModelsTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.attributes = sf.parse_attributes(ATTRIBUTES)
        rng = np.random.RandomState(11)
        lines = []
        for i in range(600):
            colour = ["red", "green", "blue", "?"][rng.randint(4)]
            weight, length = rng.normal(5, 2), rng.normal(-1, 3)
            ripe = ["t", "f", "?"][rng.randint(3)]
            label = "abc"[int(weight + length > 4) + (colour == "blue")]
            lines.append(f"e{i} {colour} {weight:.4f} {length:.4f} {ripe} {label}")
        examples = sf.parse_examples("\n".join(lines) + "\n", self.attributes)
        self.parts = {"train": examples[:400], "valid": examples[400:500], "test": examples[500:]}

    def agreement(self, model, attributes, maps=None, ordinal=None, binary=False):
        parts = self.parts
        if binary:
            parts = {p: [sf.Example(e.name, e.values[:-1] + [min(e.values[-1], 1)]) for e in x]
                     for p, x in parts.items()}
        all_maps = dict(maps or {})
        all_maps.update(ex.ordinal_maps(attributes, ordinal or []))
        encoded = {p: sf.encode(x, attributes, all_maps).astype(np.float64)
                   for p, x in parts.items()}
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            model.fit(encoded["train"], sf.class_indices(parts["train"]))
        predicted = {p: model.predict(encoded[p]) for p in parts}
        lines, layers = ex.export_model(model, attributes, os.path.join(self.directory.name, "net"),
                                        maps, ordinal, command_stem="net")
        return Agreement(self, self.directory.name, attributes, parts, predicted, lines, layers,
                         all_maps)

    def test_hidden_activations(self):
        for activation, sizes in [("logistic", (6, 4)), ("tanh", (5,)), ("identity", (4,)),
                                  ("relu", (8, 4))]:
            with self.subTest(activation=activation):
                model = MLPClassifier(hidden_layer_sizes=sizes, activation=activation,
                                      max_iter=500, random_state=4)
                self.agreement(model, self.attributes).check(f"generated {activation}")

    def test_binary_class(self):
        attributes = sf.parse_attributes(ATTRIBUTES.replace("class n a b c", "class n no yes"))
        model = MLPClassifier(hidden_layer_sizes=(5,), activation="tanh", max_iter=500,
                              random_state=5)
        self.agreement(model, attributes, binary=True).check("generated binary")

    def test_mappings_file(self):
        # colour as its position, and weight marked for the two-input coding.
        maps = sf.parse_mappings("weight\n", self.attributes)
        model = MLPClassifier(hidden_layer_sizes=(6,), activation="tanh", max_iter=500,
                              random_state=6)
        agreement = self.agreement(model, self.attributes, maps=maps, ordinal=["colour"])
        self.assertEqual(agreement.lines[0], "get attribute_mappings net.map")
        agreement.check("generated mappings")


if __name__ == "__main__":
    unittest.main()
