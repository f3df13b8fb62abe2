"""The layers of a fitted network model, as silvix runs them.

What turning a model into a silvix network needs to know about the model
itself, apart from how its inputs meet the user's columns: the layers of a
scikit-learn ``MLPClassifier``, the layers of a PyTorch ``nn.Sequential``
(consecutive ``Linear`` layers without an activation between them merged
into one), and the affine map of a ``StandardScaler`` or ``MinMaxScaler``.
A layer is ``[weights (outputs x inputs), biases, activation]``, the
activation one of silvix's words "logistic", "tanh", "relu" and "linear";
the output layer is always "linear" (the classification function then
reproduces the model's argmax of its logits).

The package's conversion and the repository's exporter (tools/) both read
models through this module, so it depends on numpy alone and imports
nothing of the package.
"""

from __future__ import annotations

import numpy as np

SKLEARN_ACTIVATIONS = {"logistic": "logistic", "tanh": "tanh", "relu": "relu", "identity": "linear"}
TORCH_ACTIVATIONS = {"Sigmoid": "logistic", "Tanh": "tanh", "ReLU": "relu"}
# Modules that end a model: dropped, the output layer staying linear.
_TORCH_ENDINGS = ("Softmax", "LogSoftmax")
# Modules that compute nothing at prediction time.
_TORCH_NOTHING = ("Identity", "Dropout")


class LayerError(ValueError):
    """A model whose layers silvix cannot run."""


def as_float(value) -> np.ndarray:
    """A tensor or array as a float64 numpy array."""
    if hasattr(value, "detach"):
        value = value.detach().cpu().double().numpy()
    return np.array(value, dtype=np.float64)


def mlp_layers(model) -> list[list]:
    """The layers of a fitted MLPClassifier."""
    if not hasattr(model, "coefs_"):
        raise LayerError("the MLPClassifier is not fitted")
    hidden = SKLEARN_ACTIVATIONS.get(model.activation)
    if hidden is None:
        raise LayerError(f"hidden activation {model.activation} is not supported")
    if getattr(model, "out_activation_", "") == "logistic" and model.coefs_[-1].shape[1] > 1:
        raise LayerError("a multi-label MLPClassifier has no single class per example")
    layers = []
    for number, (coef, intercept) in enumerate(zip(model.coefs_, model.intercepts_)):
        last = number == len(model.coefs_) - 1
        layers.append([as_float(coef).T, as_float(intercept), "linear" if last else hidden])
    return layers


def scaler_affine(step, count: int):
    """(a, c) such that the scaler maps each of its `count` columns x to
    a * x + c, or None when the step is no StandardScaler or MinMaxScaler."""
    name = type(step).__name__
    if name == "StandardScaler":
        mean = as_float(step.mean_) if getattr(step, "mean_", None) is not None and step.with_mean \
            else np.zeros(count)
        scale = as_float(step.scale_) if getattr(step, "scale_", None) is not None else np.ones(count)
        a, c = 1.0 / scale, -mean / scale
    elif name == "MinMaxScaler":
        if getattr(step, "clip", False):
            raise LayerError("a MinMaxScaler with clip=True cannot be folded into the network")
        a, c = as_float(step.scale_), as_float(step.min_)
    else:
        return None
    if a.shape[0] != count:
        raise LayerError(f"the {name} was fitted on {a.shape[0]} columns, not {count}")
    return a, c


def torch_layers(modules) -> tuple[list[list], str | None]:
    """The layers of an nn.Sequential's modules, each hidden layer with its
    own activation, and the module that ended the model (a dropped Sigmoid,
    Tanh, Softmax or LogSoftmax), or None."""
    groups: list[list] = []
    for module in modules:
        kind = type(module).__name__
        if kind == "Linear":
            groups.append([module, None])
        elif kind in _TORCH_NOTHING:
            continue
        elif kind in TORCH_ACTIVATIONS or kind in _TORCH_ENDINGS:
            if not groups or groups[-1][1] is not None:
                raise LayerError(f"{kind} must follow a Linear layer")
            groups[-1][1] = kind
        else:
            raise LayerError(f"PyTorch module {kind} is not supported "
                             "(Linear, Sigmoid, Tanh, ReLU, Softmax, Dropout)")
    if not groups:
        raise LayerError("the nn.Sequential holds no Linear layer")
    # A Linear without an activation behind it and the next Linear are one
    # linear map.
    merged: list[list] = []
    for linear, activation in groups:
        weights = as_float(linear.weight)
        bias = as_float(linear.bias) if getattr(linear, "bias", None) is not None else np.zeros(weights.shape[0])
        if merged and merged[-1][2] is None:
            previous_w, previous_b, _ = merged.pop()
            weights, bias = weights @ previous_w, weights @ previous_b + bias
        merged.append([weights, bias, activation])
    if any(a in _TORCH_ENDINGS for _, _, a in merged[:-1]):
        raise LayerError("Softmax is supported only at the end of the model")
    ending = merged[-1][2]
    if ending == "ReLU":
        raise LayerError("a ReLU on the output layer makes ties; end with the Linear layer")
    if ending in _TORCH_ENDINGS and merged[-1][0].shape[0] == 1:
        raise LayerError("a Softmax over one output says nothing; end with Linear or Sigmoid")
    # Merging leaves an activation behind every layer but the last.
    layers = [[w, b, TORCH_ACTIVATIONS[a]] for w, b, a in merged[:-1]]
    layers.append([merged[-1][0], merged[-1][1], "linear"])
    return layers, ending
