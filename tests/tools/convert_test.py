"""tools/csv_to_silvix.py: from a CSV file to attribute and examples files."""

import contextlib
import io
import json
import os
import tempfile
import unittest

import csv_to_silvix
import silvix_files as sf

CSV = """\
Id,Colour,Weight (kg),"Say ""hi"" x",Flag,colour,Label
a,red,1.5,x y,TRUE,1,yes
b,blue,,x y,false,2,no
c,red,3.5,z,,3,yes
d,?,2.0,z,true,4,
e,green,NA,x y,False,5,no
"""


class ConvertTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.dir = self.directory.name

    def run_tool(self, text, *arguments):
        source = os.path.join(self.dir, "in.csv")
        with open(source, "w", encoding="utf-8") as handle:
            handle.write(text)
        stem = os.path.join(self.dir, "out", "d")
        err = io.StringIO()
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(err):
            status = csv_to_silvix.main([source, "--output", stem, *arguments])
        return status, stem, err.getvalue()

    def read(self, path):
        with open(path, encoding="utf-8") as handle:
            return handle.read()

    def test_types_names_and_missing_values(self):
        status, stem, err = self.run_tool(CSV, "--class", "label", "--id", "Id")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read(stem + ".attr"),
                         "Colour N blue green red\n"
                         "Weight_(kg) R\n"
                         "Say__hi__x N x_y z\n"
                         "Flag B\n"
                         "colour_2 R\n"
                         "Label N no yes\n")
        # The row without a class is dropped; the missing weights get the mean
        # of the known ones (1.5 and 3.5).
        self.assertEqual(self.read(stem + ".examples"),
                         "a red 1.5 x_y true 1.0 yes\n"
                         "b blue 2.5 x_y false 2.0 no\n"
                         "c red 3.5 z ? 3.0 yes\n"
                         "e green 2.5 x_y false 5.0 no\n")
        self.assertIn("dropped 1 rows whose class is missing", err)
        self.assertIn("imputed 2 missing values of Weight_(kg) with 2.5", err)
        # silvix's reader accepts what was written.
        attributes = sf.read_attributes(stem + ".attr")
        self.assertEqual(len(sf.read_examples(stem + ".examples", attributes)), 4)

    def test_given_types_and_numeric_class(self):
        text = "a,b,c\n1,x,10\n2,y,2\n3,x,10\n"
        status, stem, err = self.run_tool(text, "--type", "a=nominal", "--ignore", "b")
        self.assertEqual(status, 0, err)
        # Numeric class values sort as numbers: 2 before 10.
        self.assertEqual(self.read(stem + ".attr"), "a N 1 2 3\nc N 2 10\n")
        self.assertEqual(self.read(stem + ".examples"), "r1 1 10\nr2 2 2\nr3 3 10\n")

    def test_split_is_seeded_stratified_and_in_row_order(self):
        rows = "".join(f"{i},{'p' if i % 4 == 0 else 'q'}\n" for i in range(40))
        text = "x,c\n" + rows
        outputs = []
        for _ in range(2):
            status, stem, err = self.run_tool(text, "--split", "0.5,0.25,0.25", "--seed", "7")
            self.assertEqual(status, 0, err)
            outputs.append([self.read(stem + s) for s in (".train", ".valid", ".test")])
        self.assertEqual(outputs[0], outputs[1])
        parts = [[line.split() for line in part.splitlines()] for part in outputs[0]]
        self.assertEqual([len(p) for p in parts], [20, 10, 10])
        self.assertEqual([sum(1 for line in p if line[-1] == "p") for p in parts], [5, 3, 2])
        names = sorted(int(line[0][1:]) for p in parts for line in p)
        self.assertEqual(names, list(range(1, 41)))
        for part in parts:
            numbers = [int(line[0][1:]) for line in part]
            self.assertEqual(numbers, sorted(numbers))
        _, stem, _ = self.run_tool(text, "--split", "0.5,0.25,0.25", "--seed", "8")
        self.assertNotEqual(self.read(stem + ".train"), outputs[0][0])

    def test_scaling_uses_the_training_rows_and_is_written_out(self):
        text = "x,c\n0,a\n2,b\n4,a\n6,b\n,a\n"
        status, stem, err = self.run_tool(text, "--scale", "standard")
        self.assertEqual(status, 0, err)
        record = json.loads(self.read(stem + ".scale.json"))
        entry = record["attributes"]["x"]
        self.assertEqual((entry["offset"], entry["imputed_with"]), (3.0, 3.0))
        self.assertAlmostEqual(entry["scale"], 5 ** 0.5)
        values = [float(line.split()[1]) for line in self.read(stem + ".examples").splitlines()]
        self.assertAlmostEqual(values[0], -3 / 5 ** 0.5, places=6)
        self.assertEqual(values[4], 0.0)
        status, stem, err = self.run_tool(text, "--scale", "minmax")
        self.assertEqual(json.loads(self.read(stem + ".scale.json"))["attributes"]["x"]["scale"], 6.0)

    def test_errors(self):
        cases = [
            ("x,c\n1,a\n2,a\n", [], "has 1 distinct value"),
            ("x,c\n1,a\n2\n", [], "row 3 has 1 cells"),
            ("x,c\n", [], "no data rows"),
            ("x,c\n?,a\n?,b\n", ["--type", "x=real"], "no known values"),
            ("x,c\nfoo,a\n1,b\n", ["--type", "x=real"], "foo is not a number"),
            ("x,c\n1,a\n", ["--class", "nope"], "no such column"),
            ("x,c\n1,a\n2,b\n", ["--split", "0.5,0.5"], "three"),
            ("x,c\n1,a\n2,b\n", ["--type", "x=int"], "NAME=nominal"),
            ("x,c\n" + "".join(f"v{i},a\nv{i},b\n" for i in range(300)), [], "at most 256"),
        ]
        for text, arguments, message in cases:
            with self.subTest(message=message):
                status, _, err = self.run_tool(text, *arguments)
                self.assertEqual(status, 1)
                self.assertIn(message, err)
                self.assertEqual(err.count("\n"), 1)

    def test_long_example_lines_are_written_whole(self):
        header = ",".join(f"x{i}" for i in range(60)) + ",c\n"
        row = ",".join("0.123456789" for _ in range(60))
        status, _, err = self.run_tool(header + row + ",a\n" + row + ",b\n")
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
