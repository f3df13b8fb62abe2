"""Files of the package: trees read back as they were saved, and writes that
replace a file whole or leave it as it was.

A tree file is the console's JSON document; the package adds one top-level
member, "package", with its record of the columns (name, kind, values,
dtypes, offset) and the model's class labels. That record is read by the
core's reader (a tree may nest as deep as the core reads, and what is not
JSON is refused there with one line), and checked member by member: anything
missing, of the wrong type or unknown is refused with one line naming the
file and the member.
"""

from __future__ import annotations

import json
import math
import os
import tempfile

import numpy as np

from . import _core, _data

_KINDS = (_data.REAL, _data.BOOLEAN, _data.NOMINAL)
_DTYPES = ("float", "int", "bool", "object", "category", _data.EXTENSION)


def _refuse(message: str):
    raise _core.SilvixError(message)


def _line_of(text: str, position: int) -> int:
    return text.count("\n", 0, position) + 1


def decode_tree_file(data: bytes, source: str) -> str:
    """The text of a tree file, which must be UTF-8."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        _refuse(f"{source}: line {_line_of(data.decode('latin-1'), error.start)} holds the byte "
                f"0x{data[error.start]:02x}, which is not UTF-8; a tree file is UTF-8 text")


def _plain_value(value) -> bool:
    return isinstance(value, (str, bool, int)) or (isinstance(value, float) and math.isfinite(value))


def package_columns(block, source: str) -> tuple[list[_data.Column], list]:
    """The columns and classes of the package's record, checked."""
    where = f"{source}: the package block"
    if not isinstance(block, dict):
        _refuse(f"{where} is not an object")
    columns = block.get("columns")
    if not isinstance(columns, list):
        _refuse(f"{where} has no list \"columns\"")
    classes = block.get("classes")
    if not isinstance(classes, list) or not all(_plain_value(c) for c in classes):
        _refuse(f"{where} has no list \"classes\" of labels")
    return [_package_column(record, f"{where}'s column {number}") for number, record in
            enumerate(columns, 1)], classes


def _package_column(record, where: str) -> _data.Column:
    if not isinstance(record, dict):
        _refuse(f"{where} is not an object")

    def member(name, kinds, default=None):
        value = record.get(name, default)
        if value is None or not isinstance(value, kinds) or (kinds is not bool and isinstance(value, bool)):
            _refuse(f"{where} has no \"{name}\"" if name not in record
                    else f"{where} has a \"{name}\" of the wrong type")
        return value

    name = member("name", str)
    kind = member("kind", str)
    if kind not in _KINDS:
        _refuse(f"{where} ({name}) has the unknown kind {kind!r}")
    values = member("values", list)
    if not all(_plain_value(v) for v in values):
        _refuse(f"{where} ({name}) has a value that is no label")
    if kind == _data.NOMINAL and not values:
        _refuse(f"{where} ({name}) is nominal without values")
    dtype = member("dtype", str)
    if dtype not in _DTYPES:
        _refuse(f"{where} ({name}) has the unknown dtype {dtype!r}")
    numpy_dtype = member("numpy_dtype", str)
    try:
        if dtype == _data.EXTENSION:
            import pandas as pd
            pd.api.types.pandas_dtype(numpy_dtype)
        else:
            np.dtype(numpy_dtype)
    except (TypeError, ImportError):
        _refuse(f"{where} ({name}) has the unknown numpy_dtype {numpy_dtype!r}")
    missing_value = member("missing_value", bool)
    offset = member("offset", (int, float), 0.0)
    if not math.isfinite(offset) or (offset != 0 and kind != _data.REAL):
        _refuse(f"{where} ({name}) has an offset {offset!r}, which only a real column may have")
    return _data.Column(name, kind, values, dtype, numpy_dtype, missing_value, offset=float(offset))


def _umask() -> int:
    try:
        with open("/proc/self/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    return 0o022


def write_atomically(path, data: bytes) -> None:
    """Writes the file whole: into a temporary file beside it, then renamed
    over it. On failure the earlier file is as it was and nothing is left."""
    target = os.path.realpath(os.fspath(path))
    try:
        descriptor, temporary = tempfile.mkstemp(prefix="." + os.path.basename(target) + ".", suffix=".tmp",
                                                 dir=os.path.dirname(target))
    except OSError as error:
        raise type(error)(error.errno, error.strerror, os.fspath(path)) from None
    try:
        with os.fdopen(descriptor, "wb") as handle:
            handle.write(data)
            handle.flush()
            os.fsync(handle.fileno())
        try:
            mode = os.stat(target).st_mode & 0o7777
        except FileNotFoundError:
            mode = 0o666 & ~_umask()
        os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException as error:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(error, OSError) and not isinstance(error, (BlockingIOError, InterruptedError)):
            raise type(error)(error.errno, error.strerror, os.fspath(path)) from None
        raise
