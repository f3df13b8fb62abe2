// Classification by a tree, and the tree's fidelity to the oracle and its
// accuracy on an example set, counted into confusion matrices.
//
// An example passes down from the root; where its branch cannot be determined
// it is split over all branches in proportion to the node's branch_fraction,
// and each leaf reached contributes its class distribution (training examples
// by weight and samples as 1 each). Distributions are accumulated in double
// precision. Matrices have the tree's class as row and the reference class as
// column, and have at least class_count rows and columns; counts are added to
// them, never cleared here. The options passed in are never changed: the
// measures work on a copy.
#pragma once

#include <cstdint>
#include <vector>

#include "core/count_matrix.h"
#include "data/model.h"
#include "tree/model.h"

namespace silvix {

// Fills `distribution` (resized to class_count) with the example's class
// distribution under the tree.
void tree_class_distribution(const TreeNode& root, const Example& example,
                             const AttributeSet& attributes, std::vector<double>& distribution);

// Index of the largest of the first class_count entries; the lowest on ties.
int32_t most_probable_class(const AttributeSet& attributes, const std::vector<double>& distribution);

// Adds one count per example: row the tree's most probable class, column the
// example's class (example_class; with `use_oracle` every example must carry
// its oracle label). A vector class attribute ends the run ("system error").
void classify_using_tree(const TreeNode& root, const ExampleSet& examples,
                         const AttributeSet& attributes, bool use_oracle, CountMatrix& matrix);

// Share of the set's examples on which tree and oracle agree, counting into
// the given matrix or, when none is given, into a matrix of its own. The
// share is the matrix's diagonal over the set's count, so a matrix that was
// not cleared counts its earlier entries too. 0 for an empty set.
double tree_fidelity(const TreeNode& root, const ExampleSet& examples,
                     const AttributeSet& attributes, const Oracle& oracle, CountMatrix* matrix);

// The same with the examples' own classes as reference (no oracle).
double tree_accuracy(const TreeNode& root, const ExampleSet& examples,
                     const AttributeSet& attributes, CountMatrix* matrix);

}  // namespace silvix
