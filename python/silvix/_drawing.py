"""The drawing of a tree, from the node records of the compiled core.

A node record (``_core.tree_records(...)["root"]``) holds its pre-order
``number``, its class (``class``, ``label``), its training cases and samples
of each class (``cases``, ``samples``) and, when it is internal, its box lines
(``test``: an m-of-n test's head, then one condition a line), the label of each
branch's edge (``branches``) and its ``children``. Both renderers draw the same
boxes: a test, one condition a line; a leaf, its class, its cases and samples
of each class and its purity (the share of its class among them together,
which is what it predicts), filled with a light tint of its class's colour.

``to_dot`` writes the GraphViz form, ``plot`` draws with matplotlib (no
graphviz needed), and ``svg`` gives what a notebook shows.
"""

from __future__ import annotations

import io
import shutil
import subprocess

# Okabe and Ito's colour-blind-safe colours (black left out), then Paul Tol's
# muted wine, teal and grey for sets of up to ten classes; cycled beyond.
PALETTE = ("#E69F00", "#56B4E9", "#009E73", "#F0E442", "#0072B2", "#D55E00", "#CC79A7",
           "#882255", "#44AA99", "#999999")
TEXT_COLOUR = "#222222"
LINE_COLOUR = "#666666"
TEST_FILL = "#F2F2F2"


def require_matplotlib():
    """Refuses a matplotlib drawing in one line when matplotlib is missing."""
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise ImportError("drawing with matplotlib needs matplotlib, which is not installed; install it "
                          "(python3-matplotlib), or draw with graphviz or to_dot()") from None


def class_colour(k: int) -> str:
    return PALETTE[k % len(PALETTE)]


def tint(colour: str, strength: float) -> str:
    """The colour mixed with white: 0 is white, 1 the colour itself."""
    strength = min(max(strength, 0.0), 1.0)
    channels = [int(colour[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(255 - (255 - c) * strength):02X}" for c in channels)


def count_text(count: float) -> str:
    """A count as a whole number where it is one, else with one decimal."""
    if float(count).is_integer():
        return str(int(count))
    return f"{count:.2g}" if abs(count) < 0.1 else f"{count:.1f}"


def purity(record: dict) -> float | None:
    """The share of the node's class among its cases and samples together,
    or None when nothing reaches it."""
    k = record["class"]
    total = sum(record["cases"]) + sum(record["samples"])
    if total <= 0 or not 0 <= k < len(record["cases"]):
        return None
    return (record["cases"][k] + record["samples"][k]) / total


def percent(share: float) -> str:
    text = f"{100 * share:.1f}".rstrip("0").rstrip(".")
    if text == "100" and share < 1:
        text = "99.9"
    return text + "%"


def box_lines(record: dict) -> list[str]:
    if not record["leaf"]:
        return list(record["test"])
    lines = [record["label"],
             "cases [" + ", ".join(count_text(c) for c in record["cases"]) + "]",
             "samples [" + ", ".join(count_text(s) for s in record["samples"]) + "]"]
    share = purity(record)
    if share is not None:
        lines.append("purity " + percent(share))
    return lines


def box_colours(record: dict) -> tuple[str, str]:
    """(fill, edge) of the node's box."""
    if not record["leaf"]:
        return TEST_FILL, LINE_COLOUR
    colour = class_colour(record["class"])
    share = purity(record)
    classes = max(len(record["cases"]), 2)
    # A tint from light (no better than chance) to stronger (pure).
    strength = 0.15 + 0.35 * max(0.0, ((share or 0.0) - 1 / classes) / (1 - 1 / classes))
    return tint(colour, strength), colour


def legend_text(class_names: list[str]) -> str:
    return "leaf: class, training cases and samples of each class (" + ", ".join(class_names) + \
        "), purity"


def preorder(root: dict):
    """The records in node order (without recursion: a tree may be deep)."""
    stack = [root]
    while stack:
        record = stack.pop()
        yield record
        stack.extend(reversed(record.get("children", [])))


def depths(root: dict) -> dict:
    """Each node's depth, by node number."""
    depth = {root["number"]: 0}
    for record in preorder(root):
        for child in record.get("children", []):
            depth[child["number"]] = depth[record["number"]] + 1
    return depth


def _dot_string(text: str) -> str:
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def to_dot(root: dict, class_names: list[str]) -> str:
    """The GraphViz drawing: a box per node, edges labelled with their branch
    ("true"/"false", or a nominal test's values), the legend as its title."""
    lines = ["digraph tree", "{",
             f'\tgraph [label="{_dot_string(legend_text(class_names))}", labelloc=t, labeljust=l, '
             'fontname="Helvetica", fontsize=10];',
             f'\tnode [shape=box, style="rounded,filled", fontname="Helvetica", fontsize=11, '
             f'fontcolor="{TEXT_COLOUR}", color="{LINE_COLOUR}", fillcolor="{TEST_FILL}"];',
             f'\tedge [fontname="Helvetica", fontsize=10, color="{LINE_COLOUR}"];']

    # Each node's statement, then the edge to each child followed by the
    # child's subtree.
    stack = [(None, None, root)]
    while stack:
        parent, branch, record = stack.pop()
        if parent is not None:
            lines.append(f'\tn{parent["number"]} -> n{record["number"]} [label="{_dot_string(branch)}"];')
        label = "\\n".join(_dot_string(line) for line in box_lines(record))
        fill, edge = box_colours(record)
        colours = "" if not record["leaf"] else f', fillcolor="{fill}", color="{edge}"'
        lines.append(f'\tn{record["number"]} [label="{label}"{colours}];')
        stack.extend(reversed([(record, b, child) for b, child in zip(record.get("branches", []),
                                                                        record.get("children", []))]))
    lines.append("}")
    return "\n".join(lines) + "\n"


def render_dot(dot: str, format: str) -> bytes:
    """The drawing rendered by graphviz's dot, as SVG or PNG bytes."""
    program = shutil.which("dot")
    if program is None:
        raise RuntimeError("graphviz's dot is not installed; draw with plot(ax=...) or "
                           "plot(renderer='matplotlib'), or draw to_dot() elsewhere")
    done = subprocess.run([program, "-T" + format], input=dot.encode("utf-8"), capture_output=True, check=False)
    if done.returncode != 0:
        raise RuntimeError("dot failed: " + done.stderr.decode("utf-8", "replace").strip())
    return done.stdout


# -- matplotlib -------------------------------------------------------------------

def _layout(root: dict):
    """Each node's place: (x, first, last), its x within the span of leaf
    slots [first, last) below it (leaves at the middle of their slot, a test
    midway between its outer children); each node's depth; the number of
    leaves; the depth of the tree."""
    depth_of = depths(root)
    records = list(preorder(root))
    places = {}
    next_leaf = 0
    for record in records:
        if not record.get("children"):
            places[record["number"]] = (next_leaf + 0.5, next_leaf, next_leaf + 1)
            next_leaf += 1
    for record in reversed(records):
        children = record.get("children")
        if children:
            left, right = places[children[0]["number"]], places[children[-1]["number"]]
            places[record["number"]] = ((left[0] + right[0]) / 2, left[1], right[2])
    return places, depth_of, next_leaf, max(depth_of.values())


def figure_size(root: dict) -> tuple[float, float]:
    """Inches that give every box room at a readable size."""
    places, depth_of, leaves, depth = _layout(root)
    tallest = {}
    widest = 1
    for record in preorder(root):
        lines = box_lines(record)
        d = depth_of[record["number"]]
        tallest[d] = max(tallest.get(d, 0), len(lines))
        if record["leaf"]:
            widest = max(widest, max(len(line) for line in lines))
    width = min(60.0, max(6.0, leaves * (0.09 * widest + 0.3)))
    height = min(40.0, max(3.0, sum(0.2 * n + 0.6 for n in tallest.values())))
    return width, height


def _renderer(figure):
    """A renderer that measures the figure's text."""
    if hasattr(figure.canvas, "get_renderer"):
        return figure.canvas.get_renderer()
    if hasattr(figure, "_get_renderer"):
        return figure._get_renderer()
    from matplotlib.backends.backend_agg import RendererAgg
    return RendererAgg(*figure.bbox.size, figure.dpi)


def plot(root: dict, class_names: list[str], ax=None, fontsize=None, legend=True):
    """Draws the tree into the matplotlib axes (the current ones when none
    are given) and returns the annotations of its boxes, in node order.
    Without a fontsize the text shrinks until every box fits its place."""
    require_matplotlib()
    import matplotlib.pyplot as plt

    if ax is None:
        ax = plt.gca()
    ax.clear()
    ax.set_axis_off()
    places, depth_of, leaves, depth = _layout(root)
    records = list(preorder(root))
    # Each level as tall as its tallest box, with room for the edges.
    lines = [0] * (depth + 1)
    for record in records:
        d = depth_of[record["number"]]
        lines[d] = max(lines[d], len(box_lines(record)))
    heights = [(n + 2.5) / sum(m + 2.5 for m in lines) for n in lines]
    middles = [1 - sum(heights[:d]) - heights[d] / 2 for d in range(depth + 1)]

    def point(number):
        x, _, _ = places[number]
        return x / leaves, middles[depth_of[number]]

    size = fontsize if fontsize is not None else 12.0
    boxes = []
    for record in records:
        fill, edge = box_colours(record)
        boxes.append(ax.annotate("\n".join(box_lines(record)), point(record["number"]), xycoords="axes fraction",
                                 ha="center", va="center", fontsize=size, color=TEXT_COLOUR, zorder=3,
                                 bbox=dict(boxstyle="round,pad=0.35", fc=fill, ec=edge, lw=1.0)))
    renderer = _renderer(ax.figure)
    frame = ax.get_window_extent(renderer)

    def extents():
        for box in boxes:
            box.update_bbox_position_size(renderer)
        return [box.get_bbox_patch().get_window_extent(renderer) for box in boxes]

    if fontsize is None:
        for _ in range(6):
            worst = 0.0
            for record, extent in zip(records, extents()):
                x, first, last = places[record["number"]]
                room = 2 * min(x - first, last - x) / leaves * frame.width
                level = heights[depth_of[record["number"]]] * frame.height
                worst = max(worst, extent.width / room, extent.height / (0.8 * level))
            if worst <= 1.0:
                break
            size *= 0.97 / worst
            for box in boxes:
                box.set_fontsize(size)
    # Edges between the boxes, each labelled halfway along the gap.
    # (The boxes are centred on their points; only their sizes are known
    # before the figure is drawn.)
    half_height = {record["number"]: extent.height / 2 / frame.height
                   for record, extent in zip(records, extents())}
    for record in records:
        for branch, child in zip(record.get("branches", []), record.get("children", [])):
            (px, py), (cx, cy) = point(record["number"]), point(child["number"])
            ax.plot([px, cx], [py, cy], color=LINE_COLOUR, lw=0.9, transform=ax.transAxes, zorder=1)
            y = (py - half_height[record["number"]] + cy + half_height[child["number"]]) / 2
            x = px + (cx - px) * (py - y) / (py - cy) if py != cy else (px + cx) / 2
            ax.text(x, y, branch, transform=ax.transAxes, ha="center", va="center", fontsize=size * 0.85,
                    color=TEXT_COLOUR, zorder=2, bbox=dict(boxstyle="round,pad=0.15", fc="white", ec="none"))
    if legend:
        from matplotlib.patches import Patch
        handles = [Patch(facecolor=tint(class_colour(k), 0.5), edgecolor=class_colour(k), label=name)
                   for k, name in enumerate(class_names)]
        ax.legend(handles=handles, title="class (counts in this order)", loc="upper left",
                  fontsize=max(size, 7), title_fontsize=max(size, 7), frameon=False)
    return boxes


def matplotlib_image(root: dict, class_names: list[str], format: str, fontsize=None) -> bytes:
    """The matplotlib drawing on a figure of its own, as SVG or PNG bytes."""
    require_matplotlib()
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=figure_size(root))
    FigureCanvasAgg(figure)
    ax = figure.add_subplot()
    plot(root, class_names, ax=ax, fontsize=fontsize)
    out = io.BytesIO()
    figure.savefig(out, format=format, bbox_inches="tight", dpi=100)
    return out.getvalue()


def svg(root: dict, class_names: list[str]) -> str | None:
    """What a notebook shows: graphviz's SVG when dot is installed, else
    matplotlib's; None when neither can draw."""
    if shutil.which("dot") is not None:
        try:
            return render_dot(to_dot(root, class_names), "svg").decode("utf-8")
        except RuntimeError:
            pass
    try:
        return matplotlib_image(root, class_names, "svg").decode("utf-8")
    except ImportError:
        return None
