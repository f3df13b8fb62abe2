"""Any size from one fit: best-first growth numbers its expansions, and the
first n of them always form a tree. The size curve measures every such tree
(as simplified after growth, as the fitted tree is); prune picks one."""

from __future__ import annotations

import numpy as np

from . import _drawing


def _agreement(core, codes, answers) -> float:
    if codes is None or answers is None or len(answers) == 0:
        return float("nan")
    classes, _ = core.predict(np.ascontiguousarray(codes, dtype=np.float64))
    return float(np.mean(classes == answers))


def size_curve(core, sets) -> list[dict]:
    """One row per prefix of the expansions: expansions, internal nodes,
    leaves, conditions, and the agreement with the model on each set
    ("train", "valid"; `sets` maps a name to (codes, model class indices) or
    None)."""
    rows = []
    for n in range(core.expansions() + 1):
        prefix = core.prefix(n)
        counts = prefix.counts()
        row = {"expansions": n, "internal_nodes": counts["internal_nodes"], "leaves": counts["leaves"],
               "conditions": counts["conditions"]}
        for name, data in sets.items():
            codes, answers = data if data is not None else (None, None)
            row[name + "_fidelity"] = _agreement(prefix, codes, answers)
        rows.append(row)
    return rows


def as_frame(rows):
    try:
        import pandas as pd
    except ImportError:
        return rows
    return pd.DataFrame(rows)


def check_bound(name, most) -> None:
    if most is not None and (not isinstance(most, (int, np.integer)) or isinstance(most, bool) or most < 0):
        raise ValueError(f"{name} must be a whole number of at least 0")


def chosen_prefix(rows, bounds: dict) -> int:
    """The most expansions whose tree keeps within every bound (a column of
    the curve and its most). Fewer expansions never give a larger tree."""
    chosen = None
    for row in rows:
        if all(most is None or row[name] <= most for name, most in bounds.items()):
            chosen = row["expansions"]
    if chosen is None:
        raise ValueError("no tree of this fit is that small; the root alone has 1 leaf")
    return chosen


def plot_curve(rows, x="leaves", ax=None):
    """Fidelity on the training and validation examples against the size."""
    if x not in ("leaves", "conditions", "internal_nodes", "expansions"):
        raise ValueError("x must be leaves, conditions, internal_nodes or expansions")
    _drawing.require_matplotlib()
    import matplotlib.pyplot as plt
    if ax is None:
        _, ax = plt.subplots(figsize=(6, 4))
    xs = [row[x] for row in rows]
    for name, style in (("train", "o-"), ("valid", "s--")):
        ys = [row[name + "_fidelity"] for row in rows]
        if not all(np.isnan(ys)):
            ax.step(xs, ys, style, where="post", label=f"{name} fidelity", markersize=3)
    ax.set_xlabel(x.replace("_", " "))
    ax.set_ylabel("agreement with the model")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="lower right")
    return ax
