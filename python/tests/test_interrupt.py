"""Ctrl-C stops an extraction running in the compiled core at its next
expansion, and the caller gets the KeyboardInterrupt."""

import signal
import warnings

import numpy as np
import pytest

import silvix
from silvix import _extractor

sklearn = pytest.importorskip("sklearn")
from sklearn.neural_network import MLPClassifier  # noqa: E402


@pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="needs interval timers")
def test_an_interrupt_stops_a_network_extraction(monkeypatch):
    rng = np.random.default_rng(0)
    X = rng.normal(size=(2000, 12))
    y = (X[:, 0] * X[:, 1] + np.sin(3 * X[:, 2]) > 0).astype(int)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        model = MLPClassifier(hidden_layer_sizes=(10,), max_iter=30, random_state=0).fit(X, y)
    # Uninterrupted, the tree reaches the limit (some 16 seconds).
    limit = 1000
    extractor = silvix.TreeExtractor(tree_size_limit=limit, min_sample=4000, n_jobs=1, verbose=False)
    shown = []

    class CountingProgress(_extractor._Progress):
        def finish(self):
            shown.append(self.expansions)
            super().finish()

    monkeypatch.setattr(_extractor, "_Progress", CountingProgress)

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        # Once the core is growing the tree (the model is fitted already).
        signal.setitimer(signal.ITIMER_REAL, 0.5)
        with pytest.raises(KeyboardInterrupt):
            extractor.fit(model, X)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # Stopped part of the way, and the failed fit left no tree.
    assert len(shown) == 1 and shown[0] < limit
    assert not hasattr(extractor, "tree_")
