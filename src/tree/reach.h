// Where examples go in a tree: its nodes numbered in pre-order (the numbering
// of the drawing: a node, then the subtree of each child in branch order) and
// the share of an example that reaches each node.
//
// An example passes down as classification passes it (tree/classification.h):
// whole along the branch it takes, and where its branch cannot be determined,
// split over every branch in proportion to the node's branch_fraction. The
// numbering borrows the tree's nodes; the tree must outlive it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "data/model.h"
#include "tree/model.h"

namespace silvix {

struct NodeNumbering {
  // The nodes in pre-order: nodes[n] is node number n.
  std::vector<const TreeNode*> nodes;
  // subtree_size[n]: how many nodes the subtree of node n holds, itself included.
  std::vector<int32_t> subtree_size;
};

NodeNumbering number_nodes(const TreeNode& root);

// The number of every node the example reaches, in pre-order, with the share
// of the example that gets there (1 at the root); `reached` is overwritten.
// An internal node without a split, or a branch outside the node's children,
// is an internal error.
void reach_nodes(const NodeNumbering& numbering, const Example& example,
                 std::vector<std::pair<int32_t, double>>& reached);

}  // namespace silvix
