"""The tree as a person reads it: the legible listing, rules and drawing of a
hand-made tree, exactly; the classic texts of the console; the matplotlib
drawing; the notebook display."""

import json
import shutil

import numpy as np
import pytest

import silvix

pd = pytest.importorskip("pandas")


def leaf(klass, cases, samples):
    return {"majority_class": klass, "class_weight": cases, "total_weight": sum(cases),
            "sample_class_count": samples, "sample_count": sum(samples)}


def internal(klass, cases, split, fractions, children):
    node = leaf(klass, cases, [0, 0])
    node.update({"split": split, "branch_fraction": fractions, "children": children})
    return node


# at least 2 of {tenure > 5.5, monthly_charges <= 73.9, contract = two_year}: stay
# else by contract: month by monthly_charges 84.35; one_year churn; two_year by senior.
CHURN = {
    "format": "silvix tree", "version": 1,
    "attributes": [{"name": "tenure", "type": "real"}, {"name": "monthly_charges", "type": "real"},
                   {"name": "senior", "type": "boolean"},
                   {"name": "contract", "type": "nominal", "values": ["month", "one_year", "two_year"]},
                   {"name": "class", "type": "nominal", "values": ["churn", "stay"]}],
    "tree": internal(1, [30, 70], {"kind": "m_of_n", "m": 2, "conditions": [
        {"attribute": 0, "threshold": 5.5, "greater": True}, {"attribute": 1, "threshold": 73.9, "greater": False},
        {"attribute": 3, "value": 2}]}, [0.62, 0.38], [
        leaf(1, [2, 60], [10, 300]),
        internal(0, [28, 10], {"kind": "nominal", "attribute": 3}, [0.737, 0.105, 0.158], [
            internal(0, [21, 7], {"kind": "real", "attribute": 1, "threshold": 84.35}, [0.8, 0.2],
                     [leaf(0, [20, 3], [400, 20]), leaf(1, [1, 4], [5, 95])]),
            leaf(0, [2.5, 1.5], [0, 0]),
            internal(0, [4.5, 1.5], {"kind": "value", "attribute": 2, "value": 1}, [0.7, 0.3],
                     [leaf(0, [4, 0], [50, 2]), leaf(1, [0.5, 1.5], [0, 10])])])])}

LISTING = """\
leaf: class  [training cases of each class: churn, stay]  [samples of each class: churn, stay]

at least 2 of {tenure > 5.5, monthly_charges <= 73.9, contract = two_year}: stay   [2, 60]  [10, 300]
fewer than 2 of {tenure > 5.5, monthly_charges <= 73.9, contract = two_year}: 
|   contract = month: 
|   |   monthly_charges <= 84.35: churn   [20, 3]  [400, 20]
|   |   monthly_charges > 84.35: stay   [1, 4]  [5, 95]
|   contract = one_year: churn   [2.5, 1.5]  [0, 0]
|   contract = two_year: 
|   |   senior = true: churn   [4, 0]  [50, 2]
|   |   senior = false: stay   [0.5, 1.5]  [0, 10]
"""

CLASSIC_LISTING = """
2 of {tenure > 5.500000, monthly_charges <= 73.900002, contract=two_year}: stay   [2.0, 60.0]  [10, 300]
NOT 2 of {tenure > 5.500000, monthly_charges <= 73.900002, contract=two_year}: 
|   contract = month: 
|   |   monthly_charges <= 84.349998: churn   [20.0, 3.0]  [400, 20]
|   |   monthly_charges > 84.349998: stay   [1.0, 4.0]  [5, 95]
|   contract = one_year: churn   [2.5, 1.5]  [0, 0]
|   contract = two_year: 
|   |   senior = true: churn   [4.0, 0.0]  [50, 2]
|   |   senior = false: stay   [0.5, 1.5]  [0, 10]
"""

MOFN = "2 of {tenure > 5.5, monthly_charges <= 73.9, contract = two_year}"
RULES = [
    f"Rule 1: if at least {MOFN} then stay  [60/62 cases, 300/310 samples]",
    f"Rule 2: if fewer than {MOFN} and contract = month and monthly_charges <= 84.35 then churn  "
    "[20/23 cases, 400/420 samples]",
    f"Rule 3: if fewer than {MOFN} and contract = month and monthly_charges > 84.35 then stay  "
    "[4/5 cases, 95/100 samples]",
    f"Rule 4: if fewer than {MOFN} and contract = one_year then churn  [2.5/4 cases, 0/0 samples]",
    f"Rule 5: if fewer than {MOFN} and contract = two_year and senior = true then churn  [4/4 cases, 50/52 samples]",
    f"Rule 6: if fewer than {MOFN} and contract = two_year and senior = false then stay  "
    "[1.5/2 cases, 10/10 samples]",
]

DOT = """\
digraph tree
{
\tgraph [label="leaf: class, training cases and samples of each class (churn, stay), purity", labelloc=t, \
labeljust=l, fontname="Helvetica", fontsize=10];
\tnode [shape=box, style="rounded,filled", fontname="Helvetica", fontsize=11, fontcolor="#222222", \
color="#666666", fillcolor="#F2F2F2"];
\tedge [fontname="Helvetica", fontsize=10, color="#666666"];
\tn0 [label="at least 2 of\\ntenure > 5.5\\nmonthly_charges <= 73.9\\ncontract = two_year"];
\tn0 -> n1 [label="true"];
\tn1 [label="stay\\ncases [2, 60]\\nsamples [10, 300]\\npurity 96.8%", fillcolor="#AEDBF4", color="#56B4E9"];
\tn0 -> n2 [label="false"];
\tn2 [label="contract"];
\tn2 -> n3 [label="month"];
\tn3 [label="monthly_charges <= 84.35"];
\tn3 -> n4 [label="true"];
\tn4 [label="churn\\ncases [20, 3]\\nsamples [400, 20]\\npurity 94.8%", fillcolor="#F3D289", color="#E69F00"];
\tn3 -> n5 [label="false"];
\tn5 [label="stay\\ncases [1, 4]\\nsamples [5, 95]\\npurity 94.3%", fillcolor="#B1DCF5", color="#56B4E9"];
\tn2 -> n6 [label="one_year"];
\tn6 [label="churn\\ncases [2.5, 1.5]\\nsamples [0, 0]\\npurity 62.5%", fillcolor="#F9E8C2", color="#E69F00"];
\tn2 -> n7 [label="two_year"];
\tn7 [label="senior = true"];
\tn7 -> n8 [label="true"];
\tn8 [label="churn\\ncases [4, 0]\\nsamples [50, 2]\\npurity 96.4%", fillcolor="#F3D186", color="#E69F00"];
\tn7 -> n9 [label="false"];
\tn9 [label="stay\\ncases [0.5, 1.5]\\nsamples [0, 10]\\npurity 95.8%", fillcolor="#AFDCF5", color="#56B4E9"];
}
"""


@pytest.fixture
def churn():
    return silvix.Tree.from_json(json.dumps(CHURN))


def rows(*values):
    frame = pd.DataFrame(list(values), columns=["tenure", "monthly_charges", "senior", "contract"])
    frame["senior"] = frame["senior"].astype(bool)
    return frame


def test_the_legible_listing_rules_and_drawing_read_exactly(churn):
    assert churn.export_text() == LISTING
    assert churn.rules() == RULES
    assert churn.to_dot() == DOT


def test_the_classic_texts_are_the_consoles(churn):
    assert churn.export_text(tree_text="classic") == CLASSIC_LISTING
    assert churn.rules(tree_text="classic")[1] == (
        "Rule 2: if fewer than 2 of {tenure > 5.5, monthly_charges <= 73.9, contract = two_year} and contract = "
        "month and monthly_charges <= 84.35 then churn  [20/23 cases, 400/420 samples]")
    assert churn.rules(tree_text="classic")[3].endswith("then churn  [2.5/4 cases, 0/0 samples]")


@pytest.mark.parametrize("decimals,threshold,listed", [
    (None, "73.9", "84.35"), (1, "73.9", "84.3"), (0, "74", "84"), (3, "73.9", "84.35")])
def test_decimals_round_the_thresholds_for_display(churn, decimals, threshold, listed):
    text = churn.export_text(decimals=decimals)
    assert f"monthly_charges <= {threshold}," in text and f"monthly_charges <= {listed}:" in text
    assert f"monthly_charges <= {threshold}" in churn.to_dot(decimals=decimals)
    assert f"monthly_charges <= {listed} then churn" in churn.rules(decimals=decimals)[1]


@pytest.mark.parametrize("arguments,message", [
    ({"decimals": -1}, "decimals must be a whole number from 0 to 17"),
    ({"decimals": 2.5}, "decimals must be a whole number from 0 to 17"),
    ({"decimals": True}, "decimals must be a whole number from 0 to 17"),
    ({"tree_text": "fancy"}, "tree_text must be legible or classic"),
])
def test_bad_display_arguments_are_refused(churn, arguments, message):
    with pytest.raises(ValueError, match=message):
        churn.export_text(**arguments)


def test_rules_as_a_frame_hold_one_row_per_leaf(churn):
    frame = churn.rules(as_frame=True)
    assert list(frame.columns) == ["leaf", "conditions", "class", "cases", "samples", "purity"]
    assert list(frame["leaf"]) == [1, 4, 5, 6, 8, 9]
    assert list(frame["class"]) == ["stay", "churn", "stay", "churn", "churn", "stay"]
    assert frame["cases"].tolist() == [62, 23, 5, 4, 4, 2] and frame["cases"].dtype == np.int64
    assert frame["samples"].tolist() == [310, 420, 100, 0, 52, 10]
    np.testing.assert_allclose(frame["purity"], [360 / 372, 420 / 443, 99 / 105, 2.5 / 4, 54 / 56, 11.5 / 12])
    assert frame["conditions"][3] == f"fewer than {MOFN} and contract = one_year"
    single = silvix.Tree.from_json(json.dumps(dict(CHURN, tree=leaf(1, [2.5, 7], [0, 4]))))
    alone = single.rules(as_frame=True)
    assert alone["conditions"].tolist() == ["true"] and alone["cases"].dtype == np.float64
    assert single.rules() == ["Rule 1: if true then stay  [7/9.5 cases, 4/4 samples]"]


def test_the_tree_shows_its_size_and_draws_itself(churn):
    assert repr(churn) == "<silvix.Tree: 4 tests, 6 leaves, 6 conditions, depth 3>"
    svg = churn._repr_svg_()
    assert svg is not None and "<svg" in svg and "monthly_charges &lt;= 84.35" in svg
    html = churn._repr_html_()
    assert html.startswith("<div><svg") and html.endswith("</div>")


def test_without_a_drawing_the_notebook_shows_the_listing(churn, monkeypatch):
    from silvix import _drawing
    monkeypatch.setattr(_drawing, "svg", lambda root, names: None)
    assert churn._repr_svg_() is None
    html = churn._repr_html_()
    assert html.startswith("<pre>&lt;silvix.Tree: 4 tests") and "monthly_charges &lt;= 84.35: churn" in html


def test_matplotlib_draws_every_box_without_graphviz(churn, monkeypatch, tmp_path):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    monkeypatch.setattr(shutil, "which", lambda name: None)
    figure, ax = plt.subplots(figsize=(8, 5))
    boxes = churn.plot(ax=ax)
    assert [box.get_text() for box in boxes] == [
        "at least 2 of\ntenure > 5.5\nmonthly_charges <= 73.9\ncontract = two_year",
        "stay\ncases [2, 60]\nsamples [10, 300]\npurity 96.8%", "contract", "monthly_charges <= 84.35",
        "churn\ncases [20, 3]\nsamples [400, 20]\npurity 94.8%", "stay\ncases [1, 4]\nsamples [5, 95]\npurity 94.3%",
        "churn\ncases [2.5, 1.5]\nsamples [0, 0]\npurity 62.5%", "senior = true",
        "churn\ncases [4, 0]\nsamples [50, 2]\npurity 96.4%", "stay\ncases [0.5, 1.5]\nsamples [0, 10]\npurity 95.8%"]
    # Leaves are tinted with their class's colour, tests grey; edges carry their branch.
    assert boxes[1].get_bbox_patch().get_edgecolor()[:3] == pytest.approx((0x56 / 255, 0xB4 / 255, 0xE9 / 255))
    assert boxes[4].get_bbox_patch().get_edgecolor()[:3] == pytest.approx((0xE6 / 255, 0x9F / 255, 0x00 / 255))
    edge_labels = sorted(t.get_text() for t in ax.texts if t not in boxes)
    assert edge_labels == sorted(["true", "false", "month", "one_year", "two_year", "true", "false", "true", "false"])
    # Every box fits within the axes and no two boxes overlap.
    figure.canvas.draw()
    extents = [box.get_bbox_patch().get_window_extent() for box in boxes]
    frame = ax.get_window_extent()
    for i, a in enumerate(extents):
        assert frame.x0 - 1 <= a.x0 and a.x1 <= frame.x1 + 1 and frame.y0 - 1 <= a.y0 and a.y1 <= frame.y1 + 1
        for b in extents[i + 1:]:
            assert not a.overlaps(b)
    plt.close(figure)
    png = churn.plot(str(tmp_path / "tree.png"), format="png", renderer="matplotlib")
    assert png[:4] == b"\x89PNG" and (tmp_path / "tree.png").exists()
    assert "<svg" in churn._repr_svg_()
    with pytest.raises(RuntimeError, match="dot is not installed"):
        churn.plot()


def test_a_fitted_tree_reads_as_its_extractor_asks(frame):
    X, y = frame

    def rule(data):
        return np.where(data["size"].to_numpy(dtype=float) > 5.0, "yes", "no")
    legible = silvix.TreeExtractor(tree_size_limit=3, min_sample=100).fit(rule, X)
    classic = silvix.TreeExtractor(tree_size_limit=3, min_sample=100, tree_text="classic").fit(rule, X)
    assert legible.tree_.export_text() == classic.tree_.export_text(tree_text="legible")
    assert classic.tree_.export_text() == legible.tree_.export_text(tree_text="classic")
    assert legible.tree_.export_text().startswith("leaf: class  [training cases of each class: no, yes]")
    assert repr(legible).endswith("tree_text='legible', independent_nodes=True)")
    with pytest.raises(ValueError, match="fancy is not a valid tree_text setting"):
        silvix.TreeExtractor(tree_text="fancy").fit(rule, X)


def test_a_matplotlib_drawing_without_matplotlib_is_refused_in_one_line(churn, monkeypatch):
    import builtins
    real_import = builtins.__import__

    def without_matplotlib(name, *args, **kwargs):
        if name == "matplotlib" or name.startswith("matplotlib."):
            raise ModuleNotFoundError(f"No module named {name!r}")
        return real_import(name, *args, **kwargs)
    monkeypatch.setattr(builtins, "__import__", without_matplotlib)
    with pytest.raises(ImportError, match="^drawing with matplotlib needs matplotlib, which is not installed"):
        churn.plot(renderer="matplotlib")
    with pytest.raises(ImportError, match="needs matplotlib"):
        churn.plot(ax=object())
