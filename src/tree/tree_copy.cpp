/*
 * Copies a tree recursively, node by node, sharing the immutable splits.
 */
#include "tree/tree_copy.h"

namespace silvix {
namespace {

std::unique_ptr<TreeNode> copy_below(const TreeNode& node, TreeNode* parent) {
  auto copy = std::make_unique<TreeNode>();
  copy->is_leaf = node.is_leaf;
  copy->expansion_order = node.expansion_order;
  copy->split = node.split;
  copy->branch_fraction = node.branch_fraction;
  copy->parent = parent;
  copy->branch = node.branch;
  copy->majority_class = node.majority_class;
  copy->sample_class_count = node.sample_class_count;
  copy->sample_count = node.sample_count;
  copy->class_weight = node.class_weight;
  copy->total_weight = node.total_weight;
  copy->children.reserve(node.children.size());
  for (const auto& child : node.children) {
    // A missing child is kept as a null entry so that each position still equals its branch
    // number. The new node is passed down as parent, which keeps parent links inside the copy.
    copy->children.push_back(child ? copy_below(*child, copy.get()) : nullptr);
  }
  return copy;
}

}  // namespace

// The copied root keeps the original's parent pointer, but that parent does not take the copy as a
// child; the caller owns it.
std::unique_ptr<TreeNode> copy_tree(const TreeNode& root) { return copy_below(root, root.parent); }

}  // namespace silvix
