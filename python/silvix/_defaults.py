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
    # together: a black box is called 38-62 % fewer times and fits faster, on
    # one thread and on more, at the same fidelity (bench/black_box_benchmark.py
    # and bench/fidelity_benchmark.py, see the README).
    "independent_nodes": True,
}
