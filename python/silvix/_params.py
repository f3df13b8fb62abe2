"""The TreeExtractor's parameters, declared once.

The settings come from the compiled core's settings table (``_core.settings()``):
their names, defaults (but for the package's own, in ``_defaults``), keywords
and help, and the ranges the console checks (the core checks a value as its
set menu does, with the console's message).
The package's own parameters are listed in ``PACKAGE_PARAMETERS``: one line
each, with the default and the check. ``SIGNATURE`` is the constructor's
signature made from both; ``check`` refuses a bad value, naming it, before
anything calls the model.
"""

from __future__ import annotations

import inspect
import numbers
import os
from dataclasses import dataclass
from typing import Callable

import numpy as np

from . import _core, _executor
from ._defaults import PACKAGE_DEFAULTS

VARIANTS = ("silvix", "disjunctive", "conjunctive", "lo_mofn")
ORACLES = ("auto", "network", "black_box")


@dataclass(frozen=True)
class Parameter:
    name: str
    default: object
    help: str
    # The complaint about a value, or None when it is accepted; None: the
    # core checks the value (a setting of the table).
    check: Callable[[object], str | None] | None = None
    # Handed to the core as a setting.
    setting: bool = False


def _one_of(name, words):
    def check(value):
        if isinstance(value, str) and value in words:
            return None
        return f"{name} must be one of " + ", ".join(words) + f", not {value!r}"
    return check


def _optional_bool(name):
    def check(value):
        if value is None or isinstance(value, (bool, np.bool_)):
            return None
        return f"{name} must be True, False or None, not {value!r}"
    return check


def _bool(name):
    def check(value):
        return None if isinstance(value, (bool, np.bool_)) else f"{name} must be True or False, not {value!r}"
    return check


def _n_jobs(value):
    if value is None:
        return None
    if isinstance(value, numbers.Integral) and not isinstance(value, (bool, np.bool_)) and value != 0:
        return None
    return f"n_jobs must be None, -1 or a whole number other than 0, not {value!r}"


def _seed(value):
    if isinstance(value, numbers.Integral) and not isinstance(value, (bool, np.bool_)) \
            and -2 ** 31 <= int(value) < 2 ** 32:
        return None
    return f"seed must be a whole number of 32 bits, not {value!r}"


# The package's own parameters, in the order of the signature's start. A new
# one is one more line here (and its use in the extractor).
PACKAGE_PARAMETERS = (
    Parameter("variant", "silvix", "the extraction: silvix (m-of-n tests grown both ways), disjunctive, "
              "conjunctive or lo_mofn (single-column tests)", _one_of("variant", VARIANTS)),
    Parameter("oracle", "auto", "auto: a network is converted to the fast network oracle, anything else asked "
              "as a black box; network; black_box: the model's predict is always called", _one_of("oracle", ORACLES)),
    Parameter("seed", 100, "seed of the random generator; a seed reproduces a run exactly", _seed, setting=True),
    Parameter("n_jobs", None, "threads of an extraction, as scikit-learn counts them: None one, -1 one per core, "
              "-2 all but one", _n_jobs),
    Parameter("verbose", None, "show the expansions on stderr; None: when stderr is a terminal or a notebook",
              _optional_bool("verbose")),
    Parameter("trace", False, "print the console program's trace lines", _bool("trace")),
    Parameter("executor", None, "a concurrent.futures.Executor or a Dask distributed.Client whose workers label "
              "a black box's large blocks; None: all here", _executor.complaint),
)

# Settings of the table that the package takes under another name, and how.
_RENAMED = {"worker_threads": ("n_jobs", "None: one thread, -1: one per core")}


def refuse_renamed(params: dict) -> None:
    """A setting of the console's given under its name where the package has another."""
    for name in params:
        if name in _RENAMED:
            other, meaning = _RENAMED[name]
            raise TypeError(f"the package takes {other} for the console's {name} ({meaning})")

# Bounds the console leaves to the user for its variables, where a value
# outside makes no sense for an extraction.
_AT_LEAST_0 = ("tree_size_limit", "validation_stop", "patience_counter", "stop_depth", "patience_threshold")
_FROM_0_TO_1 = ("mofn_level",)


def _bounds(name):
    def check(value):
        try:
            number = float(value)
        except (TypeError, ValueError):
            return None  # the core says what is wrong with it
        if name in _AT_LEAST_0 and number < 0:
            return f"{name} must be at least 0"
        if name in _FROM_0_TO_1 and not 0 <= number <= 1:
            return f"{name} must be in [0, 1]"
        return None
    return check


def _table_default(row):
    if row["name"] in PACKAGE_DEFAULTS:
        return PACKAGE_DEFAULTS[row["name"]]
    if row["kind"] == "real":
        # The table holds single-precision numbers: the default as written.
        return float(repr(np.float32(row["default"])))
    return row["default"]


def _table_help(row):
    if row["kind"] == "choice":
        return row["help"] + " (" + ", ".join(row["keywords"]) + ")"
    return row["help"]


def _table_parameters():
    return tuple(Parameter(row["name"], _table_default(row), _table_help(row),
                           _bounds(row["name"]) if row["name"] in _AT_LEAST_0 + _FROM_0_TO_1 else None, True)
                 for row in _core.settings() if row["name"] not in _RENAMED)


PARAMETERS = PACKAGE_PARAMETERS + _table_parameters()
BY_NAME = {p.name: p for p in PARAMETERS}
SIGNATURE = inspect.Signature(
    [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    + [inspect.Parameter(p.name, inspect.Parameter.KEYWORD_ONLY, default=p.default) for p in PARAMETERS])


def docs() -> str:
    """The parameters as a docstring section."""
    lines = ["Parameters", "----------"]
    for p in PARAMETERS:
        lines.append(f"{p.name} : default {p.default!r}")
        lines.append(f"    {p.help}")
    return "\n".join(lines)


def worker_threads(n_jobs) -> int:
    """The core's thread count for scikit-learn's n_jobs (the core's 0 is one
    thread per core)."""
    if n_jobs is None:
        return 1
    if n_jobs == -1:
        return 0
    if n_jobs < 0:
        return max(1, (os.cpu_count() or 1) + 1 + int(n_jobs))
    return int(n_jobs)


def core_settings(params: dict) -> dict:
    """The settings the core takes, by its names."""
    # numpy's bools (a grid of settings built with numpy) are Python's.
    settings = {name: bool(value) if isinstance(value, np.bool_) else value
                for name, value in params.items() if BY_NAME[name].setting}
    settings["worker_threads"] = worker_threads(params["n_jobs"])
    return settings


def check(params: dict) -> None:
    """Refuses the first value that makes no sense, naming it: the package's
    parameters by their checks, the settings as the console's set menu
    checks them."""
    for name, value in params.items():
        parameter = BY_NAME[name]
        complaint = parameter.check(value) if parameter.check is not None else None
        if complaint is not None:
            raise ValueError(complaint)
    _core.check_settings(core_settings(params))
