// Operations on tree nodes: class counts, the weight vectors of the children,
// turning nodes into leaves and back, and freeing trees.
//
// A TreeNode owns its children (unique_ptr), its arrays and its local
// distributions, and holds one reference on its split (SplitPtr). A weight
// vector holds one 32-bit real per training example, in training set order;
// an example with weight 0 does not reach the node.
//
// The root of the tree being grown is not kept anywhere process-wide: growth
// owns it and passes it (as a `const TreeNode& root`) to whoever walks the
// path from the root, such as the sampler.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/error.h"
#include "data/model.h"
#include "tree/model.h"

namespace silvix {

// Fills the node's class_weight (from the examples' weights and classes) and
// zeroes sample_class_count and sample_count (each example under the oracle's
// class with `use_oracle`, else its own); sets total_weight and
// majority_class (the class of largest positive weight, lowest index on ties,
// kNoClass when every weight is 0). `weights` holds at least examples.count
// entries. `reached`, when given, lists in rising order every example of
// nonzero weight (reached_examples), and only those are read; with a vector
// class every example is read whatever the list.
void count_node_classes(TreeNode& node, const ExampleSet& examples, const AttributeSet& attributes,
                        bool use_oracle, const std::vector<float>& weights,
                        const std::vector<int32_t>* reached = nullptr);

// The indices, in rising order, of the first `count` weights that are not 0:
// the examples that reach a node. Work over a node's examples reads these
// alone, so that it grows with the node's cases rather than the training set.
std::vector<int32_t> reached_examples(const std::vector<float>& weights, int32_t count);

// How many examples a walk over `count` examples visits, and the index of the
// visit-th: the listed reached examples, or every one without a list. A
// listed index outside the set is fatal.
inline int32_t reached_visits(const std::vector<int32_t>* reached, int32_t count) {
  return reached != nullptr ? static_cast<int32_t>(reached->size()) : count;
}
inline int32_t reached_index(const std::vector<int32_t>* reached, int32_t visit, int32_t count) {
  if (reached == nullptr) return visit;
  const int32_t i = (*reached)[static_cast<size_t>(visit)];
  if (i < 0 || i >= count) fatal_error(kSystemErrorTitle, "reached example out of range");
  return i;
}

// Calls visit(i) for every example i < count that may carry weight, in order.
template <typename Visit>
void for_each_reached(int32_t count, const std::vector<int32_t>* reached, Visit visit) {
  const int32_t visits = reached_visits(reached, count);
  for (int32_t v = 0; v < visits; ++v) visit(reached_index(reached, v, count));
}

// One new weight vector per branch of the internal node: an example goes with
// its whole weight to the branch it takes, and with weight × branch_fraction
// to every branch when its branch cannot be determined. With `reached` (the
// node's reached_examples) only those examples are routed, and
// `child_reached`, when given, receives each branch's reached examples.
std::vector<std::vector<float>> distribute_weights(const TreeNode& node,
                                                   const ExampleSet& examples,
                                                   const std::vector<float>& weights,
                                                   const std::vector<int32_t>* reached = nullptr,
                                                   std::vector<std::vector<int32_t>>* child_reached = nullptr);

// One branch's share of a node's examples: the examples it reaches (nonzero
// weight, rising) and their weights there, weights[k] that of reached[k].
struct BranchShare {
  std::vector<int32_t> reached;
  std::vector<float> weights;
};

// distribute_weights over the node's `reached` examples, each branch's
// weights kept for its reached examples alone: the same weights, without a
// vector as long as the example set per branch.
std::vector<BranchShare> distribute_reached_weights(const TreeNode& node, const ExampleSet& examples,
                                                    const std::vector<float>& weights,
                                                    const std::vector<int32_t>& reached);

// Makes the node a leaf; a node without a class takes its parent's, if given.
void mark_leaf(TreeNode& node, const TreeNode* parent);

// Turns an internal node back into a leaf: frees its subtrees, drops its split
// reference and its branch arrays. Its class arrays and class stay.
void collapse_node(TreeNode& node);

// Frees the node and its subtree (the pointer becomes empty).
void free_tree(std::unique_ptr<TreeNode>& node);

}  // namespace silvix
