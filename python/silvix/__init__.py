"""silvix: decision trees that explain fitted models.

    from silvix import TreeExtractor
    extractor = TreeExtractor(tree_size_limit=10).fit(model, X)
    print(extractor.tree_.export_text())
    extractor.tree_.plot("tree.svg")

A network (scikit-learn MLPClassifier, a Pipeline ending in one, a PyTorch
nn.Sequential) is converted to silvix's fast network oracle; any other model
with predict, or a plain callable, is asked as a black box, one block of
samples per call.
"""

from ._core import SilvixError
from ._extractor import TreeExtractor
from ._many import fit_many
from ._tree import Tree

__all__ = ["TreeExtractor", "Tree", "SilvixError", "load", "fit_many"]
__version__ = "1.0.0"


def load(path: str) -> TreeExtractor:
    """A TreeExtractor holding the tree saved at `path`."""
    return TreeExtractor.load(path)
