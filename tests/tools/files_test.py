"""The file formats and the input encoding of tools/silvix_files.py."""

import unittest

import numpy as np

import silvix_files as sf

ATTRIBUTES = """\
colour n red green blue
weight r
size N small large
ripe b
good b
"""


class AttributeFileTest(unittest.TestCase):
    def test_round_trip(self):
        attributes = sf.parse_attributes(ATTRIBUTES)
        self.assertEqual([a.kind for a in attributes],
                         [sf.NOMINAL, sf.REAL, sf.NOMINAL, sf.BOOLEAN, sf.BOOLEAN])
        self.assertEqual(attributes[0].values, ["red", "green", "blue"])
        self.assertEqual(sf.attributes_text(attributes),
                         "colour N red green blue\nweight R\nsize N small large\nripe B\ngood B\n")

    def test_rejects(self):
        cases = [
            ("one n a b\n", "at least 2"),
            ("a r\nA r\nc b\n", "used more than once"),
            ("a x\nc b\n", "not a valid attribute type"),
            ("a n only\nc b\n", "needs 2"),
            ("a r\nc r\n", "must be boolean, nominal or vector"),
            ("a v x y\nc b\n", "only the class"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(sf.FormatError, message):
                    sf.parse_attributes(text)

    def test_long_line_is_written_whole(self):
        attribute = sf.Attribute("many", sf.NOMINAL, [f"value{i:04d}" for i in range(60)])
        text = sf.attributes_text([attribute, sf.Attribute("c", sf.BOOLEAN)])
        self.assertEqual(sf.parse_attributes(text)[0].values, attribute.values)


class ExamplesTest(unittest.TestCase):
    def setUp(self):
        self.attributes = sf.parse_attributes(ATTRIBUTES)

    def test_round_trip_with_missing_values(self):
        text = "e1 RED 2.5kg small true t\ne2 ? -0.75 ? ? f\n"
        examples = sf.parse_examples(text, self.attributes)
        self.assertEqual(examples[0].values, [0, 2.5, 0, 1, 1])
        self.assertEqual(examples[1].values, [None, -0.75, None, None, 0])
        self.assertEqual(sf.examples_text(examples, self.attributes),
                         "e1 red 2.5 small true true\ne2 ? -0.75 ? ? false\n")

    def test_reals_are_written_as_the_shortest_exact_single(self):
        for value, text in [(0.1, "0.1"), (1001.0, "1001.0"), (1e-5, "1e-05"), (-3.25, "-3.25")]:
            with self.subTest(value=value):
                self.assertEqual(sf.format_real(value), text)
                self.assertEqual(np.float32(float(text)), np.float32(value))
        with self.assertRaises(sf.FormatError):
            sf.format_real(float("inf"))

    def test_rejects(self):
        cases = [
            ("e1 red 2.5 small true\n", "holds 5 words"),
            ("e1 purple 2.5 small true t\n", "purple is not a valid value"),
            ("e1 red abc small true t\n", "abc is not a number"),
            ("e1 red 2.5 small true ?\n", "class value is missing"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(sf.FormatError, message):
                    sf.parse_examples(text, self.attributes)


class EncodingTest(unittest.TestCase):
    def setUp(self):
        self.attributes = sf.parse_attributes(ATTRIBUTES)

    def test_default_coding(self):
        examples = sf.parse_examples("e1 green 2.5 large false t\ne2 ? 0 ? ? f\n", self.attributes)
        inputs = sf.encode(examples, self.attributes)
        third = np.float32(1.0) / np.float32(3.0)
        np.testing.assert_array_equal(inputs, np.array(
            [[0, 1, 0, 2.5, 0, 1, 0], [third, third, third, 0, 0.5, 0.5, 0.5]], dtype=np.float32))
        self.assertEqual(inputs.dtype, np.float32)

    def test_mapped_coding(self):
        maps = sf.parse_mappings("colour 2\n0 0\n1 0\n0 1\nweight rest of line ignored\n",
                                 self.attributes)
        self.assertEqual(sf.input_count(self.attributes, maps), 7)
        examples = sf.parse_examples("e1 blue 0.0 small t t\ne2 ? -2.5 large f f\n", self.attributes)
        np.testing.assert_array_equal(sf.encode(examples, self.attributes, maps), np.array(
            [[0, 1, 1, 0, 1, 0, 1], [0.5, 0.5, 0, -2.5, 0, 1, 0]], dtype=np.float32))
        self.assertEqual(sf.mappings_text(maps, self.attributes),
                         "colour 2\n0 0\n1 0\n0 1\nweight\n")

    def test_missing_real_is_refused(self):
        examples = sf.parse_examples("e1 red ? small t t\n", self.attributes)
        with self.assertRaisesRegex(sf.FormatError, "missing value for real attribute weight"):
            sf.encode(examples, self.attributes)

    def test_mapping_errors(self):
        cases = [("ripe 1 0 1\n", "non real/nominal"), ("size 0\n", "must be greater than 0"),
                 ("size 1 0\n", "failed to read"), ("shape\n", "unknown attribute")]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(sf.FormatError, message):
                    sf.parse_mappings(text, self.attributes)


class NetworkFilesTest(unittest.TestCase):
    def test_connection_order_of_the_weights_file(self):
        # 3 inputs, hidden unit 3 fed by the inputs, output unit 4 by unit 3.
        layers = [sf.Layer(np.array([[0.5, -1.0, 2.0]]), np.array([0.25]), "logistic"),
                  sf.Layer(np.array([[3.0]]), np.array([-0.125]), "linear")]
        self.assertEqual(sf.network_description(3, layers),
                         "definitions:\nnunits 5\nninputs 3\nnoutputs 1\nend\n"
                         "network:\n%r 3 1 0 3\n%r 4 1 3 1\nend\n")
        self.assertEqual(sf.weights_text(3, layers),
                         "0.5 -1 2\n3\n0 0 0 0.25 -0.125\n")

    def test_weights_read_back_as_the_same_single(self):
        for value in [0.1, -1.0 / 3.0, 123456.789, 1e-30]:
            with self.subTest(value=value):
                self.assertEqual(np.float32(float(sf.format_weight(value))), np.float32(value))
        with self.assertRaises(sf.FormatError):
            sf.format_weight(1e40)

    def test_layers_must_fit(self):
        layers = [sf.Layer(np.zeros((2, 3)), np.zeros(2), "tanh"),
                  sf.Layer(np.zeros((1, 3)), np.zeros(1), "linear")]
        with self.assertRaisesRegex(sf.FormatError, "layer 2"):
            sf.check_layers(3, layers)

    def test_forward_pass_in_single_precision(self):
        unit = [sf.Layer(np.array([[1.0]]), np.array([0.0]), "logistic")]
        out = sf.forward_single(np.array([[20.0], [-20.0], [16.0], [0.0]]), unit)
        np.testing.assert_array_equal(out[:, 0], np.array(
            [0.99999988, 1.1e-07, 1 / (1 + np.exp(-16.0)), 0.5], dtype=np.float32))
        # Terms are added one at a time in single precision: 1e8 + 1 - 1e8 is 0.
        sums = sf.forward_single(np.array([[1e8, 1.0, -1e8]], dtype=np.float32),
                                 [sf.Layer(np.array([[1.0, 1.0, 1.0]]), np.array([0.0]), "linear")])
        self.assertEqual(sums[0, 0], 0.0)

    def test_decisions(self):
        outputs = np.array([[0.5, 0.5], [-0.0, 1.0], [-1e-7, 0.0]], dtype=np.float32)
        np.testing.assert_array_equal(sf.decide(outputs, "threshold_half"), [1, 0, 0])
        np.testing.assert_array_equal(sf.decide(outputs, "threshold_zero"), [1, 1, 0])
        np.testing.assert_array_equal(sf.decide(outputs, "one_of_N"), [0, 1, 1])


if __name__ == "__main__":
    unittest.main()
