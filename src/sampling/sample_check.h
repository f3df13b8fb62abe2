// Sample checking: every sample must reach the node it was drawn for.
//
// check_sample routes a sample down the tree from the root with which_branch;
// when it strays it prints a diagnostic (the constraints, the sample, the
// branches taken and the true path to the node) to `out` and ends the run.
// The tree is only read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "data/model.h"
#include "tree/model.h"

namespace silvix {

// Returns when the example reaches `node` from `root`; otherwise prints the
// diagnostic and ends the run. `number` is the sample's number in its request.
void check_sample(std::FILE* out, const AttributeSet& attributes, const TreeNode& root, const TreeNode& node,
                  const Example& example, const ConstraintTable& constraints, int32_t number);

// Prints the tests on the way from the root to the node, one per line.
void print_path(std::FILE* out, const AttributeSet& attributes, const TreeNode& root, const TreeNode& node);

// Whether node is top or lies below it.
bool subtree_contains(const TreeNode& top, const TreeNode& node);

// Prints one example's non-class values followed by a blank line.
void print_example_values(std::FILE* out, const Example& example, const AttributeSet& attributes);

}  // namespace silvix
