"""Shared data of the package tests: a small frame with a real, a boolean and
a nominal column, missing values in it, and a class that the models learn."""

import os

import numpy as np
import pytest

pd = pytest.importorskip("pandas")

SOURCE_DIR = os.environ.get("SILVIX_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def make_frame(n=300, seed=0, missing_reals=False):
    rng = np.random.default_rng(seed)
    size = rng.normal(5.0, 2.0, n)
    wet = rng.random(n) < 0.4
    colour = rng.choice(["red", "green", "blue"], n).astype(object)
    colour[rng.random(n) < 0.1] = None
    X = pd.DataFrame({"size": size, "wet": wet, "colour": colour})
    y = np.where(((size > 5.0) & wet) | (colour == "red"), "yes", "no")
    if missing_reals:
        X.loc[rng.random(n) < 0.08, "size"] = np.nan
    return X, y


@pytest.fixture
def frame():
    return make_frame()
