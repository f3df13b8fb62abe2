// The sizes of a tree as simplification after growth leaves it, and the tree
// of any prefix of its expansions.
//
// Best-first growth numbers its expansions (each internal node's
// expansion_order), and a node is always expanded after its parent, so the
// first n expansions of a tree always form a tree: the one prune_to_size
// leaves. Simplification (simplify_tree) collapses every internal node whose
// subtree predicts its own class throughout; collapsing never lowers the
// order of what remains, so cutting a simplified tree to n expansions and
// simplifying again gives exactly the simplified tree of the first n
// expansions (simplify_tree is in driver.h). validation_stop and the package's prune make their cut through
// prefix_tree's two steps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tree/model.h"

namespace silvix {

// Internal nodes, leaves and conditions (tree/conditions.h).
struct TreeSize {
  int32_t internal_nodes = 0;
  int32_t leaves = 0;
  int32_t conditions = 0;
};

// The size simplify_tree would leave the tree, the tree itself untouched.
TreeSize simplified_size(const TreeNode& root);

// Cuts the tree to its first n expansions and simplifies it.
void cut_to_prefix(TreeNode& root, int32_t n);

// The largest expansion order in the tree (0 for a root alone).
int32_t last_expansion(const TreeNode& root);

// A copy of the tree cut to its first n expansions and simplified.
std::unique_ptr<TreeNode> prefix_tree(const TreeNode& root, int32_t n);

}  // namespace silvix
