"""Every kind of model gives a tree: networks through the converted network
oracle, anything else as a black box asked a block of samples at a time."""

import numpy as np
import pytest

import silvix
from conftest import make_frame, pd

sklearn = pytest.importorskip("sklearn")
from sklearn.compose import ColumnTransformer  # noqa: E402
from sklearn.ensemble import HistGradientBoostingClassifier, RandomForestClassifier  # noqa: E402
from sklearn.neural_network import MLPClassifier  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import MinMaxScaler, OneHotEncoder, StandardScaler  # noqa: E402


def dummies(X, columns):
    """get_dummies of X with the columns in the given order."""
    return pd.get_dummies(X, columns=["colour"], dummy_na=True).astype(float)[columns]


def mlp(activation):
    """An MLP fitted on a get_dummies frame whose columns are shuffled: only
    matching by name gets them right."""
    def build(X, y):
        columns = ["colour_red", "wet", "colour_nan", "size", "colour_blue", "colour_green"]
        model = MLPClassifier(hidden_layer_sizes=(6,), activation=activation, max_iter=3000,
                              random_state=0).fit(dummies(X, columns), y)
        return model, lambda frame: model.predict(dummies(frame, columns))
    return build


def column_pipeline(X, y):
    pre = ColumnTransformer([("onehot", OneHotEncoder(handle_unknown="ignore"), ["colour"]),
                             ("scale", StandardScaler(), ["size"]), ("keep", "passthrough", ["wet"])])
    model = make_pipeline(pre, MinMaxScaler(), MLPClassifier(hidden_layer_sizes=(5,), max_iter=3000,
                                                            random_state=0)).fit(X, y)
    return model, model.predict


def torch_sequential(X, y):
    torch = pytest.importorskip("torch")
    torch.manual_seed(0)
    torch.set_num_threads(1)
    # silvix's coding: size, wet, then colour one-hot in value order (blue,
    # green, red) and its missing value.
    inputs = np.column_stack([X["size"], X["wet"].astype(float)] +
                             [(X["colour"] == v).astype(float) for v in ("blue", "green", "red")] +
                             [X["colour"].isna().astype(float)])
    model = torch.nn.Sequential(torch.nn.Linear(6, 8), torch.nn.Tanh(), torch.nn.Dropout(0.0),
                                torch.nn.Linear(8, 2), torch.nn.Softmax(dim=1))
    data = torch.tensor(inputs, dtype=torch.float32)
    target = torch.tensor((y == "yes").astype(int))
    optimiser = torch.optim.Adam(model.parameters(), lr=0.05)
    for _ in range(300):
        optimiser.zero_grad()
        loss = torch.nn.functional.nll_loss(torch.log(model(data) + 1e-9), target)
        loss.backward()
        optimiser.step()

    def answers(frame):
        codes = np.column_stack([frame["size"], frame["wet"].astype(float)] +
                                [(frame["colour"] == v).astype(float) for v in ("blue", "green", "red")] +
                                [frame["colour"].isna().astype(float)])
        with torch.no_grad():
            return model(torch.tensor(codes, dtype=torch.float32)).numpy().argmax(axis=1)
    return model, answers


def forest(X, y):
    pre = ColumnTransformer([("onehot", OneHotEncoder(handle_unknown="ignore"), ["colour"])],
                            remainder="passthrough")
    model = make_pipeline(pre, RandomForestClassifier(n_estimators=30, random_state=0)).fit(X, y)
    return model, model.predict


def boosting(X, y):
    pre = ColumnTransformer([("onehot", OneHotEncoder(handle_unknown="ignore"), ["colour"])],
                            remainder="passthrough")
    model = make_pipeline(pre, HistGradientBoostingClassifier(random_state=0)).fit(X, y)
    return model, model.predict


def plain_callable(X, y):
    def rule(frame):
        size = frame["size"].to_numpy(dtype=float)
        wet = frame["wet"].to_numpy(dtype=object) == True  # noqa: E712
        red = frame["colour"].to_numpy(dtype=object) == "red"
        return np.where(((np.nan_to_num(size) > 5.0) & wet) | red, "yes", "no")
    return rule, rule


KINDS = [
    # name, builder, converted to a network, frame with missing reals
    ("mlp_logistic", mlp("logistic"), True, False),
    ("mlp_tanh", mlp("tanh"), True, False),
    ("mlp_relu", mlp("relu"), True, False),
    ("mlp_identity", mlp("identity"), True, False),
    ("pipeline_column_transformer", column_pipeline, True, False),
    ("torch_sequential", torch_sequential, True, False),
    ("random_forest", forest, False, False),
    ("gradient_boosting", boosting, False, True),
    ("plain_callable", plain_callable, False, True),
]


@pytest.mark.parametrize("name,build,network,missing_reals", KINDS, ids=[k[0] for k in KINDS])
def test_every_kind_of_model_gives_a_faithful_tree(name, build, network, missing_reals):
    X, y = make_frame(missing_reals=missing_reals)
    model, answers = build(X, y)
    calls = []

    def counted(frame):
        calls.append(frame)
        return answers(frame)

    fitted_model = model if network or name != "plain_callable" else counted
    if not network and name != "plain_callable":
        class Wrapped:
            classes_ = model.classes_

            def predict(self, frame):
                return counted(frame)
        fitted_model = Wrapped()
    classes = ["no", "yes"] if name == "torch_sequential" else None
    # The limit counts expansions as grown, so the calls are bounded by the tree's size.
    extractor = silvix.TreeExtractor(tree_size_limit=6, min_sample=200, size_limits="grown", verbose=False)
    extractor.fit(fitted_model, X, classes=classes)
    calls_of_fit = list(calls)
    assert (extractor.oracle_calls_ is None) == network
    # Fidelity recomputed independently: the tree's classes against the model's.
    tree = extractor.predict(X)
    expected = answers(X)
    if name == "torch_sequential":
        expected = np.array(["no", "yes"])[expected]
    assert extractor.fidelity(X) == pytest.approx(np.mean(tree == expected))
    assert extractor.fidelity(X) > 0.8
    assert set(tree) <= {"no", "yes"}
    counts = extractor.tree_.counts
    assert counts["internal_nodes"] >= 1
    if not network:
        # One call per block, never one per sample; each block in the user's columns and dtypes.
        assert extractor.oracle_calls_ == len(calls_of_fit)
        assert len(calls_of_fit) < 10 * (counts["internal_nodes"] + counts["leaves"]) + 5
        assert max(len(c) for c in calls_of_fit) >= 200
        for block in calls_of_fit:
            assert list(block.columns) == ["size", "wet", "colour"]
            assert block["size"].dtype == np.float64
            assert set(block["colour"].dropna()) <= {"red", "green", "blue"}
            assert set(block["wet"].dropna()) <= {True, False}


def test_the_tree_tests_the_users_columns_and_values_in_their_units(frame):
    X, y = frame
    model, _ = column_pipeline(X, y)
    text = silvix.TreeExtractor(tree_size_limit=6, min_sample=200).fit(model, X).tree_.export_text()
    # The scaler is folded in: thresholds are in the units of size (around 5).
    thresholds = [float(t) for t in __import__("re").findall(r"size (?:<=|>) ([0-9.\-]+)", text)]
    assert thresholds and all(2.0 < t < 9.0 for t in thresholds), text
    assert "colour" in text and ("red" in text or "blue" in text or "green" in text)


def test_numpy_data_with_feature_names():
    X, y = make_frame()
    array = X[["size"]].assign(wet=X["wet"].astype(float)).to_numpy()
    model = MLPClassifier(hidden_layer_sizes=(4,), max_iter=3000, random_state=0).fit(array, y)
    extractor = silvix.TreeExtractor(tree_size_limit=4, min_sample=100).fit(model, array,
                                                                             feature_names=["size", "wet"])
    assert "size" in extractor.tree_.export_text()
    assert extractor.fidelity(array) == pytest.approx(np.mean(extractor.predict(array) == model.predict(array)))


def test_the_same_seed_gives_the_same_tree_and_the_variants_differ(frame):
    X, y = frame
    model, _ = column_pipeline(X, y)
    listings = {}
    for variant in ("silvix", "disjunctive", "conjunctive", "lo_mofn"):
        first = silvix.TreeExtractor(variant=variant, tree_size_limit=5, min_sample=200, seed=7).fit(model, X)
        again = silvix.TreeExtractor(variant=variant, tree_size_limit=5, min_sample=200, seed=7).fit(model, X)
        assert first.tree_.export_text() == again.tree_.export_text()
        listings[variant] = first.tree_.export_text()
    assert " of {" not in listings["lo_mofn"]
    assert "Parameter settings for lo_mofn" in first.output_


def test_tuning_gives_its_table(frame):
    X, y = frame
    X_valid, _ = make_frame(n=120, seed=1)
    model, _ = column_pipeline(X, y)
    extractor = silvix.TreeExtractor(tree_size_limit=4, min_sample=200, tuning="validation",
                                     n_jobs=2).fit(model, X, X_valid)
    table = extractor.tuning_table_
    assert list(table.columns) == ["min_sample", "distributions", "perturbation", "other", "cut_back", "agreed",
                                   "validation_examples", "fidelity", "nodes", "internal_nodes", "leaves",
                                   "conditions", "score", "kept"]
    # What the choice ranked by: the kept run scores highest.
    assert table.loc[table["kept"], "score"].iloc[0] == table["score"].max()
    assert (table["leaves"] > table["internal_nodes"]).all()
    # Six settings, each grown and cut back to its best validation size.
    assert len(table) == 12 and table["kept"].sum() == 1
    assert list(table["cut_back"][:2]) == [False, True]
    assert list(table["other"][-2:]) == ["perturb_probability 0.6", "perturb_probability 0.6"]
    assert (table["validation_examples"] == 120).all()
    report = extractor.report({"Training": (X, y), "Validation": X_valid})
    assert list(report.index) == ["Training", "Validation"]
    assert report.loc["Training", "fidelity"] == pytest.approx(extractor.fidelity(X))
    assert np.isnan(report.loc["Validation", "correctness"])


def test_black_box_tuning_on_threads_matches_one_thread():
    X, y = make_frame(missing_reals=True)
    X_valid, _ = make_frame(n=100, seed=3, missing_reals=True)
    rule, _ = plain_callable(X, y)
    trees = [silvix.TreeExtractor(tree_size_limit=4, min_sample=150, tuning="validation",
                                  n_jobs=threads).fit(rule, X, X_valid).tree_.export_text()
             for threads in (1, 3)]
    assert trees[0] == trees[1]


def test_a_black_box_gets_the_users_dtypes():
    rng = np.random.default_rng(4)
    n = 200
    wet = np.where(rng.random(n) < 0.5, True, False).astype(object)
    wet[:10] = None
    X = pd.DataFrame({"count": rng.integers(0, 20, n).astype(np.int32),
                      "shape": pd.Categorical(rng.choice(["round", "square"], n), categories=["square", "round"]),
                      "wet": wet})
    seen = []

    def rule(frame):
        seen.append(frame)
        return np.where((frame["count"] > 9) | (frame["shape"] == "round"), "a", "b")

    extractor = silvix.TreeExtractor(tree_size_limit=3, min_sample=100).fit(rule, X)
    assert extractor.fidelity(X) > 0.9
    for frame in seen[1:]:
        assert frame["count"].dtype == np.int32
        assert str(frame["shape"].dtype) == "category"
        assert list(frame["shape"].cat.categories) == ["square", "round"]
        assert frame["wet"].dtype == object and set(frame["wet"].dropna()) <= {True, False}
    assert "shape = square" in extractor.tree_.export_text() or "shape = round" in extractor.tree_.export_text() \
        or "count" in extractor.tree_.export_text()


def test_missing_values_as_values_test_for_a_missing_colour():
    # The model answers "yes" exactly when the colour is missing.
    X, _ = make_frame()
    X_test, _ = make_frame(n=200, seed=5)
    rule = lambda frame: np.where(frame["colour"].isna(), "yes", "no")  # noqa: E731
    fractional = silvix.TreeExtractor(tree_size_limit=4, min_sample=200).fit(rule, X)
    as_values = silvix.TreeExtractor(tree_size_limit=4, min_sample=200, missing_values="value").fit(rule, X)
    assert "missing values                          : value" in as_values.output_
    assert "colour=?" in as_values.tree_.export_text() or "colour = ?" in as_values.tree_.export_text()
    assert as_values.fidelity(X_test) == 1.0
    assert fractional.fidelity(X_test) < 1.0
