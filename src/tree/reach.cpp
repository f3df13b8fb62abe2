/*
 * Numbers a tree's nodes in pre-order, then follows one example down and records the share that
 * arrives at each node. number_nodes has to come first; its result serves repeated reach_nodes
 * calls while the tree keeps its shape. The subtree sizes let the walk pass a child it does not
 * enter and still know the next child's number.
 */
#include "tree/reach.h"

#include "core/error.h"
#include "tree/split.h"

namespace silvix {

namespace {

int32_t number_subtree(const TreeNode& node, NodeNumbering& numbering) {
  // The slot is taken before the children are visited, which gives pre-order; its size is filled
  // in once they return. A root whose first child has two leaves and whose second is a leaf gets
  // the sizes 5, 3, 1, 1, 1.
  const size_t number = numbering.nodes.size();
  numbering.nodes.push_back(&node);
  numbering.subtree_size.push_back(1);
  int32_t size = 1;
  for (const auto& child : node.children) {
    if (child != nullptr) size += number_subtree(*child, numbering);
  }
  numbering.subtree_size[number] = size;
  return size;
}

void reach_from(const NodeNumbering& numbering, int32_t number, const Example& example, double share,
                std::vector<std::pair<int32_t, double>>& reached) {
  reached.emplace_back(number, share);
  const TreeNode& node = *numbering.nodes[static_cast<size_t>(number)];
  if (node.is_leaf) return;
  if (node.split == nullptr) fatal_error(kSystemErrorTitle, "internal node without a split in reach_nodes");
  const int32_t branch = which_branch(*node.split, example);
  if (branch != kUndeterminedBranch &&
      (branch < 0 || static_cast<size_t>(branch) >= node.children.size() ||
       node.children[static_cast<size_t>(branch)] == nullptr)) {
    fatal_error(kSystemErrorTitle, format_message("branch %d out of range in reach_nodes", branch));
  }
  int32_t child_number = number + 1;
  for (size_t i = 0; i < node.children.size(); ++i) {
    if (node.children[i] == nullptr) continue;
    if (branch == static_cast<int32_t>(i)) {
      reach_from(numbering, child_number, example, share, reached);
    } else if (branch == kUndeterminedBranch && i < node.branch_fraction.size()) {
      // Shares multiply down the path: 0.5 arriving with a fraction of 0.25 passes on 0.125. A
      // child with no share is left out of the list.
      const double part = share * static_cast<double>(node.branch_fraction[i]);
      if (part > 0.0) reach_from(numbering, child_number, example, part, reached);
    }
    // Runs for entered and passed children alike: after child 1 with a subtree of 3, the next
    // child is number 4.
    child_number += numbering.subtree_size[static_cast<size_t>(child_number)];
  }
}

}  // namespace

NodeNumbering number_nodes(const TreeNode& root) {
  NodeNumbering numbering;
  number_subtree(root, numbering);
  return numbering;
}

void reach_nodes(const NodeNumbering& numbering, const Example& example,
                 std::vector<std::pair<int32_t, double>>& reached) {
  reached.clear();
  if (numbering.nodes.empty()) return;
  reach_from(numbering, 0, example, 1.0, reached);
}

}  // namespace silvix
