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

#include "core/options.h"
#include "data/model.h"
#include "tree/model.h"

namespace silvix {

// Fills the node's class_weight (from the examples' weights and classes) and
// zeroes sample_class_count and sample_count; sets total_weight and
// majority_class (the class of largest positive weight, lowest index on ties,
// kNoClass when every weight is 0). `weights` holds at least examples.count
// entries.
void count_node_classes(TreeNode& node, const ExampleSet& examples, const AttributeSet& attributes,
                        const InductionOptions& options, const std::vector<float>& weights);

// One new weight vector per branch of the internal node: an example goes with
// its whole weight to the branch it takes, and with weight × branch_fraction
// to every branch when its branch cannot be determined.
std::vector<std::vector<float>> distribute_weights(const TreeNode& node,
                                                   const ExampleSet& examples,
                                                   const std::vector<float>& weights);

// Makes the node a leaf; a node without a class takes its parent's, if given.
void mark_leaf(TreeNode& node, const TreeNode* parent);

// Turns an internal node back into a leaf: frees its subtrees, drops its split
// reference and its branch arrays. Its class arrays and class stay.
void collapse_node(TreeNode& node);

// Frees the node and its subtree (the pointer becomes empty).
void free_tree(std::unique_ptr<TreeNode>& node);

}  // namespace silvix
