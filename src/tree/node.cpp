/*
 * Counts the weighted classes that reach a tree node, divides the node's example weights among its
 * branches, and turns nodes into leaves. The weight vector links these steps: a node's vector
 * gives its class counts, and once the node has a split and branch fractions the same vector is
 * divided into the weights of its children. Both ways of dividing share one routing loop and
 * differ in whether the result has an entry per training example or per reached example. A list of
 * the nonzero weights shortens the walks and leaves the sums as they are.
 */
#include "tree/node.h"

#include <algorithm>

#include "core/error.h"
#include "tree/split.h"

namespace silvix {

namespace {

// Guards the callers' indexing, which reads weights[i] and examples[i] for i below examples.count.
// Vectors longer than the count pass, and their surplus is not read.
void check_weights(const ExampleSet& examples, const std::vector<float>& weights,
                   const char* caller) {
  if (examples.count < 0 || weights.size() < static_cast<size_t>(examples.count) ||
      examples.examples.size() < static_cast<size_t>(examples.count)) {
    fatal_error(kSystemErrorTitle, format_message("weight vector too short in %s", caller));
  }
}

}  // namespace

std::vector<int32_t> reached_examples(const std::vector<float>& weights, int32_t count) {
  // The count is held between 0 and the vector's length, so a negative count gives an empty list.
  // Weights {0.5, 0, 2} with count 3 give {0, 2}.
  const int32_t n = std::min<int32_t>(std::max(count, 0), static_cast<int32_t>(weights.size()));
  std::vector<int32_t> reached;
  for (int32_t i = 0; i < n; ++i) {
    if (weights[i] != 0.0f) reached.push_back(i);
  }
  return reached;
}

void count_node_classes(TreeNode& node, const ExampleSet& examples, const AttributeSet& attributes,
                        bool use_oracle, const std::vector<float>& weights,
                        const std::vector<int32_t>* reached) {
  check_weights(examples, weights, "count_node_classes");
  const int32_t class_count = attributes.class_count;
  // Assigning sets both length and zeros, so a repeated call starts afresh; sample counts gathered
  // earlier for the node are lost.
  node.class_weight.assign(static_cast<size_t>(class_count), 0.0f);
  node.sample_class_count.assign(static_cast<size_t>(class_count), 0.0f);
  const bool vector_class = attributes.attributes[attributes.class_index].type == ATTR_VECTOR;
  // An example of weight 0 adds exactly 0 to its class; a class vector may
  // hold values that do not stay 0 when multiplied by it.
  if (vector_class) reached = nullptr;
  const int32_t visits = reached_visits(reached, examples.count);
  for (int32_t visit = 0; visit < visits; ++visit) {
    const int32_t i = reached_index(reached, visit, examples.count);
    const Example& example = examples.examples[i];
    const int32_t klass = example_class(example, attributes, use_oracle);
    const double weight = weights[i];
    // A vector class spreads the example's weight over the classes: weight 2 with vector {0.25,
    // 0.75} adds 0.5 and 1.5. An example whose vector is too short is counted under its single
    // class below instead.
    if (vector_class && example.class_vector.size() >= static_cast<size_t>(class_count)) {
      for (int32_t j = 0; j < class_count; ++j) {
        // Product and sum are formed in double and rounded to 32 bits once per example, so the
        // order of the examples can affect the last digits.
        node.class_weight[j] =
            static_cast<float>(node.class_weight[j] + weight * example.class_vector[j]);
      }
      continue;
    }
    // Checked before the class is used as an index. Without a list this also stops on a bad class
    // of an example whose weight is 0.
    if (klass < 0 || klass >= class_count) {
      fatal_error(kSystemErrorTitle,
                  format_message("class %d out of range in count_node_classes", klass));
    }
    node.class_weight[klass] = static_cast<float>(node.class_weight[klass] + weight);
  }
  node.majority_class = kNoClass;
  node.total_weight = 0.0f;
  node.sample_count = 0.0f;
  for (int32_t j = 0; j < class_count; ++j) {
    node.total_weight += node.class_weight[j];
    // The test for kNoClass must come before the comparison, as it is negative and no index. The
    // strict > keeps the earlier class on a tie: weights {2, 3, 3} give class 1.
    if (node.class_weight[j] > 0.0f &&
        (node.majority_class == kNoClass ||
         node.class_weight[j] > node.class_weight[node.majority_class])) {
      node.majority_class = j;
    }
  }
}

namespace {

// Each branch's share of the visited examples (visit 0 .. visits - 1 is
// example index_of(visit), in rising order): the whole weight to the branch
// an example takes, weight × branch_fraction to every branch when its branch
// cannot be determined; weights of 0 are left out.
template <typename IndexOf>
std::vector<BranchShare> route_weights(const TreeNode& node, const ExampleSet& examples,
                                       const std::vector<float>& weights, int32_t visits, IndexOf index_of) {
  // The fractions are checked even if every example turns out to have a clear branch, because the
  // loop indexes them by branch without a further test.
  if (node.split == nullptr ||
      node.branch_fraction.size() < static_cast<size_t>(node.split->branch_count)) {
    fatal_error(kSystemErrorTitle, "distribute_weights called for a node without a split");
  }
  const Split& split = *node.split;
  const int32_t branch_count = split.branch_count;
  std::vector<BranchShare> shares(static_cast<size_t>(branch_count));
  auto add = [&](int32_t branch, int32_t i, float weight) {
    // Dropping zeros here, after the multiplication, also keeps an example out of a branch whose
    // fraction is 0, so each reached list names nonzero weights alone.
    if (weight == 0.0f) return;
    shares[branch].reached.push_back(i);
    shares[branch].weights.push_back(weight);
  };
  for (int32_t visit = 0; visit < visits; ++visit) {
    const int32_t i = index_of(visit);
    const int32_t branch = which_branch(split, examples.examples[i]);
    // This case comes first because kUndeterminedBranch is itself out of range and would otherwise
    // end in the fatal error. With weight 2 and fractions {0.25, 0.75} the branches receive 0.5
    // and 1.5.
    if (branch == kUndeterminedBranch) {
      for (int32_t j = 0; j < branch_count; ++j) add(j, i, node.branch_fraction[j] * weights[i]);
    } else if (branch >= 0 && branch < branch_count) {
      add(branch, i, weights[i]);
    } else {
      fatal_error(kSystemErrorTitle,
                  format_message("branch %d out of range in distribute_weights", branch));
    }
  }
  return shares;
}

}  // namespace

// Routes into compact shares first and then expands them, so result[j] and (*child_reached)[j]
// both belong to branch j and agree on which examples have weight there.
std::vector<std::vector<float>> distribute_weights(const TreeNode& node,
                                                   const ExampleSet& examples,
                                                   const std::vector<float>& weights,
                                                   const std::vector<int32_t>* reached,
                                                   std::vector<std::vector<int32_t>>* child_reached) {
  check_weights(examples, weights, "distribute_weights");
  const std::vector<BranchShare> shares =
      route_weights(node, examples, weights, reached_visits(reached, examples.count),
                    [&](int32_t visit) { return reached_index(reached, visit, examples.count); });
  // An example of weight 0 in a branch keeps the 0 the vectors start with.
  std::vector<std::vector<float>> result(shares.size(),
                                         std::vector<float>(static_cast<size_t>(examples.count), 0.0f));
  for (size_t j = 0; j < shares.size(); ++j) {
    for (size_t k = 0; k < shares[j].reached.size(); ++k) result[j][shares[j].reached[k]] = shares[j].weights[k];
  }
  if (child_reached != nullptr) {
    // The caller's old lists are discarded, not extended. The routing has finished reading
    // `reached` by now.
    child_reached->clear();
    for (const BranchShare& share : shares) child_reached->push_back(share.reached);
  }
  return result;
}

// Entry j of the result belongs to branch j. A listed example of weight 0 is harmless, since the
// routing leaves it out; an index outside the set is fatal.
std::vector<BranchShare> distribute_reached_weights(const TreeNode& node, const ExampleSet& examples,
                                                    const std::vector<float>& weights,
                                                    const std::vector<int32_t>& reached) {
  check_weights(examples, weights, "distribute_reached_weights");
  return route_weights(node, examples, weights, static_cast<int32_t>(reached.size()),
                       [&](int32_t visit) { return reached_index(&reached, visit, examples.count); });
}

// Changes only the flag and perhaps the class: children and split stay, unlike in collapse_node.
// The parent's class must be set before this call, for if it is kNoClass too the node remains
// without one.
void mark_leaf(TreeNode& node, const TreeNode* parent) {
  node.is_leaf = true;
  if (node.majority_class == kNoClass && parent != nullptr) {
    node.majority_class = parent->majority_class;
  }
}

void collapse_node(TreeNode& node) {
  // Clearing the children destroys their whole subtrees, so pointers to any descendant are invalid
  // afterwards.
  node.children.clear();
  // Other holders keep the split alive, but if this node was the last one it is freed here. A
  // constraint record that borrows it must be gone by then.
  node.split.reset();
  node.branch_fraction.clear();
  node.is_leaf = true;
}

void free_tree(std::unique_ptr<TreeNode>& node) { node.reset(); }

}  // namespace silvix
