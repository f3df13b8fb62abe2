"""A first fit with the models and frames users have: pipelines that impute
and one-hot code, subsets of the rows the model was fitted on, columns in
another order or without names, class indices, regressors, unseen values,
scaled PyTorch inputs, gradient boosting with categorical columns."""

import re
import warnings

import numpy as np
import pytest

import silvix
from conftest import pd

pytest.importorskip("sklearn")
from sklearn.compose import ColumnTransformer  # noqa: E402
from sklearn.ensemble import (GradientBoostingRegressor, HistGradientBoostingClassifier,  # noqa: E402
                              RandomForestClassifier)
from sklearn.impute import SimpleImputer  # noqa: E402
from sklearn.neural_network import MLPClassifier  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import (OneHotEncoder, OrdinalEncoder, PolynomialFeatures,  # noqa: E402
                                   StandardScaler)


def customers(n=400, seed=0):
    """A mixed-type frame: an integer, two reals (one with missing values),
    two nominal columns (one with missing values) and a boolean."""
    rng = np.random.default_rng(seed)
    tenure = rng.integers(0, 72, n)
    monthly = rng.normal(65.0, 20.0, n)
    total = tenure * monthly + rng.normal(0, 50, n)
    total[rng.random(n) < 0.1] = np.nan
    contract = rng.choice(["monthly", "yearly", "two_year"], n, p=[0.5, 0.3, 0.2]).astype(object)
    payment = rng.choice(["card", "transfer", "check", "cash"], n, p=[0.4, 0.3, 0.25, 0.05]).astype(object)
    payment[rng.random(n) < 0.1] = None
    senior = rng.random(n) < 0.2
    X = pd.DataFrame({"tenure": tenure, "monthly": monthly, "total_charges": total, "contract": contract,
                      "payment_method": payment, "senior": senior})
    churn = ((contract == "monthly") & (monthly > 60)) | ((tenure < 12) & (payment == "check"))
    return X, np.where(churn, "yes", "no")


def mlp():
    return MLPClassifier(hidden_layer_sizes=(8,), max_iter=2000, random_state=0)


def imputing_pipeline(real_strategy="median", nominal_strategy="most_frequent", encoder=None):
    reals = make_pipeline(SimpleImputer(strategy=real_strategy, fill_value=0.0), StandardScaler())
    nominals = make_pipeline(SimpleImputer(strategy=nominal_strategy, fill_value="none"),
                             encoder or OneHotEncoder(handle_unknown="ignore"))
    pre = ColumnTransformer([("reals", reals, ["tenure", "monthly", "total_charges"]),
                             ("nominals", nominals, ["contract", "payment_method"]),
                             ("flags", "passthrough", ["senior"])])
    return make_pipeline(pre, mlp())


def fitted(model):
    X, y = customers()
    return model.fit(X, y), X, y


def extract(model, X, **settings):
    options = dict(tree_size_limit=5, min_sample=200, verbose=False)
    options.update(settings.pop("options", {}))
    return silvix.TreeExtractor(**options).fit(model, X, **settings)


FOLDED = [
    # name, pipeline: each is folded into the network oracle
    ("impute_mean", imputing_pipeline("mean")),
    ("impute_median", imputing_pipeline("median")),
    ("impute_constant", imputing_pipeline("constant", "constant")),
    ("impute_most_frequent", imputing_pipeline("most_frequent", "most_frequent")),
    ("encoder_drop_first", imputing_pipeline(encoder=OneHotEncoder(drop="first"))),
    ("encoder_drop_if_binary", imputing_pipeline(encoder=OneHotEncoder(drop="if_binary", handle_unknown="ignore"))),
    ("encoder_max_categories", imputing_pipeline(encoder=OneHotEncoder(max_categories=2,
                                                                       handle_unknown="infrequent_if_exist"))),
    ("encoder_min_frequency", imputing_pipeline(encoder=OneHotEncoder(min_frequency=0.1,
                                                                      handle_unknown="infrequent_if_exist"))),
    ("encoder_of_a_boolean", make_pipeline(
        ColumnTransformer([("reals", SimpleImputer(), ["tenure", "monthly", "total_charges"]),
                           ("codes", OneHotEncoder(handle_unknown="ignore"), ["contract", "senior", "payment_method"])]),
        mlp())),
    ("imputer_after_scaler", make_pipeline(
        ColumnTransformer([("reals", make_pipeline(StandardScaler(), SimpleImputer(strategy="mean")),
                            ["tenure", "monthly", "total_charges"]),
                           ("nominals", OneHotEncoder(handle_unknown="ignore"), ["contract", "payment_method"])]),
        mlp())),
]


@pytest.mark.parametrize("name,model", FOLDED, ids=[f[0] for f in FOLDED])
def test_imputers_and_encoders_are_folded_into_the_network_oracle(name, model):
    model, X, y = fitted(model)
    rows = {"all": X, "twenty": X.iloc[:20], "without_missing_payment": X[X["payment_method"].notna()]}
    for label, data in rows.items():
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            extractor = extract(model, data)
        # Converted (no black-box calls), and checked against the model on the rows.
        assert extractor.oracle_calls_ is None, (name, label)
        # Twenty rows leave the distributions of the samples rough.
        assert extractor.fidelity(X) > (0.7 if label == "twenty" else 0.8), (name, label)
    # The encoder's categories are values of the tree's columns, whatever rows X holds.
    columns = {c.name: c for c in extractor.tree_.columns}
    assert set(columns["payment_method"].values) == {"card", "transfer", "check", "cash"}
    assert set(columns["contract"].values) == {"monthly", "yearly", "two_year"}


def test_a_missing_value_takes_the_imputers_value_as_the_model_would():
    model, X, _ = fitted(imputing_pipeline("constant", "constant"))
    extractor = extract(model, X)
    # Rows whose only difference is a missing total: the network oracle's
    # classes equal the model's on every one of them (fit checks all of X).
    missing = X[X["total_charges"].isna()]
    assert len(missing) > 10
    filled = missing.assign(total_charges=0.0)
    np.testing.assert_array_equal(model.predict(missing), model.predict(filled))
    assert extractor.fidelity(missing) == pytest.approx(np.mean(extractor.predict(missing) == model.predict(missing)))


UNFOLDABLE = [
    # name, model, what the warning and the refusal name
    ("polynomial_features", make_pipeline(
        ColumnTransformer([("reals", make_pipeline(SimpleImputer(), PolynomialFeatures(2)), ["tenure", "monthly"]),
                           ("nominals", OneHotEncoder(handle_unknown="ignore"), ["contract"])]), mlp()),
     "PolynomialFeatures cannot be folded"),
    ("ordinal_encoder", make_pipeline(
        ColumnTransformer([("reals", SimpleImputer(), ["tenure", "total_charges"]),
                           ("nominals", OrdinalEncoder(), ["contract"])]), mlp()),
     "OrdinalEncoder cannot be folded"),
    ("imputer_indicator", make_pipeline(
        ColumnTransformer([("reals", SimpleImputer(add_indicator=True), ["tenure", "total_charges"]),
                           ("nominals", OneHotEncoder(), ["contract"])]), mlp()),
     "add_indicator=True"),
    ("encoder_of_a_real_column", make_pipeline(
        ColumnTransformer([("codes", OneHotEncoder(handle_unknown="ignore"), ["tenure", "contract"])]), mlp()),
     "OneHotEncoder takes real column tenure"),
]


@pytest.mark.parametrize("name,model,reason", UNFOLDABLE, ids=[u[0] for u in UNFOLDABLE])
def test_a_step_that_cannot_be_folded_sends_the_model_to_the_black_box_or_is_refused(name, model, reason):
    model, X, _ = fitted(model)
    with pytest.warns(UserWarning, match=reason + ".*so the model is asked as a black box") as caught:
        extractor = extract(model, X)
    assert len([w for w in caught if "black box" in str(w.message)]) == 1
    assert extractor.oracle_calls_ > 0
    assert extractor.fidelity(X) > 0.7
    with pytest.raises(ValueError, match=reason + ".*the network oracle cannot take this model"):
        extract(model, X, options={"oracle": "network"})


def test_a_real_column_with_missing_values_and_no_imputer_is_still_refused():
    X, y = customers()
    model = make_pipeline(ColumnTransformer([("reals", StandardScaler(), ["tenure", "total_charges"])]), mlp())
    model.fit(X.fillna({"total_charges": 0.0}), y)
    with pytest.raises(ValueError, match="column total_charges has missing values.*SimpleImputer"):
        extract(model, X)


def forest():
    pre = ColumnTransformer([("nominals", OneHotEncoder(handle_unknown="ignore"), ["contract", "payment_method"]),
                             ("reals", SimpleImputer(), ["total_charges"])], remainder="passthrough")
    return make_pipeline(pre, RandomForestClassifier(n_estimators=20, random_state=0))


COLUMN_CASES = [
    # name, model, what is done to X at fit
    ("forest_shuffled", forest, lambda X: X[X.columns[::-1]]),
    ("forest_extra_column", forest, lambda X: X.assign(customer_id=np.arange(len(X)))),
    ("network_shuffled", imputing_pipeline, lambda X: X[["senior", "payment_method", "total_charges", "contract",
                                                         "monthly", "tenure"]]),
    ("network_extra_column", imputing_pipeline, lambda X: X.assign(customer_id=np.arange(len(X)))),
]


@pytest.mark.parametrize("name,build,change", COLUMN_CASES, ids=[c[0] for c in COLUMN_CASES])
def test_columns_are_matched_by_name_at_fit_predict_fidelity_and_report(name, build, change):
    model, X, y = fitted(build())
    changed = change(X)
    extra = "customer_id" in changed.columns
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        extractor = extract(model, changed)
    notes = [str(w.message) for w in caught if "left out" in str(w.message)]
    assert notes == (["X holds columns the model was not fitted on; they are left out: customer_id"] if extra else [])
    assert [c.name for c in extractor.tree_.columns] == list(X.columns)
    expected = extractor.predict(X)
    for label, frame in [("in order", X), ("reversed", X[X.columns[::-1]]),
                         ("extra", X.assign(note="x"))]:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            np.testing.assert_array_equal(extractor.predict(frame), expected)
            fidelity = extractor.fidelity(frame)
            table = extractor.report({"Training": (frame, y)})
        assert fidelity == pytest.approx(np.mean(expected == model.predict(X))), label
        assert table.loc["Training", "fidelity"] == pytest.approx(fidelity)
        left_out = [str(w.message) for w in caught if "left out" in str(w.message)]
        # One warning per call that is given the extra column, naming it.
        assert len(left_out) == (3 if label == "extra" else 0), (label, left_out)
        assert all(m.endswith("left out: note") for m in left_out)
    with pytest.raises(ValueError, match="X does not hold the columns of fit: missing contract$"):
        extractor.predict(X.drop(columns=["contract"]))
    with pytest.raises(ValueError, match="X lacks the column contract that the model was fitted on"
                       if not name.startswith("network") else "contract"):
        extract(model, X.drop(columns=["contract"]))


def test_an_array_takes_the_models_names_or_is_named_by_position_with_one_warning():
    X, y = customers()
    numeric = X[["tenure", "monthly"]].assign(senior=X["senior"].astype(float))
    named = RandomForestClassifier(n_estimators=10, random_state=0).fit(numeric, y)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        extractor = extract(named, numeric.to_numpy())
    assert [c.name for c in extractor.tree_.columns] == ["tenure", "monthly", "senior"]
    assert extractor.fidelity(numeric.to_numpy()) > 0.7
    # A network pipeline fitted on the frame, explained on its array.
    pipeline = imputing_pipeline().fit(X, y)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        extractor = extract(pipeline, X.to_numpy())
    assert extractor.oracle_calls_ is None and [c.name for c in extractor.tree_.columns] == list(X.columns)
    assert extractor.fidelity(X.to_numpy()) == pytest.approx(extractor.fidelity(X))
    unnamed = RandomForestClassifier(n_estimators=10, random_state=0).fit(numeric.to_numpy(), y)
    with pytest.warns(UserWarning) as caught:
        extractor = extract(unnamed, numeric.to_numpy())
    messages = [str(w.message) for w in caught]
    assert messages == ["X has no column names, so its columns are taken by position as x0 … x2; pass "
                        "feature_names=[...] to name them"]
    # The network path says the same in the first line of its refusal.
    network = mlp().fit(numeric.to_numpy()[:, :2], y)
    with pytest.raises(ValueError) as refusal:
        extract(network, numeric.to_numpy())
    first, rest = str(refusal.value).split("\n", 1)
    assert first.startswith("X has no column names") and "feature_names=" in first
    assert rest == "the model was fitted on 2 columns but X has 3"


LABELS = [
    # name, columns of the frame, the model's test on the first column
    ("integers", [0, 1, 2], 0),
    ("multi_index", pd.MultiIndex.from_tuples([("a", "x"), ("a", "y"), ("b", "")]), ("a", "x")),
    ("mixed", [0, "b", 2.5], 0),
]


@pytest.mark.parametrize("name,labels,first", LABELS, ids=[c[0] for c in LABELS])
def test_the_model_gets_the_users_own_column_labels(name, labels, first):
    rng = np.random.default_rng(1)
    X = pd.DataFrame(rng.normal(size=(300, 3)), columns=labels)
    seen = []

    def rule(frame):
        seen.append(frame.columns)
        return np.where(frame[first] > 0.2, "a", "b")

    extractor = extract(rule, X)
    assert all(list(columns) == list(X.columns) for columns in seen)
    assert extractor.fidelity(X) > 0.95
    assert extractor.fidelity(X[X.columns[::-1]]) == extractor.fidelity(X)
    names = [c.name for c in extractor.tree_.columns]
    assert names[0] in extractor.tree_.export_text()


def test_columns_that_read_alike_are_refused_with_one_line():
    for columns, message in [([1, "1"], "the DataFrame's columns 1 and '1' are both named 1 in a tree"),
                             (["a", "a"], "the DataFrame has two columns named 'a'")]:
        X = pd.DataFrame(np.zeros((4, 2)), columns=columns)
        with pytest.raises(ValueError, match=re.escape(message)):
            extract(lambda frame: np.zeros(len(frame)), X)


def test_a_model_that_changes_its_input_does_not_change_the_users_data():
    X, y = customers()
    model = forest().fit(X, y)

    def changing(frame):
        answer = model.predict(frame)
        frame["tenure"] = -1
        frame.drop(columns=["monthly"], inplace=True)
        return answer

    before = X.copy()
    extractor = extract(changing, X)
    extractor.fidelity(X)
    extractor.report({"Training": (X, y)})
    pd.testing.assert_frame_equal(X, before)


ANSWERS = [
    # name, what the callable answers for the forest's "yes"/"no"
    ("integer_positions", lambda yes: yes.astype(int)),
    ("real_positions", lambda yes: yes.astype(float)),
    ("labels_themselves", lambda yes: np.where(yes, "yes", "no")),
]


@pytest.mark.parametrize("name,answer", ANSWERS, ids=[a[0] for a in ANSWERS])
def test_a_callable_answering_class_indices_takes_the_names_of_classes(name, answer):
    X, y = customers()
    model = forest().fit(X, y)
    function = lambda frame: answer(model.predict(frame) == "yes")  # noqa: E731
    extractor = extract(function, X, classes=["no", "yes"])
    assert list(extractor.classes_) == ["no", "yes"]
    assert set(extractor.predict(X)) <= {"no", "yes"}
    assert extractor.fidelity(X) == pytest.approx(np.mean(extractor.predict(X) == model.predict(X)))
    assert extractor.fidelity(X) > 0.8


def test_a_regressor_and_probabilities_are_told_apart_in_one_short_line():
    X, y = customers()
    numeric = X[["tenure", "monthly"]]
    regressor = GradientBoostingRegressor(n_estimators=10, random_state=0).fit(numeric, numeric["monthly"] * 3)
    classifier = RandomForestClassifier(n_estimators=10, random_state=0).fit(numeric, y)
    cases = [
        (regressor, "a GradientBoostingRegressor is a regressor, which answers real values; silvix explains"),
        (regressor.predict, r"the model answered real values \([0-9.]+, [0-9.]+, [0-9.]+, … \d+ distinct\), not "
                            "classes; silvix explains"),
        (classifier.predict_proba, r"the model answered with shape \(400, 2\) for 400 examples; one label per "
                                   r"example is needed \(these are class probabilities"),
        (lambda frame: classifier.predict_proba(frame)[:, 1], r"the model answered probabilities"),
    ]
    for model, message in cases:
        with pytest.raises(ValueError, match=message) as refusal:
            extract(model, numeric)
        assert len(str(refusal.value)) < 240 and "\n" not in str(refusal.value)
        assert "pass a classifier (its predict), or a function that answers one label per row" in str(refusal.value)


def test_categories_unseen_at_fit_warn_at_predict():
    X, y = customers()
    model = forest().fit(X, y)
    extractor = extract(model, X)
    new = X.iloc[:10].copy()
    new.loc[new.index[:3], "contract"] = "weekly"
    new.loc[new.index[3], "payment_method"] = "crypto"
    with pytest.warns(UserWarning) as caught:
        extractor.predict(new)
    messages = [str(w.message) for w in caught]
    assert messages == ["column contract holds 'weekly'; column payment_method holds 'crypto', unseen at fit; "
                        "the tree routes such values as it routes a missing value"]


def standardised_torch(X, y):
    torch = pytest.importorskip("torch")
    torch.manual_seed(0)
    torch.set_num_threads(1)
    scaler = StandardScaler().fit(X)
    inputs = torch.tensor(scaler.transform(X), dtype=torch.float32)
    target = torch.tensor((y == "yes").astype(int))
    model = torch.nn.Sequential(torch.nn.Linear(X.shape[1], 6), torch.nn.Tanh(), torch.nn.Linear(6, 2))
    optimiser = torch.optim.Adam(model.parameters(), lr=0.05)
    for _ in range(300):
        optimiser.zero_grad()
        torch.nn.functional.cross_entropy(model(inputs), target).backward()
        optimiser.step()
    return model, scaler


def test_a_torch_model_on_scaled_inputs_gets_its_scaler_and_thresholds_in_the_users_units():
    X, y = customers()
    numeric = X[["tenure", "monthly"]].astype(float)
    y = np.where((numeric["tenure"] < 30) & (numeric["monthly"] > 60), "yes", "no")
    model, scaler = standardised_torch(numeric, y)
    torch = pytest.importorskip("torch")
    with torch.no_grad():
        expected = model(torch.tensor(scaler.transform(numeric), dtype=torch.float32)).numpy().argmax(axis=1)
    for transform, network in [(scaler, True), (lambda rows: (rows - scaler.mean_) / scaler.scale_, False)]:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            extractor = extract(model, numeric, classes=["no", "yes"], input_transform=transform)
        assert (extractor.oracle_calls_ is None) == network
        assert [str(w.message).endswith("asked as a black box") for w in caught] == ([] if network else [True])
        assert extractor.fidelity(numeric) == pytest.approx(np.mean(extractor.predict(numeric)
                                                                    == np.array(["no", "yes"])[expected]))
        assert extractor.fidelity(numeric) > 0.85
        thresholds = [float(t) for t in re.findall(r"(?:tenure|monthly) (?:<=|>) ([0-9.\-]+)",
                                                   extractor.tree_.export_text())]
        assert thresholds and all(t > 5 for t in thresholds), extractor.tree_.export_text()
    with pytest.raises(ValueError, match="input_transform is applied before a PyTorch nn.Sequential"):
        extract(forest(), X, input_transform=scaler)


def categorical_frame():
    X, y = customers()
    X = X.drop(columns=["payment_method"]).assign(contract=X["contract"].astype("category"))
    return X, (y == "yes").astype(int)


def xgboost_model(X, y):
    xgboost = pytest.importorskip("xgboost")
    return xgboost.XGBClassifier(n_estimators=30, max_depth=3, tree_method="hist", enable_categorical=True,
                                 n_jobs=1, random_state=0).fit(X, y)


def histogram_boosting(X, y):
    pre = ColumnTransformer([("contract", OrdinalEncoder(), ["contract"])], remainder="passthrough")
    model = make_pipeline(pre, HistGradientBoostingClassifier(categorical_features=[0], random_state=0))
    return model.fit(X, y)


BOOSTING = [("xgboost", xgboost_model), ("hist_gradient_boosting", histogram_boosting)]


@pytest.mark.parametrize("name,build", BOOSTING, ids=[b[0] for b in BOOSTING])
def test_gradient_boosting_with_a_categorical_column_gets_it_as_it_expects(name, build):
    X, y = categorical_frame()
    model = build(X, y)
    blocks = []

    class Watched:
        classes_ = model.classes_
        feature_names_in_ = np.array(X.columns, dtype=object)

        def predict(self, frame):
            blocks.append(frame)
            return model.predict(frame)

    extractor = extract(Watched(), X[X.columns[::-1]])
    assert extractor.fidelity(X, model=model) > 0.85
    for block in blocks[1:]:
        assert list(block.columns) == list(X.columns)
        assert str(block["contract"].dtype) == "category"
        assert list(block["contract"].cat.categories) == list(X["contract"].cat.categories)
        assert block["tenure"].dtype == X["tenure"].dtype
    assert "contract" in extractor.tree_.export_text() or "monthly" in extractor.tree_.export_text()
