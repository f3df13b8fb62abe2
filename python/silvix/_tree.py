"""The extracted tree: its listing, rules, JSON, drawing and predictions."""

from __future__ import annotations

import json
import re
import shutil
import subprocess

import numpy as np

from . import _core, _data

_EDGE = re.compile(r"^\tn(\d+) -> n(\d+);$")


def _plain(value):
    """A value as JSON holds it."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, (int, np.integer)):
        return int(value)
    if isinstance(value, (float, np.floating)):
        return float(value)
    return str(value)


class Tree:
    """A tree and the columns it tests.

    ``export_text()`` is the listing the console program prints, ``rules()``
    the tree as if-then rules, ``to_json()`` the saved form both read back,
    ``to_dot()`` and ``plot()`` the drawing.
    """

    def __init__(self, core, columns: list[_data.Column], classes: list):
        self._core = core
        self.columns = columns
        self.classes = list(classes)

    # -- reports ---------------------------------------------------------
    def export_text(self) -> str:
        """The listing, as "print_tree" prints it after its heading."""
        return self._core.listing()

    def rules(self) -> str:
        """One if-then rule per leaf, the tests on its path merged per column."""
        return self._core.rules()

    def to_json(self, path: str | None = None) -> str:
        """The tree as JSON (the format of the console's "save tree", with the
        columns' dtypes and the model's class labels added); written to
        `path` when given."""
        meta = {"columns": [{"name": c.name, "kind": c.kind, "dtype": c.dtype, "numpy_dtype": c.numpy_dtype,
                             "values": [_plain(v) for v in c.values], "missing_value": c.missing_value}
                            for c in self.columns],
                "classes": [_plain(c) for c in self.classes]}
        text = self._core.json()
        text = text[:text.rindex("}")] + ',\n "package": ' + json.dumps(meta) + "}\n"
        if path is not None:
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(text)
        return text

    @classmethod
    def from_json(cls, text: str, source: str = "tree") -> "Tree":
        core = _core.tree_from_json(text, source)
        descriptions = core.attributes()
        try:
            meta = json.loads(text).get("package")
        except ValueError:
            meta = None
        if meta:
            columns = [_data.Column(c["name"], c["kind"], list(c["values"]), c["dtype"], c["numpy_dtype"],
                                    bool(c["missing_value"])) for c in meta["columns"]]
            classes = list(meta["classes"])
            names = [s["name"] for s in descriptions[:-1]]
            if [c.name for c in columns] != names or len(classes) != len(descriptions[-1].get("values", [0, 1])):
                raise _core.SilvixError(f"{source}: the package's record does not fit the tree")
        else:
            columns = [_data.Column(s["name"], s["type"], list(s.get("values", [])),
                                    "object" if s["type"] != _data.REAL else "float") for s in descriptions[:-1]]
            klass = descriptions[-1]
            classes = list(klass["values"]) if klass["type"] == _data.NOMINAL else [False, True]
        return cls(core, columns, classes)

    def to_dot(self, path: str | None = None) -> str:
        """The GraphViz drawing: a box per test, its edges labelled true and
        false (or with the value of a nominal test), the class at each leaf."""
        tree = json.loads(self._core.json())["tree"]
        attributes = json.loads(self._core.json())["attributes"]
        labels = {}
        number = 0

        def walk(node):
            nonlocal number
            mine = number
            number += 1
            split = node.get("split")
            if split is None:
                return
            children = node["children"]
            for branch, child in enumerate(children):
                child_number = number
                if split["kind"] == "nominal":
                    label = attributes[split["attribute"]]["values"][branch]
                else:
                    label = "true" if branch == 0 else "false"
                labels[(mine, child_number)] = label
                walk(child)

        walk(tree)
        lines = []
        for line in self._core.dot().split("\n"):
            match = _EDGE.match(line)
            if match:
                key = (int(match.group(1)), int(match.group(2)))
                label = labels.get(key, "").replace("\\", "\\\\").replace('"', '\\"')
                line = f'\tn{key[0]} -> n{key[1]} [label="{label}"];'
            lines.append(line)
        text = "\n".join(lines)
        if path is not None:
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(text)
        return text

    def plot(self, path: str | None = None, format: str = "svg"):
        """The drawing rendered by graphviz's ``dot`` (SVG or PNG): written to
        `path` when given; returned as an image a notebook shows, else as the
        SVG text or the PNG bytes."""
        if format not in ("svg", "png"):
            raise ValueError("format must be svg or png")
        dot = shutil.which("dot")
        if dot is None:
            raise RuntimeError("graphviz's dot is not installed; draw to_dot() elsewhere")
        done = subprocess.run([dot, "-T" + format], input=self.to_dot().encode("utf-8"), capture_output=True,
                              check=False)
        if done.returncode != 0:
            raise RuntimeError("dot failed: " + done.stderr.decode("utf-8", "replace").strip())
        image = done.stdout
        if path is not None:
            with open(path, "wb") as handle:
                handle.write(image)
        try:
            from IPython.display import SVG, Image
            import sys
            if "ipykernel" in sys.modules:
                return SVG(image) if format == "svg" else Image(image)
        except ImportError:
            pass
        return image.decode("utf-8") if format == "svg" else image

    # -- classification -----------------------------------------------------
    def predict_codes(self, codes: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
        return self._core.predict(np.ascontiguousarray(codes, dtype=np.float64))

    def predict(self, X) -> np.ndarray:
        classes, _ = self.predict_codes(_data.encode(X, self.columns, strict=False))
        labels = np.empty(len(classes), dtype=object)
        for i, k in enumerate(classes):
            labels[i] = self.classes[int(k)]
        try:
            return labels.astype(np.asarray(self.classes).dtype)
        except (TypeError, ValueError):
            return labels

    def predict_proba(self, X) -> np.ndarray:
        _, distributions = self.predict_codes(_data.encode(X, self.columns, strict=False))
        totals = distributions.sum(axis=1, keepdims=True)
        totals[totals == 0] = 1.0
        return distributions / totals

    @property
    def counts(self) -> dict:
        """Internal nodes, leaves and tested values."""
        return self._core.counts()

    def __repr__(self) -> str:
        c = self.counts
        return f"<silvix.Tree: {c['internal_nodes']} tests, {c['leaves']} leaves>"
