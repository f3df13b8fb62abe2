"""What a scikit-learn user asks of a fitted tree: its size and depth, the leaf
and the path of each row, how much each column adds to the tree's fidelity,
and its rules as a table.

Nodes are numbered in pre-order, as the drawing numbers them and as
scikit-learn numbers the nodes of its trees: the root is 0, then the subtree of
each branch in turn. A row whose branch cannot be told at a test (a missing
value) goes down every branch in the proportions of the training cases; it
reaches every node on those paths, and its leaf is the one that holds the
largest share of it (the first in node order on ties).
"""

from __future__ import annotations

import numpy as np

from . import _core, _data, _drawing

TREE_TEXTS = ("legible", "classic")


class NotFittedError(ValueError, AttributeError):
    """Asked for something of an extractor that has no tree yet."""


def text_options(tree_text, decimals) -> tuple[bool, int]:
    """(legible, decimals) for the core, from the package's arguments."""
    if tree_text not in TREE_TEXTS:
        raise ValueError(f"tree_text must be legible or classic, not {tree_text!r}")
    if decimals is None:
        return tree_text == "legible", -1
    if isinstance(decimals, (bool, np.bool_)) or not isinstance(decimals, (int, np.integer)) \
            or not 0 <= decimals <= 17:
        raise ValueError(f"decimals must be a whole number from 0 to 17, or None, not {decimals!r}")
    return tree_text == "legible", int(decimals)


def _whole_if_whole(values: list) -> np.ndarray:
    array = np.asarray(values, dtype=float)
    if np.all(np.isfinite(array)) and np.all(array == np.round(array)):
        return array.astype(np.int64)
    return array


class TreeAccessors:
    """Mixed into Tree, which holds the compiled tree (``_core``), its
    ``columns``, its ``classes`` and its ``tree_text``."""

    def records(self, decimals=None, tree_text=None) -> dict:
        """The tree as records: its "listing", its "rules" (one a leaf) and its
        nodes nested from the "root"; see silvix._drawing for a node's fields."""
        legible, places = text_options(tree_text or self.tree_text, decimals)
        return _core.tree_records(self._core, legible, places)

    def _nodes(self) -> list[dict]:
        """The node records in node order."""
        return list(_drawing.preorder(self.records()["root"]))

    @property
    def node_count(self) -> int:
        return self.counts["internal_nodes"] + self.counts["leaves"]

    @property
    def n_leaves(self) -> int:
        return self.counts["leaves"]

    def get_n_leaves(self) -> int:
        """The number of leaves."""
        return self.n_leaves

    def get_depth(self) -> int:
        """The most tests on a path from the root to a leaf (0 for a single leaf)."""
        return max(_drawing.depths(self.records()["root"]).values())

    def _reach(self, X):
        codes = np.ascontiguousarray(_data.encode(X, self.columns, strict=False), dtype=np.float64)
        rows, nodes, shares = _core.tree_reach(self._core, codes)
        return codes.shape[0], rows, nodes, shares

    def apply(self, X) -> np.ndarray:
        """The number of the leaf each row of X reaches."""
        count, rows, nodes, shares = self._reach(X)
        leaf = np.array([n["leaf"] for n in self._nodes()], dtype=bool)
        keep = leaf[nodes]
        rows, nodes, shares = rows[keep], nodes[keep], shares[keep]
        order = np.lexsort((nodes, -shares, rows))
        rows, nodes = rows[order], nodes[order]
        first = np.ones(len(rows), dtype=bool)
        first[1:] = rows[1:] != rows[:-1]
        leaves = np.zeros(count, dtype=np.int64)
        leaves[rows[first]] = nodes[first]
        return leaves

    def decision_path(self, X):
        """A sparse (rows, nodes) indicator matrix, as scikit-learn's: 1 where
        the row reaches the node."""
        from scipy.sparse import csr_matrix
        count, rows, nodes, _ = self._reach(X)
        return csr_matrix((np.ones(len(rows), dtype=np.int64), (rows, nodes)), shape=(count, self.node_count))

    @property
    def feature_importances_(self) -> np.ndarray:
        """Each column's share of what the tests add to the fidelity, summing
        to 1: scikit-learn's mean decrease in impurity with the model's labels
        as the classes.

        A test adds the Gini impurity of the model's labels on the training
        cases that reach it, weighted by their number, less that of its
        branches (n G(node) - sum of n G(branch), n the cases, G = 1 - sum of
        the squared class shares); an m-of-n test's share is split equally
        among its conditions, each going to the column it tests. All zeros
        when no test adds anything.
        """
        def mass(cases):
            n = sum(cases)
            return n - sum(c * c for c in cases) / n if n > 0 else 0.0

        gains = np.zeros(len(self.columns))
        for node in self._nodes():
            if node["leaf"]:
                continue
            gain = max(mass(node["cases"]) - sum(mass(child["cases"]) for child in node["children"]), 0.0)
            for column in node["columns"]:
                gains[column] += gain / len(node["columns"])
        total = gains.sum()
        return gains / total if total > 0 else gains

    def _rules_frame(self, decimals=None, tree_text=None):
        try:
            import pandas as pd
        except ImportError:
            raise ImportError("rules(as_frame=True) needs pandas") from None
        rules = self.records(decimals, tree_text)["rules"]
        classes = [self.classes[r["class"]] if 0 <= r["class"] < len(self.classes) else None for r in rules]
        purity = [(r["class_cases"] + r["class_samples"]) / (r["cases"] + r["samples"])
                  if r["cases"] + r["samples"] > 0 else float("nan") for r in rules]
        return pd.DataFrame({"leaf": [r["leaf"] for r in rules],
                             "conditions": [" and ".join(r["conditions"]) or "true" for r in rules],
                             "class": classes,
                             "cases": _whole_if_whole([r["cases"] for r in rules]),
                             "samples": _whole_if_whole([r["samples"] for r in rules]),
                             "purity": purity})


class ExtractorAccessors:
    """Mixed into TreeExtractor: the fitted tree's accessors, by the names
    scikit-learn's trees give them."""

    def _fitted(self):
        try:
            return self._tree()
        except ValueError as error:
            raise NotFittedError(str(error)) from None

    @property
    def n_leaves_(self) -> int:
        return self._fitted().n_leaves

    @property
    def feature_importances_(self) -> np.ndarray:
        return self._fitted().feature_importances_

    def get_n_leaves(self) -> int:
        """The number of leaves of the tree."""
        return self._fitted().get_n_leaves()

    def get_depth(self) -> int:
        """The most tests on a path from the root to a leaf."""
        return self._fitted().get_depth()

    def apply(self, X) -> np.ndarray:
        """The number of the leaf each row of X reaches (see Tree.apply; a
        frame's columns are taken by name, as predict takes them)."""
        tree = self._fitted()
        return tree.apply(_data.match_columns(tree.columns, X))

    def decision_path(self, X):
        """The sparse indicator of the nodes each row of X reaches."""
        tree = self._fitted()
        return tree.decision_path(_data.match_columns(tree.columns, X))

    def rules(self, as_frame=False, decimals=None):
        """The tree's rules (see Tree.rules)."""
        return self._fitted().rules(as_frame=as_frame, decimals=decimals)
