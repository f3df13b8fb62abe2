"""The package's own defaults: the settings where TreeExtractor starts from
another value than the console program's settings table, chosen for trees a
person reads (see the README). Every other setting takes the table's default.
This dict is the one place such defaults live."""

PACKAGE_DEFAULTS = {
    # A limit counts the tree the user gets, simplified after growth.
    "size_limits": "simplified",
    # m-of-n tests of at most three conditions, one per column (an interval
    # a < x <= b being one); see bench/size_benchmark.py for the measurement.
    "mofn_max_conditions": 3,
    "mofn_one_per_attribute": True,
    # Samples start from a training example that reaches the node: on the
    # small numeric sets the densities' samples fall where the model was never
    # trained and the tree follows them (breast cancer with an MLP: 0.90
    # against CART's 0.94 at 6 leaves without, 0.94 with it).
    "perturbation": True,
    # Trees printed with the shortest numbers that read back, whole counts,
    # "at least m of {...}" and a legend.
    "tree_text": "legible",
    # Each node draws from a random stream of its own, so that a node's
    # children are labelled in one call of the model and leaves are searched
    # together, and the tree is the same on any number of threads: untuned
    # black-box fits call the model 30-62 % fewer times and mostly take less
    # time (bench/black_box_benchmark.py), at the same test fidelity over the
    # bench sets and 10 re-splits (bench/fidelity_benchmark.py: forest +0.003,
    # boosting +0.001, XGBoost -0.003, the console's network -0.001).
    "independent_nodes": True,
}
