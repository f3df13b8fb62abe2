/*
 * Computes the share of an example set on which the tree's class equals a reference class, and
 * keeps the intermediate results that are still valid. A measure takes its reference classes,
 * predict finds each example's leaf and reads a class from it, and agreement counts the matches.
 * Reference classes and routes survive from one measure to the next, while predictions and results
 * are dropped when the tree changes. node_expanded must be called once the node has its children,
 * or stored routes would still end at a node that is no longer a leaf.
 */
#include "growth/tree_measures.h"

#include "core/error.h"
#include "sampling/sampler.h"
#include "tree/classification.h"
#include "tree/split.h"

namespace silvix {
namespace {

// The leaf the example reaches from `node`, or none when a branch on the way
// cannot be determined (or the tree is malformed there: the whole walk then
// reports it).
const TreeNode* route_from(const TreeNode* node, const Example& example) {
  // A start node that is already a leaf is returned without evaluating a split. The result is
  // borrowed from the tree.
  while (!node->is_leaf) {
    if (node->split == nullptr) return nullptr;
    const int32_t branch = which_branch(*node->split, example);
    if (branch < 0 || static_cast<size_t>(branch) >= node->children.size() ||
        node->children[static_cast<size_t>(branch)] == nullptr) {
      return nullptr;
    }
    node = node->children[static_cast<size_t>(branch)].get();
  }
  return node;
}

// The class distribution's share of class j at a leaf reached with weight 1,
// as the whole walk computes it.
double leaf_share(const TreeNode& leaf, size_t j, double n) {
  // A class beyond the end of either vector counts as zero there. With 3 samples and 5 examples of
  // the class and n = 20, the share is 0.4.
  const double samples = j < leaf.sample_class_count.size() ? leaf.sample_class_count[j] : 0.0;
  const double examples = j < leaf.class_weight.size() ? leaf.class_weight[j] : 0.0;
  return (samples + examples) / n;
}

// The most probable class of an example that reaches the leaf.
int32_t leaf_class(const TreeNode& leaf, int32_t class_count) {
  const double n = static_cast<double>(leaf.total_weight) + static_cast<double>(leaf.sample_count);
  if (n > 0.0) {
    int32_t best = 0;
    double best_share = class_count > 0 ? leaf_share(leaf, 0, n) : 0.0;
    for (int32_t j = 1; j < class_count; ++j) {
      const double share = leaf_share(leaf, static_cast<size_t>(j), n);
      // Strictly greater, so the lowest class index wins a tie: shares of 0.4, 0.4 and 0.2 give
      // class 0.
      if (share > best_share) {
        best = j;
        best_share = share;
      }
    }
    return best;
  }
  // Without cases there are no shares to compare, so the stored majority class decides and must be
  // a valid index.
  if (leaf.majority_class < 0 || leaf.majority_class >= class_count) {
    fatal_error(kSystemErrorTitle, "leaf without a class in tree_class_distribution");
  }
  return leaf.majority_class;
}

void check_class_kind(const AttributeSet& attributes) {
  // Predictions and references are compared here as single class indices, so a vector class is
  // refused before any work is done.
  if (attributes.attributes[attributes.class_index].type == ATTR_VECTOR) {
    fatal_error(kLowercaseSystemErrorTitle, "tried to use classify_using_tree for class vectors");
  }
}

// The reference class of every example under the options, each checked: the
// oracle's with `oracle`, else the examples' own. A block oracle labels the
// examples still waiting for the oracle in one call.
void take_references(const ExampleSet& set, const AttributeSet& attributes, const InductionOptions& options,
                     const OracleInForce* oracle, std::vector<int32_t>& classes) {
  classes.resize(static_cast<size_t>(set.count));
  std::vector<const Example*> pending;
  std::vector<int32_t> pending_classes;
  if (oracle != nullptr) {
    for (int32_t i = 0; i < set.count; ++i) {
      const Example& example = set.examples[static_cast<size_t>(i)];
      if (example.oracle_pending != 0) pending.push_back(&example);
    }
    // Counts the pending examples only, whether or not the oracle labels them as a block.
    count_passes(oracle->pass_counts, PASS_SETS, static_cast<int64_t>(pending.size()));
    if (oracle->block && !pending.empty()) pending_classes = label_block(*oracle, pending, attributes);
  }
  // pending was filled in index order and this loop runs in the same order, so a running index
  // pairs labels with examples. If examples 2 and 5 are pending, they take pending_classes[0] and
  // pending_classes[1].
  size_t next_pending = 0;
  for (int32_t i = 0; i < set.count; ++i) {
    const Example& example = set.examples[static_cast<size_t>(i)];
    int32_t reference = 0;
    if (!pending_classes.empty() && example.oracle_pending != 0) {
      reference = pending_classes[next_pending++];
    } else {
      reference = oracle != nullptr ? example_class(example, attributes, options.use_oracle, oracle->label)
                                    : example_class(example, attributes, options.use_oracle);
    }
    if (reference < 0 || reference >= attributes.class_count) {
      fatal_error(kSystemErrorTitle, format_message("class %d out of range in classify_using_tree", reference));
    }
    classes[static_cast<size_t>(i)] = reference;
  }
}

void predict(SetMeasures& measures, const TreeNode& root, const AttributeSet& attributes) {
  if (measures.predicted_ready) return;
  const ExampleSet& set = *measures.set;
  const size_t count = static_cast<size_t>(set.count);
  // The walk from the root over the whole set happens once; afterwards node_expanded keeps the
  // leaves current.
  if (!measures.routed) {
    measures.leaves.resize(count);
    for (size_t i = 0; i < count; ++i) measures.leaves[i] = route_from(&root, set.examples[i]);
    measures.routed = true;
  }
  measures.predicted.resize(count);
  std::vector<double> distribution;
  for (size_t i = 0; i < count; ++i) {
    const TreeNode* leaf = measures.leaves[i];
    if (leaf != nullptr) {
      measures.predicted[i] = leaf_class(*leaf, attributes.class_count);
    } else {
      // No leaf is stored for this example, so its class comes from the distribution over the
      // whole tree. The buffer is shared by the examples of this loop.
      tree_class_distribution(root, set.examples[i], attributes, distribution);
      measures.predicted[i] = most_probable_class(attributes, distribution);
    }
  }
  measures.predicted_ready = true;
}

double agreement(const SetMeasures& measures, const std::vector<int32_t>& references) {
  const int32_t count = measures.set->count;
  // Returns before the division by the count; 45 matches among 50 examples would give 0.9.
  if (count <= 0) return 0.0;
  int32_t agreed = 0;
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    if (measures.predicted[i] == references[i]) ++agreed;
  }
  return static_cast<double>(agreed) / static_cast<double>(count);
}

}  // namespace

SetMeasures new_set_measures(const ExampleSet& set) {
  SetMeasures measures;
  measures.set = &set;
  return measures;
}

void forget_measures(SetMeasures& measures) {
  // Predictions go as well as the measures, because a leaf's class is read from its counts.
  // Reference classes and routes do not depend on those counts and stay.
  measures.predicted_ready = false;
  measures.fidelity.reset();
  measures.accuracy.reset();
}

void node_expanded(SetMeasures& measures, const TreeNode& node) {
  forget_measures(measures);
  // Nothing is routed yet, so the first predict will walk the grown tree from the root anyway.
  if (!measures.routed) return;
  const ExampleSet& set = *measures.set;
  for (size_t i = 0; i < measures.leaves.size(); ++i) {
    // With 1000 examples, 40 of them at the node, 1000 pointers are compared but only 40 examples
    // are routed, starting at the node. An example without a leaf holds a null pointer, never
    // matches and stays without one.
    if (measures.leaves[i] == &node) measures.leaves[i] = route_from(&node, set.examples[i]);
  }
}

double measured_fidelity(SetMeasures& measures, const TreeNode& root, const AttributeSet& attributes,
                         const InductionOptions& options, const OracleInForce& oracle) {
  // The optional tells a measured 0.0 from no measure, so a fidelity of zero is not computed
  // again.
  if (measures.fidelity) return *measures.fidelity;
  check_class_kind(attributes);
  if (!measures.oracle_ready) {
    if (!oracle.label) fatal_error(kSystemErrorTitle, "tree_fidelity called without an oracle");
    // Works on a copy with the oracle switched on, so fidelity is taken against the oracle
    // whatever the caller's options say, and those options stay unchanged.
    InductionOptions with_oracle = options;
    with_oracle.use_oracle = true;
    take_references(*measures.set, attributes, with_oracle, &oracle, measures.oracle_classes);
    measures.oracle_ready = true;
  }
  predict(measures, root, attributes);
  measures.fidelity = agreement(measures, measures.oracle_classes);
  return *measures.fidelity;
}

double measured_accuracy(SetMeasures& measures, const TreeNode& root, const AttributeSet& attributes,
                         const InductionOptions& options) {
  if (measures.accuracy) return *measures.accuracy;
  check_class_kind(attributes);
  if (!measures.own_ready) {
    // The reverse of the fidelity case: the oracle is switched off in a copy and none is passed
    // on.
    InductionOptions own_classes = options;
    own_classes.use_oracle = false;
    take_references(*measures.set, attributes, own_classes, nullptr, measures.own_classes);
    measures.own_ready = true;
  }
  // Both measures share the predictions, so the second one asked for at the same tree size only
  // has to count matches.
  predict(measures, root, attributes);
  measures.accuracy = agreement(measures, measures.own_classes);
  return *measures.accuracy;
}

}  // namespace silvix
