#!/usr/bin/env python3
"""Runs one test module of the Python tools under CTest.

    run.py MODULE [REQUIRED_PACKAGE ...]

Exits 77 (CTest's skip code for these tests) when a required package cannot
be imported, 0 when every test passes, 1 otherwise.  The modules find the
tools in ../../tools and the silvix binary in the environment variable
SILVIX_BINARY.
"""

import importlib
import os
import sys
import unittest

SKIP = 77


def main() -> int:
    module_name, required = sys.argv[1], sys.argv[2:]
    for package in required:
        try:
            importlib.import_module(package)
        except ImportError:
            print(f"skipped: python package {package} is not installed")
            return SKIP
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    sys.path.insert(0, os.path.join(here, "..", "..", "tools"))
    suite = unittest.defaultTestLoader.loadTestsFromName(module_name)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
