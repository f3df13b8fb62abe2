/*
 * Predicts a simplified tree's size by a read-only, bottom-up recursion, which has to collapse
 * nodes by the same rule as simplify_tree; the cuts themselves change the tree they are given, so
 * prefix_tree hands them a copy.
 */
#include "growth/tree_sizes.h"

#include <algorithm>

#include "growth/driver.h"
#include "growth/growth.h"
#include "tree/conditions.h"
#include "tree/tree_copy.h"

namespace silvix {
namespace {

// The simplified size below the node, and whether simplification leaves the
// node a leaf.
struct Simplified {
  TreeSize size;
  bool leaf = true;
};

Simplified simplify_below(const TreeNode& node) {
  if (node.is_leaf) return {{0, 1, 0}, true};
  Simplified result;
  result.leaf = false;
  bool collapse = true;
  TreeSize below;
  for (const auto& child : node.children) {
    if (!child) {
      // An absent child keeps its parent internal but adds nothing to the sums.
      collapse = false;
      continue;
    }
    const Simplified own = simplify_below(*child);
    below.internal_nodes += own.size.internal_nodes;
    below.leaves += own.size.leaves;
    below.conditions += own.size.conditions;
    // Children are judged after their own collapse, so merging can climb several levels: two
    // leaves of the node's class give 0 internal nodes and 1 leaf, not 1 and 2.
    if (!own.leaf || child->majority_class != node.majority_class) collapse = false;
  }
  if (collapse) return {{0, 1, 0}, true};
  result.size = below;
  result.size.internal_nodes += 1;
  if (node.split) result.size.conditions += test_conditions(*node.split);
  return result;
}

}  // namespace

TreeSize simplified_size(const TreeNode& root) { return simplify_below(root).size; }

void cut_to_prefix(TreeNode& root, int32_t n) {
  prune_to_size(root, n);
  simplify_tree(root);
}

int32_t last_expansion(const TreeNode& root) {
  int32_t last = std::max(root.expansion_order, 0);
  // A leaf counts as 0 whatever order it carries.
  if (root.is_leaf) return 0;
  for (const auto& child : root.children) {
    if (child) last = std::max(last, last_expansion(*child));
  }
  return last;
}

std::unique_ptr<TreeNode> prefix_tree(const TreeNode& root, int32_t n) {
  std::unique_ptr<TreeNode> copy = copy_tree(root);
  cut_to_prefix(*copy, n);
  return copy;
}

}  // namespace silvix
