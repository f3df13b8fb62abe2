#!/usr/bin/python3
"""Fidelity against size: silvix's trees and CART's at the same number of
leaves and of conditions.

For every data set, model and random split (stratified, 60 % training, 20 %
validation, 20 % test) the script fits each silvix configuration once, with
the validation examples, and takes the tree at every leaf budget from the one
fit (TreeExtractor.prune). The CART peer is scikit-learn's
DecisionTreeClassifier fitted on the model's labels of the training examples
with max_leaf_nodes set: at the same leaves as silvix's tree, and at the same
conditions (a CART test is one condition, so c conditions are c + 1 leaves).
Fidelity is agreement with the model on the test examples.

    PYTHONPATH=build/python bench/size_benchmark.py [--splits N] [--budgets 4,6,8]
        [--sets breast_cancer,mixed] [--models mlp,forest] [--configs NAME,...]

It prints, per set, model, configuration and leaf budget, the mean leaves,
conditions and test fidelity of silvix's tree, and CART's test fidelity at the
same leaves and at the same conditions; then per configuration the mean
difference to CART at the same conditions over all rows. Needs numpy, pandas
and scikit-learn (Debian: python3-numpy python3-pandas python3-sklearn).
"""

from __future__ import annotations

import argparse
import warnings

import numpy as np
import pandas as pd

warnings.simplefilter("ignore")

import silvix  # noqa: E402

# The configurations: settings of TreeExtractor. "console" is the console
# program's defaults; "package" is the package's own defaults.
CONFIGS = {
    "console": {"mofn_max_conditions": 0, "mofn_one_per_attribute": False, "perturbation": False,
                "size_limits": "grown"},
    "max1": {"mofn_max_conditions": 1, "mofn_one_per_attribute": True, "perturbation": False},
    "max2": {"mofn_max_conditions": 2, "mofn_one_per_attribute": True, "perturbation": False},
    "max3": {"mofn_max_conditions": 3, "mofn_one_per_attribute": True, "perturbation": False},
    "max5": {"mofn_max_conditions": 5, "mofn_one_per_attribute": True, "perturbation": False},
    "one_per_attribute": {"mofn_max_conditions": 0, "mofn_one_per_attribute": True, "perturbation": False},
    "lo_mofn": {"variant": "lo_mofn", "perturbation": False},
    "max3_sample300": {"mofn_max_conditions": 3, "mofn_one_per_attribute": True, "min_sample": 300,
                       "perturbation": False},
    "max3_perturb": {"mofn_max_conditions": 3, "mofn_one_per_attribute": True, "perturbation": True},
    "max1_perturb": {"mofn_max_conditions": 1, "mofn_one_per_attribute": True, "perturbation": True},
    "max2_perturb": {"mofn_max_conditions": 2, "mofn_one_per_attribute": True, "perturbation": True},
    "max5_perturb": {"mofn_max_conditions": 5, "mofn_one_per_attribute": True, "perturbation": True},
    "one_per_attribute_perturb": {"mofn_max_conditions": 0, "mofn_one_per_attribute": True, "perturbation": True},
    "console_perturb": {"mofn_max_conditions": 0, "mofn_one_per_attribute": False, "perturbation": True},
    "max3_perturb_sample300": {"mofn_max_conditions": 3, "mofn_one_per_attribute": True, "perturbation": True,
                               "min_sample": 300},
    "package": {},
}


def breast_cancer():
    from sklearn.datasets import load_breast_cancer
    data = load_breast_cancer(as_frame=True)
    return data.data, np.asarray(data.target)


def mixed(n=3000, seed=0):
    """A churn-like frame: numbers, a boolean, categories and missing values."""
    rng = np.random.default_rng(seed)
    tenure = rng.integers(0, 72, n).astype(float)
    monthly = rng.normal(65, 30, n).clip(18, 120)
    total = tenure * monthly + rng.normal(0, 200, n)
    senior = rng.random(n) < 0.16
    contract = rng.choice(["month", "one_year", "two_year"], n, p=[0.55, 0.25, 0.2]).astype(object)
    internet = rng.choice(["dsl", "fiber", "none"], n, p=[0.35, 0.45, 0.2]).astype(object)
    support = rng.choice(["yes", "no"], n).astype(object)
    logit = (-1.5 + 1.2 * (contract == "month") + 0.8 * (internet == "fiber") - 0.04 * tenure
             + 0.015 * (monthly - 65) + 0.5 * senior - 0.6 * (support == "yes"))
    churn = rng.random(n) < 1 / (1 + np.exp(-logit))
    X = pd.DataFrame({"tenure": tenure, "monthly_charges": monthly, "total_charges": total, "senior": senior,
                      "contract": contract, "internet": internet, "support": support})
    X.loc[rng.random(n) < 0.05, "total_charges"] = np.nan
    X.loc[rng.random(n) < 0.05, "support"] = None
    return X, np.where(churn, "yes", "no")


SETS = {"breast_cancer": breast_cancer, "mixed": mixed}


def numeric(X, reference):
    """X as CART and the models read it: categories one-hot (missing its own
    column), numbers with missing values at the training median."""
    parts = []
    for name in reference.columns:
        column = X[name]
        if column.dtype == object:
            for value in sorted(v for v in reference[name].dropna().unique()):
                parts.append((column == value).astype(float).rename(f"{name}={value}"))
            parts.append(column.isna().astype(float).rename(f"{name}=?"))
        else:
            parts.append(column.astype(float).fillna(reference[name].astype(float).median()))
    return pd.concat(parts, axis=1).to_numpy()


class Encoded:
    """A model fitted on the numeric coding that predicts from the frame."""

    def __init__(self, model, reference):
        self.model = model
        self.reference = reference
        self.classes_ = model.classes_

    def predict(self, X):
        return self.model.predict(numeric(X, self.reference))


def make_model(kind, X, y, seed):
    from sklearn.ensemble import RandomForestClassifier
    from sklearn.neural_network import MLPClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    if kind == "mlp":
        model = make_pipeline(StandardScaler(), MLPClassifier(hidden_layer_sizes=(20,), max_iter=2000,
                                                              random_state=seed))
    else:
        model = RandomForestClassifier(n_estimators=100, random_state=seed, n_jobs=1)
    if all(X[c].dtype != object and X[c].dtype != bool for c in X.columns):
        return model.fit(X, y)
    return Encoded(model.fit(numeric(X, X), y), X)


def cart_fidelity(X_train, labels, X_test, answers, leaves, reference):
    from sklearn.tree import DecisionTreeClassifier
    if leaves < 2:
        return float(np.mean(answers == pd.Series(labels).mode()[0]))
    cart = DecisionTreeClassifier(max_leaf_nodes=int(leaves), random_state=0)
    cart.fit(numeric(X_train, reference), labels)
    return float(np.mean(cart.predict(numeric(X_test, reference)) == answers))


def run(args):
    from sklearn.model_selection import train_test_split
    rows = []
    for set_name in args.sets:
        X, y = SETS[set_name]()
        for split in range(args.splits):
            X_rest, X_test, y_rest, y_test = train_test_split(X, y, test_size=0.2, stratify=y, random_state=split)
            X_train, X_valid, y_train, _ = train_test_split(X_rest, y_rest, test_size=0.25, stratify=y_rest,
                                                            random_state=split)
            for model_kind in args.models:
                model = make_model(model_kind, X_train, y_train, split)
                labels = model.predict(X_train)
                answers = model.predict(X_test)
                for config in args.configs:
                    settings = dict(CONFIGS[config])
                    extractor = silvix.TreeExtractor(tree_size_limit=max(args.budgets), verbose=False,
                                                     worker_threads=args.threads, **settings)
                    extractor.fit(model, X_train, X_valid, y=y_train)
                    for budget in args.budgets:
                        pruned = extractor.prune(max_leaf_nodes=budget)
                        counts = pruned.tree_.counts
                        fidelity = float(np.mean(pruned.predict(X_test) == answers))
                        rows.append({"set": set_name, "model": model_kind, "config": config, "budget": budget,
                                     "split": split, "leaves": counts["leaves"],
                                     "conditions": counts["conditions"], "silvix": fidelity,
                                     "cart_same_leaves": cart_fidelity(X_train, labels, X_test, answers,
                                                                       counts["leaves"], X_train),
                                     "cart_same_conditions": cart_fidelity(X_train, labels, X_test, answers,
                                                                           counts["conditions"] + 1, X_train)})
    return pd.DataFrame(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--splits", type=int, default=3)
    parser.add_argument("--budgets", default="4,6,8,12")
    parser.add_argument("--sets", default="breast_cancer,mixed")
    parser.add_argument("--models", default="mlp,forest")
    parser.add_argument("--configs", default="console,max1,max2,max3,max5,one_per_attribute,lo_mofn,package")
    parser.add_argument("--threads", type=int, default=0)
    args = parser.parse_args()
    args.budgets = [int(b) for b in args.budgets.split(",")]
    args.sets = args.sets.split(",")
    args.models = args.models.split(",")
    args.configs = args.configs.split(",")
    table = run(args)
    keys = ["set", "model", "config", "budget"]
    summary = table.groupby(keys, sort=False)[["leaves", "conditions", "silvix", "cart_same_leaves",
                                               "cart_same_conditions"]].mean()
    with pd.option_context("display.max_rows", None, "display.max_columns", None, "display.width", 160, "display.precision", 3):
        print(summary)
        table["vs_cart_conditions"] = table["silvix"] - table["cart_same_conditions"]
        table["vs_cart_leaves"] = table["silvix"] - table["cart_same_leaves"]
        print()
        print(table.groupby(["set", "model", "config"], sort=False)[["leaves", "conditions", "silvix",
                                                                     "cart_same_leaves",
                                                                     "cart_same_conditions"]].mean())
        print()
        print(table.groupby("config", sort=False)[["leaves", "conditions", "vs_cart_leaves",
                                                    "vs_cart_conditions"]].mean())


if __name__ == "__main__":
    main()
