"""The extracted tree: its listing, rules, JSON, drawing and predictions."""

from __future__ import annotations

import copy
import html
import json

import numpy as np

from . import _core, _data, _drawing, _files
from ._accessors import TreeAccessors

# The largest tree a notebook draws by itself; a larger one shows its listing.
_REPR_LEAVES = 100


def _plain(value):
    """A value as JSON holds it."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, (int, np.integer)):
        return int(value)
    if isinstance(value, (float, np.floating)):
        return float(value)
    return str(value)


def _counted(count: int, noun: str, plural: str = "") -> str:
    """'1 leaf', '2 leaves'."""
    return f"{count} {noun if count == 1 else (plural or noun + 's')}"


def _package_column(column: _data.Column) -> dict:
    record = {"name": column.name, "kind": column.kind, "dtype": column.dtype, "numpy_dtype": column.numpy_dtype,
              "values": [_plain(v) for v in column.values], "missing_value": column.missing_value}
    if column.offset:
        record["offset"] = column.offset
    return record


def _console_columns(attributes: list[dict]) -> tuple[list[_data.Column], list]:
    """The columns and classes of a tree the console saved: a nominal
    attribute whose last value is "?" is a column the tree reads with
    missing values as values (a boolean one when its values are false, true, ?)."""
    columns = []
    for s in attributes[:-1]:
        values = list(s.get("values", []))
        if s["type"] == _data.NOMINAL and values == ["false", "true", "?"]:
            columns.append(_data.Column(s["name"], _data.BOOLEAN, dtype="object"))
        elif s["type"] == _data.NOMINAL and values[-1:] == ["?"] and len(values) > 1:
            columns.append(_data.Column(s["name"], _data.NOMINAL, values[:-1], "object"))
        else:
            columns.append(_data.Column(s["name"], s["type"], values,
                                        "object" if s["type"] != _data.REAL else "float"))
    klass = attributes[-1]
    classes = list(klass["values"]) if klass["type"] == _data.NOMINAL else [False, True]
    return columns, classes


class Tree(TreeAccessors):
    """A tree and the columns it tests.

    ``export_text()`` is the listing, ``rules()`` the tree as if-then rules,
    ``to_json()`` the saved form both read back, ``to_dot()`` and ``plot()``
    the drawing; in a notebook the tree draws itself. The texts are legible
    (``tree_text="legible"``: thresholds as the shortest decimals that read
    back as the tree's single-precision values, whole counts as integers, "at
    least m of {...}") or the console's own (``"classic"``); ``decimals``
    rounds thresholds to fewer decimals. Nodes are numbered in pre-order, as
    ``apply()`` and ``decision_path()`` give them.
    """

    # The texts the reports write unless asked otherwise.
    tree_text = "legible"

    def __init__(self, core, columns: list[_data.Column], classes: list):
        self._core = core
        self.columns = columns
        self.classes = list(classes)

    # -- reports ---------------------------------------------------------
    def export_text(self, decimals=None, tree_text=None) -> str:
        """The listing, as "print_tree" prints it after its heading (with "set
        tree_text" as `tree_text`, the tree's own by default). A legible
        listing starts with the legend of the leaves' brackets: the training
        cases and the samples of each class."""
        return self.records(decimals, tree_text)["listing"]

    def rules(self, as_frame=False, decimals=None, tree_text=None):
        """One if-then rule per leaf, the tests on its path merged per column:
        a list of lines as "save rules" writes them, or with `as_frame` a
        DataFrame of one row per leaf: its node number ("leaf"), its
        "conditions", its "class", its training "cases" and "samples", and its
        "purity" (the share of its class among them, what it predicts)."""
        if as_frame:
            return self._rules_frame(decimals, tree_text)
        return [rule["text"] for rule in self.records(decimals, tree_text)["rules"]]

    def to_json(self, path: str | None = None) -> str:
        """The tree as JSON (the format of the console's "save tree", with the
        columns' dtypes and the model's class labels added); written to
        `path` when given (in full or not at all)."""
        meta = {"columns": [_package_column(c) for c in self.columns],
                "classes": [_plain(c) for c in self.classes]}
        text = self._core.json()
        text = text[:text.rindex("}")] + ',\n "package": ' + json.dumps(meta) + "}\n"
        if path is not None:
            _files.write_atomically(path, text.encode("utf-8"))
        return text

    @classmethod
    def from_json(cls, text: str, source: str = "tree") -> "Tree":
        """The tree of a document written by ``to_json`` or the console's
        "save tree". A document of the console's reads rows as the console
        does; the package's record of the columns is checked against the
        tree's attributes."""
        block = _core.tree_file_member(text, source, "package")
        if block is not None:
            columns, classes = _files.package_columns(block, source)
        else:
            columns, classes = _console_columns(_core.tree_from_json(text, source).attributes())
        return cls._read(text, source, columns, classes)

    @classmethod
    def _read(cls, text, source, columns, classes) -> "Tree":
        """The tree of the document, reading rows of the columns."""
        core = _core.tree_from_json(text, source, _data.attribute_descriptions(columns, "class", [])[:-1])
        klass = core.attributes()[-1]
        names = [_data._value_text(c) for c in classes] if klass["type"] == _data.NOMINAL else ["false", "true"]
        held = klass.get("values", ["false", "true"])
        if len(classes) != len(held) or (klass["type"] == _data.NOMINAL and names != held):
            raise _core.SilvixError(f"{source}: the package's classes {names} are not the tree's classes {held}")
        return cls(core, columns, classes)

    def _class_names(self) -> list[str]:
        return [_data._value_text(c) for c in self.classes]

    # -- pickling: through the tree's JSON --------------------------------------
    def __getstate__(self):
        state = {k: v for k, v in self.__dict__.items() if k != "_core"}
        state["_json"] = self._core.json()
        # The order of the expansions, for prune.
        state["_expansions"] = self._core.expansion_orders()
        return state

    def __setstate__(self, state):
        state = dict(state)
        text = state.pop("_json")
        orders = state.pop("_expansions", None)
        self.__dict__.update(state)
        self._core = type(self)._read(text, "a pickled tree", self.columns, self.classes)._core
        if orders is not None:
            self._core.set_expansion_orders(orders)

    def __deepcopy__(self, memo):
        copied = type(self).__new__(type(self))
        memo[id(self)] = copied
        copied.__setstate__(copy.deepcopy(self.__getstate__(), memo))
        return copied

    def to_dot(self, path: str | None = None, decimals=None, tree_text=None) -> str:
        """The GraphViz drawing: a box per test, one condition a line, its
        edges labelled true and false (or with the values of a nominal test),
        and at each leaf its class, its training cases and samples of each
        class and its purity, tinted with its class's colour; written to
        `path` when given."""
        text = _drawing.to_dot(self.records(decimals, tree_text)["root"], self._class_names())
        if path is not None:
            _files.write_atomically(path, text.encode("utf-8"))
        return text

    def plot(self, path: str | None = None, format: str = "svg", ax=None, *, renderer=None, decimals=None,
             tree_text=None, fontsize=None):
        """The drawing. With `ax`, drawn by matplotlib into those axes (no
        graphviz needed; the text shrinks to fit unless `fontsize` is given);
        returns the boxes' annotations, as scikit-learn's plot_tree does.
        Otherwise rendered as SVG or PNG by graphviz's ``dot`` (or by
        matplotlib with ``renderer="matplotlib"``): written to `path` when
        given; returned as an image a notebook shows, else as the SVG text or
        the PNG bytes."""
        root = self.records(decimals, tree_text)["root"]
        if ax is not None:
            return _drawing.plot(root, self._class_names(), ax=ax, fontsize=fontsize)
        if format not in ("svg", "png"):
            raise ValueError("format must be svg or png")
        if renderer not in (None, "graphviz", "matplotlib"):
            raise ValueError("renderer must be graphviz or matplotlib")
        if renderer == "matplotlib":
            image = _drawing.matplotlib_image(root, self._class_names(), format, fontsize)
        else:
            image = _drawing.render_dot(_drawing.to_dot(root, self._class_names()), format)
        if path is not None:
            _files.write_atomically(path, image)
        try:
            from IPython.display import SVG, Image
            import sys
            if "ipykernel" in sys.modules:
                return SVG(image) if format == "svg" else Image(image)
        except ImportError:
            pass
        return image.decode("utf-8") if format == "svg" else image

    def _repr_svg_(self):
        """The drawing a notebook shows (graphviz's, else matplotlib's)."""
        if self.n_leaves > _REPR_LEAVES:
            return None
        key = (self.tree_text, self._core.json())
        cached = self.__dict__.get("_svg")
        if cached is None or cached[0] != key:
            cached = (key, _drawing.svg(self.records()["root"], self._class_names()))
            self.__dict__["_svg"] = cached
        return cached[1]

    def _repr_html_(self):
        """The drawing, or the listing where the tree cannot be drawn."""
        image = self._repr_svg_()
        if image is not None:
            return "<div>" + image[image.find("<svg"):] + "</div>"
        return "<pre>" + html.escape(repr(self) + "\n" + self.export_text()) + "</pre>"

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
        """The class distribution of every row: one column per class, in the
        order of ``classes`` (the extractor's ``classes_``), each row summing
        to 1."""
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
        parts = [_counted(c["internal_nodes"], "test"), _counted(c["leaves"], "leaf", "leaves"),
                 _counted(c["conditions"], "condition")]
        return f"<silvix.Tree: {', '.join(parts)}, depth {self.get_depth()}>"
