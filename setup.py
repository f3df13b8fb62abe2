"""Builds the Python package silvix: its modules from python/silvix and the
compiled module silvix._core from the CMake project (only the libraries and
the module are built; the tests stay with the CMake build)."""

import re
from pathlib import Path

from skbuild import setup

here = Path(__file__).resolve().parent
version = re.search(r'__version__ = "([^"]+)"', (here / "python" / "silvix" / "__init__.py").read_text()).group(1)

setup(
    name="silvix",
    version=version,
    description="Decision trees that explain fitted models",
    packages=["silvix"],
    package_dir={"silvix": "python/silvix"},
    cmake_install_dir="python",
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"frames": ["pandas"]},
)
