"""TreeExtractor: a decision tree that explains a fitted model."""

from __future__ import annotations

import copy
import dataclasses
import pickle
import sys
import textwrap
import time
import warnings
from collections.abc import Mapping

import numpy as np

from . import _convert, _core, _data, _executor, _files, _inputs, _params, _sizes
from ._accessors import ExtractorAccessors
from ._defaults import PACKAGE_DEFAULTS
from ._tree import Tree

# Why growth stopped, in the order the console reports the reasons.
_STOP_REASONS = ("patience", "size_limit", "leaf_limit", "queue_empty")


def _label_key(label):
    """Labels compared as the values they stand for (numpy scalars as
    Python ones)."""
    if isinstance(label, np.generic):
        return label.item()
    return label


class _Progress:
    """Counts the expansions the core reports; shows them on stderr when
    asked, and prints the console's text of the run when the trace is
    wanted."""

    def __init__(self, show: bool, trace: bool, limit: int):
        self.show = show
        self.trace = trace
        self.limit = limit
        self.expansions = 0
        # With size_limits "simplified" growth tells the size of the tree
        # that stays after each expansion; only those counts are shown then.
        self.kept = False

    def line(self, text: str) -> None:
        print(text, flush=True)

    def progress(self, what: str, count: int) -> None:
        """`count` expansions so far, or ("tests") the tests of the tree that
        stays after the last expansion."""
        if what == "tests":
            self.kept = True
            self.expansions = count
            self._show("tests")
        elif not self.kept:
            self.expansions = count
            self._show("expansions")

    def _show(self, what: str) -> None:
        if self.show:
            done = min(self.expansions, max(self.limit, 1))
            width = 30
            filled = int(width * done / max(self.limit, 1))
            sys.stderr.write(f"\rsilvix: [{'#' * filled}{'.' * (width - filled)}] "
                             f"{self.expansions} {what}")
            sys.stderr.flush()

    def finish(self) -> None:
        if self.show and self.expansions:
            sys.stderr.write("\n")
            sys.stderr.flush()


def _interactive() -> bool:
    if "ipykernel" in sys.modules:
        return True
    try:
        return sys.stderr.isatty()
    except (AttributeError, ValueError):
        return False


try:
    from sklearn.base import BaseEstimator as _Estimator
except ImportError:  # scikit-learn is optional; its protocol is kept below.
    _Estimator = object


class TreeExtractor(ExtractorAccessors, _Estimator):
    """Extracts a decision tree that mimics a fitted model.

    The settings have the names and defaults of the console program's set
    menu (``silvix._core.settings()`` lists them with their help); a choice
    takes its keyword or an abbreviation of it, an off/on choice also a bool.
    `variant` picks the extraction ("silvix": m-of-n tests grown both
    ways, "disjunctive", "conjunctive", or "lo_mofn": single-column tests).
    `oracle` says how the model is asked: "auto" converts a network
    (MLPClassifier, a Pipeline ending in one, a PyTorch nn.Sequential) to the
    fast network oracle and calls anything else as a black box (a network
    with a step that cannot be folded too, with a warning naming it);
    "network" refuses what cannot be converted; "black_box" always calls the
    model's predict. `n_jobs` counts threads as scikit-learn does: one unless
    asked, -1 one per core. `verbose` shows the expansions on
    stderr (None: when stderr is a terminal or a notebook); `trace` prints
    the console program's trace lines. `executor` (a
    ``concurrent.futures.Executor`` or a Dask ``distributed.Client``) labels
    a black box's large blocks on its workers and grows a tuned fit's runs
    there as tasks, to the same tree (``silvix.fit_many`` runs several fits
    as tasks). Every value is checked when `fit` starts, before the model is
    called.

    After fit: ``tree_`` (a :class:`Tree`), ``classes_`` (an array),
    ``n_features_in_``, ``feature_names_in_`` (when X named its columns),
    ``output_`` (what the console program would have
    printed), ``oracle_calls_`` (calls of a black-box model, on an
    executor's workers too),
    ``tuning_table_`` (with ``tuning="validation"``: per run its validation
    agreement, its internal nodes, leaves and conditions, and the score the
    choice ranked it by), ``fit_time_`` (seconds), ``stop_reason_`` (why
    growth stopped: "size_limit",
    "leaf_limit", "queue_empty" when the tree ran out of leaves to split
    before it reached the limits, or "patience", several joined by ", "), and
    ``size_curve_`` (the tree of every prefix of the expansions: its size and
    agreement with the model on X and X_valid; ``prune`` takes one of them,
    ``plot_size_curve`` draws it).

    `max_leaf_nodes` bounds the leaves as `tree_size_limit` bounds the
    internal nodes (0: no bound). The package's own defaults, where they
    differ from the console program's (``silvix._defaults``): the limits count
    the simplified tree (``size_limits="simplified"``), and an m-of-n test
    holds at most ``mofn_max_conditions=3`` conditions, one per column
    (``mofn_one_per_attribute=True``; an interval a < x <= b is one),
    the tree's texts are legible (``tree_text="legible"``, the console's
    "set tree_text legible"; "classic" gives the console's texts), and
    samples start from a training example that reaches the node
    (``perturbation=True``), and each node draws from a random stream of its
    own, so that a node's children are labelled in one call of the model and
    the tree is the same on any number of threads
    (``independent_nodes=True``); ``repr``
    shows every setting that differs from the console program's.

    The accessors of scikit-learn's trees: ``n_leaves_``, ``get_depth()``,
    ``get_n_leaves()``, ``apply(X)``, ``decision_path(X)``,
    ``feature_importances_``, and ``rules()``. A fitted extractor pickles
    with its model (when the model pickles), without its executor; its tree
    pickles alone.
    """


    def __init__(self, *args, **kwargs):
        _params.refuse_renamed(kwargs)
        bound = _params.SIGNATURE.bind(self, *args, **kwargs)
        bound.apply_defaults()
        for name, value in list(bound.arguments.items())[1:]:
            setattr(self, name, _executor.unshared(value) if name == "executor" else value)

    __init__.__signature__ = _params.SIGNATURE

    # -- scikit-learn protocol (BaseEstimator's when scikit-learn is present) -
    @classmethod
    def _get_param_names(cls):
        return [p.name for p in _params.PARAMETERS]

    def set_params(self, **params):
        _params.refuse_renamed(params)
        names = self._get_param_names()
        for name, value in params.items():
            if name not in names:
                raise ValueError(f"unknown parameter {name}; the parameters are " + ", ".join(names))
            setattr(self, name, _executor.unshared(value) if name == "executor" else value)
        return self

    def get_params(self, deep=True):
        if _Estimator is object:
            params = {name: getattr(self, name) for name in self._get_param_names()}
        else:
            params = super().get_params(deep)
        # Copies of the parameters share the executor.
        params["executor"] = _executor.shared(params["executor"])
        return params

    def __repr__(self):
        # The package's own defaults are shown too: where the extractor differs
        # from the console program.
        changed = [f"{p.name}={getattr(self, p.name)!r}" for p in _params.PARAMETERS
                   if getattr(self, p.name) != p.default or p.name in PACKAGE_DEFAULTS]
        return f"TreeExtractor({', '.join(changed)})"

    def _more_tags(self):
        # fit takes the model first; X may hold strings, categories and NaN.
        return {"requires_y": False, "allow_nan": True, "X_types": ["2darray", "categorical", "string"],
                "non_deterministic": False}

    if hasattr(_Estimator, "__sklearn_tags__"):
        def __sklearn_tags__(self):
            # The same, for scikit-learn's tags records (1.6 on).
            tags = super().__sklearn_tags__()
            tags.input_tags.allow_nan = tags.input_tags.categorical = tags.input_tags.string = True
            tags.target_tags.required = False
            return tags

    def _settings(self) -> dict:
        """The settings of the settings table (and the seed), by the core's names."""
        return _params.core_settings(self.get_params())

    # -- pickling -----------------------------------------------------------------
    # The parts a pickle may fail on, pickled apart so that the failure names
    # the part: the model, and the input transform of fit.
    _PICKLED_APART = {"model_": "model_", "_model_answers_of": "input_transform of fit"}

    def __getstate__(self):
        state = self.__dict__.copy()
        # An executor's workers belong to this process: what is read back
        # labels in its own.
        if state.get("executor") is not None:
            state["executor"] = None
        for name, part in self._PICKLED_APART.items():
            value = state.get(name)
            if value is None:
                continue
            try:
                state[name] = _Pickled(pickle.dumps(value, protocol=pickle.HIGHEST_PROTOCOL))
            except Exception as error:
                what = type(value if name == "model_" else value.input_transform).__name__
                raise pickle.PicklingError(
                    f"the TreeExtractor's {part} (a {what}) cannot be pickled: {error}. The tree pickles "
                    "alone (pickle tree_), or drop the model first (del extractor.model_)") from error
        return state

    def __setstate__(self, state):
        state = {name: pickle.loads(value.data) if isinstance(value, _Pickled) else value
                 for name, value in state.items()}
        self.__dict__.update(state)

    def __copy__(self):
        # A shallow copy shares the model and the executor; it does not go
        # through pickling.
        copied = type(self).__new__(type(self))
        copied.__dict__.update(self.__dict__)
        return copied

    def __deepcopy__(self, memo):
        copied = type(self).__new__(type(self))
        memo[id(self)] = copied
        executor = self.__dict__.get("executor")
        if executor is not None:
            memo[id(executor)] = executor
        copied.__dict__.update(copy.deepcopy(self.__dict__, memo))
        return copied

    # -- fitting ----------------------------------------------------------------
    def fit(self, model, X, X_valid=None, *, y=None, feature_names=None, classes=None, input_transform=None):
        """Extracts the tree of `model` on the data `X` (a DataFrame, or an
        array with `feature_names`). `X_valid` are validation examples (needed
        by ``tuning="validation"`` and ``validation_stop``). `y`, when given,
        are the true classes of X: the console program reads them from its
        examples files and places its candidate thresholds between them;
        without y the model's answers stand in. `classes` names the outputs of
        a model that gives class indices (a PyTorch network, a callable).
        `input_transform` is what a PyTorch model's inputs went through in
        training (a fitted scaler, or any callable on the rows of inputs): it
        is applied before the model, and a StandardScaler or MinMaxScaler is
        folded into the network so the thresholds are in the units of X."""
        _params.check(self.get_params())
        start = time.perf_counter()
        _inputs.refuse_regressor(model)
        torch_model = type(model).__name__ == "Sequential" and hasattr(model, "children")
        if input_transform is not None and not torch_model:
            raise ValueError("input_transform is applied before a PyTorch nn.Sequential; put the step of a "
                             "scikit-learn model in its Pipeline")
        use_network = self.oracle == "network" or (self.oracle == "auto" and _convert.is_network(model))
        if use_network and not _convert.is_network(model):
            raise ValueError(f"a {type(model).__name__} is not a network silvix can convert; "
                             "use oracle='black_box'")
        X, positional = _inputs.fit_input(model, X, feature_names, use_network)
        if positional and not use_network:
            warnings.warn(_inputs.positional_note(X), stacklevel=2)
        columns = _describe(X, feature_names)
        as_frame = _data._is_frame(X)
        if X_valid is not None:
            X_valid = _data.match_columns(columns, _inputs.fit_input(model, X_valid, feature_names, use_network)[0])
        fitted = None
        if use_network:
            try:
                fitted = self._fit_network(model, X, X_valid, y, columns, classes, input_transform)
            except _convert.Unfoldable as error:
                if self.oracle == "network":
                    raise ValueError(f"{error}; the network oracle cannot take this model") from None
                warnings.warn(f"{error}, so the model is asked as a black box", stacklevel=2)
                if positional:
                    warnings.warn(_inputs.positional_note(X), stacklevel=2)
                columns = _describe(X, feature_names)
            except _convert.ConversionError as error:
                if positional:
                    raise ValueError(_inputs.positional_note(X) + "\n" + str(error)) from None
                raise
        if fitted is None:
            oracle = _convert.torch_function(model, columns, input_transform) if torch_model else model
            fitted = self._fit_black_box(oracle, X, X_valid, y, columns, as_frame, classes)
            if torch_model:
                fitted[4].torch, fitted[4].input_transform = True, input_transform
        # Nothing of a failed fit is kept: the attributes change together here.
        core, output, calls, labels, answers, curve_sets, records = fitted
        stop = [reason for reason in _STOP_REASONS if records["stop"][reason]]
        curve = _sizes.size_curve(core, curve_sets)
        self._model_answers_of = answers
        self.classes_ = _class_array(labels)
        self.n_features_in_ = len(columns)
        # As scikit-learn's estimators: the names only when X named its columns.
        if positional:
            self.__dict__.pop("feature_names_in_", None)
        else:
            self.feature_names_in_ = np.array([c.name for c in columns], dtype=object)
        self.tree_ = Tree(core, columns, labels)
        self.tree_.tree_text = self.tree_text
        self.output_ = output
        self.oracle_calls_ = calls
        self.model_ = model
        self.tuning_table_ = self._tuning_table(records["tuning"])
        self.stop_reason_ = ", ".join(stop)
        self._size_curve = curve
        self.size_curve_ = _sizes.as_frame(curve)
        self.fit_time_ = time.perf_counter() - start
        return self

    def _extract(self, columns, class_names, codes, classes, valid_codes, valid_classes, network, label,
                 worker_label=None):
        """Extracts through the core; with an executor and tuning, each run of
        the grid a task on its workers, which label with `worker_label`."""
        descriptions = _data.attribute_descriptions(columns, _data.class_name_for(columns), class_names)
        training = np.column_stack([codes, classes]).astype(np.float64) if codes.size or len(classes) else \
            np.empty((0, len(columns) + 1))
        validation = None
        if valid_codes is not None:
            fill = valid_classes if valid_classes is not None else np.zeros(valid_codes.shape[0])
            validation = np.column_stack([valid_codes, fill]).astype(np.float64)
        if training.shape[0] == 0:
            raise ValueError("X holds no examples")
        show = self.verbose if self.verbose is not None else _interactive()
        progress = _Progress(bool(show), bool(self.trace), int(self.tree_size_limit))
        arguments = (descriptions, training, validation, valid_classes, self._settings(), self.variant, network)
        on_line = progress.line if self.trace else None
        try:
            records = None
            if self.executor is not None and worker_label is not None:
                records = _executor.tuned_on_workers(self.executor, arguments, label, worker_label, on_line)
            if records is None:
                records = _core.extract(*arguments, label, on_line, progress.progress)
        finally:
            progress.finish()
        return records["tree"], records["output"], records["oracle_calls"], records

    @staticmethod
    def _own_classes(y, labels, answers):
        """The class index of every example: of y when given, else the model's."""
        if y is None:
            return answers
        y = np.asarray(y, dtype=object)
        if y.shape != answers.shape:
            raise ValueError(f"y holds {len(y)} classes for {len(answers)} examples")
        index = {_label_key(label): k for k, label in enumerate(labels)}
        own = np.empty(len(y), dtype=np.int64)
        for i, value in enumerate(y):
            k = index.get(_label_key(value))
            if k is None:
                raise ValueError(f"y holds {value!r}, which is none of the model's classes {labels}")
            own[i] = k
        return own

    def _fit_network(self, model, X, X_valid, y, columns, classes, input_transform=None):
        conversion = _convert.convert(model, columns, X, input_transform)
        labels = list(classes) if classes is not None and conversion.description == "nn.Sequential" \
            else conversion.classes
        codes = _data.encode(X, columns)
        index = {_label_key(label): k for k, label in enumerate(conversion.classes)}
        model_labels = conversion.model_labels(_data.copy_of(X))
        try:
            model_classes = np.array([index[_label_key(v)] for v in model_labels], dtype=np.int64)
        except KeyError as missing:
            raise ValueError(f"the model answered {missing.args[0]!r}, which is none of its classes")
        network = _held_network(conversion, columns)
        class_names = [_data._value_text(v) for v in labels]
        self._check_agreement(conversion, columns, codes, model_classes, network, class_names)
        valid_codes = _data.encode(X_valid, columns) if X_valid is not None else None
        own = self._own_classes(y, labels, model_classes)
        core, output, _, records = self._extract(columns, class_names, codes, own, valid_codes, None, network, None)
        curve_sets = {"train": (codes, model_classes), "valid": None}
        if X_valid is not None:
            valid_answers = np.array([index[_label_key(v)] for v in conversion.model_labels(_data.copy_of(X_valid))])
            curve_sets["valid"] = (valid_codes, valid_answers)
        answers = _NetworkAnswers(conversion, columns, labels, _data._is_frame(X), input_transform)
        return core, output, None, labels, answers, curve_sets, records

    def _check_agreement(self, conversion, columns, codes, model_classes, network, class_names):
        descriptions = _data.attribute_descriptions(columns, _data.class_name_for(columns), class_names)
        network_classes = _core.network_classes(descriptions, np.ascontiguousarray(codes), network)
        differ = network_classes != model_classes
        if not differ.any():
            return
        # A decision the converted layers make by a hair in double precision
        # may fall the other way in single precision; only real differences count.
        inputs = _convert.silvix_inputs(_data.user_codes(codes, columns), columns, conversion.missing_inputs)
        exact, margin = _convert.float_classes(conversion, inputs)
        scale = np.maximum(1.0, np.abs(margin).max() if margin.size else 1.0)
        real = differ & ~((exact == model_classes) & (margin <= 1e-4 * scale))
        count = int(real.sum())
        if count == 0:
            return
        suspects = _suspect_columns(codes, columns, real)
        raise ValueError(
            f"the converted {conversion.description} disagrees with the model on {count} of {len(model_classes)} "
            f"examples of X, so its columns were not matched as the model sees them; suspected columns: "
            + ", ".join(suspects) + ". Pass oracle='black_box' to call the model itself.")

    def _fit_black_box(self, model, X, X_valid, y, columns, as_frame, classes):
        if not hasattr(model, "predict") and not callable(model):
            raise TypeError(f"a {type(model).__name__} has no predict method and is not callable")

        def predict(data):
            return _ask(model, data)
        answer = np.asarray(predict(X))
        rows = len(X) if as_frame else np.asarray(X).shape[0]
        _refuse_missing_answers(answer, "the examples of X")
        if hasattr(model, "classes_"):
            labels = list(model.classes_)
        elif classes is not None:
            labels = list(classes)
        else:
            labels = None
        _inputs.check_answer(answer, rows, labels if labels is not None else [])
        by_index = labels is not None and not hasattr(model, "classes_") and _inputs.class_indices(answer, labels)
        if labels is None:
            labels = sorted({_label_key(v) for v in answer}, key=lambda v: (str(type(v)), v))
        if len(labels) < 2:
            labels = labels + [l for l in ("other",) if l not in labels]
        if by_index:
            # The answers are positions in classes= (as a PyTorch network's argmax).
            index = {k: k for k in range(len(labels))}
        else:
            index = {_label_key(label): k for k, label in enumerate(labels)}

        classes_of = _Classes(labels, index, by_index)
        labeller = _Labeller(model, columns, as_frame, classes_of)

        codes = _data.encode(X, columns)
        model_classes = classes_of(answer, rows)
        valid_codes = valid_classes = None
        if X_valid is not None:
            valid_codes = _data.encode(X_valid, columns)
            valid_rows = valid_codes.shape[0]
            valid_classes = classes_of(predict(X_valid), valid_rows)
        remote = _executor.RemoteLabeller(self.executor, model, columns, as_frame) \
            if self.executor is not None else None

        def answers(block):
            if remote is not None:
                return classes_of(remote(block), block.shape[0])
            return labeller(block)
        label = _Failures(answers)
        try:
            core, output, calls, records = self._extract(columns, [_data._value_text(v) for v in labels], codes,
                                                         self._own_classes(y, labels, model_classes), valid_codes,
                                                         valid_classes, None, label, labeller)
        except _core.SilvixError:
            label.raise_first()
            raise
        finally:
            if remote is not None:
                remote.close()
        curve_sets = {"train": (codes, model_classes),
                      "valid": (valid_codes, valid_classes) if valid_codes is not None else None}
        answers = _BlackBoxAnswers(columns, labels, by_index)
        return core, output, calls + 1 + (X_valid is not None), labels, answers, curve_sets, records

    @staticmethod
    def _tuning_table(tuning):
        """The core's tuning rows, a row per run: each setting's tree as grown,
        then cut back to its best validation size. "other" names the settings
        of the grid besides min_sample, distributions and perturbation where
        they differ from the first setting's (the settings as they stand)."""
        if not tuning:
            return None
        base = tuning[0]["settings"]

        def other(settings):
            parts = []
            if settings["missing_values"] != base["missing_values"]:
                parts.append("missing values as values" if settings["missing_values"] == "value"
                             else "missing values fractional")
            for name in ("min_objects", "perturb_probability"):
                if settings[name] != base[name]:
                    parts.append(f"{name} {settings[name]:g}")
            return ", ".join(parts)

        rows = []
        for row in tuning:
            settings = row["settings"]
            for cut_back, measure in ((False, row["full"]), (True, row["best_size"])):
                rows.append({"min_sample": settings["min_sample"], "distributions": settings["distribution_type"],
                             "perturbation": settings["perturbation"] == "on", "other": other(settings),
                             "cut_back": cut_back, "agreed": measure["agreed"],
                             "validation_examples": measure["total"],
                             "fidelity": measure["agreed"] / measure["total"] if measure["total"] else 0.0,
                             "nodes": measure["nodes"], "internal_nodes": measure["internal_nodes"],
                             "leaves": measure["leaves"], "conditions": measure["conditions"],
                             "score": measure["score"], "kept": measure["kept"]})
        try:
            import pandas as pd
            return pd.DataFrame(rows)
        except ImportError:
            return rows

    # -- any size from one fit -----------------------------------------------------
    def _curve(self):
        self._tree()
        curve = getattr(self, "_size_curve", None)
        if curve is None:
            raise ValueError("a loaded tree keeps no order of its expansions; prune needs a fitted extractor")
        return curve

    def prune(self, max_leaf_nodes=None, max_conditions=None, tree_size_limit=None) -> "TreeExtractor":
        """The extractor with the tree of this fit at the given size, without
        refitting: the most expansions whose tree (simplified) has at most
        `max_leaf_nodes` leaves, `max_conditions` conditions and
        `tree_size_limit` internal nodes. The tree is the one a fit that
        stopped there would give (``size_curve_`` lists them); the extractor
        itself is left as it is."""
        for name, most in (("max_leaf_nodes", max_leaf_nodes), ("max_conditions", max_conditions),
                           ("tree_size_limit", tree_size_limit)):
            _sizes.check_bound(name, most)
        bounds = {"leaves": max_leaf_nodes, "conditions": max_conditions, "internal_nodes": tree_size_limit}
        if all(v is None for v in bounds.values()):
            raise ValueError("prune needs max_leaf_nodes, max_conditions or tree_size_limit")
        curve = self._curve()
        n = _sizes.chosen_prefix(curve, bounds)
        pruned = copy.copy(self)
        pruned.tree_ = Tree(self.tree_._core.prefix(n), self.tree_.columns, self.tree_.classes)
        pruned._size_curve = curve[:n + 1]
        pruned.size_curve_ = _sizes.as_frame(pruned._size_curve)
        return pruned

    def plot_size_curve(self, x="leaves", ax=None):
        """Draws ``size_curve_``: agreement with the model on X and X_valid
        against the tree's `x` ("leaves", "conditions", "internal_nodes" or
        "expansions"); returns the matplotlib axes."""
        return _sizes.plot_curve(self._curve(), x=x, ax=ax)

    # -- using the tree -----------------------------------------------------------
    def _tree(self) -> Tree:
        tree = getattr(self, "tree_", None)
        if tree is None:
            raise ValueError("the TreeExtractor is not fitted; call fit(model, X) first")
        return tree

    def predict(self, X):
        """The tree's class for every row of X (a frame's columns are taken
        by name, those fit did not see left out with a warning)."""
        tree = self._tree()
        return tree.predict(_data.match_columns(tree.columns, X))

    def predict_proba(self, X):
        """The tree's class distribution for every row of X, one column per
        class in the order of ``classes_``."""
        tree = self._tree()
        return tree.predict_proba(_data.match_columns(tree.columns, X))

    def _model_answers(self, X, model=None):
        model = model if model is not None else getattr(self, "model_", None)
        if model is None:
            raise ValueError("fidelity needs the model: pass it as fidelity(X, model=...)")
        if model is getattr(self, "model_", None) and getattr(self, "_model_answers_of", None) is not None:
            return self._model_answers_of(model, X)
        if hasattr(model, "predict"):
            return np.asarray(model.predict(_inputs.model_input(model, X)))
        if _convert.is_network(model):
            columns = [dataclasses.replace(c, values=list(c.values)) for c in self._tree().columns]
            return np.asarray(_convert.convert(model, columns, X).model_labels(X))
        return np.asarray(model(_data.copy_of(X)))

    @staticmethod
    def _agreement(tree, answers) -> float:
        # An empty set agrees on no share at all: NaN, as a report shows it.
        if len(tree) == 0:
            return float("nan")
        return float(np.mean([_label_key(a) == _label_key(b) for a, b in zip(tree, answers)]))

    @staticmethod
    def _refuse_empty(X, measure: str) -> None:
        rows = len(X) if _data._is_frame(X) else np.asarray(X).shape[0]
        if rows == 0:
            raise ValueError(f"X holds no rows; {measure} is a share of rows and needs at least one")

    def fidelity(self, X, model=None) -> float:
        """The share of the rows of X on which the tree and the model agree."""
        X = _data.match_columns(self._tree().columns, X)
        self._refuse_empty(X, "fidelity")
        return self._agreement(self.predict(X), self._model_answers(X, model))

    def score(self, X, y) -> float:
        """The tree's correctness: the share of rows whose class is y."""
        self._refuse_empty(_data.match_columns(self._tree().columns, X), "correctness")
        return self._correctness(self.predict(X), y)

    def _correctness(self, tree, y) -> float:
        y = np.asarray(y)
        if len(y) != len(tree):
            raise ValueError("y needs one class per row of X")
        return self._agreement(tree, y)

    def report(self, sets: dict, model=None):
        """Fidelity (and correctness where the true classes are given) per
        set: `sets` maps a name to X or to (X, y)."""
        if not isinstance(sets, Mapping):
            raise TypeError(f"report takes a dict that maps a set's name to X or to (X, y), not {type(sets).__name__}")
        rows = []
        for name, value in sets.items():
            X, y = value if isinstance(value, tuple) else (value, None)
            X = _data.match_columns(self._tree().columns, X)
            tree = self.predict(X)
            row = {"set": name, "examples": len(X) if _data._is_frame(X) else np.asarray(X).shape[0],
                   "fidelity": self._agreement(tree, self._model_answers(X, model))}
            row["correctness"] = self._correctness(tree, y) if y is not None else float("nan")
            rows.append(row)
        try:
            import pandas as pd
            return pd.DataFrame(rows).set_index("set")
        except ImportError:
            return rows

    # -- saved trees ----------------------------------------------------------------
    def save(self, path: str) -> None:
        """Writes the tree as JSON (``TreeExtractor.load`` reads it back)."""
        self._tree().to_json(path)

    @classmethod
    def load(cls, path: str) -> "TreeExtractor":
        """A TreeExtractor holding a tree saved by ``save``, ``tree_.to_json``
        or the console's "save tree"; it predicts as the saved tree does."""
        with open(path, "rb") as handle:
            text = _files.decode_tree_file(handle.read(), str(path))
        extractor = cls()
        extractor.tree_ = Tree.from_json(text, str(path))
        extractor.classes_ = _class_array(extractor.tree_.classes)
        extractor.n_features_in_ = len(extractor.tree_.columns)
        extractor.feature_names_in_ = np.array([c.name for c in extractor.tree_.columns], dtype=object)
        return extractor


TreeExtractor.__doc__ += textwrap.indent(_params.docs(), "    ") + "\n"


def _refuse_missing_answers(answer, asked: str) -> None:
    """A model must give every example a class: NaN or None is none."""
    if answer.dtype.kind == "f":
        missing = np.flatnonzero(np.isnan(answer.ravel()))
    elif answer.dtype.kind == "O":
        missing = [i for i, value in enumerate(answer.ravel()) if _data.is_missing(value)]
    else:
        return
    if len(missing):
        raise ValueError(f"the model answered no class (NaN or None) for {len(missing)} of {asked}, the first "
                         f"row {missing[0]}; silvix explains a model that gives every example a class")


def _describe(X, feature_names):
    """The columns of X, each real one held relative to the offset that
    keeps its values apart (a warning where none can)."""
    columns = _data.describe(X, feature_names)
    for warning in _data.choose_offsets(columns, X):
        warnings.warn(warning, stacklevel=3)
    return columns


def _ask(model, data):
    """The model's answers for the rows, the model handed a copy."""
    if hasattr(model, "predict"):
        return model.predict(_inputs.model_input(model, data))
    return model(_data.copy_of(data))


class _NetworkAnswers:
    """A converted network's own answers for rows of the user's data, in the
    labels of fit. The conversion is made again after unpickling (it holds
    functions that do not pickle)."""

    def __init__(self, conversion, columns, labels, frame: bool, input_transform=None):
        self.columns, self.labels, self.frame, self.input_transform = columns, labels, frame, input_transform
        self._conversion = conversion

    def __getstate__(self):
        return dict(self.__dict__, _conversion=None)

    def __call__(self, model, data):
        data = _data.copy_of(_data.match_columns(self.columns, data))
        if not _data._is_frame(data) and self.frame:
            import pandas as pd
            data = pd.DataFrame(data, columns=pd.Index([c.frame_label() for c in self.columns], tupleize_cols=True))
        if self._conversion is None:
            columns = [dataclasses.replace(c, values=list(c.values)) for c in self.columns]
            self._conversion = _convert.convert(model, columns, data, self.input_transform)
        index = {_label_key(label): k for k, label in enumerate(self._conversion.classes)}
        return np.array([self.labels[index[_label_key(v)]] for v in self._conversion.model_labels(data)])


class _BlackBoxAnswers:
    """A black box's own answers for rows, in the labels of fit (its class
    indices as labels when it answers positions in classes=)."""

    def __init__(self, columns, labels, by_index: bool):
        self.columns, self.labels, self.by_index = columns, labels, by_index
        # A PyTorch network is asked through silvix's coding, after its input transform.
        self.torch, self.input_transform = False, None

    def __call__(self, model, data):
        if self.torch:
            model = _convert.torch_function(model, self.columns, self.input_transform)
        answer = np.asarray(_ask(model, data))
        if not self.by_index:
            return answer
        positions = {k: k for k in range(len(self.labels))}
        out = np.empty(len(answer), dtype=object)
        for i, value in enumerate(answer):
            k = positions.get(_label_key(value))
            if k is None:
                raise ValueError(f"the model answered {value!r}, which is none of its classes {self.labels} "
                                 "(it answers their positions)")
            out[i] = self.labels[k]
        return out


class _Classes:
    """A black box's answers for a block as class indices, each answer
    checked to be one of its classes."""

    def __init__(self, labels, index, by_index):
        self.labels, self.index, self.by_index = labels, index, by_index

    def __call__(self, answer, rows_asked):
        answer = np.asarray(answer)
        if answer.shape != (rows_asked,):
            raise ValueError(f"the model answered with shape {answer.shape} for a block of {rows_asked} "
                             "examples; one label per example is needed")
        _refuse_missing_answers(answer, f"a block of {rows_asked} examples")
        try:
            # Each distinct answer looked up once.
            values, inverse = np.unique(answer, return_inverse=True)
        except TypeError:
            values = None
        if values is not None:
            known = np.array([self.index.get(_label_key(v), -1) for v in values], dtype=np.int64)
            out = known[inverse.reshape(-1)]
            if rows_asked == 0 or out.min() >= 0:
                return out
        out = np.empty(rows_asked, dtype=np.int64)
        for i, value in enumerate(answer):
            k = self.index.get(_label_key(value))
            if k is None:
                raise ValueError(f"the model answered {value!r}, which is none of its classes "
                                 f"{self.labels}" + (" (it answers their positions)" if self.by_index else ""))
            out[i] = k
        return out


class _Labeller:
    """A black box's classes for a block of codes, asked as a fit asks it:
    the codes turned into the user's frame (or array), the model called, its
    answers turned into class indices. It pickles with the model, so that an
    executor's workers label as this process does."""

    def __init__(self, model, columns, as_frame, classes_of):
        self.model, self.columns, self.as_frame, self.classes_of = model, columns, as_frame, classes_of

    def __call__(self, block):
        return self.classes_of(_ask(self.model, _data.decode(block, self.columns, self.as_frame)), block.shape[0])


class _Failures:
    """A labelling function whose errors are kept: the core reports a failed
    call as its own error, and the fit raises the model's instead."""

    def __init__(self, label):
        self.label = label
        self.failures = []

    def __call__(self, block):
        try:
            return self.label(block)
        except BaseException as error:
            self.failures.append(error)
            raise

    def raise_first(self):
        if self.failures:
            raise self.failures[0] from None


def _held_network(conversion, columns):
    """The network as the core runs it on held codes: its layers, with each
    real column's offset folded into the first layer's biases, and the inputs
    of missing values shifted alike."""
    network = (_held_layers(conversion.layers, columns), conversion.classification)
    if conversion.missing_inputs is not None:
        missing = np.array(conversion.missing_inputs, dtype=np.float64)
        for column, (first, _) in zip(columns, _convert.input_layout(columns)):
            if column.kind == _data.REAL and column.offset:
                missing[first] -= column.offset
        network = network + (missing.tolist(),)
    return network


def _held_layers(layers, columns):
    """The network's layers for inputs as the core holds them: a real
    column's offset, subtracted from its input, added to the first layer's
    biases."""
    if not any(c.kind == _data.REAL and c.offset for c in columns):
        return layers
    weights, biases, activation = layers[0]
    biases = np.array(biases, dtype=np.float64)
    for column, (first, _) in zip(columns, _convert.input_layout(columns)):
        if column.kind == _data.REAL and column.offset:
            biases = biases + np.asarray(weights)[:, first] * column.offset
    return [[weights, biases, activation]] + list(layers[1:])


class _Pickled:
    """A part of a TreeExtractor as its own pickle, inside the extractor's."""

    def __init__(self, data: bytes):
        self.data = data


def _class_array(labels) -> np.ndarray:
    """The labels as an array of their own dtype, or of objects when they are
    of mixed types (so that none is turned into another)."""
    if len({type(_label_key(label)) for label in labels}) == 1:
        array = np.asarray(labels)
        if array.ndim == 1:
            return array
    array = np.empty(len(labels), dtype=object)
    array[:] = list(labels)
    return array


def _suspect_columns(codes, columns, wrong) -> list[str]:
    """Columns whose values differ most between the examples on which the
    converted network and the model disagree and the others."""
    scores = []
    for index, column in enumerate(columns):
        code = codes[:, index]
        missing = np.isnan(code)
        if missing[wrong].mean() > missing[~wrong].mean() + 0.2:
            scores.append((10.0, column.name))
            continue
        known = ~missing
        a, b = code[wrong & known], code[~wrong & known]
        if len(a) == 0 or len(b) == 0:
            continue
        spread = np.std(code[known]) or 1.0
        scores.append((abs(a.mean() - b.mean()) / spread, column.name))
    scores.sort(key=lambda item: -item[0])
    return [name for _, name in scores[:3]] or [c.name for c in columns[:3]]
