"""tools/export_network.py: trained models to silvix network files.

The written files are read back here by a reader of their own that follows
the file formats unit by unit, so that a fault in the connection order of
the exporter cannot hide behind the same fault in a shared helper.
"""

import contextlib
import io
import json
import os
import pickle
import tempfile
import unittest
import warnings

import numpy as np
from sklearn.neural_network import MLPClassifier
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import MinMaxScaler, StandardScaler

import export_network as ex
import silvix_files as sf

ATTRIBUTES = "colour n red green blue\nweight r\nlength r\nripe b\nclass n a b c\n"


def read_network_files(stem):
    """(ninputs, noutputs, per-unit list of (source, weight), biases)."""
    with open(stem + ".net") as handle:
        words = handle.read().split()
    counts, position, blocks = {}, 0, []
    while position < len(words):
        word = words[position]
        position += 1
        if word == "definitions:":
            while words[position] != "end":
                counts[words[position]] = int(words[position + 1])
                position += 2
            position += 1
        elif word == "network:":
            while words[position] != "end":
                assert words[position] == "%r"
                blocks.append([int(w) for w in words[position + 1:position + 5]])
                position += 5
            position += 1
        else:
            raise AssertionError(f"unexpected word {word}")
    units = [[] for _ in range(counts["nunits"])]
    for first, count, source, sources in blocks:
        for unit in range(first, first + count):
            units[unit].extend(range(source, source + sources))
    with open(stem + ".wgt") as handle:
        numbers = [np.float32(w) for w in handle.read().split()]
    connections = sum(len(u) for u in units)
    assert len(numbers) == connections + len(units)
    weighted, position = [], 0
    for sources in units:
        weighted.append(list(zip(sources, numbers[position:position + len(sources)])))
        position += len(sources)
    return counts["ninputs"], counts["noutputs"], weighted, numbers[position:]


def run_network_files(stem, inputs, hidden, output):
    ninputs, noutputs, units, biases = read_network_files(stem)
    functions = {
        "logistic": lambda x: np.float32(0.99999988) if x > 16 else (
            np.float32(1.1e-07) if x < -16 else np.float32(1 / (1 + np.exp(-x)))),
        "tanh": lambda x: np.float32(np.tanh(x)),
        "relu": lambda x: np.float32(max(0.0, x)),
        "linear": lambda x: np.float32(x),
    }
    results = []
    for row in np.asarray(inputs, dtype=np.float32):
        activation = [np.float32(0)] * len(units)
        activation[:ninputs] = list(row)
        for unit in range(ninputs, len(units)):
            net = biases[unit]
            for source, weight in units[unit]:
                net = np.float32(net + np.float32(activation[source] * weight))
            function = output if unit >= len(units) - noutputs else hidden
            activation[unit] = functions[function](float(net))
        results.append(activation[len(units) - noutputs:])
    return np.array(results, dtype=np.float32)


def fit(model, inputs, labels):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return model.fit(inputs, labels)


class ExportTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.stem = os.path.join(self.directory.name, "net")
        self.attributes = sf.parse_attributes(ATTRIBUTES)
        rng = np.random.RandomState(3)
        lines = []
        for i in range(120):
            colour = ["red", "green", "blue"][rng.randint(3)]
            weight, length = rng.normal(5, 2), rng.normal(-1, 3)
            ripe = ["t", "f", "?"][rng.randint(3)]
            label = "abc"[int(weight + length > 4) + (colour == "blue")]
            lines.append(f"e{i} {colour} {weight} {length} {ripe} {label}")
        self.examples = sf.parse_examples("\n".join(lines) + "\n", self.attributes)
        self.inputs = sf.encode(self.examples, self.attributes).astype(np.float64)
        self.labels = np.array(["abc"[i] for i in sf.class_indices(self.examples)])

    def export(self, model, **options):
        return ex.export_model(model, self.attributes, self.stem, **options)

    def assert_same_decisions(self, model, inputs, lines, hidden, allowed=0):
        classification = lines[-1].split()[-1]
        outputs = run_network_files(self.stem, sf.encode(self.examples, self.attributes,
                                                        self.maps_from(lines)), hidden, "linear")
        decided = sf.decide(outputs, classification)
        names = np.array(self.attributes[-1].values)
        predicted = model.predict(inputs)
        if classification == "threshold_zero":
            names = np.array(sorted(set(predicted)))
        disagreements = int(np.sum(names[decided] != predicted))
        self.assertLessEqual(disagreements, allowed)

    def maps_from(self, lines):
        for line in lines:
            if line.startswith("get attribute_mappings"):
                return sf.read_mappings(os.path.join(self.directory.name,
                                                     os.path.basename(line.split()[-1])),
                                        self.attributes)
        return {}

    def test_every_hidden_activation_and_depth(self):
        for activation, sizes in [("logistic", (4,)), ("tanh", (5, 3)), ("relu", (6,)),
                                  ("identity", (3, 3))]:
            with self.subTest(activation=activation):
                model = fit(MLPClassifier(hidden_layer_sizes=sizes, activation=activation,
                                          max_iter=400, random_state=1), self.inputs, self.labels)
                lines, _ = self.export(model)
                hidden = ex._layers.SKLEARN_ACTIVATIONS[activation]
                self.assertEqual(lines, [f"get network {self.stem}",
                                         f"set activation_function {hidden} hidden",
                                         "set activation_function linear output",
                                         "set classification_function one_of_N"])
                self.assert_same_decisions(model, self.inputs, lines, hidden)

    def test_binary_model_uses_threshold_zero_and_class_order(self):
        # Classes of the model in reverse order of the attribute file: the
        # exporter flips the output so that class 1 is still the second value.
        attributes = sf.parse_attributes("colour n red green blue\nweight r\nlength r\n"
                                         "ripe b\nclass n yes no\n")
        self.attributes = attributes
        labels = np.where(np.isin(self.labels, ["b", "c"]), "yes", "no")
        for example, label in zip(self.examples, labels):
            example.values[-1] = 0 if label == "yes" else 1
        model = fit(MLPClassifier(hidden_layer_sizes=(3,), max_iter=400, random_state=0),
                    self.inputs, labels)
        lines, _ = self.export(model)
        self.assertEqual(lines[-1], "set classification_function threshold_zero")
        outputs = run_network_files(self.stem, sf.encode(self.examples, attributes), "relu", "linear")
        decided = np.array(["yes", "no"])[sf.decide(outputs, "threshold_zero")]
        self.assertLessEqual(int(np.sum(decided != model.predict(self.inputs))), 0)

    def test_pipeline_scalers_are_folded_into_the_first_layer(self):
        for scaler in (StandardScaler(), MinMaxScaler()):
            with self.subTest(scaler=type(scaler).__name__):
                model = fit(make_pipeline(scaler, MLPClassifier(hidden_layer_sizes=(4,),
                                                                activation="tanh", max_iter=400,
                                                                random_state=2)),
                            self.inputs, self.labels)
                lines, _ = self.export(model)
                self.assert_same_decisions(model, self.inputs, lines, "tanh", allowed=1)

    def test_scale_file_folds_the_scaling_of_the_examples(self):
        # The model learnt on raw weights; the examples hold (raw - 5) / 2.
        model = fit(MLPClassifier(hidden_layer_sizes=(4,), activation="tanh", max_iter=400,
                                  random_state=2), self.inputs, self.labels)
        raw = self.inputs.copy()
        for example in self.examples:
            example.values[1] = (example.values[1] - 5.0) / 2.0
        scale_file = os.path.join(self.directory.name, "d.scale.json")
        with open(scale_file, "w") as handle:
            json.dump({"attributes": {"weight": {"offset": 5.0, "scale": 2.0}}}, handle)
        lines, _ = self.export(model, scale_file=scale_file)
        self.assert_same_decisions(model, raw, lines, "tanh", allowed=1)

    def test_ordinal_nominal_writes_a_mappings_file(self):
        inputs = np.column_stack([[e.values[0] for e in self.examples], self.inputs[:, 3:]])
        model = fit(MLPClassifier(hidden_layer_sizes=(5,), max_iter=400, random_state=0),
                    inputs, self.labels)
        lines, _ = self.export(model, ordinal=["Colour"], command_stem="net")
        self.assertEqual(lines[:2], ["get attribute_mappings net.map", "get network net"])
        with open(self.stem + ".map") as handle:
            self.assertEqual(handle.read(), "colour 1\n0\n1\n2\n")
        self.assert_same_decisions(model, inputs, lines, "relu")

    def test_refusals(self):
        model = fit(MLPClassifier(hidden_layer_sizes=(2,), max_iter=50, random_state=0),
                    self.inputs[:, :4], self.labels)
        with self.assertRaisesRegex(ex.ExportError, "4 inputs but silvix encodes .* as 6 inputs"):
            self.export(model)
        model = fit(MLPClassifier(hidden_layer_sizes=(2,), max_iter=50, random_state=0),
                    self.inputs, np.where(self.labels == "c", "b", self.labels))
        with self.assertRaisesRegex(ex.ExportError, "knows 2 classes .* has 3"):
            self.export(model)
        model = fit(MLPClassifier(hidden_layer_sizes=(2,), max_iter=50, random_state=0),
                    self.inputs, np.where(self.labels == "c", "z", self.labels))
        with self.assertRaisesRegex(ex.ExportError, "'z' is not a value"):
            self.export(model)
        with self.assertRaisesRegex(ex.ExportError, "no nominal attribute"):
            self.export(model, ordinal=["weight"])
        with self.assertRaisesRegex(ex.ExportError, "cannot export"):
            self.export(object())

    def test_named_columns_must_follow_the_coding_order(self):
        try:
            import pandas as pd
        except ImportError:
            self.skipTest("pandas is not installed")
        names = ["colour_red", "colour_green", "colour_blue", "weight", "length", "ripe"]
        frame = pd.DataFrame(self.inputs, columns=names)
        model = fit(MLPClassifier(hidden_layer_sizes=(3,), max_iter=200, random_state=0), frame, self.labels)
        self.export(model)
        # get_dummies put the colours in sorted order: refused by name.
        shuffled = ["colour_blue", "colour_green", "colour_red", "weight", "length", "ripe"]
        model = fit(MLPClassifier(hidden_layer_sizes=(3,), max_iter=200, random_state=0),
                    pd.DataFrame(self.inputs[:, [2, 1, 0, 3, 4, 5]], columns=shuffled), self.labels)
        with self.assertRaisesRegex(ex.ExportError, r"another order .* colour_blue \(column 1, where silvix "
                                                    r"codes colour_red\), colour_red \(column 3"):
            self.export(model)
        renamed = ["colour_red", "colour_green", "colour_blue", "mass", "length", "ripe"]
        model = fit(MLPClassifier(hidden_layer_sizes=(3,), max_iter=200, random_state=0),
                    pd.DataFrame(self.inputs, columns=renamed), self.labels)
        with self.assertRaisesRegex(ex.ExportError, "the model has mass, which the attribute file does not "
                                                    "code; the attribute file codes weight, which the model lacks"):
            self.export(model)
        # Inside a pipeline the first step's names count.
        model = fit(make_pipeline(StandardScaler(), MLPClassifier(hidden_layer_sizes=(3,), max_iter=200,
                                                                  random_state=0)),
                    pd.DataFrame(self.inputs[:, [2, 1, 0, 3, 4, 5]], columns=shuffled), self.labels)
        with self.assertRaisesRegex(ex.ExportError, "another order"):
            self.export(model)

    def test_command_line(self):
        model = fit(MLPClassifier(hidden_layer_sizes=(3,), max_iter=200, random_state=0),
                    self.inputs, self.labels)
        model_path = os.path.join(self.directory.name, "model.pkl")
        with open(model_path, "wb") as handle:
            pickle.dump(model, handle)
        attribute_path = os.path.join(self.directory.name, "d.attr")
        sf.write_attributes(attribute_path, self.attributes)
        commands = os.path.join(self.directory.name, "net.cmd")
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = ex.main([model_path, "-a", attribute_path, "-o", self.stem,
                              "--commands", commands])
        self.assertEqual(status, 0, err.getvalue())
        with open(commands) as handle:
            self.assertEqual(handle.read(), out.getvalue())
        self.assertIn("set activation_function relu hidden\n", out.getvalue())
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(err):
            status = ex.main([attribute_path, "-a", attribute_path, "-o", self.stem])
        self.assertEqual(status, 1)
        self.assertTrue(err.getvalue().startswith("export_network: "))


# Stand-ins with the shape of torch.nn modules, so that the PyTorch frontend
# is checked where torch is not installed (torch_test.py runs the real one).
def fake_linear(weight, bias):
    module = type("Linear", (), {})()
    module.weight, module.bias = np.array(weight, dtype=float), np.array(bias, dtype=float)
    return module


def fake(name):
    return type(name, (), {})()


def fake_sequential(*modules):
    sequential = type("Sequential", (), {})()
    sequential.children = lambda: iter(modules)
    return sequential


class TorchFrontendTest(unittest.TestCase):
    def test_layers(self):
        model = fake_sequential(fake_linear([[1, 2], [3, 4]], [0.5, -0.5]), fake("Tanh"),
                                fake_linear([[1, -1]], [2]), fake("Sigmoid"))
        layers, classes, affine = ex.model_layers(model)
        self.assertIsNone(classes)
        self.assertIsNone(affine)
        self.assertEqual([layer.activation for layer in layers], ["tanh", "linear"])
        np.testing.assert_array_equal(layers[1].weights, [[1, -1]])

    def test_consecutive_linear_layers_are_merged(self):
        model = fake_sequential(fake_linear([[1, 2]], [1]), fake_linear([[3], [4]], [0, 1]),
                                fake("ReLU"), fake_linear([[1, 1], [1, -1], [0, 2]], [0, 0, 0]),
                                fake("Softmax"))
        layers, _, _ = ex.model_layers(model)
        self.assertEqual([layer.activation for layer in layers], ["relu", "linear"])
        np.testing.assert_array_equal(layers[0].weights, [[3, 6], [4, 8]])
        np.testing.assert_array_equal(layers[0].bias, [3, 5])

    def test_refusals(self):
        cases = [
            (fake_sequential(fake_linear([[1]], [0]), fake("Tanh"), fake_linear([[1]], [0]),
                             fake("ReLU"), fake_linear([[1]], [0])), "same activation"),
            (fake_sequential(fake_linear([[1]], [0]), fake("ReLU")), "ReLU on the output"),
            (fake_sequential(fake("Tanh")), "must follow a Linear"),
            (fake_sequential(fake_linear([[1]], [0]), fake("Conv2d")), "Conv2d is not supported"),
        ]
        for model, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(ex.ExportError, message):
                    ex.model_layers(model)

    def test_model_classes_are_names_or_positions(self):
        attribute = sf.parse_attributes("x r\nc n 1 2 3\n")[-1]
        cases = [([0, 1, 2], [0, 1, 2]), (["3", "1", "2"], [1, 2, 0]), ([3, 1, 2], [1, 2, 0])]
        for classes, rows in cases:
            with self.subTest(classes=classes):
                layers = [sf.Layer(np.arange(3.0).reshape(3, 1), np.arange(3.0), "linear")]
                ex.match_classes(layers, classes, attribute)
                np.testing.assert_array_equal(layers[0].bias, rows)
        with self.assertRaisesRegex(ex.ExportError, "model class 7"):
            ex.match_classes([sf.Layer(np.ones((3, 1)), np.zeros(3), "linear")], [0, 1, 7],
                             attribute)

    def test_one_output_has_two_classes(self):
        attributes = sf.parse_attributes("x r\nc b\n")
        layers = [sf.Layer(np.array([[1.0]]), np.array([0.0]), "linear")]
        ex.match_classes(layers, None, attributes[-1])
        ex.match_classes([sf.Layer(np.ones((2, 1)), np.zeros(2), "linear")], None, attributes[-1])
        with self.assertRaisesRegex(ex.ExportError, "3 outputs"):
            ex.match_classes([sf.Layer(np.ones((3, 1)), np.zeros(3), "linear")], None, attributes[-1])


if __name__ == "__main__":
    unittest.main()
